// Component-wise helpers shared by the spatial families. A vector, quaternion or matrix is
// loaded into a std::array by value, worked on there and stored back: every operation reads all
// of its operands before it writes, so a result may share storage with any operand.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>

#include "kvd_vecmath.h"

namespace kvd::spatial {

template <class V>
constexpr std::size_t kDim = sizeof(V) / sizeof(float);

template <class V>
using Comps = std::array<float, kDim<V>>;

template <class V>
Comps<V> load(const V *v) {
    return std::bit_cast<Comps<V>>(*v);
}

template <class V>
V *store(V *out, const Comps<V> &c) {
    *out = std::bit_cast<V>(c);
    return out;
}

// out[i] := f(a[i], b[i]) for every component.
template <class V, class F>
V *zip(V *out, const V *a, const V *b, F f) {
    Comps<V> x = load(a);
    const Comps<V> y = load(b);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = f(x[i], y[i]);
    return store(out, x);
}

// out[i] := f(v[i]) for every component.
template <class V, class F>
V *map(V *out, const V *v, F f) {
    Comps<V> x = load(v);
    for (float &c : x) c = f(c);
    return store(out, x);
}

template <class V>
V *copy_from(V *v, const float *a) {
    Comps<V> c;
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = a[i];
    return store(v, c);
}

template <class V>
const V *copy_to(const V *v, float *a) {
    const Comps<V> c = load(v);
    for (std::size_t i = 0; i < c.size(); ++i) a[i] = c[i];
    return v;
}

// Sums in component order, as the formulas write them.
template <class V>
float dot(const V *a, const V *b) {
    const Comps<V> x = load(a), y = load(b);
    float s = x[0] * y[0];
    for (std::size_t i = 1; i < x.size(); ++i) s += x[i] * y[i];
    return s;
}

constexpr float kGuard = 1e-5f;

// Clamped into [-1, 1] for an arc sine or cosine; a NaN stays a NaN.
inline double clamp_unit(double x) { return x > 1.0 ? 1.0 : x < -1.0 ? -1.0 : x; }

// Unit length, or every component 1e-5 when the squared length is not above 1e-5 (a zero vector
// included): callers always get finite components back. Returns the factor applied, or 1e-5.
template <class V>
float normalize(V *v) {
    const float q = dot(v, v);
    if (q > kGuard) {
        const float f = 1.0f / std::sqrt(q);
        map(v, v, [f](float c) { return c * f; });
        return f;
    }
    map(v, v, [](float) { return kGuard; });
    return kGuard;
}

// A copy normalised with the guard.
template <class V>
V normalized(V v) {
    normalize(&v);
    return v;
}

inline kvd_vec3 cross(const kvd_vec3 &a, const kvd_vec3 &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline kvd_vec3 sub(const kvd_vec3 &a, const kvd_vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline kvd_vec3 add(const kvd_vec3 &a, const kvd_vec3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline kvd_vec3 scaled(const kvd_vec3 &a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(const kvd_vec3 &a, const kvd_vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float length(const kvd_vec3 &a) { return std::sqrt(dot(a, a)); }

} // namespace kvd::spatial
