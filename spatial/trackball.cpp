// The virtual trackball and its rotation helpers: quaternions to and from angle and axis, Euler
// angles to and from angle and axis, the product of two rotations and a rotation matrix.
#include <cmath>
#include <cstdarg>

#include "kvd_math.h"
#include "kvd_trackball.h"
#include "spatial/vec_ops.h"

using namespace kvd::spatial;

namespace {

// Height of (x, y) over the ball of radius 0.4, continued outside r / sqrt(2) by the hyperbola
// (r^2 / 2) / d that meets it there.
float project(float x, float y) {
    const float r = 0.4f;
    const float d = std::sqrt(x * x + y * y);
    if (double(d) < 0.2828427166893039) return std::sqrt(r * r - d * d);
    // Reached only with d at or above about 0.283, so the division never meets zero. At d = 0 the
    // branch above gives the full height 0.4; at d = 0.8 this one gives 0.08 / 0.8 = 0.1.
    return r * r / 2.0f / d;
}

// (axis sin(angle / 2), cos(angle / 2)) for a unit axis.
void half_angle(const float *axis, float *q, float angle) {
    const double h = angle / 2.0f, s = std::sin(h);
    for (int i = 0; i < 3; ++i) q[i] = float(axis[i] * s);
    q[3] = float(std::cos(h));
}

} // namespace

extern "C" {

KVD_EXPORT void trackball(float *q, float p1x, float p1y, float p2x, float p2y) {
    // Coincident points give the identity here, because their cross product is zero and vnormal
    // would have no length to divide by.
    if (p1x == p2x && p1y == p2y) {
        vset(q, 0, 0, 0);
        q[3] = 1;
        return;
    }
    const float p1[3] = {p1x, p1y, project(p1x, p1y)}, p2[3] = {p2x, p2y, project(p2x, p2y)};
    float axis[3], d[3];
    // The operands run p2, p1, so the axis points opposite to the a x b of kvd_quat_trackball.
    // From (0, 0) to (0.1, 0) it lies along -y.
    vcross(p2, p1, axis);
    vsub(p1, p2, d);
    // The chord between the two points over the ball's diameter is the sine of half the angle. A
    // chord of 0.4 gives t = 0.5 and a turn of 60 degrees. Points out on the hyperbola can lie
    // more than 0.8 apart, hence the clamp, which stops at a half-turn.
    const float t = float(clamp_unit(vlength(d) / 0.8f));
    axis_to_quat(axis, q, float(2.0 * std::asin(double(t))));
}

KVD_EXPORT void kvd_quat_trackball(kvd_quat *q, const kvd_vec2 *p1, const kvd_vec2 *p2,
                                   float radius) {
    if (p1->x == p2->x && p1->y == p2->y) {
        *q = {0, 0, 0, 1};
        return;
    }
    const kvd_vec3 a = {p1->x, p1->y, kvd_math_project_to_sphere(radius, p1->x, p1->y)};
    const kvd_vec3 b = {p2->x, p2->y, kvd_math_project_to_sphere(radius, p2->x, p2->y)};
    kvd_vec3 axis = cross(a, b);
    // The sine of the half angle is the chord over the radius: half a radius gives 30 degrees, a
    // turn of 60. A chord of one radius or more is clamped to a half-turn.
    const double half = std::asin(clamp_unit(length(sub(a, b)) / radius));
    normalize(&axis);
    const double s = std::sin(half);
    *q = {float(axis.x * s), float(axis.y * s), float(axis.z * s), float(std::cos(half))};
}

// The angle is in radians. The axis need not be unit length but must not be zero, and it is
// normalised in place, so the caller's array changes.
KVD_EXPORT void axis_to_quat(float *axis, float *q, float angle) {
    vnormal(axis);
    half_angle(axis, q, angle);
}

// w is clamped into [-1, 1]: a rounded unit quaternion would give NaN for both results.
KVD_EXPORT void quat_to_axis(const float *q, float *axis, float *angle) {
    const double w = clamp_unit(q[3]);
    *angle = float(2.0 * std::acos(w));
    float s = float(std::sqrt(1.0 - w * w));
    // Near a zero or full turn the sine is too small to divide by, so the vector part is passed
    // through undivided. The identity yields angle 0 and axis (0, 0, 0), not a unit axis.
    if (std::fabs(s) < 0.0005f) s = 1.0f;
    for (int i = 0; i < 3; ++i) axis[i] = q[i] / s;
}

// Computes the Hamilton product q2 * q1, which applies the rotation q1 first and q2 second. The
// return value is q1, not the result.
KVD_EXPORT const float *add_quats(const float *q1, const float *q2, float *out) {
    // Both operands are copied before out is written, which xyz_to_axis needs when it passes p as
    // input and output.
    const double ax = q2[0], ay = q2[1], az = q2[2], aw = q2[3];
    const double bx = q1[0], by = q1[1], bz = q1[2], bw = q1[3];
    const double p[4] = {aw * bx + ax * bw + ay * bz - az * by, aw * by + ay * bw + az * bx - ax * bz,
                         aw * bz + az * bw + ax * by - ay * bx, aw * bw - ax * bx - ay * by - az * bz};
    const double n = p[0] * p[0] + p[1] * p[1] + p[2] * p[2] + p[3] * p[3];
    for (int i = 0; i < 4; ++i) out[i] = float(p[i] / n);
    return q1;
}

KVD_EXPORT void xyz_to_axis(const float *angles, float *axis, float *angle) {
    float ux[3], uy[3], uz[3], qx[4], qy[4], qz[4], p[4];
    // The values must be written as doubles: kvd_gl_set_floats fetches each with va_arg as a
    // double, and an int literal would be undefined behaviour.
    kvd_gl_set_floats(ux, 3, 1.0, 0.0, 0.0);
    kvd_gl_set_floats(uy, 3, 0.0, 1.0, 0.0);
    kvd_gl_set_floats(uz, 3, 0.0, 0.0, 1.0);
    axis_to_quat(ux, qx, angles[0]);
    axis_to_quat(uy, qy, angles[1]);
    axis_to_quat(uz, qz, angles[2]);
    // Turns about x, then y, then z: p becomes qy * qx, then qz * qy * qx. axis_to_xyz takes
    // angles apart in the same order.
    add_quats(qx, qy, p);
    add_quats(p, qz, p);
    const float n = p[0] * p[0] + p[1] * p[1] + p[2] * p[2] + p[3] * p[3];
    for (float &c : p) c /= n;
    quat_to_axis(p, axis, angle);
}

KVD_EXPORT void axis_to_xyz(const float *axis, float *angles, float angle) {
    const double c = std::cos(double(angle)), s = std::sin(double(angle)), k = 1.0 - c;
    const double x = axis[0], y = axis[1], z = axis[2];
    // Entry in row 2, column 0 of the rotation matrix for a unit axis, equal to minus the sine of
    // the y angle. The other angles come from ratios of further entries: axis (0, 0, 1) gives
    // atan2(s, c), the angle itself, for z and 0 for x and y.
    const double e = k * x * z - s * y;
    if (e > -1.0 && e < 1.0) {
        angles[2] = float(std::atan2(k * x * y + s * z, k * x * x + c));
        angles[1] = float(std::asin(-e));
        angles[0] = float(std::atan2(s * x + k * y * z, k * z * z + c));
        return;
    }
    // With y at a quarter turn, x and z turn about the same line and the ratios above become 0 /
    // 0. The x angle is fixed at 0 and z carries the whole remaining turn, read from two entries
    // that do not vanish.
    const double f1 = k * x * y - s * z, f2 = s * y + k * x * z;
    if (e <= -1.0) {
        angles[2] = float(-std::atan2(f1, f2));
        angles[1] = 1.5707964f;
    } else {
        angles[2] = float(std::atan2(-f1, -f2));
        angles[1] = -1.5707964f;
    }
    angles[0] = 0.0f;
}

// Expects a unit quaternion and writes 16 floats column by column, the layout transform_point
// reads. A quarter turn about z gives m[1] = 1 and m[4] = -1, taking x onto y.
KVD_EXPORT float *build_rotmatrix(float *m, const float *q) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const double dx = x, dy = y, dz = z;
    const float r[16] = {float(1.0 - 2.0 * (dy * dy + dz * dz)), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w), 0,
                         2.0f * (x * y - z * w), float(1.0 - 2.0 * (dx * dx + dz * dz)), 2.0f * (y * z + x * w), 0,
                         2.0f * (x * z + y * w), 2.0f * (y * z - x * w), float(1.0 - 2.0 * (dx * dx + dy * dy)), 0,
                         0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) m[i] = r[i];
    return m;
}

// Takes four components and uses p[3] as given, without dividing by the resulting w. The result is
// gathered in r first, so out may be p. Returns p, not out.
KVD_EXPORT const float *transform_point(const float *p, const float *m, float *out) {
    const float v[4] = {p[0], p[1], p[2], p[3]};
    float r[4];
    for (int i = 0; i < 4; ++i) r[i] = m[i] * v[0] + m[i + 4] * v[1] + m[i + 8] * v[2] + m[i + 12] * v[3];
    for (int i = 0; i < 4; ++i) out[i] = r[i];
    return p;
}

// Returns the position after the last float written, so calls can be chained to fill one array.
// With n below 1 nothing is read or written; otherwise n must not exceed the number of values
// passed.
KVD_EXPORT float *kvd_gl_set_floats(float *dst, long n, ...) {
    if (n < 1) return dst;
    va_list ap;
    va_start(ap, n);
    for (long i = 0; i < n; ++i) dst[i] = float(va_arg(ap, double));
    va_end(ap);
    return dst + n;
}

} // extern "C"
