// Filter functors: the defaults in three number types, widths of 0, counts of 0 and the setters.
#include <cmath>
#include <string>
#include <vector>

#include "functor_support.h"
#include "kvd_functor_filter.h"
#include "support/atoms.h"

namespace {

using namespace functortest;
using kvdsupport::F;

// Checks the nine filter functors against known values, first with their defaults and then after
// attribute changes. Each test creates a functor by name through Made, whose function table
// evaluates the same object in float64, float32 and 16.16. The shared helper check() treats
// float64 as the reference and holds the other two forms to it with looser limits. Later tests
// call the scalar kernels directly and cast the object to its own record, so that they can read
// the fields the setters derive.
constexpr double kPi = 3.14159265358979323846;

struct Case {
    const char *filter;
    std::vector<double> coords;
    double expect;
};

// The cast cuts toward zero: 0.999 becomes 65470, from 65470.46, so the fixed point lies slightly
// nearer the origin than the float64 one.
std::vector<int32_t> to_fixed(const std::vector<double> &c) {
    std::vector<int32_t> out;
    for (double v : c) out.push_back(int32_t(v * 65536));
    return out;
}

// The float64 value as given; float32 within its rounding; 16.16 within a few units of the
// float64 value at the same (16.16) coordinates.
void check(const Made &m, const std::vector<double> &c, double expect, const std::string &what) {
    const long n = long(c.size());
    EXPECT_NEAR(m.fi->evalfloat64(m.object, n, c.data()), expect, 1e-12) << what;
    std::vector<float> c32(c.begin(), c.end());
    // The limit is absolute for expected values up to 1 and relative above that, so zeros and
    // large results can share one check.
    EXPECT_NEAR(m.fi->evalfloat32(m.object, n, c32.data()), expect, 2e-6 * std::max(1.0, std::fabs(expect))) << what;
    const std::vector<int32_t> cf = to_fixed(c);
    std::vector<double> back;
    // The fixed result is compared at the truncated point, not at the point given. For the disk at
    // (0.6, 0.8) the expected float64 value is 0, but truncation gives (39321, 52428), which lies
    // just inside the radius, where the disk answers 1.
    for (int32_t v : cf) back.push_back(v / 65536.0);
    EXPECT_NEAR(m.fi->evalfixed(m.object, n, cf.data()), m.fi->evalfloat64(m.object, n, back.data()) * 65536, 3.0)
        << what;
}

TEST(Filter, DefaultsInEveryNumberType) {
    const double lanczos1 = 0.40528473456935116;
    // The rows pin down both edges and dimensions. Box still answers 1 at its edge while disk
    // already answers 0. Triangle multiplies its axes, so (0, 0) gives 2 * 2 = 4, whereas bessel
    // goes by length: (2.5, 2.5) is about 3.54 from the origin, past the 3.2383 where it ends, so
    // it gives 0.
    const Case cases[] = {
        {"filter.bessel", {0}, kPi},
        {"filter.bessel", {3.2383}, 0},
        {"filter.bessel", {2.5, 2.5}, 0},
        {"filter.box", {1}, 1},
        {"filter.box", {-1}, 1},
        {"filter.box", {0.5, -1}, 1},
        {"filter.box", {1.0001}, 0},
        {"filter.box", {0.5, 3}, 0},
        {"filter.catmullrom", {0}, 2},
        {"filter.catmullrom", {1}, 0},
        {"filter.catmullrom", {-1}, 0},
        {"filter.catmullrom", {1.5}, -0.125},
        {"filter.catmullrom", {-1.5}, -0.125},
        {"filter.catmullrom", {2}, 0},
        {"filter.catmullrom", {-7}, 0},
        {"filter.disk", {0.999}, 1},
        {"filter.disk", {0.6, 0.6}, 1},
        {"filter.disk", {1}, 0},
        {"filter.disk", {0.6, 0.8}, 0},
        {"filter.gaussian", {0}, 0.9980695458637723},
        {"filter.gaussian", {1.25}, 0.3659489870352146},
        {"filter.gaussian", {3.125}, 0},
        {"filter.gaussian", {5}, 0},
        {"filter.lanczossinc", {1}, lanczos1},
        {"filter.lanczossinc", {-1}, lanczos1},
        {"filter.lanczossinc", {1, 1}, lanczos1 * lanczos1},
        {"filter.lanczossinc", {2.5}, 0},
        {"filter.lanczossinc", {0}, 1},
        {"filter.mitchell", {0}, 8.0 / 9},
        {"filter.mitchell", {1}, 1.0 / 18},
        {"filter.mitchell", {-1}, 1.0 / 18},
        {"filter.mitchell", {2}, 0},
        {"filter.mitchell", {-2}, 0},
        {"filter.sinc", {1}, 2 / kPi},
        {"filter.sinc", {0}, 1},
        {"filter.triangle", {0}, 2},
        {"filter.triangle", {1}, 1},
        {"filter.triangle", {-1}, 1},
        {"filter.triangle", {0, 0}, 4},
        {"filter.triangle", {3}, 0},
    };
    for (const Case &c : cases) {
        Made m(c.filter);
        ASSERT_EQ(m.err, 0) << c.filter;
        check(m, c.coords, c.expect, std::string(c.filter) + " at " + std::to_string(c.coords[0]));
    }
}

TEST(Filter, ExactSixteenSixteenValues) {
    Made g("filter.gaussian");
    // 81920 is 1.25, where the filter is 0.36594899. Times 65536 that is 23982.83, so the result
    // is truncated, not rounded.
    EXPECT_EQ(g.fix({81920}), 23982);
    Made d("filter.disk");
    EXPECT_EQ(d.fix({65536}), 0);
    EXPECT_EQ(d.fix({98304}), 0);
    // One unit below 1.0 is the last coordinate inside the disk, and it gives the full 1.0.
    EXPECT_EQ(d.fix({65535}), 65536);
    EXPECT_EQ(d.fix({INT32_MAX, INT32_MIN}), 0);  // 64-bit terms, no overflow
    Made b("filter.bessel");
    EXPECT_EQ(b.fix({0}), 205887);
    Made box("filter.box");
    EXPECT_EQ(box.fix({65536, -65536}), 65536);
    EXPECT_EQ(box.fix({65537}), 0);
    // INT32_MIN has no positive counterpart in 32 bits, so a plain negation for the absolute value
    // could not be relied on to land outside the box.
    EXPECT_EQ(box.fix({INT32_MIN}), 0);
    Made t("filter.triangle");
    EXPECT_EQ(t.fix({0, 0}), 262144);
    EXPECT_EQ(t.fix({INT32_MIN}), 0);
}

// The numbers fit 3qs - 5q + 2. The method takes q as 1.5 squared: 5.0625 - 11.25 + 2 = -4.1875.
// The scalar takes s squared, 0.5625, instead: 1.265625 - 2.8125 + 2 = 0.453125, which is 29696 in
// 16.16. Callers therefore cannot swap one for the other at this width.
TEST(Filter, CatmullRomMethodAndScalarDiffer) {
    Made m("filter.catmullrom");
    ASSERT_EQ(set_attr(m.object, "width", {F(2)}), 0);
    EXPECT_DOUBLE_EQ(m.f64({1.5}), -4.1875);  // s = 0.75, q = 2.25
    auto *x = static_cast<kvd_functor_filter_catmullrom *>(m.object);
    EXPECT_DOUBLE_EQ(kvd_functor_filter_catmullrom_eval_float64_scalar(x, 1.5), 0.453125);
    EXPECT_FLOAT_EQ(kvd_functor_filter_catmullrom_eval_float32_scalar(x, 1.5f), 0.453125f);
    EXPECT_EQ(kvd_functor_filter_catmullrom_eval_fixed_scalar(x, 98304), 29696);
}

TEST(Filter, ScalarKernels) {
    Made g("filter.gaussian");
    auto *gx = static_cast<kvd_functor_filter_gaussian *>(g.object);
    // The scalar takes the coordinate itself, not 2x / w.
    EXPECT_DOUBLE_EQ(kvd_functor_filter_gaussian_eval_float64_scalar(gx, 1.0), std::exp(-1.0) - gx->floor);
    Made t("filter.triangle");
    auto *tx = static_cast<kvd_functor_filter_triangle *>(t.object);
    // -32768 is -0.5, and the default triangle falls from 2 by the distance, which leaves 1.5, or
    // 98304.
    EXPECT_EQ(kvd_functor_filter_triangle_eval_fixed_scalar(tx, -32768), 98304);
    EXPECT_EQ(kvd_functor_filter_triangle_eval_float32_scalar(tx, 2.5f), 0.0f);
    Made b("filter.bessel");
    auto *bx = static_cast<kvd_functor_filter_bessel *>(b.object);
    EXPECT_EQ(kvd_functor_filter_bessel_eval_float64_scalar(bx, 0), kPi);
    EXPECT_EQ(kvd_functor_filter_bessel_calc_float64_scalar(1.0, 4.0), 0.0);
    EXPECT_EQ(kvd_functor_filter_bessel_calc_float64_scalar(0.0, 0.0), kPi);
    EXPECT_DOUBLE_EQ(kvd_functor_filter_bessel_eval_float64_scalar(bx, 1.0), b.f64({1.0}));
    Made mi("filter.mitchell");
    auto *mx = static_cast<kvd_functor_filter_mitchell *>(mi.object);
    EXPECT_NEAR(kvd_functor_filter_mitchell_eval_float64_scalar(mx, 1), 1.0 / 18, 1e-15);
    // 8/9 of 65536 is 58254.2, so the expected value is cut to 58254 just as the kernel cuts its
    // own.
    EXPECT_EQ(kvd_functor_filter_mitchell_eval_fixed_scalar(mx, 0), int32_t(8.0 / 9 * 65536));
}

// A count of 0 answers as one coordinate at 0 would, not as an empty product: triangle gives 2,
// where (0, 0) gives 4. The null pointer shows that the coordinates are not read in that case.
TEST(Filter, NoCoordinates) {
    const struct {
        const char *name;
        double expect;
    } cases[] = {
        {"filter.bessel", kPi}, {"filter.disk", 1}, {"filter.catmullrom", 2}, {"filter.gaussian", 0.9980695458637723},
        {"filter.box", 1}, {"filter.lanczossinc", 1}, {"filter.mitchell", 8.0 / 9}, {"filter.sinc", 1},
        {"filter.triangle", 2},
    };
    for (const auto &c : cases) {
        Made m(c.name);
        EXPECT_NEAR(m.fi->evalfloat64(m.object, 0, nullptr), c.expect, 1e-12) << c.name;
        EXPECT_NEAR(m.fi->evalfloat32(m.object, 0, nullptr), c.expect, 2e-6) << c.name;
        EXPECT_NEAR(m.fi->evalfixed(m.object, 0, nullptr), c.expect * 65536, 1.0) << c.name;
    }
}

TEST(Filter, WidthZero) {
    // The origin has its own column because a zero width can turn the scaled coordinate into 0 / 0
    // there, while elsewhere the point simply lies outside most of the filters.
    enum Expect { Zero, One, NaN };
    const struct {
        const char *name;
        Expect off, origin;
    } cases[] = {
        {"filter.box", Zero, One},        {"filter.triangle", Zero, Zero},   {"filter.disk", Zero, Zero},
        {"filter.bessel", Zero, Zero},    {"filter.gaussian", Zero, NaN},    {"filter.lanczossinc", Zero, NaN},
        {"filter.catmullrom", Zero, NaN}, {"filter.sinc", NaN, NaN},         {"filter.mitchell", NaN, NaN},
    };
    // NaN in this lambda is the enumerator. A NaN result compares unequal even to itself, so it
    // needs isnan.
    auto is = [](double v, Expect e) { return e == NaN ? std::isnan(v) : v == (e == One ? 1.0 : 0.0); };
    for (const auto &c : cases) {
        Made m(c.name);
        ASSERT_EQ(set_attr(m.object, "width", {F(0)}), 0);
        // Only the float64 answers are compared. The float32 and fixed calls drop their results
        // and merely have to return.
        for (double x : {0.5, -2.0}) {
            EXPECT_TRUE(is(m.f64({x}), c.off)) << c.name << " " << x << " " << m.f64({x});
            (void)m.f32({float(x)});
            (void)m.fix({int32_t(x * 65536)});
        }
        EXPECT_TRUE(is(m.f64({0}), c.origin)) << c.name << " " << m.f64({0});
        EXPECT_TRUE(is(m.f64({0, 0}), c.origin)) << c.name;
        (void)m.fix({0});
    }
}

TEST(Filter, SettersRecomputeOnlyForANewValue) {
    Made m("filter.mitchell");
    auto *x = static_cast<kvd_functor_filter_mitchell *>(m.object);
    x->o0 = 99;  // a stored value set again leaves every derived field as it was
    EXPECT_EQ(set_attr(x, "width", {F(2)}), 0);
    EXPECT_EQ(x->o0, 99);
    EXPECT_EQ(set_attr(x, "b", {F(0)}), 0);
    EXPECT_EQ(set_attr(x, "c", {F(0.5)}), 0);
    // With b = 0 the centre value (6 - 2b) / 6 is 1 and the value at 1, b / 6, is 0. With the
    // default b of 1/3 they were 8/9 and 1/18.
    EXPECT_DOUBLE_EQ(m.f64({0}), 1.0);
    EXPECT_NEAR(m.f64({1}), 0.0, 1e-15);
    // The 99 is gone because b and c did change: 8b + 24c is 0 + 12.
    EXPECT_EQ(x->o0, 12.0);

    Made g("filter.gaussian");
    auto *gx = static_cast<kvd_functor_filter_gaussian *>(g.object);
    // The floor is exp(-alpha * 2.5 * 2.5), here exp(-6.25). Subtracting it brings the curve to
    // exactly 0 at 3.125, where 2x / w is 2.5. Doubling alpha must therefore move the floor to
    // exp(-12.5).
    EXPECT_DOUBLE_EQ(gx->floor, 0.0019304541362277093);
    set_attr(gx, "alpha", {F(2)});
    EXPECT_DOUBLE_EQ(gx->floor, std::exp(-12.5));
    set_attr(gx, "width", {});  // no atoms: nothing changes
    EXPECT_EQ(gx->width, 2.5);

    Made box("filter.box");
    auto *bx = static_cast<kvd_functor_filter_box *>(box.object);
    set_attr(bx, "width", {F(3)});
    EXPECT_EQ(bx->halfwidth, 1.5);
    // The fixed copy has to follow the float one: 1.5 * 65536 = 98304.
    EXPECT_EQ(bx->halfwidth_fixed, 98304);
    Made t("filter.triangle");
    set_attr(t.object, "width", {F(0.5)});
    EXPECT_EQ(static_cast<kvd_functor_filter_triangle *>(t.object)->width_fixed, 32768);
    Made b("filter.bessel");
    // This is 3.2383 squared, the radius at which the table of defaults expects bessel to reach 0.
    EXPECT_DOUBLE_EQ(static_cast<kvd_functor_filter_bessel *>(b.object)->h, 10.48658689);

    // The setters report a null object as an error code before touching it.
    EXPECT_EQ(kvd_functor_filter_gaussian_width(nullptr, nullptr, 0, nullptr), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_functor_filter_mitchell_c(nullptr, nullptr, 0, nullptr), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_functor_filter_sinc_alpha(nullptr, nullptr, 0, nullptr), KVD_ERR_INVALID_PTR);

    for (const char *name : {"bessel", "box", "catmullrom", "disk", "gaussian", "lanczossinc", "mitchell", "sinc",
                             "triangle"}) {
        EXPECT_NE(kvd_functor_lookup(kvdsupport::S("filter"), kvdsupport::S(name)), nullptr) << name;
    }
}

}  // namespace
