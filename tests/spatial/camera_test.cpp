// Camera matrices: every element written, the look-at rows, and the projections' values.
#include <cmath>
#include <limits>

#include "kvd_mat.h"
#include "spatial_support.h"

using spatialtest::comps;
using spatialtest::diag4;
using spatialtest::near;

namespace {

// A matrix of NaNs, so that an element left unwritten shows.
kvd_mat4 unset() {
    kvd_mat4 m;
    for (float &e : m.e) e = std::numeric_limits<float>::quiet_NaN();
    return m;
}

TEST(Camera, LookAt) {
    struct Case {
        const char *name;
        kvd_vec3 eye, center, up;
        std::vector<float> m;
    } cases[] = {
        {"down -z", {0, 0, 5}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1}},
        {"from (1, 2, 3)", {1, 2, 3}, {0, 0, 0}, {0, 1, 0},
         {0.948683381f, -0.16903086f, 0.267261237f, 0, 0, 0.845154226f, 0.534522474f, 0,
          -0.316227794f, -0.507092595f, 0.801783681f, 0, 0, 0, -3.74165726f, 1}},
    };
    for (auto &c : cases) {
        kvd_mat4 m = unset();
        EXPECT_EQ(kvd_mat4_look_at(&m, &c.eye, &c.center, &c.up), &m);
        EXPECT_TRUE(near(m, c.m, 1e-6f)) << c.name;
    }
    // Up along the view: s and u both take the guard.
    const kvd_vec3 eye = {0, 0, 5}, center = {0, 0, 0}, up = {0, 0, 1};
    kvd_mat4 m = unset();
    kvd_mat4_look_at(&m, &eye, &center, &up);
    for (int i : {0, 4, 8, 1, 5, 9}) EXPECT_EQ(m.e[i], 1e-5f) << i;
}

TEST(Camera, Perspective) {
    kvd_mat4 p = unset(), f = unset();
    kvd_mat4_perspective(&p, 90, 1, 1, 100);
    kvd_mat4 want = diag4(1, 1, -101.0f / 99, 0);
    want.e[11] = -1;
    want.e[14] = -200.0f / 99;
    EXPECT_TRUE(near(p, comps(want), 1e-6f));
    EXPECT_EQ(kvd_mat4_frustum(&f, -1, 1, -1, 1, 1, 100), &f);
    EXPECT_TRUE(near(f, comps(p), 1e-6f));

    kvd_mat4_perspective(&p, 60, 1.5f, 0.1f, 10);
    EXPECT_FLOAT_EQ(p.e[0], 1.15470052f);
    EXPECT_FLOAT_EQ(p.e[5], 1.73205078f);
    EXPECT_FLOAT_EQ(p.e[14], -0.202020213f);

    // An off-centre frustum moves the centre terms.
    kvd_mat4_frustum(&f, 0, 2, -1, 3, 1, 3);
    EXPECT_TRUE(near(f, {1, 0, 0, 0, 0, 0.5f, 0, 0, 1, 0.5f, -2, -1, 0, 0, -3, 0}));

    // Unchecked arguments: a zero aspect gives an infinity, the centre terms stay 0.
    kvd_mat4_perspective(&p, 60, 0, 0.1f, 10);
    EXPECT_TRUE(std::isinf(p.e[0]));
    EXPECT_EQ(p.e[8], 0);
}

TEST(Camera, Orthographic) {
    struct Case {
        float l, r, b, t, n, f;
        std::vector<float> m;
    } cases[] = {
        {-1, 1, -1, 1, -1, 1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}},
        {0, 640, 0, 480, -1, 1, {0.003125f, 0, 0, 0, 0, 0.0041666669f, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1}},
    };
    for (auto &c : cases) {
        kvd_mat4 m = unset();
        EXPECT_EQ(kvd_mat4_ortho(&m, c.l, c.r, c.b, c.t, c.n, c.f), &m);
        EXPECT_TRUE(near(m, c.m)) << c.r;
    }
    // Sized by the field of view: half-height 2 tan(45 degrees) = 2.
    kvd_mat4 m = unset();
    kvd_mat4_ortho_view(&m, 90, 1, -1, 1);
    EXPECT_TRUE(near(m, {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}, 1e-6f));
    kvd_mat4_ortho_view(&m, 90, 2, -1, 1);
    EXPECT_NEAR(m.e[0], 0.25f, 1e-6f);
}

} // namespace
