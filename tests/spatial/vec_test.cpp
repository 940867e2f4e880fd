// Vectors: the operations every family shares (run once per family), the 3-vector ones, the
// normalisation guard and the constants.
#include <cmath>
#include <limits>

#include "kvd_quat.h"
#include "kvd_startup.h"
#include "spatial_support.h"

using spatialtest::near;

namespace {

// Runs one set of checks over kvd_vec2, kvd_vec3, kvd_vec4 and kvd_quat, then tests what only some
// of them offer. FAMILY gathers the functions of one type in Ops under common names, the VecFamily
// fixture builds inputs of the right size, and each typed test is compiled once for every type in
// Families. Most inputs are small integers or binary fractions, which floats hold exactly, so a
// tolerance of 0 is fair. The constants at the end are read only after initialize() has succeeded.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The shared operations of one family under its own names.
#define FAMILY(P, V)                                                  \
    template <>                                                       \
    struct Ops<V> {                                                   \
        static constexpr auto fill = P##_fill;                        \
        static constexpr auto assign = P##_assign;                    \
        static constexpr auto from_array = P##_from_array;            \
        static constexpr auto to_array = P##_to_array;                \
        static constexpr auto equal = P##_equal;                      \
        static constexpr auto not_equal = P##_not_equal;              \
        static constexpr auto add = P##_add;                          \
        static constexpr auto sub = P##_sub;                          \
        static constexpr auto scale = P##_scale;                      \
        static constexpr auto div = P##_div;                          \
        static constexpr auto accum_scale = P##_accum_scale;          \
        static constexpr auto negate = P##_negate;                    \
        static constexpr auto get_coord = P##_get_coord;              \
        static constexpr auto mag_sqr = P##_mag_sqr;                  \
        static constexpr auto mag = P##_mag;                          \
        static constexpr auto max = P##_max;                          \
        static constexpr auto min = P##_min;                          \
        static constexpr auto is_valid = P##_is_valid;                \
    };

// The specialisations made by FAMILY need this declaration above them. It has no body, so a type
// listed in Families without a FAMILY line does not compile.
template <class V>
struct Ops;
// The same word is given twice because it is both the prefix of the functions, as in
// kvd_vec2_fill, and the name of the type.
FAMILY(kvd_vec2, kvd_vec2)
FAMILY(kvd_vec3, kvd_vec3)
FAMILY(kvd_vec4, kvd_vec4)
FAMILY(kvd_quat, kvd_quat)

template <class V>
class VecFamily : public ::testing::Test {
  protected:
    using O = Ops<V>;
    // The number of floats in the type, from 2 to 4. The tests also use it to index their tables
    // and to find the last component.
    static constexpr size_t n = sizeof(V) / sizeof(float);
    // (1, 2, 3, 4) cut to the family's size, times k.
    static V seq(float k = 1) {
        // The array always has four entries and the vector takes the first n, so seq(10) is (10,
        // 20) for kvd_vec2.
        V v;
        const float c[] = {k, 2 * k, 3 * k, 4 * k};
        O::from_array(&v, c);
        return v;
    }
    static std::vector<float> seqv(float k = 1) { return spatialtest::comps(seq(k)); }
};

using Families = ::testing::Types<kvd_vec2, kvd_vec3, kvd_vec4, kvd_quat>;
TYPED_TEST_SUITE(VecFamily, Families);

TYPED_TEST(VecFamily, StorageRoundTrips) {
    using O = typename TestFixture::O;
    // The fixture is a base class that depends on the type parameter, so its members are found
    // only through this->.
    TypeParam v = this->seq(), w;
    float back[4] = {0, 0, 0, 0};
    EXPECT_EQ(O::to_array(&v, back), &v);
    for (size_t i = 0; i < this->n; ++i) EXPECT_EQ(back[i], float(i + 1));
    EXPECT_EQ(O::assign(&w, &v), &w);
    EXPECT_TRUE(near(w, this->seqv(), 0));
    EXPECT_EQ(O::assign(&w, &w), &w);
    EXPECT_TRUE(near(w, this->seqv(), 0));
    EXPECT_EQ(O::fill(&w, -2.5f), &w);
    EXPECT_TRUE(near(w, std::vector<float>(this->n, -2.5f), 0));
}

TYPED_TEST(VecFamily, ArithmeticWritesIntoItsOperands) {
    using O = typename TestFixture::O;
    // a moves through multiples of (1, 2, 3, 4), each step working on the last result: 1, then 10
    // - 1 = 9, then 4.5, 9 and -9. The steps cannot be reordered on their own. b stays at 10 and
    // is halved to 5 at the end.
    TypeParam a = this->seq(), b = this->seq(10), out;
    EXPECT_EQ(O::add(&out, &a, &b), &out);
    EXPECT_TRUE(near(out, this->seqv(11), 0));
    O::sub(&a, &b, &a);
    EXPECT_TRUE(near(a, this->seqv(9), 0));
    O::scale(&a, &a, 0.5f);
    EXPECT_TRUE(near(a, this->seqv(4.5f), 0));
    O::accum_scale(&a, 2);
    EXPECT_TRUE(near(a, this->seqv(9), 0));
    EXPECT_EQ(O::negate(&a), &a);
    EXPECT_TRUE(near(a, this->seqv(-9), 0));
    O::div(&out, &b, 2);
    EXPECT_TRUE(near(out, this->seqv(5), 0));
}

TYPED_TEST(VecFamily, DivisionByZeroGivesZeros) {
    using O = typename TestFixture::O;
    TypeParam a = this->seq(), out;
    // Fills out with 7 first, so the zeros below must have been written by div.
    O::fill(&out, 7);
    O::div(&out, &a, 0.0f);
    EXPECT_TRUE(near(out, std::vector<float>(this->n, 0.0f), 0));
}

TYPED_TEST(VecFamily, GetCoordReadsZeroOutsideTheVector) {
    using O = typename TestFixture::O;
    TypeParam a = this->seq();
    for (long i = 0; i < long(this->n); ++i) EXPECT_EQ(O::get_coord(&a, i), float(i + 1)) << i;
    // Covers both sides of the range. Where long has 64 bits, its smallest value cut down to 32
    // bits would be 0 and would wrongly read the first component.
    for (long i : {long(this->n), long(this->n) + 1, -1L, std::numeric_limits<long>::min()})
        EXPECT_EQ(O::get_coord(&a, i), 0.0f) << i;
}

TYPED_TEST(VecFamily, Magnitude) {
    using O = typename TestFixture::O;
    TypeParam a = this->seq();
    // Indexed by the number of components: 1 + 4 = 5, plus 9 is 14, plus 16 is 30. The first two
    // entries only make the index fit.
    const float sq[] = {0, 1, 5, 14, 30};
    EXPECT_EQ(O::mag_sqr(&a), sq[this->n]);
    EXPECT_EQ(O::mag(&a), std::sqrt(sq[this->n]));
}

// The second operand's component wins a tie and against a NaN in the first.
TYPED_TEST(VecFamily, MaxMinPreferTheSecondOperand) {
    using O = typename TestFixture::O;
    TypeParam a = this->seq(), b = this->seq(), out;
    O::fill(&b, 2);
    O::max(&out, &a, &b);
    EXPECT_EQ(O::get_coord(&out, 0), 2.0f);
    EXPECT_EQ(O::get_coord(&out, 1), 2.0f);
    // kvd_vec2 has no third component, and get_coord would return 0 for it instead of 3.
    if (this->n > 2) {
        EXPECT_EQ(O::get_coord(&out, 2), 3.0f);
    }
    O::min(&out, &a, &b);
    EXPECT_EQ(O::get_coord(&out, 0), 1.0f);
    EXPECT_EQ(O::get_coord(&out, 1), 2.0f);
    // Every comparison with NaN is false, so a choice of the form a > b ? a : b ends at b. The
    // operands are therefore not interchangeable once a NaN may turn up.
    O::fill(&a, kNaN);
    O::max(&out, &a, &b);
    EXPECT_TRUE(near(out, std::vector<float>(this->n, 2.0f), 0));
    O::min(&out, &a, &b);
    EXPECT_TRUE(near(out, std::vector<float>(this->n, 2.0f), 0));
}

TYPED_TEST(VecFamily, EqualityIsExactAndFailsOnNaN) {
    using O = typename TestFixture::O;
    TypeParam a = this->seq(), b = this->seq();
    EXPECT_EQ(O::equal(&a, &b), 1);
    EXPECT_EQ(O::not_equal(&a, &b), 0);
    float c[4] = {1, 2, 3, 4};
    // Moves the last component by the smallest possible step. That exposes both a comparison with
    // a tolerance and one that stops before the end.
    c[this->n - 1] = std::nextafter(c[this->n - 1], 10.0f);
    O::from_array(&b, c);
    EXPECT_EQ(O::equal(&a, &b), 0);
    EXPECT_EQ(O::not_equal(&a, &b), 1);
    c[this->n - 1] = kNaN;
    O::from_array(&a, c);
    // The vector is compared with itself, so a shortcut that took equal addresses for equal values
    // would fail here.
    EXPECT_EQ(O::equal(&a, &a), 0);
    EXPECT_EQ(O::not_equal(&a, &a), 1);
}

TYPED_TEST(VecFamily, ValidityRejectsNaNAndInfinities) {
    using O = typename TestFixture::O;
    TypeParam a = this->seq();
    EXPECT_EQ(O::is_valid(&a), 1);
    for (float bad : {kNaN, kInf, -kInf}) {
        float c[4] = {1, 2, 3, 4};
        // The bad value sits in the last component, which a check that ended one short would miss.
        c[this->n - 1] = bad;
        O::from_array(&a, c);
        EXPECT_EQ(O::is_valid(&a), 0) << bad;
    }
}

TEST(Vec, CoordsRoundTrip) {
    kvd_vec2 v2;
    kvd_vec3 v3;
    kvd_vec4 v4;
    float x, y, z, w;
    // The setter returns its output, so the two calls can be nested. The sum on the next line
    // packs the components into decimal digits: 1 + 10 * 2 = 21, while a swapped pair would give
    // 12.
    EXPECT_EQ(kvd_vec2_to_coords(kvd_vec2_from_coords(&v2, 1, 2), &x, &y), &v2);
    EXPECT_EQ(x + 10 * y, 21);
    EXPECT_EQ(kvd_vec3_to_coords(kvd_vec3_from_coords(&v3, 1, 2, 3), &x, &y, &z), &v3);
    EXPECT_EQ(x + 10 * y + 100 * z, 321);
    EXPECT_EQ(kvd_vec4_to_coords(kvd_vec4_from_coords(&v4, 1, 2, 3, 4), &x, &y, &z, &w), &v4);
    EXPECT_EQ(x + 10 * y + 100 * z + 1000 * w, 4321);
}

TEST(Vec, DivideScalesAllFourComponents) {
    kvd_vec4 v = {2, 4, 6, 8}, out;
    kvd_vec4_div(&out, &v, 2);
    EXPECT_TRUE(near(out, {1, 2, 3, 4}, 0));
}

// A squared length of exactly 1e-5 takes the guard too: the test is strictly greater than.
TEST(Vec, NormalizeGuard) {
    // The root is rounded, so its square can miss 1e-5f slightly. The loops step down until the
    // square is not above it and then up until it is not below, and the assertion stops the test
    // if no exact hit was found.
    float edge = std::sqrt(1e-5f);
    while (edge * edge > 1e-5f) edge = std::nextafter(edge, 0.0f);
    while (edge * edge < 1e-5f) edge = std::nextafter(edge, 1.0f);
    ASSERT_EQ(edge * edge, 1e-5f);
    struct Case {
        kvd_vec3 in;
        std::vector<float> out;
        // The factor the vector was multiplied by: (3, 0, 4) has length 5 and returns 0.2. When
        // the guard applies, 1e-5 is both the return value and each component.
        float ret;
    } cases[] = {
        {{0, 0, 0}, {1e-5f, 1e-5f, 1e-5f}, 1e-5f},
        {{edge, 0, 0}, {1e-5f, 1e-5f, 1e-5f}, 1e-5f},
        {{3, 0, 4}, {0.6f, 0, 0.8f}, 0.2f},
        {{0, -2, 0}, {0, -1, 0}, 0.5f},
    };
    for (auto &c : cases) {
        kvd_vec3 v = c.in;
        EXPECT_EQ(kvd_vec3_normalize(&v), c.ret) << c.in.x;
        EXPECT_TRUE(near(v, c.out)) << c.in.x;
    }
    kvd_vec4 v4 = {0, 0, 0, 2};
    EXPECT_EQ(kvd_vec4_normalize(&v4), 0.5f);
    EXPECT_TRUE(near(v4, {0, 0, 0, 1}, 0));
    kvd_quat q = {0, 0, 0, 0};
    // A zero quaternion does not become the identity. It ends with four components of 1e-5, so a
    // caller cannot take unit length for granted after normalising.
    EXPECT_EQ(kvd_quat_normalize(&q), 1e-5f);
    EXPECT_TRUE(near(q, {1e-5f, 1e-5f, 1e-5f, 1e-5f}, 0));
}

TEST(Vec, DotOfFourComponents) {
    kvd_vec4 a = {1, 2, 3, 4}, b = {5, 6, 7, 8};
    EXPECT_EQ(kvd_vec4_dot(&a, &b), 70);
    kvd_quat p = {1, 2, 3, 4}, q = {-1, 0, 0, 1};
    // w counts like the other components: -1 + 0 + 0 + 4 = 3.
    EXPECT_EQ(kvd_quat_dot(&p, &q), 3);
    kvd_vec3 u = {1, 2, 3}, v = {4, -5, 6};
    EXPECT_EQ(kvd_vec3_dot(&u, &v), 12);
}

TEST(Vec, LessAndGreaterNeedEveryComponent) {
    struct Case {
        kvd_vec3 a, b;
        // The two are not opposites. (0, 0, 0) against (1, 1, 0) ties in z, and a NaN fails every
        // comparison, so both return 0; a result of 0 from one says nothing about the other.
        long less, greater;
    } cases[] = {
        {{0, 0, 0}, {1, 1, 0}, 0, 0},
        {{0, 0, 0}, {1, 1, 1}, 1, 0},
        {{2, 2, 2}, {1, 1, 1}, 0, 1},
        {{2, kNaN, 2}, {1, 1, 1}, 0, 0},
    };
    for (auto &c : cases) {
        EXPECT_EQ(kvd_vec3_less(&c.a, &c.b), c.less) << c.a.x << " " << c.b.z;
        EXPECT_EQ(kvd_vec3_greater(&c.a, &c.b), c.greater) << c.a.x << " " << c.b.z;
    }
}

TEST(Vec, LerpEndsAndExtrapolates) {
    kvd_vec3 a = {1, 2, 3}, b = {3, 6, -1}, out;
    kvd_vec3_lerp(&out, &a, &b, 0);
    EXPECT_TRUE(near(out, {1, 2, 3}, 0));
    kvd_vec3_lerp(&out, &a, &b, 1);
    EXPECT_TRUE(near(out, {3, 6, -1}, 0));
    // t is not clamped: at 2 the first component is 1 + 2 * (3 - 1) = 5, as far beyond b as a lies
    // before it.
    kvd_vec3_lerp(&out, &a, &b, 2);
    EXPECT_TRUE(near(out, {5, 10, -5}, 0));
    kvd_vec2 p = {0, 10}, q = {4, 0}, r;
    kvd_vec2_lerp(&r, &p, &q, 0.25f);
    EXPECT_TRUE(near(r, {1, 7.5f}, 0));
    kvd_vec4 s = {0, 0, 0, 0}, t = {4, 4, 4, -4}, u;
    kvd_vec4_lerp(&u, &s, &t, -0.5f);
    EXPECT_TRUE(near(u, {-2, -2, -2, 2}, 0));
}

TEST(Vec, ComponentProductAndAccumulation) {
    kvd_vec3 a = {1, 2, 3}, b = {4, 5, 6}, out;
    kvd_vec3_mult(&out, &a, &b);
    EXPECT_TRUE(near(out, {4, 10, 18}, 0));
    kvd_vec3_accum_add(&a, &b);
    EXPECT_TRUE(near(a, {5, 7, 9}, 0));
    kvd_vec3_accum_sub(&a, &b);
    EXPECT_TRUE(near(a, {1, 2, 3}, 0));
    // Adds the scaled second vector to the first in place: 1 - 0.5 * 4 = -1, 2 - 2.5 = -0.5, 3 - 3
    // = 0.
    EXPECT_EQ(kvd_vec3_madd(&a, &b, -0.5f), &a);
    EXPECT_TRUE(near(a, {-1, -0.5f, 0}, 0));
}

// Both take their operands before writing, so the result may be an operand.
TEST(Vec, CrossAndReflectMayOverwriteAnOperand) {
    const kvd_vec3 x = {1, 0, 0}, y = {0, 1, 0};
    kvd_vec3 a = x, b = y;
    kvd_vec3_cross(&a, &a, &b);
    EXPECT_TRUE(near(a, {0, 0, 1}, 0));
    a = {1, 2, 3};
    b = {-2, 0.5f, 4};
    // Here the output is the second operand: x = 2 * 4 - 3 * 0.5 = 6.5 and y = 3 * -2 - 1 * 4 =
    // -10, which needs the old x of b after the new one is known.
    kvd_vec3_cross(&b, &a, &b);
    EXPECT_TRUE(near(b, {6.5f, -10, 4.5f}, 0));

    const kvd_vec3 axis = {0, 0, 1};
    kvd_vec3 v = {1, 0, 1}, out;
    // Mirrors v about the axis as a line, 2 (axis . v) axis - v: (0, 0, 2) - (1, 0, 1) = (-1, 0,
    // 1). Mirroring in the plane across the axis would give (1, 0, -1).
    kvd_vec3_reflect(&out, &axis, &v);
    EXPECT_TRUE(near(out, {-1, 0, 1}, 0));
    kvd_vec3_reflect(&v, &axis, &v);
    EXPECT_TRUE(near(v, {-1, 0, 1}, 0));
    kvd_vec3 u = axis;
    v = {1, 0, 1};
    kvd_vec3_reflect(&u, &u, &v);
    EXPECT_TRUE(near(u, {-1, 0, 1}, 0));
}

TEST(Vec, Orthogonalize) {
    const kvd_vec3 z = {0, 0, 1};
    kvd_vec3 v = {1, 1, 1};
    kvd_vec3_orthogonalize(&v, &z);
    EXPECT_TRUE(near(v, {1, 1, 0}, 0));
    v = {3, 0, 4};
    // Removing the part along z leaves (3, 0, 0), which is then normalised.
    kvd_vec3_orthonormalize(&v, &z);
    EXPECT_TRUE(near(v, {1, 0, 0}, 0));
    v = z;
    // Nothing is left once the part along z is removed, so the guard's small vector comes back. It
    // is neither of unit length nor at right angles to z.
    kvd_vec3_orthonormalize(&v, &z);
    EXPECT_TRUE(near(v, {1e-5f, 1e-5f, 1e-5f}, 0));
}

TEST(Vec, CubemapFaces) {
    // Centre texel of a one-texel map: the face's axis.
    const std::vector<float> axes[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (uint32_t f = 0; f < 6; ++f) {
        kvd_vec3 out;
        EXPECT_EQ(kvd_vec3_cubemap_normal(&out, f, 0, 0, 1), &out);
        EXPECT_TRUE(near(out, axes[f], 0)) << "face " << f;
    }
    // Texel (0, 3) of 4: s = -0.75, t = 0.75; the unnormalised directions of each face.
    const std::vector<float> dirs[] = {{1, -0.75f, 0.75f},   {-1, -0.75f, -0.75f}, {-0.75f, 1, 0.75f},
                                       {-0.75f, -1, -0.75f}, {-0.75f, -0.75f, 1},  {0.75f, -0.75f, -1}};
    // Each of the six directions has squared length 1 + 0.5625 + 0.5625 = 2.125, so one factor
    // serves all of them.
    const float k = 1 / std::sqrt(2.125f);
    for (uint32_t f = 0; f < 6; ++f) {
        kvd_vec3 out;
        // A texel index maps to its centre by (2 * i + 1) / size - 1: 0 of 4 gives -0.75 and 3
        // gives 0.75.
        kvd_vec3_cubemap_normal(&out, f, 0, 3, 4);
        EXPECT_TRUE(near(out, {dirs[f][0] * k, dirs[f][1] * k, dirs[f][2] * k}, 1e-6f)) << "face " << f;
    }
    kvd_vec3 out;
    // Face 2 is laid out as (s, 1, t), here (-0.25, 1, -0.75), with length sqrt(1.625) = 1.2748.
    kvd_vec3_cubemap_normal(&out, 2, 1, 0, 4);
    EXPECT_TRUE(near(out, {-0.196116135f, 0.784464538f, -0.588348389f}));
    // Past the six faces only what out holds is normalised.
    out = {0, 3, 4};
    // Face 7 gives out no direction, which makes out an input as well: (0, 3, 4) has length 5 and
    // becomes (0, 0.6, 0.8). A caller with such a face must have set out beforehand.
    kvd_vec3_cubemap_normal(&out, 7, 1, 1, 4);
    EXPECT_TRUE(near(out, {0, 0.6f, 0.8f}));
}

TEST(Vec, ConstantsAfterStartUp) {
    // An assertion and not an expectation: if start-up fails, the test ends here before it reads
    // the constants.
    ASSERT_EQ(initialize(), 0);
    const struct {
        const kvd_vec3 *v;
        std::vector<float> want;
    } cases[] = {
        {&vec3_zero, {0, 0, 0}},        {&vec3_identity, {1, 1, 1}},    {&vec3_unit_x, {1, 0, 0}},
        {&vec3_unit_y, {0, 1, 0}},      {&vec3_unit_z, {0, 0, 1}},      {&vec3_neg_unit_x, {-1, 0, 0}},
        {&vec3_neg_unit_y, {0, -1, 0}}, {&vec3_neg_unit_z, {0, 0, -1}},
    };
    for (auto &c : cases) EXPECT_TRUE(near(*c.v, c.want, 0));
}

} // namespace
