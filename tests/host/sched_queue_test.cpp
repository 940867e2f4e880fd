// The main thread's queues: queue elements, defer and defer_low, and which thread runs what.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sched_testutil.h"

using schedtest::on_scheduler;
using schedtest::SchedTest;
using schedtest::ThreadSeen;

namespace {

// A log of queue events, each a short text; also remembers the thread of the last one.
struct Log {
    // Has no lock: the functions that append here run on the main thread, either in a drain or
    // directly from defer, and the tests read it there too.
    std::vector<std::string> events;
    ThreadSeen seen;
};

// The owner behind one queue element. Its address is the argument given to named_fn, so it must
// stay in place for as long as the element exists.
struct Named {
    Log *log;
    std::string name;
    zav_qelem *q = nullptr;
    int reset_times = 0;  // re-set from its own function this many times
    bool free_in_fn = false;
};

// Logs the name and thread first, then either frees its element or sets it again; freeing wins
// when both are asked for.
void named_fn(void *p) {
    auto *n = static_cast<Named *>(p);
    n->log->events.push_back(n->name);
    n->log->seen.take();
    if (n->free_in_fn) {
        qelem_free(n->q);
        n->q = nullptr;
    } else if (n->reset_times > 0) {
        // Counted down before the element is set, so the chain ends: a start value of 2 gives
        // three runs in all.
        --n->reset_times;
        qelem_set(n->q);
    }
}

// A deferred call: records the symbol and the atoms it receives.
void defer_fn(void *owner, zav_symbol *s, long argc, zav_atom *argv) {
    auto *log = static_cast<Log *>(owner);
    // A null symbol is logged as "-"; the atoms follow as numbers, as in "worker 3".
    std::string e = s ? s->s_name : "-";
    for (long i = 0; i < argc; ++i) e += " " + std::to_string(atom_getlong(argv + i));
    log->events.push_back(e);
    log->seen.take();
}

using QueueTest = SchedTest;

TEST_F(QueueTest, QelemSetTwiceRunsOnceOnTheMainThread) {
    Log log;
    Named a{&log, "a"};
    a.q = qelem_new(&a, named_fn);
    on_scheduler([&] {
        qelem_set(a.q);
        // The element is still queued from the call before, so this adds no second run.
        qelem_set(a.q);
    });
    EXPECT_TRUE(log.events.empty()) << "nothing runs before the main queue does";
    // The drain answers how many items it ran, which is how the tests tell one run from two.
    EXPECT_EQ(zav_run_main_queue(), 1);
    EXPECT_EQ(log.events, (std::vector<std::string>{"a"}));
    EXPECT_EQ(log.seen.main, 1);
    EXPECT_EQ(log.seen.inpoll, 0);
    qelem_free(a.q);
}

TEST_F(QueueTest, FrontAndBackOrder) {
    Log log;
    Named a{&log, "a"}, b{&log, "b"}, c{&log, "c"};
    for (Named *n : {&a, &b, &c}) n->q = qelem_new(n, named_fn);
    qelem_set(a.q);
    qelem_set(b.q);
    qelem_front(c.q);
    qelem_front(a.q);  // already queued: stays where it is
    EXPECT_EQ(zav_run_main_queue(), 3);
    // c was put ahead of a and b. Had the second qelem_front moved a, the order would start with
    // a.
    EXPECT_EQ(log.events, (std::vector<std::string>{"c", "a", "b"}));
    for (Named *n : {&a, &b, &c}) qelem_free(n->q);
}

TEST_F(QueueTest, UnsetAndFreeTakeAnElementOffTheQueue) {
    Log log;
    Named a{&log, "a"}, b{&log, "b"};
    a.q = qelem_new(&a, named_fn);
    b.q = qelem_new(&b, named_fn);
    qelem_set(a.q);
    qelem_set(b.q);
    // Unset takes the element off the queue but leaves it usable, whereas qelem_free below ends it
    // while it is still queued; neither function runs.
    qelem_unset(a.q);
    qelem_free(b.q);
    EXPECT_EQ(zav_run_main_queue(), 0);
    EXPECT_TRUE(log.events.empty());
    qelem_set(a.q);  // usable again after unset
    EXPECT_EQ(zav_run_main_queue(), 1);
    qelem_free(a.q);
}

TEST_F(QueueTest, ElementSetFromItsOwnFunctionRunsAgainInTheSameDrain) {
    Log log;
    Named a{&log, "a"};
    a.q = qelem_new(&a, named_fn);
    a.reset_times = 2;
    qelem_set(a.q);
    // The first run plus two from re-setting, all within one drain: an item added while the queue
    // is being drained is picked up before the call returns.
    EXPECT_EQ(zav_run_main_queue(), 3);
    qelem_free(a.q);
}

TEST_F(QueueTest, ElementFreedFromItsOwnFunction) {
    Log log;
    Named a{&log, "a"};
    a.q = qelem_new(&a, named_fn);
    a.free_in_fn = true;
    qelem_set(a.q);
    EXPECT_EQ(zav_run_main_queue(), 1);
    EXPECT_EQ(a.q, nullptr);
}

TEST_F(QueueTest, SetFromManyWorkersRunsOnce) {
    Log log;
    Named a{&log, "a"};
    a.q = qelem_new(&a, named_fn);
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; ++i)
        workers.emplace_back([q = a.q] {
            // Alternates between front and back. The queue is not drained until the workers are
            // joined, so all 1600 calls meet in a single queued entry.
            for (int k = 0; k < 200; ++k) (k & 1 ? qelem_set : qelem_front)(q);
        });
    for (auto &w : workers) w.join();
    EXPECT_EQ(zav_run_main_queue(), 1);
    qelem_free(a.q);
}

TEST_F(QueueTest, DeferFromTheSchedulerKeepsItsOwnCopyOfTheAtoms) {
    Log log;
    zav_symbol *s = gensym("sched_defer_test");
    on_scheduler([&] {
        zav_atom argv[3];
        for (int i = 0; i < 3; ++i) atom_setlong(argv + i, 10 + i);
        EXPECT_EQ(defer(&log, defer_fn, s, 3, argv), ZAV_ERR_NONE);
        for (auto &a : argv) atom_setlong(&a, -1);  // the caller reuses its array
    });
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(zav_run_main_queue(), 1);
    // Had the queue kept the caller's pointer instead of a copy, -1 would appear here, or whatever
    // took the place of the dead array.
    EXPECT_EQ(log.events, (std::vector<std::string>{"sched_defer_test 10 11 12"}));
    EXPECT_EQ(log.seen.main, 1);
}

TEST_F(QueueTest, DeferOnTheMainThreadRunsAtOnce) {
    Log log;
    zav_atom a;
    atom_setlong(&a, 7);
    EXPECT_EQ(defer(&log, defer_fn, gensym("now"), 1, &a), ZAV_ERR_NONE);
    // Already logged before any drain: on the main thread defer makes the call itself, and the
    // drain below finds nothing to run.
    EXPECT_EQ(log.events, (std::vector<std::string>{"now 7"}));
    EXPECT_EQ(zav_run_main_queue(), 0);
}

TEST_F(QueueTest, DeferLowRunsAfterTheNormalQueue) {
    Log log;
    Named q{&log, "qelem"};
    q.q = qelem_new(&q, named_fn);
    on_scheduler([&] {
        defer_low(&log, defer_fn, gensym("low1"), 0, nullptr);
        defer(&log, defer_fn, gensym("defer"), 0, nullptr);
        defer_low(&log, defer_fn, gensym("low2"), 0, nullptr);
        qelem_set(q.q);
    });
    EXPECT_EQ(zav_run_main_queue(), 4);
    // Queued as low1, defer, low2, qelem. The two normal items run first in their own order, then
    // the low ones in theirs.
    EXPECT_EQ(log.events, (std::vector<std::string>{"defer", "qelem", "low1", "low2"}));
    qelem_free(q.q);
}

TEST_F(QueueTest, NormalItemQueuedByALowOneRunsBeforeTheNextLowOne) {
    Log log;
    Named q{&log, "qelem"};
    q.q = qelem_new(&q, named_fn);
    struct Ctx {
        Log *log;
        zav_qelem *q;
    } ctx{&log, q.q};
    auto low_fn = [](void *owner, zav_symbol *s, long, zav_atom *) {
        auto *c = static_cast<Ctx *>(owner);
        c->log->events.push_back(s->s_name);
        // Queued in the middle of a drain. The normal queue is looked at again before the next low
        // item, so qelem comes between low1 and low2.
        qelem_set(c->q);
    };
    // On the main thread too, defer_low queues.
    defer_low(&ctx, low_fn, gensym("low1"), 0, nullptr);
    defer_low(&log, defer_fn, gensym("low2"), 0, nullptr);
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(zav_run_main_queue(), 3);
    EXPECT_EQ(log.events, (std::vector<std::string>{"low1", "qelem", "low2"}));
    qelem_free(q.q);
}

TEST_F(QueueTest, DeferFromAWorkerThread) {
    Log log;
    std::thread worker([&] {
        zav_atom a;
        atom_setlong(&a, 3);
        defer(&log, defer_fn, gensym("worker"), 1, &a);
    });
    // Joined before the drain, so the item is certain to be queued. By then the worker's atom is
    // gone, and the 3 comes from the copy.
    worker.join();
    EXPECT_EQ(zav_run_main_queue(), 1);
    EXPECT_EQ(log.events, (std::vector<std::string>{"worker 3"}));
}

TEST_F(QueueTest, DeferArguments) {
    Log log;
    EXPECT_EQ(defer(&log, nullptr, nullptr, 0, nullptr), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(defer_low(&log, nullptr, nullptr, 0, nullptr), ZAV_ERR_INVALID_PTR);
    // A count without atoms, or a negative one, arrives as no atoms.
    on_scheduler([&] {
        defer(&log, defer_fn, gensym("nullargv"), 2, nullptr);
        zav_atom a;
        atom_setlong(&a, 1);
        defer(&log, defer_fn, gensym("negative"), -1, &a);
    });
    // Two, not four: the calls with a null function above were refused and left nothing queued.
    EXPECT_EQ(zav_run_main_queue(), 2);
    EXPECT_EQ(log.events, (std::vector<std::string>{"nullargv", "negative"}));
}

TEST_F(QueueTest, MainQueueRunsOnlyOnTheMainThread) {
    long off_main = 0;
    std::thread t([&] { off_main = zav_run_main_queue(); });
    t.join();
    // -1 means the call was refused, as opposed to 0 for an empty queue.
    EXPECT_EQ(off_main, -1);
    long on_sched = 0;
    // Runs on the test's own thread, but acting as the scheduler is enough for the drain to be
    // refused.
    on_scheduler([&] { on_sched = zav_run_main_queue(); });
    EXPECT_EQ(on_sched, -1);
}

TEST_F(QueueTest, NullElementsAreHarmless) {
    EXPECT_EQ(qelem_new(nullptr, nullptr), nullptr);
    qelem_set(nullptr);
    qelem_front(nullptr);
    qelem_unset(nullptr);
    qelem_free(nullptr);
}

// Which thread answers what.
TEST(SchedThreads, EachThreadKnowsWhatItIs) {
    ThreadSeen main, sched, worker;
    main.take();
    on_scheduler([&] { sched.take(); });
    std::thread t([&] { worker.take(); });
    t.join();
    struct Row {
        const char *name;
        ThreadSeen seen;
        long main, timer;
    } rows[] = {{"main", main, 1, 0}, {"scheduler", sched, 0, 1}, {"worker", worker, 0, 0}};
    for (const Row &r : rows) {
        EXPECT_EQ(r.seen.main, r.main) << r.name;
        EXPECT_EQ(r.seen.timer, r.timer) << r.name;
        // The timer column serves twice, since sched_isinpoll is expected to agree with
        // systhread_istimerthread on all three threads.
        EXPECT_EQ(r.seen.inpoll, r.timer) << r.name;
    }
}

TEST(SchedThreads, InitMainThreadMovesTheMainThread) {
    // Starting values that the checks below would reject, so a call that did not happen cannot
    // pass.
    long seen_main = -1, after = -1, off_main_drain = 0;
    std::thread t([&] {
        zav_init_main_thread();
        seen_main = systhread_ismainthread();
        // Despite the variable's name, this thread is the main one by now, so draining the empty
        // queue answers 0 and not -1.
        off_main_drain = zav_run_main_queue();
    });
    t.join();
    // Must be read before the role is taken back on the next line; the test thread has lost it at
    // this point.
    after = systhread_ismainthread();
    zav_init_main_thread();  // back to the test thread for the other tests
    EXPECT_EQ(seen_main, 1);
    EXPECT_EQ(off_main_drain, 0);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(systhread_ismainthread(), 1);
}

}  // namespace
