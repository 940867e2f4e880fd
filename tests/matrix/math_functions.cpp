/*
 * Compares the kvd_math functions with the standard library, with hand-worked values and with
 * formulas written out in the tests. Tables of cases fix the edges, such as swapped or equal
 * bounds, a zero divisor, halves, NaN and 64-bit overflow, and sweeps look for errors between
 * them. The fast trigonometric approximations are held to a tolerance only on the ranges swept
 * here. The tests share the table behind kvd_math_fast_sqrt, so the concurrent test must run
 * before the accuracy test that also uses it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "kvd_math.h"

namespace {

// First in this file so that, in a fresh process, the threads race on building the table.
TEST(MathFastSqrt, TableBuiltOnceUnderConcurrentFirstUse)
{
    std::vector<std::thread> threads;
    std::vector<int> bad(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &bad] {
            for (int i = 1; i < 2000; ++i) {
                // Adding t shifts the inputs from thread to thread, so the threads do not all ask
                // for the same roots in step.
                const float x = static_cast<float>(i) * 0.37f + static_cast<float>(t);
                const float r = kvd_math_fast_sqrt(x);
                // The limit is relative to the root: at x = 100 an error of up to 0.001 passes.
                if (std::fabs(r - std::sqrt(x)) > std::sqrt(x) * 1e-4f)
                    ++bad[t];
            }
        });
    for (auto &th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(bad[t], 0) << "thread " << t;
}

// One call with its value x and bounds a and b, shared by the wrap and fold tables. The bounds may
// come in either order.
struct Ternary {
    double x, a, b, expected;
};

TEST(MathWrapFold, Cases)
{
    // The range is half open, so the upper bound wraps to the lower one: wrap(4, 1, 4) is 1.
    // Otherwise whole widths are added or removed: 7.25 - 3 * 2 = 1.25 and -7.25 + 4 * 2 = 0.75.
    // Equal bounds have no width and return the bound itself.
    const Ternary wraps[] = {
        {1.0, 0, 1, 0.0},    {-0.25, 0, 1, 0.75}, {-1.5, 1, 0, 0.5}, {5, 2, 2, 2},
        {0.5, 0, 1, 0.5},    {7.25, 0, 2, 1.25},  {-7.25, 0, 2, 0.75}, {3, 1, 4, 3},
        {4, 1, 4, 1},        {-2, -2, 2, -2},     {2, 2, -2, -2},
    };
    for (const auto &c : wraps)
        EXPECT_DOUBLE_EQ(kvd_math_wrap(c.x, c.a, c.b), c.expected)
            << "wrap(" << c.x << ", " << c.a << ", " << c.b << ")";

    // Unlike wrap, fold keeps the upper bound: fold(2, 0, 2) is 2.
    const Ternary folds[] = {
        {1.5, 0, 1, 0.5}, {3.5, 0, 1, 0.5}, {-0.3, 0, 1, 0.3}, {5, 3, 3, 3},
        {5.5, 0, 2, 1.5}, {7, 0, 2, 1},     {-5.5, 2, 0, 1.5}, {2, 0, 2, 2},
    };
    for (const auto &c : folds)
        EXPECT_DOUBLE_EQ(kvd_math_fold(c.x, c.a, c.b), c.expected)
            << "fold(" << c.x << ", " << c.a << ", " << c.b << ")";
}

// Every branch against a floor-based reference over a grid of points and bound pairs.
TEST(MathWrapFold, AgreeWithReferenceOverGrid)
{
    const double bounds[][2] = {{0, 1}, {1, 0}, {-3, 2.5}, {10, 12}, {-0.5, -4}};
    for (const auto &bd : bounds) {
        const double lo = std::min(bd[0], bd[1]), r = std::fabs(bd[0] - bd[1]);
        for (double x = -40.03; x < 40; x += 0.173) {
            // Floor, unlike truncation, puts the phase in [0, r) for values below the range too:
            // -0.25 over [0, 1) gives -0.25 + 1 = 0.75.
            const double p = (x - lo) - r * std::floor((x - lo) / r);
            EXPECT_NEAR(kvd_math_wrap(x, bd[0], bd[1]), lo + p, 1e-9) << x;
            // Folding repeats after 2r, and a phase beyond r runs back down. For x = 3.5 over [0,
            // 1], q = 1.5 and the result is 2 - 1.5 = 0.5.
            const double q = (x - lo) - 2 * r * std::floor((x - lo) / (2 * r));
            EXPECT_NEAR(kvd_math_fold(x, bd[0], bd[1]), lo + (q > r ? 2 * r - q : q), 1e-9) << x;
        }
    }
}

TEST(MathFmod, CasesAndAgreementWithC)
{
    // The result takes the sign of the dividend, not of the divisor: 5 mod -2 is 1 and -5 mod 2 is
    // -1. A zero divisor gives 0 where std::fmod gives NaN, so the comparison loop below leaves it
    // out.
    const double cases[][3] = {{5, -2, 1}, {-5, 2, -1}, {3, 2, 1},     {-3, 3, 0},
                               {5, 0, 0},  {1, 3, 1},   {-4.5, 3, -1.5}, {7.5, 2, 1.5}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(kvd_math_fmod(c[0], c[1]), c[2]) << c[0] << " mod " << c[1];
    for (double x = -30.1; x < 30; x += 0.77)
        for (double y : {0.3, -1.0, 2.5, 7.0})
            EXPECT_NEAR(kvd_math_fmod(x, y), std::fmod(x, y), 1e-12) << x << " mod " << y;
    EXPECT_TRUE(std::isnan(kvd_math_fmod(NAN, 2)));
}

TEST(MathRounding, HalvesAwayFromZero)
{
    EXPECT_EQ(kvd_math_round(2.5), 3);
    EXPECT_EQ(kvd_math_round(-2.5), -3);
    EXPECT_EQ(kvd_math_trunc(-1.7), -1);
    // Negative inputs separate the functions: floor takes -1.2 to -2, where truncation would give
    // -1.
    EXPECT_EQ(kvd_math_floor(-1.2), -2);
    EXPECT_EQ(kvd_math_ceil(-1.7), -1);
}

TEST(MathForwards, TwoArgumentOrder)
{
    // Swapped arguments would show here: atan2(0, 1) is 0 and 10 to the power 2 is 100. The hypot
    // call is symmetric and checks the value alone.
    EXPECT_DOUBLE_EQ(kvd_math_atan2(1, 0), M_PI / 2);
    EXPECT_DOUBLE_EQ(kvd_math_pow(2, 10), 1024);
    EXPECT_DOUBLE_EQ(kvd_math_hypot(3, 4), 5);
}

TEST(MathBessel, J1AgainstLibrary)
{
    EXPECT_NEAR(kvd_math_j1(1), 0.440050585744933, 1e-7);
    EXPECT_NEAR(kvd_math_j1(-1), -0.440050585744933, 1e-7);
    EXPECT_NEAR(kvd_math_j1(12), -0.2234471044906, 1e-7);
    EXPECT_EQ(kvd_math_j1(-9), 0);
    // The library function is defined for x >= 0 only, so the sweep starts at 0.
    for (double x = 0; x < 40; x += 0.0931)
        EXPECT_NEAR(kvd_math_j1(x), std::cyl_bessel_j(1.0, x), 1e-7) << x;
}

TEST(MathFastSqrt, ExactPointsAndAccuracy)
{
    EXPECT_EQ(kvd_math_fast_sqrt(4.0f), 2.0f);
    // Comparing bits demands the float nearest to the root of 2, and on the next line it rules out
    // a negative zero.
    EXPECT_EQ(std::bit_cast<uint32_t>(kvd_math_fast_sqrt(2.0f)), std::bit_cast<uint32_t>(1.41421354f));
    EXPECT_EQ(std::bit_cast<uint32_t>(kvd_math_fast_sqrt(0.0f)), 0u);
    std::mt19937 gen(7);
    // Drawing the exponent evenly gives every power of two from 2^-60 to 2^60 the same share;
    // drawing x itself would leave small values almost untested.
    std::uniform_real_distribution<float> expo(-60.0f, 60.0f);
    for (int i = 0; i < 20000; ++i) {
        const float x = std::exp2(expo(gen));
        EXPECT_NEAR(kvd_math_fast_sqrt(x) / std::sqrt(x), 1.0f, 1.0f / 32768) << x;
    }
}

TEST(MathFastApprox, CloseToLibraryOnTheirRanges)
{
    // 1.5 lies just inside pi/2, and the 0.78 used for the tangent just inside pi/4. Outside these
    // ranges nothing is promised here.
    for (float x = -1.5f; x <= 1.5f; x += 0.01f) {
        EXPECT_NEAR(kvd_math_fast_sin(x), std::sin(x), 2e-3f) << x;
        EXPECT_NEAR(kvd_math_fast_cos(x), std::cos(x), 2e-3f) << x;
    }
    for (float x = -0.78f; x <= 0.78f; x += 0.01f)
        EXPECT_NEAR(kvd_math_fast_tan(x), std::tan(x), 1e-4f) << x;
    for (float x = -1.0f; x <= 1.0f; x += 0.01f) {
        EXPECT_NEAR(kvd_math_fast_atan(x), std::atan(x), 1e-5f) << x;
    }
    for (float x = 0.0f; x <= 1.0f; x += 0.01f) {
        EXPECT_NEAR(kvd_math_fast_acos(x), std::acos(x), 1e-4f) << x;
        EXPECT_NEAR(kvd_math_fast_asin(x), std::asin(x), 1e-4f) << x;
    }
    // Growing x by a factor spreads the points evenly over the magnitudes, and the product with
    // the root makes the tolerance relative.
    for (float x = 0.01f; x < 1e6f; x *= 1.7f)
        EXPECT_NEAR(kvd_math_fast_invsqrt(x) * std::sqrt(x), 1.0f, 2e-3f) << x;
}

TEST(MathProjectToSphere, InsideOnSphereOutsideOnHyperbola)
{
    // The first argument is the radius. For radius 2 and a point at distance 1 the height is
    // sqrt(4 - 1). For radius 1 and distance sqrt(2) the point is past r / sqrt(2), so the
    // hyperbola r * r / 2 / d gives 0.5 / sqrt(2).
    EXPECT_FLOAT_EQ(kvd_math_project_to_sphere(1, 0, 0), 1);
    EXPECT_FLOAT_EQ(kvd_math_project_to_sphere(2, 0.6f, 0.8f), std::sqrt(3.0f));
    EXPECT_NEAR(kvd_math_project_to_sphere(1, 1, 1), 0.5f / std::sqrt(2.0f), 1e-6f);
}

TEST(MathValidity, NanAndInfinity)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The finite check answers 1 for NaN, so it means "not infinite"; the validity check is the
    // one that rejects both.
    struct {
        float x;
        long finite, isnan, valid;
    } cases[] = {{1, 1, 0, 1}, {nan, 1, 1, 0}, {inf, 0, 0, 0}, {-inf, 0, 0, 0}, {0, 1, 0, 1}};
    for (const auto &c : cases) {
        EXPECT_EQ(kvd_math_is_finite(c.x), c.finite) << c.x;
        EXPECT_EQ(kvd_math_is_nan(c.x), c.isnan) << c.x;
        EXPECT_EQ(kvd_math_is_valid(c.x), c.valid) << c.x;
    }
}

TEST(MathPowerOfTwo, WholeRange)
{
    // 2^63 is the largest power that fits, so anything above it gives 0. The cases just past 2^32
    // and 2^40 need the rounding to carry through all 64 bits.
    const uint64_t two63 = uint64_t{1} << 63;
    const uint64_t cases[][2] = {{0, 0},
                                 {1, 1},
                                 {3, 4},
                                 {5, 8},
                                 {8, 8},
                                 {uint64_t{1} << 32, uint64_t{1} << 32},
                                 {(uint64_t{1} << 32) + 1, uint64_t{1} << 33},
                                 {(uint64_t{1} << 40) + 1, uint64_t{1} << 41},
                                 {two63 - 1, two63},
                                 {two63, two63},
                                 {two63 + 1, 0},
                                 {UINT64_MAX, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(kvd_math_roundup_poweroftwo(c[0]), c[1]) << c[0];
    // Zero counts as a power of two here, so a caller that needs a real power has to exclude it
    // first.
    EXPECT_EQ(kvd_math_is_poweroftwo(0), 1);
    EXPECT_EQ(kvd_math_is_poweroftwo(two63), 1);
    EXPECT_EQ(kvd_math_is_poweroftwo(6), 0);
}

} // namespace
