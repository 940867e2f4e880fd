// The filter family's frame: each member is a Filter<X> traits struct (its evaluators per number
// type, its one-dimensional kernel, its recalc); the macros below stamp out the exported
// functions and the class set-up of every member from it.
#ifndef KVD_FUNCTOR_FILTER_INTERNAL_H
#define KVD_FUNCTOR_FILTER_INTERNAL_H

#include <cmath>

#include "functor/combine.h"
#include "functor/functor_class.h"
#include "functor/functor_guard.h"
#include "functor/functor_internal.h"
#include "kvd_functor_filter.h"
#include "kvd_math.h"

namespace kvd::functor::filter {

// Declared but not defined, so using a member without a specialization fails to compile.
// KVD_FILTER_FRAME needs fixed, f32, f64 and recalc; KVD_FILTER_SCALARS needs k64, k32 and kfixed
// as well, which the box does not offer. The functions are static: all state, including what
// recalc derives, sits in the object x.
template <class X> struct Filter;

// Spelled out here because M_PI is not part of standard C++.
constexpr double kPi = 3.14159265358979323846;

// v = K(x_0), then v × K(x_i): the separable members read a first coordinate whatever the count,
// so without coordinates the value is the kernel at 0.
template <class F, class K> F product(long n, const F *c, K kernel) {
    // A null coordinate pointer counts as no coordinates, whatever n says. The result is then the
    // kernel's centre value, not 1: a triangle of width 2 gives 2.
    if (n < 1 || !c) return kernel(F(0));
    F v = kernel(c[0]);
    // There is no early exit on a zero factor, so a NaN from a later coordinate still reaches the
    // result. With a triangle of width 2, the point (0.5, 1) gives 1.5 * 1 = 1.5.
    for (long i = 1; i < n; i++) v *= kernel(c[i]);
    return v;
}

// Takes the address of the member's class pointer, the same slot that KVD_FILTER_INIT hands to
// make_class. The result can be null, and KVD_FILTER_NEW tests for that before setting defaults.
template <class X> X *alloc(void *const *cls) { return static_cast<X *>(kit::object_alloc(cls)); }

// A setter: the guard, a first atom, nothing for the stored value, else the field and what
// recalc derives from it.
template <class X> kvd_err set_field(X *x, double X::*field, long argc, zav_atom *argv) {
    if (!x) return KVD_ERR_INVALID_PTR;
    // Held until return, so the comparison, the store and the recalc happen under one hold. If it
    // cannot be had, the object is left as it was.
    SetterHold hold;
    if (!hold) return KVD_ERR_GENERIC;
    double v;
    // A missing number is not an error: the call succeeds and changes nothing. A NaN never equals
    // the stored value, so it is stored and recalculated each time it is sent.
    if (!first_float(argc, argv, &v) || v == x->*field) return KVD_ERR_NONE;
    x->*field = v;
    // Has to follow the store, because it reads the new field. Setting a disk's width to 4 makes
    // invradius2 = 1 / (2 * 2) = 0.25; without this call the evaluators would go on using the
    // value derived from the old width.
    Filter<X>::recalc(x);
    return KVD_ERR_NONE;
}

}  // namespace kvd::functor::filter

// Pastes the short member name into its struct name: KVD_FILTER_T(disk) is
// kvd_functor_filter_disk. The other macros use it for the object type and as the argument of
// Filter.
#define KVD_FILTER_T(n) kvd_functor_filter_##n

// The evaluators, free and recalc functions of a member.
#define KVD_FILTER_FRAME(n)                                                                           \
    extern "C" KVD_EXPORT int32_t kvd_functor_filter_##n##_eval_fixed(KVD_FILTER_T(n) *x, long count,  \
                                                                      const int32_t *c) {              \
        return kvd::functor::filter::Filter<KVD_FILTER_T(n)>::fixed(x, count, c);                      \
    }                                                                                                \
    extern "C" KVD_EXPORT float kvd_functor_filter_##n##_eval_float32(KVD_FILTER_T(n) *x, long count,  \
                                                                      const float *c) {                \
        return kvd::functor::filter::Filter<KVD_FILTER_T(n)>::f32(x, count, c);                        \
    }                                                                                                \
    extern "C" KVD_EXPORT double kvd_functor_filter_##n##_eval_float64(KVD_FILTER_T(n) *x, long count, \
                                                                       const double *c) {              \
        return kvd::functor::filter::Filter<KVD_FILTER_T(n)>::f64(x, count, c);                        \
    }                                                                                                \
    extern "C" KVD_EXPORT kvd_err kvd_functor_filter_##n##_free(KVD_FILTER_T(n) *) { return 0; }     \
    extern "C" KVD_EXPORT kvd_err kvd_functor_filter_##n##_recalc(KVD_FILTER_T(n) *x) {              \
        if (x) kvd::functor::filter::Filter<KVD_FILTER_T(n)>::recalc(x);                              \
        return 0;                                                                                    \
    }

// The kernel at one coordinate in each number type.
#define KVD_FILTER_SCALARS(n)                                                                         \
    extern "C" KVD_EXPORT double kvd_functor_filter_##n##_eval_float64_scalar(KVD_FILTER_T(n) *x,     \
                                                                              double v) {              \
        return kvd::functor::filter::Filter<KVD_FILTER_T(n)>::k64(x, v);                               \
    }                                                                                                \
    extern "C" KVD_EXPORT float kvd_functor_filter_##n##_eval_float32_scalar(KVD_FILTER_T(n) *x,      \
                                                                             float v) {               \
        return kvd::functor::filter::Filter<KVD_FILTER_T(n)>::k32(x, v);                               \
    }                                                                                                \
    extern "C" KVD_EXPORT int32_t kvd_functor_filter_##n##_eval_fixed_scalar(KVD_FILTER_T(n) *x,      \
                                                                             int32_t v) {             \
        return kvd::functor::filter::Filter<KVD_FILTER_T(n)>::kfixed(x, v);                            \
    }

// New objects hold consistent defaults: the attributes, then what recalc derives.
#define KVD_FILTER_NEW(n, ...)                                                                        \
    extern "C" KVD_EXPORT KVD_FILTER_T(n) *kvd_functor_filter_##n##_new(void) {                      \
        auto *x = kvd::functor::filter::alloc<KVD_FILTER_T(n)>(&g_class_##n);                         \
        if (!x) return nullptr;                                                                      \
        __VA_ARGS__;                                                                                 \
        kvd::functor::filter::Filter<KVD_FILTER_T(n)>::recalc(x);                                    \
        return x;                                                                                    \
    }

// Exports the setter under the member's and the attribute's name: (gaussian, alpha) becomes
// kvd_functor_filter_gaussian_alpha. The attribute must be a double field of the struct, since
// set_field takes a pointer to a double member. The unnamed second argument is ignored.
#define KVD_FILTER_SETTER(n, attr)                                                                    \
    extern "C" KVD_EXPORT kvd_err kvd_functor_filter_##n##_##attr(KVD_FILTER_T(n) *x, void *, long argc, \
                                                                  zav_atom *argv) {                   \
        return kvd::functor::filter::set_field(x, &KVD_FILTER_T(n)::attr, argc, argv);                 \
    }

// One entry for the attribute list of KVD_FILTER_INIT: the name as text, the field's byte offset
// and its setter. It refers to the function that KVD_FILTER_SETTER defines for the same pair, so
// the struct field, the setter and this entry must share one spelling.
#define KVD_FILTER_ATTR(n, attr)                                                                      \
    kvd::functor::Attr {                                                                              \
        #attr, offsetof(KVD_FILTER_T(n), attr), kvd::functor::setter(kvd_functor_filter_##n##_##attr)  \
    }

// The class: attributes in order, the three evaluators, registered as its name.
#define KVD_FILTER_INIT(n, ...)                                                                       \
    extern "C" KVD_EXPORT kvd_err kvd_functor_filter_##n##_init(void) {                              \
        static const kvd::functor::Attr attrs[] = {__VA_ARGS__};                                      \
        return kvd::functor::make_class(                                                              \
            {"kvd_functor_filter_" #n, kvd::kit::method(kvd_functor_filter_##n##_new),                \
             kvd::kit::method(kvd_functor_filter_##n##_free), long(sizeof(KVD_FILTER_T(n))), "filter", #n, \
             attrs, kvd::kit::method(kvd_functor_filter_##n##_eval_fixed),                             \
             kvd::kit::method(kvd_functor_filter_##n##_eval_float32),                                  \
             kvd::kit::method(kvd_functor_filter_##n##_eval_float64), {}, &g_class_##n});              \
    }

#endif
