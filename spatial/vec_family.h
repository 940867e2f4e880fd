// The operations every vector family shares, written once over the component array and turned
// into each family's exported functions by the KVD_VEC_DEFINE_* macros (the same lists that
// kvd_vecmath.h declares).
#pragma once

#include "spatial/vec_ops.h"

namespace kvd::spatial {

// Applies f to matching components and stops at the first failure, answering 1 or 0 as a long for
// the C interface. The comparisons built on it are false for a NaN, so one such component makes
// the answer 0.
template <class V, class F>
long all_of(const V *a, const V *b, F f) {
    const Comps<V> x = load(a), y = load(b);
    for (std::size_t i = 0; i < x.size(); ++i)
        if (!f(x[i], y[i])) return 0;
    return 1;
}

// The cast to unsigned turns a negative index into a huge one, so a single comparison rejects both
// ends. For a 3-vector, indices 0 to 2 read a component, while -1 and 3 return 0.
template <class V>
float get_coord(const V *v, long i) {
    return static_cast<unsigned long>(i) < kDim<V> ? load(v)[static_cast<std::size_t>(i)] : 0.0f;
}

// Gives 0 as soon as a component is infinite or NaN, and 1 otherwise.
template <class V>
long is_valid(const V *v) {
    for (float c : load(v))
        if (!std::isfinite(c)) return 0;
    return 1;
}

// Multiplies by the reciprocal, so the last bit may differ from a true division: s = 4 gives the
// factor 0.25. Negative zero also compares equal to zero and takes the guarded path.
template <class V>
V *div(V *out, const V *v, float s) {
    // A zero divisor gives the factor 0: zeros rather than infinities.
    const float f = s == 0.0f ? 0.0f : 1.0f / s;
    return map(out, v, [f](float c) { return c * f; });
}

} // namespace kvd::spatial

// P is the prefix of the exported names and V the vector type. The helpers are fully qualified
// because the macro expands outside their namespace. Since map and zip load their operands before
// storing, out may be an operand, which accum_scale relies on. not_equal is the complement of
// equal, so a vector holding a NaN is not equal even to itself. In max and min a comparison with a
// NaN fails and picks b's component: a NaN in a is dropped, one in b is kept.
#define KVD_VEC_DEFINE_COMMON(P, V)                                                             \
    KVD_EXPORT V *P##_fill(V *v, float s) {                                                     \
        return kvd::spatial::map(v, v, [s](float) { return s; });                               \
    }                                                                                            \
    KVD_EXPORT V *P##_assign(V *dst, const V *src) {                                            \
        if (dst != src) *dst = *src;                                                             \
        return dst;                                                                              \
    }                                                                                            \
    KVD_EXPORT V *P##_from_array(V *v, const float *a) { return kvd::spatial::copy_from(v, a); } \
    KVD_EXPORT const V *P##_to_array(const V *v, float *a) { return kvd::spatial::copy_to(v, a); } \
    KVD_EXPORT long P##_equal(const V *a, const V *b) {                                         \
        return kvd::spatial::all_of(a, b, [](float x, float y) { return x == y; });              \
    }                                                                                            \
    KVD_EXPORT long P##_not_equal(const V *a, const V *b) { return 1 - P##_equal(a, b); }       \
    KVD_EXPORT V *P##_add(V *out, const V *a, const V *b) {                                     \
        return kvd::spatial::zip(out, a, b, [](float x, float y) { return x + y; });             \
    }                                                                                            \
    KVD_EXPORT V *P##_sub(V *out, const V *a, const V *b) {                                     \
        return kvd::spatial::zip(out, a, b, [](float x, float y) { return x - y; });             \
    }                                                                                            \
    KVD_EXPORT V *P##_scale(V *out, const V *v, float s) {                                      \
        return kvd::spatial::map(out, v, [s](float c) { return c * s; });                        \
    }                                                                                            \
    KVD_EXPORT V *P##_div(V *out, const V *v, float s) { return kvd::spatial::div(out, v, s); } \
    KVD_EXPORT V *P##_accum_scale(V *v, float s) { return P##_scale(v, v, s); }                 \
    KVD_EXPORT V *P##_negate(V *v) {                                                            \
        return kvd::spatial::map(v, v, [](float c) { return -c; });                              \
    }                                                                                            \
    KVD_EXPORT float P##_get_coord(const V *v, long i) { return kvd::spatial::get_coord(v, i); } \
    KVD_EXPORT float P##_mag_sqr(const V *v) { return kvd::spatial::dot(v, v); }                \
    KVD_EXPORT float P##_mag(const V *v) { return std::sqrt(kvd::spatial::dot(v, v)); }         \
    KVD_EXPORT V *P##_max(V *out, const V *a, const V *b) {                                     \
        return kvd::spatial::zip(out, a, b, [](float x, float y) { return x > y ? x : y; });     \
    }                                                                                            \
    KVD_EXPORT V *P##_min(V *out, const V *a, const V *b) {                                     \
        return kvd::spatial::zip(out, a, b, [](float x, float y) { return x < y ? x : y; });     \
    }                                                                                            \
    KVD_EXPORT long P##_is_valid(const V *v) { return kvd::spatial::is_valid(v); }

// The accumulating forms call P##_add and P##_sub, so KVD_VEC_DEFINE_COMMON must be expanded for
// the same P first, or those functions must be declared. lerp does not clamp t: 0 gives a, 0.5 the
// midpoint, and 2 extrapolates to the same distance beyond b. Its form x + t * (y - x) can miss b
// by a rounding error at t = 1.
#define KVD_VEC_DEFINE_LINEAR(P, V)                                                             \
    KVD_EXPORT V *P##_mult(V *out, const V *a, const V *b) {                                    \
        return kvd::spatial::zip(out, a, b, [](float x, float y) { return x * y; });             \
    }                                                                                            \
    KVD_EXPORT V *P##_accum_add(V *a, const V *b) { return P##_add(a, a, b); }                  \
    KVD_EXPORT V *P##_accum_sub(V *a, const V *b) { return P##_sub(a, a, b); }                  \
    KVD_EXPORT V *P##_lerp(V *out, const V *a, const V *b, float t) {                           \
        return kvd::spatial::zip(out, a, b, [t](float x, float y) { return x + t * (y - x); });  \
    }

// normalize returns the factor it applied, not the old length: (3, 4, 0) returns 0.2. When the
// squared length is not above 1e-5 it returns 1e-5 and every component becomes 1e-5, so the result
// is finite but not a unit vector.
#define KVD_VEC_DEFINE_METRIC(P, V)                                                             \
    KVD_EXPORT float P##_dot(const V *a, const V *b) { return kvd::spatial::dot(a, b); }        \
    KVD_EXPORT float P##_normalize(V *v) { return kvd::spatial::normalize(v); }
