// Cubic spline bases: the fills in three types and the segment evaluators.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kvd_cubicspline.h"
#include "kvd_startup.h"

namespace {

zav_symbol *S(const char *t) { return gensym(t); }

// One basis in all three number types, with the step each fill reported: fixed, float32 and
// float64 in that order. The arrays have no initial values, and a failed fill writes nothing, so
// they are usable only if the checks in the constructor passed.
struct Filled {
    int32_t fixed[16];
    float f32[16];
    double f64[16];
    int32_t steps[3];
    explicit Filled(const char *name) {
        EXPECT_EQ(kvd_cubicspline_fillbasis_fixed(S(name), fixed, &steps[0]), 0) << name;
        EXPECT_EQ(kvd_cubicspline_fillbasis_float32(S(name), f32, &steps[1]), 0) << name;
        EXPECT_EQ(kvd_cubicspline_fillbasis_float64(S(name), f64, &steps[2]), 0) << name;
    }
};

TEST(CubicSplineBasis, FillsEveryTypeWithItsStep) {
    const struct {
        const char *name;
        int32_t step;
        const double *table;
        // A pointer to the global symbol variable, so its value is read in the loop after the
        // fills have run and not while this table is built.
        zav_symbol **sym;
    } bases[] = {
        {"bezier", 3, g_cubicspline_basismatrix_bezier, &ps_kvd_cubicspline_basisname_bezier},
        {"bspline", 1, g_cubicspline_basismatrix_bspline, &ps_kvd_cubicspline_basisname_bspline},
        {"catmullrom", 1, g_cubicspline_basismatrix_catmullrom, &ps_kvd_cubicspline_basisname_catmullrom},
        {"hermite", 2, g_cubicspline_basismatrix_hermite, &ps_kvd_cubicspline_basisname_hermite},
        {"power", 4, g_cubicspline_basismatrix_power, &ps_kvd_cubicspline_basisname_power},
    };
    for (const auto &b : bases) {
        Filled f(b.name);
        EXPECT_EQ(*b.sym, S(b.name));
        for (int32_t s : f.steps) EXPECT_EQ(s, b.step) << b.name;
        for (int i = 0; i < 16; i++) {
            EXPECT_EQ(f.f64[i], b.table[i]) << b.name << i;
            EXPECT_EQ(f.f32[i], float(b.table[i])) << b.name << i;
            // The 16.16 entries are truncated, not rounded.
            EXPECT_EQ(f.fixed[i], int32_t(b.table[i] * 65536)) << b.name << i;
        }
    }
    // Fixed numbers that don't depend on the library's own table: -1/6 * 65536 is -10922.67 and
    // becomes -10922, and 2/3 * 65536 is 43690.67 and becomes 43690. Rounding would give -10923
    // and 43691.
    Filled bs("bspline");
    EXPECT_EQ(bs.fixed[0], -10922);
    EXPECT_EQ(bs.fixed[3], 10922);
    EXPECT_EQ(bs.fixed[13], 43690);
    EXPECT_EQ(bs.fixed[1], 32768);
    EXPECT_EQ(g_cubicspline_basismatrix_bspline[13], 0.6666666666666666);
}

TEST(CubicSplineBasis, UnknownNameOrNullWritesNothing) {
    double m[16];
    // The 77 here and the 9s in m are marks that must survive every failing call.
    int32_t step = 77;
    for (double &v : m) v = 9;
    float m32[16] = {};
    int32_t mfix[16] = {};
    EXPECT_EQ(kvd_cubicspline_fillbasis_float64(S("cubic"), m, &step), KVD_ERR_GENERIC);
    EXPECT_EQ(kvd_cubicspline_fillbasis_float64(nullptr, m, &step), KVD_ERR_GENERIC);
    EXPECT_EQ(kvd_cubicspline_fillbasis_float64(S("power"), nullptr, &step), KVD_ERR_GENERIC);
    EXPECT_EQ(kvd_cubicspline_fillbasis_float64(S("power"), m, nullptr), KVD_ERR_GENERIC);
    // Basis names are case sensitive.
    EXPECT_EQ(kvd_cubicspline_fillbasis_float32(S("Power"), m32, &step), KVD_ERR_GENERIC);
    EXPECT_EQ(kvd_cubicspline_fillbasis_fixed(S(""), mfix, &step), KVD_ERR_GENERIC);
    EXPECT_EQ(step, 77);
    for (double v : m) EXPECT_EQ(v, 9);
    EXPECT_EQ(kvd_cubicspline_init(), 0);
}

// The evaluation written out in the nesting the stored curves expect.
template <class F> F reference(F x, int32_t step, const std::vector<F> &k, const F *b) {
    // Each segment reads 4 knots and starts step knots after the one before. With 8 knots, step 2
    // gives 4 / 2 + 1 = 3 segments; knots left over at the end are not used.
    const int32_t segs = (int32_t(k.size()) - 4) / step + 1;
    const F t = F(segs) * x;
    int32_t i = int32_t(std::trunc(t));
    // At x = 1, t equals segs, so the index is pulled back to the last segment and f becomes 1.
    // Without this, p would run past the knots.
    if (i > segs - 1) i = segs - 1;
    if (i < 0) i = 0;
    // Taken after the index is limited, so f may lie outside 0..1, and the end segments then
    // continue as the same cubic.
    const F f = t - F(i);
    const F *p = k.data() + i * step;
    // One coefficient per row of the basis, from the cubic term in c[0] down to the constant in
    // c[3].
    F c[4];
    for (int r = 0; r < 4; r++)
        c[r] = std::fma(b[4 * r + 3], p[3], std::fma(b[4 * r + 2], p[2], std::fma(b[4 * r + 1], p[1], b[4 * r] * p[0])));
    // Horner's scheme in f. The order and the fused steps decide the last bits, and the tests
    // compare with EXPECT_EQ, so changing the nesting here breaks them even though the mathematics
    // is the same.
    return std::fma(std::fma(std::fma(c[0], f, c[1]), f, c[2]), f, c[3]);
}

TEST(CubicSplineEval, SegmentsAndValues) {
    Filled power("power"), bspline("bspline"), catmull("catmullrom");
    // With the "power" basis the knots are the polynomial's own coefficients, so 1, 0, 0, 0 is x
    // cubed: 0.125 at 0.5, or 8192 in 16.16.
    const std::vector<double> one = {1, 0, 0, 0};
    EXPECT_EQ(kvd_cubicspline_general_eval_float64(0.5, 4, 4, one.data(), power.f64), 0.125);
    const std::vector<float> one32 = {1, 0, 0, 0};
    EXPECT_EQ(kvd_cubicspline_general_eval_float32(0.5f, 4, 4, one32.data(), power.f32), 0.125f);
    const std::vector<int32_t> onefix = {65536, 0, 0, 0};
    EXPECT_EQ(kvd_cubicspline_general_eval_fixed(32768, 4, 4, onefix.data(), power.fixed), 8192);

    // The "bspline" weights add up to 1 at every x, so equal knots must give that same value back.
    const std::vector<double> ones = {1, 1, 1, 1};
    for (double x : {0.0, 0.1, 0.25, 0.5, 0.75, 0.999})
        EXPECT_NEAR(kvd_cubicspline_general_eval_float64(x, 1, 4, ones.data(), bspline.f64), 1.0, 1e-15) << x;

    // A "catmullrom" segment runs from its second knot to its third, here from 5 to 11.
    const std::vector<double> p = {3, 5, 11, 2};
    EXPECT_EQ(kvd_cubicspline_general_eval_float64(0.0, 1, 4, p.data(), catmull.f64), 5.0);
    EXPECT_NEAR(kvd_cubicspline_general_eval_float64(0.9999999, 1, 4, p.data(), catmull.f64), 11.0, 1e-5);

    // 7 knots: 4 segments of step 1.
    const std::vector<double> seven = {0, 10, 20, 30, 40, 50, 60};
    // t = 4 * 0.25 = 1, so segment 1 starts with f = 0 and gives its second knot, seven[2] = 20.
    // At 0.5 it is segment 2 and seven[3] = 30.
    EXPECT_EQ(kvd_cubicspline_general_eval_float64(0.25, 1, 7, seven.data(), catmull.f64), 20.0);
    EXPECT_EQ(kvd_cubicspline_general_eval_float64(0.5, 1, 7, seven.data(), catmull.f64), 30.0);
    // "bezier" of 5 knots: one segment, the fifth knot unused.
    Filled bezier("bezier");
    // (5 - 4) / 3 + 1 is 1 segment. Its evenly spaced knots 0 to 3 make the curve 3 * x, and the
    // 1000 would stand out if it were read.
    const std::vector<double> five = {0, 1, 2, 3, 1000};
    EXPECT_DOUBLE_EQ(kvd_cubicspline_general_eval_float64(0.5, 3, 5, five.data(), bezier.f64), 1.5);
}

TEST(CubicSplineEval, NothingToEvaluateGivesZero) {
    Filled c("catmullrom");
    const std::vector<double> k = {1, 2, 3, 4, 5};
    const std::vector<float> k32 = {1, 2, 3, 4, 5};
    const std::vector<int32_t> kfix = {65536, 2 * 65536, 3 * 65536, 4 * 65536, 5 * 65536};
    // The arrays hold 5 nonzero knots whatever count is passed, so a 0 comes from the count check
    // and not from the data.
    for (int32_t count : {0, 1, 2, 3}) {
        for (int32_t step : {1, 2, 3, 4}) {
            EXPECT_EQ(kvd_cubicspline_general_eval_float64(0.5, step, count, k.data(), c.f64), 0.0);
            EXPECT_EQ(kvd_cubicspline_general_eval_float32(0.5f, step, count, k32.data(), c.f32), 0.0f);
            EXPECT_EQ(kvd_cubicspline_general_eval_fixed(32768, step, count, kfix.data(), c.fixed), 0);
        }
    }
    // The step is a divisor in the segment count, so 0 and negative steps have to be answered
    // before the division.
    EXPECT_EQ(kvd_cubicspline_general_eval_float64(0.5, 0, 5, k.data(), c.f64), 0.0);
    EXPECT_EQ(kvd_cubicspline_general_eval_float64(0.5, -1, 5, k.data(), c.f64), 0.0);
    EXPECT_EQ(kvd_cubicspline_general_eval_float64(0.5, 1, 5, nullptr, c.f64), 0.0);
    EXPECT_EQ(kvd_cubicspline_general_eval_float32(0.5f, 1, 5, nullptr, c.f32), 0.0f);
    EXPECT_EQ(kvd_cubicspline_general_eval_fixed(32768, 0, 5, kfix.data(), c.fixed), 0);
}

TEST(CubicSplineEval, OutsideTheUnitIntervalStaysInsideTheKnots) {
    Filled c("catmullrom");
    // Exactly as many knots as the segments use: any read past them is caught by ASan.
    std::vector<double> k = {0, 10, 20, 30, 40, 50};
    std::vector<float> k32(k.begin(), k.end());
    std::vector<int32_t> kfix;
    for (double v : k) kfix.push_back(int32_t(v * 65536));
    // x = 1 ends the last segment (f = 1 on segment S - 1).
    EXPECT_EQ(kvd_cubicspline_general_eval_float64(1.0, 1, 6, k.data(), c.f64), 40.0);
    EXPECT_EQ(kvd_cubicspline_general_eval_float32(1.0f, 1, 6, k32.data(), c.f32), 40.0f);
    // 6 knots make 3 segments. The last one uses knots 2 to 5 and ends at its third, 40.
    EXPECT_EQ(kvd_cubicspline_general_eval_fixed(65536, 1, 6, kfix.data(), c.fixed), 40 * 65536);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN gives the value at x = 0, the second knot.
    EXPECT_EQ(kvd_cubicspline_general_eval_float64(nan, 1, 6, k.data(), c.f64), 10.0);
    EXPECT_EQ(kvd_cubicspline_general_eval_float32(float(nan), 1, 6, k32.data(), c.f32), 10.0f);
    // Values below 0 and above 1 extend the end segments.
    for (double x : {-3.0, -0.1, 1.5, 1e30, -1e30, double(INFINITY), -double(INFINITY)}) {
        (void)kvd_cubicspline_general_eval_float64(x, 1, 6, k.data(), c.f64);
        (void)kvd_cubicspline_general_eval_float32(float(x), 1, 6, k32.data(), c.f32);
    }
    // The results are dropped on purpose; these calls only check that no index leaves the knots.
    for (int32_t x : {INT32_MIN, -70000, 70000, INT32_MAX})
        (void)kvd_cubicspline_general_eval_fixed(x, 1, 6, kfix.data(), c.fixed);
    // t = 3 * -0.25 = -0.75 stays on segment 0 with f = -0.75. The knots rise evenly by 10, so the
    // line continues to 10 - 7.5 = 2.5.
    EXPECT_EQ(kvd_cubicspline_general_eval_float64(-0.25, 1, 6, k.data(), c.f64),
              reference(-0.25, 1, k, c.f64));
}

TEST(CubicSplineEval, FloatTypesFuseAsTheyShouldAndFixedFollowsFloat64) {
    Filled b("bspline"), c("catmullrom"), h("hermite");
    // Uneven values with mixed signs, so that a different order of rounding can show up in the
    // exact comparisons.
    const std::vector<double> k = {0.3, -1.7, 2.25, 0.125, 3.5, -0.75, 1.0, 2.0};
    std::vector<float> k32(k.begin(), k.end());
    std::vector<int32_t> kfix;
    for (double v : k) kfix.push_back(int32_t(v * 65536));
    for (const Filled *f : {&b, &c, &h}) {
        // All three fills report the same step, so the float64 one serves for every type.
        const int32_t step = f->steps[2];
        const int32_t count = 8;
        for (double x = 0; x < 1; x += 0.0371) {
            // Both floating types must match the reference to the last bit; no tolerance is
            // allowed.
            EXPECT_EQ(kvd_cubicspline_general_eval_float64(x, step, count, k.data(), f->f64),
                      reference(x, step, k, f->f64));
            EXPECT_EQ(kvd_cubicspline_general_eval_float32(float(x), step, count, k32.data(), f->f32),
                      reference(float(x), step, k32, f->f32));
            // The 16.16 form keeps 8 fractional bits of f and of each Horner step.
            const int32_t xf = int32_t(x * 65536);
            // Evaluated at the truncated xf and not at x, so the tolerance covers only the error
            // of the fixed arithmetic and its tables, not that of converting x.
            const double want = kvd_cubicspline_general_eval_float64(xf / 65536.0, step, count, k.data(), f->f64);
            EXPECT_NEAR(kvd_cubicspline_general_eval_fixed(xf, step, count, kfix.data(), f->fixed) / 65536.0, want, 0.05)
                << x;
        }
    }
}

}  // namespace
