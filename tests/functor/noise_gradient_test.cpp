// Gradient and distorted noise.
#include <cmath>
#include <vector>

#include "functor_support.h"
#include "kvd_functor_noise.h"
#include "support/atoms.h"
#include "support/console.h"

namespace {

using namespace functortest;
using kvdsupport::F;
using kvdsupport::L;
using kvdsupport::Y;

using G = kvd_functor_noise_gradient;
using Dist = kvd_functor_noise_distorted;

// These three helpers go through the class interface, which builds the directions for the given
// coordinate count first. The raw routines tested further down skip that step.
double eval(const Made &m, std::vector<double> c) { return m.fi->evalfloat64(m.object, long(c.size()), c.data()); }
float eval32(const Made &m, std::vector<float> c) { return m.fi->evalfloat32(m.object, long(c.size()), c.data()); }
int32_t evalfix(const Made &m, std::vector<int32_t> c) { return m.fi->evalfixed(m.object, long(c.size()), c.data()); }

TEST(GradientNoise, ReferenceValues) {
    Made m("noise.gradient");
    // The signed form is the noise itself, centred on 0. The unsigned form moves that centre to
    // 0.5.
    set_attr(m.object, "sign", {L(1)});
    EXPECT_NEAR(eval(m, {0.3}), 0.335864, 5e-7);
    EXPECT_NEAR(eval(m, {0.3, 0.7}), -0.189933, 5e-7);
    EXPECT_NEAR(eval(m, {0.3, 0.7, 0.1}), 0.304981, 5e-7);
    EXPECT_NEAR(eval(m, {0.3, 0.7, 0.1, 0.5}), 0.366358, 5e-7);
    EXPECT_NEAR(eval32(m, {0.3f, 0.7f, 0.1f}), 0.304981, 2e-6);
    // The dot products keep 8 fractional bits of each factor.
    EXPECT_NEAR(evalfix(m, {19661, 45875, 6554}) / 65536.0, 0.304981, 3e-3);
}

// Corner values differing by more than 0.5 would overflow a 32-bit interpolation product.
TEST(GradientNoise, FixedFollowsFloat64) {
    Made m("noise.gradient");
    set_attr(m.object, "sign", {L(1)});
    for (int i = 0; i < 500; i++) {
        // The first coordinate runs from about -13.7 to 17.5 and the third falls from about 4.6 to
        // -4.8, so negative cells and both directions of travel are covered.
        const int32_t c[3] = {i * 4099 - 900000, i * 7919, 300000 - i * 1237};
        // Dividing by 65536 is exact in float64. Any difference below comes from the fixed-point
        // arithmetic, not from the coordinates.
        const double d[3] = {c[0] / 65536.0, c[1] / 65536.0, c[2] / 65536.0};
        EXPECT_NEAR(m.fi->evalfixed(m.object, 3, c) / 65536.0, m.fi->evalfloat64(m.object, 3, d), 1e-2) << i;
    }
}

TEST(GradientNoise, LatticePointsAreZero) {
    for (long sign : {1, 0}) {
        Made m("noise.gradient");
        set_attr(m.object, "sign", {L(sign)});
        // At a lattice point the offset to that corner is 0, so its dot product is 0, and the
        // other corners have weight 0. The unsigned form maps this 0 to 0.5.
        const double expect = sign ? 0.0 : 0.5;
        EXPECT_EQ(eval(m, {3}), expect);
        EXPECT_EQ(eval(m, {-2, 5}), expect);
        EXPECT_EQ(eval(m, {1, 0, -7}), expect);
        EXPECT_EQ(eval32(m, {1, 0, -7}), float(expect));
        EXPECT_EQ(evalfix(m, {65536, 0, -7 * 65536}), sign ? 0 : 32768);
        EXPECT_EQ(m.fi->evalfloat64(m.object, 0, nullptr), expect);  // no coordinates: the empty walk's 0
    }
}

TEST(GradientNoise, OneCoordinateInterpolatesTwoDirections) {
    Made m("noise.gradient");
    auto *x = static_cast<G *>(m.object);
    set_attr(x, "sign", {L(1)});
    for (double p : {0.3, 2.75, -1.4, 100.01}) {
        const double v = eval(m, {p});
        // Flooring keeps f in 0..1 for negative points too: -1.4 lies in cell -2 with f = 0.6,
        // where truncation would give cell -1 and f = -0.4.
        const double c = std::floor(p), f = p - c;
        // The hash of a single coordinate is its masked cell, so the two directions can be looked
        // up here without the permutation table. Cell -2 becomes index 1022.
        const double a = x->dirs[int(c) & 1023].float64[0], b = x->dirs[(int(c) + 1) & 1023].float64[0];
        // This is the default cubic filter written out. At f = 0.3 it gives 0.27 - 0.054 = 0.216.
        const double w = 3 * f * f - 2 * f * f * f;
        // The left corner contributes a * f and the right one b * (f - 1), its offset being
        // negative. The weight w then blends from the first to the second.
        EXPECT_NEAR(v, a * f + w * (b * (f - 1) - a * f), 1e-15) << p;
    }
}

TEST(GradientNoise, EachCountBuildsItsTable) {
    Made m("noise.gradient");
    auto *x = static_cast<G *>(m.object);
    // The object holds directions for one coordinate count at a time, noted in dircount.
    // Evaluating with another count replaces the table.
    const double two = eval(m, {1.3, 2.6});
    EXPECT_EQ(x->dircount, 2);
    eval(m, {1.3, 2.6, 0.4});
    EXPECT_EQ(x->dircount, 3);
    // Unit directions in three coordinates.
    const double *d = x->dirs[77].float64;
    EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0, 1e-12);
    // Coming back to two coordinates rebuilds from the held seed, so the value has to match to the
    // last bit.
    EXPECT_EQ(eval(m, {1.3, 2.6}), two);
    EXPECT_EQ(x->dircount, 2);
    // Five coordinates: normalised draws.
    eval(m, {0.1, 0.2, 0.3, 0.4, 0.5});
    d = x->dirs[5].float64;
    EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3] + d[4] * d[4], 1.0, 1e-12);
    EXPECT_EQ(x->dirs[5].fixed[4], int32_t(d[4] * 65536));
}

TEST(GradientNoise, SeedAndTableSizeDropTheDirections) {
    Made m("noise.gradient");
    auto *x = static_cast<G *>(m.object);
    const double a = eval(m, {4.2, -3.3, 0.9});
    set_attr(x, "seed", {L(12)});
    // The directions are random, so a new seed makes them stale. They are dropped at once and
    // built again at the next evaluation; dircount goes to 0 so that no count appears to match.
    EXPECT_EQ(x->dirs, nullptr);
    EXPECT_EQ(x->dircount, 0);
    EXPECT_NE(eval(m, {4.2, -3.3, 0.9}), a);
    set_attr(x, "seed", {L(-1138)});
    // The first seed brings back the first directions exactly.
    EXPECT_EQ(eval(m, {4.2, -3.3, 0.9}), a);
    set_attr(x, "tablesize", {L(4096)});
    EXPECT_EQ(x->dirs, nullptr);
    eval(m, {4.2, -3.3, 0.9});
    const double *d = x->dirs[4095].float64;  // the table holds 4096 records
    EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0, 1e-12);
}

TEST(GradientNoise, Filter) {
    Made m("noise.gradient");
    auto *x = static_cast<G *>(m.object);
    kvdsupport::ConsoleTexts console;
    const double a = eval(m, {0.3, 0.7});
    EXPECT_EQ(set_attr(x, "filter", {Y("nosuch")}), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(console.lines(), std::vector<std::string>{"kvd.functor.noise.gradient: unable to create filter object 'nosuch'."});
    // A failed filter leaves the wrapper empty. Without a filter there are no interpolation
    // weights, so the noise evaluates to 0 until a valid one is set.
    EXPECT_EQ(x->filter_functor.object, nullptr);
    EXPECT_EQ(eval(m, {0.3, 0.7}), 0.0);
    EXPECT_EQ(evalfix(m, {1, 2}), 0);
    EXPECT_EQ(set_attr(x, "filter", {Y("cubic")}), 0);
    // The cubic filter made here has the same settings as the one made at creation, so the value
    // returns exactly.
    EXPECT_EQ(eval(m, {0.3, 0.7}), a);
    // The filter is a sub-functor: "setattr" reaches it.
    EXPECT_EQ(send_list(x, "setattr", {Y("filter"), Y("c"), F(1)}), 0);
    EXPECT_NE(eval(m, {0.3, 0.7}), a);
    set_attr(x, "filter", {Y("transfer.linear")});  // w = f: plain n-linear interpolation
    EXPECT_NE(eval(m, {0.3, 0.7}), a);
}

TEST(GradientNoise, MoreThan16CoordinatesGiveZeroOnce) {
    Made m("noise.gradient");
    kvdsupport::ConsoleTexts console;
    std::vector<double> c(17, 0.25);
    EXPECT_EQ(m.fi->evalfloat64(m.object, 17, c.data()), 0.0);
    EXPECT_EQ(m.fi->evalfloat64(m.object, 17, c.data()), 0.0);
    EXPECT_EQ(console.lines(), std::vector<std::string>{"kvd.functor.noise.gradient: too many coordinates (17) -- max is 16"});
    // The 17-element array is reused for an accepted count. The refusals before it must leave the
    // object working.
    EXPECT_NE(m.fi->evalfloat64(m.object, 6, c.data()), 0.0);
}

TEST(GradientNoise, RawRoutinesReadTheTablesAsTheyAre) {
    Made m("noise.gradient");
    auto *x = static_cast<G *>(m.object);
    const double c[2] = {0.3, 0.7};
    // The raw routine builds nothing. It returns 0 when the table is absent or was built for
    // another count.
    EXPECT_EQ(kvd_functor_noise_gradient_eval_float64_ndim(x, 2, c), 0.0);  // no table yet
    const double v = eval(m, {0.3, 0.7});
    EXPECT_EQ(kvd_functor_noise_gradient_eval_float64_ndim(x, 2, c), v);
    EXPECT_EQ(kvd_functor_noise_gradient_eval_float64_ndim(x, 1, c), 0.0);  // built for 2
    // dircount is how the builder is told what to build, so it has to be set before the call. The
    // permutation table is in place from the evaluation above.
    x->dircount = 1;
    EXPECT_EQ(kvd_functor_noise_gradient_dir_init(x), 0);
    EXPECT_EQ(kvd_functor_noise_gradient_eval_float64_ndim(x, 1, c), eval(m, {0.3}));
    EXPECT_EQ(kvd_functor_noise_gradient_dir_init(nullptr), KVD_ERR_INVALID_PTR);
}

TEST(GradientNoise, ThreadsAgreeWithOneThread) {
    Made m("noise.gradient");
    std::vector<double> expect(300);
    // These values are computed by one thread on another object, so they cannot depend on how the
    // race below turns out.
    for (size_t i = 0; i < expect.size(); i++) expect[i] = eval(m, {i * 0.173, i * 0.091, 1.0 - i * 0.05});
    // A fresh object: the threads race for its first table build.
    Made fresh("noise.gradient");
    auto at = [&](size_t i) { return eval(fresh, {i * 0.173, i * 0.091, 1.0 - i * 0.05}); };
    EXPECT_EQ(disagreements(at, expect), std::vector<int>(8, 0));
}

// ---- distorted ----

TEST(DistortedNoise, NoDistortionIsTheOuterNoiseTimesTheResult) {
    Made m("noise.distorted");
    Made outer("noise.gradient");
    // With zero distortion the inner noise is multiplied away, and the outer noise sees the given
    // point unchanged.
    set_attr(m.object, "distortion", {F(0), F(0), F(0)});
    set_attr(m.object, "result", {F(2.5)});
    for (double p : {0.3, 1.7, -4.2}) {
        // Equality holds because the free-standing gradient noise has the same seed and table size
        // as the one inside. "result" is a plain factor on the end value.
        EXPECT_EQ(eval(m, {p, p * 0.5, 1 - p}), 2.5 * eval(outer, {p, p * 0.5, 1 - p})) << p;
    }
}

TEST(DistortedNoise, MovesThePointByTheInnerNoise) {
    Made m("noise.distorted");
    Made outer("noise.gradient"), inner("noise.simplex");
    const double p[2] = {0.3, 0.7};
    // The inner noise is evaluated once, at the undistorted point, and this single value moves
    // both coordinates.
    const double d = eval(inner, {p[0], p[1]});
    // Each coordinate moves by d times its own distortion, which is 1 at creation. The shifted
    // point then goes to the outer noise.
    EXPECT_EQ(eval(m, {p[0], p[1]}), eval(outer, {std::fma(d, 1.0, p[0]), std::fma(d, 1.0, p[1])}));
    const int32_t c[2] = {19661, 45875};
    const float c32[2] = {19661 / 65536.0f, 45875 / 65536.0f};
    EXPECT_EQ(m.fi->evalfixed(m.object, 2, c), int32_t(m.fi->evalfloat32(m.object, 2, c32) * 65536.0f));
}

TEST(DistortedNoise, DistortionList) {
    Made m("noise.distorted");
    auto *x = static_cast<Dist *>(m.object);
    EXPECT_EQ(x->distortioncount, 3);
    // A short list sets the leading entries and the count. The second entry keeps its 1.0, so the
    // array may hold values beyond the count.
    set_attr(x, "distortion", {F(0.5)});
    EXPECT_EQ(x->distortion[0], 0.5);
    EXPECT_EQ(x->distortion_fixed[0], 32768);
    EXPECT_EQ(x->distortion[1], 1.0);
    EXPECT_EQ(x->distortioncount, 1);
    set_attr(x, "distortion", {F(0.5)});
    EXPECT_EQ(x->distortioncount, 1);
    std::vector<zav_atom> forty;
    for (int i = 0; i < 40; i++) forty.push_back(F(i * 0.25));
    // A longer list is cut to 32 entries and still succeeds: the last one kept is number 31, 31 x
    // 0.25 = 7.75, and the other eight are ignored.
    EXPECT_EQ(kvd_functor_noise_distorted_distortion(x, nullptr, 40, forty.data()), 0);
    EXPECT_EQ(x->distortioncount, 32);
    EXPECT_EQ(x->distortion[31], 31 * 0.25);
    EXPECT_EQ(kvd_functor_noise_distorted_distortion(nullptr, nullptr, 0, nullptr), KVD_ERR_INVALID_PTR);
}

TEST(DistortedNoise, SubNoises) {
    Made m("noise.distorted");
    auto *x = static_cast<Dist *>(m.object);
    // Made at creation: unsigned.
    EXPECT_EQ(static_cast<G *>(x->outer_functor.object)->sign, 0);
    EXPECT_EQ(set_attr(x, "outer", {Y("noise.simplex")}), 0);
    auto *outer = static_cast<kvd_functor_noise_simplex *>(x->outer_functor.object);
    ASSERT_NE(outer, nullptr);
    // A sub-noise made through the attribute starts with another sign setting than the one made at
    // creation. Replacing a noise by name can therefore change the range of the result.
    EXPECT_EQ(outer->sign, 1);  // set later: signed
    EXPECT_EQ(send_list(x, "setattr", {Y("outer"), Y("seed"), L(9)}), 0);
    EXPECT_EQ(outer->seed, 9);
    EXPECT_EQ(set_attr(x, "inner", {Y("nosuch")}), KVD_ERR_INVALID_PTR);
    // The name is stored even though the object could not be made, so "inner" does not tell
    // whether an inner noise exists.
    EXPECT_EQ(x->inner, kvdsupport::S("nosuch"));
    // With the inner noise gone the result is 0; the outer noise alone is not used in its place.
    EXPECT_EQ(eval(m, {0.3, 0.7}), 0.0);
    EXPECT_EQ(evalfix(m, {0, 0}), 0);
    EXPECT_EQ(set_attr(x, "inner", {Y("noise.cell")}), 0);
    // A valid name is enough to recover, with nothing else to reset.
    EXPECT_NE(eval(m, {0.3, 0.7}), 0.0);
}

}  // namespace
