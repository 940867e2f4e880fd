// What the transform node reaches of its quaternion interfaces directly: setting the quaternion
// with every effect of the quat setter, holding touches back, and reading the derived angle.
#pragma once

#include "kvd_quat.h"

namespace kvd::spatial {

// Degrees at attributes, radians inside.
constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.295776f;

// (angle in degrees, unit axis) of q; (0, 0, 0, 1) for a quaternion without a vector part.
void rotate_of_quat(const kvd_quat &q, float *rotate);
// The quat setter's effects: stored as given, quatdirty raised, the other forms derived (now, or
// on read for an interface that derives on read), the owner's box told unless quiet.
void iface_set_quat_now(kvd_quat_interface *x, const kvd_quat &q);
inline void iface_set_quat(kvd_quat_interface *x, const kvd_quat &q) {
    if (x->quiet & KVD_QUAT_IFACE_DERIVED) {
        x->quat = q;
        x->quatdirty = 1;
        x->stale = 1;
        return;
    }
    iface_set_quat_now(x, q);
}
void iface_hush(kvd_quat_interface *x, bool on);
// rotate, derived first when it waits to be.
const float *iface_rotate(kvd_quat_interface *x);

}  // namespace kvd::spatial
