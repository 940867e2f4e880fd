// Cell and checker noise: the cell of a point, the values in three number types, smoothing.
#include <cmath>
#include <vector>

#include "functor_support.h"
#include "kvd_functor_noise.h"
#include "support/atoms.h"

namespace {

using namespace functortest;
using kvdsupport::F;
using kvdsupport::L;

double eval(const Made &m, std::vector<double> c) { return m.fi->evalfloat64(m.object, long(c.size()), c.data()); }
float eval32(const Made &m, std::vector<float> c) { return m.fi->evalfloat32(m.object, long(c.size()), c.data()); }
// Fixed-point coordinates and results count in units of 1/65536, so 65536 stands for 1.0.
int32_t evalfix(const Made &m, std::vector<int32_t> c) { return m.fi->evalfixed(m.object, long(c.size()), c.data()); }

TEST(CellNoise, ReferenceValues) {
    Made m("noise.cell");
    auto *x = static_cast<kvd_functor_noise_cell *>(m.object);
    EXPECT_EQ(eval(m, {5.5}), 603 / 1024.0);
    // Cell values are whole multiples of 1/1024, which float and double both hold exactly, so
    // exact comparison works.
    EXPECT_EQ(eval(m, {0.3, 0.7}), 121 / 1024.0);
    EXPECT_EQ(x->permutations[0], 1012);
    EXPECT_EQ(eval32(m, {5.5f}), float(603 / 1024.0));
    // One step of 1/1024 is 64 fixed-point units, so 603 steps give 38592.
    EXPECT_EQ(evalfix(m, {5 * 65536 + 32768}), 603 * 64);
    // Both points lie in cell (0, 0); the next line moves the first coordinate into cell 1.
    EXPECT_EQ(eval(m, {0.25, 0.75}), eval(m, {0.5, 0.1}));
    EXPECT_NE(eval(m, {0.25, 0.75}), eval(m, {1.25, 0.75}));
}

TEST(CellNoise, PointsJustBelowAWholeNumberBelongToTheNextCell) {
    Made m("noise.cell");
    EXPECT_EQ(eval32(m, {0.9999995f}), eval32(m, {1.5f}));
    // The float margin lies between these two inputs: 0.0000005 below 1 moves up to cell 1, while
    // 0.0000015 below stays in cell 0.
    EXPECT_NE(eval32(m, {0.9999985f}), eval32(m, {1.5f}));
    EXPECT_EQ(eval(m, {0.99999995}), eval(m, {1.5}));
    EXPECT_EQ(eval(m, {-0.5}), eval(m, {-0.00000005 - 0.5}));
    // One fixed-point unit below 1.0 is about 0.000015, outside such a margin, so 65535 still
    // belongs to cell 0.
    EXPECT_EQ(evalfix(m, {65535}), evalfix(m, {0}));
}

TEST(CellNoise, SignedValuesAndAbs) {
    Made m("noise.cell");
    set_attr(m.object, "sign", {L(1)});
    for (int i = 0; i < 200; i++) {
        const double v = eval(m, {i * 0.37, i * 1.13});
        EXPECT_GE(v, -1.0);
        EXPECT_LT(v, 1.0);
        const int32_t f = evalfix(m, {i * 24247, i * 74056});
        // Signed fixed-point results are cut down to multiples of 512, so the remainder is zero
        // for negative values as well.
        EXPECT_EQ(f % 512, 0) << f;
    }
    EXPECT_EQ(eval(m, {5.5}), 2 * 603 / 1024.0 - 1);
    // 2 * 603 * 64 - 65536 is 11648, and clearing the low nine bits leaves 11264. The result is
    // therefore slightly below the double one.
    EXPECT_EQ(evalfix(m, {5 * 65536}), (2 * 603 * 64 - 65536) & ~511);
    set_attr(m.object, "abs", {L(1)});
    // The sign attribute is still on: 2 * 121 / 1024 - 1 is about -0.764, and abs turns it into
    // 0.764.
    EXPECT_EQ(eval(m, {0.3, 0.7}), 1 - 2 * 121 / 1024.0);
}

TEST(CellNoise, NoCoordinatesOrNoTableGiveZero) {
    Made m("noise.cell");
    EXPECT_EQ(m.fi->evalfloat64(m.object, 0, nullptr), 0.0);
    EXPECT_EQ(m.fi->evalfixed(m.object, 0, nullptr), 0);
    auto *x = static_cast<kvd_functor_noise_cell *>(m.object);
    zav_test_fail_allocation(1);  // the permutation table of the next build
    set_attr(x, "seed", {L(3)});
    zav_test_fail_allocation(0);
    EXPECT_EQ(x->permutations, nullptr);
    EXPECT_EQ(eval(m, {0.3, 0.7}), 0.0);
    // A later seed change builds the table again, so one failed build does not disable the object
    // for good.
    set_attr(x, "seed", {L(4)});
    EXPECT_NE(x->permutations, nullptr);
}

TEST(CellNoise, CoordinatesPast32AreIgnored) {
    Made m("noise.cell");
    std::vector<double> c(40, 2.5);
    const double v = eval(m, std::vector<double>(c.begin(), c.begin() + 32));
    c[35] = 99.5;
    EXPECT_EQ(eval(m, c), v);
}

// ---- checker ----

struct CheckerCase {
    long sign, abs;
    double expect[3];  // (0.5, 0.5), (1.5, 0.5), (-0.5, 0.5)
};

TEST(CheckerNoise, Parity) {
    // The parity of the summed cell numbers decides: (0, 0) is even and gives 1, (1, 0) is odd.
    // -0.5 must round down to cell -1, also odd; cutting it to 0 would make it even.
    const CheckerCase cases[] = {{0, 0, {1, 0, 0}}, {1, 0, {1, -1, -1}}, {1, 1, {1, 1, 1}}};
    for (const CheckerCase &k : cases) {
        Made m("noise.checker");
        set_attr(m.object, "sign", {L(k.sign)});
        set_attr(m.object, "abs", {L(k.abs)});
        EXPECT_EQ(eval(m, {0.5, 0.5}), k.expect[0]);
        EXPECT_EQ(eval(m, {1.5, 0.5}), k.expect[1]);
        EXPECT_EQ(eval(m, {-0.5, 0.5}), k.expect[2]);
        EXPECT_EQ(eval32(m, {-0.5f, 0.5f}), float(k.expect[2]));
        EXPECT_EQ(evalfix(m, {98304, 32768}), int32_t(k.expect[1] * 65536));
        EXPECT_EQ(evalfix(m, {-32768, 32768}), int32_t(k.expect[2] * 65536));
    }
}

TEST(CheckerNoise, NoCoordinatesGiveOne) {
    Made m("noise.checker");
    set_attr(m.object, "sign", {L(1)});
    EXPECT_EQ(m.fi->evalfloat64(m.object, 0, nullptr), 1.0);
    EXPECT_EQ(m.fi->evalfixed(m.object, 0, nullptr), 65536);
    set_attr(m.object, "smooth", {F(1)});
    EXPECT_EQ(m.fi->evalfloat64(m.object, 0, nullptr), 1.0);
    EXPECT_EQ(m.fi->evalfixed(m.object, 0, nullptr), 65536);
}

TEST(CheckerNoise, Smoothing) {
    struct Case {
        double x, signed_v, unsigned_v;
    };
    // The unsigned value is the signed one halved plus 0.5, so 1.5 becomes 1.25 and results may
    // exceed 1. The points 0 and -0.000001 show that both sides of a tile border meet at the same
    // value.
    const Case cases[] = {{0.25, 1.0, 1.0}, {1.25, 0.0, 0.5}, {0.0, 0.5, 0.75}, {-0.000001, 0.5, 0.75}, {0.5, 1.5, 1.25}};
    for (long sign : {1, 0}) {
        Made m("noise.checker");
        set_attr(m.object, "sign", {L(sign)});
        set_attr(m.object, "smooth", {F(1)});
        for (const Case &c : cases) {
            const double expect = sign ? c.signed_v : c.unsigned_v;
            EXPECT_NEAR(eval(m, {c.x}), expect, 1e-5) << c.x << " sign " << sign;
            EXPECT_NEAR(eval32(m, {float(c.x)}), expect, 1e-5) << c.x << " sign " << sign;
            // The tolerance is wider for fixed point, where -0.000001 rounds to 0 before the call.
            EXPECT_NEAR(evalfix(m, {int32_t(std::lround(c.x * 65536))}) / 65536.0, expect, 0.002) << c.x;
        }
    }
}

TEST(CheckerNoise, SmoothAttribute) {
    Made m("noise.checker");
    auto *x = static_cast<kvd_functor_noise_checker *>(m.object);
    // Values out of range and NaN are stored as 0, yet the setter still reports success.
    for (double bad : {3.0, -1.0, double(NAN)}) {
        EXPECT_EQ(set_attr(x, "smooth", {F(bad)}), 0);
        EXPECT_EQ(x->smooth, 0.0);
    }
    set_attr(x, "smooth", {F(2)});
    // The field keeps half of the attribute: 2 is stored as 1.0, and 0.5 further down as 0.25, or
    // 16384 in fixed point.
    EXPECT_EQ(x->smooth, 1.0);
    EXPECT_EQ(x->smooth_float32, 1.0f);
    EXPECT_EQ(x->smooth_fixed, 65536);
    // s = 1: the rising edge covers the whole tile, W = 0.5 at its middle.
    EXPECT_EQ(eval(m, {0.5}), 1.0);
    // The edge curve at 0.9 is 0.81 * 1.2 = 0.972. Adding 0.5 gives the signed value 1.472, and
    // mapping that to unsigned gives 1.236.
    EXPECT_NEAR(eval(m, {0.9}), (0.5 + 0.81 * (3 - 1.8)) * 0.5 + 0.5, 1e-12);
    set_attr(x, "smooth", {F(0.5)});
    EXPECT_EQ(x->smooth_fixed, 16384);
    EXPECT_EQ(kvd_functor_noise_checker_smooth(nullptr, nullptr, 0, nullptr), KVD_ERR_INVALID_PTR);
}

TEST(CheckerNoise, SeedChangesNothing) {
    Made m("noise.checker");
    set_attr(m.object, "smooth", {F(0.6)});
    const double a = eval(m, {0.1, 2.7, -3.2});
    set_attr(m.object, "seed", {L(99)});
    EXPECT_EQ(eval(m, {0.1, 2.7, -3.2}), a);
}

TEST(SmoothPulse, Edges) {
    struct Case {
        double x, expect;
    };
    // The pulse rises from 0 to 0.2 and falls from 0.8 to 0.9, so 0.1 and 0.85 are the middles of
    // the edges and give 0.5.
    const Case cases[] = {{-0.1, 0}, {0, 0}, {0.1, 0.5}, {0.2, 1}, {0.5, 1}, {0.8, 1}, {0.85, 0.5}, {0.9, 0}, {1, 0}};
    for (const Case &c : cases) {
        EXPECT_NEAR(smooth_pulse_float64(0, 0.2, 0.8, 0.9, c.x), c.expect, 1e-12) << c.x;
        EXPECT_NEAR(smooth_pulse_float32(0, 0.2f, 0.8f, 0.9f, float(c.x)), c.expect, 1e-6) << c.x;
    }
}

}  // namespace
