// The Hamilton product, shared by the quaternion families.
#pragma once

#include "kvd_vecmath.h"

namespace kvd::spatial {

inline kvd_quat hamilton(const kvd_quat &a, const kvd_quat &b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

} // namespace kvd::spatial
