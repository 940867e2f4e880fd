// The Hamilton product, the rotation of a vector and the rotation matrix of a quaternion, shared
// by the quaternion families and the transform nodes.
#pragma once

#include "kvd_vecmath.h"
#include "spatial/mat_ops.h"

namespace kvd::spatial {

inline kvd_quat hamilton(const kvd_quat &a, const kvd_quat &b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// v + 2w (q x v) + 2 q x (q x v), q not normalised first.
inline kvd_vec3 rotate(const kvd_quat &q, const kvd_vec3 &v) {
    const kvd_vec3 u = {q.x, q.y, q.z};
    const float w2 = 2.0f * q.w;
    const kvd_vec3 t = cross(u, v);
    const kvd_vec3 s = cross(u, t);
    return {v.x + w2 * t.x + 2.0f * s.x, v.y + w2 * t.y + 2.0f * s.y, v.z + w2 * t.z + 2.0f * s.z};
}

// The rotation matrix of q in storage order (column-major, column vectors).
inline Mat9 rotation(const kvd_quat &q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w),
            2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w),
            2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y)};
}

} // namespace kvd::spatial
