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
