// Building blocks of functor evaluators: one number type through another, a one-dimensional
// function folded over the coordinates, lookup tables, and the three-type parameter array. All
// of them sit in the per-cell path: stack arrays only, no allocation, no dispatch.
#include "functor/combine.h"
#include "kvd_memory.h"

namespace {

using kvd::functor::eval_with;

// Evaluates functors by reducing them to simpler functions. One group converts the coordinates to
// another number type, calls the given evaluator and converts its result back, all through
// eval_with. Two more groups send each coordinate through a one-dimensional function or a table
// and join the values with Product or Sum, from left to right. These evaluators keep no state
// between calls. The last pair manages a struct owning three arrays of equal length; init runs
// destroy first, so the struct must come in with null or owned pointers.
struct Product {
    // For int32_t this overload wins over the template, as a non-template function is preferred on
    // an equal match. A bare a * b of two 16.16 values would carry the factor 65536 twice.
    static int32_t apply(int32_t a, int32_t b) { return kvd_functor_fixed_mul(a, b); }
    template <class T> static T apply(T a, T b) { return a * b; }
};
struct Sum {
    static int32_t apply(int32_t a, int32_t b) { return kvd_functor_fixed_add(a, b); }
    template <class T> static T apply(T a, T b) { return a + b; }
};

// Without coordinates the fold has nothing to read: it is f at 0.
template <class Op, class T>
T fold_scalar(void *o, long count, const T *coords, T (*f)(void *, T)) {
    // A missing function gives 0 for products too, not the neutral 1.
    if (!f) return T(0);
    if (count < 1 || !coords) return f(o, T(0));
    // Starting from the first value means no neutral element is needed for the operation or type.
    // Values 2, 3 and 4 give 24 as a product and 9 as a sum; a single coordinate gives f itself.
    T r = f(o, coords[0]);
    for (long i = 1; i < count; i++) r = Op::apply(r, f(o, coords[i]));
    return r;
}

// Keeps the low 16 bits, so the table repeats every 65536 steps, which is 1.0 in 16.16. Negative
// input continues the period: 65536 reads entry 0 and -1 reads entry 65535.
struct Wrap {
    static long index(int32_t c) { return long(uint32_t(c) & 0xffffu); }
};
// Holds the end entries instead of repeating: -1 reads entry 0, and 65536 reads entry 65535.
struct Clip {
    static long index(int32_t c) { return c < 0 ? 0 : c > 65535 ? 65535 : long(c); }
};

// Both index rules yield 0 to 65535, so the table must have 65536 entries whatever range the
// coordinates have.
template <class Index, class Op>
int32_t fold_table(long count, const int32_t *coords, const int32_t *table) {
    if (!table) return 0;
    // Entry 0 is the counterpart of f at 0 in fold_scalar.
    if (count < 1 || !coords) return table[0];
    int32_t r = table[Index::index(coords[0])];
    for (long i = 1; i < count; i++) r = Op::apply(r, table[Index::index(coords[i])]);
    return r;
}

// Takes the pointer by reference to null it, so disposing twice releases the memory once.
template <class T> void dispose(T *&p) {
    if (p) kvd_disposeptr(p);
    p = nullptr;
}

// A count of 0 succeeds without touching p, so p has to be null already. The init function ensures
// that by calling destroy first.
template <class T> bool allocate(T *&p, long count) {
    if (count == 0) return true;  // no elements: no array
    p = static_cast<T *>(kvd_newptr(long(sizeof(T)) * count));
    return p != nullptr;
}

}  // namespace

extern "C" {

// ---- one type through another ----

KVD_EXPORT int32_t kvd_functor_eval_fixed_with_float64(void *o, long count, const int32_t *coords,
                                                       kvd_functor_eval_float64_fn f) {
    // The evaluator f sees at most 256 coordinates; later ones are ignored. A null f gives 0.
    return eval_with(o, count, coords, f);
}
KVD_EXPORT int32_t kvd_functor_eval_fixed_with_float32(void *o, long count, const int32_t *coords,
                                                       kvd_functor_eval_float32_fn f) {
    // A float32 has 24 significant bits, so fixed coordinates of 256.0 and above can lose their
    // lowest bits on the way to f.
    return eval_with(o, count, coords, f);
}
KVD_EXPORT float kvd_functor_eval_float32_with_float64(void *o, long count, const float *coords,
                                                       kvd_functor_eval_float64_fn f) {
    // Widening to float64 is exact, so the only rounding added here is that of the result.
    return eval_with(o, count, coords, f);
}
KVD_EXPORT float kvd_functor_eval_float32_with_fixed(void *o, long count, const float *coords,
                                                     kvd_functor_eval_fixed_fn f) {
    // The coordinates reach f in steps of 1/65536, and finer differences between them are lost.
    return eval_with(o, count, coords, f);
}
KVD_EXPORT double kvd_functor_eval_float64_with_fixed(void *o, long count, const double *coords,
                                                      kvd_functor_eval_fixed_fn f) {
    return eval_with(o, count, coords, f);
}
KVD_EXPORT double kvd_functor_eval_float64_with_float32(void *o, long count, const double *coords,
                                                        kvd_functor_eval_float32_fn f) {
    return eval_with(o, count, coords, f);
}

// ---- a one-dimensional function over every coordinate ----

KVD_EXPORT int32_t kvd_functor_eval_fixed_with_scalar_product(void *o, long count,
                                                              const int32_t *coords,
                                                              kvd_functor_scalar_fixed_fn f) {
    return fold_scalar<Product>(o, count, coords, f);
}
KVD_EXPORT float kvd_functor_eval_float32_with_scalar_product(void *o, long count,
                                                              const float *coords,
                                                              kvd_functor_scalar_float32_fn f) {
    return fold_scalar<Product>(o, count, coords, f);
}
KVD_EXPORT double kvd_functor_eval_float64_with_scalar_product(void *o, long count,
                                                               const double *coords,
                                                               kvd_functor_scalar_float64_fn f) {
    return fold_scalar<Product>(o, count, coords, f);
}
KVD_EXPORT int32_t kvd_functor_eval_fixed_with_scalar_sum(void *o, long count,
                                                          const int32_t *coords,
                                                          kvd_functor_scalar_fixed_fn f) {
    return fold_scalar<Sum>(o, count, coords, f);
}
KVD_EXPORT float kvd_functor_eval_float32_with_scalar_sum(void *o, long count, const float *coords,
                                                          kvd_functor_scalar_float32_fn f) {
    return fold_scalar<Sum>(o, count, coords, f);
}
KVD_EXPORT double kvd_functor_eval_float64_with_scalar_sum(void *o, long count,
                                                           const double *coords,
                                                           kvd_functor_scalar_float64_fn f) {
    return fold_scalar<Sum>(o, count, coords, f);
}

// ---- lookup tables ----

KVD_EXPORT int32_t kvd_functor_eval_fixed_with_lut_wrap_product(void *, long count,
                                                                const int32_t *coords,
                                                                const int32_t *table) {
    return fold_table<Wrap, Product>(count, coords, table);
}
KVD_EXPORT int32_t kvd_functor_eval_fixed_with_lut_wrap_sum(void *, long count,
                                                            const int32_t *coords,
                                                            const int32_t *table) {
    return fold_table<Wrap, Sum>(count, coords, table);
}
KVD_EXPORT int32_t kvd_functor_eval_fixed_with_lut_clip_product(void *, long count,
                                                                const int32_t *coords,
                                                                const int32_t *table) {
    return fold_table<Clip, Product>(count, coords, table);
}
KVD_EXPORT int32_t kvd_functor_eval_fixed_with_lut_clip_sum(void *, long count,
                                                            const int32_t *coords,
                                                            const int32_t *table) {
    return fold_table<Clip, Sum>(count, coords, table);
}

// ---- the three-type array ----

KVD_EXPORT kvd_err kvd_functor_combined_dynarray_init(kvd_functor_combined_dynarray *a, long count) {
    // The upper limit is there because the struct stores the count as int32_t.
    if (!a || count < 0 || count > INT32_MAX) return KVD_ERR_INVALID_PTR;
    kvd_functor_combined_dynarray_destroy(a);
    // The first failure ends the chain. Arrays obtained before it stay in the struct, with count
    // still 0, and the next destroy or init releases them.
    if (!allocate(a->fixed, count) || !allocate(a->float32, count) || !allocate(a->float64, count))
        return KVD_ERR_INVALID_PTR;
    // Set last, so a nonzero count means that all three arrays exist.
    a->count = int32_t(count);
    return KVD_ERR_NONE;
}

// Leaves null pointers and a count of 0, the state init builds on, so a second call changes
// nothing.
KVD_EXPORT kvd_err kvd_functor_combined_dynarray_destroy(kvd_functor_combined_dynarray *a) {
    if (!a) return KVD_ERR_INVALID_PTR;
    dispose(a->fixed);
    dispose(a->float32);
    dispose(a->float64);
    a->count = 0;
    return KVD_ERR_NONE;
}

}  // extern "C"
