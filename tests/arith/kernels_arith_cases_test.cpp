// Exact results of the arithmetic kernels: wrap-around and saturation, division and remainder by
// zero, the char rounding rules, the most negative long, and the float NaN and signed-zero rules.
#include "kernels_case_runner.h"

#include <limits>
#include <random>

#include "kvd_math.h"
#include "kvd_op_kernels.h"

namespace {

using arithtest::exact_case;
using arithtest::run_case;

// Expands to the first two members of an exact_case, the label and the kernel's address, so a row
// reads K_(op, type), in1, in2, expected. Only op goes into the label: K_(adds, char) becomes
// "adds", kvd_op_vector_adds_char, and a failure report doesn't show the element type.
#define K_(op, type) #op, kvd_op_vector_##op##_##type

// Plain add and sub wrap modulo 256 (200 + 100 = 300 gives 44, 10 - 20 gives 246), while adds and
// subs clamp to 0 .. 255. flipsub computes in2 - in1 and clamps as subs does, so 20, 10 gives 0
// and not 246. mult keeps the high byte of the product: 255 * 255 = 65025, and 65025 / 256 rounds
// down to 254. avg also rounds down, so 0 and 255 give 127.
TEST(ArithKernelsChar, Cases) {
    const exact_case<uint8_t> cases[] = {
        {K_(pass, char), 77, 3, 77},
        {K_(flippass, char), 77, 3, 3},
        {K_(add, char), 200, 100, 44},
        {K_(adds, char), 200, 100, 255},
        {K_(adds, char), 100, 100, 200},
        {K_(sub, char), 10, 20, 246},
        {K_(subs, char), 10, 20, 0},
        {K_(subs, char), 20, 10, 10},
        {K_(flipsub, char), 20, 10, 0},
        {K_(flipsub, char), 10, 20, 10},
        {K_(mult, char), 255, 255, 254},
        {K_(mult, char), 128, 255, 127},
        {K_(mult, char), 0, 77, 0},
        {K_(avg, char), 0, 255, 127},
        {K_(avg, char), 255, 255, 255},
        {K_(div, char), 200, 3, 66},
        {K_(div, char), 7, 0, 0},
        {K_(div, char), 255, 1, 255},
        {K_(div, char), 254, 255, 0},
        {K_(mod, char), 7, 0, 7},
        {K_(mod, char), 200, 3, 2},
        {K_(flipdiv, char), 0, 7, 0},
        {K_(flipdiv, char), 3, 200, 66},
        {K_(flipmod, char), 0, 7, 7},
        {K_(flipmod, char), 3, 200, 2},
        {K_(min, char), 200, 100, 100},
        {K_(max, char), 200, 100, 200},
        {K_(absdiff, char), 10, 250, 240},
        {K_(absdiff, char), 250, 10, 240},
    };
    for (const auto &c : cases) run_case(c);
}

// The negation of kMin is 2147483648, one more than kMax, which is why abs, absdiff and division
// by -1 need rows of their own below.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Quotients truncate toward zero and remainders take the dividend's sign: -7 / 2 is -3, remainder
// -1. A zero divisor gives quotient 0 and leaves the dividend as the remainder. Results out of
// range wrap: kMin / -1 and kMax - (-1) are both 2147483648, stored as kMin. avg wraps the sum
// first and then halves it rounding down, so kMax with kMax gives -2 / 2 = -1, and -3 with 0 gives
// -2.
TEST(ArithKernelsLong, Cases) {
    const exact_case<int32_t> cases[] = {
        {K_(div, long), -7, 2, -3},
        {K_(mod, long), -7, 2, -1},
        {K_(div, long), 7, -2, -3},
        {K_(mod, long), 7, -2, 1},
        {K_(div, long), kMin, -1, kMin},
        {K_(mod, long), kMin, -1, 0},
        {K_(div, long), 5, -1, -5},
        {K_(mod, long), 5, -1, 0},
        {K_(div, long), 123, 0, 0},
        {K_(mod, long), -123, 0, -123},
        {K_(div, long), kMin, 1, kMin},
        {K_(div, long), kMax, 2, 1073741823},
        {K_(div, long), kMin, kMax, -1},
        {K_(mod, long), kMin, kMax, -1},
        {K_(flipdiv, long), 2, -7, -3},
        {K_(flipdiv, long), -1, kMin, kMin},
        {K_(flipdiv, long), 0, 9, 0},
        {K_(flipmod, long), 0, 9, 9},
        {K_(flipmod, long), -1, kMin, 0},
        {K_(avg, long), kMax, kMax, -1},
        {K_(avg, long), -3, 0, -2},
        {K_(absdiff, long), kMax, -1, kMin},
        {K_(absdiff, long), 3, 10, 7},
        {K_(abs, long), kMin, 0, kMin},
        {K_(abs, long), -5, 0, 5},
        {K_(add, long), kMax, 1, kMin},
        {K_(sub, long), kMin, 1, kMax},
        {K_(flipsub, long), 1, kMin, kMax},
        {K_(mult, long), 65536, 65536, 0},
        {K_(mult, long), kMax, 2, -2},
        {K_(min, long), -1, 0, -1},
        {K_(max, long), -1, 0, 0},
    };
    for (const auto &c : cases) run_case(c);
}

// Integer quotients are computed in floating point; they must agree with integer division for
// any operands.
TEST(ArithKernelsLong, QuotientsAgreeWithIntegerDivision) {
    // The fixed seed makes every run test the same operands, so a failing pair can be reproduced.
    std::mt19937 gen(7);
    const long n = 4096;
    std::vector<int32_t> a(n), b(n), q(n), r(n), fq(n), fr(n);
    for (long i = 0; i < n; ++i) {
        a[i] = int32_t(gen());
        // Every fifth divisor is a full-width random value shifted right by 0 to 30 bits, which
        // spreads the magnitudes. The others lie in -32 .. 31, so that 0, -1 and large quotients
        // come up often.
        b[i] = i % 5 == 0 ? int32_t(gen()) >> (gen() % 31) : int32_t(gen() % 64) - 32;
        // 97 is not a multiple of 5, so kMin meets both kinds of divisor: a wide one at i = 0, a
        // small one at i = 97.
        if (i % 97 == 0) a[i] = kMin;
    }
    kvd_op_vecdesc da{a.data(), 1}, db{b.data(), 1};
    kvd_op_vecdesc dq{q.data(), 1}, dr{r.data(), 1}, dfq{fq.data(), 1}, dfr{fr.data(), 1};
    kvd_op_vector_div_long(n, nullptr, &da, &db, &dq);
    kvd_op_vector_mod_long(n, nullptr, &da, &db, &dr);
    // The flipped kernels divide in2 by in1. Passing the divisors first makes them compute a / b
    // again, so one set of expected values serves all four outputs.
    kvd_op_vector_flipdiv_long(n, nullptr, &db, &da, &dfq);
    kvd_op_vector_flipmod_long(n, nullptr, &db, &da, &dfr);
    for (long i = 0; i < n; ++i) {
        // The operands are widened because kMin / -1 overflows in 32 bits, which is undefined in
        // C++, while in 64 bits it is simply 2147483648.
        const int64_t x = a[i], y = b[i];
        // Going through uint32_t keeps the low 32 bits, which turns 2147483648 into kMin, the
        // wrapped result the kernel must give. The zero test comes first so that the reference
        // itself never divides by zero.
        const int64_t eq = y == 0 ? 0 : int32_t(uint32_t(uint64_t(x / y)));
        const int64_t er = y == 0 ? x : x % y;
        // ASSERT ends the test at the first wrong element, so one broken rule does not print
        // thousands of failures.
        ASSERT_EQ(q[i], eq) << x << " / " << y;
        ASSERT_EQ(r[i], er) << x << " mod " << y;
        ASSERT_EQ(fq[i], eq) << x << " / " << y << " (flipped)";
        ASSERT_EQ(fr[i], er) << x << " mod " << y << " (flipped)";
    }
}

// Two bytes have only 65536 combinations, so this test covers them all instead of sampling. The
// pair x, y sits at index 256 * x + y.
TEST(ArithKernelsChar, QuotientsAgreeWithIntegerDivision) {
    std::vector<uint8_t> a, b;
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y) {
            a.push_back(uint8_t(x));
            b.push_back(uint8_t(y));
        }
    const long n = long(a.size());
    std::vector<uint8_t> q(n), r(n);
    kvd_op_vecdesc da{a.data(), 1}, db{b.data(), 1}, dq{q.data(), 1}, dr{r.data(), 1};
    kvd_op_vector_div_char(n, nullptr, &da, &db, &dq);
    kvd_op_vector_mod_char(n, nullptr, &da, &db, &dr);
    for (long i = 0; i < n; ++i) {
        // b[i] is tested before dividing, with the same zero rule as for long: quotient 0,
        // remainder a[i]. The casts to int in the message make the bytes print as numbers and not
        // as characters.
        ASSERT_EQ(q[i], b[i] ? a[i] / b[i] : 0) << int(a[i]) << " / " << int(b[i]);
        ASSERT_EQ(r[i], b[i] ? a[i] % b[i] : a[i]) << int(a[i]) << " mod " << int(b[i]);
    }
}

template <class T> class ArithKernelsFloat : public ::testing::Test {};
using FloatTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(ArithKernelsFloat, FloatTypes);

// Declared without a general body: each type in FloatTypes needs its own specialization, written
// by FLOAT_CASES_ ahead of the typed test that calls it.
template <class T> std::vector<exact_case<T>> float_cases();

// A zero divisor of either sign gives +0.0 for div, and mod by 0 gives 0 rather than the dividend
// that the long kernel returns. A NaN divisor still gives NaN. min and max answer in2 whenever the
// comparison fails, so nan, 1 gives 1 but 1, nan gives nan, and for zeros of opposite sign min
// returns the second. Zeros are compared by their bits, so abs must leave -0.0 negative. fold
// reflects 5 off the limit 4 to 3; wrap restarts at 0 and gives 1.
#define FLOAT_CASES_(T, type)                                                                  \
    template <> std::vector<exact_case<T>> float_cases<T>() {                                  \
        const T nan = std::numeric_limits<T>::quiet_NaN();                                     \
        return {                                                                               \
            {K_(div, type), 1, 0.0, 0.0},                                                      \
            {K_(div, type), 1, -0.0, 0.0},                                                     \
            {K_(div, type), -1, 0.0, 0.0},                                                     \
            {K_(div, type), 1, nan, nan},                                                      \
            {K_(div, type), 6, 3, 2},                                                          \
            {K_(div, type), 1, -4, -0.25},                                                     \
            {K_(flipdiv, type), 0.0, 1, 0.0},                                                  \
            {K_(flipdiv, type), -0.0, -1, 0.0},                                                \
            {K_(flipdiv, type), 2, 1, 0.5},                                                    \
            {K_(mod, type), -7.5, 2, -1.5},                                                    \
            {K_(mod, type), 7.5, -2, 1.5},                                                     \
            {K_(mod, type), 5.5, 0, 0},                                                        \
            {K_(flipmod, type), 2, -7.5, -1.5},                                                \
            {K_(fold, type), 5, 4, 3},                                                         \
            {K_(wrap, type), 5, 4, 1},                                                         \
            {K_(wrap, type), 5, 0, 0},                                                         \
            {K_(min, type), nan, 1, 1},                                                        \
            {K_(min, type), 1, nan, nan},                                                      \
            {K_(max, type), nan, 1, 1},                                                        \
            {K_(max, type), 1, nan, nan},                                                      \
            {K_(min, type), -0.0, 0.0, 0.0},                                                   \
            {K_(min, type), 0.0, -0.0, -0.0},                                                  \
            {K_(max, type), 2, -3, 2},                                                         \
            {K_(abs, type), -0.0, 0, -0.0},                                                    \
            {K_(abs, type), -2, 0, 2},                                                         \
            {K_(abs, type), nan, 0, nan},                                                      \
            {K_(avg, type), 1, 2, 1.5},                                                        \
            {K_(absdiff, type), 1, 3, 2},                                                      \
            {K_(absdiff, type), 3, 1, 2},                                                      \
            {K_(sub, type), 1, 3, -2},                                                         \
            {K_(flipsub, type), 1, 3, 2},                                                      \
            {K_(add, type), 0.5, 0.25, 0.75},                                                  \
            {K_(mult, type), 3, 0.5, 1.5},                                                     \
            {K_(pass, type), -0.0, 1, -0.0},                                                   \
            {K_(flippass, type), 1, -0.0, -0.0},                                               \
        };                                                                                     \
    }
// Takes both names because the C++ type and the kernel suffix differ: float goes with float32,
// double with float64.
FLOAT_CASES_(float, float32)
FLOAT_CASES_(double, float64)

TYPED_TEST(ArithKernelsFloat, Cases) {
    for (const auto &c : float_cases<TypeParam>()) run_case(c);
}

// float32 remainders, folds and wraps are computed in double and rounded once.
TEST(ArithKernelsFloat32, RemaindersAreRoundedFromDouble) {
    // 1e10 / 3.7 is about 2.7e9, beyond the integers a float can hold exactly, so a remainder
    // built from a float quotient would drift. The third pair has a negative dividend.
    std::vector<float> a = {0.1f, 1e10f, -3.3f}, b = {0.03f, 3.7f, 1.1f}, out(3);
    kvd_op_vecdesc da{a.data(), 1}, db{b.data(), 1}, dout{out.data(), 1};
    kvd_op_vector_mod_float32(3, nullptr, &da, &db, &dout);
    // The expected value is narrowed to float once, at the end, and compared exactly, without a
    // tolerance.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], float(kvd_math_fmod(a[i], b[i])));
    // out is reused, so the remainders have to be checked before this call overwrites them.
    kvd_op_vector_wrap_float32(3, nullptr, &da, &db, &dout);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], float(kvd_math_wrap(a[i], 0.0, b[i])));
}

}  // namespace
