// Text between the host's encoding and a document's: one converter per read or write, ASCII
// runs (and well-formed UTF-8 between two UTF-8 texts) copied past it, and characters the
// target lacks written in a form the file can hold.
#ifndef KVD_XML_CODEC_H
#define KVD_XML_CODEC_H

#include <cstddef>
#include <string>

#include "kvd_charset.h"
#include "kvd_symbols.h"

namespace kvd::xml {

// The host's text encoding: symbols, messages and node texts are UTF-8 here.
inline zav_symbol *host_encoding() { return _kvd_sym_utf_8; }

// The length of the well-formed UTF-8 character at p (0 when it is not one) and its code point.
// Reads no further than the first byte that does not continue the character, so a NUL-terminated
// text may be given with any n.
inline size_t utf8_char(const unsigned char *p, size_t n, unsigned long *cp) {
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
        if ((p[i] & 0xC0) != 0x80) return 0;
        v = v << 6 | (p[i] & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return len;
}

// How a piece writes a character its encoding lacks.
enum class Piece {
    Markup,   // as a numeric character reference
    Name,     // as "_"
    Comment,  // as the reference's text
    Cdata,    // as a reference between a closed and a reopened section
};

class Codec {
  public:
    // From one encoding to another; `owner` receives the one message a conversion posts.
    Codec(zav_symbol *from, zav_symbol *to, void *owner);
    ~Codec();
    Codec(const Codec &) = delete;
    Codec &operator=(const Codec &) = delete;

    bool ok() const { return conv_ != nullptr; }
    bool wide() const { return wide_; }
    // Well-formed UTF-8 passes unconverted (UTF-8 to UTF-8).
    bool copies_utf8() const { return conv_ && same_; }
    // True when p[0, n) needs no conversion: its bytes are the target's (ASCII in a target that
    // keeps ASCII, or well-formed UTF-8 from UTF-8 to UTF-8).
    bool passes(const char *p, size_t n) const;
    // Appends the converted bytes of p[0, n) to out.
    void put(std::string &out, const char *p, size_t n, Piece kind = Piece::Markup);
    void put(std::string &out, const std::string &s, Piece kind = Piece::Markup) {
        put(out, s.data(), s.size(), kind);
    }
    // Appends ASCII bytes (markup the writer knows to be ASCII) without looking at them.
    void put_ascii(std::string &out, const char *p, size_t n);

  private:
    void put_run(std::string &out, const char *p, size_t n, Piece kind);
    void substitute(std::string &out, unsigned long cp, Piece kind);
    bool convert_one(std::string &out, const char *p, size_t n);

    kvd_charset_converter *conv_ = nullptr;
    void *macroman_ = nullptr;  // reads bytes that are not well-formed UTF-8
    void *owner_;
    bool ascii_ = false;        // ASCII bytes stand for themselves in the target
    bool wide_ = false;         // the target is UTF-16 (big-endian)
    bool same_ = false;         // UTF-8 to UTF-8
    bool posted_ = false;
};

}  // namespace kvd::xml

#endif
