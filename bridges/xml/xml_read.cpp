// Reading documents with expat. The handlers build the tree under the document's current node;
// character data is gathered until the next piece of markup, so each run of text reaches its node
// whole, however the parser cut it.
#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "bridges/xml/xml_codec.h"
#include "bridges/xml/xml_internal.h"
#include "kvd_attr.h"
#include "kvd_error.h"
#include "kvd_object.h"

using namespace kvd::xml;

namespace {

// Symbols of the names met in one parse. A document repeats a few names many times; each is
// looked up in the host's symbol table once and then found here.
class Names {
  public:
    zav_symbol *get(const char *s) {
        uint32_t h = 2166136261u;  // FNV-1a
        for (const char *c = s; *c; c++) h = (h ^ uint8_t(*c)) * 16777619u;
        zav_symbol *&slot = slots_[h & (kSlots - 1)];
        // strcmp, not memcmp: the slot's name may be shorter than s, and no byte past its end
        // may be read.
        if (!slot || std::strcmp(slot->s_name, s) != 0) slot = gensym(s);
        return slot;
    }

  private:
    static constexpr size_t kSlots = 64;
    zav_symbol *slots_[kSlots] = {};
};

// Character data gathered until the next piece of markup, in host memory: the memory a node's
// data lives in, so that a new text node takes a long run over as it is instead of a copy.
class Gathered {
  public:
    static constexpr size_t kLongRun = size_t(1) << 16;

    Gathered() = default;
    Gathered(const Gathered &) = delete;
    Gathered &operator=(const Gathered &) = delete;
    ~Gathered() {
        if (data_) sysmem_freeptr(data_);
    }

    bool empty() const { return !len_; }
    bool long_run() const { return len_ > kLongRun; }
    const char *data() const { return data_; }
    size_t size() const { return len_; }
    void clear() { len_ = 0; }

    // Appends s; rest() bounds what the run may still bring. A long run takes room for all of
    // it at once (enough unless the encoding widens the text), so a large text is not copied
    // at every doubling. false when memory ran out.
    template <class Rest> bool append(const char *s, size_t n, Rest rest) {
        if (n > cap_ - len_) {
            size_t want = std::max(len_ + n, 2 * cap_);
            if (len_ + n > kLongRun) want = std::max(want, len_ + std::max(n, rest()));
            auto *p = static_cast<char *>(sysmem_resizeptr(data_, long(want) + 1));  // with the NUL
            if (!p) return false;
            data_ = p;
            cap_ = want;
        }
        std::memcpy(data_ + len_, s, n);
        len_ += n;
        return true;
    }

    // The text, NUL-terminated, in a block of its length + 1 bytes (as kvd_getbytes gives one
    // while the allocation registry is off); the gatherer is empty afterwards.
    char *take() {
        char *p = static_cast<char *>(sysmem_resizeptr(data_, long(len_) + 1));
        if (!p) p = data_;  // the larger block serves as well
        p[len_] = 0;
        data_ = nullptr;
        len_ = cap_ = 0;
        return p;
    }

  private:
    char *data_ = nullptr;
    size_t len_ = 0;
    size_t cap_ = 0;
};

// The parse under way: one per document, reached through its `parse` field.
struct Parse {
    Parse(XML_Parser p, void *doc, size_t len)
        : parser(p), codec(_kvd_sym_utf_8, host_encoding(), doc), length(len) {}

    // The bytes of the text not parsed yet, which bound the character data still to come.
    size_t rest() const {
        const long long at = XML_GetCurrentByteIndex(parser);
        return at >= 0 && size_t(at) < length ? length - size_t(at) : 0;
    }

    XML_Parser parser;
    Codec codec;
    const size_t length;  // of the whole text
    Names names;
    Gathered chars;
    // The setter behind "specified", looked up on the parse's first attribute node.
    bool specified_looked = false;
    kvd_attr_setter specified = nullptr;
    void *specified_attr = nullptr;
};

kvd_xml_document *doc_of(void *ud) { return static_cast<kvd_xml_document *>(ud); }
Parse *parse_of(void *ud) { return ud ? static_cast<Parse *>(doc_of(ud)->parse) : nullptr; }

// The parser hands out UTF-8: in a UTF-8 host its text is the host's text as it is.
bool host_is_utf8() { return host_encoding() == _kvd_sym_utf_8; }

// Parsed text in the host's encoding.
std::string decoded(void *ud, const char *s, size_t n) {
    if (host_is_utf8()) return std::string(s, n);
    std::string out;
    if (Parse *p = parse_of(ud)) {
        p->codec.put(out, s, n);
    } else {
        Codec c(_kvd_sym_utf_8, host_encoding(), ud);
        c.put(out, s, n);
    }
    return out;
}

zav_symbol *decoded_sym(void *ud, const char *s) {
    if (!host_is_utf8()) return gensym(decoded(ud, s, std::strlen(s)).c_str());
    Parse *p = parse_of(ud);
    return p ? p->names.get(s) : gensym(s);
}

// An attribute node's "specified" becomes 1 as kvd_attr_setlong makes it: a code-level set
// through the attribute's own setter. The nodes of a parse are of one class and fresh, with no
// attributes of their own and no box, so the look-up that kvd_attr_setlong repeats for every
// node is made once per parse.
void set_specified(void *ud, void *attr) {
    Parse *p = parse_of(ud);
    if (p && !p->specified_looked) {
        p->specified_looked = true;
        void *a = nullptr;
        zav_method m = kvd_class_attr_method(kvd_object_class(attr), _kvd_sym_specified, &a);
        if (m && a && kvd_attr_canset(a)) {
            p->specified = reinterpret_cast<kvd_attr_setter>(reinterpret_cast<void (*)()>(m));
            p->specified_attr = a;
        }
    }
    if (!p || !p->specified) {
        kvd_attr_setlong(attr, _kvd_sym_specified, 1);
        return;
    }
    zav_atom one;
    atom_setlong(&one, 1);
    p->specified(attr, p->specified_attr, 1, &one);
}

void *current(kvd_xml_document *d) { return d->currentnode ? d->currentnode : d; }

// Text for the current node: CDATA takes it, else the last text child, else a new text child,
// which takes a long gathered run over instead of copying it.
void deliver_text(void *ud, const char *s, size_t n, Gathered *from = nullptr) {
    kvd_xml_document *d = doc_of(ud);
    std::string t;
    if (!host_is_utf8()) {
        t = decoded(ud, s, n);
        s = t.data();
        n = t.size();
    }
    void *cur = current(d);
    if (rec(cur)->nodetype == _kvd_sym_cdata) {
        charnode_append(cur, s, long(n));
        return;
    }
    void *last = rec(cur)->lastchild;
    if (last && rec(last)->nodetype == _kvd_sym_text) {
        charnode_append(last, s, long(n));
        return;
    }
    void *node = make_node(Kind::Text, d);
    if (!node) return;
    // With the allocation registry on, every block of node data is registered: copy then.
    if (from && from->long_run() && s == from->data() && !__atomic_load_n(&_kvd_memreg, __ATOMIC_RELAXED))
        charnode_adopt(node, from->take(), long(n));
    else
        charnode_settext(node, s, long(n));
    if (kvd_xml_node_appendchild(cur, node) != KVD_ERR_NONE) kvd_object_free(node);
}

void flush(void *ud) {
    Parse *p = parse_of(ud);
    if (!p || p->chars.empty()) return;
    deliver_text(ud, p->chars.data(), p->chars.size(), &p->chars);
    p->chars.clear();
}

// A node that cannot be made or attached ends the parse: the ends that follow would otherwise
// climb above the node they close.
void stop(void *ud) {
    if (Parse *p = parse_of(ud)) XML_StopParser(p->parser, XML_FALSE);
}

// Makes node a child of the current node; with descend it becomes the current node.
bool attach(kvd_xml_document *d, void *node, bool descend) {
    if (!node) {
        if (descend) stop(d);
        return false;
    }
    if (kvd_xml_node_appendchild(current(d), node) != KVD_ERR_NONE) {
        kvd_object_free(node);
        if (descend) stop(d);
        return false;
    }
    if (descend) {
        d->currentnode = node;
        d->depth++;
    }
    return true;
}

void ascend(kvd_xml_document *d) {
    if (d->depth > 0) d->depth--;
    void *up = rec(current(d))->parentnode;
    d->currentnode = up ? up : d;
}

void set_encoding(kvd_xml_document *d, zav_symbol *e) {
    const bool known = e == _kvd_sym_utf_8 || e == _kvd_sym_utf_16 || e == _kvd_sym_iso_8859_1 ||
                       e == _kvd_sym_us_ascii;
    d->encodingknown = known;
    d->encoding = known ? e : _kvd_sym_utf_8;
}

void post_parse_error(kvd_xml_document *d, XML_Parser p, const char *text, size_t len) {
    long long at = XML_GetCurrentByteIndex(p);
    if (at < 0) at = 0;
    if (size_t(at) > len) at = (long long)len;
    kvd_object_error(d, "kvd_xml_document: error reading file at byte offset %d / %s", int(at),
                     XML_ErrorString(XML_GetErrorCode(p)));
    long line = 1;
    for (const char *q = text; (q = static_cast<const char *>(std::memchr(q, '\n', size_t(text + at - q)))); q++) line++;
    size_t n = 0;
    while (size_t(at) + n < len && n < 255 && text[at + n] && text[at + n] != '\n' && text[at + n] != '\r') n++;
    kvd_object_error(d, "line (%ld): %.*s", line, int(n), text + at);
}

// The text parsed into the document; pieces over INT_MAX bytes go to the parser one by one.
kvd_err parse(kvd_xml_document *d, const char *text, size_t len) {
    XML_Parser xp = XML_ParserCreate(nullptr);
    if (!xp) {
        kvd_object_error(d, "kvd_xml_document: could not allocate memory for parser");
        return KVD_ERR_GENERIC;
    }
    Parse p(xp, d, len);
    d->parse = &p;
    XML_SetUserData(xp, d);
    XML_SetXmlDeclHandler(xp, kvd_xml_document_xmlparse_xmldecl);
    XML_SetElementHandler(xp, kvd_xml_document_xmlparse_element_start, kvd_xml_document_xmlparse_element_end);
    // The setter that leaves internal entities unexpanded: references to declared entities in
    // text reach this handler and are dropped.
    XML_SetDefaultHandler(xp, kvd_xml_document_xmlparse_default);
    XML_SetCharacterDataHandler(xp, kvd_xml_document_xmlparse_characterdata);
    XML_SetCommentHandler(xp, kvd_xml_document_xmlparse_comment);
    XML_SetDoctypeDeclHandler(xp, kvd_xml_document_xmlparse_doctype_start, kvd_xml_document_xmlparse_doctype_end);
    XML_SetCdataSectionHandler(xp, kvd_xml_document_xmlparse_cdata_start, kvd_xml_document_xmlparse_cdata_end);
    kvd_err result = KVD_ERR_NONE;
    size_t done = 0;
    do {
        const size_t piece = len - done > size_t(INT_MAX) ? size_t(INT_MAX) : len - done;
        const bool last = done + piece == len;
        if (XML_Parse(xp, text + done, int(piece), last) != XML_STATUS_OK) {
            flush(d);
            post_parse_error(d, xp, text, len);
            result = KVD_ERR_GENERIC;
            break;
        }
        done += piece;
    } while (done < len);
    flush(d);
    d->parse = nullptr;
    d->currentnode = d;
    d->depth = 0;
    XML_ParserFree(xp);
    return result;
}

bool starts_utf16(const unsigned char *b, long n) {
    if (n < 2) return false;
    return (b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0x3C && b[1] == 0) ||
           (b[0] == 0 && b[1] == 0x3C);
}

void empty(kvd_xml_document *d) {
    kvd_xml_node_removeallchildren(d);
    d->currentnode = d;
    d->depth = 0;
}

}  // namespace

extern "C" {

void kvd_xml_document_createheader(kvd_xml_document *doc, zav_symbol *encoding) {
    if (doc) set_encoding(doc, encoding);
}

long kvd_xml_document_decode(kvd_xml_document *doc, const char *text, char **out) {
    if (!out) return 0;
    *out = nullptr;
    if (!text) return 0;
    Codec c(_kvd_sym_utf_8, host_encoding(), doc);
    if (!c.ok()) return 0;
    std::string s;
    c.put(s, text, std::strlen(text) + 1);
    *out = static_cast<char *>(sysmem_newptr(long(s.size())));
    if (!*out) return 0;
    std::memcpy(*out, s.data(), s.size());
    return long(s.size());
}

void kvd_xml_document_xmlparse_xmldecl(void *doc, const char *, const char *encoding, int) {
    if (!doc) return;
    flush(doc);
    set_encoding(doc_of(doc), encoding ? gensym(encoding) : nullptr);
}

void kvd_xml_document_xmlparse_element_start(void *doc, const char *name, const char **atts) {
    if (!doc || !name) return;
    flush(doc);
    kvd_xml_document *d = doc_of(doc);
    // Writing and printing go one level per element: the depth stays bounded.
    if (d->depth >= KVD_XML_MAX_DEPTH) return stop(doc);
    void *e = make_node(Kind::Element, d);
    if (e) rec(e)->nodename = decoded_sym(doc, name);
    if (!attach(d, e, true)) return;
    for (const char **a = atts; a && a[0] && a[1]; a += 2) {
        void *attr = make_node(Kind::Attribute, d);
        if (!attr) return;
        rec(attr)->nodename = decoded_sym(doc, a[0]);
        kvd_xml_node_setnodevalueasstring(attr, host_is_utf8() ? a[1] : decoded(doc, a[1], std::strlen(a[1])).c_str());
        set_specified(doc, attr);
        if (kvd_xml_element_setattributenode(e, attr) != KVD_ERR_NONE) kvd_object_free(attr);
    }
}

void kvd_xml_document_xmlparse_element_end(void *doc, const char *) {
    if (!doc) return;
    flush(doc);
    ascend(doc_of(doc));
}

void kvd_xml_document_xmlparse_characterdata(void *doc, const char *s, int len) {
    if (!doc || !s || len <= 0) return;
    Parse *p = parse_of(doc);
    if (!p) return deliver_text(doc, s, size_t(len));
    // Text that cannot be kept ends the parse, as a node that cannot be made does.
    if (!p->chars.append(s, size_t(len), [p] { return p->rest(); })) stop(doc);
}

void kvd_xml_document_xmlparse_comment(void *doc, const char *data) {
    if (!doc || !data) return;
    flush(doc);
    kvd_xml_document *d = doc_of(doc);
    attach(d, kvd_xml_document_createcomment(d, host_is_utf8() ? data : decoded(doc, data, std::strlen(data)).c_str()), false);
}

void kvd_xml_document_xmlparse_cdata_start(void *doc) {
    if (!doc) return;
    flush(doc);
    kvd_xml_document *d = doc_of(doc);
    attach(d, make_node(Kind::Cdata, d), true);
}

void kvd_xml_document_xmlparse_cdata_end(void *doc) {
    if (!doc) return;
    flush(doc);
    ascend(doc_of(doc));
}

void kvd_xml_document_xmlparse_default(void *, const char *, int) {}
void kvd_xml_document_xmlparse_doctype_start(void *, const char *, const char *, const char *, int) {}
void kvd_xml_document_xmlparse_doctype_end(void *) {}

kvd_err kvd_xml_document_process_buffer(kvd_xml_document *doc, const char *text) {
    if (!doc || !text) return KVD_ERR_GENERIC;
    return parse(doc, text, std::strlen(text));
}

kvd_err kvd_xml_document_read_buffer(kvd_xml_document *doc, const char *text) {
    if (!doc || !text) return KVD_ERR_GENERIC;
    empty(doc);
    return kvd_xml_document_process_buffer(doc, text);
}

kvd_err kvd_xml_document_read(kvd_xml_document *doc, zav_symbol *, long argc, zav_atom *argv) {
    if (!doc) return KVD_ERR_GENERIC;
    char name[ZAV_MAX_PATH_CHARS] = "";
    short path = 0;
    zav_fourcc type = 0;
    if (argc > 0 && argv && argv[0].a_type == A_SYM && argv[0].a_w.w_sym) {
        // A longer name would be cut to another file's name.
        const char *given = argv[0].a_w.w_sym->s_name;
        if (std::strlen(given) >= sizeof name) return KVD_ERR_GENERIC;
        std::strcpy(name, given);
        if (locatefile_extended(name, &path, &type, nullptr, 0) != 0) return KVD_ERR_GENERIC;
    } else if (open_dialog(name, &path, &type, nullptr, 0) != 0) {
        return KVD_ERR_GENERIC;
    }
    zav_filehandle fh = nullptr;
    if (path_opensysfile(name, path, &fh, ZAV_READ_PERM) != 0 || !fh) return KVD_ERR_GENERIC;
    doc->filename = gensym(name);
    doc->path = path;
    empty(doc);
    zav_handle h = sysmem_newhandle(1);
    if (!h) {
        kvd_object_error(doc, "kvd_xml_document: could not allocate buffer for reading file");
        sysfile_close(fh);
        return KVD_ERR_GENERIC;
    }
    // A file in UTF-16 is read as it is: line-break conversion would break its characters.
    unsigned char head[2];
    long n = 2;
    if (sysfile_read(fh, &n, head) != 0) n = 0;
    sysfile_setpos(fh, ZAV_SYSFILE_FROMSTART, 0);
    const long flags = starts_utf16(head, n) ? 0 : ZAV_TEXT_LB_UNIX;
    kvd_err result = KVD_ERR_GENERIC;
    long size = 0;
    if (sysfile_readtextfile(fh, h, 0, flags) == 0 && (size = sysmem_handlesize(h)) >= 0 &&
        sysmem_resizehandle(h, size + 1) == 0) {
        (*h)[size] = 0;
        result = parse(doc, *h, size_t(size));
    } else {
        kvd_object_error(doc, "kvd_xml_document: could not allocate buffer for reading file");
    }
    sysmem_freehandle(h);
    sysfile_close(fh);
    return result;
}

}  // extern "C"
