// Functor and class calls: the plain arguments before the first "@name" child become the
// coordinate planes of a functor evaluation or the input list of a new object of the class, and
// each "@name" with the values after it sets an attribute of the functor or object.
#include <vector>

#include "expr/calc_internal.h"
#include "kvd_attr.h"
#include "kvd_error.h"
#include "kvd_linklist.h"
#include "kvd_matrix_copy.h"
#include "kvd_object.h"
#include "kvd_symbols.h"

using namespace kvd::expr;

namespace {

// The coordinate matrix takes the result's shape in float32 with one plane per argument; with
// no argument it holds one plane of zeros.
[[gnu::noinline]] void shape_coordinates(void *in, void *result, long planes, bool none) {
    kvd_matrix_info info;
    if (kvd_object_method(result, _kvd_sym_getinfo, &info) != nullptr) return;
    info.type = _kvd_sym_float32;
    info.planecount = planes;
    kvd_object_method(in, _kvd_sym_setinfo, &info);
    if (none) kvd_object_method(in, _kvd_sym_clear);
}

[[gnu::noinline]] void copy_to_plane(void *in, void *source, long plane) {
    kvd_matrix_frommatrix_info copy{};
    for (long &p : copy.planemap) p = -1;
    copy.planemap[plane] = 0;
    kvd_object_method(in, _kvd_sym_frommatrix, source, &copy);
}

// Each "@name" child from `first` on with the values that follow it up to the next one. A
// functor gets "setattr" basis name values; an object the message name values, typed, so that
// text never reaches a private method as words.
[[gnu::noinline]] void send_settings(kvd_expr *x, void *o, kvd_tree_node *node, long first, bool functor) {
    const long n = kvd_tree_node_getchildcount(node);
    for (long i = first; i < n; i++) {
        kvd_expr_token *t = token_of(kvd_tree_node_getchild(node, i));
        if (!is_attribute_word(t)) continue;
        zav_symbol *name = kvd_expr_wordisattribute(x, word_of(t));
        std::vector<zav_atom> atoms;
        if (functor) {
            atoms.resize(2);
            atom_setsym(&atoms[0], _kvd_sym_basis);
            atom_setsym(&atoms[1], name);
        }
        for (long j = i + 1; j < n; j++) {
            kvd_expr_token *v = token_of(kvd_tree_node_getchild(node, j));
            if (is_attribute_word(v)) break;
            if (v) atoms.push_back(v->val);
        }
        kvd_object_method_typed(o, functor ? _kvd_sym_setattr : name, long(atoms.size()),
                                atoms.empty() ? nullptr : atoms.data(), nullptr);
    }
}

void *new_evaluator(kvd_expr *x, kvd_tree_node *node, zav_symbol *word, long plain) {
    void *o = kvd_object_new(_kvd_sym_kvd_functor_evaluate);
    if (!o) return nullptr;
    kvd_attr_setsym(o, _kvd_sym_basis, word);
    send_settings(x, o, node, plain, true);
    return o;
}

}  // namespace

namespace kvd::expr {

Value Session::functor_call(kvd_tree_node *node, kvd_expr_token *t) {
    const char *name = text_of(word_of(t));
    void *result = t->data;
    if (!result) return {};
    const long plain = plain_count(node);
    if (!t->functorinput) t->functorinput = kvd_matrix_new(nullptr);
    void *in = t->functorinput;
    if (!in) return {};
    // The plane map has 32 entries: arguments past them take no part.
    const long planes = plain < 1 ? 1 : plain > KVD_MATRIX_MAXPLANECOUNT ? KVD_MATRIX_MAXPLANECOUNT : plain;
    shape_coordinates(in, result, planes, plain == 0);
    for (long i = 0; i < plain; i++) {
        constexpr const char *kBad = "kvd.expr: invalid argument for functor %s";
        if (i >= KVD_MATRIX_MAXPLANECOUNT) {
            kvd_object_error(x_, kBad, name);
        } else if (Value v = argument(node, i, kBad, name, false)) {
            copy_to_plane(in, v.matrix, i);
        }
    }
    if (!t->functorobj) t->functorobj = new_evaluator(x_, node, word_of(t), plain);
    if (!t->functorobj) return {};
    if (plan_) plan_->before_write(result);
    kvd_object_method(t->functorobj, _kvd_sym_matrix_calc, in, result);
    return matrix_value(result);
}

Value Session::class_call(kvd_tree_node *node, kvd_expr_token *t, void *cls) {
    const char *name = text_of(word_of(t));
    void *o = kvd_object_new(class_nameget(static_cast<zav_class *>(cls)));
    if (!o) return {};
    kvd_linklist *list = kvd_linklist_new();
    const long plain = plain_count(node);
    for (long i = 0; i < plain; i++)
        if (Value v = argument(node, i, "kvd.expr: invalid argument for operator %s", name, false); v && list)
            kvd_linklist_append(list, v.matrix);
    send_settings(x_, o, node, plain, false);
    if (t->data) {
        if (plan_) plan_->before_write(t->data);
        kvd_object_method(o, _kvd_sym_matrix_calc, list, t->data);
    }
    kvd_object_free(o);
    if (list) kvd_linklist_chuck(list);
    return matrix_value(t->data);
}

}  // namespace kvd::expr
