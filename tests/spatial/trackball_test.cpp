// The trackball family: the small vector functions in both precisions, both trackballs, and the
// conversions between quaternions, angle and axis, Euler angles and matrices.
#include <cmath>
#include <cstring>
#include <numbers>

#include "kvd_mat.h"
#include "kvd_trackball.h"
#include "spatial_support.h"

using spatialtest::comps;
using spatialtest::near;

namespace {

// Checks functions that work on plain arrays, copying their results into the library's types so
// that near() can compare them. V<T> gathers the small vector functions of one precision under
// common names, and a typed test runs the same body for float and double. The other tests hold the
// results against worked numbers, against the kvd_quat and kvd_mat4 functions, or against a round
// trip.
constexpr float kPi = std::numbers::pi_v<float>;

// The family's plain arrays as the library's types, for comparing.
kvd_quat make_quat(const float *q) { return {q[0], q[1], q[2], q[3]}; }
kvd_vec3 make_vec3(const float *v) { return {v[0], v[1], v[2]}; }

// Declared without a body, so a precision that has no VFUNCS line fails to compile.
template <class T>
struct V;
// Pastes the prefix onto each name: V<float>::cross is vcross and V<double>::cross is vdcross.
#define VFUNCS(P, T)                                \
    template <>                                     \
    struct V<T> {                                   \
        static constexpr auto zero = P##zero;       \
        static constexpr auto set = P##set;         \
        static constexpr auto sub = P##sub;         \
        static constexpr auto add = P##add;         \
        static constexpr auto copy = P##copy;       \
        static constexpr auto cross = P##cross;     \
        static constexpr auto length = P##length;   \
        static constexpr auto scale = P##scale;     \
        static constexpr auto normal = P##normal;   \
        static constexpr auto dot = P##dot;         \
    };
VFUNCS(v, float)
VFUNCS(vd, double)

template <class T>
class SmallVectors : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(SmallVectors, Precisions);

// Inputs first, the result last; sub, add and cross return their first argument.
TYPED_TEST(SmallVectors, ArgumentOrderAndResults) {
    using O = V<TypeParam>;
    using T = TypeParam;
    T a[3], b[3], out[3];
    O::set(a, 1, 2, 3);
    O::set(b, 4, -5, 6);
    // Both sides decay to pointers, so this compares addresses: the return value is the first
    // input, not out. The contents are checked on the next line.
    EXPECT_EQ(O::sub(a, b, out), a);
    EXPECT_TRUE(out[0] == -3 && out[1] == 7 && out[2] == -3);
    EXPECT_EQ(O::add(a, b, out), a);
    EXPECT_TRUE(out[0] == 5 && out[1] == -3 && out[2] == 9);
    EXPECT_EQ(O::cross(a, b, out), a);
    EXPECT_TRUE(out[0] == 27 && out[1] == 6 && out[2] == -13);
    EXPECT_EQ(O::dot(a, b), 12);
    EXPECT_EQ(O::copy(b, out), b);
    EXPECT_TRUE(out[0] == 4 && out[1] == -5 && out[2] == 6);
    // cross reads both operands before writing.
    O::cross(a, b, a);
    EXPECT_TRUE(a[0] == 27 && a[1] == 6 && a[2] == -13);
    O::set(a, 1, 2, 3);
    // a was overwritten above and has been set again; b still holds (4, -5, 6), so the same
    // product is due: 2 * 6 - 3 * -5 = 27 comes first.
    O::cross(a, b, b);
    EXPECT_TRUE(b[0] == 27 && b[1] == 6 && b[2] == -13);

    O::set(a, 3, 0, 4);
    EXPECT_EQ(O::length(a), 5);
    EXPECT_EQ(O::scale(a, 2), a);
    EXPECT_EQ(a[2], 8);
    // scale worked in place, so a is now (6, 0, 8) with length 10.
    EXPECT_EQ(O::normal(a), a);
    EXPECT_NEAR(a[0], 0.6, 1e-7);
    EXPECT_NEAR(a[2], 0.8, 1e-7);
    // No guard: a zero vector becomes NaN.
    O::zero(a);
    EXPECT_TRUE(a[0] == 0 && a[1] == 0 && a[2] == 0);
    O::normal(a);
    EXPECT_TRUE(std::isnan(a[0]));
}

TEST(Trackball, FixedRadius) {
    // The numbers fit a ball of radius 0.4 that gives way to the sheet z = 0.08 / d further out.
    // In the last case d is 0.3 and 0.5, so z is 0.2667 and 0.16, the chord is 0.2267, and the
    // sine of the half angle is 0.2267 / 0.8 = 0.2833.
    struct Case {
        const char *name;
        float p1x, p1y, p2x, p2y;
        std::vector<float> q;
    } cases[] = {
        {"equal points", 0.2f, -0.1f, 0.2f, -0.1f, {0, 0, 0, 1}},
        {"on the ball", 0, 0, 0.1f, 0, {0, -0.126004294f, 0, 0.992029667f}},
        {"hyperbolic sheet", 0.3f, 0, 0.5f, 0, {0, -0.283333331f, 0, 0.959021509f}},
    };
    for (auto &c : cases) {
        float q[4];
        trackball(q, c.p1x, c.p1y, c.p2x, c.p2y);
        EXPECT_TRUE(near(make_quat(q), c.q)) << c.name;
    }
}

TEST(Trackball, FreeRadius) {
    // Not interchangeable with trackball(): for the same drag at radius 0.4 the chord 0.1008 is
    // divided by 0.4, not 0.8, which gives 0.2520 in place of 0.1260, and the axis points the
    // other way.
    struct Case {
        const char *name;
        kvd_vec2 p1, p2;
        float r;
        std::vector<float> q;
    } cases[] = {
        {"equal points", {0.5f, 0.5f}, {0.5f, 0.5f}, 1, {0, 0, 0, 1}},
        {"radius 0.4", {0, 0}, {0.1f, 0}, 0.4f, {0, 0.252008587f, 0, 0.967724979f}},
        {"radius 1", {0, 0}, {0.5f, 0.5f}, 1, {-0.541196108f, 0.541196108f, 0, 0.643594265f}},
    };
    for (auto &c : cases) {
        kvd_quat q;
        kvd_quat_trackball(&q, &c.p1, &c.p2, c.r);
        EXPECT_TRUE(near(q, c.q)) << c.name;
    }
}

TEST(Trackball, AxisAndQuaternion) {
    float axis[3] = {0, 0, 2}, q[4];
    // Normalises the caller's axis in place, so (0, 0, 2) comes back as (0, 0, 1). The half angle
    // is pi / 4, whose sine and cosine are both 0.7071.
    axis_to_quat(axis, q, kPi / 2);
    EXPECT_TRUE(near(make_vec3(axis), {0, 0, 1}, 0));
    EXPECT_TRUE(near(make_quat(q), {0, 0, 0.70710677f, 0.70710677f}));

    // The identity yields a zero axis here, where kvd_quat_to_axisangle yields z, so a caller must
    // not divide by the axis length.
    struct Case {
        const char *name;
        float q[4];
        float angle;
        std::vector<float> axis;
    } cases[] = {
        {"identity", {0, 0, 0, 1}, 0, {0, 0, 0}},
        {"quarter turn", {0, 0, 0.70710677f, 0.70710677f}, kPi / 2, {0, 0, 1}},
        // w just above 1 is clamped: finite results, the axis left unscaled.
        {"w past 1", {1e-4f, 0, 0, 1.0000001f}, 0, {1e-4f, 0, 0}},
    };
    for (auto &c : cases) {
        float a[3], angle;
        quat_to_axis(c.q, a, &angle);
        EXPECT_FLOAT_EQ(angle, c.angle) << c.name;
        EXPECT_TRUE(near(make_vec3(a), c.axis, 1e-6f)) << c.name;
    }
}

TEST(Trackball, AddQuatsIsTheProductSecondFirst) {
    const float id[4] = {0, 0, 0, 1};
    float out[4];
    EXPECT_EQ(add_quats(id, id, out), id);
    EXPECT_TRUE(near(make_quat(out), {0, 0, 0, 1}, 0));
    const kvd_quat a = {0.1f, 0.5f, -0.3f, 0.8062258f}, b = {-0.6f, 0.0f, 0.0f, 0.8f};
    kvd_quat want;
    // Both inputs have unit length (0.01 + 0.25 + 0.09 + 0.65 = 1 for a), so dividing by the sum
    // of squares changes nothing and the plain product, with b on the left, can serve as
    // reference.
    kvd_quat_mult(&want, &b, &a);
    float q1[4] = {a.x, a.y, a.z, a.w};
    const float q2[4] = {b.x, b.y, b.z, b.w};
    add_quats(q1, q2, q1);
    EXPECT_TRUE(near(make_quat(q1), comps(want), 1e-6f));
    // Divided by the sum of squares, not by the length.
    const float twice[4] = {0, 0, 0, 2};
    // The product is (0, 0, 0, 2) with sum of squares 4, so w = 2 / 4 = 0.5; dividing by the
    // length would give 1.
    add_quats(twice, id, out);
    EXPECT_TRUE(near(make_quat(out), {0, 0, 0, 0.5f}, 0));
}

TEST(Trackball, EulerAndAxis) {
    struct ToAxis {
        float angles[3];
        float angle;
        std::vector<float> axis;
    } to_axis[] = {
        {{0, 0, kPi / 2}, kPi / 2, {0, 0, 1}},
        {{0.3f, 0.2f, 0.1f}, 0.365501821f, {0.790006816f, 0.583378553f, 0.188575298f}},
    };
    for (auto &c : to_axis) {
        float axis[3], angle;
        xyz_to_axis(c.angles, axis, &angle);
        EXPECT_NEAR(angle, c.angle, 1e-6f);
        EXPECT_TRUE(near(make_vec3(axis), c.axis, 1e-6f));
    }
    struct ToXyz {
        float axis[3];
        float angle;
        std::vector<float> angles;
    } to_xyz[] = {
        {{0, 0, 1}, 0.5f, {0, 0, 0.5f}},
        {{0.6f, 0, 0.8f}, 1, {0.544092059f, -0.22248587f, 0.761749625f}},
        // The axis is used as it stands: scaled by 2 the sine element passes -1, a pole.
        {{0, 2, 0}, kPi / 2, {0, 1.5707964f, 0}},
        {{0, -2, 0}, kPi / 2, {0, -1.5707964f, 0}},
    };
    for (auto &c : to_xyz) {
        float angles[3];
        axis_to_xyz(c.axis, angles, c.angle);
        EXPECT_TRUE(near(make_vec3(angles), c.angles, 1e-6f)) << c.axis[1];
    }
    // Each undoes the other.
    const float angles[3] = {0.4f, -0.3f, 1.1f};
    float axis[3], angle, back[3];
    // The middle angle, -0.3, is well away from the poles at plus and minus pi / 2, so the same
    // three angles come back and not merely the same rotation.
    xyz_to_axis(angles, axis, &angle);
    axis_to_xyz(axis, back, angle);
    EXPECT_TRUE(near(make_vec3(back), {0.4f, -0.3f, 1.1f}, 1e-5f));
}

TEST(Trackball, RotationMatrixAndPoints) {
    const float q[4] = {0, 0, 0.70710677f, 0.70710677f};
    float m[16];
    // Fills the matrix with 9 so that the zeros and the 1 outside the rotation must come from
    // build_rotmatrix itself.
    for (float &e : m) e = 9;
    EXPECT_EQ(build_rotmatrix(m, q), m);
    // kvd_mat4_from_quat writes only the rotation part, so want needs its last row and column set
    // beforehand.
    kvd_mat4 want = spatialtest::diag4(0, 0, 0, 1);
    const kvd_quat kq = {q[0], q[1], q[2], q[3]};
    kvd_mat4_from_quat(&want, &kq);
    kvd_mat4 got;
    std::memcpy(got.e, m, sizeof m);
    EXPECT_TRUE(near(got, comps(want), 1e-7f));
    for (int i : {3, 7, 11, 12, 13, 14}) EXPECT_EQ(m[i], 0) << i;
    EXPECT_EQ(m[15], 1);

    float p[4] = {1, 0, 0, 1}, out[4];
    EXPECT_EQ(transform_point(p, m, out), p);
    // make_quat serves only as a holder for four floats here; the point (1, 0, 0, 1) turns to y
    // and keeps its last component 1.
    EXPECT_TRUE(near(make_quat(out), {0, 1, 0, 1}, 1e-7f));
    transform_point(p, m, p);
    EXPECT_TRUE(near(make_quat(p), {0, 1, 0, 1}, 1e-7f));
}

TEST(Trackball, SetFloats) {
    float dst[4] = {7, 7, 7, 7};
    EXPECT_EQ(kvd_gl_set_floats(dst, 0), dst);
    // A count of zero or less writes nothing and returns dst unchanged, even when a value is
    // passed.
    EXPECT_EQ(kvd_gl_set_floats(dst, -2, 1.0), dst);
    EXPECT_EQ(dst[0], 7);
    // Returns the place after the last float written, so calls can be chained. The 7 left in
    // dst[3] shows that only three were written.
    EXPECT_EQ(kvd_gl_set_floats(dst, 3, 1.0, 0.0, 0.25), dst + 3);
    EXPECT_TRUE(near(make_quat(dst), {1, 0, 0.25f, 7}, 0));
}

} // namespace
