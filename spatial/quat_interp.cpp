// Quaternion interpolation (linear, spherical, spherical quadrangle), logarithm and exponential,
// and the shortest arc between two directions.
#include <cmath>

#include "kvd_math.h"
#include "kvd_quat.h"
#include "spatial/vec_ops.h"

using namespace kvd::spatial;

namespace {

kvd_quat negated(const kvd_quat &q) { return {-q.x, -q.y, -q.z, -q.w}; }

kvd_quat slerp(const kvd_quat &a, kvd_quat b, float t, bool shortest) {
    float d = dot(&a, &b);
    if (shortest && d < 0.0f) {
        b = negated(b);
        d = -d;
    }
    const double theta = std::acos(clamp_unit(d));
    if (std::fabs(theta) < 1e-5) return a;
    const double k = 1.0 / std::sin(theta);
    const double ca = std::sin((1.0f - t) * theta) * k, cb = std::sin(t * theta) * k;
    return {float(a.x * ca + b.x * cb), float(a.y * ca + b.y * cb), float(a.z * ca + b.z * cb),
            float(a.w * ca + b.w * cb)};
}

} // namespace

extern "C" {

KVD_EXPORT kvd_quat *kvd_quat_lerp(kvd_quat *out, const kvd_quat *a, const kvd_quat *b,
                                   long shortest, float t) {
    const kvd_quat to = shortest && dot(a, b) < 0.0f ? negated(*b) : *b;
    return zip(out, a, &to, [t](float x, float y) { return x + t * (y - x); });
}

KVD_EXPORT void kvd_quat_slerp(kvd_quat *out, const kvd_quat *a, const kvd_quat *b, float t) {
    *out = slerp(*a, *b, t, false);
}

KVD_EXPORT void kvd_quat_slerp_shortest(kvd_quat *out, const kvd_quat *a, const kvd_quat *b,
                                        float t) {
    *out = slerp(*a, *b, t, true);
}

KVD_EXPORT void kvd_quat_squad(kvd_quat *out, const kvd_quat *q1, const kvd_quat *a,
                               const kvd_quat *b, const kvd_quat *q2, int shortest, float t) {
    const kvd_quat p = slerp(*q1, *q2, t, shortest != 0);
    const kvd_quat r = slerp(*a, *b, t, false);
    *out = slerp(p, r, float(2.0 * t * (1.0 - t)), false);
}

// The fast approximations are exact enough only for w >= 0 (angles up to a quarter turn); past
// that the arc cosine and the sine drift far off (log of w = -0.99 would be a third of the true
// value), so the system's functions take over there.
KVD_EXPORT kvd_quat *kvd_quat_log(kvd_quat *out, const kvd_quat *q) {
    const kvd_quat c = *q;
    *out = {c.x, c.y, c.z, 0.0f};
    if (!(std::fabs(c.w) < 1.0f)) return out;
    if (c.w >= 0.0f) {
        const float theta = kvd_math_fast_acos(c.w);
        const float s = kvd_math_fast_sin(theta);
        if (std::fabs(s) >= 1e-5f) {
            const float f = theta / s;
            *out = {c.x * f, c.y * f, c.z * f, 0.0f};
        }
    } else {
        const double theta = std::acos(double(c.w));
        const double s = std::sin(theta);
        if (std::fabs(s) >= 1e-5) {
            const double f = theta / s;
            *out = {float(c.x * f), float(c.y * f), float(c.z * f), 0.0f};
        }
    }
    return out;
}

// The same split as the log: the fast sine and cosine up to a quarter turn.
KVD_EXPORT kvd_quat *kvd_quat_exp(kvd_quat *out, const kvd_quat *q) {
    const kvd_quat c = *q;
    const float n = c.x * c.x + c.y * c.y + c.z * c.z;
    const float theta = kvd_math_fast_sqrt(n);
    if (theta <= 1.5707964f) {
        const float s = kvd_math_fast_sin(theta);
        *out = {c.x, c.y, c.z, kvd_math_fast_cos(theta)};
        if (std::fabs(s) >= 1e-5f) {
            const float f = s / theta;
            *out = {c.x * f, c.y * f, c.z * f, out->w};
        }
    } else {
        const double th = std::sqrt(double(n));
        const double s = std::sin(th);
        const double f = std::fabs(s) >= 1e-5 ? s / th : 1.0;
        *out = {float(c.x * f), float(c.y * f), float(c.z * f), float(std::cos(th))};
    }
    return out;
}

KVD_EXPORT kvd_quat *kvd_quat_shortest_arc(kvd_quat *out, const kvd_vec3 *from, const kvd_vec3 *to) {
    kvd_vec3 f = *from, g = *to;
    normalize(&f);
    normalize(&g);
    const float d = dot(f, g);
    if (d >= 1.0f) {
        *out = {0, 0, 0, 1};
        return out;
    }
    if (d < -0.999999f) {
        // Opposite directions: a half-turn about any axis perpendicular to from.
        kvd_vec3 axis = cross({1, 0, 0}, *from);
        if (double(dot(axis, axis)) < 1e-12) axis = cross({0, 1, 0}, *from);
        normalize(&axis);
        normalize(&axis);
        // w is the single-precision cosine of a quarter turn, as a half-turn gives it.
        *out = {axis.x, axis.y, axis.z, -4.371139e-08f};
        return out;
    }
    const float r = std::sqrt(2.0f * (1.0f + d));
    const kvd_vec3 k = cross(f, g);
    *out = {k.x / r, k.y / r, k.z / r, r / 2.0f};
    normalize(out);
    return out;
}

} // extern "C"
