// The separable filter functors: the product of a one-dimensional kernel over the coordinates.
// lanczossinc and sinc evaluate through the combinators (16.16 by way of float32), mitchell's
// 16.16 goes through float64, the triangle's is integer.
#include "functor/filter_internal.h"

namespace kvd::functor::filter {

// sin(t) / t of the kernels, t already formed.
inline double sinc_of(double t) { return kvd_math_sin(t) / t; }

// lanczossinc and sinc: u = |x / w| and t = π u, the kernel K::of(x, u, t); the float32 kernel
// rounds u and t to float32 and takes the sines in float64. Both evaluate through the scalar
// combinators with their exported scalars, and 16.16 through their float32 method.
template <class X, class K, auto scalar64, auto scalar32, auto method32> struct SincFamily {
    static void recalc(X *x) { x->invwidth = 1 / x->width; }
    // With width 2 and v = 1, u is 0.5 and t is π/2; lanczossinc with alpha 1 then gives (2/π)²,
    // about 0.405.
    static double k64(const X *x, double v) {
        const double u = std::fabs(v * x->invwidth);
        return K::of(x, u, kPi * u);
    }
    static float k32(const X *x, float v) {
        // The order of roundings matters: u is rounded before it is multiplied by π, so t carries
        // that rounding. Passing u as a float also makes the kernel compare it with float32
        // thresholds.
        const float u = float(std::fabs(double(v) * x->invwidth));
        const float t = float(kPi * double(u));
        return float(K::of(x, u, double(t)));
    }
    static int32_t kfixed(const X *x, int32_t v) { return kvd_functor_float32_to_fixed(k32(x, kvd_functor_fixed_to_float32(v))); }
    // The combinator receives the exported scalar, not k64 itself, and calls it with x as its
    // object. The scalar leads back to k64, so both routes give the same kernel.
    static double f64(X *x, long n, const double *c) {
        return kvd_functor_eval_float64_with_scalar_product(x, n, c, fn_cast<kvd_functor_scalar_float64_fn>(scalar64));
    }
    static float f32(X *x, long n, const float *c) {
        return kvd_functor_eval_float32_with_scalar_product(x, n, c, fn_cast<kvd_functor_scalar_float32_fn>(scalar32));
    }
    static int32_t fixed(X *x, long n, const int32_t *c) {
        return kvd_functor_eval_fixed_with_float32(x, n, c, fn_cast<kvd_functor_eval_float32_fn>(method32));
    }
};

struct Lanczos {
    template <class U> static double of(const kvd_functor_filter_lanczossinc *x, U u, double t) {
        // Near the centre sin(t) / t would approach 0 / 0, so its limit 1 is returned instead.
        if (u < U(0.00001)) return 1;
        if (u > U(1)) return 0;
        // alpha stretches only the first factor. The second is the window, which falls to about 0
        // at u = 1, where the cut-off above takes over.
        return sinc_of(x->alpha * t) * sinc_of(t);
    }
};

// No cut-off beyond the width.
struct Sinc {
    // The side lobes stay, negative ones included: with alpha 1, u = 1.5 gives sin(1.5π) / (1.5π),
    // about -0.212.
    template <class U> static double of(const kvd_functor_filter_sinc *x, U u, double t) {
        if (u < U(0.00001)) return 1;
        return sinc_of(x->alpha * t);
    }
};

template <>
struct Filter<kvd_functor_filter_lanczossinc>
    : SincFamily<kvd_functor_filter_lanczossinc, Lanczos, kvd_functor_filter_lanczossinc_eval_float64_scalar,
                 kvd_functor_filter_lanczossinc_eval_float32_scalar, kvd_functor_filter_lanczossinc_eval_float32> {};

template <>
struct Filter<kvd_functor_filter_sinc>
    : SincFamily<kvd_functor_filter_sinc, Sinc, kvd_functor_filter_sinc_eval_float64_scalar,
                 kvd_functor_filter_sinc_eval_float32_scalar, kvd_functor_filter_sinc_eval_float32> {};

template <> struct Filter<kvd_functor_filter_mitchell> {
    using X = kvd_functor_filter_mitchell;
    // The cubics are kept multiplied by 6, and the two scales divide that out again. With b = c =
    // 1/3 the outer coefficients are -7/3, 12, -20 and 32/3, the inner ones 7, -12 and 16/3. Both
    // cubics then give 1/3 at u = 1, or 1/18 after scaling, so the pieces join.
    static void recalc(X *x) {
        const double b = x->b, c = x->c;
        x->invwidth = 1 / x->width;
        x->o3 = -b - 6 * c;
        x->o2 = 6 * b + 30 * c;
        x->o1 = -12 * b - 48 * c;
        x->o0 = 8 * b + 24 * c;
        x->i3 = 12 - 9 * b - 6 * c;
        x->i2 = -18 + 12 * b + 6 * c;
        x->i0 = 6 - 2 * b;
        x->outerscale = 1.0 / 6;
        x->innerscale = 1.0 / 6;
    }
    // The outer cubic holds for every u above 1: no cut-off at |x| = w.
    static double cubic(const X *x, double u) {
        // With the default coefficients this reaches 0 at u = 2 and goes on below it: u = 3 gives
        // -13/18.
        if (u > 1) return (x->o3 * u * u * u + x->o2 * u * u + x->o1 * u + x->o0) * x->outerscale;
        return (x->i3 * u * u * u + x->i2 * u * u + x->i0) * x->innerscale;
    }
    // The factor 2 puts the joint of the two cubics, u = 1, at half the width.
    static double k64(const X *x, double v) { return cubic(x, std::fabs(2 * v * x->invwidth)); }
    static float k32(const X *x, float v) { return float(cubic(x, double(float(std::fabs(2 * double(v) * x->invwidth))))); }
    static int32_t kfixed(const X *x, int32_t v) { return kvd_functor_float64_to_fixed(k64(x, kvd_functor_fixed_to_float64(v))); }
    static double f64(const X *x, long n, const double *c) {
        return product(n, c, [x](double v) { return k64(x, v); });
    }
    static float f32(const X *x, long n, const float *c) {
        return product(n, c, [x](float v) { return k32(x, v); });
    }
    // Takes the object as void * so that fixed can hand it to eval_with as a plain function.
    static double eval64(void *o, long n, const double *c) { return f64(static_cast<const X *>(o), n, c); }
    static int32_t fixed(X *x, long n, const int32_t *c) { return eval_with(x, n, c, eval64); }
};

// w - |x|, never below 0: the peak is the width.
template <> struct Filter<kvd_functor_filter_triangle> {
    using X = kvd_functor_filter_triangle;
    static void recalc(X *x) { x->width_fixed = kvd_functor_float64_to_fixed(x->width); }
    // At width 2, v = 0.5 gives 1.5 and v = 3 gives 0. A NaN fails the comparison and is returned
    // as it is.
    static double k64(const X *x, double v) {
        const double t = x->width - std::fabs(v);
        return t < 0 ? 0 : t;
    }
    static float k32(const X *x, float v) {
        const float t = float(x->width) - std::fabs(v);
        return t < 0 ? 0 : t;
    }
    static int32_t kfixed(const X *x, int32_t v) {
        // Done in 64 bits because the absolute value of the lowest int32, or the difference, may
        // not fit in 32. The result never exceeds width_fixed, so casting it back loses nothing.
        const int64_t t = int64_t(x->width_fixed) - std::abs(int64_t(v));
        return t < 0 ? 0 : int32_t(t);
    }
    static double f64(const X *x, long n, const double *c) {
        return product(n, c, [x](double v) { return k64(x, v); });
    }
    static float f32(const X *x, long n, const float *c) {
        return product(n, c, [x](float v) { return k32(x, v); });
    }
    // Does not use the shared product(): its *= would multiply raw 16.16 integers, and already 1.5
    // * 1.5 (98304 * 98304) overflows int32. kvd_functor_fixed_mul keeps the scale.
    static int32_t fixed(const X *x, long n, const int32_t *c) {
        if (n < 1 || !c) return kfixed(x, 0);
        int32_t v = kfixed(x, c[0]);
        for (long i = 1; i < n; i++) v = kvd_functor_fixed_mul(v, kfixed(x, c[i]));
        return v;
    }
};

}  // namespace kvd::functor::filter

namespace {
// One class slot per member, named as the macros below expect; KVD_FILTER_NEW and KVD_FILTER_INIT
// both take its address.
void *g_class_lanczossinc, *g_class_mitchell, *g_class_sinc, *g_class_triangle;
}  // namespace

// The defaults are pasted in as statements on x, hence the semicolons, and run before recalc so
// that invwidth and the other derived fields match them.
KVD_FILTER_NEW(lanczossinc, x->width = 2; x->alpha = 1)
KVD_FILTER_NEW(mitchell, x->width = 2; x->b = 1.0 / 3; x->c = 1.0 / 3)
KVD_FILTER_NEW(sinc, x->alpha = 1; x->width = 2)
KVD_FILTER_NEW(triangle, x->width = 2)

KVD_FILTER_SCALARS(lanczossinc)
KVD_FILTER_SCALARS(mitchell)
KVD_FILTER_SCALARS(sinc)
KVD_FILTER_SCALARS(triangle)

KVD_FILTER_FRAME(lanczossinc)
KVD_FILTER_FRAME(mitchell)
KVD_FILTER_FRAME(sinc)
KVD_FILTER_FRAME(triangle)

KVD_FILTER_SETTER(lanczossinc, width)
KVD_FILTER_SETTER(lanczossinc, alpha)
KVD_FILTER_SETTER(mitchell, width)
KVD_FILTER_SETTER(mitchell, b)
KVD_FILTER_SETTER(mitchell, c)
KVD_FILTER_SETTER(sinc, width)
KVD_FILTER_SETTER(sinc, alpha)
KVD_FILTER_SETTER(triangle, width)

KVD_FILTER_INIT(lanczossinc, KVD_FILTER_ATTR(lanczossinc, width), KVD_FILTER_ATTR(lanczossinc, alpha))
KVD_FILTER_INIT(mitchell, KVD_FILTER_ATTR(mitchell, width), KVD_FILTER_ATTR(mitchell, b),
                KVD_FILTER_ATTR(mitchell, c))
KVD_FILTER_INIT(sinc, KVD_FILTER_ATTR(sinc, width), KVD_FILTER_ATTR(sinc, alpha))
KVD_FILTER_INIT(triangle, KVD_FILTER_ATTR(triangle, width))
