// Clocks: when they fire, on which thread, and arming, unsetting and freeing from any thread.
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "sched_testutil.h"

using schedtest::SchedTest;
using schedtest::ThreadSeen;

namespace {

// Records the scheduler time of each tick; optionally re-arms or frees itself from the tick.
struct Ticker {
    // Null once the tick has freed the clock, which keeps the destructor from freeing it again.
    zav_clock *clock = nullptr;
    std::vector<double> fired;  // scheduler time relative to base, to the microsecond
    // Taken at construction, so the tests need not assume that scheduler time starts at zero.
    double base = 0;
    double rearm = -1;  // >= 0: re-arm with this delay from the tick
    bool free_in_tick = false;
    ThreadSeen seen;

    // The clock keeps this address as its argument, so a Ticker must stay where it was built.
    Ticker() : clock(clock_new(this, tick)), base(zav_sched_time()) {}
    ~Ticker() {
        if (clock) clock_free(clock);
    }
    static void tick(void *p) {
        auto *t = static_cast<Ticker *>(p);
        // Rounding removes the floating-point error of summed advances, so 4 + 0.9 + 0.1 is logged
        // as 5.
        t->fired.push_back(std::round((zav_sched_time() - t->base) * 1000) / 1000);
        t->seen.take();
        // Freeing takes precedence over re-arming, since the clock cannot be used after
        // clock_free.
        if (t->free_in_tick) {
            clock_free(t->clock);
            t->clock = nullptr;
        } else if (t->rearm >= 0) {
            clock_fdelay(t->clock, t->rearm);
        }
    }
};

using ClockTest = SchedTest;

TEST_F(ClockTest, FiresOnlyWhenSchedulerTimeReachesTheDelay) {
    Ticker t;
    clock_delay(t.clock, 5);
    zav_sched_advance(4);
    zav_sched_advance(0.9);
    EXPECT_TRUE(t.fired.empty());
    zav_sched_advance(0.1);
    ASSERT_EQ(t.fired.size(), 1u);
    EXPECT_DOUBLE_EQ(t.fired[0], 5);
    zav_sched_advance(100);
    EXPECT_EQ(t.fired.size(), 1u) << "a clock fires once per arming";
    EXPECT_NEAR(zav_sched_time() - t.base, 105, 1e-6);
}

TEST_F(ClockTest, FractionalAndNegativeDelays) {
    Ticker frac, neg;
    clock_fdelay(frac.clock, 2.5);
    clock_delay(neg.clock, -7);  // counts as 0
    // An advance of 0 moves no time but still fires what is already due.
    zav_sched_advance(0);
    EXPECT_EQ(neg.fired.size(), 1u);
    zav_sched_advance(2.4);
    EXPECT_TRUE(frac.fired.empty());
    zav_sched_advance(0.1);
    EXPECT_EQ(frac.fired.size(), 1u);
}

TEST_F(ClockTest, TickRunsOnTheSchedulerThread) {
    Ticker t;
    clock_delay(t.clock, 1);
    zav_sched_advance(1);
    ASSERT_EQ(t.fired.size(), 1u);
    // The test calls the advance from its own thread, yet inside the tick that thread counts as
    // the scheduler and not as main.
    EXPECT_EQ(t.seen.inpoll, 1);
    EXPECT_EQ(t.seen.timer, 1);
    EXPECT_EQ(t.seen.main, 0);
}

TEST_F(ClockTest, UnsetStopsAPendingTickAndTheClockCanBeArmedAgain) {
    Ticker t;
    clock_delay(t.clock, 5);
    clock_unset(t.clock);
    zav_sched_advance(10);
    EXPECT_TRUE(t.fired.empty());
    clock_delay(t.clock, 5);
    zav_sched_advance(5);
    ASSERT_EQ(t.fired.size(), 1u);
    // 10 had already passed when the clock was armed again, so it fires at 10 + 5.
    EXPECT_DOUBLE_EQ(t.fired[0], 15);
}

TEST_F(ClockTest, ArmingAgainReplacesTheDueTime) {
    Ticker t;
    clock_delay(t.clock, 10);
    clock_delay(t.clock, 3);
    // Goes past both due times, so a leftover from the first arming would show as a second entry.
    zav_sched_advance(20);
    ASSERT_EQ(t.fired.size(), 1u);
    EXPECT_DOUBLE_EQ(t.fired[0], 3);
}

TEST_F(ClockTest, ReArmedFromItsOwnTickKeepsItsPeriod) {
    Ticker t;
    t.rearm = 10;
    clock_delay(t.clock, 10);
    zav_sched_advance(35);
    // One advance of 35 covers three periods. Each tick sees its own due time rather than the end
    // of the advance, so the next delay counts from there and no drift builds up.
    EXPECT_EQ(t.fired, (std::vector<double>{10, 20, 30}));
    clock_unset(t.clock);
}

TEST_F(ClockTest, ZeroDelayReArmFromItsTickFiresOncePerAdvance) {
    Ticker t;
    t.rearm = 0;
    clock_delay(t.clock, 0);
    zav_sched_advance(0);
    // The re-armed clock is due again at once but waits for the next advance; otherwise this call
    // would never return.
    EXPECT_EQ(t.fired.size(), 1u);
    zav_sched_advance(1);
    EXPECT_EQ(t.fired.size(), 2u);
    clock_unset(t.clock);
}

TEST_F(ClockTest, ClocksFireInDueOrderThenArmingOrder) {
    std::vector<int> order;
    struct Tagged {
        std::vector<int> *order;
        int tag;
        zav_clock *c;
    };
    auto tick = [](void *p) {
        auto *t = static_cast<Tagged *>(p);
        t->order->push_back(t->tag);
    };
    Tagged a{&order, 1, nullptr}, b{&order, 2, nullptr}, c{&order, 3, nullptr};
    for (Tagged *t : {&a, &b, &c}) t->c = clock_new(t, tick);
    clock_delay(a.c, 7);
    clock_delay(b.c, 4);
    clock_delay(c.c, 7);
    zav_sched_advance(10);
    // b is due at 4; a and c share 7, and a was armed first.
    EXPECT_EQ(order, (std::vector<int>{2, 1, 3}));
    for (Tagged *t : {&a, &b, &c}) clock_free(t->c);
}

TEST_F(ClockTest, FreedFromItsOwnTick) {
    Ticker t;
    t.free_in_tick = true;
    clock_delay(t.clock, 1);
    zav_sched_advance(1);
    EXPECT_EQ(t.fired.size(), 1u);
    EXPECT_EQ(t.clock, nullptr);
}

TEST_F(ClockTest, FreeWaitsForATickRunningOnTheScheduler) {
    struct Slow {
        // Atomic because the tick writes them on the driver thread while the test thread reads
        // them.
        std::atomic<bool> started{false}, finished{false};
    } s;
    zav_clock *c = clock_new(&s, [](void *p) {
        auto *s = static_cast<Slow *>(p);
        s->started = true;
        // Keeps the tick running long enough for clock_free to be called in the middle of it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s->finished = true;
    });
    clock_delay(c, 1);
    std::thread driver([] { zav_sched_advance(1); });
    while (!s.started) std::this_thread::yield();
    // Called once the tick has started, and returns after it has ended. The tick uses s, which
    // lives on this stack, so an owner relies on this wait before it lets its data go.
    clock_free(c);
    EXPECT_TRUE(s.finished);
    driver.join();
}

TEST_F(ClockTest, ArmedFromManyThreads) {
    constexpr int kThreads = 8;
    std::atomic<int> fired{0};
    std::vector<zav_clock *> clocks;
    for (int i = 0; i < kThreads; ++i)
        clocks.push_back(clock_new(&fired, [](void *p) { ++*static_cast<std::atomic<int> *>(p); }));
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([c = clocks[i], i] {
            // Each thread re-arms its own clock 100 times with one delay, from 1 to 8. Time stands
            // still meanwhile, so the advance by 8 reaches the last clock and gives 8 ticks, not
            // 800.
            for (int k = 0; k < 100; ++k) clock_delay(c, 1 + i);
        });
    for (auto &t : threads) t.join();
    zav_sched_advance(kThreads);
    EXPECT_EQ(fired, kThreads);
    for (zav_clock *c : clocks) clock_free(c);
}

TEST_F(ClockTest, NullArgumentsAreHarmless) {
    EXPECT_EQ(clock_new(nullptr, nullptr), nullptr);
    clock_delay(nullptr, 1);
    clock_fdelay(nullptr, 1);
    clock_unset(nullptr);
    clock_free(nullptr);
    EXPECT_EQ(zav_run_as_scheduler(nullptr, nullptr), nullptr);
}

TEST_F(ClockTest, RunAsSchedulerAnswersTheResult) {
    int x = 0;
    void *r = zav_run_as_scheduler(
        [](void *p) -> void * {
            *static_cast<int *>(p) = static_cast<int>(sched_isinpoll());
            return p;
        },
        &x);
    EXPECT_EQ(r, &x);
    // Set to 1 by the function itself: while it runs, sched_isinpoll answers as on the scheduler.
    EXPECT_EQ(x, 1);
}

}  // namespace
