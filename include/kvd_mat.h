/* 3 x 3 and 4 x 4 matrices of the spatial math (column-major, column vectors; see kvd_vecmath.h):
 * storage and access, arithmetic, products with matrices and vectors, inverses, transforms,
 * rotations and Euler angles.
 *
 * Results come first and are returned unless said otherwise, and may share storage with an
 * operand. Row and column indices outside the matrix write nothing or read 0.0. Products are
 * single-precision sums in the order of the inner index, never fused. */
#ifndef KVD_MAT_H
#define KVD_MAT_H

#include "kvd_quat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The operations both sizes have (P the name prefix, M the matrix, V a row or column, S the
 * size in the row-pointer names). Row pointers: rows[r][c] is row r, column c. */
#define KVD_MAT_DECLARE_COMMON(P, M, V, S)                                \
    KVD_EXPORT M *P##_assign(M *dst, const M *src);                       \
    KVD_EXPORT M *P##_from_array(M *m, const float *a);                   \
    KVD_EXPORT const M *P##_to_array(const M *m, float *a);               \
    KVD_EXPORT M *P##_from_array##S(M *m, float *const *rows);            \
    KVD_EXPORT const M *P##_to_array##S(const M *m, float *const *rows);  \
    KVD_EXPORT V *P##_get_row(V *out, long i, const M *m);                \
    KVD_EXPORT M *P##_set_row(M *m, long i, const V *v);                  \
    KVD_EXPORT V *P##_get_col(V *out, long i, const M *m);                \
    KVD_EXPORT M *P##_set_col(M *m, long i, const V *v);                  \
    KVD_EXPORT float P##_get_coord(const M *m, long row, long col);       \
    KVD_EXPORT M *P##_add(M *out, const M *a, const M *b);                \
    KVD_EXPORT M *P##_accum_add(M *a, const M *b);                        \
    KVD_EXPORT M *P##_negate(M *m);                                       \
    KVD_EXPORT M *P##_mult(M *out, const M *a, const M *b);               \
    KVD_EXPORT M *P##_transpose(M *m);                                    \
    KVD_EXPORT M *P##_get_transpose(M *out, const M *m);

KVD_MAT_DECLARE_COMMON(kvd_mat3, kvd_mat3, kvd_vec3, 3x3)
KVD_EXPORT void kvd_mat3_from_coords(kvd_mat3 *m, float e0, float e1, float e2, float e3, float e4,
                                     float e5, float e6, float e7, float e8);
KVD_EXPORT const kvd_mat3 *kvd_mat3_to_coords(const kvd_mat3 *m, float *e0, float *e1, float *e2,
                                              float *e3, float *e4, float *e5, float *e6,
                                              float *e7, float *e8);
KVD_EXPORT kvd_mat3 *kvd_mat3_accum_sub(kvd_mat3 *a, const kvd_mat3 *b);
KVD_EXPORT kvd_mat3 *kvd_mat3_accum_scale(kvd_mat3 *m, float s);
KVD_EXPORT float kvd_mat3_determinant(const kvd_mat3 *m);
/* Adjugate over the determinant, unchecked: a singular matrix gives infinities or NaNs. */
KVD_EXPORT kvd_mat3 *kvd_mat3_get_inverse(kvd_mat3 *out, const kvd_mat3 *m);

KVD_MAT_DECLARE_COMMON(kvd_mat4, kvd_mat4, kvd_vec4, 4x4)
KVD_EXPORT void kvd_mat4_identity(kvd_mat4 *m);
KVD_EXPORT void kvd_mat4_from_coords(kvd_mat4 *m, float e0, float e1, float e2, float e3, float e4,
                                     float e5, float e6, float e7, float e8, float e9, float e10,
                                     float e11, float e12, float e13, float e14, float e15);
KVD_EXPORT const kvd_mat4 *kvd_mat4_to_coords(const kvd_mat4 *m, float *e0, float *e1, float *e2,
                                              float *e3, float *e4, float *e5, float *e6,
                                              float *e7, float *e8, float *e9, float *e10,
                                              float *e11, float *e12, float *e13, float *e14,
                                              float *e15);
/* Adjugate over the determinant. A determinant too small to be a normal float (zero included)
 * is taken as 1e-5, so a singular matrix gives its adjugate times 100000. */
KVD_EXPORT kvd_mat4 *kvd_mat4_get_inverse(kvd_mat4 *out, const kvd_mat4 *m);

/* M v, and the row forms v M (out[c] = sum over r of v[r] m[r + nc]). */
KVD_EXPORT kvd_vec3 *kvd_mat3_mult_vec3(kvd_vec3 *out, const kvd_mat3 *m, const kvd_vec3 *v);
KVD_EXPORT kvd_vec3 *kvd_vec3_mult_mat3(kvd_vec3 *out, const kvd_vec3 *v, const kvd_mat3 *m);
KVD_EXPORT kvd_vec4 *kvd_mat4_mult_vec4(kvd_vec4 *out, const kvd_mat4 *m, const kvd_vec4 *v);
KVD_EXPORT kvd_vec4 *kvd_vec4_mult_mat4(kvd_vec4 *out, const kvd_vec4 *v, const kvd_mat4 *m);
/* The point (v, 1): x, y, z of the product, undivided; _pos divides by its w unless that is
 * within 1e-5 of 0; _dir applies the rotation part alone. */
KVD_EXPORT kvd_vec3 *kvd_mat4_mult_vec3(kvd_vec3 *out, const kvd_mat4 *m, const kvd_vec3 *v);
KVD_EXPORT kvd_vec3 *kvd_vec3_mult_mat4(kvd_vec3 *out, const kvd_vec3 *v, const kvd_mat4 *m);
KVD_EXPORT kvd_vec3 *kvd_mat4_mult_vec3_pos(kvd_vec3 *out, const kvd_mat4 *m, const kvd_vec3 *v);
KVD_EXPORT kvd_vec3 *kvd_vec3_mult_mat4_pos(kvd_vec3 *out, const kvd_vec3 *v, const kvd_mat4 *m);
KVD_EXPORT kvd_vec3 *kvd_mat4_mult_vec3_dir(kvd_vec3 *out, const kvd_mat4 *m, const kvd_vec3 *v);
KVD_EXPORT kvd_vec3 *kvd_vec3_mult_mat4_dir(kvd_vec3 *out, const kvd_vec3 *v, const kvd_mat4 *m);

/* The rotation part (elements 0-2, 4-6, 8-10); mat4_from_mat3 leaves the other seven. */
KVD_EXPORT kvd_mat3 *kvd_mat3_from_mat4(kvd_mat3 *out, const kvd_mat4 *m4);
KVD_EXPORT kvd_mat4 *kvd_mat4_from_mat3(kvd_mat4 *m4, const kvd_mat3 *m3);
KVD_EXPORT kvd_mat4 *kvd_mat4_set_translation(kvd_mat4 *m, const kvd_vec3 *v);
KVD_EXPORT kvd_vec3 *kvd_mat4_get_translation(kvd_vec3 *out, const kvd_mat4 *m);
/* The diagonal elements 0, 5, 10 (not the column lengths). */
KVD_EXPORT kvd_mat4 *kvd_mat4_set_scale(kvd_mat4 *m, const kvd_vec3 *s);
KVD_EXPORT kvd_vec3 *kvd_mat4_get_scale(kvd_vec3 *out, const kvd_mat4 *m);
/* The inverse of a rotation (orthonormal) and translation. */
KVD_EXPORT kvd_mat4 *kvd_mat4_get_inverse_rot_trans(kvd_mat4 *out, const kvd_mat4 *m);
/* Translation, column lengths (all negated for a mirroring matrix) and the rotation left. */
KVD_EXPORT void mat4_decompose(const kvd_mat4 *m, kvd_vec3 *position, kvd_vec3 *scale,
                               kvd_quat *q);

/* Rotation about a unit axis (not normalised); the 4 x 4 forms write the rotation part only. */
KVD_EXPORT void kvd_mat3_from_axisangle(kvd_mat3 *out, const kvd_vec3 *axis, float angle);
KVD_EXPORT void kvd_mat4_from_axisangle(kvd_mat4 *out, const kvd_vec3 *axis, float angle);
/* The rotation turning unit u onto unit v; a half-turn for opposite vectors. */
KVD_EXPORT kvd_mat3 *kvd_mat3_from_uv(kvd_mat3 *out, const kvd_vec3 *u, const kvd_vec3 *v);
KVD_EXPORT kvd_mat4 *kvd_mat4_from_uv(kvd_mat4 *out, const kvd_vec3 *u, const kvd_vec3 *v);
/* Rows T, B, N of a triangle's tangent space; with a degenerate mapping the T and B rows out
 * holds are orthonormalised. N is turned to face normal when one is given (may be null). */
KVD_EXPORT kvd_mat3 *kvd_mat3_tangent_basis(kvd_mat3 *out, const kvd_vec3 *p0, const kvd_vec3 *p1,
                                            const kvd_vec3 *p2, const kvd_vec2 *uv0,
                                            const kvd_vec2 *uv1, const kvd_vec2 *uv2,
                                            const kvd_vec3 *normal);

/* Euler angles in six orders. to_euler writes the angles about x, y and z (in that order) and
 * returns 1, or 0 at gimbal lock, where the middle angle is +-1.5707964 and the last letter's
 * angle 0. from_euler takes the angles of the first, second and third letter; its elementary
 * matrices turn by the negated angle, so to_euler of its result gives the angles negated. */
#define KVD_MAT_DECLARE_EULER(O)                                            \
    KVD_EXPORT long kvd_mat3_to_euler##O(const kvd_mat3 *m, kvd_vec3 *angles); \
    KVD_EXPORT void kvd_mat3_from_euler##O(kvd_mat3 *out, double a, double b, double c);
KVD_MAT_DECLARE_EULER(xyz)
KVD_MAT_DECLARE_EULER(xzy)
KVD_MAT_DECLARE_EULER(yxz)
KVD_MAT_DECLARE_EULER(yzx)
KVD_MAT_DECLARE_EULER(zxy)
KVD_MAT_DECLARE_EULER(zyx)

/* Camera matrices of the fixed-function conventions: a right-handed eye space looking down -z,
 * clip space from -1 to 1 on every axis. Each writes all sixteen elements; field-of-view angles
 * are in degrees. Arguments are not checked: equal planes, a zero aspect or a zero field of view
 * give infinities or NaNs. */
/* The view from eye towards center, with up turned into the eye's y axis. */
KVD_EXPORT kvd_mat4 *kvd_mat4_look_at(kvd_mat4 *out, const kvd_vec3 *eye, const kvd_vec3 *center,
                                      const kvd_vec3 *up);
KVD_EXPORT kvd_mat4 *kvd_mat4_frustum(kvd_mat4 *out, float left, float right, float bottom,
                                      float top, float near_plane, float far_plane);
KVD_EXPORT void kvd_mat4_perspective(kvd_mat4 *out, float fovy, float aspect, float near_plane,
                                     float far_plane);
KVD_EXPORT kvd_mat4 *kvd_mat4_ortho(kvd_mat4 *out, float left, float right, float bottom, float top,
                                    float near_plane, float far_plane);
/* Orthographic, with the half-height a perspective camera of that field of view sees at
 * distance 2. */
KVD_EXPORT void kvd_mat4_ortho_view(kvd_mat4 *out, float fovy, float aspect, float near_plane,
                                    float far_plane);

#ifdef __cplusplus
}
#endif

#endif
