// Words and atoms as text, UTF-8 counting and small text helpers.
#include "text_internal.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Turns text into atoms and atoms back into text. read_word cuts one word out of a range, undoes
// quotes and escapes, and leaves bare words to classify, which picks long, float or symbol.
// append_atom goes the other way and quotes a symbol when reads_back_bare says the bare text would
// be read as something else, so the two sides must change together. The exported functions wrap
// these for caller buffers and add UTF-8 counting, symbol sorting and bounded formatting.
bool is_blank(char c) {
    // Zero counts as blank because read_word works on a range, not up to a terminator; a zero
    // inside it separates words.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// [+-]digits
bool looks_long(const std::string &w) {
    size_t i = (w[0] == '+' || w[0] == '-') ? 1 : 0;
    // Covers the empty word and a lone sign, neither of which is a number.
    if (i >= w.size()) return false;
    for (; i < w.size(); ++i)
        if (!is_digit(w[i])) return false;
    return true;
}

// [+-](digits[.digits*] | .digits)([eE][+-]digits), with a point or an exponent.
bool looks_float(const std::string &w) {
    size_t i = (w[0] == '+' || w[0] == '-') ? 1 : 0;
    size_t int_digits = 0, frac_digits = 0;
    bool point = false, exponent = false;
    while (i < w.size() && is_digit(w[i])) ++i, ++int_digits;
    if (i < w.size() && w[i] == '.') {
        point = true;
        ++i;
        while (i < w.size() && is_digit(w[i])) ++i, ++frac_digits;
    }
    // Digits on one side of the point are enough: 1. and .5 pass, a lone point does not.
    if (int_digits + frac_digits == 0) return false;
    if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
        exponent = true;
        ++i;
        if (i < w.size() && (w[i] == '+' || w[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < w.size() && is_digit(w[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    // Text left over makes the word a symbol, as in 1.5x. Plain digits fail too, since they belong
    // to looks_long.
    return i == w.size() && (point || exponent);
}

// The value of an unquoted word by the text rules.
void classify(const std::string &w, zav_atom *out) {
    if (!w.empty() && looks_long(w)) {
        errno = 0;
        long long v = std::strtoll(w.c_str(), nullptr, 10);
        // Digits too large for a long fall through to the float branch: 9223372036854775808
        // becomes about 9.22e18.
        if (errno != ERANGE) {
            atom_setlong(out, int64_t(v));
            return;
        }
    }
    if (!w.empty() && (looks_long(w) || looks_float(w))) {
        double d = std::strtod(w.c_str(), nullptr);
        // A number too large for a double, such as 1e999, is kept as a symbol instead of becoming
        // infinity.
        if (std::isfinite(d)) {
            atom_setfloat(out, d);
            return;
        }
    }
    atom_setsym(out, gensym(w.c_str()));
}

// A symbol text that reads back as that same symbol without quotes.
bool reads_back_bare(const char *s) {
    // Bare empty text would vanish between blanks, so it needs quotes.
    if (!*s) return false;
    for (const char *p = s; *p; ++p)
        if (is_blank(*p) || *p == ';' || *p == '"' || *p == '\\') return false;
    std::string w(s);
    // The symbol 12 must be written in quotes, or it would come back as a long.
    return !looks_long(w) && !looks_float(w);
}

void append_float(std::string &out, double v, long flags) {
    char buf[64];
    if (!std::isfinite(v)) {
        out += std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
        return;
    }
    std::snprintf(buf, sizeof buf, "%.*g", (flags & ZAV_ATOM_GETTEXT_NUM_HI_RES) ? 17 : 6, v);
    out += buf;
    // %g writes 3.0 as 3; the added point gives 3. and keeps it a float when read again. 1e+06
    // already has its exponent.
    if (!std::strpbrk(buf, ".e")) out += '.';
}

}  // namespace

namespace zav_text {

// For End and Semi neither out nor raw is touched, and pos still moves past the blanks and the
// semicolon.
Word read_word(const char *text, long &pos, long end, zav_atom *out, std::string *raw) {
    if (!text) return Word::End;
    while (pos < end && is_blank(text[pos])) ++pos;
    if (pos >= end) return Word::End;
    if (text[pos] == ';') {
        ++pos;
        return Word::Semi;
    }
    std::string w;
    bool literal = false, quoted = false;
    while (pos < end) {
        char c = text[pos];
        if (c == '\\') {
            literal = true;
            // The escaped character is taken as it is, even a blank, quote or semicolon. A
            // backslash at the very end of the range adds nothing.
            if (++pos < end) w += text[pos++];
            continue;
        }
        if (c == '"') {
            literal = true;
            // Quotes may open and close inside a word: ab"c d" is the single word abc d. An
            // unclosed quote runs to the end of the range.
            quoted = !quoted;
            ++pos;
            continue;
        }
        if (!quoted && (is_blank(c) || c == ';')) break;
        w += c;
        ++pos;
    }
    if (out) {
        // A quote or backslash anywhere makes the word a symbol, so "12" stays text and "" gives
        // the empty symbol.
        if (literal) atom_setsym(out, gensym(w.c_str()));
        else classify(w, out);
    }
    if (raw) *raw = std::move(w);
    return Word::Atom;
}

void append_atom(std::string &out, const zav_atom &a, long flags) {
    char buf[32];
    switch (a.a_type) {
        case A_LONG:
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(a.a_w.w_long));
            out += buf;
            break;
        case A_FLOAT: append_float(out, a.a_w.w_float, flags); break;
        case A_SYM: {
            const char *s = a.a_w.w_sym && a.a_w.w_sym->s_name ? a.a_w.w_sym->s_name : "";
            if ((flags & ZAV_ATOM_GETTEXT_SYM_NO_QUOTE) || reads_back_bare(s)) {
                out += s;
                break;
            }
            out += '"';
            for (const char *p = s; *p; ++p) {
                // Only these two characters have a meaning inside quotes for read_word, so only
                // they are escaped.
                if (*p == '"' || *p == '\\') out += '\\';
                out += *p;
            }
            out += '"';
            break;
        }
        case A_OBJ: out += "<object>"; break;
        default: break;
    }
}

}  // namespace zav_text

namespace {

std::string atoms_text(long argc, const zav_atom *argv, long flags) {
    std::string out;
    for (long i = 0; argv && i < argc; ++i) {
        // Remembers the length before the blank, so an atom that adds no text can take its blank
        // back.
        size_t before = out.size();
        if (!out.empty()) out += ' ';
        size_t mark = out.size();
        zav_text::append_atom(out, argv[i], flags);
        if (out.size() == mark) out.resize(before);  // an empty atom leaves no blank
    }
    return out;
}

// Length of the longest prefix of s (at most max bytes) that ends on a character boundary.
size_t utf8_cut(const std::string &s, size_t max) {
    if (s.size() <= max) return s.size();
    // s[n] is the first byte left out. While it is a continuation byte, the cut would split a
    // character and moves left: a two-byte character with max 1 gives 0.
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Byte length of the well-formed character at p, or 1 for a stray byte.
size_t utf8_len(const unsigned char *p) {
    unsigned c = p[0];
    // The leading bits give the length: 0xC3 >> 5 is 6 for two bytes, 0xE2 >> 4 is 14 for three,
    // 0xF0 >> 3 is 30 for four.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0) return 1;
    for (size_t i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80) return 1;  // stops at the closing zero too
    return n;
}

}  // namespace

extern "C" {

// Answers 1 when a word was read and 0 at the end, moving *n forward so that repeated calls walk
// the text. A semicolon arrives as the symbol of that text.
short readatom(char *outstr, const char *text, long *n, long e, zav_atom *ap) {
    if (!text || !n || !ap || *n < 0 || *n >= e) return 0;
    long start = *n;
    std::string raw;
    zav_text::Word w = zav_text::read_word(text, *n, e, ap, &raw);
    if (w == zav_text::Word::End) return 0;
    if (w == zav_text::Word::Semi) {
        atom_setsym(ap, gensym(";"));
        raw.push_back(';');
    }
    if (outstr) {
        size_t cap = size_t(e - start);  // the caller's buffer holds e - start + 1 bytes
        size_t len = std::min(raw.size(), cap);
        std::memcpy(outstr, raw.data(), len);
        outstr[len] = 0;
    }
    return 1;
}

zav_err atom_gettext(long argc, const zav_atom *argv, long *textsize, char **text, long flags) {
    if (!textsize || !text || argc < 0 || (argc > 0 && !argv)) return ZAV_ERR_INVALID_PTR;
    std::string s = atoms_text(argc, argv, flags);
    // Fills the caller's buffer, cutting the text if needed and still answering success. With
    // *textsize 4, foo bar becomes foo and *textsize stays 4, counting the zero.
    if (*text && *textsize > 0) {
        size_t len = utf8_cut(s, size_t(*textsize) - 1);
        std::memcpy(*text, s.data(), len);
        (*text)[len] = 0;
        *textsize = long(len + 1);
        return ZAV_ERR_NONE;
    }
    // Without a usable buffer the text is placed in new sysmem memory, which then belongs to the
    // caller.
    char *buf = static_cast<char *>(sysmem_newptr(long(s.size() + 1)));
    if (!buf) return ZAV_ERR_OUT_OF_MEMORY;
    std::memcpy(buf, s.c_str(), s.size() + 1);
    *text = buf;
    *textsize = long(s.size() + 1);
    return ZAV_ERR_NONE;
}

long atoms_totext(long argc, const zav_atom *argv, char *buf, long bufsize) {
    if (!buf || bufsize <= 0) return 0;
    std::string s = atoms_text(argc, argv, ZAV_ATOM_GETTEXT_DEFAULT);
    size_t len = utf8_cut(s, size_t(bufsize) - 1);
    std::memcpy(buf, s.data(), len);
    buf[len] = 0;
    // Unlike the size from atom_gettext, this length leaves out the closing zero.
    return long(len);
}

long charset_utf8_count(const char *utf8, long *bytecount) {
    long chars = 0;
    size_t i = 0;
    if (utf8) {
        auto *p = reinterpret_cast<const unsigned char *>(utf8);
        while (p[i]) {
            // A stray byte advances by 1 and counts as a character, so malformed text still
            // reaches its end.
            i += utf8_len(p + i);
            ++chars;
        }
    }
    if (bytecount) *bytecount = long(i);
    return chars;
}

const char *charset_utf8_offset(const char *utf8, long charoffset, long *byteoffset) {
    size_t i = 0;
    if (utf8) {
        auto *p = reinterpret_cast<const unsigned char *>(utf8);
        // Stops at the closing zero if the text has fewer characters; a negative offset stays at
        // the start.
        for (long c = 0; c < charoffset && p[i]; ++c) i += utf8_len(p + i);
    }
    if (byteoffset) *byteoffset = long(i);
    return utf8 ? utf8 + i : nullptr;
}

zav_err symbolarray_sort(long argc, zav_symbol **argv) {
    if (argc < 0 || (argc > 0 && !argv)) return ZAV_ERR_INVALID_PTR;
    std::stable_sort(argv, argv + argc, [](zav_symbol *a, zav_symbol *b) {
        // Null entries sort first, and two nulls compare as equal, which the sort needs for a
        // consistent order.
        if (!a || !b) return !a && b;
        return std::strcmp(a->s_name, b->s_name) < 0;
    });
    return ZAV_ERR_NONE;
}

// Finds where attribute arguments begin: for 5 foo @size 3 the answer is 2. With no such symbol it
// is argc, so the answer can serve as the count of plain arguments.
long attr_args_offset(long argc, const zav_atom *argv) {
    if (argc <= 0 || !argv) return argc > 0 ? argc : 0;
    for (long i = 0; i < argc; ++i) {
        if (argv[i].a_type != A_SYM || !argv[i].a_w.w_sym) continue;
        const char *s = argv[i].a_w.w_sym->s_name;
        if (s && s[0] == '@') return i;
    }
    return argc;
}

int snprintf_zero(char *buf, size_t size, const char *fmt, ...) {
    if (!buf || size == 0) return 0;
    buf[0] = 0;
    if (!fmt) return 0;
    va_list ap;
    va_start(ap, fmt);
    int r = std::vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    if (r < 0) {
        buf[0] = 0;
        return 0;
    }
    buf[size - 1] = 0;
    // vsnprintf answers the length the full text would have; this gives what was stored. For hello
    // in 4 bytes, 5 becomes 3.
    return r < int(size) ? r : int(size - 1);
}

}  // extern "C"
