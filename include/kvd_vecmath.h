/* Vector math: the shared types of the spatial math, the constant vectors and the 2-, 3- and
 * 4-vector operations.
 *
 * Every type is a plain run of float32 owned by the caller and passed by pointer. Operations take
 * the result first and return it; accum_*, fill, negate, madd, orthogonalize and orthonormalize
 * change their first argument; to_array and to_coords return their source. Component-wise
 * operations may write into an operand. Nothing allocates, locks or reports. */
#ifndef KVD_VECMATH_H
#define KVD_VECMATH_H

#include <stdint.h>

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kvd_vec2 { float x, y; } kvd_vec2;
typedef struct kvd_vec3 { float x, y, z; } kvd_vec3;
typedef struct kvd_vec4 { float x, y, z, w; } kvd_vec4;
/* Scalar last; the identity rotation is (0, 0, 0, 1). */
typedef struct kvd_quat { float x, y, z, w; } kvd_quat;
/* Column-major, acting on column vectors: row r, column c at e[r + 3c] (e[r + 4c]). A transform
 * keeps its translation in e[12..14]. */
typedef struct kvd_mat3 { float e[9]; } kvd_mat3;
typedef struct kvd_mat4 { float e[16]; } kvd_mat4;

/* Zero until kvd_vecmath_init. */
KVD_EXPORT extern kvd_vec3 vec3_zero;
KVD_EXPORT extern kvd_vec3 vec3_identity; /* (1, 1, 1) */
KVD_EXPORT extern kvd_vec3 vec3_unit_x;
KVD_EXPORT extern kvd_vec3 vec3_unit_y;
KVD_EXPORT extern kvd_vec3 vec3_unit_z;
KVD_EXPORT extern kvd_vec3 vec3_neg_unit_x;
KVD_EXPORT extern kvd_vec3 vec3_neg_unit_y;
KVD_EXPORT extern kvd_vec3 vec3_neg_unit_z;

/* Sets the shared vector constants; called first at start-up. */
KVD_EXPORT kvd_err kvd_vecmath_init(void);

/* The operations every family has (P the name prefix, V the type). Indices are unsigned in
 * effect: get_coord answers 0.0 for any index outside the vector. div by 0 gives zeros. max and
 * min take b's component unless a's is strictly greater (smaller). */
#define KVD_VEC_DECLARE_COMMON(P, V)                                      \
    KVD_EXPORT V *P##_fill(V *v, float s);                                \
    KVD_EXPORT V *P##_assign(V *dst, const V *src);                       \
    KVD_EXPORT V *P##_from_array(V *v, const float *a);                   \
    KVD_EXPORT const V *P##_to_array(const V *v, float *a);               \
    KVD_EXPORT long P##_equal(const V *a, const V *b);                    \
    KVD_EXPORT long P##_not_equal(const V *a, const V *b);                \
    KVD_EXPORT V *P##_add(V *out, const V *a, const V *b);                \
    KVD_EXPORT V *P##_sub(V *out, const V *a, const V *b);                \
    KVD_EXPORT V *P##_scale(V *out, const V *v, float s);                 \
    KVD_EXPORT V *P##_div(V *out, const V *v, float s);                   \
    KVD_EXPORT V *P##_accum_scale(V *v, float s);                         \
    KVD_EXPORT V *P##_negate(V *v);                                       \
    KVD_EXPORT float P##_get_coord(const V *v, long i);                   \
    KVD_EXPORT float P##_mag_sqr(const V *v);                             \
    KVD_EXPORT float P##_mag(const V *v);                                 \
    KVD_EXPORT V *P##_max(V *out, const V *a, const V *b);                \
    KVD_EXPORT V *P##_min(V *out, const V *a, const V *b);                \
    KVD_EXPORT long P##_is_valid(const V *v);

/* The vector families add these (the quaternions have their own product and lerp). */
#define KVD_VEC_DECLARE_LINEAR(P, V)                                      \
    KVD_EXPORT V *P##_mult(V *out, const V *a, const V *b);               \
    KVD_EXPORT V *P##_accum_add(V *a, const V *b);                        \
    KVD_EXPORT V *P##_accum_sub(V *a, const V *b);                        \
    KVD_EXPORT V *P##_lerp(V *out, const V *a, const V *b, float t);

/* Unit length in place; a squared length not above 1e-5 makes every component 1e-5 instead (the
 * guard of the whole spatial math). Returns the factor applied, or 1e-5. */
#define KVD_VEC_DECLARE_METRIC(P, V)                                      \
    KVD_EXPORT float P##_dot(const V *a, const V *b);                     \
    KVD_EXPORT float P##_normalize(V *v);

KVD_VEC_DECLARE_COMMON(kvd_vec2, kvd_vec2)
KVD_VEC_DECLARE_LINEAR(kvd_vec2, kvd_vec2)
KVD_EXPORT kvd_vec2 *kvd_vec2_from_coords(kvd_vec2 *v, float x, float y);
KVD_EXPORT const kvd_vec2 *kvd_vec2_to_coords(const kvd_vec2 *v, float *px, float *py);

KVD_VEC_DECLARE_COMMON(kvd_vec3, kvd_vec3)
KVD_VEC_DECLARE_LINEAR(kvd_vec3, kvd_vec3)
KVD_VEC_DECLARE_METRIC(kvd_vec3, kvd_vec3)
KVD_EXPORT kvd_vec3 *kvd_vec3_from_coords(kvd_vec3 *v, float x, float y, float z);
KVD_EXPORT const kvd_vec3 *kvd_vec3_to_coords(const kvd_vec3 *v, float *px, float *py, float *pz);
/* 1 when every component of a is strictly less (greater) than b's. */
KVD_EXPORT long kvd_vec3_less(const kvd_vec3 *a, const kvd_vec3 *b);
KVD_EXPORT long kvd_vec3_greater(const kvd_vec3 *a, const kvd_vec3 *b);
/* v := v + w * s */
KVD_EXPORT kvd_vec3 *kvd_vec3_madd(kvd_vec3 *v, const kvd_vec3 *w, float s);
KVD_EXPORT kvd_vec3 *kvd_vec3_cross(kvd_vec3 *out, const kvd_vec3 *a, const kvd_vec3 *b);
/* b mirrored about the line along a (a unit length, not normalised): 2 (a . b) a - b */
KVD_EXPORT kvd_vec3 *kvd_vec3_reflect(kvd_vec3 *out, const kvd_vec3 *a, const kvd_vec3 *b);
/* v := v - r (v . r) for a unit r; orthonormalize then normalises v with the guard. */
KVD_EXPORT kvd_vec3 *kvd_vec3_orthogonalize(kvd_vec3 *v, const kvd_vec3 *r);
KVD_EXPORT kvd_vec3 *kvd_vec3_orthonormalize(kvd_vec3 *v, const kvd_vec3 *r);
/* Unit direction through texel (i, j) of face 0..5 (+x, -x, +y, -y, +z, -z) of a cube map of
 * size texels a side; a face of 6 or more normalises what out holds. */
KVD_EXPORT kvd_vec3 *kvd_vec3_cubemap_normal(kvd_vec3 *out, uint32_t face, int32_t i, int32_t j,
                                             int32_t size);

KVD_VEC_DECLARE_COMMON(kvd_vec4, kvd_vec4)
KVD_VEC_DECLARE_LINEAR(kvd_vec4, kvd_vec4)
KVD_VEC_DECLARE_METRIC(kvd_vec4, kvd_vec4)
KVD_EXPORT kvd_vec4 *kvd_vec4_from_coords(kvd_vec4 *v, float x, float y, float z, float w);
KVD_EXPORT const kvd_vec4 *kvd_vec4_to_coords(const kvd_vec4 *v, float *px, float *py, float *pz,
                                              float *pw);

#ifdef __cplusplus
}
#endif

#endif
