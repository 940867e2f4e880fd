/* The virtual trackball, its rotation helpers and small 3-vector functions. Unlike the rest of
 * the spatial math these take their inputs first and the result last, on plain float (or, for
 * the vd* twins, double) arrays: vectors (x, y, z), quaternions (x, y, z, w), 4 x 4 matrices
 * column-major. Angles are radians. */
#ifndef KVD_TRACKBALL_H
#define KVD_TRACKBALL_H

#include "kvd_vecmath.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The small vector functions, as v<op> on float and vd<op> on double (P the prefix, T the type).
 * sub, add and cross return their first argument, copy its source; normal has no guard (a zero
 * vector becomes NaN). cross may write into an operand. */
#define KVD_VFUNCS_DECLARE(P, T)                                          \
    KVD_EXPORT void P##zero(T *v);                                        \
    KVD_EXPORT void P##set(T *v, T x, T y, T z);                          \
    KVD_EXPORT const T *P##sub(const T *a, const T *b, T *out);           \
    KVD_EXPORT const T *P##copy(const T *src, T *dst);                    \
    KVD_EXPORT const T *P##cross(const T *a, const T *b, T *out);         \
    KVD_EXPORT T P##length(const T *v);                                   \
    KVD_EXPORT T *P##scale(T *v, T s);                                    \
    KVD_EXPORT T *P##normal(T *v);                                        \
    KVD_EXPORT T P##dot(const T *a, const T *b);                          \
    KVD_EXPORT const T *P##add(const T *a, const T *b, T *out);

KVD_VFUNCS_DECLARE(v, float)
KVD_VFUNCS_DECLARE(vd, double)

/* The rotation dragging screen point p1 to p2 (coordinates about [-1, 1]) on a ball of radius
 * 0.4 continued by a hyperbolic sheet. Equal points give the identity. */
KVD_EXPORT void trackball(float *q, float p1x, float p1y, float p2x, float p2y);
/* The same on a ball of the given radius, turning the other way and twice as fast. */
KVD_EXPORT void kvd_quat_trackball(kvd_quat *q, const kvd_vec2 *p1, const kvd_vec2 *p2,
                                   float radius);
/* Normalises axis in place (no guard). */
KVD_EXPORT void axis_to_quat(float *axis, float *q, float angle);
KVD_EXPORT void quat_to_axis(const float *q, float *axis, float *angle);
/* q2 (x) q1 (q1 first) over its sum of squares; returns q1. out may be q1 or q2. */
KVD_EXPORT const float *add_quats(const float *q1, const float *q2, float *out);
/* Euler angles (x turned first, then y, then z) to angle and axis, and back. */
KVD_EXPORT void xyz_to_axis(const float *angles, float *axis, float *angle);
KVD_EXPORT void axis_to_xyz(const float *axis, float *angles, float angle);
/* The rotation of q in a 4 x 4 matrix without translation; returns m. */
KVD_EXPORT float *build_rotmatrix(float *m, const float *q);
/* out := M p for the 4-vector p; returns p. */
KVD_EXPORT const float *transform_point(const float *p, const float *m, float *out);
/* Stores the n double arguments that follow as floats; returns dst + n (dst when n < 1). */
KVD_EXPORT float *kvd_gl_set_floats(float *dst, long n, ...);

#ifdef __cplusplus
}
#endif

#endif
