// The operator registry: one record per operator name, holding the operand count and the kernel
// for each element type. Built once at start-up from the operator table (kvd_op_table.h) and only
// read afterwards.
#include "kvd_error.h"
#include "kvd_object.h"
#include "kvd_op_fn.h"
#include "kvd_op_kernels.h"
#include "kvd_op_kernels_cmp.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"
#include "runtime/kit_class.h"
#include "runtime/kit_elem.h"

namespace kit = kvd::kit;

zav_hashtab *_kvd_op_fn_hashtab = nullptr;
void *_kvd_op_fn_class = nullptr;

namespace {

// One line of the operator table: a name, an optional alias with the same kernels (registered
// after the name), the operand count and the kernels in the element table's order of the numeric
// types (char, long, float32, float64).
struct Row {
    const char *name;
    const char *alias;
    long argc;
    kvd_op_vector_fn kernel[kit::kNumericCount];
};

#define KVD_OP_RECORD_(name, alias, argc, c, l, f, d, menu, aliasmenu, forward)                    \
    {name, alias, argc,                                                                            \
     {kvd_op_vector_##c##_char, kvd_op_vector_##l##_long, kvd_op_vector_##f##_float32,            \
      kvd_op_vector_##d##_float64}},
constexpr Row kRows[] = {KVD_OP_ROWS(KVD_OP_RECORD_)};
#undef KVD_OP_RECORD_

// A record's kernel of each numeric type, in the same order.
constexpr kvd_op_vector_fn kvd_op_fn::*kKernelFields[kit::kNumericCount] = {
    &kvd_op_fn::vector_char, &kvd_op_fn::vector_long, &kvd_op_fn::vector_float32, &kvd_op_fn::vector_float64};

constexpr long record_count() {
    long n = 0;
    for (const Row &r : kRows) n += r.alias ? 2 : 1;
    return n;
}
static_assert(record_count() == KVD_OP_RECORD_COUNT);

// A name already present keeps its record.
kvd_err add_record(const Row &r, const char *text) {
    zav_symbol *name = gensym(text);
    if (kvd_op_fn_lookup(name)) return KVD_ERR_NONE;
    kvd_op_fn *x = kvd_op_fn_object_new(name, r.argc);
    if (!x) return KVD_ERR_OUT_OF_MEMORY;
    for (size_t i = 0; i < kit::kNumericCount; i++) x->*kKernelFields[i] = r.kernel[i];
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
    auto *x = static_cast<kvd_op_fn *>(kit::object_alloc(&_kvd_op_fn_class));
    if (!x) return nullptr;
    x->name = name;
    x->argc = argc;
    for (kvd_op_vector_fn kvd_op_fn::*f : kKernelFields) x->*f = kvd_op_vector_ignore;
    return x;
}

void kvd_op_fn_object_free(kvd_op_fn *) {}

kvd_err kvd_op_fn_init(void) {
    // Starting the library here first means that a start-up reaching this function from within
    // (through kvd_op_init) has already made the class when the call below returns.
    initialize();
    if (!_kvd_op_fn_class) {
        void *c = kit::class_new({"kvd_op_fn", kit::method(kvd_op_fn_object_new), kit::method(kvd_op_fn_object_free),
                                  long(sizeof(kvd_op_fn))});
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
    const kit::Elem e = kit::elem_of(type);
    kvd_op_vector_fn fn = x && kit::is_numeric(e) ? x->*kKernelFields[size_t(e)] : nullptr;
    return fn ? fn : kvd_op_vector_ignore;
}
