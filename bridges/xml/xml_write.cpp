// Writing documents as XML text to files or buffer objects, and listing them on the console.
// Both walk the tree along its links, one level per element, without recursion.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "bridges/xml/xml_codec.h"
#include "bridges/xml/xml_internal.h"
#include "bridges/xml/xml_savefile.h"
#include "kvd_error.h"
#include "kvd_object.h"

using namespace kvd::xml;

namespace {

constexpr size_t kFileChunk = 1 << 18;  // bytes gathered per sysfile_write
constexpr size_t kPrintLine = 1023;     // bytes of a printed line

// The document a node's text is written for: its owner, or itself when it is one.
void *document_of(void *node) {
    if (!node) return nullptr;
    if (void *d = rec(node)->ownerdocument) return d;
    return is_document(node) ? node : nullptr;
}

zav_symbol *encoding_of(void *node) {
    void *d = document_of(node);
    return d ? as_document(d)->encoding : _kvd_sym_utf_8;
}

// Where converted text goes: a file in large writes, or a buffer object one piece at a time.
// Pieces whose bytes are already the target's (ASCII, or UTF-8 written as UTF-8) are copied
// straight into the buffer; the others go through the converter first.
class Out {
  public:
    Out(void *node, zav_filehandle fh, void *buffer)
        : codec_(host_encoding(), encoding_of(node), document_of(node)), fh_(fh), buffer_(buffer),
          usable_(codec_.ok()), narrow_(codec_.ok() && !codec_.wide()) {
        reserve(kFileChunk);
    }
    ~Out() { finish(); }

    bool ok() const { return codec_.ok() && ok_; }
    bool wide() const { return codec_.wide(); }
    // A piece of host text.
    void put(const char *p, size_t n, Piece kind = Piece::Markup) {
        if (!usable_ || !p) return;
        if (codec_.passes(p, n)) {
            add(p, n);
        } else {
            scratch_.clear();
            codec_.put(scratch_, p, n, kind);
            add(scratch_.data(), scratch_.size());
        }
        end_piece();
    }
    void put(const std::string &s, Piece kind = Piece::Markup) { put(s.data(), s.size(), kind); }
    void put(std::string_view s, Piece kind) { put(s.data(), s.size(), kind); }
    // An element or attribute name. Names repeat: whether one's text needs converting is asked
    // once per name.
    void name(zav_symbol *s) {
        if (!s || !s->s_name) return;
        NameSeen &seen = names_[(uintptr_t(s) >> 4) & (kNames - 1)];
        if (seen.sym != s) seen = {s, std::strlen(s->s_name), codec_.passes(s->s_name, std::strlen(s->s_name))};
        if (!usable_) return;
        if (seen.passes) {
            add(s->s_name, seen.len);
            end_piece();
        } else {
            put(s->s_name, seen.len, Piece::Name);
        }
    }
    // Whether the target takes the bytes as they are: ASCII (the writer's own markup among
    // them), or well-formed UTF-8 when UTF-8 is written.
    bool passes(const char *p, size_t n) const { return codec_.passes(p, n); }
    void verbatim(const char *p, size_t n) {
        if (narrow_) {
            add(p, n);
        } else if (usable_) {
            scratch_.clear();
            codec_.put_ascii(scratch_, p, n);
            add(scratch_.data(), scratch_.size());
        } else {
            return;
        }
        end_piece();
    }
    template <size_t N> void ascii(const char (&text)[N]) {
        // Fixed markup of a few bytes is stored in place in the common case.
        if (narrow_ && N - 1 <= cap_ - len_) {
            std::memcpy(buf_.get() + len_, text, N - 1);
            len_ += N - 1;
            written_ += N - 1;
            end_piece();
        } else {
            verbatim(text, N - 1);
        }
    }
    void indent(long depth) {
        static const char tabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
        for (size_t left = size_t(depth); left;) {
            const size_t n = left < sizeof tabs - 1 ? left : sizeof tabs - 1;
            verbatim(tabs, n);
            left -= n;
        }
    }
    // Bytes as they stand, not a piece of their own.
    void raw(const char *p, size_t n) { add(p, n); }
    long written() const { return long(written_); }
    bool finish() {
        if (buffer_) send();
        else flush();
        return ok();
    }

  private:
    void add(const char *p, size_t n) {
        written_ += n;
        if (n > cap_ - len_) {
            flush();
            if (n > cap_ - len_) {
                // A file takes a piece larger than the buffer as it is; a buffer object needs it
                // in one text.
                if (!buffer_) return write_out(p, n);
                reserve(len_ + n);
            }
        }
        std::memcpy(buf_.get() + len_, p, n);
        len_ += n;
    }
    void end_piece() {
        if (buffer_) send();
    }
    void flush() {
        if (!fh_ || !len_) return;
        write_out(buf_.get(), len_);
        len_ = 0;
    }
    void write_out(const char *p, size_t n) {
        long k = long(n);
        if (ok_ && (sysfile_write(fh_, &k, p) != 0 || k != long(n))) ok_ = false;
    }
    void send() {
        if (!len_) return;
        buf_[len_] = 0;
        kvd_object_method(buffer_, _kvd_sym_append, buf_.get());
        len_ = 0;
    }
    // Room for n bytes and the NUL a buffer object's text ends with.
    void reserve(size_t n) {
        std::unique_ptr<char[]> b(new char[n + 1]);
        if (len_) std::memcpy(b.get(), buf_.get(), len_);
        buf_ = std::move(b);
        cap_ = n;
    }

    struct NameSeen {
        zav_symbol *sym;
        size_t len;
        bool passes;
    };
    static constexpr size_t kNames = 64;

    Codec codec_;
    zav_filehandle fh_;
    void *buffer_;
    const bool usable_;  // the converter exists
    const bool narrow_;  // and ASCII stands for itself in the target
    NameSeen names_[kNames] = {};
    std::unique_ptr<char[]> buf_;
    size_t cap_ = 0;
    size_t len_ = 0;
    std::string scratch_;
    size_t written_ = 0;
    bool ok_ = true;
};

// The bytes an attribute value's entity adds: "&quot;", "&amp;", "&lt;", "&gt;".
constexpr auto kEntityExtra = [] {
    std::array<unsigned char, 256> t{};
    t['"'] = 5;
    t['&'] = 4;
    t['<'] = t['>'] = 3;
    return t;
}();

// Whether one of the eight bytes of w is a character kEntityExtra escapes: each test finds the
// bytes equal to c as zero bytes of w ^ c...c.
constexpr uint64_t zero_bytes(uint64_t x) { return (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull; }
constexpr uint64_t each_byte(unsigned char c) { return 0x0101010101010101ull * c; }
inline __attribute__((always_inline)) bool any_entity(uint64_t w) {
    return (zero_bytes(w ^ each_byte('"')) | zero_bytes(w ^ each_byte('&')) | zero_bytes(w ^ each_byte('<')) |
            zero_bytes(w ^ each_byte('>'))) != 0;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Text as character data: the markup characters as entities.
std::string escaped_text(const char *p, size_t n) {
    std::string s;
    s.reserve(n);
    for (size_t i = 0; i < n; i++) {
        switch (p[i]) {
        case '&': s += "&amp;"; break;
        case '<': s += "&lt;"; break;
        case '>': s += "&gt;"; break;
        default: s += p[i];
        }
    }
    return s;
}

// The attribute's value with the markup characters as entities, put as one piece.
void put_attribute_value(Out &o, void *attr) {
    kvd_xml_node *r = rec(attr);
    std::string text;
    const char *v = r->textvalue;
    if (r->valuekind != KVD_XML_VALUE_TEXT || !v) {
        text = value_text(attr);
        v = text.c_str();
    }
    // Only a value with one of the four characters needs kvd_xml_convert_entities (which
    // answers null for the others), and only one with a byte the target does not take as it is
    // needs converting. Both are seen eight bytes at a time.
    const size_t n = std::strlen(v);
    uint64_t high = 0;
    bool entity = false;
    auto look = [&](size_t at) {
        uint64_t w;
        std::memcpy(&w, v + at, 8);
        high |= w & 0x8080808080808080ull;
        entity |= any_entity(w);
    };
    if (n >= 8) {
        for (size_t i = 0; i + 8 <= n; i += 8) look(i);
        look(n - 8);  // the last bytes, again in part
    } else {
        for (size_t i = 0; i < n; i++) {
            const auto c = static_cast<unsigned char>(v[i]);
            high |= c & 0x80;
            entity |= kEntityExtra[c] != 0;
        }
    }
    const bool convert = high && !o.passes(v, n);
    long len = long(n);
    if (entity) {
        if (char *e = kvd_xml_convert_entities(v, &len)) {
            o.put(e, size_t(len));
            sysmem_freeptr(e);
            return;
        }
    }
    if (convert) o.put(v, n);
    else o.verbatim(v, n);
}

std::string_view name_of(void *node) {
    zav_symbol *s = rec(node)->nodename;
    return s && s->s_name ? std::string_view(s->s_name) : std::string_view();
}

// Each non-blank line of the text on a line of its own, its leading blanks dropped.
void write_text(Out &o, kvd_xml_charnode *c, long depth) {
    const char *d = c->data;
    const size_t len = d ? size_t(c->length) : 0;
    size_t i = 0;
    while (i < len && d[i] && blank(d[i])) i++;
    while (i < len && d[i]) {
        size_t j = i;
        while (j < len && d[j] && d[j] != '\n' && d[j] != '\r') j++;
        o.indent(depth);
        o.put(escaped_text(d + i, j - i));
        o.ascii("\n");
        i = j;
        while (i < len && d[i] && blank(d[i])) i++;
    }
}

void write_cdata(Out &o, kvd_xml_charnode *c, long depth) {
    std::string s = c->data ? std::string(c->data, size_t(c->length)) : std::string();
    // A "]]>" in the data ends one section and the next begins with its ">".
    for (size_t at = 0; (at = s.find("]]>", at)) != std::string::npos; at += 15) s.replace(at, 3, "]]]]><![CDATA[>");
    o.indent(depth);
    o.ascii("<![CDATA[");
    o.put(s, Piece::Cdata);
    o.ascii("]]>\n");
}

void write_comment(Out &o, kvd_xml_charnode *c, long depth) {
    std::string s;
    for (long i = 0; c->data && i < c->length; i++) {
        if (c->data[i] == '-' && !s.empty() && s.back() == '-') s += ' ';
        s += c->data[i];
    }
    if (!s.empty() && s.back() == '-') s += ' ';
    o.indent(depth);
    o.ascii("<!--");
    o.put(s, Piece::Comment);
    o.ascii("-->\n");
}

void write_attribute(Out &o, void *a) {
    o.ascii(" ");
    o.name(rec(a)->nodename);
    o.ascii("=\"");
    put_attribute_value(o, a);
    o.ascii("\"");
}

void write_open(Out &o, void *n, long depth, bool children) {
    zav_symbol *t = rec(n)->nodetype;
    if (t == _kvd_sym_text) return write_text(o, as_charnode(n), depth);
    if (t == _kvd_sym_cdata) return write_cdata(o, as_charnode(n), depth);
    if (t == _kvd_sym_comment) return write_comment(o, as_charnode(n), depth);
    o.indent(depth);
    o.ascii("<");
    o.name(rec(n)->nodename);
    if (kvd_linklist *l = rec(n)->attributes) {
        // The usual few attributes in one read of the list, any further ones one by one.
        void *few[16];
        const long got = linklist_makearray(l, few, 16);
        for (long i = 0; i < got; i++) write_attribute(o, few[i]);
        for (long i = got; got == 16; i++) {
            void *a = linklist_getindex(l, i);
            if (!a) break;
            write_attribute(o, a);
        }
    }
    if (children) o.ascii(">\n");
    else o.ascii(" />\n");
}

void write_close(Out &o, void *n, long depth) {
    o.indent(depth);
    o.ascii("</");
    o.name(rec(n)->nodename);
    o.ascii(">\n");
}

// A document read from a file holds its nodes in memory in document order, one after another.
// Following the links alone, the walk would wait for each node's memory in turn; it asks for the
// memory ahead of the node it is at instead, each line once. Elsewhere the requests only cost
// the asking.
class Ahead {
  public:
    void at(const void *node) {
        const uintptr_t p = reinterpret_cast<uintptr_t>(node);
        if (next_ < p || next_ > p + 2 * kDistance) next_ = p;
        for (; next_ < p + kDistance; next_ += kLine) __builtin_prefetch(reinterpret_cast<const void *>(next_));
    }

  private:
    static constexpr uintptr_t kDistance = 4096, kLine = 64;
    uintptr_t next_ = 0;
};

// Pre-order along the links: open(node, depth, has children), then close(node, depth) after the
// children of a node that has them.
template <class Open, class Close> void walk(void *top, long depth, Open open, Close close) {
    void *n = top;
    Ahead ahead;
    for (;;) {
        ahead.at(n);
        const bool children = !is_charnode(n) && rec(n)->firstchild;
        open(n, depth, children);
        if (children) {
            n = rec(n)->firstchild;
            depth++;
            continue;
        }
        while (n != top && !rec(n)->nextsibling) {
            n = rec(n)->parentnode;
            close(n, --depth);
        }
        if (n == top) return;
        n = rec(n)->nextsibling;
    }
}

void write_tree(Out &o, void *node, long depth) {
    walk(node, depth, [&](void *n, long d, bool c) { write_open(o, n, d, c); },
         [&](void *n, long d) { write_close(o, n, d); });
}

bool write_document(Out &o, kvd_xml_document *d) {
    if (d->encodingknown) {
        // XML asks UTF-16 text to begin with a byte-order mark.
        if (o.wide()) o.raw("\xFE\xFF", 2);
        const std::string decl = std::string("<?xml version=\"1.0\" encoding=\"") + d->encoding->s_name +
                                 "\" standalone=\"yes\"?>\n\n";
        o.put(decl);
    }
    for (void *c = d->node.firstchild; c; c = rec(c)->nextsibling) write_tree(o, c, 0);
    return o.finish();
}

std::string cut_line(std::string s) {
    if (s.size() <= kPrintLine) return s;
    size_t n = kPrintLine;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) n--;  // whole characters
    s.resize(n);
    return s;
}

void print_tree(void *node, long depth) {
    walk(
        node, depth,
        [](void *n, long d, bool c) {
            std::string line = std::string(size_t(4 * d), ' ') + "<" + std::string(name_of(n));
            if (kvd_linklist *l = rec(n)->attributes) {
                for (long i = 0; i < linklist_getsize(l); i++) {
                    void *a = linklist_getindex(l, i);
                    line += " " + std::string(name_of(a)) + "=\"" + value_text(a) + "\"";
                }
            }
            line += c ? ">" : " />";
            kvd_object_post(n, "%s", cut_line(std::move(line)).c_str());
        },
        [](void *n, long d) {
            kvd_object_post(n, "%s", cut_line(std::string(size_t(4 * d), ' ') + "</" + std::string(name_of(n)) + ">").c_str());
        });
}

}  // namespace

extern "C" {

char *kvd_xml_convert_entities(const char *text, long *len) {
    if (!text || !len || *len <= 0) return nullptr;
    const long n0 = *len;
    long extra = 0;
    for (long i = 0; i < n0; i++) extra += kEntityExtra[static_cast<unsigned char>(text[i])];
    if (!extra) return nullptr;
    const long n = *len + extra;
    char *out = static_cast<char *>(sysmem_newptrclear(n + 1));
    if (!out) return nullptr;
    char *w = out;
    for (long i = 0; i < *len; i++) {
        const char *rep = text[i] == '"' ? "&quot;" : text[i] == '&' ? "&amp;" : text[i] == '<' ? "&lt;"
                          : text[i] == '>' ? "&gt;" : nullptr;
        if (rep) {
            std::memcpy(w, rep, std::strlen(rep));
            w += std::strlen(rep);
        } else {
            *w++ = text[i];
        }
    }
    *len = n;
    return out;
}

kvd_err kvd_xml_node_write(void *node, zav_filehandle fh, long depth) {
    if (!node || !fh) return KVD_ERR_GENERIC;
    Out o(node, fh, nullptr);
    write_tree(o, node, depth < 0 ? 0 : depth);
    return o.finish() ? KVD_ERR_NONE : KVD_ERR_GENERIC;
}

kvd_err kvd_xml_node_write_to_buffer(void *node, void *buffer, long depth) {
    if (!node || !buffer) return KVD_ERR_GENERIC;
    Out o(node, nullptr, buffer);
    if (o.wide()) return KVD_ERR_GENERIC;
    write_tree(o, node, depth < 0 ? 0 : depth);
    return o.finish() ? KVD_ERR_NONE : KVD_ERR_GENERIC;
}

kvd_err kvd_xml_node_encode_and_write(void *node, zav_filehandle fh, long *len, const char *text) {
    if (!fh || !len || !text || *len < 0) return KVD_ERR_GENERIC;
    Out o(node, fh, nullptr);
    o.put(text, size_t(*len));
    const bool ok = o.finish();
    *len = o.written();
    return ok ? KVD_ERR_NONE : KVD_ERR_GENERIC;
}

kvd_err kvd_xml_node_encode_and_write_to_buffer(void *node, void *buffer, long *len, const char *text) {
    if (!buffer || !len || !text || *len < 0) return KVD_ERR_GENERIC;
    Out o(node, nullptr, buffer);
    if (o.wide()) return KVD_ERR_GENERIC;
    o.put(text, size_t(*len));
    const bool ok = o.finish();
    *len = o.written();
    return ok ? KVD_ERR_NONE : KVD_ERR_GENERIC;
}

kvd_err kvd_xml_document_write(kvd_xml_document *doc, zav_symbol *, long argc, zav_atom *argv) {
    if (!doc) return KVD_ERR_GENERIC;
    std::string name;
    short path = 0;
    if (argc > 0 && argv && argv[0].a_type == A_SYM && argv[0].a_w.w_sym) {
        name = argv[0].a_w.w_sym->s_name;
    } else {
        char chosen[ZAV_MAX_PATH_CHARS] = "untitled.xml";
        zav_fourcc type = 0;
        const zav_fourcc types[] = {ZAV_FOURCC('T', 'E', 'X', 'T')};
        if (saveasdialog_extended(chosen, &path, &type, types, 1) != 0) return KVD_ERR_NONE;
        name = chosen;
    }
    // A longer name would be cut to another file's name.
    const Save r = name.size() < ZAV_MAX_PATH_CHARS
                       ? save_beside(name.c_str(), path, [&](zav_filehandle fh) {
                             Out o(doc, fh, nullptr);
                             return write_document(o, doc);
                         })
                       : Save::NotOpened;
    if (r == Save::NotOpened) {
        kvd_object_error(doc, "kvd_xml_document_write: could not open file %s", name.c_str());
    } else if (r == Save::NotWritten) {
        kvd_object_error(doc, "kvd_xml_document_write: could not write file %s", name.c_str());
    } else {
        doc->filename = gensym(name.c_str());
        doc->path = path;
    }
    return KVD_ERR_NONE;
}

kvd_err kvd_xml_document_write_buffer(kvd_xml_document *doc, void *buffer) {
    if (!doc || !buffer) return KVD_ERR_GENERIC;
    Out o(doc, nullptr, buffer);
    if (o.wide()) return KVD_ERR_GENERIC;
    write_document(o, doc);
    return KVD_ERR_NONE;
}

kvd_err kvd_xml_node_print(void *node, long depth) {
    if (!node) return KVD_ERR_GENERIC;
    print_tree(node, depth < 0 ? 0 : depth);
    return KVD_ERR_NONE;
}

kvd_err kvd_xml_document_print(kvd_xml_document *doc) {
    if (!doc) return KVD_ERR_GENERIC;
    for (void *c = doc->node.firstchild; c; c = rec(c)->nextsibling) print_tree(c, 0);
    return KVD_ERR_NONE;
}

}  // extern "C"
