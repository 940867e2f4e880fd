// Quaternions: product and rotation, inverse, conversions to and from angle and axis, Euler
// angles and matrices, interpolation, log and exp, and the shortest arc.
#include <cmath>
#include <numbers>
#include <random>

#include "kvd_mat.h"
#include "kvd_math.h"
#include "spatial_support.h"

using spatialtest::comps;
using spatialtest::near;

namespace {

// Checks the kvd_quat functions against worked components, against one another and against the
// matrix functions, with near() from spatial_support.h as the judge. A tolerance of 0 asks for
// equal values and leaving it out asks for 4 ulps, so the tolerance is part of what each test
// demands. same_rotation() is used where the sign of the result is free, since q and -q turn
// vectors alike. Random inputs come from random_units() with a fixed seed in each test, so a
// failing case comes back on the next run. Components are listed x, y, z, w.
constexpr float kPi = std::numbers::pi_v<float>;
const kvd_quat kIdentity = {0, 0, 0, 1};
const kvd_quat kQuarterZ = {0, 0, 0.70710677f, 0.70710677f};

// q and -q are the same rotation.
::testing::AssertionResult same_rotation(const kvd_quat &got, const kvd_quat &want, float tol) {
    kvd_quat neg = {-want.x, -want.y, -want.z, -want.w};
    if (near(got, comps(want), tol) || near(got, comps(neg), tol)) return ::testing::AssertionSuccess();
    // Both signs have failed by now. The comparison is repeated only for its message, which then
    // shows want as the caller wrote it and not the negated copy.
    return near(got, comps(want), tol);
}

// Four independent normal deviates, normalised, point evenly in all directions of four-dimensional
// space, so w takes both signs. The braces fix the order of the four draws from left to right, so
// a seed always fills the components in the same way.
std::vector<kvd_quat> random_units(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> g;
    std::vector<kvd_quat> out;
    for (int i = 0; i < n; ++i) {
        kvd_quat q = {g(rng), g(rng), g(rng), g(rng)};
        kvd_quat_normalize(&q);
        out.push_back(q);
    }
    return out;
}

TEST(Quat, HamiltonProduct) {
    const kvd_quat i = {1, 0, 0, 0}, j = {0, 1, 0, 0}, q = {0.1f, 0.2f, 0.3f, 0.9f}, r = {-0.3f, 0.5f, 0.1f, 0.8f};
    kvd_quat out;
    EXPECT_EQ(kvd_quat_mult(&out, &kIdentity, &q), &out);
    EXPECT_TRUE(near(out, comps(q), 0));
    // i times j is k and j times i is -k, which pins down both the handedness and the order of the
    // operands.
    kvd_quat_mult(&out, &i, &j);
    EXPECT_TRUE(near(out, {0, 0, 1, 0}, 0));
    kvd_quat_mult(&out, &j, &i);
    EXPECT_TRUE(near(out, {0, 0, -1, 0}, 0));
    // w = 0.9 * 0.8 - (0.1 * -0.3 + 0.2 * 0.5 + 0.3 * 0.1) = 0.72 - 0.1 = 0.62. Neither factor has
    // unit length (q has squared length 0.95), so a product that normalised its result would miss
    // these numbers.
    kvd_quat_mult(&out, &q, &r);
    EXPECT_TRUE(near(out, {-0.32f, 0.51f, 0.44f, 0.62f}, 1e-6f));
}

// Results that share storage with an operand are read in full first.
TEST(Quat, ProductAndRotationMayOverwriteAnOperand) {
    const kvd_quat q = {0.1f, 0.2f, 0.3f, 0.9f}, r = {-0.3f, 0.5f, 0.1f, 0.8f};
    kvd_quat want, a = q, b = r;
    kvd_quat_mult(&want, &q, &r);
    // The output is the first operand here, then the second, then both at once. A component
    // written too early would feed into the later ones and differ from the result computed into
    // separate storage.
    kvd_quat_mult(&a, &a, &r);
    EXPECT_TRUE(near(a, comps(want), 0));
    kvd_quat_mult(&b, &q, &b);
    EXPECT_TRUE(near(b, comps(want), 0));
    a = q;
    kvd_quat_mult(&a, &a, &a);
    kvd_quat_mult(&want, &q, &q);
    EXPECT_TRUE(near(a, comps(want), 0));

    kvd_vec3 v = {1, 2, 3}, w;
    // This call has to come before the next one, which destroys the vector both of them start
    // from.
    kvd_quat_mult_vec3(&w, &q, &v);
    kvd_quat_mult_vec3(&v, &q, &v);
    EXPECT_TRUE(near(v, comps(w), 0));
}

TEST(Quat, RotatesVectorsAsItsMatrix) {
    const kvd_vec3 x = {1, 0, 0};
    kvd_vec3 out;
    // A quarter turn about z takes x to y, which fixes the sense of the rotation. The loop below
    // could not show that alone: a sign error shared with the matrix would cancel out.
    EXPECT_EQ(kvd_quat_mult_vec3(&out, &kQuarterZ, &x), &out);
    EXPECT_TRUE(near(out, {0, 1, 0}, 1e-6f));
    for (const kvd_quat &q : random_units(20, 1)) {
        kvd_mat3 m;
        kvd_mat3_from_quat(&m, &q);
        const kvd_vec3 v = {0.3f, -1.2f, 2.5f};
        kvd_vec3 a, b;
        kvd_quat_mult_vec3(&a, &q, &v);
        kvd_mat3_mult_vec3(&b, &m, &v);
        EXPECT_TRUE(near(a, comps(b), 1e-5f));
    }
}

// R(a b) = R(a) R(b): b applies first.
TEST(Quat, ProductIsTheMatrixProduct) {
    const auto qs = random_units(10, 2);
    // Neighbours are paired, so ten quaternions give nine products. Writing k + 1 < size() keeps
    // the unsigned arithmetic from wrapping, as size() - 1 would on an empty list.
    for (size_t k = 0; k + 1 < qs.size(); ++k) {
        kvd_quat ab;
        kvd_mat3 ma, mb, mab, prod;
        kvd_quat_mult(&ab, &qs[k], &qs[k + 1]);
        kvd_mat3_from_quat(&ma, &qs[k]);
        kvd_mat3_from_quat(&mb, &qs[k + 1]);
        kvd_mat3_from_quat(&mab, &ab);
        kvd_mat3_mult(&prod, &ma, &mb);
        EXPECT_TRUE(near(mab, comps(prod), 1e-5f));
    }
}

TEST(Quat, InverseAndConjugate) {
    // The inverse is the conjugate divided by the squared length. For (1, 2, 2, 4) that is 1 + 4 +
    // 4 + 16 = 25, giving x = -1 / 25 = -0.04 and w = 4 / 25 = 0.16. The zero quaternion gives
    // zeros, not a division by zero.
    struct Case {
        kvd_quat in;
        std::vector<float> out;
    } cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{0, 0, 0, 2}, {0, 0, 0, 0.5f}},
        {{1, 2, 2, 4}, {-0.04f, -0.08f, -0.08f, 0.16f}},
    };
    for (auto &c : cases) {
        kvd_quat out;
        EXPECT_EQ(kvd_quat_inverse(&out, &c.in), &out);
        EXPECT_TRUE(near(out, c.out));
        // Inverts in place and so changes the table entry, which is why the loop takes it by
        // non-const reference.
        kvd_quat_inverse(&c.in, &c.in);
        EXPECT_TRUE(near(c.in, c.out));
    }
    const kvd_quat q = {0.1f, 0.2f, 0.3f, 0.9f};
    kvd_quat inv, prod, c = q;
    kvd_quat_inverse(&inv, &q);
    // q has squared length 0.95, so w comes to 1 only because the inverse divides by it; the bare
    // conjugate would give 0.95.
    kvd_quat_mult(&prod, &q, &inv);
    EXPECT_TRUE(near(prod, {0, 0, 0, 1}, 1e-6f));
    EXPECT_EQ(kvd_quat_conj(&c), &c);
    EXPECT_TRUE(near(c, {-0.1f, -0.2f, -0.3f, 0.9f}, 0));
    kvd_quat_get_conj(&c, &c);
    EXPECT_TRUE(near(c, comps(q), 0));
}

TEST(Quat, AxisAngle) {
    const kvd_vec3 axis = {1, 2, 2};
    kvd_quat q;
    // The axis has length 3 and is normalised first: x = sin(0.5) / 3 = 0.1598, w = cos(0.5) =
    // 0.8776. The way back therefore yields the unit axis and not (1, 2, 2).
    kvd_quat_from_axisangle(&q, &axis, 1);
    EXPECT_TRUE(near(q, {0.159808517f, 0.319617033f, 0.319617033f, 0.87758255f}));
    kvd_vec3 back;
    float angle;
    kvd_quat_to_axisangle(&q, &back, &angle);
    EXPECT_FLOAT_EQ(angle, 1);
    EXPECT_TRUE(near(back, {1 / 3.0f, 2 / 3.0f, 2 / 3.0f}));

    // A zero axis takes the guard's (1e-5, 1e-5, 1e-5).
    const kvd_vec3 zero = {0, 0, 0};
    kvd_quat_from_axisangle(&q, &zero, 2);
    // The angle is 2, so the half angle is 1. The guard's axis is far shorter than 1, which leaves
    // the vector part near 8.4e-6 and the quaternion short of unit length.
    const float s = float(1e-5 * std::sin(1.0));
    EXPECT_TRUE(near(q, {s, s, s, float(std::cos(1.0))}));

    // The identity has no axis of its own; callers get z with an angle of exactly 0.
    kvd_quat_to_axisangle(&kIdentity, &back, &angle);
    EXPECT_EQ(angle, 0);
    EXPECT_TRUE(near(back, {0, 0, 1}, 0));
    // w just above 1 (a rounded unit quaternion) gives angle 0, not NaN.
    const kvd_quat over = {1e-4f, 0, 0, 1.0000001f};
    kvd_quat_to_axisangle(&over, &back, &angle);
    EXPECT_EQ(angle, 0);
    // The vector part is tiny but not zero, so it is normalised to x instead of being replaced by
    // the z axis that the identity gets.
    EXPECT_TRUE(near(back, {1, 0, 0}));
}

TEST(Quat, EulerXyz) {
    const kvd_vec3 angles = {0.3f, 0.5f, -0.7f};
    kvd_quat q;
    // The expected values fit the product of the y, z and x turns, so x is applied first, then z,
    // then y. For example w = cos(0.15) cos(0.25) cos(-0.35) - sin(0.15) sin(0.25) sin(-0.35) =
    // 0.8999 + 0.0127 = 0.9126.
    kvd_quat_from_xyz(&q, &angles);
    EXPECT_TRUE(near(q, {0.0521324165f, 0.18014586f, -0.363237351f, 0.912627161f}));
    kvd_vec3 back;
    kvd_quat_to_xyz(&q, &back);
    EXPECT_TRUE(near(back, {0.3f, 0.5f, -0.7f}, 1e-6f));

    // Attitude of a quarter turn: the pole, where bank folds into heading.
    const kvd_vec3 pole = {0.2f, 0.4f, kPi / 2};
    kvd_quat_from_xyz(&q, &pole);
    kvd_quat_to_xyz(&q, &back);
    // A quarter turn about z carries the x axis onto y, so the 0.2 about x adds to the 0.4 about
    // y: 0.6 and no bank. The rotation survives the round trip at the pole, but the three original
    // angles do not.
    EXPECT_TRUE(near(back, {0, 0.6f, 1.5707964f}, 1e-6f));
    kvd_quat_to_xyz(&kQuarterZ, &back);
    EXPECT_TRUE(near(back, {0, 0, 1.5707964f}, 0));
    const kvd_quat south = {0, 0, -0.70710677f, 0.70710677f};
    kvd_quat_to_xyz(&south, &back);
    EXPECT_TRUE(near(back, {0, 0, -1.5707964f}, 0));
}

TEST(Quat, FromMatrixPicksTheLargestDiagonal) {
    // The identity has trace 3 and w = 1. The others are half turns about x, y and z with trace -1
    // and w = 0, where a formula dividing by w would break down; the component to build from is
    // the one whose diagonal entry is 1.
    struct Case {
        kvd_mat3 m;
        std::vector<float> q;
    } cases[] = {
        {spatialtest::diag3(1, 1, 1), {0, 0, 0, 1}},
        {spatialtest::diag3(1, -1, -1), {1, 0, 0, 0}},
        {spatialtest::diag3(-1, 1, -1), {0, 1, 0, 0}},
        {spatialtest::diag3(-1, -1, 1), {0, 0, 1, 0}},
    };
    for (auto &c : cases) {
        kvd_quat q;
        EXPECT_EQ(kvd_quat_from_mat3(&q, &c.m), &q);
        EXPECT_TRUE(near(q, c.q, 0));
    }
    // Every branch rebuilds the rotation: turns near each axis by more than a half.
    for (const kvd_quat &q : random_units(40, 3)) {
        kvd_mat3 m;
        kvd_quat back;
        kvd_mat3_from_quat(&m, &q);
        kvd_quat_from_mat3(&back, &m);
        // A matrix cannot tell q from -q, so either sign is a right answer.
        EXPECT_TRUE(same_rotation(back, q, 2e-6f));
    }
}

TEST(Quat, MatrixFormsAgree) {
    const kvd_quat q = {0.1f, 0.2f, 0.3f, 0.9f};
    kvd_mat3 m3;
    kvd_mat4 m4;
    // Marks each entry with its own number, so the check below can tell that kvd_mat4_from_quat
    // leaves the last row and column alone. A caller has to fill those entries itself.
    for (int i = 0; i < 16; ++i) m4.e[i] = float(100 + i);
    kvd_mat3_from_quat(&m3, &q);
    EXPECT_EQ(kvd_mat4_from_quat(&m4, &q), &m4);
    // Entry i of the 3x3 matrix sits at i + i / 3 in the 4x4 one, because each group of three is
    // followed by one entry outside the rotation: 5 goes to 6.
    const int rot[] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m4.e[rot[i]], m3.e[i]) << i;
    for (int i : {3, 7, 11, 12, 13, 14, 15}) EXPECT_EQ(m4.e[i], float(100 + i)) << i;

    kvd_quat a, b, c;
    kvd_quat_from_mat3(&a, &m3);
    // The outer entries of m4 still hold values from 103 to 115, so equality with a also shows
    // that they do not reach the result.
    kvd_quat_from_mat4(&b, &m4);
    EXPECT_TRUE(near(b, comps(a), 0));
    kvd_vec3 x, y, z;
    EXPECT_EQ(kvd_quat_to_axes(&q, &x, &y, &z), &q);
    EXPECT_TRUE(near(x, {m3.e[0], m3.e[1], m3.e[2]}, 0));
    EXPECT_TRUE(near(y, {m3.e[3], m3.e[4], m3.e[5]}, 0));
    EXPECT_TRUE(near(z, {m3.e[6], m3.e[7], m3.e[8]}, 0));
    kvd_quat_from_axes(&c, &x, &y, &z);
    EXPECT_TRUE(near(c, comps(a), 0));
}

TEST(Quat, Lerp) {
    const kvd_quat a = {0, 0, 0, 1}, b = {0, 0, -1, -1};
    kvd_quat out;
    EXPECT_EQ(kvd_quat_lerp(&out, &a, &b, 0, 0.5f), &out);
    EXPECT_TRUE(near(out, {0, 0, -0.5f, 0}, 0));
    // The dot product of a and b is -1, so with the flag set b counts as (0, 0, 1, 1) and the
    // midpoint is (0, 0, 0.5, 1). With the flag clear it is (0, 0, -0.5, 0). Neither is
    // normalised.
    kvd_quat_lerp(&out, &a, &b, 1, 0.5f);
    EXPECT_TRUE(near(out, {0, 0, 0.5f, 1}, 0));
}

TEST(Quat, Slerp) {
    const kvd_quat q = random_units(1, 7)[0];
    kvd_quat out;
    kvd_quat_slerp(&out, &kIdentity, &kQuarterZ, 0.5f);
    EXPECT_TRUE(near(out, {0, 0, 0.382683456f, 0.923879564f}));
    kvd_quat_slerp(&out, &kIdentity, &kQuarterZ, 0);
    EXPECT_TRUE(near(out, comps(kIdentity)));
    kvd_quat_slerp(&out, &kIdentity, &kQuarterZ, 1);
    EXPECT_TRUE(near(out, comps(kQuarterZ)));
    // Equal ends have a zero angle between them, so weights divided by its sine would be 0 / 0.
    // The result has to stay q, even for t = 2.
    for (float t : {0.0f, 0.3f, 1.0f, 2.0f}) {
        kvd_quat_slerp(&out, &q, &q, t);
        EXPECT_TRUE(near(out, comps(q), 1e-6f)) << t;
    }
    // The same rotation as the quarter turn from the other side of the sphere: slerp takes the
    // longer way, slerp_shortest the shorter.
    const kvd_quat far = {0, 0, -0.70710677f, -0.70710677f};
    // The ends are 135 degrees apart in four dimensions, so halfway is 67.5 degrees and w =
    // cos(67.5) = 0.3827. Negating far leaves 45 degrees between them, and halfway is then 22.5
    // with w = 0.9239.
    kvd_quat_slerp(&out, &kIdentity, &far, 0.5f);
    EXPECT_TRUE(near(out, {0, 0, -0.923879564f, 0.382683456f}, 1e-6f));
    kvd_quat_slerp_shortest(&out, &kIdentity, &far, 0.5f);
    EXPECT_TRUE(near(out, {0, 0, 0.382683456f, 0.923879564f}, 1e-6f));
    const kvd_quat minus = {0, 0, 0, -1};
    for (float t : {0.0f, 0.5f, 1.0f}) {
        kvd_quat_slerp_shortest(&out, &kIdentity, &minus, t);
        EXPECT_TRUE(near(out, comps(kIdentity), 0)) << t;
    }
}

TEST(Quat, SquadEndsAtItsEndpoints) {
    const auto qs = random_units(4, 4);
    for (int shortest : {0, 1}) {
        kvd_quat out;
        kvd_quat_squad(&out, &qs[0], &qs[1], &qs[2], &qs[3], shortest, 0);
        EXPECT_TRUE(near(out, comps(qs[0]), 1e-6f));
        kvd_quat_squad(&out, &qs[0], &qs[1], &qs[2], &qs[3], shortest, 1);
        // At 1 the result may be -qs[3], since taking the shorter way can flip a sign; at 0 the
        // sign of qs[0] has to hold. The two middle quaternions have no influence at either end.
        EXPECT_TRUE(same_rotation(out, qs[3], 1e-6f));
    }
}

TEST(Quat, LogAndExp) {
    kvd_quat out;
    EXPECT_EQ(kvd_quat_log(&out, &kIdentity), &out);
    EXPECT_TRUE(near(out, {0, 0, 0, 0}, 0));
    // With a zero vector part w has no say: the result is the identity, and there is no division
    // by the zero length.
    for (float w : {0.0f, 5.0f, -3.0f}) {
        const kvd_quat v = {0, 0, 0, w};
        EXPECT_EQ(kvd_quat_exp(&out, &v), &out);
        EXPECT_TRUE(near(out, {0, 0, 0, 1}, 0)) << w;
    }
    // Past a quarter turn the exact functions: the fast ones would give x near 0.66.
    const kvd_quat obtuse = {0.141f, 0, 0, -0.99f};
    kvd_quat_log(&out, &obtuse);
    // log scales the vector part by theta / sin(theta): acos(-0.99) is about 3.0001 and its sine
    // about 0.1411, so x is about 2.999.
    EXPECT_NEAR(out.x, 0.141 * std::acos(-0.99) / std::sqrt(1 - 0.99 * 0.99), 1e-5);
    EXPECT_EQ(out.w, 0);
    // exp undoes log, on both sides of the quarter turn.
    for (const kvd_quat &q : random_units(30, 5)) {
        kvd_quat l, e;
        kvd_quat_log(&l, &q);
        kvd_quat_exp(&e, &l);
        // This uses near() and not same_rotation(), because the sign of w has to survive the round
        // trip. The wide 2e-3 leaves room for the polynomial approximations on the near side of
        // the quarter turn.
        EXPECT_TRUE(near(e, comps(q), 2e-3f)) << q.w;
    }
    // The result may be the operand.
    kvd_quat q = kQuarterZ, want;
    kvd_quat_log(&want, &q);
    kvd_quat_log(&q, &q);
    EXPECT_TRUE(near(q, comps(want), 0));
}

// Up to a quarter turn the fast formulas stand as they are, to the bit.
TEST(Quat, LogAndExpKeepTheFastFormulasUpToAQuarterTurn) {
    for (float w : {0.0f, 0.2f, 0.70710677f, 0.999f}) {
        const kvd_quat q = {0.3f, -0.2f, 0.1f, w};
        // Approximates acos(w). At w = 0 the root is 1 and the bracket is its first constant, so
        // theta = 1.5707288, just under pi / 2.
        const float theta = std::sqrt(1.0f - w) * (1.5707288f + w * (-0.2121144f + w * (0.074261f - 0.0187293f * w)));
        const float t2 = theta * theta;
        // Approximates sin(theta). The comparison has tolerance 0, so the grouping of the
        // operations here is part of the expected value: an algebraically equal form may round
        // differently and fail.
        const float s = theta * (1 + t2 * (-0.16605f + 0.00761f * t2));
        const float f = theta / s;
        kvd_quat out;
        kvd_quat_log(&out, &q);
        EXPECT_TRUE(near(out, {0.3f * f, -0.2f * f, 0.1f * f, 0}, 0)) << w;
    }
    const kvd_quat v = {0.3f, -0.4f, 1.2f, 9};
    // The vector has length sqrt(0.09 + 0.16 + 1.44) = 1.3, below pi / 2 and so on the fast side.
    // The library's own fast root is used to get the same rounding, and the 9 in w must not show
    // in the result.
    const float theta = kvd_math_fast_sqrt(0.3f * 0.3f + 0.4f * 0.4f + 1.2f * 1.2f), t2 = theta * theta;
    const float s = theta * (1 + t2 * (-0.16605f + 0.00761f * t2)), f = s / theta;
    kvd_quat out;
    kvd_quat_exp(&out, &v);
    EXPECT_TRUE(near(out, {0.3f * f, -0.4f * f, 1.2f * f, 1 + t2 * (-0.4967f + 0.03705f * t2)}, 0));
}

TEST(Quat, ShortestArc) {
    // Lengths do not matter: (2, 0, 0) onto (5, 0, 0) is the identity. Opposite vectors have a
    // zero cross product, so an axis at right angles has to be chosen: -z for x, -y for z. The
    // tiny w there is the cosine of pi / 2 in single precision.
    struct Case {
        kvd_vec3 from, to;
        std::vector<float> q;
    } cases[] = {
        {{1, 0, 0}, {1, 0, 0}, {0, 0, 0, 1}},
        {{2, 0, 0}, {5, 0, 0}, {0, 0, 0, 1}},
        {{1, 0, 0}, {-1, 0, 0}, {0, 0, -1, -4.371139e-08f}},
        {{0, 0, 1}, {0, 0, -1}, {0, -1, 0, -4.371139e-08f}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 0.70710677f, 0.70710677f}},
    };
    for (auto &c : cases) {
        kvd_quat q;
        EXPECT_EQ(kvd_quat_shortest_arc(&q, &c.from, &c.to), &q);
        // The sign of zero components is not part of the result.
        for (float *p : {&q.x, &q.y, &q.z, &q.w})
            if (*p == 0) *p = 0;
        EXPECT_TRUE(near(q, c.q)) << c.to.x << " " << c.to.y << " " << c.to.z;
    }
    // It turns from onto to.
    const auto dirs = spatialtest::unit_vectors(60, 6);
    // Steps by two, so the 60 directions make 30 separate pairs. Both vectors have unit length,
    // and as a rotation keeps length, r can be compared with b directly.
    for (size_t i = 0; i + 1 < dirs.size(); i += 2) {
        const kvd_vec3 &a = dirs[i], &b = dirs[i + 1];
        kvd_vec3 r;
        kvd_quat q;
        kvd_quat_shortest_arc(&q, &a, &b);
        kvd_quat_mult_vec3(&r, &q, &a);
        EXPECT_TRUE(near(r, comps(b), 1e-5f));
    }
}

} // namespace
