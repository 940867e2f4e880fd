// The tree container. Edits keep one rule: a node sits in at most one child list and its parent
// field names that list's owner. Freeing and dismantling walk a subtree with an explicit stack,
// so a chain of any length never costs a call per level.
#include "kvd_tree.h"

#include <vector>

#include "kvd_error.h"
#include "kvd_object.h"
#include "kvd_symbols.h"
#include "runtime/kit_class.h"

using namespace kvd;

// Keeps trees of nodes, each with a thing, a parent pointer and a child list made on first use.
// Edits go through a few helpers: can_adopt decides whether a node may join, adopt_at links it,
// take_child and leave_parent unlink it, so that list and parent field change together. Teardown
// has two forms: free takes the things along, chuck frees the nodes and leaves their things alive.
// Both first flatten the subtree with take_descendants. kvd_tree_init makes the classes and must
// run before a node is allocated.
void *_kvd_tree_class = nullptr;
void *_kvd_tree_node_class = nullptr;

namespace {

// Objects of any class given the node interface begin with the node record.
bool is_node(void *o) {
    // Validity is tested first, because a dead object cannot be asked for its class.
    if (!o || !object_valid(o)) return false;
    void *c = object_class(o);
    if (c == _kvd_tree_node_class || c == _kvd_tree_class) return true;
    // A class that got its methods from kvd_tree_node_addinterface answers getparent with this
    // very function; a class with a getparent of its own does not pass.
    return kvd_class_method(c, _kvd_sym_getparent) == kit::method(kvd_tree_node_getparent);
}

// A copy of the list's entries, empty for a null list. The second resize keeps only as many as
// were really copied.
std::vector<void *> entries(zav_linklist *l) {
    std::vector<void *> v(size_t(l ? linklist_getsize(l) : 0));
    if (!v.empty()) v.resize(size_t(linklist_makearray(l, v.data(), long(v.size()))));
    return v;
}

// The subtree below x in pre-order, every child list released (not its entries), so each node
// can then be freed on its own without reaching further down.
std::vector<void *> take_descendants(kvd_tree_node *x) {
    std::vector<void *> order;
    if (!x->children) return order;  // a leaf, the common case: nothing to allocate
    std::vector<kvd_tree_node *> todo{x};
    while (!todo.empty()) {
        kvd_tree_node *n = todo.back();
        todo.pop_back();
        if (!n->children) continue;
        for (void *c : entries(n->children)) {
            // A foreign entry is listed too, but not entered: whatever lies below it is left to
            // its own free or chuck.
            order.push_back(c);
            if (is_node(c)) {
                // With no parent set, the node's own free later skips the search through a list
                // that is gone by then.
                static_cast<kvd_tree_node *>(c)->parent = nullptr;
                todo.push_back(static_cast<kvd_tree_node *>(c));
            }
        }
        linklist_chuck(n->children);
        n->children = nullptr;
    }
    return order;
}

// Descendants go before their ancestors, so every free sees an empty child list.
void free_descendants(kvd_tree_node *x) {
    std::vector<void *> order = take_descendants(x);
    for (auto it = order.rbegin(); it != order.rend(); ++it) object_free(*it);  // refuses a dead one
}

void free_thing(kvd_tree_node *x) {
    void *t = x->thing;
    x->thing = nullptr;
    if (t) object_free(t);
}

// A node freed or dismantled on its own leaves its parent's list, which would otherwise keep a
// dead entry.
void leave_parent(kvd_tree_node *x) {
    kvd_tree_node *p = x->parent;
    // Cleared even when the parent has no list or does not hold x, so x ends up detached in each
    // case.
    x->parent = nullptr;
    if (!p || !p->children) return;
    long i = linklist_objptr2index(p->children, x);
    if (i >= 0) linklist_chuckindex(p->children, i);
}

zav_linklist *ensure_children(kvd_tree_node *x) {
    if (!x->children) x->children = linklist_new();
    return x->children;
}

// Whether node may join x's children: a node of the interface, detached, and neither x nor one
// of x's ancestors (a cycle would never be freed).
bool can_adopt(kvd_tree_node *x, kvd_tree_node *node) {
    if (!is_node(node) || node->parent) return false;
    // The climb starts at x itself, so a node cannot become its own child. For a root R with child
    // A, adding R under A climbs from A to R and is refused, although R has no parent.
    for (kvd_tree_node *p = x; p; p = p->parent)
        if (p == node) return false;
    return true;
}

// The parent is set only once the list has taken the node.
kvd_err adopt_at(kvd_tree_node *x, kvd_tree_node *node, long index) {
    if (linklist_insertindex(x->children, node, index) < 0) return KVD_ERR_GENERIC;
    node->parent = x;
    return KVD_ERR_NONE;
}

// What a replacement does with the child it takes out.
enum class Outgoing { Free, Chuck, Keep };

kvd_err replace_at(kvd_tree_node *x, kvd_tree_node *node, long index, Outgoing out) {
    zav_linklist *l = x->children;
    void *old = linklist_getindex(l, index);
    // Putting a child back in its own place succeeds and changes nothing. can_adopt would refuse
    // it, since it already has a parent.
    if (old && old == node) return KVD_ERR_NONE;
    // Tested before anything is taken out, so a refused replacement leaves the list as it was. An
    // index equal to the size passes and has no old entry: with two children, index 2 appends.
    if (!can_adopt(x, node) || index < 0 || index > linklist_getsize(l)) return KVD_ERR_GENERIC;
    if (old) {
        if (is_node(old)) static_cast<kvd_tree_node *>(old)->parent = nullptr;
        linklist_chuckindex(l, index);
    }
    // With the old entry gone, inserting at the same index fills its place: [a, b, c] at index 1
    // becomes [a, c] and then [a, node, c].
    kvd_err e = adopt_at(x, node, index);
    // The old child is dealt with last and no longer points to x, so its free or chuck does not
    // search the list just changed. With Keep it is the caller's from now on.
    if (old) {
        if (out == Outgoing::Free) object_free(old);
        if (out == Outgoing::Chuck) {
            if (is_node(old))
                kvd_tree_node_chuck(static_cast<kvd_tree_node *>(old));
            else
                kvd_object_method(old, _kvd_sym_chuck);
        }
    }
    return e;
}

// Takes the entry at index out of x's list, detached; null when there is none.
void *take_child(kvd_tree_node *x, long index) {
    if (!x->children) return nullptr;
    void *c = linklist_getindex(x->children, index);
    if (!c) return nullptr;
    // Detached here, so that a free or chuck by the caller finds no parent to leave.
    if (is_node(c)) static_cast<kvd_tree_node *>(c)->parent = nullptr;
    linklist_chuckindex(x->children, index);
    return c;
}

// Dispatch hands a method eight words: after the index and the message, six arguments.
void *methodchild_method(kvd_tree_node *x, long index, zav_symbol *s, void *p1, void *p2, void *p3, void *p4,
                         void *p5, void *p6) {
    return kvd_tree_node_methodchild(x, index, s, p1, p2, p3, p4, p5, p6, nullptr);
}

void *tree_new_method() { return kvd_tree_new(); }
void *node_new_method(void *thing) { return kvd_tree_node_new(thing); }

}  // namespace

kvd_tree *kvd_tree_new(void) { return static_cast<kvd_tree *>(kit::object_alloc(&_kvd_tree_class)); }

// The node takes charge of thing only if it gets made: on a null return the caller still has to
// free it, as kvd_expr_append_token does.
kvd_tree_node *kvd_tree_node_new(void *thing) {
    auto *x = static_cast<kvd_tree_node *>(kit::object_alloc(&_kvd_tree_node_class));
    if (x) x->thing = thing;
    return x;
}

void kvd_tree_free(kvd_tree *x) { kvd_tree_node_free(x); }

// Leaving the parent comes first, so its list does not name a node that is being taken down. The
// descendants arrive at this same function with neither parent nor children, and each frees just
// its own thing.
void kvd_tree_node_free(kvd_tree_node *x) {
    if (!x) return;
    leave_parent(x);
    free_descendants(x);
    free_thing(x);
}

// The thing held before is not freed here; the new one will go when the node is freed.
kvd_err kvd_tree_node_thing(kvd_tree_node *x, void *thing) {
    if (!x) return KVD_ERR_INVALID_PTR;
    x->thing = thing;
    return KVD_ERR_NONE;
}

void *kvd_tree_node_getthing(kvd_tree_node *x) { return x ? x->thing : nullptr; }

kvd_tree_node *kvd_tree_node_getparent(kvd_tree_node *x) { return x ? x->parent : nullptr; }

kvd_tree_node *kvd_tree_node_getchild(kvd_tree_node *x, long index) {
    if (!x || !x->children) return nullptr;
    return static_cast<kvd_tree_node *>(linklist_getindex(x->children, index));
}

long kvd_tree_node_getchildcount(kvd_tree_node *x) {
    return x && x->children ? linklist_getsize(x->children) : 0;
}

zav_linklist *kvd_tree_node_getchildren(kvd_tree_node *x) { return x ? x->children : nullptr; }

// A null node asks for the child list alone: it is made if missing and the call succeeds. On an
// error code, node still belongs to the caller.
kvd_err kvd_tree_node_insertchild(kvd_tree_node *x, kvd_tree_node *node, long index) {
    if (!x) return KVD_ERR_INVALID_PTR;
    if (!ensure_children(x)) return KVD_ERR_OUT_OF_MEMORY;
    if (!node) return KVD_ERR_NONE;
    if (!can_adopt(x, node)) return KVD_ERR_GENERIC;
    return adopt_at(x, node, index);
}

kvd_err kvd_tree_node_appendchild(kvd_tree_node *x, kvd_tree_node *node) {
    if (!x) return KVD_ERR_INVALID_PTR;
    if (!ensure_children(x)) return KVD_ERR_OUT_OF_MEMORY;
    if (!node) return KVD_ERR_NONE;
    if (!can_adopt(x, node)) return KVD_ERR_GENERIC;
    // The size is the index just past the last child: with three children the new one gets index
    // 3.
    return adopt_at(x, node, linklist_getsize(x->children));
}

// An index without a child is not an error; the call then does nothing.
kvd_err kvd_tree_node_deletechild(kvd_tree_node *x, long index) {
    if (!x) return KVD_ERR_INVALID_PTR;
    void *c = take_child(x, index);
    if (c) object_free(c);
    return KVD_ERR_NONE;
}

// A missing list is made, so index 0 on a childless node simply adds the child. The two variants
// below make none: on a node without a list they return success, and node is still the caller's.
kvd_err kvd_tree_node_replacechild(kvd_tree_node *x, kvd_tree_node *node, long index) {
    if (!x) return KVD_ERR_INVALID_PTR;
    if (!ensure_children(x)) return KVD_ERR_OUT_OF_MEMORY;
    if (!node) return KVD_ERR_NONE;
    return replace_at(x, node, index, Outgoing::Free);
}

kvd_err kvd_tree_node_replacechuckchild(kvd_tree_node *x, kvd_tree_node *node, long index) {
    if (!x) return KVD_ERR_INVALID_PTR;
    if (!x->children || !node) return KVD_ERR_NONE;
    return replace_at(x, node, index, Outgoing::Chuck);
}

kvd_err kvd_tree_node_replaceremovechild(kvd_tree_node *x, kvd_tree_node *node, long index) {
    if (!x) return KVD_ERR_INVALID_PTR;
    if (!x->children || !node) return KVD_ERR_NONE;
    return replace_at(x, node, index, Outgoing::Keep);
}

kvd_err kvd_tree_node_chuckchild(kvd_tree_node *x, long index) {
    if (!x) return KVD_ERR_INVALID_PTR;
    void *c = take_child(x, index);
    if (!c) return KVD_ERR_NONE;
    if (is_node(c))
        kvd_tree_node_chuck(static_cast<kvd_tree_node *>(c));
    else
        kvd_object_method(c, _kvd_sym_chuck);
    return KVD_ERR_NONE;
}

// The child is not handed back, so a caller who needs it must fetch it with kvd_tree_node_getchild
// beforehand, and is then responsible for freeing it.
kvd_err kvd_tree_node_removechild(kvd_tree_node *x, long index) {
    if (!x) return KVD_ERR_INVALID_PTR;
    take_child(x, index);
    return KVD_ERR_NONE;
}

// Empties the node but keeps it, along with its place in its parent's list.
kvd_err kvd_tree_node_clear(kvd_tree_node *x) {
    if (!x) return KVD_ERR_INVALID_PTR;
    free_descendants(x);
    free_thing(x);
    return KVD_ERR_NONE;
}

kvd_err kvd_tree_node_chuck(kvd_tree_node *x) {
    if (!x) return KVD_ERR_INVALID_PTR;
    leave_parent(x);
    std::vector<void *> order = take_descendants(x);
    order.push_back(x);
    // Each node lets go of its thing before the first node is freed, because a node's free would
    // take the thing along. The things must therefore have another holder.
    for (void *o : order) {
        if (is_node(o))
            static_cast<kvd_tree_node *>(o)->thing = nullptr;
        else
            kvd_object_method(o, _kvd_sym_chuck);  // a foreign entry dismantles itself
    }
    // A foreign entry may be gone after its own chuck; is_node checks validity and passes over it.
    for (void *o : order)
        if (is_node(o)) object_free(o);
    return KVD_ERR_NONE;
}

// Sends s to the things of the subtree, children before their parent and x's own last: for x with
// children A and B the order is A, B, x. A foreign entry gets the methodall message instead and
// passes s on in its own way.
kvd_err kvd_tree_node_methodall(kvd_tree_node *x, zav_symbol *s, void *p1, void *p2, void *p3,
                                void *p4, void *p5, void *p6, void *p7) {
    if (!x) return KVD_ERR_INVALID_PTR;
    struct Visit {
        kvd_tree_node *node;
        long next;  // the next child to descend into
    };
    std::vector<Visit> stack{{x, 0}};
    while (!stack.empty()) {
        kvd_tree_node *n = stack.back().node;
        long i = stack.back().next;
        if (n->children && i < linklist_getsize(n->children)) {
            // Advanced before the push below, which may move the vector's storage; n and i are
            // copies for the same reason.
            stack.back().next++;
            void *c = linklist_getindex(n->children, i);
            if (is_node(c))
                stack.push_back({static_cast<kvd_tree_node *>(c), 0});
            else if (c)
                kvd_object_method(c, _kvd_sym_methodall, s, p1, p2, p3, p4, p5, p6, p7);
            continue;
        }
        if (n->thing) kvd_object_method(n->thing, s, p1, p2, p3, p4, p5, p6, p7);
        stack.pop_back();
    }
    return KVD_ERR_NONE;
}

// Unlike methodall, this sends the message to the child itself, not to its thing. Null comes back
// for a missing child as well as from a method that returns null.
void *kvd_tree_node_methodchild(kvd_tree_node *x, long index, zav_symbol *s, void *p1, void *p2,
                                void *p3, void *p4, void *p5, void *p6, void *p7) {
    if (!x || !x->children) return nullptr;
    void *c = linklist_getindex(x->children, index);
    return c ? kvd_object_method(c, s, p1, p2, p3, p4, p5, p6, p7) : nullptr;
}

// Besides adding the methods, this makes is_node accept the class's objects, through the getparent
// entry. They are then cast to kvd_tree_node and their fields used directly.
kvd_err kvd_tree_node_addinterface(void *c) {
    static const kit::Method kInterface[] = {
        {"thing", kit::method(kvd_tree_node_thing), {A_CANT}},
        {"getthing", kit::method(kvd_tree_node_getthing), {A_CANT}},
        {"getparent", kit::method(kvd_tree_node_getparent), {A_CANT}},
        {"getchild", kit::method(kvd_tree_node_getchild), {A_CANT}},
        {"getchildcount", kit::method(kvd_tree_node_getchildcount), {A_CANT}},
        {"getchildren", kit::method(kvd_tree_node_getchildren), {A_CANT}},
        {"insertchild", kit::method(kvd_tree_node_insertchild), {A_CANT}},
        {"appendchild", kit::method(kvd_tree_node_appendchild), {A_CANT}},
        {"deletechild", kit::method(kvd_tree_node_deletechild), {A_CANT}},
        {"replacechild", kit::method(kvd_tree_node_replacechild), {A_CANT}},
        {"replacechuckchild", kit::method(kvd_tree_node_replacechuckchild), {A_CANT}},
        {"chuckchild", kit::method(kvd_tree_node_chuckchild), {A_CANT}},
        {"clear", kit::method(kvd_tree_node_clear), {A_CANT}},
        {"chuck", kit::method(kvd_tree_node_chuck), {A_CANT}},
        {"methodall", kit::method(kvd_tree_node_methodall), {A_CANT}},
        {"methodchild", kit::method(methodchild_method), {A_CANT}},
    };
    return kit::add_methods(c, kInterface);
}

kvd_err kvd_tree_init(void) {
    if (_kvd_tree_class) return KVD_ERR_NONE;
    void *tree = kit::class_new({"kvd_tree", kit::method(tree_new_method), kit::method(kvd_tree_free),
                                 long(sizeof(kvd_tree))});
    void *node = kit::class_new({"kvd_tree_node", kit::method(node_new_method),
                                 kit::method(kvd_tree_node_free), long(sizeof(kvd_tree_node))});
    if (!tree || !node) return KVD_ERR_OUT_OF_MEMORY;
    // The tree class gets the interface as well, so a root answers the same messages as the nodes
    // below it.
    kvd_tree_node_addinterface(tree);
    kvd_tree_node_addinterface(node);
    kvd_err e1 = kvd_class_register(tree);
    kvd_err e2 = kvd_class_register(node);
    _kvd_tree_class = tree;
    _kvd_tree_node_class = node;
    return e1 ? e1 : e2;
}
