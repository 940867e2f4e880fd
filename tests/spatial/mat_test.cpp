// Matrices: storage and access in both sizes, the product (against the plain k-order loop, bit
// for bit), the 3 x 3 determinant and inverse, products with vectors, and the transform parts.
#include <cmath>
#include <limits>
#include <random>

#include "kvd_mat.h"
#include "spatial_support.h"

using spatialtest::comps;
using spatialtest::diag3;
using spatialtest::diag4;
using spatialtest::near;

namespace {

// Checks the 3 x 3 and 4 x 4 matrix functions, mostly with exact comparison. What both sizes share
// is tested once: this macro collects the functions of one size as members of Ops, and the typed
// fixture MatFamily runs the same test bodies over both sets. What differs, such as inverses,
// transforms and conversions from rotations, is tested afterwards by plain tests. Those lean on
// two helpers: a fixed sample transform, and a matrix of marks that shows which elements a
// function wrote.
#define FAMILY(P, M, V, S)                                             \
    template <>                                                        \
    struct Ops<M> {                                                    \
        using Vec = V;                                                 \
        static constexpr auto assign = P##_assign;                     \
        static constexpr auto from_array = P##_from_array;             \
        static constexpr auto to_array = P##_to_array;                 \
        static constexpr auto from_rows = P##_from_array##S;           \
        static constexpr auto to_rows = P##_to_array##S;               \
        static constexpr auto get_row = P##_get_row;                   \
        static constexpr auto set_row = P##_set_row;                   \
        static constexpr auto get_col = P##_get_col;                   \
        static constexpr auto set_col = P##_set_col;                   \
        static constexpr auto get_coord = P##_get_coord;               \
        static constexpr auto add = P##_add;                           \
        static constexpr auto accum_add = P##_accum_add;               \
        static constexpr auto negate = P##_negate;                     \
        static constexpr auto mult = P##_mult;                         \
        static constexpr auto transpose = P##_transpose;               \
        static constexpr auto get_transpose = P##_get_transpose;       \
    };

// Only declared, so using Ops with a type that has no FAMILY line fails to compile. It may stand
// after the macro, whose text is expanded only at the uses below.
template <class M>
struct Ops;
// The last argument is pasted onto the array names: 3x3 makes kvd_mat3_from_array3x3, the form
// that takes row pointers.
FAMILY(kvd_mat3, kvd_mat3, kvd_vec3, 3x3)
FAMILY(kvd_mat4, kvd_mat4, kvd_vec4, 4x4)

template <class M>
class MatFamily : public ::testing::Test {
  protected:
    using O = Ops<M>;
    using V = typename O::Vec;
    // Nine floats of 4 bytes make 36, which tells the 3 x 3 type from the other one. A third
    // matrix type would be taken for 4 x 4 here.
    static constexpr int n = sizeof(M) == 36 ? 3 : 4;
    // Element (r, c) is 10 r + c: its place in storage shows in its value.
    static M coded() {
        // Storage is column by column, so (r, c) sits at r + n * c. Element (2, 1) holds 21 and
        // sits at index 5 in the 3 x 3 and at index 6 in the 4 x 4.
        M m;
        for (int c = 0; c < n; ++c)
            for (int r = 0; r < n; ++r) m.e[r + n * c] = float(10 * r + c);
        return m;
    }
    // The generator is passed by reference so that successive calls give different matrices, while
    // the fixed seed in the test keeps a failure repeatable.
    static M random(std::mt19937 &rng) {
        std::uniform_real_distribution<float> u(-2, 2);
        M m;
        for (float &e : m.e) e = u(rng);
        return m;
    }
    // The product as its definition: sums in k order.
    static M plain_product(const M &a, const M &b) {
        M p;
        for (int c = 0; c < n; ++c)
            for (int r = 0; r < n; ++r) {
                // Float sums depend on their order, and the test compares with zero tolerance.
                // Reordering these terms would change last bits and fail a correct product.
                float s = a.e[r] * b.e[n * c];
                for (int k = 1; k < n; ++k) s += a.e[r + n * k] * b.e[k + n * c];
                p.e[r + n * c] = s;
            }
        return p;
    }
};

using Families = ::testing::Types<kvd_mat3, kvd_mat4>;
// Each TYPED_TEST below is built once per listed type. The fixture is then a dependent base class,
// which is why the bodies reach its members through this-> and TestFixture::.
TYPED_TEST_SUITE(MatFamily, Families);

TYPED_TEST(MatFamily, StorageAndRowPointers) {
    using O = typename TestFixture::O;
    const int n = this->n;
    const TypeParam m = this->coded();
    // Sized for the larger matrix; the 3 x 3 run uses only the front part. The flat form is in
    // storage order, column by column, while the pointer form is indexed row first.
    float flat[16] = {}, rows_store[4][4] = {};
    float *rows[4] = {rows_store[0], rows_store[1], rows_store[2], rows_store[3]};
    EXPECT_EQ(O::to_array(&m, flat), &m);
    EXPECT_EQ(O::to_rows(&m, rows), &m);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            EXPECT_EQ(flat[r + n * c], float(10 * r + c));
            EXPECT_EQ(rows[r][c], float(10 * r + c));
        }
    // The arrays have just been proved right element by element, so they can now serve as the
    // source for the way back.
    TypeParam a, b;
    EXPECT_EQ(O::from_array(&a, flat), &a);
    EXPECT_EQ(O::from_rows(&b, rows), &b);
    EXPECT_TRUE(near(a, comps(m), 0));
    EXPECT_TRUE(near(b, comps(m), 0));
    // Assigning a matrix to itself must return it unchanged.
    EXPECT_EQ(O::assign(&a, &a), &a);
    EXPECT_TRUE(near(a, comps(m), 0));
}

TYPED_TEST(MatFamily, RowsColumnsAndCoordinates) {
    using O = typename TestFixture::O;
    using V = typename TestFixture::V;
    const int n = this->n;
    TypeParam m = this->coded();
    V v;
    EXPECT_EQ(O::get_row(&v, 1, &m), &v);
    EXPECT_TRUE(near(v, n == 3 ? std::vector<float>{10, 11, 12} : std::vector<float>{10, 11, 12, 13}, 0));
    O::get_col(&v, 2, &m);
    EXPECT_TRUE(near(v, n == 3 ? std::vector<float>{2, 12, 22} : std::vector<float>{2, 12, 22, 32}, 0));
    // One past the end and one before the start. The getters must leave the vector as it was, the
    // setters must leave the matrix as it was, and get_coord gives 0.
    for (long bad : {long(n), -1L}) {
        V untouched = v;
        EXPECT_EQ(O::get_row(&untouched, bad, &m), &untouched);
        O::get_col(&untouched, bad, &m);
        EXPECT_TRUE(near(untouched, comps(v), 0));
        TypeParam same = m;
        EXPECT_EQ(O::set_row(&same, bad, &v), &same);
        O::set_col(&same, bad, &v);
        EXPECT_TRUE(near(same, comps(m), 0));
        EXPECT_EQ(O::get_coord(&m, bad, 0), 0.0f);
        EXPECT_EQ(O::get_coord(&m, 0, bad), 0.0f);
    }
    EXPECT_EQ(O::get_coord(&m, 2, 1), 21.0f);
    const float ones[4] = {-1, -1, -1, -1};
    // The copy length follows the vector type, so one line fills three or four components. The
    // value written is -1, which no coded element has.
    std::memcpy(&v, ones, sizeof v);
    EXPECT_EQ(O::set_row(&m, 0, &v), &m);
    // Row 0 and the last column meet in element (0, n - 1). Both writes put -1 there, so their
    // order doesn't matter.
    EXPECT_EQ(O::set_col(&m, n - 1, &v), &m);
    for (int c = 0; c < n; ++c) EXPECT_EQ(O::get_coord(&m, 0, c), -1.0f);
    for (int r = 0; r < n; ++r) EXPECT_EQ(O::get_coord(&m, r, n - 1), -1.0f);
    // Element (1, 1) lies outside both the row and the column just set, in either size, so it must
    // still hold its coded value.
    EXPECT_EQ(O::get_coord(&m, 1, 1), 11.0f);
}

TYPED_TEST(MatFamily, SumsNegationAndTransposes) {
    using O = typename TestFixture::O;
    const int n = this->n;
    const TypeParam m = this->coded();
    TypeParam s, t = m;
    O::add(&s, &m, &m);
    O::accum_add(&t, &m);
    EXPECT_TRUE(near(t, comps(s), 0));
    // Here t already holds 2m, so adding it to itself in place gives 4m and the negation -4m. The
    // values are small whole numbers, hence exact in float.
    O::add(&t, &t, &t);
    O::negate(&t);
    for (int i = 0; i < n * n; ++i) EXPECT_EQ(t.e[i], -4 * m.e[i]);
    O::get_transpose(&s, &m);
    // Element (r, c) of the transpose is (c, r) of the source, whose code is 10 c + r.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) EXPECT_EQ(O::get_coord(&s, r, c), float(10 * c + r));
    t = m;
    // Transposing in place must not read elements it has already overwritten, so it's compared
    // with the two-matrix form.
    EXPECT_EQ(O::transpose(&t), &t);
    EXPECT_TRUE(near(t, comps(s), 0));
}

// The same bits as the plain loop, whichever operand the result overwrites.
TYPED_TEST(MatFamily, ProductIsThePlainLoopInAnyAliasing) {
    using O = typename TestFixture::O;
    std::mt19937 rng(11);
    for (int i = 0; i < 50; ++i) {
        const TypeParam a = this->random(rng), b = this->random(rng);
        const TypeParam want = this->plain_product(a, b);
        // x and y are spare copies to be overwritten, first as the left operand and then as the
        // right one. a and b stay intact for the expected values.
        TypeParam out, x = a, y = b;
        EXPECT_EQ(O::mult(&out, &a, &b), &out);
        EXPECT_TRUE(near(out, comps(want), 0));
        O::mult(&x, &x, &b);
        EXPECT_TRUE(near(x, comps(want), 0));
        O::mult(&y, &a, &y);
        EXPECT_TRUE(near(y, comps(want), 0));
        // x holds the earlier product by now and must be reset before it serves as both operands
        // and the result.
        x = a;
        O::mult(&x, &x, &x);
        EXPECT_TRUE(near(x, comps(this->plain_product(a, a)), 0));
    }
}

TEST(Mat3, DeterminantInverseAndScaling) {
    // The braces list columns, so the rows are (2, 1, 0), (0, 3, 1) and (1, 0, 4). The determinant
    // is 2 * (3 * 4 - 1 * 0) - 1 * (0 * 4 - 1 * 1) = 25.
    const kvd_mat3 m = {{2, 0, 1, 1, 3, 0, 0, 1, 4}};
    EXPECT_EQ(kvd_mat3_determinant(&m), 25);
    kvd_mat3 inv, prod;
    EXPECT_EQ(kvd_mat3_get_inverse(&inv, &m), &inv);
    kvd_mat3_mult(&prod, &m, &inv);
    EXPECT_TRUE(near(prod, comps(diag3(1, 1, 1)), 1e-6f));
    // The 3 x 3 inverse has no floor for a zero determinant: the result is NaN throughout, whereas
    // the 4 x 4 inverse of a zero matrix is zero.
    kvd_mat3 zero = diag3(0, 0, 0);
    kvd_mat3_get_inverse(&inv, &zero);
    for (float e : inv.e) EXPECT_TRUE(std::isnan(e));

    kvd_mat3 a = m;
    // Doubling and then subtracting m once gives m back exactly, which checks both in-place forms
    // together.
    EXPECT_EQ(kvd_mat3_accum_scale(&a, 2), &a);
    EXPECT_EQ(kvd_mat3_accum_sub(&a, &m), &a);
    EXPECT_TRUE(near(a, comps(m), 0));
    float c[9];
    kvd_mat3_from_coords(&a, 1, 2, 3, 4, 5, 6, 7, 8, 9);
    EXPECT_EQ(kvd_mat3_to_coords(&a, c, c + 1, c + 2, c + 3, c + 4, c + 5, c + 6, c + 7, c + 8), &a);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(c[i], float(i + 1));
}

TEST(Mat4, IdentityAndCoords) {
    kvd_mat4 m;
    kvd_mat4_identity(&m);
    EXPECT_TRUE(near(m, comps(diag4(1, 1, 1, 1)), 0));
    kvd_mat4_from_coords(&m, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    float c[16];
    EXPECT_EQ(kvd_mat4_to_coords(&m, c, c + 1, c + 2, c + 3, c + 4, c + 5, c + 6, c + 7, c + 8, c + 9,
                                 c + 10, c + 11, c + 12, c + 13, c + 14, c + 15),
              &m);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(c[i], float(i + 1));
}

// translate(1, 2, 3) . scale(2) . quarter turn about z, and its transpose for the row forms.
kvd_mat4 transform() { return {{0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}}; }

TEST(Mat4, ProductsWithPointsAndDirections) {
    // For (1, 1, 1) the turned and scaled part gives (-2, 2, 2). Points then add the translation
    // (1, 2, 3) to get (-1, 4, 5); directions leave it out.
    const kvd_mat4 m = transform();
    kvd_mat4 t;
    kvd_mat4_get_transpose(&t, &m);
    const kvd_vec3 p = {1, 1, 1};
    struct Case {
        const char *name;
        kvd_vec3 *(*column)(kvd_vec3 *, const kvd_mat4 *, const kvd_vec3 *);
        kvd_vec3 *(*row)(kvd_vec3 *, const kvd_vec3 *, const kvd_mat4 *);
        std::vector<float> want;
    } cases[] = {
        {"point", kvd_mat4_mult_vec3, kvd_vec3_mult_mat4, {-1, 4, 5}},
        {"pos", kvd_mat4_mult_vec3_pos, kvd_vec3_mult_mat4_pos, {-1, 4, 5}},
        {"dir", kvd_mat4_mult_vec3_dir, kvd_vec3_mult_mat4_dir, {-2, 2, 2}},
    };
    for (auto &c : cases) {
        kvd_vec3 a, b = p;
        EXPECT_EQ(c.column(&a, &m, &p), &a);
        EXPECT_TRUE(near(a, c.want, 0)) << c.name;
        // A row vector times the transpose equals the matrix times the column vector, so both
        // forms share one expected value. Here b is operand and result at once, which checks that
        // no component is overwritten before it is read.
        EXPECT_EQ(c.row(&b, &b, &t), &b);
        EXPECT_TRUE(near(b, c.want, 0)) << c.name;
    }
    // With w = 0 the fourth column drops out, so the full 4-vector product gives the same as the
    // direction form.
    const kvd_vec4 v = {1, 1, 1, 0};
    kvd_vec4 a, b = v;
    kvd_mat4_mult_vec4(&a, &m, &v);
    EXPECT_TRUE(near(a, {-2, 2, 2, 0}, 0));
    kvd_vec4_mult_mat4(&b, &b, &t);
    EXPECT_TRUE(near(b, {-2, 2, 2, 0}, 0));

    // The upper left 3 x 3 of transform(), written column by column.
    const kvd_mat3 r = {{0, 2, 0, -2, 0, 0, 0, 0, 2}};
    kvd_mat3 rt;
    kvd_mat3_get_transpose(&rt, &r);
    kvd_vec3 c, d = p;
    kvd_mat3_mult_vec3(&c, &r, &p);
    EXPECT_TRUE(near(c, {-2, 2, 2}, 0));
    kvd_vec3_mult_mat3(&d, &d, &rt);
    EXPECT_TRUE(near(d, {-2, 2, 2}, 0));
}

TEST(Mat4, PositionsDivideByTheirW) {
    // Bottom row (0, 0, 1, 1): w = z + 1.
    kvd_mat4 m = diag4(1, 1, 1, 1);
    // Index 11 is row 3, column 2, so the input's z is added to w.
    m.e[11] = 1;
    kvd_mat4 t;
    kvd_mat4_get_transpose(&t, &m);
    struct Case {
        kvd_vec3 p;
        std::vector<float> want;
    } cases[] = {
        {{2, 4, 1}, {1, 2, 0.5f}},       // w = 2
        {{2, 4, -1}, {2, 4, -1}},        // w = 0: undivided
        {{2, 4, -1.000001f}, {2, 4, -1.000001f}}, // inside the 1e-5 band
    };
    // The divisor is w = z + 1: z = 1 halves the point, while a w too close to zero leaves the
    // coordinates undivided instead of blowing them up.
    for (auto &c : cases) {
        kvd_vec3 a, b;
        kvd_mat4_mult_vec3_pos(&a, &m, &c.p);
        EXPECT_TRUE(near(a, c.want)) << c.p.z;
        kvd_vec3_mult_mat4_pos(&b, &c.p, &t);
        EXPECT_TRUE(near(b, c.want)) << c.p.z;
    }
}

// Every element 100 + its index, to see which ones a 4 x 4 rotation form writes.
kvd_mat4 marked() {
    kvd_mat4 m;
    for (int i = 0; i < 16; ++i) m.e[i] = float(100 + i);
    return m;
}

// m4 holds r in its rotation part and the marks of marked() elsewhere.
::testing::AssertionResult rotation_part_is(const kvd_mat4 &m4, const kvd_mat3 &r) {
    // Only the strides differ: element (2, 1) moves from index 5 of r to index 6 of the 4 x 4.
    // Indices 3, 7, 11 and 12 to 15 keep their marks, so a stray write to the last row or column
    // shows up.
    std::vector<float> want = comps(marked());
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) want[k + 4 * c] = r.e[k + 3 * c];
    return near(m4, want, 0);
}

TEST(Mat4, TransformParts) {
    const kvd_mat4 m = transform();
    kvd_mat3 r;
    EXPECT_EQ(kvd_mat3_from_mat4(&r, &m), &r);
    EXPECT_TRUE(near(r, {0, 2, 0, -2, 0, 0, 0, 0, 2}, 0));
    kvd_mat4 n = marked();
    EXPECT_EQ(kvd_mat4_from_mat3(&n, &r), &n);
    EXPECT_TRUE(rotation_part_is(n, r));

    kvd_vec3 v;
    EXPECT_EQ(kvd_mat4_get_translation(&v, &m), &v);
    EXPECT_TRUE(near(v, {1, 2, 3}, 0));
    // get_scale reads the diagonal and not the column lengths. The quarter turn has moved the x
    // and y scales off the diagonal, so the result is (0, 0, 2) although the transform scales by 2
    // everywhere.
    EXPECT_EQ(kvd_mat4_get_scale(&v, &m), &v);
    EXPECT_TRUE(near(v, {0, 0, 2}, 0));
    const kvd_vec3 t = {-1, -2, -3}, s = {5, 6, 7};
    EXPECT_EQ(kvd_mat4_set_translation(&n, &t), &n);
    EXPECT_EQ(kvd_mat4_set_scale(&n, &s), &n);
    // set_scale replaces just the diagonal: the 2 and -2 from the rotation part stay. The bottom
    // row still has its marks 103, 107, 111 and 115, since none of the calls on n writes there.
    EXPECT_TRUE(near(n, {5, 2, 0, 103, -2, 6, 0, 107, 0, 0, 7, 111, -1, -2, -3, 115}, 0));
}

TEST(Mat4, RigidInverse) {
    kvd_mat4 m;
    kvd_quat q;
    const kvd_vec3 axis = {1, 2, 2}, t = {4, -5, 6};
    kvd_quat_from_axisangle(&q, &axis, 0.7f);
    kvd_mat4_identity(&m);
    kvd_mat4_from_quat(&m, &q);
    kvd_mat4_set_translation(&m, &t);
    kvd_mat4 inv, general, prod;
    EXPECT_EQ(kvd_mat4_get_inverse_rot_trans(&inv, &m), &inv);
    // For a matrix made of rotation and translation only, the short inverse must agree with the
    // general one.
    kvd_mat4_get_inverse(&general, &m);
    EXPECT_TRUE(near(inv, comps(general), 1e-5f));
    kvd_mat4_mult(&prod, &m, &inv);
    EXPECT_TRUE(near(prod, comps(diag4(1, 1, 1, 1)), 1e-5f));
    // The bottom row is copied as it stands; the result may be the operand.
    m.e[3] = 7;
    m.e[15] = 9;
    // inv still holds the inverse of the same rotation and translation, so giving it the same two
    // bottom-row values makes it the expected result of the in-place call.
    inv.e[3] = 7;
    inv.e[15] = 9;
    kvd_mat4_get_inverse_rot_trans(&m, &m);
    EXPECT_TRUE(near(m, comps(inv), 0));
}

// A mirror can't be expressed by a quaternion, so a negative determinant turns all three scales
// negative. For diag(-1, 1, 1) what remains is diag(1, -1, -1), the half-turn about x, which is
// the quaternion (1, 0, 0, 0).
TEST(Mat4, Decompose) {
    struct Case {
        kvd_mat4 m;
        std::vector<float> position, scale, quat;
    } cases[] = {
        {diag4(-1, 1, 1, 1), {0, 0, 0}, {-1, -1, -1}, {1, 0, 0, 0}},
        {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}}, {1, 2, 3}, {1, 1, 1}, {0, 0, 0, 1}},
        {transform(), {1, 2, 3}, {2, 2, 2}, {0, 0, 0.70710677f, 0.70710677f}},
    };
    for (auto &c : cases) {
        kvd_vec3 p, s;
        kvd_quat q;
        mat4_decompose(&c.m, &p, &s, &q);
        EXPECT_TRUE(near(p, c.position, 0));
        EXPECT_TRUE(near(s, c.scale, 0));
        EXPECT_TRUE(near(q, c.quat));
    }
    // A zero column keeps its zeros.
    const kvd_mat4 flat = diag4(0, 1, 1, 1);
    kvd_vec3 p, s;
    kvd_quat q;
    mat4_decompose(&flat, &p, &s, &q);
    EXPECT_TRUE(near(s, {0, 1, 1}, 0));
}

TEST(Mat, AxisAngleIsTheQuaternionsRotation) {
    // All three axes have length 1: 0.48, 0.6 and 0.64 square to 0.2304 + 0.36 + 0.4096.
    const kvd_vec3 axes[] = {{0, 0, 1}, {0.6f, 0, 0.8f}, {0.48f, 0.6f, 0.64f}};
    for (const kvd_vec3 &a : axes)
        for (float angle : {0.0f, 0.5f, -2.0f, 3.1f}) {
            kvd_quat q;
            kvd_mat3 want, m3;
            kvd_quat_from_axisangle(&q, &a, angle);
            kvd_mat3_from_quat(&want, &q);
            kvd_mat3_from_axisangle(&m3, &a, angle);
            EXPECT_TRUE(near(m3, comps(want), 1e-6f)) << angle;
            kvd_mat4 m4 = marked();
            kvd_mat4_from_axisangle(&m4, &a, angle);
            // The 4 x 4 form must match the 3 x 3 one exactly and leave the other elements marked.
            // The comparison with the quaternion route above has a tolerance because the two may
            // round differently.
            EXPECT_TRUE(rotation_part_is(m4, m3));
        }
}

// The expected matrices are listed by column. In the last case u is the x axis, so the first
// column, (0, 1, 0), is its image and equals v.
TEST(Mat, FromUvTurnsUOntoV) {
    struct Case {
        kvd_vec3 u, v;
        std::vector<float> m;
    } cases[] = {
        {{0, 1, 0}, {0, 1, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        // Opposite vectors: a half-turn (a rotation), never the mirror -I.
        {{1, 0, 0}, {-1, 0, 0}, {-1, 0, 0, 0, -1, 0, 0, 0, 1}},
        {{0, 0, 1}, {0, 0, -1}, {-1, 0, 0, 0, 1, 0, 0, 0, -1}},
        {{1, 0, 0}, {0, 1, 0}, {0, 1, 0, -1, 0, 0, 0, 0, 1}},
    };
    for (auto &c : cases) {
        kvd_mat3 m;
        EXPECT_EQ(kvd_mat3_from_uv(&m, &c.u, &c.v), &m);
        EXPECT_TRUE(near(m, c.m, 1e-6f)) << c.v.x << " " << c.v.y << " " << c.v.z;
        // A determinant of 1 is what separates a rotation from -I, which also carries u onto its
        // opposite but has determinant -1.
        EXPECT_NEAR(kvd_mat3_determinant(&m), 1, 1e-6);
    }
    const auto dirs = spatialtest::unit_vectors(60, 12);
    // Steps through separate neighbouring pairs; testing i + 1 keeps the second one in range.
    for (size_t i = 0; i + 1 < dirs.size(); i += 2) {
        const kvd_vec3 &a = dirs[i], &b = dirs[i + 1];
        kvd_vec3 r;
        kvd_mat3 m;
        kvd_mat3_from_uv(&m, &a, &b);
        kvd_mat3_mult_vec3(&r, &m, &a);
        EXPECT_TRUE(near(r, comps(b), 1e-5f));
        kvd_mat4 m4 = marked();
        kvd_mat4_from_uv(&m4, &a, &b);
        EXPECT_TRUE(rotation_part_is(m4, m));
    }
}

TEST(Mat, TangentBasis) {
    // The edges run along x and y, and u and v grow along them. T and B are therefore the x and y
    // axes with the edge lengths 2 and 3 normalised away, and with no normal given N comes from
    // the triangle as z.
    const kvd_vec3 p0 = {0, 0, 0}, p1 = {2, 0, 0}, p2 = {0, 3, 0};
    const kvd_vec2 uv0 = {0, 0}, uv1 = {1, 0}, uv2 = {0, 1};
    kvd_mat3 out;
    EXPECT_EQ(kvd_mat3_tangent_basis(&out, &p0, &p1, &p2, &uv0, &uv1, &uv2, nullptr), &out);
    // Rows T, B, N.
    EXPECT_TRUE(near(out, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0));
    const kvd_vec3 down = {0, 0, -1};
    kvd_mat3_tangent_basis(&out, &p0, &p1, &p2, &uv0, &uv1, &uv2, &down);
    // A normal that is passed in becomes the N row, while T and B stay as they were.
    EXPECT_TRUE(near(out, {1, 0, 0, 0, 1, 0, 0, 0, -1}, 0));
    // A mapping with no area keeps the T and B rows out holds and squares them up.
    out = {{2, 1, 9, 0, 1, 9, 0, 0, 9}};
    // Three equal uv points give no tangent direction, so out is input as well as output. Its rows
    // start as T = (2, 0, 0) and B = (1, 1, 0): T is normalised to (1, 0, 0), and B loses its part
    // along T and becomes (0, 1, 0). The row of nines is replaced by the triangle's normal.
    kvd_mat3_tangent_basis(&out, &p0, &p1, &p2, &uv0, &uv0, &uv0, nullptr);
    EXPECT_TRUE(near(out, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1e-7f));
}

} // namespace
