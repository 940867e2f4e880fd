// The operator registry: one record per operator name, holding the operand count and the kernel
// for each element type. Built once at start-up from the table below and only read afterwards.
#include "kvd_error.h"
#include "kvd_object.h"
#include "kvd_op_fn.h"
#include "kvd_op_kernels.h"
#include "kvd_op_kernels_cmp.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"

zav_hashtab *_kvd_op_fn_hashtab = nullptr;
void *_kvd_op_fn_class = nullptr;

namespace {

// One line of the table: a name, an optional alias with the same kernels (registered after the
// name), the operand count and the kernels for char, long, float32 and float64.
struct Row {
    const char *name;
    const char *alias;
    long argc;
    kvd_op_vector_fn vector_char, vector_long, vector_float32, vector_float64;
};

#define K_(w, type) kvd_op_vector_##w##_##type
#define ROW(name, alias, argc, c, l, f, d) \
    {name, alias, argc, K_(c, char), K_(l, long), K_(f, float32), K_(d, float64)}
#define ROW_SAME(name, alias, argc, w) ROW(name, alias, argc, w, w, w, w)
#define ROW_INT(name, alias, argc, w) ROW(name, alias, argc, w, w, pass, pass)
#define ROW_FLOAT(name, alias, argc, w) ROW(name, alias, argc, pass, pass, w, w)

constexpr Row kRows[] = {
    ROW_SAME("pass", nullptr, 1, pass),
    ROW_SAME("mult", "*", 2, mult),
    ROW_SAME("div", "/", 2, div),
    ROW("add", "+", 2, adds, add, add, add),
    ROW_SAME("addmod", "+m", 2, add),
    ROW("sub", "-", 2, subs, sub, sub, sub),
    ROW_SAME("submod", "-m", 2, sub),
    ROW_SAME("mod", "%", 2, mod),
    ROW_SAME("min", nullptr, 2, min),
    ROW_SAME("max", nullptr, 2, max),
    ROW_SAME("avg", nullptr, 2, avg),
    ROW("abs", nullptr, 1, pass, abs, abs, abs),
    ROW_SAME("absdiff", nullptr, 2, absdiff),
    ROW_SAME("flippass", "!pass", 2, flippass),
    ROW_SAME("flipdiv", "!/", 2, flipdiv),
    ROW_SAME("flipsub", "!-", 2, flipsub),
    ROW_SAME("flipmod", "!%", 2, flipmod),
    ROW_FLOAT("fold", nullptr, 2, fold),
    ROW_FLOAT("wrap", nullptr, 2, wrap),
    ROW_INT("bitand", "&", 2, bitand),
    ROW_INT("bitor", "|", 2, bitor),
    ROW_INT("bitxor", "^", 2, bitxor),
    ROW_INT("bitnot", "~", 1, bitnot),
    ROW_INT("rshift", ">>", 2, rshift),
    ROW_INT("lshift", "<<", 2, lshift),
    ROW_SAME("and", "&&", 2, and),
    ROW_SAME("or", "||", 2, or),
    ROW_SAME("not", "!", 1, not),
    ROW_SAME("gt", ">", 2, gt),
    ROW_SAME("lt", "<", 2, lt),
    ROW_SAME("gte", ">=", 2, gte),
    ROW_SAME("lte", "<=", 2, lte),
    ROW_SAME("eq", "==", 2, eq),
    ROW_SAME("neq", "!=", 2, neq),
    ROW_SAME("gtp", ">p", 2, gtp),
    ROW_SAME("ltp", "<p", 2, ltp),
    ROW_SAME("gtep", ">=p", 2, gtep),
    ROW_SAME("ltep", "<=p", 2, ltep),
    ROW_SAME("eqp", "==p", 2, eqp),
    ROW_SAME("neqp", "!=p", 2, neqp),
    ROW_FLOAT("sin", nullptr, 1, sin),
    ROW_FLOAT("cos", nullptr, 1, cos),
    ROW_FLOAT("tan", nullptr, 1, tan),
    ROW_FLOAT("asin", nullptr, 1, asin),
    ROW_FLOAT("acos", nullptr, 1, acos),
    ROW_FLOAT("atan", nullptr, 1, atan),
    ROW_FLOAT("atan2", nullptr, 2, atan2),
    ROW_FLOAT("sinh", nullptr, 1, sinh),
    ROW_FLOAT("cosh", nullptr, 1, cosh),
    ROW_FLOAT("tanh", nullptr, 1, tanh),
    ROW_FLOAT("asinh", nullptr, 1, asinh),
    ROW_FLOAT("acosh", nullptr, 1, acosh),
    ROW_FLOAT("atanh", nullptr, 1, atanh),
    ROW_FLOAT("exp", nullptr, 1, exp),
    ROW_FLOAT("exp2", nullptr, 1, exp2),
    ROW_FLOAT("ln", "log", 1, log),
    ROW_FLOAT("log2", nullptr, 1, log2),
    ROW_FLOAT("log10", nullptr, 1, log10),
    ROW_FLOAT("hypot", nullptr, 2, hypot),
    ROW_FLOAT("pow", nullptr, 2, pow),
    ROW_FLOAT("sqrt", nullptr, 1, sqrt),
    ROW_FLOAT("ceil", nullptr, 1, ceil),
    ROW_FLOAT("floor", nullptr, 1, floor),
    ROW_FLOAT("round", nullptr, 1, round),
    ROW_FLOAT("trunc", nullptr, 1, trunc),
};

constexpr long record_count() {
    long n = 0;
    for (const Row &r : kRows) n += r.alias ? 2 : 1;
    return n;
}
static_assert(record_count() == 98);

// A name already present keeps its record.
kvd_err add_record(const Row &r, const char *text) {
    zav_symbol *name = gensym(text);
    if (kvd_op_fn_lookup(name)) return KVD_ERR_NONE;
    kvd_op_fn *x = kvd_op_fn_object_new(name, r.argc);
    if (!x) return KVD_ERR_OUT_OF_MEMORY;
    x->vector_char = r.vector_char;
    x->vector_long = r.vector_long;
    x->vector_float32 = r.vector_float32;
    x->vector_float64 = r.vector_float64;
    return kvd_op_fn_store(name, x);
}

kvd_err build_registry() {
    if (_kvd_op_fn_hashtab) return KVD_ERR_NONE;
    zav_hashtab *h = hashtab_new(0);
    if (!h) return KVD_ERR_OUT_OF_MEMORY;
    // Records live as long as the process; the table never frees them.
    hashtab_flags(h, ZAV_OBEX_NOT_OWNED);
    _kvd_op_fn_hashtab = h;
    kvd_err first = KVD_ERR_NONE;
    for (const Row &r : kRows) {
        kvd_err e = add_record(r, r.name);
        if (r.alias && e == KVD_ERR_NONE) e = add_record(r, r.alias);
        if (first == KVD_ERR_NONE) first = e;
    }
    if (first != KVD_ERR_NONE)
        object_error(nullptr, "kvd_op_fn: couldn't build the operator registry");
    return first;
}

}  // namespace

void kvd_op_vector_ignore(long, void *, const kvd_op_vecdesc *, const kvd_op_vecdesc *,
                          const kvd_op_vecdesc *) {}

kvd_op_fn *kvd_op_fn_object_new(zav_symbol *name, long argc) {
    if (!_kvd_op_fn_class) return nullptr;
    auto *x = static_cast<kvd_op_fn *>(kvd_object_alloc(_kvd_op_fn_class));
    if (!x) return nullptr;
    x->name = name;
    x->argc = argc;
    x->vector_char = kvd_op_vector_ignore;
    x->vector_long = kvd_op_vector_ignore;
    x->vector_float32 = kvd_op_vector_ignore;
    x->vector_float64 = kvd_op_vector_ignore;
    return x;
}

void kvd_op_fn_object_free(kvd_op_fn *) {}

kvd_err kvd_op_fn_init(void) {
    // Starting the library here first means that a start-up reaching this function from within
    // (through kvd_op_init) has already made the class when the call below returns.
    initialize();
    if (!_kvd_op_fn_class) {
        void *c = kvd_class_new("kvd_op_fn", KVD_METHOD(kvd_op_fn_object_new),
                                KVD_METHOD(kvd_op_fn_object_free), (long)sizeof(kvd_op_fn),
                                A_CANT, 0);
        if (!c) return KVD_ERR_OUT_OF_MEMORY;
        kvd_err e = kvd_class_register(c);
        if (e != KVD_ERR_NONE) return e;
        _kvd_op_fn_class = c;
    }
    return build_registry();
}

void kvd_op_vector_init(void) {
    if (_kvd_op_fn_class) build_registry();
    else kvd_op_fn_init();
}

kvd_op_fn *kvd_op_fn_lookup(zav_symbol *name) {
    void *v = nullptr;
    if (!_kvd_op_fn_hashtab || !name) return nullptr;
    if (hashtab_lookup(_kvd_op_fn_hashtab, name, &v) != ZAV_ERR_NONE) return nullptr;
    return static_cast<kvd_op_fn *>(v);
}

kvd_err kvd_op_fn_store(zav_symbol *name, kvd_op_fn *record) {
    if (!name || !record) return KVD_ERR_INVALID_PTR;
    if (!_kvd_op_fn_hashtab) {
        const kvd_err e = kvd_op_fn_init();
        if (!_kvd_op_fn_hashtab) return e != KVD_ERR_NONE ? e : (kvd_err)KVD_ERR_GENERIC;
    }
    if (kvd_op_fn_lookup(name)) return KVD_ERR_GENERIC;
    return kvd_err_from_zav_err(hashtab_store(_kvd_op_fn_hashtab, name, record));
}

kvd_op_vector_fn kvd_op_sym2fn(zav_symbol *name, zav_symbol *type) {
    const kvd_op_fn *x = kvd_op_fn_lookup(name);
    kvd_op_vector_fn fn = nullptr;
    if (x && type) {
        if (type == _kvd_sym_char) fn = x->vector_char;
        else if (type == _kvd_sym_long) fn = x->vector_long;
        else if (type == _kvd_sym_float32) fn = x->vector_float32;
        else if (type == _kvd_sym_float64) fn = x->vector_float64;
    }
    return fn ? fn : kvd_op_vector_ignore;
}
