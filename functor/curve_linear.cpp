// The linear curve: a piecewise linear interpolation of its knots over [0, 1].
#include <cmath>

#include "functor/combine.h"
#include "functor/functor_class.h"
#include "functor/functor_guard.h"
#include "kvd_atom.h"
#include "kvd_functor_curve.h"
#include "kvd_memory.h"

namespace {

using X = kvd_functor_curve_linear;
namespace kit = kvd::kit;

// Interpolates linearly between evenly spaced knots, the first at 0 and the last at 1. One float64
// knot array serves all number types: the templates value and product compute in float32 or
// float64, and fixed input is converted on the way in and out. Several coordinates give the
// product of their curve values. The knots setter replaces the array under a SetterHold and the
// getter reads it under a SharedHold, while the evaluators take neither.
void *g_class_linear = nullptr;

// x clamped into [0, 1] (NaN to 0); segment i of the n - 1, at most n - 2; one fused step. The
// float32 form rounds each knot to float32.
template <class F> F value(const X *x, F v) {
    const long n = x->count;
    // One knot makes no segment, so it gives 0 and not a constant curve.
    if (n < 2 || !x->knots) return 0;
    v = v > F(0) ? (v < F(1) ? v : F(1)) : F(0);
    // With knots 0, 10, 20 and v = 0.25, t is 0.5, the segment is 0 and the result is 0 + 0.5 * 10
    // = 5.
    const F t = v * F(n - 1);
    long i = long(t);
    // At v = 1, t is n - 1 and knots[i + 1] would lie past the end. Stepping back one segment
    // makes the fraction 1, which leads to the last knot.
    if (i > n - 2) i = n - 2;
    const F a = F(x->knots[i]), b = F(x->knots[i + 1]);
    return std::fma(t - F(i), b - a, a);
}

template <class F> F product(const X *x, long n, const F *c) {
    // Without coordinates this is the curve at 0, which is the first knot when there are at least
    // two.
    if (n < 1 || !c) return value(x, F(0));
    F v = value(x, c[0]);
    for (long i = 1; i < n; i++) v *= value(x, c[i]);
    return v;
}

// Gives product the signature that eval_with calls.
double eval64(void *o, long n, const double *c) { return product(static_cast<const X *>(o), n, c); }

// Pointer and count are reset together, so value finds an empty curve and returns 0.
void clear(X *x) {
    if (x->knots) kvd_disposeptr(x->knots);
    x->knots = nullptr;
    x->count = 0;
}

kvd_err get_knots(X *x, void *, long *argc, zav_atom **argv) {
    if (!x) return KVD_ERR_INVALID_PTR;
    kvd::functor::SharedHold hold;
    return kvd::functor::get_float64_list(x->knots, x->count, argc, argv);
}

}  // namespace

extern "C" {

KVD_EXPORT X *kvd_functor_curve_linear_new(void) { return static_cast<X *>(kit::object_alloc(&g_class_linear)); }

KVD_EXPORT kvd_err kvd_functor_curve_linear_free(X *x) {
    if (x) clear(x);
    return KVD_ERR_NONE;
}

// Nothing derived from the knots is stored, as value works from the count on every call.
KVD_EXPORT kvd_err kvd_functor_curve_linear_recalc(X *) { return KVD_ERR_NONE; }

// The old knots go first; an empty list leaves the curve without knots.
KVD_EXPORT kvd_err kvd_functor_curve_linear_setattr_knots(X *x, void *, long argc, zav_atom *argv) {
    if (!x) return KVD_ERR_INVALID_PTR;
    kvd::functor::SetterHold hold;
    if (!hold) return KVD_ERR_GENERIC;
    if (!argv || argc < 0) argc = 0;
    // Checked before the old knots are released, so a list that is too long leaves the curve
    // unchanged.
    if (argc > INT32_MAX) return KVD_ERR_GENERIC;
    clear(x);
    if (argc == 0) return KVD_ERR_NONE;
    auto *k = static_cast<double *>(kvd_newptr(long(sizeof(double)) * argc));
    // The old knots are already gone, so after a failed allocation the curve is empty and
    // evaluates to 0.
    if (!k) return KVD_ERR_INVALID_PTR;
    for (long i = 0; i < argc; i++) k[i] = kvd_atom_getfloat(&argv[i]);
    // The array is attached only once it is filled, and the curve counts as empty until then.
    x->knots = k;
    x->count = int32_t(argc);
    return KVD_ERR_NONE;
}

KVD_EXPORT double kvd_functor_curve_linear_eval_float64_scalar(X *x, double v) { return value(x, v); }

KVD_EXPORT float kvd_functor_curve_linear_eval_float32_scalar(X *x, float v) { return value(x, v); }

KVD_EXPORT int32_t kvd_functor_curve_linear_eval_fixed_scalar(X *x, int32_t v) {
    // Computes in float32, whereas the coordinate-list version uses float64, so the two can differ
    // in the last bits. Values in [0, 1] have at most 17 bits in 16.16, which float32 holds
    // exactly.
    return kvd_functor_float32_to_fixed(value(x, kvd_functor_fixed_to_float32(v)));
}

KVD_EXPORT double kvd_functor_curve_linear_eval_float64(X *x, long count, const double *c) {
    return product(x, count, c);
}

KVD_EXPORT float kvd_functor_curve_linear_eval_float32(X *x, long count, const float *c) {
    return product(x, count, c);
}

// The first 256 coordinates in float64.
KVD_EXPORT int32_t kvd_functor_curve_linear_eval_fixed(X *x, long count, const int32_t *c) {
    // The product is converted back to fixed once, after the last factor.
    return kvd::functor::eval_with(x, count, c, eval64);
}

KVD_EXPORT kvd_err kvd_functor_curve_linear_init(void) {
    static const kvd::functor::Attr attrs[] = {
        {"knots", offsetof(X, knots), kvd::functor::setter(kvd_functor_curve_linear_setattr_knots), &_kvd_sym_float64,
         0, kvd::functor::getter(get_knots)},
    };
    // The empty braces stand where other curves pass their method list: this class adds no
    // methods.
    return kvd::functor::make_class({"kvd_functor_curve_linear", kit::method(kvd_functor_curve_linear_new),
                                     kit::method(kvd_functor_curve_linear_free), long(sizeof(X)), "curve", "linear",
                                     attrs, kit::method(kvd_functor_curve_linear_eval_fixed),
                                     kit::method(kvd_functor_curve_linear_eval_float32),
                                     kit::method(kvd_functor_curve_linear_eval_float64), {}, &g_class_linear});
}

}  // extern "C"
