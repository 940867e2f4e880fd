// Node records, the tree edits and the search by tag name.
//
// Locking: the four child-list edits hold the library-wide critical region from their checks to
// their last link update, so edits from several threads leave consistent links. Reads, value and
// attribute edits take no lock.
#include "bridges/xml/xml_internal.h"

#include "kvd_object.h"

using namespace kvd::xml;

namespace {

// The last entry of a list, taken off it without being freed; null for an empty list.
void *take_last(kvd_linklist *l) {
    if (!l) return nullptr;
    const long n = linklist_getsize(l);
    if (n <= 0) return nullptr;
    void *o = linklist_getindex(l, n - 1);
    linklist_chuckindex(l, n - 1);
    return o;
}

void drop_list(kvd_linklist *&l) {
    if (l) object_free(l);
    l = nullptr;
}

// Frees every node below top, attribute nodes included, without recursion: each node leaves its
// list before it is freed, so its own destructor finds nothing left to walk, and the way back up
// is kept in the parent field of the node being taken apart.
void release_below(void *top) {
    void *cur = top;
    for (;;) {
        kvd_xml_node *r = rec(cur);
        void *next = take_last(r->childnodes);
        if (!next) next = take_last(r->attributes);
        if (next) {
            rec(next)->parentnode = cur;
            cur = next;
            continue;
        }
        drop_list(r->childnodes);
        drop_list(r->attributes);
        if (cur == top) return;
        void *up = r->parentnode;
        object_free(cur);
        cur = up;
    }
}

// The node above o: its parent, or for an attribute node the element holding it.
void *above(void *o) {
    kvd_xml_node *r = rec(o);
    if (r->parentnode) return r->parentnode;
    return is_attribute(o) ? as_attribute(o)->ownerelement : nullptr;
}

// A child may enter node's list only when it sits in no list and is neither node nor above it.
bool can_take(void *node, void *child) {
    if (above(child)) return false;
    for (void *p = node; p; p = above(p))
        if (p == child) return false;
    return true;
}

// The document a new child of node belongs to: node's own, or node when it is the document.
void *owner_for(void *node) {
    kvd_xml_node *r = rec(node);
    if (r->ownerdocument) return r->ownerdocument;
    return is_document(node) ? node : nullptr;
}

bool ensure_list(kvd_linklist *&l) {
    if (!l) l = kvd_linklist_new();
    return l != nullptr;
}

void refresh_ends(kvd_xml_node *p) {
    const long n = linklist_getsize(p->childnodes);
    p->firstchild = n > 0 ? linklist_getindex(p->childnodes, 0) : nullptr;
    p->lastchild = n > 0 ? linklist_getindex(p->childnodes, n - 1) : nullptr;
}

// Links the child at index of node's list to its neighbours both ways and to node.
void link_at(void *node, void *child, long index) {
    kvd_xml_node *p = rec(node);
    kvd_xml_node *c = rec(child);
    void *prev = index > 0 ? linklist_getindex(p->childnodes, index - 1) : nullptr;
    void *next = linklist_getindex(p->childnodes, index + 1);
    c->previoussibling = prev;
    c->nextsibling = next;
    if (prev) rec(prev)->nextsibling = child;
    if (next) rec(next)->previoussibling = child;
    c->parentnode = node;
    c->ownerdocument = owner_for(node);
    refresh_ends(p);
}

}  // namespace


extern "C" {

kvd_err kvd_xml_node_new(void *node, zav_symbol *type) {
    if (!node) return KVD_ERR_GENERIC;
    *rec(node) = kvd_xml_node{};
    rec(node)->nodename = _kvd_sym_nothing;
    rec(node)->nodetype = type ? type : _kvd_sym_nothing;
    return KVD_ERR_NONE;
}

kvd_err kvd_xml_node_free(void *node) {
    if (!node) return KVD_ERR_GENERIC;
    release_below(node);
    kvd_xml_node_nodevalue_clear(node);
    zav_symbol *type = rec(node)->nodetype;
    zav_symbol *name = rec(node)->nodename;
    kvd_xml_node_new(node, type);
    if (is_charnode(node)) rec(node)->nodename = name;
    return KVD_ERR_NONE;
}

kvd_err kvd_xml_node_appendchild(void *node, void *child) {
    if (!node || !child) return KVD_ERR_GENERIC;
    Critical region;
    kvd_xml_node *p = rec(node);
    if (!can_take(node, child) || !ensure_list(p->childnodes)) return KVD_ERR_GENERIC;
    if (linklist_append(p->childnodes, child) < 0) return KVD_ERR_GENERIC;
    // The new last child: its neighbour is the old last one, and the ends follow without asking
    // the list, which every edit keeps in step with them.
    kvd_xml_node *c = rec(child);
    c->previoussibling = p->lastchild;
    c->nextsibling = nullptr;
    if (p->lastchild) rec(p->lastchild)->nextsibling = child;
    else p->firstchild = child;
    p->lastchild = child;
    c->parentnode = node;
    c->ownerdocument = owner_for(node);
    return KVD_ERR_NONE;
}

kvd_err kvd_xml_node_insertbefore(void *node, void *child, void *ref) {
    if (!node || !child) return KVD_ERR_GENERIC;
    Critical region;
    kvd_xml_node *p = rec(node);
    if (!can_take(node, child) || !ensure_list(p->childnodes)) return KVD_ERR_GENERIC;
    long index = ref ? linklist_objptr2index(p->childnodes, ref) : 0;
    if (index < 0) index = 0;
    if (linklist_insertindex(p->childnodes, child, index) < 0) return KVD_ERR_GENERIC;
    link_at(node, child, index);
    return KVD_ERR_NONE;
}

kvd_err kvd_xml_node_replacechild(void *node, void *child, void *old) {
    if (!node || !child || !old) return KVD_ERR_GENERIC;
    Critical region;
    kvd_xml_node *p = rec(node);
    if (!p->childnodes) return KVD_ERR_GENERIC;
    const long index = linklist_objptr2index(p->childnodes, old);
    if (index < 0) return KVD_ERR_NONE;
    if (!can_take(node, child)) return KVD_ERR_GENERIC;
    if (linklist_insertindex(p->childnodes, child, index) < 0) return KVD_ERR_GENERIC;
    linklist_deleteindex(p->childnodes, index + 1);
    link_at(node, child, index);
    return KVD_ERR_NONE;
}

kvd_err kvd_xml_node_removechild(void *node, void *child) {
    if (!node || !child) return KVD_ERR_GENERIC;
    Critical region;
    kvd_xml_node *p = rec(node);
    if (!p->childnodes) return KVD_ERR_GENERIC;
    const long index = linklist_objptr2index(p->childnodes, child);
    if (index < 0) return KVD_ERR_NONE;
    void *prev = index > 0 ? linklist_getindex(p->childnodes, index - 1) : nullptr;
    void *next = linklist_getindex(p->childnodes, index + 1);
    linklist_deleteindex(p->childnodes, index);
    if (prev) rec(prev)->nextsibling = next;
    if (next) rec(next)->previoussibling = prev;
    refresh_ends(p);
    return KVD_ERR_NONE;
}

long kvd_xml_node_haschildnodes(void *node) {
    return node && rec(node)->childnodes && linklist_getsize(rec(node)->childnodes) > 0;
}

kvd_err kvd_xml_node_clonenode(void *, void *) { return KVD_ERR_NONE; }

kvd_err kvd_xml_node_removeallchildren(void *node) {
    if (!node) return KVD_ERR_GENERIC;
    kvd_xml_node *p = rec(node);
    // Each child frees its own subtree; taking them off first keeps the list free of the
    // freed ones while that runs.
    while (void *child = take_last(p->childnodes)) object_free(child);
    drop_list(p->childnodes);
    p->firstchild = p->lastchild = nullptr;
    return KVD_ERR_NONE;
}

kvd_err kvd_xml_node_getelementsbytagname_helper(void *node, zav_symbol *name,
                                                 kvd_linklist **list) {
    if (!node || !list) return KVD_ERR_GENERIC;
    if (!name) return KVD_ERR_NONE;
    // Pre-order along the links, climbing back through the parents: no depth reaches the stack.
    void *n = node;
    for (;;) {
        if (rec(n)->nodename == name) {
            if (!*list) {
                *list = kvd_linklist_new();
                if (!*list) return KVD_ERR_OUT_OF_MEMORY;
                // The nodes stay in the tree, whoever frees the list.
                linklist_flags(*list, ZAV_OBEX_NOT_OWNED);
            }
            linklist_append(*list, n);
        }
        if (rec(n)->firstchild) {
            n = rec(n)->firstchild;
            continue;
        }
        while (n != node && !rec(n)->nextsibling) n = rec(n)->parentnode;
        if (n == node) return KVD_ERR_NONE;
        n = rec(n)->nextsibling;
    }
}

kvd_linklist *kvd_xml_document_getelementsbytagname(kvd_xml_document *doc, zav_symbol *name) {
    kvd_linklist *l = nullptr;
    kvd_xml_node_getelementsbytagname_helper(doc, name, &l);
    return l;
}

kvd_linklist *kvd_xml_element_getelementsbytagname(void *element, zav_symbol *name) {
    kvd_linklist *l = nullptr;
    kvd_xml_node_getelementsbytagname_helper(element, name, &l);
    return l;
}

}  // extern "C"
