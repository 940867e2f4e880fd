// Evaluation of a prepared tree: leaves yield their result matrices, operator calls are computed
// from their children's, by the operator registry, a functor or a class, in that order.
#include <cstdint>

#include "expr/calc_internal.h"
#include "kvd_error.h"
#include "kvd_object.h"
#include "kvd_op.h"
#include "kvd_parallel.h"
#include "kvd_symbols.h"
#include "matrix/kit_locked.h"

using namespace kvd;
using namespace kvd::expr;

namespace {

// What the matrix's "op" does with these operands: one operand of a two-operand operator is
// combined with itself, the result having first received it.
void send_op(void *result, zav_symbol *name, const kvd_op_fn *f, const Value *operands, long count) {
    if (count == 1 && f->argc != 1) kvd_object_method(result, _kvd_sym_frommatrix, operands[0].matrix, nullptr);
    zav_atom args[3];
    atom_setsym(&args[0], name);
    for (long i = 0; i < count; i++) atom_setobj(&args[1 + i], operands[i].matrix);
    kvd_object_method_typed(result, _kvd_sym_op, 1 + count, args, nullptr);
}

// The same over the registry's kernel directly, for result and operands of the record's shape:
// the element-wise operator's walker over the parallel calculator, with no operator object.
[[gnu::noinline]] bool compute_direct(void *result, const kvd_op_fn *f, const Value *operands, long count,
                                      const kvd_matrix_info &rec, Elem prec) {
    kit::LockedMatrix o(result), a(operands[0].matrix), b(count > 1 ? operands[1].matrix : nullptr);
    kit::LockedMatrix &second = count > 1 ? b : a;
    for (kit::LockedMatrix *g : {&o, &a, &second})
        if (!g->data() || !standard_info(g->info(), rec)) return false;
    kvd_op_vector_fn table[1] = {kernel_of(f, prec)};
    if (count == 1 && f->argc != 1 && table[0] == kvd_op_vector_ignore) {
        // Nothing combines the operand with itself: what stays is the copy.
        kvd_object_method(result, _kvd_sym_frommatrix, operands[0].matrix, nullptr);
        return true;
    }
    long dim[KVD_MATRIX_MAXDIMCOUNT];
    for (long d = 0; d < KVD_MATRIX_MAXDIMCOUNT; d++) dim[d] = d < rec.dimcount ? rec.dim[d] : 1;
    kvd_parallel_ndim_simplecalc3(KVD_PARALLEL_CALC(kvd_op_calculate_ndim), table, rec.dimcount, dim, 1,
                                  &a.info(), a.data(), &second.info(), second.data(), &o.info(), o.data(), 0, 0,
                                  0);
    return true;
}

}  // namespace

namespace kvd::expr {

kvd_op_vector_fn kernel_of(const kvd_op_fn *f, Elem type) {
    switch (type) {
    case Elem::Char: return f->vector_char;
    case Elem::Long: return f->vector_long;
    case Elem::Float32: return f->vector_float32;
    case Elem::Float64: return f->vector_float64;
    default: return kvd_op_vector_ignore;
    }
}

// A kernel that writes nothing leaves a result matrix as it was, which a step has no copy of.
bool streams(const kvd_op_fn *f, Elem type) {
    kvd_op_vector_fn k = kernel_of(f, type);
    return k && k != kvd_op_vector_ignore;
}

bool standard_info(const kvd_matrix_info &info, const kvd_matrix_info &rec) {
    if (info.type != rec.type || info.planecount != 1 || info.dimcount != rec.dimcount) return false;
    for (long d = 0; d < rec.dimcount && d < KVD_MATRIX_MAXDIMCOUNT; d++)
        if (info.dim[d] != rec.dim[d]) return false;
    return true;
}

bool is_matrix(void *o) {
    return o && object_valid(o) && kvd_object_method(o, _kvd_sym_class_kvd_matrix) != nullptr;
}

long plain_count(kvd_tree_node *node) {
    const long n = kvd_tree_node_getchildcount(node);
    for (long i = 0; i < n; i++)
        if (is_attribute_word(token_of(kvd_tree_node_getchild(node, i)))) return i;
    return n;
}

Value Session::eval(kvd_tree_node *node, bool stream) {
    if (!is_node(node)) return {};
    kvd_expr_token *t = token_of(node);
    if (!t) {  // the root stands for its first child
        if (kvd_tree_node_getchildcount(node) < 1) return {};
        return eval(kvd_tree_node_getchild(node, 0), stream);
    }
    if (t->type == KVD_EXPR_TOKEN_NUMBER) {
        // Read where its values are computed, a number is its one value.
        Value v = matrix_value(t->data);
        if (v && plan_ && stream) v.kind = Value::Number;
        return v;
    }
    if (t->cacheok && t->data) return matrix_value(t->data);
    switch (t->type) {
    case KVD_EXPR_TOKEN_VARIABLE:
        if (plan_ && stream && t->deferred) {
            Value v;
            v.kind = Value::Input;
            v.leaf = node;
            return v;
        }
        return matrix_value(t->data);
    case KVD_EXPR_TOKEN_OP: break;
    default: return {};
    }
    zav_symbol *word = word_of(t);
    if (const kvd_op_fn *f = registry_op(word)) return registry_call(node, t, f);
    if (functor_known(word)) return functor_call(node, t);
    if (void *cls = kvd_expr_wordisclass(x_, word)) return class_call(node, t, cls);
    return {};
}

Value Session::argument(kvd_tree_node *node, long i, const char *bad, const char *name, bool stream) {
    kvd_tree_node *c = kvd_tree_node_getchild(node, i);
    if (!c || !token_of(c)) {
        kvd_object_error(x_, bad, name);
        return {};
    }
    Value v = eval(c, stream);
    if (!v) kvd_object_error(x_, "kvd.expr: null matrix in kvd_expr_treecalc");
    return v;
}

Value Session::registry_call(kvd_tree_node *node, kvd_expr_token *t, const kvd_op_fn *f) {
    const char *name = text_of(word_of(t));
    const bool streamed = plan_ && t->deferred;
    Value operands[2];
    long count = 0;
    for (long i = 0; i < f->argc; i++) {
        Value v = argument(node, i, "kvd.expr: missing arguments to op %s", name, streamed);
        if (!v) continue;
        if (count < 2)
            operands[count++] = v;
        else if (streamed)
            plan_->discard(v);  // the operator reads two operands at most
    }
    if (kvd_tree_node_getchildcount(node) > f->argc) kvd_object_post(x_, "warning: extra arguments to op %s", name);
    if (count == 0) return {};
    if (streamed) return plan_->kernel_step(f, operands, count);
    compute(t, f, operands, count);
    return matrix_value(t->data);
}

void Session::compute(kvd_expr_token *t, const kvd_op_fn *f, const Value *operands, long count) {
    void *m = t->data;
    if (!m) return;
    if (plan_) {
        plan_->before_write(m);
        if (compute_direct(m, f, operands, count, *rec_, plan_->precision())) return;
    }
    send_op(m, word_of(t), f, operands, count);
}

}  // namespace kvd::expr

void *kvd_expr_treecalc(kvd_expr *x, kvd_tree_node *node) {
    if (!x) return nullptr;
    Session s(x, nullptr, nullptr, nullptr);
    return s.eval(node, false).matrix;
}
