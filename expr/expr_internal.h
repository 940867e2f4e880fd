// What the files of the expression evaluator share and nobody else needs.
#ifndef KVD_EXPR_INTERNAL_H
#define KVD_EXPR_INTERNAL_H

#include <mutex>
#include <string>
#include <vector>

#include "kvd_expr.h"
#include "kvd_tree.h"

namespace kvd::expr {

// Expression trees hold nodes of the two tree classes only; anything else in a child list is
// passed over. The passes run per token, so they read the class from the object header (every
// entry of a tree is a live object the tree owns) instead of asking the host's live set.
inline bool is_node(void *o) {
    if (!o) return false;
    void *c = object_class(o);
    return c == _kvd_tree_node_class || c == _kvd_tree_class;
}

// The token a node carries, or null for a node without one (the root) or with another thing.
inline kvd_expr_token *token_of(kvd_tree_node *n) {
    if (!is_node(n) || !n->thing) return nullptr;
    return object_class(n->thing) == _kvd_expr_token_class ? static_cast<kvd_expr_token *>(n->thing)
                                                           : nullptr;
}

inline long type_of(kvd_tree_node *n) {
    kvd_expr_token *t = token_of(n);
    return t ? long(t->type) : -1;
}

// The token's symbol, or null when its value holds none.
inline zav_symbol *word_of(const kvd_expr_token *t) {
    return t && t->val.a_type == A_SYM ? t->val.a_w.w_sym : nullptr;
}

// Appends a node the caller holds detached (made here, or taken off its list by a pass) without
// the checks a caller's node needs; false, the node freed, when the list cannot grow.
inline bool append_detached(kvd_tree_node *parent, kvd_tree_node *child) {
    if (!parent->children) parent->children = linklist_new();
    if (!parent->children || linklist_append(parent->children, child) < 0) {
        object_free(child);
        return false;
    }
    child->parent = parent;
    return true;
}

// kvd_expr_buildtree, also counting the nodes that conversion can make operator or group nodes
// (calls, groups, infix nodes): no path can hold more of them than that.
kvd_err build_tree(kvd_expr *x, kvd_tree *tree, long *structural);

// The entries of a node's child list, the list released and the node left without one. Each
// entry is then the caller's, to claim before use.
std::vector<kvd_tree_node *> release_children(kvd_tree_node *node);

// Detaches an entry taken by release_children when it is a node; otherwise frees it, as the list
// would have, and answers false.
inline bool claim(kvd_tree_node *c) {
    if (!is_node(c)) {
        object_free(c);
        return false;
    }
    c->parent = nullptr;
    return true;
}

// The name the tree dump prints for a token type.
const char *type_name(long type);

// printf's "%f" of v, however many digits it takes.
std::string fixed_text(double v);

// The object's lock for the length of a scope: trees, precision and cache change only under it.
class Hold {
  public:
    explicit Hold(kvd_expr *x) : m_(x ? static_cast<std::mutex *>(x->lock) : nullptr) {
        if (m_) m_->lock();
    }
    ~Hold() {
        if (m_) m_->unlock();
    }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

  private:
    std::mutex *m_;
};

// The expression being parsed, for messages.
const char *current_text(const kvd_expr *x);

// The functor registry, and the loading of a class by making and freeing its host object.
bool functor_known(zav_symbol *word);
bool load_class(zav_symbol *word);

// Class set-up of each file, called by kvd_expr_init in its order.
kvd_err expr_class_init();
kvd_err token_class_init();
kvd_err table_classes_init();
kvd_err tables_init();

}  // namespace kvd::expr

#endif
