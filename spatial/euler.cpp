// Rotation matrices to and from Euler angles in the six orders, one table row per order.
#include <cmath>
#include <numbers>

#include "kvd_mat.h"
#include "spatial/mat_ops.h"

using namespace kvd::spatial;

namespace {

// atan2(ys * m[y], xs * m[x])
struct Atan {
    int y;
    float ys;
    int x;
    float xs;
    double of(const Mat9 &m) const { return std::atan2(double(ys * m[y]), double(xs * m[x])); }
};

struct Order {
    int first, mid, last; // axes of the letters: 0 x, 1 y, 2 z
    int sine;             // the middle angle is asin(sine_sign * m[sine])
    float sine_sign;
    Atan first_angle, last_angle;
    // At gimbal lock only first + last (or their difference) is known: the whole of it goes to the
    // first letter, from elements that stay exact there, and the last letter gets 0.
    Atan pole_pos, pole_neg;
};

// At the negative pole xzy, yxz and zyx need their own arc tangents: negating the positive one
// gives the wrong sign (xzy, yxz) or an angle off by pi (zyx), which would not rebuild the matrix.
constexpr Order kOrders[] = {
    /* xyz */ {0, 1, 2, 6, 1, {7, -1, 8, 1}, {3, -1, 0, 1}, {1, 1, 4, 1}, {1, -1, 4, 1}},
    /* xzy */ {0, 2, 1, 3, -1, {5, 1, 4, 1}, {6, 1, 0, 1}, {2, 1, 8, 1}, {2, -1, 8, 1}},
    /* yxz */ {1, 0, 2, 7, -1, {6, 1, 8, 1}, {1, 1, 4, 1}, {3, 1, 0, 1}, {3, -1, 0, 1}},
    /* yzx */ {1, 2, 0, 1, 1, {2, -1, 0, 1}, {7, -1, 4, 1}, {5, 1, 8, 1}, {5, -1, 8, 1}},
    /* zxy */ {2, 0, 1, 5, 1, {3, -1, 4, 1}, {2, -1, 8, 1}, {6, 1, 0, 1}, {6, -1, 0, 1}},
    /* zyx */ {2, 1, 0, 2, -1, {1, 1, 0, 1}, {5, 1, 8, 1}, {3, -1, 6, 1}, {3, -1, 6, -1}},
};

long to_euler(const Order &o, const kvd_mat3 *in, kvd_vec3 *angles) {
    const Mat9 m = load(in);
    const double mid = std::asin(double(o.sine_sign * m[o.sine]));
    float a[3] = {0, 0, 0};
    long regular = 1;
    constexpr double kHalfPi = std::numbers::pi / 2;
    if (mid > -kHalfPi && mid < kHalfPi) {
        a[o.first] = float(o.first_angle.of(m));
        a[o.mid] = float(mid);
        a[o.last] = float(o.last_angle.of(m));
    } else {
        // Also taken for a sine element outside [-1, 1] or NaN, as the positive pole.
        const bool negative = mid <= -kHalfPi;
        a[o.first] = float((negative ? o.pole_neg : o.pole_pos).of(m));
        a[o.mid] = negative ? -1.5707964f : 1.5707964f;
        regular = 0;
    }
    *angles = {a[0], a[1], a[2]};
    return regular;
}

// The elementary matrix about axis by -t (as column-vector matrices).
Mat9 elementary(int axis, double t) {
    const float c = float(std::cos(t)), s = float(std::sin(t));
    switch (axis) {
    case 0: return {1, 0, 0, 0, c, -s, 0, s, c};
    case 1: return {c, 0, s, 0, 1, 0, -s, 0, c};
    default: return {c, -s, 0, s, c, 0, 0, 0, 1};
    }
}

void from_euler(const Order &o, kvd_mat3 *out, double a, double b, double c) {
    kvd_mat3 e1, e2, e3;
    store(&e1, elementary(o.first, a));
    store(&e2, elementary(o.mid, b));
    store(&e3, elementary(o.last, c));
    kvd_mat3_mult(&e2, &e2, &e3);
    kvd_mat3_mult(out, &e1, &e2);
}

} // namespace

#define KVD_EULER(O, i)                                                                    \
    KVD_EXPORT long kvd_mat3_to_euler##O(const kvd_mat3 *m, kvd_vec3 *angles) {            \
        return to_euler(kOrders[i], m, angles);                                            \
    }                                                                                      \
    KVD_EXPORT void kvd_mat3_from_euler##O(kvd_mat3 *out, double a, double b, double c) {  \
        from_euler(kOrders[i], out, a, b, c);                                              \
    }

extern "C" {
KVD_EULER(xyz, 0)
KVD_EULER(xzy, 1)
KVD_EULER(yxz, 2)
KVD_EULER(yzx, 3)
KVD_EULER(zxy, 4)
KVD_EULER(zyx, 5)
}
