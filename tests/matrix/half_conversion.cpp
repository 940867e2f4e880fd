/*
 * Checks a binary16 conversion and arithmetic library against fixed bit patterns and an
 * independent decoder. One test compares the decoding of all 65536 patterns with reference_value,
 * FromFloat pins the rounding and overflow of the way back, and the round trip joins both
 * directions. The remaining tests cover the overflow flag, rounding to fewer mantissa bits,
 * arithmetic and classification. The threaded test has to be defined first, because a later one
 * calls kvd_half_init and would end the race on the table.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "kvd_half.h"

namespace {

// Value of a binary16 pattern, computed independently of the library.
float reference_value(uint16_t h)
{
    const int e = (h >> 10) & 0x1F, m = h & 0x3FF;
    const float sign = (h & 0x8000) ? -1.0f : 1.0f;
    // Exponent 0 has no hidden bit, so the value is a plain multiple of 2^-24. A zero mantissa
    // keeps its sign: 0x8000 gives -0.0f.
    if (e == 0)
        return sign * std::ldexp(static_cast<float>(m), -24);
    if (e == 31)
        return m ? std::numeric_limits<float>::quiet_NaN() : sign * std::numeric_limits<float>::infinity();
    // The hidden bit adds 1024 to the mantissa, which is why 25 is subtracted and not the bias of
    // 15. For 0x3C00, e = 15 and m = 0 give 1024 * 2^-10 = 1.
    return sign * std::ldexp(static_cast<float>(m + 1024), e - 25);
}

// First in this file: nothing has called kvd_half_init, and the threads race on the table.
TEST(Half, ToFloatWithoutInitFromSeveralThreads)
{
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so the counters need no lock; they are read after
    // the joins.
    std::vector<int> bad(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &bad] {
            // The counter is wider than the pattern, since a uint16_t would wrap to 0 and the loop
            // would not end.
            for (uint32_t h = 0; h < 65536; ++h) {
                const float got = kvd_half_to_float(static_cast<uint16_t>(h));
                const float want = reference_value(static_cast<uint16_t>(h));
                // Comparing bits tells +0 from -0, which == would not. NaN is accepted with any
                // payload.
                const bool ok = std::isnan(want)
                                    ? std::isnan(got)
                                    : std::bit_cast<uint32_t>(got) == std::bit_cast<uint32_t>(want);
                if (!ok)
                    ++bad[t];
            }
        });
    for (auto &th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(bad[t], 0) << "thread " << t;
}

TEST(Half, FromFloat)
{
    const float inf = std::numeric_limits<float>::infinity();
    // 65504 is the largest finite half and 65520 lies midway to 65536, so 65520 becomes infinity
    // while 65519 still rounds down. Negative zero and negative values too small to represent lose
    // their sign and give 0x0000.
    struct {
        float f;
        uint16_t h;
    } cases[] = {
        {1.0f, 0x3C00},
        {65504.0f, 0x7BFF},
        {65519.0f, 0x7BFF},
        {65520.0f, 0x7C00},
        {32768.0f, 0x7800},
        {-2.5f, 0xC100},
        {0.1f, 0x2E66},
        {1.0f + std::ldexp(1.0f, -11), 0x3C01},     // tie: away from zero
        {1.0f + 3 * std::ldexp(1.0f, -11), 0x3C02},
        {std::ldexp(1.0f, -14), 0x0400},            // smallest normal
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0001},            // subnormal tie
        {3 * std::ldexp(1.0f, -25), 0x0002},
        {-std::ldexp(1.0f, -24), 0x8001},
        {1023.5f * std::ldexp(1.0f, -24), 0x0400},  // subnormal rounds up into the normals
        {1e-8f, 0x0000},
        {-1e-8f, 0x0000},
        {-0.0f, 0x0000},
        {1e6f, 0x7C00},
        {-1e6f, 0xFC00},
        {inf, 0x7C00},
        {-inf, 0xFC00},
        {std::numeric_limits<float>::quiet_NaN(), 0x7E00},
        {std::bit_cast<float>(0x7F800001u), 0x7C01}, // payload below the half's bits: still a NaN
    };
    for (const auto &c : cases)
        EXPECT_EQ(kvd_float_to_half(c.f), c.h) << c.f;
}

TEST(Half, EveryHalfRoundTrips)
{
    kvd_half_init();
    for (uint32_t h = 0; h < 65536; ++h) {
        const uint16_t back = kvd_float_to_half(kvd_half_to_float(static_cast<uint16_t>(h)));
        // A NaN need only stay a NaN, as its payload is not compared. 0x8000 decodes to -0.0f,
        // which converts to 0x0000, so it is the one other pattern that does not come back.
        if (kvd_half_is_nan(static_cast<uint16_t>(h)))
            EXPECT_TRUE(kvd_half_is_nan(back)) << std::hex << h;
        else if (h == 0x8000)
            EXPECT_EQ(back, 0x0000);
        else
            EXPECT_EQ(back, h) << std::hex << h;
    }
}

TEST(Half, OverflowRaisesTheFlag)
{
    for (float f : {1e6f, 65520.0f, -7e4f}) {
        // Exception flags are sticky: without clearing, the first overflow would satisfy the
        // checks for the values after it.
        std::feclearexcept(FE_ALL_EXCEPT);
        kvd_float_to_half(f);
        EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW)) << f;
    }
    // The loop leaves FE_OVERFLOW set, which would fail the check that 65504, an exact fit, raises
    // nothing.
    std::feclearexcept(FE_ALL_EXCEPT);
    kvd_float_to_half(65504.0f);
    EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW));
}

TEST(Half, Round)
{
    // n counts the mantissa bits kept: with n = 8 the low two go, and 0x3C03 moves up to 0x3C04.
    // With n = 0 the tie 0x3E00 (1.5) goes up to 0x4000 (2). 0x7BFF would carry into infinity, so
    // it is cut to 0x7800 instead. A count of -3 acts like 0.
    struct {
        uint16_t h;
        long n;
        uint16_t expected;
    } cases[] = {
        {0x3FFF, 0, 0x4000}, {0xBFFF, 0, 0xC000}, {0x7BFF, 0, 0x7800}, {0x3C00, 0, 0x3C00},
        {0x3E00, 0, 0x4000}, {0x3DFF, 0, 0x3C00}, {0x3FFF, 10, 0x3FFF}, {0x1234, 12, 0x1234},
        {0x3C03, 8, 0x3C04}, {0x3FFF, -3, 0x4000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kvd_half_round(c.h, c.n), c.expected) << std::hex << c.h << " " << std::dec << c.n;
}

TEST(Half, Arithmetic)
{
    EXPECT_EQ(kvd_half_add(0x3C00, 0x3C00), 0x4000);
    EXPECT_EQ(kvd_half_sub(0x4000, 0x3C00), 0x3C00);
    EXPECT_EQ(kvd_half_mul(0x4000, 0x4200), 0x4600);
    EXPECT_EQ(kvd_half_div(0x3C00, 0x4000), 0x3800);
    EXPECT_EQ(kvd_half_div(0x3C00, 0x0000), 0x7C00);
    EXPECT_EQ(kvd_half_add_float(0x3C00, 0.5f), 0x3E00);
    EXPECT_EQ(kvd_half_sub_float(0x3C00, 2.0f), 0xBC00);
    // 65504 * 2 is out of range, so the result is infinity and not the largest finite value.
    EXPECT_EQ(kvd_half_mul_float(0x7BFF, 2.0f), 0x7C00);
    EXPECT_EQ(kvd_half_div_float(0x4000, 4.0f), 0x3800);
    EXPECT_EQ(kvd_half_negate(0x3C00), 0xBC00);
    EXPECT_EQ(kvd_half_negate(0x8000), 0x0000);
}

TEST(Half, Classification)
{
    // Zero is neither normal nor denormal, and the negative test looks at the sign even for -0 and
    // -infinity. The answers must be exactly 0 or 1, since they are compared for equality.
    struct {
        uint16_t h;
        long finite, normal, denormal, zero, negative, nan, inf;
    } cases[] = {
        {0x0000, 1, 0, 0, 1, 0, 0, 0}, {0x8000, 1, 0, 0, 1, 1, 0, 0},
        {0x0001, 1, 0, 1, 0, 0, 0, 0}, {0x3C00, 1, 1, 0, 0, 0, 0, 0},
        {0xFBFF, 1, 1, 0, 0, 1, 0, 0}, {0x7C00, 0, 0, 0, 0, 0, 0, 1},
        {0xFC00, 0, 0, 0, 0, 1, 0, 1}, {0x7E00, 0, 0, 0, 0, 0, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.h);
        EXPECT_EQ(kvd_half_is_finite(c.h), c.finite);
        EXPECT_EQ(kvd_half_is_normalized(c.h), c.normal);
        EXPECT_EQ(kvd_half_is_denormalized(c.h), c.denormal);
        EXPECT_EQ(kvd_half_is_zero(c.h), c.zero);
        EXPECT_EQ(kvd_half_is_negative(c.h), c.negative);
        EXPECT_EQ(kvd_half_is_nan(c.h), c.nan);
        EXPECT_EQ(kvd_half_is_inf(c.h), c.inf);
    }
}

} // namespace
