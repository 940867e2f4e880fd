// Rewriting the grouped tree into the prefix tree the evaluator walks, the parse driver and the
// tree dump. Each pass takes a node's children off into a working sequence and puts the
// survivors back in one step, so no pass shifts a child list per token.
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

namespace {

constexpr int kLevels = 7;          // precedence levels of the infix operators, 1 binds tightest
constexpr size_t kMaxDumpLine = 511;

// A node's children, taken off it (detached) for a pass, and put back by put_back.
std::vector<kvd_tree_node *> take_children(kvd_tree_node *node) {
    std::vector<kvd_tree_node *> v;
    zav_linklist *l = node->children;
    if (!l) return v;
    v.resize(size_t(linklist_getsize(l)));
    if (!v.empty()) v.resize(size_t(linklist_makearray(l, reinterpret_cast<void **>(v.data()), long(v.size()))));
    linklist_chuck(l);
    node->children = nullptr;
    // An entry that is no node was the list's to free.
    std::vector<kvd_tree_node *> nodes;
    nodes.reserve(v.size());
    for (kvd_tree_node *c : v) {
        if (!is_node(c)) {
            if (object_valid(c)) object_free(c);
            continue;
        }
        c->parent = nullptr;
        nodes.push_back(c);
    }
    return nodes;
}

// The children a pass keeps, in order, as node's list again. They are detached children of
// node's own, so nothing needs checking.
void put_back(kvd_tree_node *node, const std::vector<kvd_tree_node *> &keep) {
    node->children = linklist_new();
    for (kvd_tree_node *c : keep) {
        if (node->children && linklist_append(node->children, c) >= 0)
            c->parent = node;
        else
            object_free(c);
    }
}

void free_children(kvd_tree_node *node) {
    for (kvd_tree_node *c : take_children(node)) object_free(c);
    node->children = linklist_new();
}

bool adopt(kvd_tree_node *parent, kvd_tree_node *child) {
    if (kvd_tree_node_appendchild(parent, child) == KVD_ERR_NONE) return true;
    object_free(child);
    return false;
}

const char *symtext(zav_symbol *s) { return s && s->s_name ? s->s_name : ""; }

// The children of one node during infix conversion: a list over the original order from which
// operands are taken out as operators claim them.
class Sequence {
  public:
    explicit Sequence(kvd_tree_node *owner) : owner_(owner), v_(take_children(owner)) {
        const int n = int(v_.size());
        next_.resize(size_t(n));
        prev_.resize(size_t(n));
        for (int i = 0; i < n; i++) {
            next_[size_t(i)] = i + 1 < n ? i + 1 : -1;
            prev_[size_t(i)] = i - 1;
        }
        head_ = n ? 0 : -1;
    }
    // Whatever happens, the owner gets the remaining children back.
    ~Sequence() {
        std::vector<kvd_tree_node *> keep;
        for (int i = head_; i >= 0; i = next_[size_t(i)]) keep.push_back(v_[size_t(i)]);
        put_back(owner_, keep);
    }
    Sequence(const Sequence &) = delete;
    Sequence &operator=(const Sequence &) = delete;

    int head() const { return head_; }
    int next(int i) const { return next_[size_t(i)]; }
    int prev(int i) const { return prev_[size_t(i)]; }
    kvd_tree_node *at(int i) const { return v_[size_t(i)]; }
    // Takes item i out of the sequence and hands its node over.
    kvd_tree_node *take(int i) {
        int p = prev_[size_t(i)], n = next_[size_t(i)];
        if (p >= 0) next_[size_t(p)] = n; else head_ = n;
        if (n >= 0) prev_[size_t(n)] = p;
        return v_[size_t(i)];
    }

  private:
    kvd_tree_node *owner_;
    std::vector<kvd_tree_node *> v_;
    std::vector<int> next_, prev_;
    int head_;
};

// A "-" at the start or after an operator or comma is sub(0, x), taking only the next node.
void unary_minus(Sequence &seq) {
    int before = -1;
    for (int i = seq.head(); i >= 0; i = seq.next(i)) {
        kvd_expr_token *t = token_of(seq.at(i));
        const long prev_type = before >= 0 ? type_of(seq.at(before)) : -1;
        if (t && word_of(t) == _kvd_sym_minus &&
            (before < 0 || prev_type == KVD_EXPR_TOKEN_INOP || prev_type == KVD_EXPR_TOKEN_COMMA)) {
            t->type = KVD_EXPR_TOKEN_OP;
            atom_setsym(&t->val, _kvd_sym_sub);
            zav_atom zero;
            atom_setfloat(&zero, 0.0);
            kvd_expr_token *z = kvd_expr_token_new(KVD_EXPR_TOKEN_NUMBER, &zero);
            kvd_tree_node *zn = z ? kvd_tree_node_new(z) : nullptr;
            if (zn) {
                if (kvd_tree_node_insertchild(seq.at(i), zn, 0) != KVD_ERR_NONE) object_free(zn);
            } else if (z) {
                object_free(z);
            }
            if (seq.next(i) >= 0) adopt(seq.at(i), seq.take(seq.next(i)));
        }
        before = i;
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
            kvd_tree_node *c = seq.at(i);
            kvd_expr_token *t = token_of(c);
            if (t && t->type == KVD_EXPR_TOKEN_INOP) {
                kvd_expr_infixop *r = infix_record(word_of(t));
                if (!r || r->precedence != level) {
                    i = seq.next(i);
                    continue;
                }
                const char *infix = symtext(word_of(t));
                const kvd_op_fn *f = kvd_op_fn_lookup(r->prefix);
                if (!f) {
                    kvd_object_error(x, "kvd.expr: no associated prefix op for infix (%s)", infix);
                    return KVD_ERR_GENERIC;
                }
                t->type = KVD_EXPR_TOKEN_OP;
                atom_setsym(&t->val, r->prefix);
                if (f->argc == 1) {
                    if (seq.next(i) >= 0) adopt(c, seq.take(seq.next(i)));
                    i = seq.next(i);
                    continue;
                }
                const int p = seq.prev(i), n = seq.next(i);
                if (p < 0 || n < 0 || !token_of(seq.at(p)) || !token_of(seq.at(n))) {
                    kvd_object_error(x, "kvd.expr: missing siblings converting infix to prefix (%s)", infix);
                    return KVD_ERR_GENERIC;
                }
                kvd_tree_node *right = seq.take(n);
                kvd_tree_node *left = seq.take(p);
                adopt(c, left);
                adopt(c, right);
                continue;  // the operator itself is looked at again, now as a call
            }
            if (!t || !t->visited) {
                if (kvd_expr_infix2prefix(x, c) != KVD_ERR_NONE) result = KVD_ERR_GENERIC;
                if (t) t->visited = 1;
            }
            i = seq.next(i);
        }
    }
    return result;
}

kvd_err kvd_expr_cleantree(kvd_expr *x, kvd_tree_node *node) {
    if (!is_node(node)) return KVD_ERR_GENERIC;
    if (kvd_tree_node_getchildcount(node) == 0) return KVD_ERR_NONE;
    std::vector<kvd_tree_node *> keep;
    for (kvd_tree_node *c : take_children(node)) {
        // A group gives way to its first child, which is looked at in its place: nested groups
        // unwrap and a call that took a group's place is cleaned in turn.
        while (c) {
            if (!is_node(c)) {
                if (object_valid(c)) object_free(c);
                break;
            }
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
                object_free(c);
                c = first;
            } else if (type == KVD_EXPR_TOKEN_COMMA) {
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
        if (kvd_expr_buildtree(x, x->trees[i]) != KVD_ERR_NONE) {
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
        if (nested_too_deeply(x->trees[i])) {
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
