// What the files of the XML model share: the node record behind any node, the node kinds, the
// classes and the region guard.
#ifndef KVD_XML_INTERNAL_H
#define KVD_XML_INTERNAL_H

#include <cstddef>
#include <string>

#include "kvd_memory.h"
#include "kvd_symbols.h"
#include "kvd_xml.h"

namespace kvd::xml {

// Every class puts the node record right after the header, so one view reaches it in any node.
struct NodeView {
    kvd_object_header ob;
    kvd_xml_node node;
};
static_assert(offsetof(kvd_xml_document, node) == offsetof(NodeView, node));
static_assert(offsetof(kvd_xml_element, node) == offsetof(NodeView, node));
static_assert(offsetof(kvd_xml_attribute, node) == offsetof(NodeView, node));
static_assert(offsetof(kvd_xml_charnode, node) == offsetof(NodeView, node));

inline kvd_xml_node *rec(void *o) { return &static_cast<NodeView *>(o)->node; }

inline bool is_document(void *o) { return rec(o)->nodetype == _kvd_sym_document; }
inline bool is_attribute(void *o) { return rec(o)->nodetype == _kvd_sym_attribute; }
inline bool is_charnode(void *o) {
    zav_symbol *t = rec(o)->nodetype;
    return t == _kvd_sym_text || t == _kvd_sym_comment || t == _kvd_sym_cdata;
}

inline kvd_xml_document *as_document(void *o) { return static_cast<kvd_xml_document *>(o); }
inline kvd_xml_attribute *as_attribute(void *o) { return static_cast<kvd_xml_attribute *>(o); }
inline kvd_xml_charnode *as_charnode(void *o) { return static_cast<kvd_xml_charnode *>(o); }

// The library-wide critical region for the scope.
struct Critical {
    Critical() { kvd_global_critical_enter(); }
    ~Critical() { kvd_global_critical_exit(); }
    Critical(const Critical &) = delete;
    Critical &operator=(const Critical &) = delete;
};

// The node classes a document makes.
enum class Kind { Element, Attribute, Text, Comment, Cdata };

// A new node of the class registered for kind, made by that class's own constructor (what making
// it by class name runs, without the name's look-up), with the document as its owner.
void *make_node(Kind kind, void *doc);
// Replaces the data of a character node by text (null counts as empty).
kvd_err charnode_settext(void *node, const char *text, long len);
// Appends bytes to a character node's data.
kvd_err charnode_append(void *node, const char *text, long len);
// Makes data (len bytes and a NUL, in a block kvd_freebytes frees) the node's data.
void charnode_adopt(void *node, char *data, long len);
// The value's text form, whole.
std::string value_text(void *node);

}  // namespace kvd::xml

#endif
