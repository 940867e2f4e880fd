/* The functor library: the interface every functor class offers, the registry that finds
 * functor classes by name, the combinators functors build their evaluators from, and the 16.16
 * fixed-point helpers every family uses.
 *
 * A functor computes one scalar from a point of `count` coordinates in three number types:
 * 16.16 fixed point (int32_t, 65536 is 1.0), float32 and float64. Its class has the private
 * methods "evalfixed", "evalfloat32" and "evalfloat64" of the matching evaluator types below;
 * callers evaluate through the class's interface table, without dispatch. */
#ifndef KVD_FUNCTOR_H
#define KVD_FUNCTOR_H

#include <stdint.h>

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- evaluators ---- */

typedef int32_t (*kvd_functor_eval_fixed_fn)(void *o, long count, const int32_t *coords);
typedef float (*kvd_functor_eval_float32_fn)(void *o, long count, const float *coords);
typedef double (*kvd_functor_eval_float64_fn)(void *o, long count, const double *coords);

/* One-dimensional functions that the scalar combinators apply to each coordinate. */
typedef int32_t (*kvd_functor_scalar_fixed_fn)(void *o, int32_t x);
typedef float (*kvd_functor_scalar_float32_fn)(void *o, float x);
typedef double (*kvd_functor_scalar_float64_fn)(void *o, double x);

/* The evaluators of one class, in this order. The _1d, _2d and _3d entries take the general
 * entry's arguments and are called with counts 1, 2 and 3. */
typedef struct kvd_functor_interface {
    kvd_functor_eval_fixed_fn evalfixed;
    kvd_functor_eval_fixed_fn evalfixed_1d;
    kvd_functor_eval_fixed_fn evalfixed_2d;
    kvd_functor_eval_fixed_fn evalfixed_3d;
    kvd_functor_eval_float32_fn evalfloat32;
    kvd_functor_eval_float32_fn evalfloat32_1d;
    kvd_functor_eval_float32_fn evalfloat32_2d;
    kvd_functor_eval_float32_fn evalfloat32_3d;
    kvd_functor_eval_float64_fn evalfloat64;
    kvd_functor_eval_float64_fn evalfloat64_1d;
    kvd_functor_eval_float64_fn evalfloat64_2d;
    kvd_functor_eval_float64_fn evalfloat64_3d;
} kvd_functor_interface;

/* How composite functors and the functor operators hold a functor: the holder owns the object
 * (kvd_object_free); the interface belongs to the class. */
typedef struct kvd_functor_wrapper {
    void *object;
    kvd_functor_interface *interface;
} kvd_functor_wrapper;

/* Functor classes by name: each class under its plain name (the first class to claim it keeps
 * it) and under "<category>.<name>". Entries are only added. */
typedef struct kvd_functor_registry {
    zav_hashtab *classes;
} kvd_functor_registry;

/* Coordinates the default evaluators, "eval" and the type combinators pass on. */
#define KVD_FUNCTOR_MAXCOORDS 256
/* Coordinates of per-coordinate data a functor keeps, and the most the operators pass. */
#define KVD_FUNCTOR_MAXDIMS 32

/* ---- what a family's header declares for each class ----
 * The object is the struct kvd_functor_<family>_<name>; the class exports its initialiser, new and
 * free functions, recalc and the three evaluators bound as "evalfixed", "evalfloat32" and
 * "evalfloat64"; members with a one-dimensional kernel also the scalars; attribute setters return
 * 'INVP' for a null object and 'EROR' inside an evaluation. */
#define KVD_FUNCTOR_CLASS_FUNCTIONS(family, n)                                                     \
    KVD_EXPORT kvd_err kvd_functor_##family##_##n##_init(void);                                   \
    KVD_EXPORT kvd_functor_##family##_##n *kvd_functor_##family##_##n##_new(void);                \
    KVD_EXPORT kvd_err kvd_functor_##family##_##n##_free(kvd_functor_##family##_##n *x);          \
    KVD_EXPORT kvd_err kvd_functor_##family##_##n##_recalc(kvd_functor_##family##_##n *x);        \
    KVD_EXPORT int32_t kvd_functor_##family##_##n##_eval_fixed(kvd_functor_##family##_##n *x,     \
                                                               long count, const int32_t *coords); \
    KVD_EXPORT float kvd_functor_##family##_##n##_eval_float32(kvd_functor_##family##_##n *x,     \
                                                               long count, const float *coords);   \
    KVD_EXPORT double kvd_functor_##family##_##n##_eval_float64(kvd_functor_##family##_##n *x,    \
                                                                long count, const double *coords);
#define KVD_FUNCTOR_CLASS_SCALARS(family, n)                                                       \
    KVD_EXPORT double kvd_functor_##family##_##n##_eval_float64_scalar(                           \
        kvd_functor_##family##_##n *x, double v);                                                 \
    KVD_EXPORT float kvd_functor_##family##_##n##_eval_float32_scalar(                            \
        kvd_functor_##family##_##n *x, float v);                                                  \
    KVD_EXPORT int32_t kvd_functor_##family##_##n##_eval_fixed_scalar(                            \
        kvd_functor_##family##_##n *x, int32_t v);
#define KVD_FUNCTOR_CLASS_SETTER(family, n, attr)                                                  \
    KVD_EXPORT kvd_err kvd_functor_##family##_##n##_##attr(kvd_functor_##family##_##n *x, void *a, \
                                                           long argc, zav_atom *argv);

/* ---- start-up and classes ---- */

/* Creates the registry and sets up every built-in functor class and the functor operators. */
KVD_EXPORT kvd_err kvd_functor_init(void);
/* Completes a functor class after its own methods and attributes were added and before
 * kvd_class_register: category list, default evaluators, aliases, "eval", "evaluate",
 * "setattr", interface table, registry names. 'INVP' for a null class or text. */
KVD_EXPORT kvd_err kvd_functor_setup_class(void *c, const char *category, const char *name);
/* Appends a category to the class's list ('EROR' when there is no list and none can be made). */
KVD_EXPORT kvd_err kvd_functor_addcategory(void *c, zav_symbol *category);
/* The class's list of category symbols (a host linked list), or null. */
KVD_EXPORT zav_linklist *kvd_functor_getcategorylist(void *c);
KVD_EXPORT long kvd_functor_category_match(void *c, zav_symbol *category);
/* 1 when a and b are the same pointer: the list search's comparison. */
KVD_EXPORT long kvd_functor_category_symcompare(void *a, void *b);
/* A new list (owned by the caller, not its classes) of the registered classes of the category
 * (every class when null), one entry per registry name; null when nothing matches. */
KVD_EXPORT zav_linklist *kvd_functor_classlist_in_category(zav_symbol *category);

/* ---- lookups and objects ---- */

/* The class registered under the name; with a category, only a class that has it. */
KVD_EXPORT void *kvd_functor_lookup(zav_symbol *category, zav_symbol *name);
/* The exact name, else the text after each "." from left to right; `reserved` is not used. */
KVD_EXPORT void *kvd_functor_lookup_relaxed(void *reserved, zav_symbol *name);
/* Makes an object of the class the relaxed lookup finds and hands out its class's interface.
 * 'INVP' for a null argument, an unknown name, a failed creation or a class without interface
 * (the object, when made, stays in *object and belongs to the caller). */
KVD_EXPORT kvd_err kvd_functor_new_object_with_interface(void **object,
                                                         kvd_functor_interface **interface,
                                                         void *reserved, zav_symbol *name);
/* Frees the wrapper's object and clears the wrapper, then fills it from the name. */
KVD_EXPORT kvd_err kvd_functor_wrapper_init(kvd_functor_wrapper *w, void *reserved,
                                            zav_symbol *name);

/* ---- methods every completed class has ---- */

/* Default "evalfixed" and "evalfloat32": the first 256 coordinates converted, the object's
 * "evalfloat64", the result converted back. */
KVD_EXPORT int32_t kvd_functor_eval_fixed(void *o, long count, const int32_t *coords);
KVD_EXPORT float kvd_functor_eval_float32(void *o, long count, const float *coords);
/* "eval" and "evaluate": the atoms (at most 256) as float32 coordinates through "evalfloat32",
 * the value as one float atom. */
KVD_EXPORT kvd_err kvd_functor_eval_typed(void *o, zav_symbol *s, long argc, zav_atom *argv,
                                          zav_atom *rv);
/* "setattr" <name> <values...>: a sub-functor's "setattr" when the class's "subfunctor" answers
 * one for the name and values follow, else the functor's own attribute. 'EROR' without a
 * usable first symbol. */
KVD_EXPORT kvd_err kvd_functor_setattr(void *o, zav_symbol *s, long argc, zav_atom *argv);

/* ---- combinators ---- */

/* One number type through an evaluator of another: the first 256 coordinates converted (a count
 * below 1 passed on with nothing converted), the result converted back. */
KVD_EXPORT int32_t kvd_functor_eval_fixed_with_float64(void *o, long count, const int32_t *coords,
                                                       kvd_functor_eval_float64_fn f);
KVD_EXPORT int32_t kvd_functor_eval_fixed_with_float32(void *o, long count, const int32_t *coords,
                                                       kvd_functor_eval_float32_fn f);
KVD_EXPORT float kvd_functor_eval_float32_with_float64(void *o, long count, const float *coords,
                                                       kvd_functor_eval_float64_fn f);
KVD_EXPORT float kvd_functor_eval_float32_with_fixed(void *o, long count, const float *coords,
                                                     kvd_functor_eval_fixed_fn f);
KVD_EXPORT double kvd_functor_eval_float64_with_fixed(void *o, long count, const double *coords,
                                                      kvd_functor_eval_fixed_fn f);
KVD_EXPORT double kvd_functor_eval_float64_with_float32(void *o, long count, const double *coords,
                                                        kvd_functor_eval_float32_fn f);

/* f over every coordinate, combined by product (the 16.16 product for fixed) or sum (wrapping
 * 32-bit addition for fixed). A count below 1 gives f(o, 0). */
KVD_EXPORT int32_t kvd_functor_eval_fixed_with_scalar_product(void *o, long count,
                                                              const int32_t *coords,
                                                              kvd_functor_scalar_fixed_fn f);
KVD_EXPORT float kvd_functor_eval_float32_with_scalar_product(void *o, long count,
                                                              const float *coords,
                                                              kvd_functor_scalar_float32_fn f);
KVD_EXPORT double kvd_functor_eval_float64_with_scalar_product(void *o, long count,
                                                               const double *coords,
                                                               kvd_functor_scalar_float64_fn f);
KVD_EXPORT int32_t kvd_functor_eval_fixed_with_scalar_sum(void *o, long count,
                                                          const int32_t *coords,
                                                          kvd_functor_scalar_fixed_fn f);
KVD_EXPORT float kvd_functor_eval_float32_with_scalar_sum(void *o, long count, const float *coords,
                                                          kvd_functor_scalar_float32_fn f);
KVD_EXPORT double kvd_functor_eval_float64_with_scalar_sum(void *o, long count,
                                                           const double *coords,
                                                           kvd_functor_scalar_float64_fn f);

/* Entries of a 65536-entry 16.16 table, indexed by each coordinate's low 16 bits (wrap) or by
 * the coordinate clamped into 0..65535 (clip), combined by product or sum. A count below 1 gives
 * table[0]. The object is not used. */
KVD_EXPORT int32_t kvd_functor_eval_fixed_with_lut_wrap_product(void *o, long count,
                                                                const int32_t *coords,
                                                                const int32_t *table);
KVD_EXPORT int32_t kvd_functor_eval_fixed_with_lut_wrap_sum(void *o, long count,
                                                            const int32_t *coords,
                                                            const int32_t *table);
KVD_EXPORT int32_t kvd_functor_eval_fixed_with_lut_clip_product(void *o, long count,
                                                                const int32_t *coords,
                                                                const int32_t *table);
KVD_EXPORT int32_t kvd_functor_eval_fixed_with_lut_clip_sum(void *o, long count,
                                                            const int32_t *coords,
                                                            const int32_t *table);

/* One array of parameters in the three number types, embedded in its owner, which fills it.
 * The arrays come from kvd_newptr and belong to the record. */
typedef struct kvd_functor_combined_dynarray {
    int32_t *fixed;
    float *float32;
    double *float64;
    int32_t count;
} kvd_functor_combined_dynarray;

/* One parameter in the three number types: the float64 value, its float32 rounding and its
 * 16.16 value (truncated toward zero, saturated). */
typedef struct kvd_functor_triple {
    int32_t fixed;
    float float32;
    double float64;
} kvd_functor_triple;

/* Frees the arrays, then allocates three of count elements. 'INVP' for a null record, a
 * negative count or a failed allocation (the arrays made so far stay, the count is 0). */
KVD_EXPORT kvd_err kvd_functor_combined_dynarray_init(kvd_functor_combined_dynarray *a, long count);
KVD_EXPORT kvd_err kvd_functor_combined_dynarray_destroy(kvd_functor_combined_dynarray *a);

/* ---- 16.16 fixed point ----
 * Floating to integer conversions truncate toward zero and saturate at the int32 limits; NaN
 * gives 0. Integer arithmetic wraps in 32 bits. */

static inline int32_t kvd_functor_sat_int32(double v) {
    if (v > -2147483649.0 && v < 2147483648.0) return (int32_t)v; /* NaN fails both tests */
    return v != v ? 0 : v > 0 ? INT32_MAX : INT32_MIN;
}

static inline int32_t kvd_functor_sat_int32_f(float v) {
    if (v >= -2147483648.0f && v < 2147483648.0f) return (int32_t)v;
    return v != v ? 0 : v > 0 ? INT32_MAX : INT32_MIN;
}

static inline double kvd_functor_fixed_to_float64(int32_t v) { return (double)v * 1.52587890625e-5; }

static inline float kvd_functor_fixed_to_float32(int32_t v) { return (float)v * 1.52587890625e-5f; }

static inline int32_t kvd_functor_float64_to_fixed(double v) {
    return kvd_functor_sat_int32(v * 65536.0);
}

static inline int32_t kvd_functor_float32_to_fixed(float v) {
    return kvd_functor_sat_int32_f(v * 65536.0f);
}

/* ((a >> 4) * (b >> 4)) >> 8: 12 fractional bits of each factor; wraps once the magnitude of
 * the real product reaches 128. */
static inline int32_t kvd_functor_fixed_mul(int32_t a, int32_t b) {
    return (int32_t)((uint32_t)(a >> 4) * (uint32_t)(b >> 4)) >> 8;
}

static inline int32_t kvd_functor_fixed_add(int32_t a, int32_t b) {
    return (int32_t)((uint32_t)a + (uint32_t)b);
}

#ifdef __cplusplus
}
#endif

#endif
