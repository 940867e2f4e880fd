// The 4 x 4 inverse: its cases, the determinant floor, and the vector scheme against the
// adjugate of the sixteen 3 x 3 cofactors written out plainly.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>

#include "kvd_mat.h"
#include "spatial_support.h"

using spatialtest::comps;
using spatialtest::diag4;
using spatialtest::near;

namespace {

// The definition: cofactor (r, c) is the signed determinant of the 3 x 3 left by removing row r
// and column c; the inverse is the adjugate over the determinant along the first row.
kvd_mat4 plain_inverse(const kvd_mat4 &m) {
    auto at = [&](int r, int c) { return m.e[r + 4 * c]; };
    auto cofactor = [&](int r, int c) {
        int rows[3], cols[3];
        for (int i = 0, k = 0; i < 4; ++i)
            if (i != r) rows[k++] = i;
        for (int i = 0, k = 0; i < 4; ++i)
            if (i != c) cols[k++] = i;
        auto e = [&](int i, int j) { return at(rows[i], cols[j]); };
        const float d = e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) -
                        e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
                        e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
        return (r + c) % 2 ? -d : d;
    };
    float det = 0;
    for (int c = 0; c < 4; ++c) det += at(0, c) * cofactor(0, c);
    if (std::fabs(det) < FLT_MIN) det = 1e-5f;
    kvd_mat4 inv;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) inv.e[r + 4 * c] = cofactor(c, r) * (1.0f / det);
    return inv;
}

TEST(Mat4Inverse, Cases) {
    struct Case {
        const char *name;
        kvd_mat4 m;
        kvd_mat4 inv;
    } cases[] = {
        {"scale 2", diag4(2, 2, 2, 1), diag4(0.5f, 0.5f, 0.5f, 1)},
        {"mirror", diag4(-1, 1, 1, 1), diag4(-1, 1, 1, 1)},
        {"zero", diag4(0, 0, 0, 0), diag4(0, 0, 0, 0)},
        {"det 0.001", diag4(0.001f, 1, 1, 1), diag4(1000, 1, 1, 1)},
        // Small but invertible: the true inverse, however small the determinant.
        {"det 1e-6", diag4(1e-6f, 1, 1, 1), diag4(1e6f, 1, 1, 1)},
        {"scale 0.02", diag4(0.02f, 0.02f, 0.02f, 1), diag4(50, 50, 50, 1)},
        // Singular: the adjugate times 100000.
        {"singular", diag4(0, 1, 1, 1), diag4(1e5f, 0, 0, 0)},
        {"singular rank 2", diag4(0, 0, 3, 1), diag4(0, 0, 0, 0)},
    };
    for (auto &c : cases) {
        kvd_mat4 out;
        EXPECT_EQ(kvd_mat4_get_inverse(&out, &c.m), &out);
        EXPECT_TRUE(near(out, comps(c.inv))) << c.name;
    }
}

TEST(Mat4Inverse, SmallScaleTransformInverts) {
    kvd_quat q;
    const kvd_vec3 axis = {0.3f, -1, 0.5f}, t = {12, -3, 40}, s = {0.01f, 0.01f, 0.01f};
    kvd_quat_from_axisangle(&q, &axis, 1.1f);
    kvd_mat4 rot, scale = diag4(1, 1, 1, 1), m, inv, prod;
    kvd_mat4_identity(&rot);
    kvd_mat4_from_quat(&rot, &q);
    kvd_mat4_set_translation(&rot, &t);
    kvd_mat4_set_scale(&scale, &s);
    kvd_mat4_mult(&m, &rot, &scale);
    kvd_mat4_get_inverse(&inv, &m);
    kvd_mat4_mult(&prod, &m, &inv);
    EXPECT_TRUE(near(prod, comps(diag4(1, 1, 1, 1)), 1e-4f));
}

// Random matrices, well and badly scaled: the vector scheme equals the plain one but for
// rounding, also when the result overwrites the operand.
TEST(Mat4Inverse, EqualsThePlainAdjugate) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> u(-1, 1);
    for (float scale : {1.0f, 100.0f, 0.01f}) {
        for (int i = 0; i < 200; ++i) {
            kvd_mat4 m;
            for (float &e : m.e) e = u(rng) * scale;
            // Diagonally dominant: far from singular, so rounding stays small.
            for (int k = 0; k < 4; ++k) m.e[5 * k] += (m.e[5 * k] < 0 ? -3 : 3) * scale;
            const kvd_mat4 want = plain_inverse(m);
            float big = 0;
            for (float e : want.e) big = std::max(big, std::fabs(e));
            kvd_mat4 out = m;
            kvd_mat4_get_inverse(&out, &out);
            EXPECT_TRUE(near(out, comps(want), big * 4e-6f)) << "scale " << scale << " #" << i;
        }
    }
}

// NaNs and infinities travel through: a NaN determinant is not taken for a singular one.
TEST(Mat4Inverse, NonFiniteInputsPropagate) {
    kvd_mat4 m = diag4(1, 1, 1, 1), out;
    m.e[5] = std::numeric_limits<float>::quiet_NaN();
    kvd_mat4_get_inverse(&out, &m);
    for (float e : out.e) EXPECT_TRUE(std::isnan(e));
}

} // namespace
