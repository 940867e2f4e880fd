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

/* sub, add, cross return their first argument, copy its source; normal has no guard (a zero
 * vector becomes NaN). cross may write into an operand. */
KVD_EXPORT void vzero(float *v);
KVD_EXPORT void vset(float *v, float x, float y, float z);
KVD_EXPORT const float *vsub(const float *a, const float *b, float *out);
KVD_EXPORT const float *vcopy(const float *src, float *dst);
KVD_EXPORT const float *vcross(const float *a, const float *b, float *out);
KVD_EXPORT float vlength(const float *v);
KVD_EXPORT float *vscale(float *v, float s);
KVD_EXPORT float *vnormal(float *v);
KVD_EXPORT float vdot(const float *a, const float *b);
KVD_EXPORT const float *vadd(const float *a, const float *b, float *out);

KVD_EXPORT void vdzero(double *v);
KVD_EXPORT void vdset(double *v, double x, double y, double z);
KVD_EXPORT const double *vdsub(const double *a, const double *b, double *out);
KVD_EXPORT const double *vdcopy(const double *src, double *dst);
KVD_EXPORT const double *vdcross(const double *a, const double *b, double *out);
KVD_EXPORT double vdlength(const double *v);
KVD_EXPORT double *vdscale(double *v, double s);
KVD_EXPORT double *vdnormal(double *v);
KVD_EXPORT double vddot(const double *a, const double *b);
KVD_EXPORT const double *vdadd(const double *a, const double *b, double *out);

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
