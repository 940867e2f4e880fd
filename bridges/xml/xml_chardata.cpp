// Character data of text, comment and CDATA nodes. Every edit is one splice: the data before the
// range, the new text, the data after it, built in a fresh allocation.
#include "bridges/xml/xml_internal.h"

#include <algorithm>
#include <climits>
#include <cstring>

using namespace kvd::xml;

namespace {

// Needs lo <= hi. A value past either end is pulled to that end, which lets callers pass LONG_MAX
// for "as far as the data goes".
long clamp(long v, long lo, long hi) { return std::min(std::max(v, lo), hi); }

// data[0, off) + text + data[off + count, length), offset clamped into 0..length and the count
// to what lies after it; a null text is empty.
kvd_err splice(void *node, long off, long count, const char *text, long len) {
    if (!node) return KVD_ERR_GENERIC;
    kvd_xml_charnode *c = as_charnode(node);
    const long old = c->data ? long(c->length) : 0;
    // The offset is clamped first because the count's limit depends on it. With 5 bytes stored,
    // offset 3 and count 9 become 3 and 2.
    off = clamp(off, 0, old);
    count = clamp(count, 0, old - off);
    if (!text || len < 0) len = 0;
    // Tested by subtraction, since adding first could overflow; the 1 is room for the terminator.
    if (len > LONG_MAX - 1 - (old - count)) return KVD_ERR_OUT_OF_MEMORY;
    const long n = old - count + len;
    // Stays null when nothing is left, so an empty node holds no block at all.
    char *d = nullptr;
    if (n > 0) {
        d = static_cast<char *>(kvd_getbytes(n + 1));
        if (!d) return KVD_ERR_OUT_OF_MEMORY;
        if (off) std::memcpy(d, c->data, size_t(off));
        if (len) std::memcpy(d + off, text, size_t(len));
        // Replacing 3 bytes at offset 1 of "hello" with "XY" gives n = 4: "h", then "XY", then the
        // one byte from data + 4 lands at d + 3, making "hXYo".
        if (old - off - count) std::memcpy(d + off + len, c->data + off + count, size_t(old - off - count));
        d[n] = 0;
    }
    // Freed only after the copies, so text may point into the node's own data, and a failed
    // allocation leaves the node unchanged.
    if (c->data) kvd_freebytes(c->data, old + 1);
    c->data = d;
    c->length = n;
    return KVD_ERR_NONE;
}

long text_len(const char *t) { return t ? long(std::strlen(t)) : 0; }

}  // namespace

kvd_err kvd::xml::charnode_settext(void *node, const char *text, long len) {
    // The count is clamped to the whole length, so all the old data is replaced.
    return splice(node, 0, LONG_MAX, text, len);
}

kvd_err kvd::xml::charnode_append(void *node, const char *text, long len) {
    return splice(node, LONG_MAX, 0, text, len);
}

// Takes over data without copying. It must be a kvd_getbytes block of len + 1 bytes, because later
// edits and the free release it with that size.
void kvd::xml::charnode_adopt(void *node, char *data, long len) {
    kvd_xml_charnode *c = as_charnode(node);
    if (c->data) kvd_freebytes(c->data, long(c->length) + 1);
    c->data = data;
    c->length = len;
}

extern "C" {

kvd_err kvd_xml_charnode_new(void *node, zav_symbol *type) {
    if (kvd_xml_node_new(node, type) != KVD_ERR_NONE) return KVD_ERR_GENERIC;
    rec(node)->nodename = rec(node)->nodetype;
    as_charnode(node)->length = 0;
    as_charnode(node)->data = nullptr;
    return KVD_ERR_NONE;
}

kvd_err kvd_xml_charnode_free(void *node) {
    if (!node) return KVD_ERR_GENERIC;
    kvd_xml_charnode *c = as_charnode(node);
    if (c->data) kvd_freebytes(c->data, long(c->length) + 1);
    c->data = nullptr;
    c->length = 0;
    return kvd_xml_node_free(node);
}

char *kvd_xml_charnode_substringdata(void *node, long offset, long count) {
    if (!node) return nullptr;
    kvd_xml_charnode *c = as_charnode(node);
    if (!c->data || c->length < 1) return nullptr;
    const long len = long(c->length);
    offset = clamp(offset, 0, len);
    // An offset at the end or a negative count gives an allocated empty string; null is returned
    // for a node without data or a failed allocation.
    const long n = clamp(count, 0, len - offset);
    char *s = static_cast<char *>(kvd_getbytes(n + 1));
    if (!s) return nullptr;
    std::memcpy(s, c->data + offset, size_t(n));
    s[n] = 0;
    return s;
}

kvd_err kvd_xml_charnode_appenddata(void *node, const char *text) {
    return splice(node, LONG_MAX, 0, text, text_len(text));
}

kvd_err kvd_xml_charnode_insertdata(void *node, long offset, const char *text) {
    return splice(node, offset, 0, text, text_len(text));
}

kvd_err kvd_xml_charnode_deletedata(void *node, long offset, long count) {
    return splice(node, offset, count, nullptr, 0);
}

kvd_err kvd_xml_charnode_replacedata(void *node, long offset, long count, const char *text) {
    return splice(node, offset, count, text, text_len(text));
}

kvd_err kvd_xml_charnode_splittext(void *, long) { return KVD_ERR_NONE; }

}  // extern "C"
