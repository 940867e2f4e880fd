// The calculation: every output plane p from the tree of slot p mod count, planned where it can
// be, node by node where the tree calls a class (whose objects may read or change anything).
#include <memory>
#include <vector>

#include "expr/calc_internal.h"
#include "kvd_error.h"
#include "kvd_matrix_copy.h"
#include "kvd_object.h"
#include "kvd_symbols.h"

using namespace kvd::expr;

namespace {

// Whether an operator word of the tree is neither a registry operator nor a functor: a class,
// or a word that evaluates to nothing.
bool calls_other(kvd_tree_node *root) {
    std::vector<kvd_tree_node *> todo{root};
    while (!todo.empty()) {
        kvd_tree_node *n = todo.back();
        todo.pop_back();
        kvd_expr_token *t = token_of(n);
        if (t && t->type == KVD_EXPR_TOKEN_OP) {
            zav_symbol *w = word_of(t);
            if (!registry_op(w) && !functor_known(w)) return true;
        }
        const long count = kvd_tree_node_getchildcount(n);
        for (long i = 0; i < count; i++)
            if (kvd_tree_node *c = kvd_tree_node_getchild(n, i); is_node(c)) todo.push_back(c);
    }
    return false;
}

void plane_node_by_node(kvd_expr *x, void *inputs, const kvd_matrix_info &rec, kvd_tree *tree, void *out,
                        long plane) {
    kvd_matrix_info calc = rec;
    if (kvd_expr_prepcalc(x, tree, inputs, &calc, nullptr) != KVD_ERR_NONE) return;
    void *result = kvd_expr_treecalc(x, tree);
    if (!result) return;
    kvd_matrix_frommatrix_info copy{};
    for (long &p : copy.planemap) p = -1;
    copy.planemap[plane] = 0;
    kvd_object_method(out, _kvd_sym_frommatrix, result, &copy);
}

}  // namespace

kvd_err kvd_expr_matrix_calc(kvd_expr *x, void *inputs, void *outputs) {
    if (!x) return KVD_ERR_INVALID_PTR;
    Hold hold(x);
    void *out = outputs ? kvd_object_method(outputs, _kvd_sym_getindex, 0) : nullptr;
    if (!out || !is_matrix(out)) return KVD_ERR_INVALID_PTR;
    auto plan = std::make_unique<Planner>(x, inputs, out);
    if (!plan->ready()) return KVD_ERR_INVALID_OUTPUT;
    const long count = x->count < KVD_EXPR_MAXEXPRS ? long(x->count) : KVD_EXPR_MAXEXPRS;
    if (count <= 0) return KVD_ERR_NONE;

    const kvd_matrix_info &rec = plan->record();
    const long planes = plan->planecount();
    signed char by_node[KVD_EXPR_MAXEXPRS];  // per slot: -1 not yet known
    for (signed char &b : by_node) b = -1;
    for (long p = 0; p < planes; p++) {
        const long slot = p % count;
        kvd_tree *tree = x->trees[slot];
        if (!tree) continue;
        x->plane = p;
        if (by_node[slot] < 0) by_node[slot] = !plan->plans() || calls_other(tree);
        if (by_node[slot]) {
            plan->flush();
            plane_node_by_node(x, inputs, rec, tree, out, p);
            continue;
        }
        Session s(x, inputs, &rec, plan.get());
        bool all = true, always = false;
        if (s.prep(tree, true, &all, &always) != KVD_ERR_NONE) continue;
        plan->begin(p);
        plan->finish(s.eval(tree, true));
    }
    plan->flush();
    return KVD_ERR_NONE;
}
