// Distance functors: each class is its metric in float64 and, for the members that compute in
// float32, in float32 (Metric<X> below). The others evaluate float32 and 16.16 through float64 on
// the first 256 coordinates; the float32 members evaluate 16.16 through float32.
#include "kvd_functor_distance.h"

#include <algorithm>
#include <cmath>

#include "functor/combine.h"
#include "functor/functor_class.h"
#include "functor/functor_guard.h"
#include "kvd_math.h"

namespace kvd::functor::distance {

// Metric<X> is declared but not defined, so a distance class without a specialisation fails to
// compile once eval64 is instantiated for it. A specialisation supplies f64, plus f32 when
// kFloat32 is true. eval64 and eval32 answer counts below 1 themselves, so the formulas may take n
// to be at least 1.
template <class X> struct Metric;

template <class F> F magnitude(F v) { return std::fabs(v); }

// Needs n of at least 1, since c[0] seeds the maximum. For (3, -5, 2) m goes from 3 to 5 and stays
// there. std::max keeps m when the comparison is false, so a NaN in c[0] lasts to the end while a
// NaN in a later coordinate is passed over.
template <class F> F largest(long n, const F *c) {
    F m = magnitude(c[0]);
    for (long i = 1; i < n; i++) m = std::max(m, magnitude(c[i]));
    return m;
}

// The sum is kept in F, so its range and rounding are those of the caller's type: in float32 a
// coordinate of 1e20 already gives infinity, as 1e40 is past the largest float.
template <class F> F squares(long n, const F *c) {
    F s = 0;
    for (long i = 0; i < n; i++) s += c[i] * c[i];
    return s;
}

template <> struct Metric<kvd_functor_distance_chebychev> {
    static constexpr bool kFloat32 = true;
    static double f64(const void *, long n, const double *c) { return largest(n, c); }
    static float f32(const void *, long n, const float *c) { return largest(n, c); }
};

template <> struct Metric<kvd_functor_distance_euclidean> {
    static constexpr bool kFloat32 = true;
    // std::sqrt is the correctly rounded root kvd_math_sqrt answers, without the call.
    static double f64(const void *, long n, const double *c) { return std::sqrt(squares(n, c)); }
    // The squares are summed in float and only the root is taken in double, so the sum has float
    // rounding. For (3, 4) the sum is 25 and the result 5.
    static float f32(const void *, long n, const float *c) { return float(std::sqrt(double(squares(n, c)))); }
};

template <> struct Metric<kvd_functor_distance_euclidean_squared> {
    static constexpr bool kFloat32 = true;
    static double f64(const void *, long n, const double *c) { return squares(n, c); }
    static float f32(const void *, long n, const float *c) { return squares(n, c); }
};

// Inheriting passes on kFloat32, f64 and f32 unchanged, so both classes measure alike. This works
// across class types because the inherited functions take the object as const void *.
template <> struct Metric<kvd_functor_distance_squared> : Metric<kvd_functor_distance_euclidean_squared> {};

template <> struct Metric<kvd_functor_distance_manhattan> {
    static constexpr bool kFloat32 = false;
    static double f64(const void *, long n, const double *c) {
        double s = 0;
        for (long i = 0; i < n; i++) s += magnitude(c[i]);
        return s;
    }
};

// The weighted members hold 32 weights: later coordinates do not count.
template <class X> double weighted_sum(const X *x, long n, const double *c) {
    // The clamp keeps x->radius[i] inside the array: a count of 40 would otherwise read entries 32
    // to 39, past its end. With both weights at 0.5, (2, -4) gives 1 + 2 = 3.
    n = std::min<long>(n, KVD_FUNCTOR_MAXDIMS);
    double s = 0;
    for (long i = 0; i < n; i++) s += x->radius[i] * magnitude(c[i]);
    return s;
}

template <> struct Metric<kvd_functor_distance_manhattan_radial> {
    static constexpr bool kFloat32 = false;
    static double f64(const kvd_functor_distance_manhattan_radial *x, long n, const double *c) {
        return weighted_sum(x, n, c);
    }
};

template <> struct Metric<kvd_functor_distance_radial> {
    static constexpr bool kFloat32 = false;
    static double f64(const kvd_functor_distance_radial *x, long n, const double *c) { return weighted_sum(x, n, c); }
};

// Each coordinate has its own exponent and no root is taken of the sum. Coefficients 2 and 3 turn
// (3, -2) into 9 + 8 = 17. The magnitude is taken before the power, since a negative base has no
// real result for many fractional exponents.
template <> struct Metric<kvd_functor_distance_superquadratic> {
    static constexpr bool kFloat32 = false;
    static double f64(const kvd_functor_distance_superquadratic *x, long n, const double *c) {
        n = std::min<long>(n, KVD_FUNCTOR_MAXDIMS);
        double s = 0;
        for (long i = 0; i < n; i++) s += kvd_math_pow(magnitude(c[i]), x->coefficients[i]);
        return s;
    }
};

template <> struct Metric<kvd_functor_distance_minkovsky> {
    static constexpr bool kFloat32 = false;
    static double f64(const kvd_functor_distance_minkovsky *x, long n, const double *c) {
        double s = 0;
        // Exponent 0.5, the value a new object starts with, needs no call to kvd_math_pow: roots
        // are summed and the sum squared, as 1 / 0.5 = 2. (4, 9) gives 2 + 3 = 5, then 25.
        if (x->exponent == 0.5) {
            for (long i = 0; i < n; i++) s += std::sqrt(magnitude(c[i]));
            return s * s;
        }
        // Fourth powers come from squaring twice, which also removes the sign, so magnitude is not
        // needed. The fourth root is two square roots: (2, 0) gives 16, then 4, then 2.
        if (x->exponent == 4) {
            for (long i = 0; i < n; i++) {
                const double q = c[i] * c[i];
                s += q * q;
            }
            return std::sqrt(std::sqrt(s));
        }
        // The general case relies on invexponent being 1 / exponent. It is stored rather than
        // worked out here, so code that writes exponent directly has to call the recalc function
        // before evaluating.
        for (long i = 0; i < n; i++) s += kvd_math_pow(magnitude(c[i]), x->exponent);
        return kvd_math_pow(s, x->invexponent);
    }
};

// ---- the frame: no coordinates measure 0 ----

template <class X> double eval64(void *o, long n, const double *c) {
    // The count is tested first because largest reads c[0] without checking it.
    return n < 1 ? 0.0 : Metric<X>::f64(static_cast<const X *>(o), n, c);
}

template <class X> float eval32(void *o, long n, const float *c) {
    // if constexpr discards the untaken branch at compile time; with a plain if, the classes that
    // have no f32 would not compile.
    if constexpr (Metric<X>::kFloat32) return n < 1 ? 0.0f : Metric<X>::f32(o, n, c);
    else return eval_with(o, n, c, eval64<X>);
}

template <class X> int32_t evalfixed(void *o, long n, const int32_t *c) {
    // Classes with a float32 formula take 16.16 through it, so the fixed result follows the
    // float32 one, rounding included. The others go straight to eval64, because going through
    // eval32 would convert the coordinates twice.
    if constexpr (Metric<X>::kFloat32) return eval_with(o, n, c, eval32<X>);
    else return eval_with(o, n, c, eval64<X>);
}

// ---- setters ----

template <class X, class Apply> kvd_err set(X *x, long argc, zav_atom *argv, Apply apply) {
    if (!x) return KVD_ERR_INVALID_PTR;
    // The hold lasts until set returns, so apply runs entirely inside it. If it cannot be taken,
    // the object stays as it was.
    SetterHold hold;
    if (!hold) return KVD_ERR_GENERIC;
    // An empty or null atom list changes nothing and still counts as success, so apply can rely on
    // at least one atom.
    if (argc > 0 && argv) apply(argc, argv);
    return KVD_ERR_NONE;
}

// Entries 1 to min(argc, 32) take the atoms; the others keep their values.
void set_weights(double *w, long argc, const zav_atom *argv) {
    const long n = std::min<long>(argc, KVD_FUNCTOR_MAXDIMS);
    for (long i = 0; i < n; i++) w[i] = atom_getfloat(&argv[i]);
}

}  // namespace kvd::functor::distance

namespace {

using namespace kvd::functor;
using namespace kvd::functor::distance;
namespace kit = kvd::kit;

// These start null. Each class's init function passes its pointer's address to make_class and its
// new function passes the same address to alloc, so init has to run before new.
void *g_class_chebychev, *g_class_euclidean, *g_class_euclidean_squared, *g_class_manhattan,
    *g_class_manhattan_radial, *g_class_minkovsky, *g_class_superquadratic, *g_class_radial, *g_class_squared;

template <class X> X *alloc(void *const *cls) { return static_cast<X *>(kit::object_alloc(cls)); }

}  // namespace

// A class's exported evaluators, free and recalc functions (only minkovsky keeps a derived value).
#define DISTANCE_FRAME(n)                                                                              \
    extern "C" KVD_EXPORT int32_t kvd_functor_distance_##n##_eval_fixed(kvd_functor_distance_##n *x,  \
                                                                        long count, const int32_t *c) { \
        return evalfixed<kvd_functor_distance_##n>(x, count, c);                                      \
    }                                                                                                 \
    extern "C" KVD_EXPORT float kvd_functor_distance_##n##_eval_float32(kvd_functor_distance_##n *x,  \
                                                                        long count, const float *c) {   \
        return eval32<kvd_functor_distance_##n>(x, count, c);                                         \
    }                                                                                                 \
    extern "C" KVD_EXPORT double kvd_functor_distance_##n##_eval_float64(kvd_functor_distance_##n *x, \
                                                                         long count, const double *c) { \
        return eval64<kvd_functor_distance_##n>(x, count, c);                                         \
    }                                                                                                 \
    extern "C" KVD_EXPORT kvd_err kvd_functor_distance_##n##_free(kvd_functor_distance_##n *) { return 0; }

#define DISTANCE_INIT(n, registered, attrs)                                                            \
    extern "C" KVD_EXPORT kvd_err kvd_functor_distance_##n##_init(void) {                            \
        return make_class({"kvd_functor_distance_" #n, kit::method(kvd_functor_distance_##n##_new),   \
                           kit::method(kvd_functor_distance_##n##_free),                               \
                           long(sizeof(kvd_functor_distance_##n)), "distance", registered, attrs,      \
                           kit::method(kvd_functor_distance_##n##_eval_fixed),                         \
                           kit::method(kvd_functor_distance_##n##_eval_float32),                       \
                           kit::method(kvd_functor_distance_##n##_eval_float64), {}, &g_class_##n});   \
    }

// The members without parameters.
#define DISTANCE_PLAIN(n)                                                                              \
    extern "C" KVD_EXPORT kvd_functor_distance_##n *kvd_functor_distance_##n##_new(void) {           \
        return alloc<kvd_functor_distance_##n>(&g_class_##n);                                         \
    }                                                                                                 \
    extern "C" KVD_EXPORT kvd_err kvd_functor_distance_##n##_recalc(kvd_functor_distance_##n *) { return 0; }

// The members with 32 weights, each `initial`, set by `attr`.
#define DISTANCE_WEIGHTED(n, field, initial)                                                           \
    extern "C" KVD_EXPORT kvd_functor_distance_##n *kvd_functor_distance_##n##_new(void) {           \
        auto *x = alloc<kvd_functor_distance_##n>(&g_class_##n);                                      \
        if (x) std::fill(std::begin(x->field), std::end(x->field), initial);                          \
        return x;                                                                                     \
    }                                                                                                 \
    extern "C" KVD_EXPORT kvd_err kvd_functor_distance_##n##_recalc(kvd_functor_distance_##n *) { return 0; } \
    extern "C" KVD_EXPORT kvd_err kvd_functor_distance_##n##_##field(kvd_functor_distance_##n *x, void *,   \
                                                                     long argc, zav_atom *argv) {      \
        return set(x, argc, argv, [x](long ac, zav_atom *av) { set_weights(x->field, ac, av); });      \
    }

// At weights of 0.5 the two radius classes start out as half the Manhattan distance, and at
// coefficients of 1.0 superquadratic starts out equal to it, in each case over the first 32
// coordinates.
DISTANCE_PLAIN(chebychev)
DISTANCE_PLAIN(euclidean)
DISTANCE_PLAIN(euclidean_squared)
DISTANCE_PLAIN(manhattan)
DISTANCE_PLAIN(squared)
DISTANCE_WEIGHTED(manhattan_radial, radius, 0.5)
DISTANCE_WEIGHTED(radial, radius, 0.5)
DISTANCE_WEIGHTED(superquadratic, coefficients, 1.0)

extern "C" KVD_EXPORT kvd_functor_distance_minkovsky *kvd_functor_distance_minkovsky_new(void) {
    auto *x = alloc<kvd_functor_distance_minkovsky>(&g_class_minkovsky);
    if (x) {
        // The pair has to agree from the start, as nothing calls recalc here: 1 / 0.5 = 2.
        x->exponent = 0.5;
        x->invexponent = 2.0;
    }
    return x;
}
extern "C" KVD_EXPORT kvd_err kvd_functor_distance_minkovsky_recalc(kvd_functor_distance_minkovsky *x) {
    // Restores the derived value after exponent was written without the setter; an exponent of 4
    // gives 0.25.
    if (x) x->invexponent = 1 / x->exponent;
    return 0;
}
extern "C" KVD_EXPORT kvd_err kvd_functor_distance_minkovsky_exponent(kvd_functor_distance_minkovsky *x, void *,
                                                                      long argc, zav_atom *argv) {
    return set(x, argc, argv, [x](long, zav_atom *av) {
        const double p = atom_getfloat(av);
        if (p == x->exponent) return;
        // Both fields are written under the one hold taken in set, so a reader that holds the
        // guard does not meet a new exponent with an old inverse.
        x->exponent = p;
        x->invexponent = 1 / p;
    });
}

DISTANCE_FRAME(chebychev)
DISTANCE_FRAME(euclidean)
DISTANCE_FRAME(euclidean_squared)
DISTANCE_FRAME(manhattan)
DISTANCE_FRAME(manhattan_radial)
DISTANCE_FRAME(minkovsky)
DISTANCE_FRAME(superquadratic)
DISTANCE_FRAME(radial)
DISTANCE_FRAME(squared)

namespace {
// Fixed-length arrays: no count field, so a get answers all 32 values.
const Attr kManhattanRadial[] = {
    {"radius", offsetof(kvd_functor_distance_manhattan_radial, radius), setter(kvd_functor_distance_manhattan_radial_radius),
     &_kvd_sym_float64, KVD_FUNCTOR_MAXDIMS}};
const Attr kRadial[] = {{"radius", offsetof(kvd_functor_distance_radial, radius),
                         setter(kvd_functor_distance_radial_radius), &_kvd_sym_float64, KVD_FUNCTOR_MAXDIMS}};
const Attr kSuperquadratic[] = {{"coefficients", offsetof(kvd_functor_distance_superquadratic, coefficients),
                                 setter(kvd_functor_distance_superquadratic_coefficients), &_kvd_sym_float64,
                                 KVD_FUNCTOR_MAXDIMS}};
// Writes go through the setter rather than straight to the field's offset, because invexponent has
// to change with the exponent.
const Attr kMinkovsky[] = {
    {"exponent", offsetof(kvd_functor_distance_minkovsky, exponent), setter(kvd_functor_distance_minkovsky_exponent)}};
}  // namespace

// A category and a registered name joined by a dot give the form kBasisNames in evaluate.cpp uses,
// such as distance.euclidean.squared.
DISTANCE_INIT(chebychev, "chebychev", {})
DISTANCE_INIT(euclidean, "euclidean", {})
DISTANCE_INIT(euclidean_squared, "euclidean.squared", {})
DISTANCE_INIT(manhattan, "manhattan", {})
DISTANCE_INIT(manhattan_radial, "manhattan.radial", kManhattanRadial)
DISTANCE_INIT(minkovsky, "minkovsky", kMinkovsky)
DISTANCE_INIT(superquadratic, "superquadratic", kSuperquadratic)
DISTANCE_INIT(radial, "radial", kRadial)
DISTANCE_INIT(squared, "squared", {})
