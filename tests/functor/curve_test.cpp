// Curve functors: the cubic spline's three blocks and basis, the linear curve, and the names.
#include <cmath>
#include <vector>

#include "functor_support.h"
#include "kvd_cubicspline.h"
#include "kvd_functor_curve.h"
#include "support/atoms.h"

namespace {

using namespace functortest;
using kvdsupport::F;
using kvdsupport::S;
using kvdsupport::Y;

using Spline = kvd_functor_curve_cubicspline;

// Reads the knots back through the attribute getter, which answers from the float64 block: after a
// change to that block alone, this list shows the change while the other counts do not. The getter
// hands over an atom array that has to be freed here. A getter error gives an empty vector, the
// same answer as a curve without knots.
std::vector<double> knots_of(void *o) {
    long argc = 0;
    zav_atom *argv = nullptr;
    std::vector<double> out;
    if (object_attr_getvalueof(o, S("knots"), &argc, &argv) == 0) {
        for (long i = 0; i < argc; i++) out.push_back(atom_getfloat(&argv[i]));
        if (argv) sysmem_freeptr(argv);
    }
    return out;
}

TEST(CurveCubicSpline, NeedsFourKnots) {
    Made m("cubicspline");
    ASSERT_EQ(m.err, 0);
    auto *x = static_cast<Spline *>(m.object);
    EXPECT_EQ(x->basis, S("catmullrom"));
    EXPECT_EQ(x->float64.step, 1);
    // A segment needs four knots, so both the untouched object and, below, the one with three
    // knots must answer 0 and not some value taken from the short list.
    for (double v : {0.0, 0.5, 1.0}) EXPECT_EQ(m.f64({v}), 0.0);
    set_attr(x, "knots", {F(1), F(2), F(3)});
    for (double v : {0.0, 0.5, 1.0}) EXPECT_EQ(m.f64({v}), 0.0);
    EXPECT_EQ(m.fix({32768}), 0);
    EXPECT_EQ(m.f32({0.5f}), 0.0f);
}

TEST(CurveCubicSpline, CatmullRomOverFourKnots) {
    Made m("curve.cubicspline");
    auto *x = static_cast<Spline *>(m.object);
    // Four knots make one segment, which runs between the middle two: 0 at input 0 and 1 at input
    // 1. Halfway, catmullrom gives (-k0 + 9 k1 + 9 k2 - k3) / 16 = (9 - 1) / 16 = 0.5.
    ASSERT_EQ(set_attr(x, "knots", {F(0), F(0), F(1), F(1)}), 0);
    // The values of several coordinates are multiplied, so {0.5, 0.5} gives 0.5 x 0.5 = 0.25.
    // Inputs 3 and -1 clamp to the ends of the curve, and NaN is expected to act like input 0.
    const struct {
        std::vector<double> at;
        double expect;
    } cases[] = {{{0}, 0}, {{0.5}, 0.5}, {{0.5, 0.5}, 0.25}, {{1}, 1}, {{3}, 1}, {{-1}, 0}, {{NAN}, 0}};
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(m.fi->evalfloat64(m.object, long(c.at.size()), c.at.data()), c.expect) << c.at[0];
        std::vector<float> f(c.at.begin(), c.at.end());
        EXPECT_FLOAT_EQ(m.fi->evalfloat32(m.object, long(f.size()), f.data()), float(c.expect)) << c.at[0];
    }
    EXPECT_EQ(m.fix({32768}), 32768);
    EXPECT_EQ(m.fix({65536 * 3}), 65536);
    EXPECT_EQ(kvd_functor_curve_cubicspline_eval_fixed_scalar(x, 32768), 32768);
    EXPECT_EQ(kvd_functor_curve_cubicspline_eval_fixed_scalar(x, -65536), 0);
    EXPECT_EQ(m.fi->evalfloat64(m.object, 0, nullptr), 0.0);  // the value at 0
    // One attribute call fills the three blocks, each in its own number format, so the knot 1 is
    // held as 65536 here.
    EXPECT_EQ(x->fixed.knots[2], 65536);
    EXPECT_EQ(x->float32.knots[3], 1.0f);
    EXPECT_EQ(knots_of(x), (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(x->float64.segments, 4);  // (count - 1) / step + 1
}

TEST(CurveCubicSpline, BasisNamesKeepOrChangeTheCurve) {
    Made m("cubicspline");
    auto *x = static_cast<Spline *>(m.object);
    set_attr(x, "knots", {F(0), F(2), F(4), F(1)});
    const double before = m.f64({0.3});
    // An unknown name is stored and reported back with success, but the matrix in use stays. The
    // basis name alone therefore does not tell which curve is evaluated.
    EXPECT_EQ(set_attr(x, "basis", {Y("nosuchbasis")}), 0);
    EXPECT_EQ(x->basis, S("nosuchbasis"));
    EXPECT_EQ(object_attr_getsym(x, S("basis")), S("nosuchbasis"));
    EXPECT_EQ(m.f64({0.3}), before);
    EXPECT_EQ(set_attr(x, "basis", {Y("bspline")}), 0);
    EXPECT_NE(m.f64({0.3}), before);
    // The first bspline coefficient is -1/6. Times 65536 that is -10922.67, truncated toward zero.
    EXPECT_EQ(x->fixed.basis[0], -10922);
    const double bs = m.f64({0.3});
    x->float64.basis[0] = 123;  // its own name again fills nothing
    // Setting the name already held leaves the matrix alone, so the planted 123 survives and has
    // to be put back by hand before the curve is evaluated again.
    EXPECT_EQ(kvd_functor_curve_cubicspline_setbasis(x, S("bspline")), 0);
    EXPECT_EQ(x->float64.basis[0], 123);
    x->float64.basis[0] = g_cubicspline_basismatrix_bspline[0];
    EXPECT_EQ(m.f64({0.3}), bs);
    // The method call hands the function's error code back as a pointer, so nullptr stands for 0,
    // success.
    EXPECT_EQ(kvd_object_method(x, S("setbasis"), S("power")), nullptr);
    // A basis also brings its step, 1 with catmullrom and 4 with power, so changing the basis
    // changes how the same knots are grouped into segments.
    EXPECT_EQ(x->float64.step, 4);
    EXPECT_EQ(kvd_functor_curve_cubicspline_setbasis(x, nullptr), KVD_ERR_GENERIC);
    EXPECT_EQ(kvd_functor_curve_cubicspline_setbasis(nullptr, S("power")), KVD_ERR_GENERIC);
    EXPECT_EQ(set_attr(x, "basis", {}), 0);
    EXPECT_EQ(x->basis, S("power"));
}

TEST(CurveCubicSpline, ResizeAndSingleKnots) {
    Made m("cubicspline");
    auto *x = static_cast<Spline *>(m.object);
    set_attr(x, "knots", {F(1), F(2), F(3), F(4), F(5), F(6)});
    // Resizing works on the three blocks together. Shrinking to 4 drops the knots 5 and 6 for
    // good: growing back later fills the new places with zeros.
    EXPECT_EQ(kvd_functor_curve_cubicspline_resize(x, 4), 0);
    EXPECT_EQ(x->fixed.count, 4);
    EXPECT_EQ(x->float32.count, 4);
    EXPECT_EQ(knots_of(x), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(x->fixed.knots[3], 4 * 65536);
    kvd_functor_curve_cubicspline_resize(x, 6);
    kvd_functor_curve_cubicspline_resize(x, 8);  // through the method as well below
    EXPECT_EQ(knots_of(x), (std::vector<double>{1, 2, 3, 4, 0, 0, 0, 0}));
    EXPECT_EQ(kvd_object_method(x, S("resize"), 2), nullptr);
    EXPECT_EQ(x->float32.count, 2);
    // A negative count is refused and the blocks keep their 2 knots.
    EXPECT_EQ(kvd_functor_curve_cubicspline_resize(x, -1), KVD_ERR_GENERIC);
    EXPECT_EQ(x->float64.count, 2);
    // A null object is accepted here, while setbasis and the setknot functions answer an error for
    // it.
    EXPECT_EQ(kvd_functor_curve_cubicspline_resize(nullptr, 3), 0);

    set_attr(x, "knots", {F(1), F(2), F(3)});
    // Writing past the end grows the block to index + 1 knots, 6 here, with zeros in between. Only
    // the block of that number type changes, so the three blocks can hold different curves
    // afterwards.
    EXPECT_EQ(kvd_functor_curve_cubicspline_setknot_float64(x, 5, 7.5), 0);
    EXPECT_EQ(knots_of(x), (std::vector<double>{1, 2, 3, 0, 0, 7.5}));
    EXPECT_EQ(x->float32.count, 3);
    EXPECT_EQ(x->fixed.count, 3);
    // The float64 evaluation uses its 6 knots, the others still have too few.
    EXPECT_NE(m.f64({0.9}), 0.0);
    EXPECT_EQ(m.f32({0.9f}), 0.0f);
    EXPECT_EQ(kvd_functor_curve_cubicspline_setknot_float32(x, 1, 9.0f), 0);
    EXPECT_EQ(x->float32.knots[1], 9.0f);
    EXPECT_EQ(x->float32.count, 3);
    EXPECT_EQ(kvd_functor_curve_cubicspline_setknot_float32(x, -1, 1.0f), KVD_ERR_GENERIC);
    // This index would need INT32_MAX + 1 knots, a count that an int32 cannot hold, so it is
    // refused.
    EXPECT_EQ(kvd_functor_curve_cubicspline_setknot_float64(x, INT32_MAX, 1.0), KVD_ERR_GENERIC);
    EXPECT_EQ(kvd_functor_curve_cubicspline_setknot_float64(nullptr, 0, 1.0), KVD_ERR_GENERIC);
    EXPECT_EQ(kvd_functor_curve_cubicspline_resize_float32(x, 5), 0);
    EXPECT_EQ(x->float32.count, 5);
    EXPECT_EQ(x->float64.count, 6);
    set_attr(x, "knots", {});  // an empty list clears the curve
    EXPECT_EQ(x->fixed.knots, nullptr);
    EXPECT_EQ(x->float64.count, 0);
    EXPECT_EQ(m.f64({0.5}), 0.0);
}

TEST(CurveCubicSpline, FailedKnotAllocationLeavesTheLaterBlocks) {
    Made m("cubicspline");
    auto *x = static_cast<Spline *>(m.object);
    set_attr(x, "knots", {F(1), F(2)});
    // The blocks get their memory in the order fixed, float32, float64, and the new values are
    // stored only after that. When the second allocation fails, fixed already has 3 places, but 5,
    // 6 and 7 have reached no block.
    zav_test_fail_allocation(2);  // the float32 block's array
    EXPECT_EQ(set_attr(x, "knots", {F(5), F(6), F(7)}), KVD_ERR_INVALID_PTR);
    // The failure is switched off before the first ASSERT, which could leave the test early and
    // carry the setting into later tests.
    zav_test_fail_allocation(0);
    ASSERT_EQ(x->fixed.count, 3);
    EXPECT_EQ(x->fixed.knots[0], 65536);  // the first old knots, then zeros
    EXPECT_EQ(x->fixed.knots[2], 0);
    EXPECT_EQ(x->float32.count, 2);
    EXPECT_EQ(x->float32.knots[1], 2.0f);
    EXPECT_EQ(knots_of(x), (std::vector<double>{1, 2}));
}

TEST(CurveCubicSpline, SixteenSixteenGoesThroughFloat64) {
    Made m("cubicspline");
    set_attr(m.object, "knots", {F(0.5), F(-1), F(2), F(0.25), F(3)});
    // Equality is exact, so an evaluation done in 16.16 steps would show its own rounding. The
    // pair with 40000 also shows that the product is taken in float64 and converted once, not
    // rounded after each factor.
    for (int32_t v : {0, 12345, 32768, 50000, 65535}) {
        EXPECT_EQ(m.fix({v}), kvd_functor_float64_to_fixed(m.f64({v / 65536.0}))) << v;
        EXPECT_EQ(m.fix({v, 40000}), kvd_functor_float64_to_fixed(m.f64({v / 65536.0, 40000 / 65536.0}))) << v;
    }
}

TEST(CurveLinear, InterpolatesClampedKnots) {
    Made m("linear");
    ASSERT_EQ(m.err, 0);
    auto *x = static_cast<kvd_functor_curve_linear *>(m.object);
    EXPECT_EQ(m.f64({0.5}), 0.0);
    // A single knot spans no segment, so the answer is 0 and not the knot's own value 2.
    set_attr(x, "knots", {F(2)});
    EXPECT_EQ(m.f64({0.5}), 0.0);  // one knot
    EXPECT_EQ(m.fi->evalfloat64(m.object, 0, nullptr), 0.0);
    ASSERT_EQ(set_attr(x, "knots", {F(0), F(1), F(4)}), 0);
    EXPECT_EQ(x->count, 3);
    // The position among the knots 0, 1, 4 is the input x (count - 1): 0.75 x 2 = 1.5, halfway
    // between 1 and 4, gives 2.5. With two coordinates the values multiply, 2.5 x 1 for {0.75,
    // 0.5}.
    const struct {
        std::vector<double> at;
        double expect;
    } cases[] = {{{0.75}, 2.5}, {{1}, 4}, {{2}, 4}, {{-2}, 0}, {{0.75, 0.5}, 2.5}, {{NAN}, 0}, {{0.25}, 0.5}};
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(m.fi->evalfloat64(m.object, long(c.at.size()), c.at.data()), c.expect) << c.at[0];
        std::vector<float> f(c.at.begin(), c.at.end());
        EXPECT_FLOAT_EQ(m.fi->evalfloat32(m.object, long(f.size()), f.data()), float(c.expect)) << c.at[0];
        std::vector<int32_t> q;
        // NaN has no integer form and casting it is undefined, so 0 takes its place. The expected
        // value fits, since NaN evaluates like 0 in the float types.
        for (double v : c.at) q.push_back(std::isnan(v) ? 0 : int32_t(v * 65536));
        EXPECT_EQ(m.fi->evalfixed(m.object, long(q.size()), q.data()), int32_t(c.expect * 65536)) << c.at[0];
    }
    // 49152 is 0.75 and 163840 is 2.5 in 16.16.
    EXPECT_EQ(kvd_functor_curve_linear_eval_fixed_scalar(x, 49152), 163840);
    EXPECT_EQ(kvd_functor_curve_linear_eval_float32_scalar(x, 0.75f), 2.5f);
    EXPECT_EQ(knots_of(x), (std::vector<double>{0, 1, 4}));
    set_attr(x, "knots", {});
    EXPECT_EQ(x->count, 0);
    EXPECT_EQ(x->knots, nullptr);
    EXPECT_EQ(m.f64({0.5}), 0.0);
    EXPECT_EQ(m.fix({32768, 32768}), 0);
    EXPECT_EQ(kvd_functor_curve_linear_setattr_knots(nullptr, nullptr, 0, nullptr), KVD_ERR_INVALID_PTR);
}

TEST(CurveLinear, FailedAllocationLeavesNoKnots) {
    Made m("linear");
    auto *x = static_cast<kvd_functor_curve_linear *>(m.object);
    set_attr(x, "knots", {F(1), F(2)});
    // Unlike the spline, which keeps old knots in the blocks not yet reached, the linear curve
    // ends up empty when its one array cannot be allocated, and then evaluates to 0.
    zav_test_fail_allocation(1);
    EXPECT_EQ(set_attr(x, "knots", {F(5), F(6), F(7)}), KVD_ERR_INVALID_PTR);
    zav_test_fail_allocation(0);
    EXPECT_EQ(x->count, 0);
    EXPECT_EQ(m.f64({0.5}), 0.0);
}

TEST(CurveNames, LinearBelongsToTheCurve) {
    initialize();
    void *curve = kvd_class_findbyname(S("kvd_functor_curve_linear"));
    void *transfer = kvd_class_findbyname(S("kvd_functor_transfer_linear"));
    ASSERT_TRUE(curve && transfer);
    // Two classes end in "linear". The bare name finds the curve, so the transfer class has to be
    // asked for by its dotted name.
    EXPECT_EQ(kvd_functor_lookup(nullptr, S("linear")), curve);
    EXPECT_EQ(kvd_functor_lookup(nullptr, S("curve.linear")), curve);
    EXPECT_EQ(kvd_functor_lookup(nullptr, S("transfer.linear")), transfer);
    // Giving the category apart is not the same as the dotted name: this pair finds no class,
    // although "transfer.linear" does.
    EXPECT_EQ(kvd_functor_lookup(S("transfer"), S("linear")), nullptr);
    EXPECT_EQ(kvd_functor_lookup(S("curve"), S("cubicspline")), kvd_class_findbyname(S("kvd_functor_curve_cubicspline")));
}

}  // namespace
