// Preparation: the result matrix of every child made or re-shaped by the calculation record,
// leaves filled, and the cache-ok flags that tell the evaluation what it may reuse.
//
// Planned, two things change and neither shows in a result: an input function read by a
// registry operator computed where its values are read is left unfilled (deferred: the program
// reads the input in place), as is such an operator's own matrix; and a number or coordinate
// ramp whose matrix kept its shape is not refilled when caching is off, since it would be filled
// with what it holds.
#include "expr/calc_internal.h"
#include "kvd_error.h"
#include "kvd_object.h"
#include "kvd_symbols.h"

using namespace kvd::expr;

namespace {

// The record's type, dimension count and extents; planes and strides are the matrix's business.
// Out of line: the record stays off the recursion's frames.
[[gnu::noinline]] bool same_shape(void *m, const kvd_matrix_info &rec) {
    kvd_matrix_info info;
    if (kvd_object_method(m, _kvd_sym_getinfo, &info) != nullptr) return false;
    if (info.type != rec.type || info.dimcount != rec.dimcount) return false;
    for (long d = 0; d < rec.dimcount && d < KVD_MATRIX_MAXDIMCOUNT; d++)
        if (info.dim[d] != rec.dim[d]) return false;
    return true;
}

[[gnu::noinline]] void *new_result(const kvd_matrix_info &rec) {
    kvd_matrix_info copy = rec;
    return kvd_matrix_new(&copy);
}

[[gnu::noinline]] void reshape(void *m, const kvd_matrix_info &rec) {
    kvd_matrix_info copy = rec;
    kvd_object_method(m, _kvd_sym_setinfo, &copy);
}

void drop_result(kvd_expr_token *t) {
    if (t->data) kvd_object_free(t->data);
    t->data = nullptr;
}

void fill_number(void *m, const zav_atom &value) {
    zav_atom a = value;
    kvd_object_method_typed(m, _kvd_sym_setall, 1, &a, nullptr);
}

}  // namespace

namespace kvd::expr {

kvd_expr_mxfn *mxfn_entry(zav_symbol *word) {
    void *e = nullptr;
    if (!word || !_kvd_expr_mxfn_table || hashtab_lookup(_kvd_expr_mxfn_table, word, &e) != ZAV_ERR_NONE)
        return nullptr;
    return static_cast<kvd_expr_mxfn *>(e);
}

bool is_attribute_word(const kvd_expr_token *t) {
    zav_symbol *w = t && t->type == KVD_EXPR_TOKEN_VARIABLE ? word_of(t) : nullptr;
    return w && w->s_name && w->s_name[0] == '@';
}

const kvd_op_fn *registry_op(zav_symbol *word) { return word ? kvd_op_fn_lookup(word) : nullptr; }

kvd_err Session::prep(kvd_tree_node *node, bool stream, bool *allcached, bool *always) {
    *allcached = true;
    *always = false;
    if (!is_node(node) || !rec_) return KVD_ERR_GENERIC;
    kvd_err result = KVD_ERR_NONE;
    const long n = kvd_tree_node_getchildcount(node);
    for (long i = 0; i < n; i++) {
        kvd_tree_node *c = kvd_tree_node_getchild(node, i);
        kvd_expr_token *t = token_of(c);
        if (!t) continue;
        // Attribute settings of a call and whatever follows them get no matrix.
        if (is_attribute_word(t)) break;
        bool uncached = false;
        if (prep_child(c, t, stream, &uncached) != KVD_ERR_NONE) result = KVD_ERR_GENERIC;
        if (uncached) *allcached = false;
        if (t->always) *always = true;
    }
    return result;
}

bool Session::ensure_result(kvd_expr_token *t) {
    if (!t->data) {
        t->data = new_result(*rec_);
        return true;
    }
    if (same_shape(t->data, *rec_)) return false;
    if (plan_) plan_->before_write(t->data);
    reshape(t->data, *rec_);
    return true;
}

kvd_err Session::prep_child(kvd_tree_node *c, kvd_expr_token *t, bool stream, bool *uncached) {
    t->always = 0;
    t->deferred = 0;
    bool cacheok = x_->cache != 0;
    kvd_err result = KVD_ERR_NONE;
    switch (t->type) {
    case KVD_EXPR_TOKEN_OP: {
        // A registry operator with a kernel that writes may be computed where it is read; so
        // may its operands then.
        const kvd_op_fn *f = registry_op(word_of(t));
        const bool inner = plan_ && stream && f && streams(f, plan_->precision());
        bool all = true, always = false;
        if (prep(c, inner, &all, &always) != KVD_ERR_NONE) result = KVD_ERR_GENERIC;
        t->always = always;
        if (inner && (always || !x_->cache)) {
            // Nothing can keep its result: it is not made, and one made before would be stale.
            drop_result(t);
            t->deferred = 1;
            cacheok = false;
            *uncached = true;
            break;
        }
        if (ensure_result(t)) cacheok = false, *uncached = true;
        if (!all) cacheok = false, *uncached = true;
        break;
    }
    case KVD_EXPR_TOKEN_NUMBER: {
        const bool fresh = ensure_result(t);
        if (fresh) cacheok = false, *uncached = true;
        if (!cacheok && t->data && (fresh || !plan_)) fill_number(t->data, t->val);
        break;
    }
    case KVD_EXPR_TOKEN_VARIABLE: {
        kvd_expr_mxfn *e = mxfn_entry(word_of(t));
        if (e && !e->always) {
            const bool fresh = ensure_result(t);
            if (fresh) cacheok = false, *uncached = true;
            if (!cacheok && (fresh || !plan_))
                e->fn(x_, c, inputs_, const_cast<kvd_matrix_info *>(rec_), long(e->first), long(e->second),
                      long(e->third));
            break;
        }
        // Input functions, and registered matrices, which may hold anything on any plane.
        t->always = 1;
        cacheok = false;
        *uncached = true;
        if (e && plan_ && stream && plan_->leaf_cells(c, nullptr, nullptr)) {
            drop_result(t);
            t->deferred = 1;
            break;
        }
        ensure_result(t);
        // What it reads may be what waiting planes write (the output as an input or a
        // registered matrix): they are written first, as node by node.
        if (plan_) plan_->flush();
        if (e) {
            e->fn(x_, c, inputs_, const_cast<kvd_matrix_info *>(rec_), long(e->first), long(e->second),
                  long(e->third));
        } else if (kvd_expr_mxfn_default(x_, c) != KVD_ERR_NONE) {
            kvd_object_error(x_, "kvd.expr: could not resolve variable %s", text_of(word_of(t)));
            result = KVD_ERR_GENERIC;
        }
        break;
    }
    default:
        kvd_object_error(x_, "kvd.expr: could not resolve variable %s", text_of(word_of(t)));
        result = KVD_ERR_GENERIC;
        break;
    }
    t->cacheok = cacheok;
    return result;
}

}  // namespace kvd::expr

kvd_err kvd_expr_prepcalc(kvd_expr *x, kvd_tree_node *node, void *inputs, kvd_matrix_info *calcinfo,
                          long *allcached) {
    if (!x || !calcinfo) return KVD_ERR_GENERIC;
    Session s(x, inputs, calcinfo, nullptr);
    bool all = true, always = false;
    const kvd_err e = s.prep(node, false, &all, &always);
    if (allcached) *allcached = all;
    return e;
}
