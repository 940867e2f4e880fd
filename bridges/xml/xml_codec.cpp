/*
 * Converts text run by run. put() splits its input into ASCII, which is copied or widened
 * directly, and bytes from 0x80 up, which put_run() feeds to the converter. Where the converter
 * stops, put_run() looks at the input: a well-formed character goes to substitute(), while any
 * other byte is read as MacRoman and tried again through convert_one(). Both share one converter
 * descriptor, so it is reset after a conversion error before it is used again.
 */
#include "bridges/xml/xml_codec.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kvd_error.h"
#include "kvd_object.h"
#include "matrix/iconv_layer.h"

namespace kvd::xml {

namespace {

// The match is exact and case-sensitive. A name not listed here makes the codec wide, and
// put_ascii() then writes two bytes for each character.
bool ascii_compatible(const char *name) {
    const std::string n = name ? name : "";
    return n == "UTF-8" || n == "ISO-8859-1" || n == "US-ASCII" || n == "MACROMAN" || n == "MS-ANSI";
}

bool is_utf8(const char *name) { return name && std::strcmp(name, "UTF-8") == 0; }

// The length of the run of ASCII bytes at the start of p, eight at a time.
size_t ascii_run(const char *p, size_t n) {
    size_t i = 0;
    for (uint64_t w; i + 8 <= n; i += 8) {
        std::memcpy(&w, p + i, 8);
        // The mask tests the top bit of all eight bytes at once, whatever the byte order; the loop
        // below then finds the exact end.
        if (w & 0x8080808080808080ull) break;
    }
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80) i++;
    return i;
}

// The length of the well-formed UTF-8 characters at the start of p.
size_t utf8_run(const char *p, size_t n) {
    size_t i = 0;
    unsigned long cp;
    while (i < n && static_cast<unsigned char>(p[i]) >= 0x80)
        if (size_t len = utf8_char(reinterpret_cast<const unsigned char *>(p + i), n - i, &cp)) i += len;
        else break;
    return i;
}

}  // namespace

Codec::Codec(zav_symbol *from, zav_symbol *to, void *owner) : owner_(owner) {
    conv_ = static_cast<kvd_charset_converter *>(kvd_object_new(_kvd_sym_kvd_charset_converter, from, to));
    // Without a converter the flags keep their defaults, passes() answers false and put() appends
    // nothing.
    if (!conv_) return;
    ascii_ = ascii_compatible(conv_->to);
    wide_ = !ascii_;
    same_ = is_utf8(conv_->from) && is_utf8(conv_->to);
}

Codec::~Codec() {
    if (macroman_) libiconv_close(macroman_);
    if (conv_) kvd_object_free(conv_);
}

bool Codec::passes(const char *p, size_t n) const {
    if (!conv_ || wide_) return false;
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n;) {
        uint64_t w;
        if (i + 8 <= n && (std::memcpy(&w, p + i, 8), !(w & 0x8080808080808080ull))) {
            i += 8;
        } else if (u[i] < 0x80) {
            i++;
        } else {
            unsigned long cp;
            // Outside UTF-8 to UTF-8 the length is 0, so the first non-ASCII byte ends the test
            // with false.
            const size_t len = same_ ? utf8_char(u + i, n - i, &cp) : 0;
            if (!len) return false;
            i += len;
        }
    }
    return true;
}

// A piece must end on a whole character: one cut between two calls is not well-formed in either
// and would be read byte by byte as MacRoman.
void Codec::put(std::string &out, const char *p, size_t n, Piece kind) {
    if (!conv_ || !p) return;
    size_t i = 0;
    while (i < n) {
        const size_t a = ascii_run(p + i, n - i);
        put_ascii(out, p + i, a);
        i += a;
        if (same_) {
            // UTF-8 to UTF-8 leaves well-formed characters as they are: only the bytes that are
            // not (older host text) go to the converter.
            const size_t u = utf8_run(p + i, n - i);
            out.append(p + i, u);
            i += u;
        }
        size_t j = i;
        while (j < n && static_cast<unsigned char>(p[j]) >= 0x80) j++;
        if (j > i) put_run(out, p + i, j - i, kind);
        i = j;
    }
}

void Codec::put_ascii(std::string &out, const char *p, size_t n) {
    if (!wide_) {
        out.append(p, n);
        return;
    }
    for (size_t i = 0; i < n; i++) {
        // The high byte comes first, so "A" becomes 00 41.
        out += '\0';
        out += p[i];
    }
}

bool Codec::convert_one(std::string &out, const char *p, size_t n) {
    char buf[16];
    char *in = const_cast<char *>(p), *o = buf;
    size_t left = n, room = sizeof buf;
    const size_t r = libiconv(conv_->descriptor, &in, &left, &o, &room);
    if (r == static_cast<size_t>(-1)) {
        libiconv(conv_->descriptor, nullptr, nullptr, nullptr, nullptr);
        return false;
    }
    out.append(buf, size_t(o - buf));
    return true;
}

void Codec::put_run(std::string &out, const char *p, size_t n, Piece kind) {
    char *in = const_cast<char *>(p);
    size_t left = n;
    char buf[1024];
    while (left) {
        char *o = buf;
        size_t room = sizeof buf;
        const size_t r = libiconv(conv_->descriptor, &in, &left, &o, &room);
        // Saved before the append, which may allocate and change errno.
        const int err = errno;
        // Output made before an error is kept; in and left have already moved past the input it
        // came from.
        out.append(buf, size_t(o - buf));
        if (r != static_cast<size_t>(-1)) break;
        // Only the buffer was full, so the conversion goes on with an empty one.
        if (err == E2BIG) continue;
        libiconv(conv_->descriptor, nullptr, nullptr, nullptr, nullptr);
        unsigned long cp = 0;
        const unsigned char *u = reinterpret_cast<unsigned char *>(in);
        if (size_t len = utf8_char(u, left, &cp)) {
            substitute(out, cp, kind);
            in += len;
            left -= len;
            continue;
        }
        // Not UTF-8: a byte of older host text, read as MacRoman, the host's former encoding.
        if (!macroman_) macroman_ = libiconv_open("UTF-8", "MACROMAN");
        char ch[4];
        char *mi = in, *mo = ch;
        // One byte at a time: a lone 8E becomes C3 A9, the UTF-8 for é, which then goes to the
        // target encoding.
        size_t ml = 1, mroom = sizeof ch;
        if (macroman_ && macroman_ != reinterpret_cast<void *>(-1) &&
            libiconv(macroman_, &mi, &ml, &mo, &mroom) != static_cast<size_t>(-1)) {
            const size_t clen = size_t(mo - ch);
            if (!convert_one(out, ch, clen)) {
                utf8_char(reinterpret_cast<unsigned char *>(ch), clen, &cp);
                substitute(out, cp, kind);
            }
        }
        // The byte is consumed whatever happened to it, so the loop always ends.
        in++;
        left--;
    }
}

void Codec::substitute(std::string &out, unsigned long cp, Piece kind) {
    // The message is posted once per codec, however many characters are replaced.
    if (!posted_) {
        posted_ = true;
        kvd_object_error(owner_, "kvd.charset: error %d converting character encodings", -1);
    }
    char ref[32];
    switch (kind) {
    case Piece::Name:
        put_ascii(out, "_", 1);
        return;
    case Piece::Cdata:
        // References are not recognised inside CDATA, so the section is closed around it: U+20AC
        // gives "]]>&#8364;<![CDATA[". The longest code point, 1114111, needs 23 bytes with the
        // terminator.
        std::snprintf(ref, sizeof ref, "]]>&#%lu;<![CDATA[", cp);
        break;
    case Piece::Markup:
    case Piece::Comment:
        std::snprintf(ref, sizeof ref, "&#%lu;", cp);
        break;
    }
    // Goes through put_ascii() so that a wide target gets the reference in two-byte form.
    put_ascii(out, ref, std::char_traits<char>::length(ref));
}

}  // namespace kvd::xml
