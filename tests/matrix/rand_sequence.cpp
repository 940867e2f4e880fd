/*
 * Pins down what callers can observe of the random generator: fixed sequences per seed, the tick
 * count used for seed 0, one step of the recurrence, extreme seeds and concurrent draws. The
 * fixture seeds and draws once before each test. kvd_rand takes no state argument, so a test that
 * compares its draws reseeds first and then reads a short run.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

#include "kvd_rand.h"

namespace {

// The tick source takes no arguments, so the value it returns has to sit at file scope for a test
// to change it.
long fake_ticks;
long read_fake_ticks() { return fake_ticks; }

// Library start-up seeds with 0 and makes one draw, so later draws come from the working state.
class Rand : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvd_rand_setseed(0);
        kvd_rand();
    }
    void TearDown() override { kvd_rand_set_tick_source(nullptr); }

    static std::array<long, 3> draw3()
    {
        std::array<long, 3> v{};
        for (auto &x : v)
            x = kvd_rand();
        return v;
    }
};

TEST_F(Rand, SeedsGiveFixedSequences)
{
    struct {
        int64_t seed;
        std::array<long, 3> expected;
    } cases[] = {
        {1, {134916847, 1736335518, 1967297434}},
        {-1, {134916847, 1736335518, 1967297434}},
        {42, {178020843, 1810652891, 1804338552}},
    };
    for (const auto &c : cases) {
        // The second pass starts from the state left by a fourth draw, so it fails if reseeding
        // keeps anything of the old state.
        for (int again = 0; again < 2; ++again) {
            kvd_rand_setseed(c.seed);
            EXPECT_EQ(draw3(), c.expected) << "seed " << c.seed << " pass " << again;
            kvd_rand(); // state left mid-sequence before reseeding
        }
    }
}

TEST_F(Rand, SeedZeroTakesTickCountAndZeroTicksTake777)
{
    kvd_rand_set_tick_source(read_fake_ticks);
    fake_ticks = 0;
    kvd_rand_setseed(0);
    const auto from_zero_ticks = draw3();
    kvd_rand_setseed(777);
    EXPECT_EQ(draw3(), from_zero_ticks);

    fake_ticks = 1234;
    kvd_rand_setseed(0);
    const auto from_ticks = draw3();
    kvd_rand_setseed(1234);
    EXPECT_EQ(draw3(), from_ticks);
}

TEST_F(Rand, StepOfTheRecurrence)
{
    // Once a state has drawn, one draw on a positive seed advances that seed by one step.
    int32_t warm = -5;
    ran1(&warm);
    ran2(&warm);
    // All rows fit 16807 * (s % 12773) - 2836 * (s / 12773), with 2147483647 added to a negative
    // result: 12773 gives -2836, hence 2147480811, and 127773 gives 43 * 16807 - 10 * 2836 =
    // 694341.
    const int32_t cases[][2] = {{1, 16807}, {12773, 2147480811}, {127773, 694341}};
    for (const auto &c : cases) {
        int32_t s = c[0];
        ran2(&s);
        EXPECT_EQ(s, c[1]) << c[0];
        s = c[0];
        ran1(&s);
        EXPECT_EQ(s, c[1]) << c[0];
    }
    EXPECT_EQ(ran1(nullptr), 0u);
}

TEST_F(Rand, ExtremeSeedsStayInRangeAndRepeat)
{
    // All but -(2^31) lie outside int32_t; 2^32 has only zeros in its low 32 bits, and INT64_MIN
    // has no positive counterpart.
    const int64_t seeds[] = {int64_t{1} << 31, -(int64_t{1} << 31), 3000000000LL,
                             int64_t{1} << 32, INT64_MIN, INT64_MAX};
    for (int64_t seed : seeds) {
        kvd_rand_setseed(seed);
        std::vector<long> first;
        for (int i = 0; i < 200; ++i) {
            const long v = kvd_rand();
            EXPECT_GE(v, 0);
            EXPECT_LE(v, 2147483646);
            first.push_back(v);
        }
        // Whatever was drawn before, the same seed gives the same sequence.
        kvd_rand_setseed(seed);
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(kvd_rand(), first[i]) << "seed " << seed << " draw " << i;
    }
    kvd_rand_setseed(int64_t{1} << 31);
    const auto a = draw3();
    kvd_rand_setseed(-(int64_t{1} << 31));
    EXPECT_EQ(draw3(), a);
}

TEST_F(Rand, ConcurrentDrawsStayInRange)
{
    kvd_rand_setseed(5);
    std::vector<std::thread> threads;
    // One counter per thread, sized before the threads start, so no lock is needed; the values are
    // checked only after the joins.
    std::vector<int> bad(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &bad] {
            for (int i = 0; i < 5000; ++i) {
                const long v = kvd_rand();
                if (v < 0 || v > 2147483646)
                    ++bad[t];
            }
        });
    for (auto &th : threads)
        th.join();
    for (int b : bad)
        EXPECT_EQ(b, 0);
}

} // namespace
