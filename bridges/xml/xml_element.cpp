// Documents making nodes, and the attribute lists of elements.
#include "bridges/xml/xml_internal.h"

#include <cstring>

#include "kvd_error.h"
#include "kvd_object.h"

using namespace kvd::xml;

namespace {

// A null element and an element without attributes both give null, so callers test one result for
// the two cases.
kvd_linklist *attr_list(void *element) { return element ? rec(element)->attributes : nullptr; }

// Index of the first attribute named name in the element's list, or -1.
long find_attr(void *element, zav_symbol *name) {
    // Null element, missing list and null name all end in -1, which callers read as "not there".
    // The scan is linear and stops at the first match.
    kvd_linklist *l = attr_list(element);
    if (!l || !name) return -1;
    const long n = linklist_getsize(l);
    for (long i = 0; i < n; i++)
        if (kvd_xml_attr_symcompare(linklist_getindex(l, i), name)) return i;
    return -1;
}

void *create_charnode(Kind cls, kvd_xml_document *doc, const char *text) {
    if (!doc) return nullptr;
    void *n = make_node(cls, doc);
    // A null text gives length 0 and so an empty node. If the text cannot be stored, the node is
    // freed here, so the caller gets either a complete node or null.
    if (n && charnode_settext(n, text, text ? long(std::strlen(text)) : 0) != KVD_ERR_NONE) {
        kvd_object_free(n);
        return nullptr;
    }
    return n;
}

void *create_named(Kind cls, kvd_xml_document *doc, zav_symbol *name) {
    if (!doc) return nullptr;
    void *n = make_node(cls, doc);
    // A null name becomes the _kvd_sym_nothing symbol, the same default kvd_xml_node_new sets, so
    // nodename is not left null.
    if (n) rec(n)->nodename = name ? name : _kvd_sym_nothing;
    return n;
}

}  // namespace

extern "C" {

void *kvd_xml_document_createelement(kvd_xml_document *doc, zav_symbol *name) {
    return create_named(Kind::Element, doc, name);
}

void *kvd_xml_document_createattribute(kvd_xml_document *doc, zav_symbol *name) {
    return create_named(Kind::Attribute, doc, name);
}

void *kvd_xml_document_createtextnode(kvd_xml_document *doc, const char *text) {
    return create_charnode(Kind::Text, doc, text);
}

void *kvd_xml_document_createcomment(kvd_xml_document *doc, const char *text) {
    return create_charnode(Kind::Comment, doc, text);
}

void *kvd_xml_document_createcdatasection(kvd_xml_document *doc, const char *text) {
    return create_charnode(Kind::Cdata, doc, text);
}

long kvd_xml_element_symcompare(void *node, zav_symbol *s) {
    // Names are compared as symbol pointers, not as strings. That works because gensym gives one
    // symbol per spelling; two null names do not count as equal.
    return node && s && rec(node)->nodename == s;
}

long kvd_xml_attr_symcompare(void *node, zav_symbol *s) { return kvd_xml_element_symcompare(node, s); }

kvd_err kvd_xml_element_attributes_funall(void *element, zav_listfn fn, void *arg) {
    // A null element, a missing list or a null fn means there is nothing to visit, and that still
    // counts as success.
    if (kvd_linklist *l = attr_list(element); l && fn) linklist_funall(l, fn, arg);
    return KVD_ERR_NONE;
}

void *kvd_xml_element_getattributenode(void *element, zav_symbol *name) {
    const long i = find_attr(element, name);
    return i < 0 ? nullptr : linklist_getindex(attr_list(element), i);
}

kvd_err kvd_xml_element_getattribute(void *element, zav_symbol *name, long *argc,
                                     zav_atom **argv) {
    void *a = kvd_xml_element_getattributenode(element, name);
    if (!a || !argc || !argv) return KVD_ERR_GENERIC;
    // The value is read through the node's "nodevalue" attribute, which kvd_xml_node_addinterface
    // puts on the class.
    return kvd_err_from_zav_err(object_attr_getvalueof(a, _kvd_sym_nodevalue, argc, argv));
}

kvd_err kvd_xml_element_setattribute(void *element, zav_symbol *name, long argc, zav_atom *argv) {
    if (!element || !name) return KVD_ERR_GENERIC;
    kvd_xml_node *e = rec(element);
    // The list is made on the first attribute only, so a null list is the normal state of an
    // element without attributes.
    if (!e->attributes && !(e->attributes = kvd_linklist_new())) return KVD_ERR_GENERIC;
    // A name already present keeps its node and its place in the list; only the value changes.
    if (void *a = kvd_xml_element_getattributenode(element, name))
        return kvd_err_from_zav_err(object_attr_setvalueof(a, _kvd_sym_nodevalue, argc, argv));
    void *a = make_node(Kind::Attribute, e->ownerdocument);
    if (!a) return KVD_ERR_OUT_OF_MEMORY;
    rec(a)->nodename = name;
    // The value is set before the node enters the list, so a failure here leaves the element's
    // attributes as they were and the new node can simply be freed.
    kvd_err err = kvd_xml_node_nodevalue(a, nullptr, argc, argv);
    if (err == KVD_ERR_NONE && linklist_append(e->attributes, a) < 0) err = KVD_ERR_GENERIC;
    if (err != KVD_ERR_NONE) {
        kvd_object_free(a);
        return err;
    }
    // Set once the node is really in the list: setattributenode takes a non-null ownerelement to
    // mean that an element holds the node, and above() in xml_node.cpp climbs through it.
    as_attribute(a)->ownerelement = element;
    return KVD_ERR_NONE;
}

kvd_err kvd_xml_element_removeattribute(void *element, zav_symbol *name) {
    const long i = find_attr(element, name);
    if (i < 0) return KVD_ERR_GENERIC;
    linklist_deleteindex(attr_list(element), i);
    return KVD_ERR_NONE;
}

kvd_err kvd_xml_element_setattributenode(void *element, void *attr) {
    if (!element || !attr || !is_attribute(attr)) return KVD_ERR_GENERIC;
    kvd_xml_attribute *a = as_attribute(attr);
    // Setting a node on the element that already holds it changes nothing; appending it again
    // would list it twice.
    if (a->ownerelement == element) return KVD_ERR_NONE;
    // A node held by another element or sitting under a parent is refused, because one node in two
    // lists would be released by both.
    if (a->ownerelement || a->node.parentnode) return KVD_ERR_GENERIC;
    kvd_xml_node *e = rec(element);
    const bool fresh = !e->attributes;  // a new list holds no namesake
    if (fresh && !(e->attributes = kvd_linklist_new())) return KVD_ERR_GENERIC;
    // The look-up has to come before the append, or with no namesake it would find attr itself.
    const long old = fresh ? -1 : find_attr(element, a->node.nodename);
    // Appending first means a failure leaves the old attribute in place, and the old index stays
    // valid since the new entry goes to the end. With names [a, b] and a new b, old is 1, the list
    // grows to [a, b, b], and deleting index 1 leaves a and the new b.
    if (linklist_append(e->attributes, attr) < 0) return KVD_ERR_GENERIC;
    if (old >= 0) linklist_deleteindex(e->attributes, old);
    a->ownerelement = element;
    return KVD_ERR_NONE;
}

kvd_err kvd_xml_element_removeattributenode(void *element, void *attr) {
    if (!attr) return KVD_ERR_NONE;
    const long i = find_attr(element, rec(attr)->nodename);
    if (i >= 0) linklist_deleteindex(attr_list(element), i);
    return KVD_ERR_NONE;
}

}  // extern "C"
