// The small 3-vector functions of the trackball family, each written once and exported in single
// (v*) and double (vd*) precision.
#include <cmath>

#include "kvd_trackball.h"

namespace {

template <class T>
void zero(T *v) {
    v[0] = v[1] = v[2] = 0;
}

template <class T>
void set(T *v, T x, T y, T z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// Returns the first operand rather than out, as add and cross do. Each component is read before
// its own slot is written, so out may be a or b.
template <class T>
const T *sub(const T *a, const T *b, T *out) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
    return a;
}

template <class T>
const T *add(const T *a, const T *b, T *out) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] + b[i];
    return a;
}

template <class T>
const T *copy(const T *src, T *dst) {
    for (int i = 0; i < 3; ++i) dst[i] = src[i];
    return src;
}

// Both operands are read before out is written: out may be one of them.
template <class T>
const T *cross(const T *a, const T *b, T *out) {
    const T x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    set(out, x, y, z);
    return a;
}

template <class T>
T dot(const T *a, const T *b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// std::sqrt is overloaded on T, so the float family stays in single precision and the double
// family in double.
template <class T>
T length(const T *v) {
    return std::sqrt(dot(v, v));
}

template <class T>
T *scale(T *v, T s) {
    for (int i = 0; i < 3; ++i) v[i] *= s;
    return v;
}

// Multiplies by the reciprocal of the length: (3, 4, 0) has length 5, is scaled by 0.2 and becomes
// (0.6, 0.8, 0). There is no guard as in kvd::spatial::normalize, so v must not be zero.
template <class T>
T *normal(T *v) {
    return scale(v, T(1) / length(v));
}

} // namespace

// Pastes the prefix P onto each name, because functions with C linkage cannot be overloaded on
// float and double. The unprefixed calls inside reach the templates above, which deduce T from the
// pointer and scalar arguments; these must therefore agree in type.
#define KVD_VFUNCS(P, T)                                                                       \
    KVD_EXPORT void P##zero(T *v) { zero(v); }                                                 \
    KVD_EXPORT void P##set(T *v, T x, T y, T z) { set(v, x, y, z); }                           \
    KVD_EXPORT const T *P##sub(const T *a, const T *b, T *out) { return sub(a, b, out); }      \
    KVD_EXPORT const T *P##copy(const T *src, T *dst) { return copy(src, dst); }               \
    KVD_EXPORT const T *P##cross(const T *a, const T *b, T *out) { return cross(a, b, out); }  \
    KVD_EXPORT T P##length(const T *v) { return length(v); }                                   \
    KVD_EXPORT T *P##scale(T *v, T s) { return scale(v, s); }                                  \
    KVD_EXPORT T *P##normal(T *v) { return normal(v); }                                        \
    KVD_EXPORT T P##dot(const T *a, const T *b) { return dot(a, b); }                          \
    KVD_EXPORT const T *P##add(const T *a, const T *b, T *out) { return add(a, b, out); }

extern "C" {
KVD_VFUNCS(v, float)
KVD_VFUNCS(vd, double)
}
