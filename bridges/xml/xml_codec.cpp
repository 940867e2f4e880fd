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

bool cont(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 character at p (0 when it is not one) and its code point.
size_t utf8_char(const unsigned char *p, size_t n, unsigned long *cp) {
    const unsigned char c = p[0];
    size_t len;
    unsigned long v, min;
    if (c < 0x80) return *cp = c, 1;
    if (c >= 0xC2 && c <= 0xDF) len = 2, v = c & 0x1F, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, v = c & 0x0F, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, v = c & 0x07, min = 0x10000;
    else return 0;
    if (n < len) return 0;
    for (size_t i = 1; i < len; i++) {
        if (!cont(p[i])) return 0;
        v = v << 6 | (p[i] & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return len;
}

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
    size_t i = ascii_run(p, n);
    while (same_ && i < n) {
        const size_t u = utf8_run(p + i, n - i);
        const size_t a = ascii_run(p + i + u, n - i - u);
        if (!u && !a) break;
        i += u + a;
    }
    return i == n;
}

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
        const int err = errno;
        out.append(buf, size_t(o - buf));
        if (r != static_cast<size_t>(-1)) break;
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
        size_t ml = 1, mroom = sizeof ch;
        if (macroman_ && macroman_ != reinterpret_cast<void *>(-1) &&
            libiconv(macroman_, &mi, &ml, &mo, &mroom) != static_cast<size_t>(-1)) {
            const size_t clen = size_t(mo - ch);
            if (!convert_one(out, ch, clen)) {
                utf8_char(reinterpret_cast<unsigned char *>(ch), clen, &cp);
                substitute(out, cp, kind);
            }
        }
        in++;
        left--;
    }
}

void Codec::substitute(std::string &out, unsigned long cp, Piece kind) {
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
        std::snprintf(ref, sizeof ref, "]]>&#%lu;<![CDATA[", cp);
        break;
    case Piece::Markup:
    case Piece::Comment:
        std::snprintf(ref, sizeof ref, "&#%lu;", cp);
        break;
    }
    put_ascii(out, ref, std::char_traits<char>::length(ref));
}

}  // namespace kvd::xml
