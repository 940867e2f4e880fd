/* Quaternions: the component forms shared with the 4-vectors, the Hamilton product, rotations,
 * conversions and interpolation; and the quaternion interface.
 *
 * A kvd_quat is (x, y, z, w) with the scalar last. a (x) b is the rotation R(a) R(b): b applied
 * first. Angles are radians. Results come first and are returned unless said otherwise; a result
 * may share storage with an operand. */
#ifndef KVD_QUAT_H
#define KVD_QUAT_H

#include "kvd_vecmath.h"

#ifdef __cplusplus
extern "C" {
#endif

KVD_VEC_DECLARE_COMMON(kvd_quat, kvd_quat)
KVD_VEC_DECLARE_METRIC(kvd_quat, kvd_quat)
KVD_EXPORT kvd_quat *kvd_quat_from_coords(kvd_quat *q, float x, float y, float z, float w);
KVD_EXPORT const kvd_quat *kvd_quat_to_coords(const kvd_quat *q, float *px, float *py, float *pz,
                                              float *pw);

KVD_EXPORT kvd_quat *kvd_quat_mult(kvd_quat *out, const kvd_quat *a, const kvd_quat *b);
/* v rotated by q (not renormalised: a unit q gives R(q) v). */
KVD_EXPORT kvd_vec3 *kvd_quat_mult_vec3(kvd_vec3 *out, const kvd_quat *q, const kvd_vec3 *v);
/* Conjugate over the squared length; (0, 0, 0, 0) when that is not above 0. */
KVD_EXPORT kvd_quat *kvd_quat_inverse(kvd_quat *out, const kvd_quat *q);
KVD_EXPORT kvd_quat *kvd_quat_conj(kvd_quat *q);
KVD_EXPORT kvd_quat *kvd_quat_get_conj(kvd_quat *out, const kvd_quat *q);

/* The axis is normalised with the guard of the vector math. */
KVD_EXPORT void kvd_quat_from_axisangle(kvd_quat *out, const kvd_vec3 *axis, float angle);
/* Angle 0 about (0, 0, 1) for a quaternion without a vector part. */
KVD_EXPORT void kvd_quat_to_axisangle(const kvd_quat *q, kvd_vec3 *axis, float *angle);
/* angles = (bank about x, heading about y, attitude about z): heading applied last. */
KVD_EXPORT void kvd_quat_from_xyz(kvd_quat *out, const kvd_vec3 *angles);
/* Near the poles (x y + z w beyond +-0.499) bank is 0 and attitude +-1.5707964. */
KVD_EXPORT void kvd_quat_to_xyz(const kvd_quat *q, kvd_vec3 *angles);

/* From a rotation matrix (not normalised); from_mat4 reads its rotation part, from_axes takes
 * the three axes as the columns. */
KVD_EXPORT kvd_quat *kvd_quat_from_mat3(kvd_quat *out, const kvd_mat3 *m);
KVD_EXPORT kvd_quat *kvd_quat_from_mat4(kvd_quat *out, const kvd_mat4 *m);
KVD_EXPORT kvd_quat *kvd_quat_from_axes(kvd_quat *out, const kvd_vec3 *x, const kvd_vec3 *y,
                                        const kvd_vec3 *z);
/* The columns of q's rotation matrix; returns q. */
KVD_EXPORT const kvd_quat *kvd_quat_to_axes(const kvd_quat *q, kvd_vec3 *x, kvd_vec3 *y,
                                            kvd_vec3 *z);
/* The rotation matrix of q; the 4 x 4 form writes only elements 0-2, 4-6, 8-10. */
KVD_EXPORT kvd_mat3 *kvd_mat3_from_quat(kvd_mat3 *out, const kvd_quat *q);
KVD_EXPORT kvd_mat4 *kvd_mat4_from_quat(kvd_mat4 *out, const kvd_quat *q);

/* a + t (b - a), b negated first when shortest is set and a . b < 0; not normalised. */
KVD_EXPORT kvd_quat *kvd_quat_lerp(kvd_quat *out, const kvd_quat *a, const kvd_quat *b,
                                   long shortest, float t);
/* Spherical; slerp takes the longer way for a . b < 0, slerp_shortest never does. */
KVD_EXPORT void kvd_quat_slerp(kvd_quat *out, const kvd_quat *a, const kvd_quat *b, float t);
KVD_EXPORT void kvd_quat_slerp_shortest(kvd_quat *out, const kvd_quat *a, const kvd_quat *b,
                                        float t);
/* Spherical quadrangle from q1 to q2 with the inner points a and b. */
KVD_EXPORT void kvd_quat_squad(kvd_quat *out, const kvd_quat *q1, const kvd_quat *a,
                               const kvd_quat *b, const kvd_quat *q2, int shortest, float t);
KVD_EXPORT kvd_quat *kvd_quat_log(kvd_quat *out, const kvd_quat *q);
/* The input's w is ignored. */
KVD_EXPORT kvd_quat *kvd_quat_exp(kvd_quat *out, const kvd_quat *q);
/* The rotation turning direction from onto direction to; a half-turn for opposite ones. */
KVD_EXPORT kvd_quat *kvd_quat_shortest_arc(kvd_quat *out, const kvd_vec3 *from, const kvd_vec3 *to);

/* ---- the quaternion interface ----
 * One rotation kept in three forms: quat (x, y, z, w, not normalised), rotate (angle in degrees,
 * then the axis as it was given) and rotatexyz (Euler degrees about x, y and z, composed in
 * rotate_order). Setting one form derives the other two, raises quatdirty and touches the two
 * derived attributes on the owner's box. Made by class name with its owner as the one argument;
 * the owner frees it. */
typedef struct kvd_quat_interface {
    kvd_object_header ob;
    void *owner;
    float rotate[4];
    kvd_quat quat;
    float rotatexyz[3];
    long quatdirty;
    zav_symbol *rotate_order; /* "auto", "xyz", "xzy", "yxz", "yzx", "zxy" or "zyx" */
    /* Private. Bit 0: never touches the owner's box, and derives rotate and rotatexyz only when
     * they are read (the rotations a node inherits and computes). Bit 1: touches held back while
     * an editor of the owner has focus. */
    long quiet;
    long stale; /* rotate and rotatexyz wait to be derived from quat */
} kvd_quat_interface;

enum { KVD_QUAT_IFACE_DERIVED = 1, KVD_QUAT_IFACE_HUSHED = 2 };

KVD_EXPORT extern void *_kvd_quat_interface_class;

/* Registers kvd_quat_interface and interns the seven order symbols; called once at start-up. */
KVD_EXPORT kvd_err kvd_quat_interface_init(void);
/* Null when the object cannot be had. */
KVD_EXPORT kvd_quat_interface *kvd_quat_interface_new(void *owner);
KVD_EXPORT void kvd_quat_interface_free(kvd_quat_interface *x);
/* Identity in all three forms, quatdirty 1, the order kept; the box is not told. */
KVD_EXPORT kvd_err kvd_quat_interface_reset(kvd_quat_interface *x);
/* Attribute setters (object, attribute, count, atoms); each answers 0 and ignores a call without
 * atoms. quat takes up to four values (missing ones 0) as they are; rotate an angle and up to
 * three axis components (axis (1, 0, 0) by default); rotatexyz up to three angles. */
KVD_EXPORT kvd_err kvd_quat_interface_quat_set(kvd_quat_interface *x, void *attr, long argc,
                                               zav_atom *argv);
KVD_EXPORT kvd_err kvd_quat_interface_rotate_set(kvd_quat_interface *x, void *attr, long argc,
                                                 zav_atom *argv);
KVD_EXPORT kvd_err kvd_quat_interface_rotatexyz_set(kvd_quat_interface *x, void *attr, long argc,
                                                    zav_atom *argv);
/* Euler radians about x, y and z of quat in one of the six explicit orders ("auto" and any other
 * symbol leave angles untouched), and quat from such angles. */
KVD_EXPORT void kvd_quat_interface_to_rotatexyz(kvd_quat_interface *x, kvd_vec3 *angles,
                                                zav_symbol *order);
KVD_EXPORT void kvd_quat_interface_from_rotatexyz(kvd_quat_interface *x, const kvd_vec3 *angles,
                                                  zav_symbol *order);

#ifdef __cplusplus
}
#endif

#endif
