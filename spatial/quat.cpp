// Quaternions: the component forms shared with the 4-vectors, the product, rotation of vectors,
// inverse and conjugate, and the conversions to and from angle and axis, Euler angles, matrices
// and axis triples. Interpolation, log and exp are in quat_interp.cpp.
#include <cmath>

#include "kvd_quat.h"
#include "spatial/mat_ops.h"
#include "spatial/quat_ops.h"
#include "spatial/vec_family.h"

using namespace kvd::spatial;

namespace {

// Largest diagonal first when the trace is not positive, so that the root is never of a
// small difference.
kvd_quat from_rotation(const Mat9 &m) {
    // For a rotation the trace is 4 w w - 1, so a positive trace means that w is larger than 1/2
    // in size and can be divided by.
    const float trace = m[0] + m[4] + m[8];
    if (trace > 0.0f) {
        // r is 2w. For the identity the trace is 3, r is 2 and f is 0.25; the differences are 0
        // and the result is (0, 0, 0, 1).
        const float r = std::sqrt(trace + 1.0f);
        const float f = 0.5f / r;
        return {f * (m[5] - m[7]), f * (m[6] - m[2]), f * (m[1] - m[3]), r / 2.0f};
    }
    // i becomes the axis with the largest diagonal element. A half-turn about y has the diagonal
    // -1, 1, -1: i is 1, r is sqrt(4) = 2, so y is 1 and the rest 0.
    int i = m[4] > m[0] ? 1 : 0;
    if (m[8] > m[4 * i]) i = 2;
    // j and k follow i cyclically. This keeps the sign of w right: for i = 0 the last line takes
    // m[5] - m[7], the same difference that gives x in the branch above.
    constexpr int next[3] = {1, 2, 0};
    const int j = next[i], k = next[j];
    const float r = std::sqrt(m[4 * i] - m[4 * j] - m[4 * k] + 1.0f);
    const float f = 0.5f / r;
    float v[3];
    v[i] = r / 2.0f;
    v[j] = f * (m[3 * i + j] + m[3 * j + i]);
    v[k] = f * (m[3 * i + k] + m[3 * k + i]);
    return {v[0], v[1], v[2], f * (m[3 * j + k] - m[3 * k + j])};
}

} // namespace

extern "C" {

KVD_VEC_DEFINE_COMMON(kvd_quat, kvd_quat)
KVD_VEC_DEFINE_METRIC(kvd_quat, kvd_quat)

KVD_EXPORT kvd_quat *kvd_quat_from_coords(kvd_quat *q, float x, float y, float z, float w) {
    *q = {x, y, z, w};
    return q;
}

KVD_EXPORT const kvd_quat *kvd_quat_to_coords(const kvd_quat *q, float *px, float *py, float *pz,
                                              float *pw) {
    *px = q->x;
    *py = q->y;
    *pz = q->z;
    *pw = q->w;
    return q;
}

KVD_EXPORT kvd_quat *kvd_quat_mult(kvd_quat *out, const kvd_quat *a, const kvd_quat *b) {
    *out = hamilton(*a, *b);
    return out;
}

KVD_EXPORT kvd_vec3 *kvd_quat_mult_vec3(kvd_vec3 *out, const kvd_quat *q, const kvd_vec3 *v) {
    *out = rotate(*q, *v);
    return out;
}

KVD_EXPORT kvd_quat *kvd_quat_inverse(kvd_quat *out, const kvd_quat *q) {
    // A copy, so that out may be q itself.
    const kvd_quat c = *q;
    const float n = dot(&c, &c);
    // Written as a negation so that a NaN length also lands here. A zero quaternion has no inverse
    // and gives all zeros instead of a division by zero.
    if (!(n > 0.0f)) {
        *out = {0, 0, 0, 0};
        return out;
    }
    // The conjugate over the squared length, so q need not be unit: (0, 0, 0, 2) has n = 4 and
    // gives w = 2 / 4 = 0.5.
    const float f = 1.0f / n;
    *out = {-c.x * f, -c.y * f, -c.z * f, c.w * f};
    return out;
}

// Works in place because the new value is complete before it is assigned.
KVD_EXPORT kvd_quat *kvd_quat_conj(kvd_quat *q) { return kvd_quat_get_conj(q, q); }

KVD_EXPORT kvd_quat *kvd_quat_get_conj(kvd_quat *out, const kvd_quat *q) {
    *out = {-q->x, -q->y, -q->z, q->w};
    return out;
}

KVD_EXPORT void kvd_quat_from_axisangle(kvd_quat *out, const kvd_vec3 *axis, float angle) {
    // The copy is normalized, so the caller's axis stays as given. The angle is in radians: pi / 2
    // about z gives about (0, 0, 0.707, 0.707).
    kvd_vec3 a = *axis;
    normalize(&a);
    const double h = angle / 2.0f;
    const double s = std::sin(h);
    *out = {float(a.x * s), float(a.y * s), float(a.z * s), float(std::cos(h))};
}

KVD_EXPORT void kvd_quat_to_axisangle(const kvd_quat *q, kvd_vec3 *axis, float *angle) {
    const kvd_quat c = *q;
    const float s = c.x * c.x + c.y * c.y + c.z * c.z;
    // Without a vector part the axis is undefined; z stands in for it with no turn, for w = -1 as
    // well.
    if (!(s > 0.0f)) {
        *angle = 0.0f;
        *axis = {0, 0, 1};
        return;
    }
    // A unit quaternion's w may round to just above 1; the arc cosine would give NaN.
    *angle = float(2.0 * std::acos(clamp_unit(c.w)));
    // The axis is scaled by its own length, so it is unit even when q is not. The angle runs from
    // 0 to 2 pi: w = -0.5 gives about 4.19, not a negative turn.
    const double f = 1.0 / std::sqrt(double(s));
    *axis = {float(c.x * f), float(c.y * f), float(c.z * f)};
}

KVD_EXPORT void kvd_quat_from_xyz(kvd_quat *out, const kvd_vec3 *angles) {
    // Radians. The result is the product y * z * x of the three half-angle quaternions, so a
    // vector is turned about x first, then z, then y. kvd_quat_to_xyz undoes this same order.
    const double bank = angles->x, heading = angles->y, attitude = angles->z;
    const double c1 = std::cos(heading / 2), s1 = std::sin(heading / 2);
    const double c2 = std::cos(attitude / 2), s2 = std::sin(attitude / 2);
    const double c3 = std::cos(bank / 2), s3 = std::sin(bank / 2);
    *out = {float(c1 * c2 * s3 + s1 * s2 * c3), float(s1 * c2 * c3 + c1 * s2 * s3),
            float(c1 * s2 * c3 - s1 * c2 * s3), float(c1 * c2 * c3 - s1 * s2 * s3)};
}

KVD_EXPORT void kvd_quat_to_xyz(const kvd_quat *q, kvd_vec3 *angles) {
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    // For a unit quaternion this is half the sine of the z angle, so it lies within -0.5 and 0.5.
    const float test = x * y + z * w;
    // Near a z angle of 90 degrees the x and y turns share one axis and cannot be told apart: x is
    // set to 0 and y takes the whole turn. Outside these two branches the arc sine's argument
    // stays within 0.998, so it cannot give NaN.
    if (double(test) > 0.499) {
        *angles = {0.0f, float(2.0 * std::atan2(double(x), double(w))), 1.5707964f};
    } else if (double(test) < -0.499) {
        *angles = {0.0f, float(-2.0 * std::atan2(double(x), double(w))), -1.5707964f};
    } else {
        *angles = {float(std::atan2(double(2 * x * w - 2 * y * z), double(1 - 2 * x * x - 2 * z * z))),
                   float(std::atan2(double(2 * y * w - 2 * x * z), double(1 - 2 * y * y - 2 * z * z))),
                   float(std::asin(double(2 * test)))};
    }
}

KVD_EXPORT kvd_quat *kvd_quat_from_mat3(kvd_quat *out, const kvd_mat3 *m) {
    *out = from_rotation(load(m));
    return out;
}

KVD_EXPORT kvd_quat *kvd_quat_from_mat4(kvd_quat *out, const kvd_mat4 *m) {
    *out = from_rotation(rot_part(*m));
    return out;
}

// The axes become the matrix columns. They must be perpendicular, of unit length and right-handed,
// as nothing here squares them up.
KVD_EXPORT kvd_quat *kvd_quat_from_axes(kvd_quat *out, const kvd_vec3 *x, const kvd_vec3 *y,
                                        const kvd_vec3 *z) {
    *out = from_rotation({x->x, x->y, x->z, y->x, y->y, y->z, z->x, z->y, z->z});
    return out;
}

KVD_EXPORT const kvd_quat *kvd_quat_to_axes(const kvd_quat *q, kvd_vec3 *x, kvd_vec3 *y,
                                            kvd_vec3 *z) {
    const Mat9 m = rotation(*q);
    *x = {m[0], m[1], m[2]};
    *y = {m[3], m[4], m[5]};
    *z = {m[6], m[7], m[8]};
    return q;
}

KVD_EXPORT kvd_mat3 *kvd_mat3_from_quat(kvd_mat3 *out, const kvd_quat *q) {
    return store(out, rotation(*q));
}

KVD_EXPORT kvd_mat4 *kvd_mat4_from_quat(kvd_mat4 *out, const kvd_quat *q) {
    // Only the rotation part is written, so a fresh matrix needs its fourth row and column filled
    // by the caller.
    return set_rot_part(out, rotation(*q));
}

} // extern "C"
