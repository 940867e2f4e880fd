// The expression operator: its record, its attributes and their setters ("expr" parses).
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "expr/expr_internal.h"
#include "kvd_attr.h"
#include "kvd_error.h"
#include "kvd_mop.h"
#include "kvd_object.h"
#include "kvd_symbols.h"
#include "runtime/kit_class.h"
#include "runtime/kit_elem.h"

using namespace kvd;

// Holds an operator's expression texts and settings, and keeps its trees in step with the texts.
// Setting "expr" runs through expr_setter into kvd_expr_expr, which drops the old trees, stores
// the new texts and parses them; kvd_expr_matrix_calc later evaluates the trees. The setters of
// "expr", "precision" and "cache" take the same expr::Hold as the calculation before they change
// the object. expr_class_init has to come first, because kvd_expr_new allocates from the class
// pointer it fills.
void *_kvd_expr_class = nullptr;

namespace {

constexpr long kAttrFlags = KVD_ATTR_GET_DEFER_LOW | KVD_ATTR_SET_USURP_LOW;

// The text of one atom of "expr".
zav_symbol *expression_text(const zav_atom &a) {
    // Numbers become symbols too, so the long 5 is stored as the text "5". A null symbol or
    // another atom type gives the nothing symbol, not null.
    switch (a.a_type) {
    case A_LONG: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%" PRId64, a.a_w.w_long);
        return gensym(buf);
    }
    case A_FLOAT: return gensym(expr::fixed_text(a.a_w.w_float).c_str());
    case A_SYM: return a.a_w.w_sym ? a.a_w.w_sym : _kvd_sym_nothing;
    default: return _kvd_sym_nothing;
    }
}

kvd_err expr_setter(void *owner, void *attr, long argc, zav_atom *argv) {
    return kvd_expr_expr(static_cast<kvd_expr *>(owner), attr, argc, argv);
}

// Result matrices are made in the precision, and symbols cannot be filled or copied.
kvd_err precision_setter(kvd_expr *x, void *, long argc, zav_atom *argv) {
    // A missing atom leaves type null and is refused like a non-numeric type; the old precision
    // then stays.
    zav_symbol *type = argc > 0 && argv ? atom_getsym(&argv[0]) : nullptr;
    if (!type || !kit::is_numeric(kit::elem_of(type))) {
        const std::string text = argc > 0 && argv ? expression_text(argv[0])->s_name : "";
        kvd_object_error(x, "kvd.expr: precision must be char, long, float32 or float64 (%s)", text.c_str());
        return KVD_ERR_GENERIC;
    }
    expr::Hold hold(x);
    x->precision = type;
    return KVD_ERR_NONE;
}

kvd_err cache_setter(kvd_expr *x, void *, long argc, zav_atom *argv) {
    // An empty set succeeds and keeps the old value, whereas precision reports an error.
    if (argc < 1 || !argv) return KVD_ERR_NONE;
    expr::Hold hold(x);
    x->cache = atom_getlong(&argv[0]);
    return KVD_ERR_NONE;
}

}  // namespace

kvd_expr *kvd_expr_new(void) {
    auto *x = static_cast<kvd_expr *>(kit::object_alloc(&_kvd_expr_class));
    if (!x) return nullptr;
    kvd_expr_resetsyms(x);
    x->precision = _kvd_sym_float32;
    x->cache = 1;
    x->lock = new (std::nothrow) std::mutex;
    return x;
}

void kvd_expr_free(kvd_expr *x) {
    if (!x) return;
    kvd_expr_freetrees(x);
    if (x->extraops) hashtab_free(x->extraops);
    if (x->extraconstants) hashtab_free(x->extraconstants);
    x->extraops = x->extraconstants = nullptr;
    // The field is an untyped pointer, so the cast is needed for the mutex destructor to run.
    delete static_cast<std::mutex *>(x->lock);
    x->lock = nullptr;
}

kvd_err kvd_expr_resetsyms(kvd_expr *x) {
    if (!x) return KVD_ERR_INVALID_PTR;
    for (zav_symbol *&s : x->expr) s = _kvd_sym_nothing;
    return KVD_ERR_NONE;
}

// Every slot, not only those below count: a tree made there directly is freed as well.
kvd_err kvd_expr_freetrees(kvd_expr *x) {
    if (!x) return KVD_ERR_INVALID_PTR;
    // The reference lets each slot be nulled once freed, so a second call frees nothing twice.
    for (kvd_tree *&t : x->trees) {
        if (t) kvd_object_free(t);
        t = nullptr;
    }
    return KVD_ERR_NONE;
}

kvd_err kvd_expr_expr(kvd_expr *x, void *, long argc, zav_atom *argv) {
    if (!x) return KVD_ERR_NONE;
    // One hold spans freeing, storing and parsing, since between these steps count, texts and
    // trees do not match.
    expr::Hold hold(x);
    kvd_expr_freetrees(x);
    kvd_expr_resetsyms(x);
    if (!argv || argc < 0) argc = 0;
    // Texts past the limit are dropped without a message. The calculation cycles through count:
    // with two texts, plane 3 uses slot 3 % 2 = 1.
    x->count = argc < KVD_EXPR_MAXEXPRS ? argc : KVD_EXPR_MAXEXPRS;
    for (long i = 0; i < x->count; i++) x->expr[i] = expression_text(argv[i]);
    // The parse result is not passed on. A slot the tree builder rejected is null, and the
    // calculation skips its planes.
    kvd_expr_parse(x);
    return KVD_ERR_NONE;
}

namespace kvd::expr {

kvd_err expr_class_init() {
    if (_kvd_expr_class) return KVD_ERR_NONE;
    static const kit::Method kMethods[] = {
        {"matrix_calc", kit::method(kvd_expr_matrix_calc), {A_CANT}},
    };
    void *c = kit::class_new({"kvd_expr", kit::method(kvd_expr_new), kit::method(kvd_expr_free),
                              long(sizeof(kvd_expr))},
                             kMethods);
    if (!c) return KVD_ERR_OUT_OF_MEMORY;
    if (kvd_mop *mop = kvd_mop_new(-1, 1)) kvd_class_addadornment(c, mop);
    // The count field serves as the array's length, and the custom setter makes a new text rebuild
    // the trees.
    kit::add_attr(c,
                  kit::array_attr("expr", _kvd_sym_symbol, KVD_EXPR_MAXEXPRS, kAttrFlags, offsetof(kvd_expr, count),
                                  offsetof(kvd_expr, expr), nullptr, expr_setter),
                  {.label = "Expr"});
    kit::add_attr(c,
                  kit::offset_attr("precision", _kvd_sym_symbol, kAttrFlags, offsetof(kvd_expr, precision), nullptr,
                                   kit::setter(precision_setter)),
                  {.label = "Precision"});
    kit::add_attr(c, kit::offset_attr("verbose", _kvd_sym_long, kAttrFlags, offsetof(kvd_expr, verbose)),
                  {.label = "Verbose"});
    kit::add_attr(c,
                  kit::offset_attr("cache", _kvd_sym_long, kAttrFlags, offsetof(kvd_expr, cache), nullptr,
                                   kit::setter(cache_setter)),
                  {.label = "Cache"});
    kvd_err e = kvd_class_register(c);
    _kvd_expr_class = c;
    return e;
}

}  // namespace kvd::expr
