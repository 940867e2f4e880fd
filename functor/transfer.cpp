// Transfer functors: each class is its curve g in float64 and float32 (Curve<X> below); one
// frame multiplies g over the coordinates in each number type. 16.16 evaluation goes through
// float64 (the sine through its table, transfer_sine.cpp).
#include "kvd_functor_transfer.h"

#include <cmath>
#include <type_traits>
#include <utility>

#include "functor/combine.h"
#include "functor/functor_class.h"
#include "functor/functor_guard.h"
#include "functor/functor_internal.h"
#include "kvd_math.h"

namespace kvd::functor::transfer {

// ---- curves ----

template <class X> struct Curve;

// k is 1 / beta - 2, which makes the curve pass through beta at 0.5 while 0 and 1 stay fixed. With
// beta 0.25, k is 2 and g(0.5) = 0.5 / (2 * 0.5 + 1) = 0.25.
template <> struct Curve<kvd_functor_transfer_bias> {
    static double g64(const kvd_functor_transfer_bias *x, double v) { return v / (x->k * (1 - v) + 1); }
    static float g32(const kvd_functor_transfer_bias *x, float v) {
        // Only 1 - v is rounded to float32; the division runs in float64 and is rounded once at
        // the end.
        const float omx = 1.0f - v;
        return float(double(v) / (x->k * double(omx) + 1));
    }
};

// Coordinates and t are rounded to float32 and t - x formed in float32 in every variant; the
// float32 method alone also divides in float32.
template <class Q> Q gain(double k, float v) {
    // t changes sign at 0.5, so the two halves mirror each other. With k = 2, v = 0.25 gives t = 1
    // and 0.25 / 2 = 0.125, while v = 0.75 gives t = -1 and -1.75 / -2 = 0.875. At exactly 0.5 the
    // second form gives -0.5 / -1 = 0.5, so the halves meet.
    const float t = float(k * (1.0 - 2.0 * double(v)));
    if (v < 0.5f) return Q(v) / (Q(t) + Q(1));
    return Q(t - v) / (Q(t) - Q(1));
}
template <> struct Curve<kvd_functor_transfer_gain> {
    static double g64(const kvd_functor_transfer_gain *x, double v) { return gain<double>(x->k, float(v)); }
    static float g32(const kvd_functor_transfer_gain *x, float v) { return gain<float>(x->k, v); }
    // scalar_fixed finds this method and prefers it to its float32 route, so the 16.16 scalar
    // divides in float64.
    static int32_t gfix(const kvd_functor_transfer_gain *x, int32_t v) {
        return kvd_functor_float64_to_fixed(gain<double>(x->k, kvd_functor_fixed_to_float32(v)));
    }
};

// Evaluates a + b*v + c*v^2 + d*v^3 from the highest power down. The default 0, 0, 3, -2 gives
// 3v^2 - 2v^3, so 0.25 becomes 0.1875 - 0.03125 = 0.15625.
template <> struct Curve<kvd_functor_transfer_cubic> {
    // Only the presence of this member matters: the fused test below looks for the name and not
    // its value.
    static constexpr bool kFused = true;  // gradient noise's default filter: its cost counts
    static double g64(const kvd_functor_transfer_cubic *x, double v) {
        // std::fma rounds once per step with or without an FMA instruction, so the choice of copy
        // is about speed. Writing this as plain multiply and add would change low bits.
        return std::fma(std::fma(std::fma(x->d, v, x->c), v, x->b), v, x->a);
    }
    static float g32(const kvd_functor_transfer_cubic *x, float v) {
        return std::fma(std::fma(std::fma(x->d32, v, x->c32), v, x->b32), v, x->a32);
    }
};

// The same nesting with two more terms, but with plain multiply and add and no kFused, so it takes
// the ordinary evaluators. The default 10v^3 - 15v^4 + 6v^5 gives 1.25 - 0.9375 + 0.1875 = 0.5 at
// 0.5.
template <> struct Curve<kvd_functor_transfer_quintic> {
    static double g64(const kvd_functor_transfer_quintic *x, double v) {
        return ((((x->f * v + x->e) * v + x->d) * v + x->c) * v + x->b) * v + x->a;
    }
    static float g32(const kvd_functor_transfer_quintic *x, float v) {
        return ((((x->f32 * v + x->e32) * v + x->d32) * v + x->c32) * v + x->b32) * v + x->a32;
    }
};

// v is not clamped, so coordinates outside 0 to 1 carry on along the line: low 2 and high 4 give
// 2.5 at 0.25 and 5 at 1.5.
template <> struct Curve<kvd_functor_transfer_linear> {
    static double g64(const kvd_functor_transfer_linear *x, double v) { return x->low + v * (x->high - x->low); }
    static float g32(const kvd_functor_transfer_linear *x, float v) { return float(g64(x, v)); }
};

template <> struct Curve<kvd_functor_transfer_pulse> {
    // low is inside and high is outside, so pulses that share an edge do not overlap and equal
    // edges give 0 everywhere. A NaN fails both comparisons and also gives 0.
    static double g64(const kvd_functor_transfer_pulse *x, double v) { return x->low <= v && v < x->high ? 1 : 0; }
    // Compares in float64 against the full edge: 0.1f is slightly above 0.1, so it counts as
    // inside a pulse whose low is 0.1.
    static float g32(const kvd_functor_transfer_pulse *x, float v) { return float(g64(x, v)); }
};

template <> struct Curve<kvd_functor_transfer_step> {
    // The threshold itself gives 1, and so does NaN, because the comparison is then false.
    static double g64(const kvd_functor_transfer_step *x, double v) { return v < x->threshold ? 0 : 1; }
    static float g32(const kvd_functor_transfer_step *x, float v) { return float(g64(x, v)); }
};

// The edges are tested before dividing, so equal edges make a step, not a division by zero.
template <class Q> Q ramp(Q t) { return t * t * (Q(3) - Q(2) * t); }

template <> struct Curve<kvd_functor_transfer_smoothstep> {
    // The position between the edges is worked out in float64 for both versions, and only the ramp
    // runs in Q. Edges 2 and 4 with v = 2.5 give t = 0.25 and 0.0625 * 2.5 = 0.15625. A NaN passes
    // both tests and comes out as NaN.
    template <class Q> static Q g(const kvd_functor_transfer_smoothstep *x, double v) {
        if (v < x->low) return 0;
        if (v >= x->high) return 1;
        return ramp(Q((v - x->low) / (x->high - x->low)));
    }
    static double g64(const kvd_functor_transfer_smoothstep *x, double v) { return g<double>(x, v); }
    static float g32(const kvd_functor_transfer_smoothstep *x, float v) { return g<float>(x, v); }
};

// Rises from startlow to starthigh, holds 1 until endlow, and falls to 0 at endhigh. The default
// edges give 0.5 at 0.05, 1 at 0.5 and about 0.5 at 0.95. Each pair must be in order, which
// order_pairs sees to.
template <> struct Curve<kvd_functor_transfer_smoothpulse> {
    template <class Q> static Q g(const kvd_functor_transfer_smoothpulse *x, double v) {
        if (v < x->startlow || v >= x->endhigh) return 0;
        // The rise is tested before the plateau and the fall, so if starthigh lies above endlow
        // the rise holds up to starthigh and the fall is joined partway down. Reaching a division
        // means v is below the upper edge and not below the lower one, so the divisor is above
        // zero.
        if (v < x->starthigh) return ramp(Q((v - x->startlow) / (x->starthigh - x->startlow)));
        if (v < x->endlow) return 1;
        return Q(1) - ramp(Q((v - x->endlow) / (x->endhigh - x->endlow)));
    }
    static double g64(const kvd_functor_transfer_smoothpulse *x, double v) { return g<double>(x, v); }
    static float g32(const kvd_functor_transfer_smoothpulse *x, float v) { return g<float>(x, v); }
};

// x - floor(x), floor taken through a 32-bit truncation (saturating, so |x| >= 2^31 and NaN are
// defined: they leave [0, 1) as the integer range runs out).
template <class Q> Q saw(Q v) {
    Q whole;
    if constexpr (std::is_same_v<Q, float>) whole = Q(kvd_functor_sat_int32_f(v));
    else whole = Q(kvd_functor_sat_int32(v));
    // Truncation goes toward zero, so negative fractions need one more step down: -0.25 truncates
    // to 0, becomes -1 and gives 0.75. Whole negatives such as -2 are already their own floor;
    // without the second test they would give 1 instead of 0.
    if (v < 0 && whole != v) whole -= 1;
    return v - whole;
}
template <> struct Curve<kvd_functor_transfer_saw> {
    static double g64(const kvd_functor_transfer_saw *, double v) { return saw(v); }
    static float g32(const kvd_functor_transfer_saw *, float v) { return saw(v); }
};

// Folds the line at the threshold. With the default 0.5 and 2, both 0 and 1 give 1, 0.25 gives
// 0.5, and 0.5 gives 0. The float32 version reads its own copies, so the setters must keep them in
// step.
template <> struct Curve<kvd_functor_transfer_solarize> {
    static double g64(const kvd_functor_transfer_solarize *x, double v) { return std::fabs(v - x->threshold) * x->scale; }
    static float g32(const kvd_functor_transfer_solarize *x, float v) { return std::fabs(v - x->threshold32) * x->scale32; }
};

// There is no g32, so eval32 and scalar_fixed cannot be used with this curve; its float32
// evaluator goes through eval64 instead.
template <> struct Curve<kvd_functor_transfer_sine> {
    static double g64(const kvd_functor_transfer_sine *, double v) { return kvd_math_sin(6.283185307179586 * v); }
};

// ---- the frame ----

template <class X> double eval64(void *o, long count, const double *c) {
    const X *x = static_cast<const X *>(o);
    // With no coordinates the result is g(0), not the empty product 1, so a default step gives 0
    // here.
    if (count < 1) return Curve<X>::g64(x, 0);
    double r = Curve<X>::g64(x, c[0]);
    // A zero factor does not end the loop, so a NaN or infinity from a later coordinate still
    // shows in the result. Two coordinates of 0.5 through the default smoothstep give 0.5 * 0.5 =
    // 0.25.
    for (long i = 1; i < count; i++) r *= Curve<X>::g64(x, c[i]);
    return r;
}

// Each factor and each product is float32, so the result can differ in its last bits from eval64
// rounded afterwards.
template <class X> float eval32(void *o, long count, const float *c) {
    const X *x = static_cast<const X *>(o);
    if (count < 1) return Curve<X>::g32(x, 0);
    float r = Curve<X>::g32(x, c[0]);
    for (long i = 1; i < count; i++) r *= Curve<X>::g32(x, c[i]);
    return r;
}

template <class X> int32_t evalfixed(void *o, long count, const int32_t *c) {
    // Hands over eval64 itself and not dispatch64, and does not use gfix. With one coordinate this
    // may therefore differ in the last bit from the 16.16 scalar, which for most curves works in
    // float32.
    return eval_with(o, count, c, eval64<X>);
}

// Curves that fuse: the copies compiled for FMA where the processor has it.
template <class X> constexpr bool fused = requires { Curve<X>::kFused; };
#if KVD_FUNCTOR_FMA_DISPATCH
// The FMA copies must be reached only after cpu_has_fma() has said yes, since other processors
// would stop on the instruction. The target applies to code inlined into this function; a plain
// call to eval64 would run the ordinary copy.
template <class X> KVD_FUNCTOR_FMA_TARGET double eval64_fma(void *o, long count, const double *c) {
    return eval64<X>(o, count, c);
}
template <class X> KVD_FUNCTOR_FMA_TARGET float eval32_fma(void *o, long count, const float *c) {
    return eval32<X>(o, count, c);
}
#endif
template <class X> double dispatch64(void *o, long count, const double *c) {
#if KVD_FUNCTOR_FMA_DISPATCH
    // Decided at compile time, so curves without kFused do not pay for the processor test on each
    // call.
    if constexpr (fused<X>)
        if (cpu_has_fma()) return eval64_fma<X>(o, count, c);
#endif
    return eval64<X>(o, count, c);
}
template <class X> float dispatch32(void *o, long count, const float *c) {
#if KVD_FUNCTOR_FMA_DISPATCH
    // Same choice as in dispatch64; the two should change together, or the float types would
    // follow different rules.
    if constexpr (fused<X>)
        if (cpu_has_fma()) return eval32_fma<X>(o, count, c);
#endif
    return eval32<X>(o, count, c);
}

template <class X> int32_t scalar_fixed(const X *x, int32_t v) {
    // A curve's own gfix wins; otherwise the value takes a float32 round trip. float32 has 24
    // significant bits, so 16.16 numbers from 2^24 (256.0) upward can lose low bits: 16777217 is
    // read as 16777216.
    if constexpr (requires { Curve<X>::gfix(x, v); }) return Curve<X>::gfix(x, v);
    else return kvd_functor_float32_to_fixed(Curve<X>::g32(x, kvd_functor_fixed_to_float32(v)));
}

// ---- setters ----

// The common part of every setter: the object, the guard, a first atom.
template <class X, class Apply> kvd_err set(X *x, long argc, zav_atom *argv, Apply apply) {
    // x is tested first because the setter bodies use it without a test of their own.
    if (!x) return KVD_ERR_INVALID_PTR;
    SetterHold hold;
    // Without the hold nothing is written, and the caller gets an error instead of a silent skip.
    if (!hold) return KVD_ERR_GENERIC;
    double v;
    // v is set only when first_float succeeds. A call without a usable first atom changes nothing
    // and still returns KVD_ERR_NONE.
    if (first_float(argc, argv, &v)) apply(v);
    return KVD_ERR_NONE;
}

// After a swap, the value just set may sit in the other field: setting low to 2 while high is 1
// leaves low 1 and high 2. A NaN compares false and stays where it is.
void order(double &lo, double &hi) {
    if (lo > hi) std::swap(lo, hi);
}

// beta and k have to change together, because the curves read only k. Beta 0.5 gives k = 0, and
// 0.25 gives k = 2.
void set_beta(double &beta, double &k, double v) {
    if (v == beta) return;
    beta = v;
    k = 1 / v - 2;
}

// Coefficients keep float32 precision in both copies.
void set_coefficient(float &f32, double &f64, double v) {
    // The test is made on the rounded value, so a number that rounds to the stored float32 changes
    // nothing. Setting 0.1 stores 0.1f in both fields, which lets the two evaluators work from
    // equal coefficients.
    const float r = float(v);
    if (r == f32) return;
    f32 = r;
    f64 = r;
}

void set_three(int32_t &fixed, float &f32, double &f64, double v) {
    // Only the float64 copy is compared, so the other two must already agree with it or they would
    // stay wrong when the same value is set again.
    if (v == f64) return;
    f64 = v;
    f32 = float(v);
    fixed = kvd_functor_float64_to_fixed(v);
}

// Takes the address of the class pointer, so the class's init must have filled it before the first
// object is made.
template <class X> X *alloc(void *const *cls) { return static_cast<X *>(kit::object_alloc(cls)); }

}  // namespace kvd::functor::transfer

namespace {

using namespace kvd::functor;
using namespace kvd::functor::transfer;
namespace kit = kvd::kit;

// Each name must be g_class_ plus the class's short name, because TRANSFER_INIT and EDGES build it
// by pasting. init fills the pointer and new reads it.
void *g_class_bias, *g_class_cubic, *g_class_gain, *g_class_linear, *g_class_pulse, *g_class_quintic,
    *g_class_saw, *g_class_smoothstep, *g_class_smoothpulse, *g_class_step, *g_class_solarize;

}  // namespace

// The exported evaluators, scalars and free function of a class.
#define TRANSFER_FRAME(n)                                                                              \
    extern "C" KVD_EXPORT int32_t kvd_functor_transfer_##n##_eval_fixed(kvd_functor_transfer_##n *x,  \
                                                                        long count, const int32_t *c) { \
        return evalfixed<kvd_functor_transfer_##n>(x, count, c);                                      \
    }                                                                                                 \
    extern "C" KVD_EXPORT float kvd_functor_transfer_##n##_eval_float32(kvd_functor_transfer_##n *x,  \
                                                                        long count, const float *c) {   \
        return dispatch32<kvd_functor_transfer_##n>(x, count, c);                                     \
    }                                                                                                 \
    extern "C" KVD_EXPORT double kvd_functor_transfer_##n##_eval_float64(kvd_functor_transfer_##n *x, \
                                                                         long count, const double *c) { \
        return dispatch64<kvd_functor_transfer_##n>(x, count, c);                                     \
    }                                                                                                 \
    extern "C" KVD_EXPORT double kvd_functor_transfer_##n##_eval_float64_scalar(                      \
        kvd_functor_transfer_##n *x, double v) {                                                      \
        return Curve<kvd_functor_transfer_##n>::g64(x, v);                                            \
    }                                                                                                 \
    extern "C" KVD_EXPORT float kvd_functor_transfer_##n##_eval_float32_scalar(                       \
        kvd_functor_transfer_##n *x, float v) {                                                       \
        return Curve<kvd_functor_transfer_##n>::g32(x, v);                                            \
    }                                                                                                 \
    extern "C" KVD_EXPORT int32_t kvd_functor_transfer_##n##_eval_fixed_scalar(                       \
        kvd_functor_transfer_##n *x, int32_t v) {                                                     \
        return scalar_fixed(x, v);                                                                    \
    }                                                                                                 \
    extern "C" KVD_EXPORT kvd_err kvd_functor_transfer_##n##_free(kvd_functor_transfer_##n *) { return 0; }

// A class's set-up: its attributes (Attr rows), registered under its name.
#define TRANSFER_INIT(n, attrs)                                                                        \
    extern "C" KVD_EXPORT kvd_err kvd_functor_transfer_##n##_init(void) {                            \
        return make_class({"kvd_functor_transfer_" #n, kit::method(kvd_functor_transfer_##n##_new),   \
                           kit::method(kvd_functor_transfer_##n##_free),                               \
                           long(sizeof(kvd_functor_transfer_##n)), "transfer", #n, attrs,              \
                           kit::method(kvd_functor_transfer_##n##_eval_fixed),                         \
                           kit::method(kvd_functor_transfer_##n##_eval_float32),                       \
                           kit::method(kvd_functor_transfer_##n##_eval_float64), {}, &g_class_##n});   \
    }

// The body becomes a lambda that sees x and v, and runs only with a non-null x, under the hold,
// after a number was read. Commas in it must stand inside parentheses: braces do not protect them,
// and the preprocessor would split the argument.
#define SETTER(n, attr, body)                                                                          \
    extern "C" KVD_EXPORT kvd_err kvd_functor_transfer_##n##_##attr(kvd_functor_transfer_##n *x, void *, \
                                                                    long argc, zav_atom *argv) {       \
        return set(x, argc, argv, [x](double v) { body; });                                            \
    }

// The field name is also the attribute's public name, so renaming a struct field renames the
// attribute. The setter is given separately because the beta setters are called setattr_beta.
#define ATTR(n, attr, setter_name) \
    Attr { #attr, offsetof(kvd_functor_transfer_##n, attr), setter(kvd_functor_transfer_##n##_##setter_name) }

// ---- bias and gain ----

SETTER(bias, setattr_beta, set_beta(x->beta, x->k, v))
SETTER(gain, setattr_beta, set_beta(x->beta, x->k, v))

extern "C" KVD_EXPORT kvd_functor_transfer_bias *kvd_functor_transfer_bias_new(void) {
    auto *x = alloc<kvd_functor_transfer_bias>(&g_class_bias);
    // Beta 0.5 gives k = 0 and a divisor of 1, so a new bias returns its input unchanged.
    if (x) set_beta(x->beta, x->k, 0.5);
    return x;
}
extern "C" KVD_EXPORT kvd_functor_transfer_gain *kvd_functor_transfer_gain_new(void) {
    auto *x = alloc<kvd_functor_transfer_gain>(&g_class_gain);
    // With k = 0, t is 0 in both halves: v / 1 below 0.5 and -v / -1 above, so a new gain is also
    // the identity.
    if (x) set_beta(x->beta, x->k, 0.5);
    return x;
}
extern "C" KVD_EXPORT kvd_err kvd_functor_transfer_bias_recalc(kvd_functor_transfer_bias *x) {
    // Written out instead of calling set_beta, which would return early because beta equals
    // itself. This picks up a beta that was stored directly in the field.
    if (x) x->k = 1 / x->beta - 2;
    return 0;
}
extern "C" KVD_EXPORT kvd_err kvd_functor_transfer_gain_recalc(kvd_functor_transfer_gain *x) {
    if (x) x->k = 1 / x->beta - 2;
    return 0;
}

// ---- cubic and quintic ----

SETTER(cubic, a, set_coefficient(x->a32, x->a, v))
SETTER(cubic, b, set_coefficient(x->b32, x->b, v))
SETTER(cubic, c, set_coefficient(x->c32, x->c, v))
SETTER(cubic, d, set_coefficient(x->d32, x->d, v))
SETTER(quintic, a, set_coefficient(x->a32, x->a, v))
SETTER(quintic, b, set_coefficient(x->b32, x->b, v))
SETTER(quintic, c, set_coefficient(x->c32, x->c, v))
SETTER(quintic, d, set_coefficient(x->d32, x->d, v))
SETTER(quintic, e, set_coefficient(x->e32, x->e, v))
SETTER(quintic, f, set_coefficient(x->f32, x->f, v))

extern "C" KVD_EXPORT kvd_functor_transfer_cubic *kvd_functor_transfer_cubic_new(void) {
    auto *x = alloc<kvd_functor_transfer_cubic>(&g_class_cubic);
    if (!x) return nullptr;
    // Lowest power first, matching the pointer arrays below. The curve runs from 0 to 1 with zero
    // slope at both ends.
    const double v[4] = {0, 0, 3, -2};
    float *f32[4] = {&x->a32, &x->b32, &x->c32, &x->d32};
    double *f64[4] = {&x->a, &x->b, &x->c, &x->d};
    // The assignment runs from right to left, so the float64 field receives the rounded float32
    // value, as it does in set_coefficient.
    for (int i = 0; i < 4; i++) *f64[i] = *f32[i] = float(v[i]);
    return x;
}
extern "C" KVD_EXPORT kvd_functor_transfer_quintic *kvd_functor_transfer_quintic_new(void) {
    auto *x = alloc<kvd_functor_transfer_quintic>(&g_class_quintic);
    if (!x) return nullptr;
    // The weights of 10v^3 - 15v^4 + 6v^5, whose first and second derivatives are both zero at 0
    // and 1.
    const double v[6] = {0, 0, 0, 10, -15, 6};
    float *f32[6] = {&x->a32, &x->b32, &x->c32, &x->d32, &x->e32, &x->f32};
    double *f64[6] = {&x->a, &x->b, &x->c, &x->d, &x->e, &x->f};
    for (int i = 0; i < 6; i++) *f64[i] = *f32[i] = float(v[i]);
    return x;
}
// Nothing is derived here, so a coefficient written to one field directly, past its setter, does
// not reach the other copy.
extern "C" KVD_EXPORT kvd_err kvd_functor_transfer_cubic_recalc(kvd_functor_transfer_cubic *) { return 0; }
extern "C" KVD_EXPORT kvd_err kvd_functor_transfer_quintic_recalc(kvd_functor_transfer_quintic *) { return 0; }

// ---- linear, pulse, smoothstep: an ordered pair of edges ----

#define EDGES(n)                                                                                      \
    SETTER(n, low, if (v != x->low) { x->low = v; order(x->low, x->high); })                          \
    SETTER(n, high, if (v != x->high) { x->high = v; order(x->low, x->high); })                       \
    extern "C" KVD_EXPORT kvd_functor_transfer_##n *kvd_functor_transfer_##n##_new(void) {           \
        auto *x = alloc<kvd_functor_transfer_##n>(&g_class_##n);                                      \
        if (x) {                                                                                      \
            x->low = 0;                                                                               \
            x->high = 1;                                                                              \
        }                                                                                             \
        return x;                                                                                     \
    }                                                                                                 \
    extern "C" KVD_EXPORT kvd_err kvd_functor_transfer_##n##_recalc(kvd_functor_transfer_##n *x) {    \
        if (x) order(x->low, x->high);                                                                \
        return 0;                                                                                     \
    }
// The edges are put in order after each set, so the order of calls matters. From 0 and 1, setting
// low to 2 gives 1 and 2, and then high to 3 gives 1 and 3. Setting high to 3 first and then low
// to 2 gives 2 and 3.
EDGES(linear)
EDGES(pulse)
EDGES(smoothstep)

// ---- smoothpulse ----

namespace {
// Orders each pair by itself. The start pair is not compared with the end pair, so the two ramps
// may overlap.
void order_pairs(kvd_functor_transfer_smoothpulse *x) {
    order(x->startlow, x->starthigh);
    order(x->endlow, x->endhigh);
}
}  // namespace

// As with the other edges, a set can move its value to the partner field: startlow 0.5 against
// starthigh 0.1 ends as 0.1 and 0.5.
SETTER(smoothpulse, startlow, x->startlow = v; order_pairs(x))
SETTER(smoothpulse, starthigh, x->starthigh = v; order_pairs(x))
SETTER(smoothpulse, endlow, x->endlow = v; order_pairs(x))
SETTER(smoothpulse, endhigh, x->endhigh = v; order_pairs(x))

extern "C" KVD_EXPORT kvd_functor_transfer_smoothpulse *kvd_functor_transfer_smoothpulse_new(void) {
    auto *x = alloc<kvd_functor_transfer_smoothpulse>(&g_class_smoothpulse);
    if (x) {
        x->startlow = 0;
        x->starthigh = 0.1;
        x->endlow = 0.9;
        x->endhigh = 1.0;
    }
    return x;
}
extern "C" KVD_EXPORT kvd_err kvd_functor_transfer_smoothpulse_recalc(kvd_functor_transfer_smoothpulse *x) {
    // Restores the order that the curve relies on when edges were stored directly, without their
    // setters.
    if (x) order_pairs(x);
    return 0;
}

// ---- step, saw ----

SETTER(step, threshold, x->threshold = v)

extern "C" KVD_EXPORT kvd_functor_transfer_step *kvd_functor_transfer_step_new(void) {
    auto *x = alloc<kvd_functor_transfer_step>(&g_class_step);
    // Coordinates below 1 give 0, and 1 itself gives 1.
    if (x) x->threshold = 1.0;
    return x;
}
extern "C" KVD_EXPORT kvd_err kvd_functor_transfer_step_recalc(kvd_functor_transfer_step *) { return 0; }

// The curve uses no parameters, so there is nothing to set after allocation.
extern "C" KVD_EXPORT kvd_functor_transfer_saw *kvd_functor_transfer_saw_new(void) {
    return alloc<kvd_functor_transfer_saw>(&g_class_saw);
}
extern "C" KVD_EXPORT kvd_err kvd_functor_transfer_saw_recalc(kvd_functor_transfer_saw *) { return 0; }

// ---- solarize ----

SETTER(solarize, threshold, set_three(x->threshold_fixed, x->threshold32, x->threshold, v))
SETTER(solarize, scale, set_three(x->scale_fixed, x->scale32, x->scale, v))

extern "C" KVD_EXPORT kvd_functor_transfer_solarize *kvd_functor_transfer_solarize_new(void) {
    auto *x = alloc<kvd_functor_transfer_solarize>(&g_class_solarize);
    if (!x) return nullptr;
    // The 16.16 forms are 0.5 * 65536 = 32768 and 2 * 65536 = 131072. All three forms must agree
    // from the start: setting 0.5 on a new object returns early in set_three and would not repair
    // a copy that differs.
    x->threshold_fixed = 32768;
    x->threshold32 = 0.5f;
    x->threshold = 0.5;
    x->scale_fixed = 131072;
    x->scale32 = 2.0f;
    x->scale = 2.0;
    return x;
}
extern "C" KVD_EXPORT kvd_err kvd_functor_transfer_solarize_recalc(kvd_functor_transfer_solarize *) { return 0; }

// ---- frames and classes ----

TRANSFER_FRAME(bias)
TRANSFER_FRAME(cubic)
TRANSFER_FRAME(gain)
TRANSFER_FRAME(linear)
TRANSFER_FRAME(pulse)
TRANSFER_FRAME(quintic)
TRANSFER_FRAME(saw)
TRANSFER_FRAME(smoothstep)
TRANSFER_FRAME(smoothpulse)
TRANSFER_FRAME(step)

// Solarize evaluates through the combinators with its scalar entry points.
extern "C" KVD_EXPORT double kvd_functor_transfer_solarize_eval_float64_scalar(kvd_functor_transfer_solarize *x,
                                                                               double v) {
    return Curve<kvd_functor_transfer_solarize>::g64(x, v);
}
extern "C" KVD_EXPORT float kvd_functor_transfer_solarize_eval_float32_scalar(kvd_functor_transfer_solarize *x,
                                                                              float v) {
    return Curve<kvd_functor_transfer_solarize>::g32(x, v);
}
extern "C" KVD_EXPORT int32_t kvd_functor_transfer_solarize_eval_fixed_scalar(kvd_functor_transfer_solarize *x,
                                                                              int32_t v) {
    // With no gfix for this curve, the value goes through g32 and the float32 copies of threshold
    // and scale.
    return scalar_fixed(x, v);
}
extern "C" KVD_EXPORT double kvd_functor_transfer_solarize_eval_float64(kvd_functor_transfer_solarize *x,
                                                                        long count, const double *c) {
    // The scalar entry point is passed as a callback together with x, so its parameter types must
    // fit the function type named in the cast; the compiler does not check this.
    return kvd_functor_eval_float64_with_scalar_product(
        x, count, c, fn_cast<kvd_functor_scalar_float64_fn>(kvd_functor_transfer_solarize_eval_float64_scalar));
}
extern "C" KVD_EXPORT float kvd_functor_transfer_solarize_eval_float32(kvd_functor_transfer_solarize *x,
                                                                       long count, const float *c) {
    return kvd_functor_eval_float32_with_scalar_product(
        x, count, c, fn_cast<kvd_functor_scalar_float32_fn>(kvd_functor_transfer_solarize_eval_float32_scalar));
}
extern "C" KVD_EXPORT int32_t kvd_functor_transfer_solarize_eval_fixed(kvd_functor_transfer_solarize *x,
                                                                       long count, const int32_t *c) {
    // Builds on the float64 evaluator and not on the 16.16 scalar, so the two 16.16 entry points
    // can differ in their last bits.
    return kvd_functor_eval_fixed_with_float64(
        x, count, c, fn_cast<kvd_functor_eval_float64_fn>(kvd_functor_transfer_solarize_eval_float64));
}
extern "C" KVD_EXPORT kvd_err kvd_functor_transfer_solarize_free(kvd_functor_transfer_solarize *) { return 0; }

namespace {
// The third name picks the setter, here setattr_beta. k is not listed, since it follows from beta.
const Attr kBias[] = {ATTR(bias, beta, setattr_beta)};
const Attr kGain[] = {ATTR(gain, beta, setattr_beta)};
const Attr kCubic[] = {ATTR(cubic, a, a), ATTR(cubic, b, b), ATTR(cubic, c, c), ATTR(cubic, d, d)};
const Attr kQuintic[] = {ATTR(quintic, a, a), ATTR(quintic, b, b), ATTR(quintic, c, c),
                         ATTR(quintic, d, d), ATTR(quintic, e, e), ATTR(quintic, f, f)};
const Attr kLinear[] = {ATTR(linear, low, low), ATTR(linear, high, high)};
const Attr kPulse[] = {ATTR(pulse, low, low), ATTR(pulse, high, high)};
const Attr kSmoothstep[] = {ATTR(smoothstep, low, low), ATTR(smoothstep, high, high)};
const Attr kSmoothpulse[] = {ATTR(smoothpulse, startlow, startlow), ATTR(smoothpulse, starthigh, starthigh),
                             ATTR(smoothpulse, endlow, endlow), ATTR(smoothpulse, endhigh, endhigh)};
const Attr kStep[] = {ATTR(step, threshold, threshold)};
// Only the float64 fields are listed; the setters bring the float32 and 16.16 copies along.
const Attr kSolarize[] = {ATTR(solarize, threshold, threshold), ATTR(solarize, scale, scale)};
}  // namespace

// Each line defines the init that registers one class and stores it in its g_class_ pointer. saw
// passes an empty list because it has no attributes.
TRANSFER_INIT(bias, kBias)
TRANSFER_INIT(cubic, kCubic)
TRANSFER_INIT(gain, kGain)
TRANSFER_INIT(linear, kLinear)
TRANSFER_INIT(pulse, kPulse)
TRANSFER_INIT(quintic, kQuintic)
TRANSFER_INIT(saw, {})
TRANSFER_INIT(smoothstep, kSmoothstep)
TRANSFER_INIT(smoothpulse, kSmoothpulse)
TRANSFER_INIT(step, kStep)
TRANSFER_INIT(solarize, kSolarize)

// The sine's float evaluators; its 16.16 evaluator and class are in transfer_sine.cpp.
extern "C" KVD_EXPORT double kvd_functor_transfer_sine_eval_float64(kvd_functor_transfer_sine *x, long count,
                                                                    const double *c) {
    return eval64<kvd_functor_transfer_sine>(x, count, c);
}
extern "C" KVD_EXPORT float kvd_functor_transfer_sine_eval_float32(kvd_functor_transfer_sine *x, long count,
                                                                   const float *c) {
    // The coordinates are multiplied through in float64 by eval64, because this curve has no
    // float32 form.
    return eval_with(x, count, c, eval64<kvd_functor_transfer_sine>);
}
