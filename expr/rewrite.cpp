// Rewriting the grouped tree into the prefix tree the evaluator walks, the parse driver and the
// tree dump. Each pass releases a node's child list in one piece and builds it again from what
// it keeps, so no pass shifts a list per token.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "expr/expr_internal.h"
#include "kvd_error.h"
#include "kvd_matrix.h"
#include "kvd_object.h"
#include "kvd_op_fn.h"
#include "kvd_symbols.h"
#include "matrix/kit_locked.h"

using namespace kvd::expr;

std::vector<kvd_tree_node *> kvd::expr::release_children(kvd_tree_node *node) {
    std::vector<kvd_tree_node *> v;
    zav_linklist *l = node->children;
    if (!l) return v;
    v.resize(size_t(linklist_getsize(l)));
    v.resize(size_t(linklist_makearray(l, reinterpret_cast<void **>(v.data()), long(v.size()))));
    linklist_chuck(l);
    node->children = nullptr;
    return v;
}

namespace {

constexpr int kLevels = 7;          // precedence levels of the infix operators, 1 binds tightest
constexpr size_t kMaxDumpLine = 511;

// Drops an entry that is no node (the list would have freed it); a node keeps its parent.
bool keep_node(kvd_tree_node *c) {
    if (is_node(c)) return true;
    object_free(c);
    return false;
}

// The children a pass keeps, in order, as node's list again; their parent field still names
// node, so they are not touched.
void put_back(kvd_tree_node *node, const std::vector<kvd_tree_node *> &keep) {
    node->children = linklist_new();
    for (kvd_tree_node *c : keep)
        if (!node->children || linklist_append(node->children, c) < 0) object_free(c);
}

void free_children(kvd_tree_node *node) {
    for (kvd_tree_node *c : release_children(node))
        if (claim(c)) object_free(c);
    node->children = linklist_new();
}

const char *symtext(zav_symbol *s) { return s && s->s_name ? s->s_name : ""; }

// The children of one node during infix conversion: a list over the original order from which
// operands are taken out as operators claim them. Each item keeps what the scans read of its
// token, so the seven scans run over this array and touch a token only to change it.
class Sequence {
  public:
    struct Item {
        kvd_tree_node *node;
        kvd_expr_token *token;  // null for a child without one
        long type;
        zav_symbol *word;
        int prev, next;
    };

    explicit Sequence(kvd_tree_node *owner) : owner_(owner) {
        std::vector<kvd_tree_node *> entries = release_children(owner);
        items_.reserve(entries.size());
        for (kvd_tree_node *c : entries) {
            if (!keep_node(c)) continue;
            kvd_expr_token *t = token_of(c);
            const long type = t ? long(t->type) : -1L;
            // Only an infix node gains children here; converting any other leaf does nothing,
            // so it counts as visited at once and the scans need not touch it again.
            if (t && type != KVD_EXPR_TOKEN_INOP && !c->children) t->visited = 1;
            const int i = int(items_.size());
            items_.push_back({c, t, type, word_of(t), i - 1, i + 1});
        }
        if (!items_.empty()) items_.back().next = -1;
        head_ = items_.empty() ? -1 : 0;
    }
    // Whatever happens, the owner gets the remaining children back.
    ~Sequence() {
        std::vector<kvd_tree_node *> keep;
        for (int i = head_; i >= 0; i = items_[size_t(i)].next) keep.push_back(items_[size_t(i)].node);
        put_back(owner_, keep);
    }
    Sequence(const Sequence &) = delete;
    Sequence &operator=(const Sequence &) = delete;

    int head() const { return head_; }
    Item &operator[](int i) { return items_[size_t(i)]; }
    // Takes item i out of the sequence and hands its node over, detached.
    kvd_tree_node *take(int i) {
        Item &it = items_[size_t(i)];
        if (it.prev >= 0) items_[size_t(it.prev)].next = it.next; else head_ = it.next;
        if (it.next >= 0) items_[size_t(it.next)].prev = it.prev;
        it.node->parent = nullptr;
        return it.node;
    }
    // Makes item i a call of name.
    void make_call(int i, zav_symbol *name) {
        Item &it = items_[size_t(i)];
        it.type = it.token->type = KVD_EXPR_TOKEN_OP;
        it.word = name;
        atom_setsym(&it.token->val, name);
    }

  private:
    kvd_tree_node *owner_;
    std::vector<Item> items_;
    int head_;
};

// A "-" at the start or after an operator or comma is sub(0, x), taking only the next node.
void unary_minus(Sequence &seq) {
    long before = -1;  // the type of the child before; -1 at the start
    for (int i = seq.head(); i >= 0; i = seq[i].next) {
        Sequence::Item &it = seq[i];
        if (it.token && it.word == _kvd_sym_minus &&
            (before == -1 || before == KVD_EXPR_TOKEN_INOP || before == KVD_EXPR_TOKEN_COMMA)) {
            seq.make_call(i, _kvd_sym_sub);
            zav_atom zero;
            atom_setfloat(&zero, 0.0);
            kvd_expr_token *z = kvd_expr_token_new(KVD_EXPR_TOKEN_NUMBER, &zero);
            kvd_tree_node *zn = z ? kvd_tree_node_new(z) : nullptr;
            if (zn) {
                if (kvd_tree_node_insertchild(it.node, zn, 0) != KVD_ERR_NONE) object_free(zn);
            } else if (z) {
                object_free(z);
            }
            if (it.next >= 0) append_detached(it.node, seq.take(it.next));
        }
        before = it.token ? it.type : -2;
    }
}

kvd_expr_infixop *infix_record(zav_symbol *s) {
    void *r = nullptr;
    if (!s || !_kvd_expr_infix_table || hashtab_lookup(_kvd_expr_infix_table, s, &r) != ZAV_ERR_NONE) return nullptr;
    return static_cast<kvd_expr_infixop *>(r);
}

// Whether more than the allowed number of operator and group nodes lie on one path below root.
bool nested_too_deeply(kvd_tree_node *root) {
    std::vector<std::pair<kvd_tree_node *, long>> todo{{root, 0}};
    while (!todo.empty()) {
        auto [n, level] = todo.back();
        todo.pop_back();
        if (!is_node(n)) continue;
        const long type = type_of(n);
        if (type == KVD_EXPR_TOKEN_OP || type == KVD_EXPR_TOKEN_GROUP) level++;
        if (level > KVD_EXPR_MAXDEPTH) return true;
        const long count = kvd_tree_node_getchildcount(n);
        for (long i = 0; i < count; i++) todo.push_back({kvd_tree_node_getchild(n, i), level});
    }
    return false;
}

// Folding computes on a one-cell float64 matrix: the first operand becomes the result.
kvd_matrix *cell_matrix(const zav_atom &value) {
    kvd_matrix_info info;
    kvd_matrix_info_default(&info);
    info.type = _kvd_sym_float64;
    info.planecount = 4;
    info.dimcount = 1;
    info.dim[0] = 1;
    kvd_matrix *m = kvd_matrix_new(&info);
    zav_atom a = value;
    if (m) kvd_object_method_typed(m, _kvd_sym_setall, 1, &a, nullptr);
    return m;
}

bool foldable(kvd_expr *x, zav_symbol *name) {
    return name && kvd_op_fn_lookup(name) && !kvd_expr_wordisfunctor(x, name) && !kvd_expr_wordisclass(x, name);
}

// The operator applied once to the constant operands: one operand is combined with itself by
// a two-operand operator, operands after the second take no part.
void fold(kvd_tree_node *node, kvd_expr_token *t) {
    kvd_expr_token *a = token_of(kvd_tree_node_getchild(node, 0));
    kvd_expr_token *b = kvd_tree_node_getchildcount(node) > 1 ? token_of(kvd_tree_node_getchild(node, 1)) : nullptr;
    if (!a) return;
    kvd_matrix *m1 = cell_matrix(a->val);
    kvd_matrix *m2 = b ? cell_matrix(b->val) : nullptr;
    if (m1 && (m2 || !b)) {
        zav_atom args[3];
        atom_setsym(&args[0], word_of(t));
        atom_setobj(&args[1], m1);
        if (m2) atom_setobj(&args[2], m2);
        kvd_object_method_typed(m1, _kvd_sym_op, m2 ? 3 : 2, args, nullptr);
        kvd::kit::LockedMatrix g(m1);
        if (g.data()) {
            t->type = KVD_EXPR_TOKEN_NUMBER;
            atom_setfloat(&t->val, *reinterpret_cast<const double *>(g.data()));
        }
    }
    if (m2) kvd_object_free(m2);
    if (m1) kvd_object_free(m1);
    if (t->type == KVD_EXPR_TOKEN_NUMBER) free_children(node);
}

void dump_separator(kvd_expr *x, const char *stage, long index) {
    kvd_object_post(x, "--------------------------");
    kvd_object_post(x, "%s", stage);
    kvd_expr_printtree(x, index);
}

void drop_tree(kvd_expr *x, long index) {
    if (x->trees[index]) object_free(x->trees[index]);
    x->trees[index] = nullptr;
}

}  // namespace

kvd_err kvd_expr_infix2prefix(kvd_expr *x, kvd_tree_node *node) {
    if (!is_node(node)) return KVD_ERR_GENERIC;
    if (kvd_tree_node_getchildcount(node) == 0) return KVD_ERR_NONE;
    kvd_err result = KVD_ERR_NONE;
    Sequence seq(node);
    unary_minus(seq);
    for (int level = 1; level <= kLevels; level++) {
        for (int i = seq.head(); i >= 0;) {
            Sequence::Item &it = seq[i];
            if (it.type == KVD_EXPR_TOKEN_INOP) {
                kvd_expr_infixop *r = infix_record(it.word);
                if (!r || r->precedence != level) {
                    i = it.next;
                    continue;
                }
                const char *infix = symtext(it.word);
                const kvd_op_fn *f = kvd_op_fn_lookup(r->prefix);
                if (!f) {
                    kvd_object_error(x, "kvd.expr: no associated prefix op for infix (%s)", infix);
                    return KVD_ERR_GENERIC;
                }
                seq.make_call(i, r->prefix);
                if (f->argc == 1) {
                    if (it.next >= 0) append_detached(it.node, seq.take(it.next));
                    i = it.next;
                    continue;
                }
                if (it.prev < 0 || it.next < 0 || !seq[it.prev].token || !seq[it.next].token) {
                    kvd_object_error(x, "kvd.expr: missing siblings converting infix to prefix (%s)", infix);
                    return KVD_ERR_GENERIC;
                }
                kvd_tree_node *right = seq.take(it.next);
                kvd_tree_node *left = seq.take(it.prev);
                append_detached(it.node, left);
                append_detached(it.node, right);
                continue;  // the operator itself is looked at again, now as a call
            }
            if (!it.token || !it.token->visited) {
                if (kvd_expr_infix2prefix(x, it.node) != KVD_ERR_NONE) result = KVD_ERR_GENERIC;
                if (it.token) it.token->visited = 1;
            }
            i = it.next;
        }
    }
    return result;
}

kvd_err kvd_expr_cleantree(kvd_expr *x, kvd_tree_node *node) {
    if (!is_node(node)) return KVD_ERR_GENERIC;
    if (kvd_tree_node_getchildcount(node) == 0) return KVD_ERR_NONE;
    std::vector<kvd_tree_node *> entries = release_children(node);
    std::vector<kvd_tree_node *> keep;
    keep.reserve(entries.size());
    for (kvd_tree_node *c : entries) {
        if (!keep_node(c)) continue;
        // A group gives way to its first child, which is looked at in its place: nested groups
        // unwrap and a call that took a group's place is cleaned in turn.
        for (;;) {
            const long type = type_of(c);
            if (type == KVD_EXPR_TOKEN_GROUP) {
                const long count = kvd_tree_node_getchildcount(c);
                if (count == 0) {
                    kvd_object_error(x, "kvd.expr: GROUP node on clean pass has no child node");
                    keep.push_back(c);
                    break;
                }
                if (count > 1) kvd_object_error(x, "kvd.expr: GROUP node on clean pass has more than 1 child node");
                kvd_tree_node *first = kvd_tree_node_getchild(c, 0);
                kvd_tree_node_removechild(c, 0);
                c->parent = nullptr;
                object_free(c);
                if (!keep_node(first)) break;
                first->parent = node;  // it takes the group's place
                c = first;
            } else if (type == KVD_EXPR_TOKEN_COMMA) {
                c->parent = nullptr;
                object_free(c);
                break;
            } else {
                kvd_expr_cleantree(x, c);
                keep.push_back(c);
                break;
            }
        }
    }
    put_back(node, keep);
    return KVD_ERR_NONE;
}

kvd_err kvd_expr_flattenconstants(kvd_expr *x, kvd_tree_node *node) {
    if (!is_node(node)) return KVD_ERR_GENERIC;
    const long count = kvd_tree_node_getchildcount(node);
    bool constant = true;
    for (long i = 0; i < count; i++) {
        kvd_tree_node *c = kvd_tree_node_getchild(node, i);
        kvd_expr_flattenconstants(x, c);
        if (token_of(c) && type_of(c) != KVD_EXPR_TOKEN_NUMBER) constant = false;
    }
    kvd_expr_token *t = token_of(node);
    if (t && t->type == KVD_EXPR_TOKEN_OP && constant && count > 0 && foldable(x, word_of(t))) fold(node, t);
    return KVD_ERR_NONE;
}

kvd_err kvd_expr_printtree_helper(kvd_expr *x, kvd_tree_node *node, long depth) {
    if (!is_node(node)) return KVD_ERR_INVALID_PTR;
    std::string line(std::min(size_t(depth > 0 ? depth : 0) * 4, kMaxDumpLine), ' ');
    kvd_expr_token *t = token_of(node);
    if (!t)
        line += "ROOT (NULL)";
    else if (t->type == KVD_EXPR_TOKEN_NUMBER)
        line += std::string(" NUMBER ") + fixed_text(atom_getfloat(&t->val));
    else
        line += std::string(" ") + type_name(long(t->type)) + " " + symtext(word_of(t));
    if (line.size() > kMaxDumpLine) line.resize(kMaxDumpLine);
    kvd_object_post(x, "%s", line.c_str());
    const long count = kvd_tree_node_getchildcount(node);
    for (long i = 0; i < count; i++) kvd_expr_printtree_helper(x, kvd_tree_node_getchild(node, i), depth + 1);
    return KVD_ERR_NONE;
}

kvd_err kvd_expr_printtree(kvd_expr *x, long index) {
    if (!x || index < 0 || index >= KVD_EXPR_MAXEXPRS) return KVD_ERR_INVALID_PTR;
    if (x->trees[index]) kvd_expr_printtree_helper(x, x->trees[index], 0);
    return KVD_ERR_NONE;
}

kvd_err kvd_expr_parse(kvd_expr *x) {
    if (!x) return KVD_ERR_NONE;
    const long count = std::clamp<long>(long(x->count), 0, KVD_EXPR_MAXEXPRS);
    for (long i = 0; i < count; i++) {
        x->parseindex = i;
        kvd_expr_sym2tok(x, i);
        if (x->verbose) dump_separator(x, "parsed tokens", i);
        if (!x->trees[i]) continue;
        long structural = 0;
        if (build_tree(x, x->trees[i], &structural) != KVD_ERR_NONE) {
            x->trees[i] = nullptr;  // the builder freed it
            continue;
        }
        if (x->verbose) dump_separator(x, "built tree", i);
        // Later passes and the evaluator recurse along paths: conversion, which makes a call of
        // every operator, is where a path can first grow past the bound.
        if (kvd_expr_infix2prefix(x, x->trees[i]) != KVD_ERR_NONE) {
            drop_tree(x, i);
            continue;
        }
        if (structural > KVD_EXPR_MAXDEPTH && nested_too_deeply(x->trees[i])) {
            kvd_object_error(x, "kvd.expr: expression nested too deeply (more than %d levels): %s",
                             KVD_EXPR_MAXDEPTH, current_text(x));
            drop_tree(x, i);
            continue;
        }
        if (x->verbose) dump_separator(x, "converted infix to prefix", i);
        if (kvd_expr_cleantree(x, x->trees[i]) != KVD_ERR_NONE) {
            drop_tree(x, i);
            continue;
        }
        if (x->verbose) dump_separator(x, "cleaned tree", i);
        if (kvd_expr_flattenconstants(x, x->trees[i]) != KVD_ERR_NONE) {
            drop_tree(x, i);
            continue;
        }
        if (x->verbose) dump_separator(x, "flattened constants", i);
    }
    return KVD_ERR_NONE;
}
