// Threads, mutexes, condition variables, time, and the real-time run loop.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sched_testutil.h"

namespace {

// Exercises threads, mutexes, condition variables and time calls, then the real-time loop behind
// zav_run. The threaded tests share data with a thread through a local struct or captured
// variables, and join the thread before those go out of scope. In the loop test a clock ticks on
// the scheduler's thread and finally sets a queue element, whose function runs on the main thread
// and stops the loop. No fixture checks the main queue here, so that test frees its own clock and
// element.
TEST(Systhread, CreateJoinAndSelf) {
    struct Ctx {
        zav_systhread handle = nullptr;
        zav_systhread self = nullptr;
        long main = -1;
    } ctx;
    ASSERT_EQ(systhread_create(
                  [](void *p) -> void * {
                      auto *c = static_cast<Ctx *>(p);
                      c->self = systhread_self();
                      c->main = systhread_ismainthread();
                      return p;
                  },
                  &ctx, 0, 0, 0, &ctx.handle),
              ZAV_ERR_NONE);
    zav_systhread h = ctx.handle;
    void *result = nullptr;
    ASSERT_EQ(systhread_join(h, &result), ZAV_ERR_NONE);
    EXPECT_EQ(result, &ctx);
    EXPECT_EQ(ctx.self, h);
    EXPECT_EQ(ctx.main, 0);
}

TEST(Systhread, ThreadOutlivesItsCreator) {
    struct Ctx {
        zav_systhread child = nullptr;
        // Holds the child back until its parent has been joined, which proves that the child lives
        // on without the thread that made it.
        std::atomic<bool> go{false};
    } ctx;
    zav_systhread parent = nullptr;
    ASSERT_EQ(systhread_create(
                  [](void *p) -> void * {
                      auto *c = static_cast<Ctx *>(p);
                      // The child's handle is stored in the shared struct, not in a local of the
                      // parent, so the test can still join it after the parent has ended.
                      systhread_create(
                          [](void *p) -> void * {
                              auto *c = static_cast<Ctx *>(p);
                              while (!c->go) systhread_sleep(1);
                              return reinterpret_cast<void *>(42);
                          },
                          c, 256 * 1024, 0, 0, &c->child);
                      return nullptr;
                  },
                  &ctx, 0, 0, 0, &parent),
              ZAV_ERR_NONE);
    // A null result pointer is accepted when the thread's return value is not wanted.
    ASSERT_EQ(systhread_join(parent, nullptr), ZAV_ERR_NONE);
    ASSERT_NE(ctx.child, nullptr);
    ctx.go = true;
    void *r = nullptr;
    ASSERT_EQ(systhread_join(ctx.child, &r), ZAV_ERR_NONE);
    EXPECT_EQ(r, reinterpret_cast<void *>(42));
}

TEST(Systhread, BadArguments) {
    zav_systhread t = nullptr;
    EXPECT_EQ(systhread_create(nullptr, nullptr, 0, 0, 0, &t), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(systhread_create([](void *) -> void * { return nullptr; }, nullptr, 0, 0, 0, nullptr),
              ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(systhread_join(nullptr, nullptr), ZAV_ERR_INVALID_PTR);
    // A thread the host did not start has a handle, but it cannot be joined.
    EXPECT_NE(systhread_self(), nullptr);
    // Asking twice on one thread gives the same handle, so handles can be compared.
    EXPECT_EQ(systhread_self(), systhread_self());
    EXPECT_EQ(systhread_join(systhread_self(), nullptr), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(systhread_mutex_new(nullptr, 0), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(systhread_mutex_lock(nullptr), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(systhread_mutex_free(nullptr), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(systhread_cond_new(nullptr, 0), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(systhread_cond_wait(nullptr, nullptr), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(systhread_cond_signal(nullptr), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(systhread_cond_free(nullptr), ZAV_ERR_INVALID_PTR);
}

TEST(Systhread, MutexGuardsACounter) {
    struct Ctx {
        zav_systhread_mutex m = nullptr;
        long counter = 0;
    } ctx;
    ASSERT_EQ(systhread_mutex_new(&ctx.m, 0), ZAV_ERR_NONE);
    std::vector<zav_systhread> threads(4);
    for (auto &t : threads)
        ASSERT_EQ(systhread_create(
                      [](void *p) -> void * {
                          auto *c = static_cast<Ctx *>(p);
                          for (int i = 0; i < 10000; ++i) {
                              systhread_mutex_lock(c->m);
                              // A plain increment on a long. Without the lock the four threads
                              // would overwrite each other's updates, and the total would fall
                              // short of 4 * 10000.
                              ++c->counter;
                              systhread_mutex_unlock(c->m);
                          }
                          return nullptr;
                      },
                      &ctx, 0, 0, 0, &t),
                  ZAV_ERR_NONE);
    // The joins come before the counter is read and before the mutex is freed, as the threads use
    // both.
    for (auto t : threads) systhread_join(t, nullptr);
    EXPECT_EQ(ctx.counter, 40000);
    EXPECT_EQ(systhread_mutex_free(ctx.m), ZAV_ERR_NONE);
}

TEST(Systhread, TrylockPlainAndRecursive) {
    zav_systhread_mutex plain = nullptr, rec = nullptr;
    ASSERT_EQ(systhread_mutex_new(&plain, 0), ZAV_ERR_NONE);
    ASSERT_EQ(systhread_mutex_new(&rec, ZAV_SYSTHREAD_MUTEX_RECURSIVE), ZAV_ERR_NONE);
    ASSERT_EQ(systhread_mutex_lock(plain), ZAV_ERR_NONE);
    ASSERT_EQ(systhread_mutex_lock(rec), ZAV_ERR_NONE);
    // The owner now holds rec twice, which is why two unlocks follow further down.
    EXPECT_EQ(systhread_mutex_trylock(rec), ZAV_ERR_NONE) << "the owner may take it again";
    zav_err other_plain = ZAV_ERR_NONE, other_rec = ZAV_ERR_NONE;
    // Needs a second thread, because the owner would be let into the recursive mutex again. Both
    // attempts have to fail without blocking.
    std::thread t([&] {
        other_plain = systhread_mutex_trylock(plain);
        other_rec = systhread_mutex_trylock(rec);
    });
    t.join();
    EXPECT_NE(other_plain, ZAV_ERR_NONE);
    EXPECT_NE(other_rec, ZAV_ERR_NONE);
    systhread_mutex_unlock(rec);
    systhread_mutex_unlock(rec);
    systhread_mutex_unlock(plain);
    // Succeeds now that the owner has let go, so the failure seen by the other thread came from
    // the lock being held.
    EXPECT_EQ(systhread_mutex_trylock(plain), ZAV_ERR_NONE);
    systhread_mutex_unlock(plain);
    systhread_mutex_free(plain);
    systhread_mutex_free(rec);
}

TEST(Systhread, ConditionHandshake) {
    struct Ctx {
        zav_systhread_mutex m = nullptr;
        zav_systhread_cond c = nullptr;
        int state = 0;  // 0 waiting, 1 asked, 2 answered
    } ctx;
    ASSERT_EQ(systhread_mutex_new(&ctx.m, 0), ZAV_ERR_NONE);
    ASSERT_EQ(systhread_cond_new(&ctx.c, 0), ZAV_ERR_NONE);
    zav_systhread t = nullptr;
    ASSERT_EQ(systhread_create(
                  [](void *p) -> void * {
                      auto *c = static_cast<Ctx *>(p);
                      // The state is read and changed under this mutex. The wait gives the mutex
                      // up while it sleeps and holds it again on return, and the loop repeats the
                      // check because a wait may wake without a signal.
                      systhread_mutex_lock(c->m);
                      while (c->state != 1) systhread_cond_wait(c->c, c->m);
                      c->state = 2;
                      systhread_cond_broadcast(c->c);
                      systhread_mutex_unlock(c->m);
                      return nullptr;
                  },
                  &ctx, 0, 0, 0, &t),
              ZAV_ERR_NONE);
    systhread_mutex_lock(ctx.m);
    // Set under the lock before signalling. If the thread has not reached its wait yet, it finds
    // state 1 and does not wait at all, so the signal cannot be missed.
    ctx.state = 1;
    systhread_cond_signal(ctx.c);
    while (ctx.state != 2) systhread_cond_wait(ctx.c, ctx.m);
    systhread_mutex_unlock(ctx.m);
    systhread_join(t, nullptr);
    EXPECT_EQ(ctx.state, 2);
    EXPECT_EQ(systhread_cond_free(ctx.c), ZAV_ERR_NONE);
    systhread_mutex_free(ctx.m);
}

TEST(SysTime, ClocksMoveForward) {
    EXPECT_GE(sysparallel_processorcount(), 1);
    double t0 = systimer_gettime();
    long k0 = systime_ticks();
    EXPECT_NE(k0, 0);
    systhread_sleep(60);
    double t1 = systimer_gettime();
    EXPECT_GE(t1 - t0, 50.0);  // sleeps may run long, never short
    EXPECT_GT(systime_ticks(), k0);
}

// zav_run: real time, the scheduler ticking on its own thread, the queue drained here.
struct RunCtx {
    zav_clock *clock = nullptr;
    zav_qelem *q = nullptr;
    // Counted on the scheduler's thread and read by the test after zav_run has returned.
    int ticks = 0;
    std::atomic<long> tick_inpoll{-1};
    long q_main = -1;
};

TEST(ZavRun, ClockToQelemToStop) {
    RunCtx ctx;
    ctx.clock = clock_new(&ctx, [](void *p) {
        auto *c = static_cast<RunCtx *>(p);
        c->tick_inpoll = sched_isinpoll();
        // Ticks 1 and 2 arm the clock again for 5 ms; the third hands over to the queue element
        // instead.
        if (++c->ticks < 3)
            clock_delay(c->clock, 5);
        else
            qelem_set(c->q);
    });
    ctx.q = qelem_new(&ctx, [](void *p) {
        auto *c = static_cast<RunCtx *>(p);
        c->q_main = systhread_ismainthread();
        // Makes zav_run return on the main thread long before its time limit.
        zav_stop();
    });
    double t0 = zav_sched_time();
    clock_delay(ctx.clock, 5);
    auto start = std::chrono::steady_clock::now();
    // The minute is a backstop that ends the test even if the stop never comes; the check against
    // 30 seconds tells the two endings apart.
    EXPECT_EQ(zav_run(60000), ZAV_ERR_NONE);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "stopped early";
    EXPECT_EQ(ctx.ticks, 3);
    EXPECT_EQ(ctx.tick_inpoll, 1);
    EXPECT_EQ(ctx.q_main, 1);
    // Three delays of 5 ms, one after the other, give at least 15.
    EXPECT_GE(zav_sched_time() - t0, 15.0) << "scheduler time follows real time";
    clock_free(ctx.clock);
    qelem_free(ctx.q);
}

TEST(ZavRun, TimeLimitAndWrongThread) {
    auto start = std::chrono::steady_clock::now();
    // Nothing calls zav_stop here, so the limit of 20 ms ends the run, and that still counts as
    // success.
    EXPECT_EQ(zav_run(20), ZAV_ERR_NONE);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    zav_err off_main = ZAV_ERR_NONE;
    std::thread t([&] { off_main = zav_run(10); });
    t.join();
    // The loop drains the main queue, so a thread other than the main one is turned away with an
    // error.
    EXPECT_EQ(off_main, ZAV_ERR_GENERIC);
    // Once zav_run has returned, only zav_sched_advance moves the scheduler time.
    double t0 = zav_sched_time();
    systhread_sleep(5);
    // Compared for exact equality: 5 ms of real time went by and scheduler time did not move at
    // all.
    EXPECT_EQ(zav_sched_time(), t0);
}

}  // namespace
