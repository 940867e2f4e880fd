// Euler angles in the six orders: away from the poles and at gimbal lock, where the angles must
// still rebuild the matrix.
#include <cmath>
#include <numbers>

#include "kvd_mat.h"
#include "spatial_support.h"

using spatialtest::comps;
using spatialtest::near;

namespace {

constexpr double kHalfPi = std::numbers::pi / 2;

struct Order {
    const char *name;
    long (*to)(const kvd_mat3 *, kvd_vec3 *);
    void (*from)(kvd_mat3 *, double, double, double);
    int axis[3]; // axes of the letters, 0 = x
    // from_euler(0.1, 0.2, 0.3) as a quaternion; to_euler at the poles of
    // from_euler(0.3, -pi/2, 0.2) and from_euler(0.3, pi/2, 0.2).
    std::vector<float> quat, pole_neg_mid, pole_pos_mid;
};

const Order kOrders[] = {
    {"xyz", kvd_mat3_to_eulerxyz, kvd_mat3_from_eulerxyz, {0, 1, 2},
     {-0.0342707969f, -0.106020503f, -0.143572167f, 0.983347476f}, {-0.5f, 1.5707964f, 0}, {-0.1f, -1.5707964f, 0}},
    {"xzy", kvd_mat3_to_eulerxzy, kvd_mat3_from_eulerxzy, {0, 2, 1},
     {-0.0640713423f, -0.153439298f, -0.0911575481f, 0.981856167f}, {-0.1f, 0, 1.5707964f}, {-0.5f, 0, -1.5707964f}},
    {"yxz", kvd_mat3_to_euleryxz, kvd_mat3_from_euleryxz, {1, 0, 2},
     {-0.0911575481f, -0.0640713423f, -0.153439298f, 0.981856167f}, {1.5707964f, -0.1f, 0}, {-1.5707964f, -0.5f, 0}},
    {"yzx", kvd_mat3_to_euleryzx, kvd_mat3_from_euleryzx, {1, 2, 0},
     {-0.143572167f, -0.0342707969f, -0.106020503f, 0.983347476f}, {0, -0.5f, 1.5707964f}, {0, -0.1f, -1.5707964f}},
    {"zxy", kvd_mat3_to_eulerzxy, kvd_mat3_from_eulerzxy, {2, 0, 1},
     {-0.106020503f, -0.143572167f, -0.0342707969f, 0.983347476f}, {1.5707964f, 0, -0.5f}, {-1.5707964f, 0, -0.1f}},
    {"zyx", kvd_mat3_to_eulerzyx, kvd_mat3_from_eulerzyx, {2, 1, 0},
     {-0.153439298f, -0.0911575481f, -0.0640713423f, 0.981856167f}, {0, 1.5707964f, -0.1f}, {0, -1.5707964f, -0.5f}},
};

// The letters' angles taken out of x, y, z order and negated: what from_euler needs to give back
// the matrix that to_euler read.
kvd_mat3 rebuild(const Order &o, const kvd_vec3 &angles) {
    const float a[3] = {angles.x, angles.y, angles.z};
    kvd_mat3 m;
    o.from(&m, -a[o.axis[0]], -a[o.axis[1]], -a[o.axis[2]]);
    return m;
}

TEST(Euler, IdentityGivesZeros) {
    const kvd_mat3 id = spatialtest::diag3(1, 1, 1);
    for (const Order &o : kOrders) {
        kvd_vec3 a;
        EXPECT_EQ(o.to(&id, &a), 1) << o.name;
        EXPECT_TRUE(near(a, {0, 0, 0}, 0)) << o.name;
    }
}

TEST(Euler, RoundTripsAwayFromThePoles) {
    for (const Order &o : kOrders) {
        kvd_mat3 m;
        o.from(&m, 0.1, 0.2, 0.3);
        kvd_vec3 a;
        EXPECT_EQ(o.to(&m, &a), 1) << o.name;
        float want[3];
        want[o.axis[0]] = -0.1f;
        want[o.axis[1]] = -0.2f;
        want[o.axis[2]] = -0.3f;
        EXPECT_TRUE(near(a, {want[0], want[1], want[2]}, 1e-6f)) << o.name;

        kvd_quat q;
        kvd_quat_from_mat3(&q, &m);
        EXPECT_TRUE(near(q, o.quat, 1e-6f)) << o.name;
        kvd_mat3 back;
        kvd_mat3_from_quat(&back, &q);
        kvd_vec3 b;
        EXPECT_EQ(o.to(&back, &b), 1) << o.name;
        EXPECT_TRUE(near(b, comps(a), 1e-6f)) << o.name;
    }
}

TEST(Euler, PolesRebuildTheMatrix) {
    for (const Order &o : kOrders) {
        for (double mid : {-kHalfPi, kHalfPi}) {
            kvd_mat3 m;
            o.from(&m, 0.3, mid, 0.2);
            kvd_vec3 a;
            EXPECT_EQ(o.to(&m, &a), 0) << o.name << " " << mid;
            EXPECT_TRUE(near(a, mid < 0 ? o.pole_neg_mid : o.pole_pos_mid, 1e-6f)) << o.name << " " << mid;
            EXPECT_TRUE(near(rebuild(o, a), comps(m), 1e-5f)) << o.name << " " << mid;
        }
    }
}

// A sine element of exactly 1, or one past it, is the positive pole.
TEST(Euler, SineElementAtOrPastOneIsThePole) {
    for (float s : {1.0f, 1.5f, std::numeric_limits<float>::quiet_NaN()}) {
        kvd_mat3 m = {{0, 0, 0, 0, 1, 0, s, 0, 0}};
        kvd_vec3 a;
        EXPECT_EQ(kvd_mat3_to_eulerxyz(&m, &a), 0) << s;
        EXPECT_EQ(a.y, 1.5707964f) << s;
        EXPECT_EQ(a.z, 0) << s;
    }
    kvd_mat3 m = {{0, 0, 0, 0, 1, 0, -1, 0, 0}};
    kvd_vec3 a;
    EXPECT_EQ(kvd_mat3_to_eulerxyz(&m, &a), 0);
    EXPECT_EQ(a.y, -1.5707964f);
}

TEST(Euler, FromEulerMultipliesTheLettersInOrder) {
    // xyz is X(a) (Y(b) Z(c)), each turning by minus its angle.
    kvd_mat3 x, y, z, yz, want, got;
    kvd_mat3_from_eulerxyz(&x, 0.4, 0, 0);
    kvd_mat3_from_eulerxyz(&y, 0, -0.7, 0);
    kvd_mat3_from_eulerxyz(&z, 0, 0, 1.3);
    EXPECT_TRUE(near(x, {1, 0, 0, 0, std::cos(0.4f), -std::sin(0.4f), 0, std::sin(0.4f), std::cos(0.4f)}));
    kvd_mat3_mult(&yz, &y, &z);
    kvd_mat3_mult(&want, &x, &yz);
    kvd_mat3_from_eulerxyz(&got, 0.4, -0.7, 1.3);
    EXPECT_TRUE(near(got, comps(want), 0));
}

} // namespace
