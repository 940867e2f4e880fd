// The host's two threads: the main thread with its queues (queue elements, deferred calls) and the
// scheduler thread that fires clocks. One mutex guards all of it; user functions always run with
// it released, so they may call back into any of these functions.
#include "zav.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

struct zav_clock {
    zav_clock(void *o, zav_task_fn f) : owner(o), fn(f) {}
    void *owner;
    zav_task_fn fn;
    bool armed = false;
    int64_t due = 0;  // scheduler time, ns
    uint64_t seq = 0;        // arming order, breaks ties between equal due times
    uint64_t hold_pass = 0;  // armed for "now" during this pass: fires in the next one
    int firing = 0;          // ticks in progress (nested passes can fire it again)
    std::thread::id firer;
    bool doomed = false;     // freed from inside its own tick
};

struct zav_qelem {
    zav_qelem(void *o, zav_task_fn f) : owner(o), fn(f) {}
    void *owner;
    zav_task_fn fn;
    bool queued = false;
    int running = 0;
    std::thread::id runner;
    bool doomed = false;
};

namespace {

using Steady = std::chrono::steady_clock;
using Lock = std::unique_lock<std::mutex>;

struct Deferred {
    void *owner;
    zav_defer_fn fn;
    zav_symbol *s;
    std::vector<zav_atom> atoms;  // the host's own copy
};

struct Entry {
    zav_qelem *q;  // either a queue element
    Deferred *d;   // or a deferred call (owned by the entry)
};

struct Job {
    zav_thread_fn fn;
    void *arg;
    void *result;
    bool done;
};

struct Host {
    std::mutex m;
    std::condition_variable sched_cv;  // scheduler: a job, an armed clock, real time on or off, quit
    std::condition_variable main_cv;   // zav_run: a queued item, zav_stop
    std::condition_variable done_cv;   // a job, a tick or a queue item has finished
    std::deque<Entry> queue, low;
    std::map<std::pair<int64_t, uint64_t>, zav_clock *> armed;
    uint64_t seq = 0, passes = 0, cur_pass = 0;
    // Scheduler time in whole nanoseconds, so that delays and advances add up exactly.
    int64_t now = 0;
    bool realtime = false;
    Steady::time_point real_base;
    int64_t sched_base = 0;
    bool running = false, stop = false;
    std::deque<Job *> jobs;
    std::thread sched;
    bool quit = false;
};

// Never destroyed: objects freed by other static destructors may still reach it.
Host &host() {
    static Host *h = new Host;
    return *h;
}

std::atomic<pthread_t> g_main{pthread_t()};
thread_local bool t_sched = false;

bool is_main() { return pthread_equal(pthread_self(), g_main.load()); }

// Joins the scheduler thread at exit; later calls run scheduler work on the calling thread.
struct Lifetime {
    Lifetime() { g_main = pthread_self(); }
    ~Lifetime() {
        Host &h = host();
        Lock lk(h.m);
        h.quit = true;
        h.sched_cv.notify_all();
        std::thread t = std::move(h.sched);
        lk.unlock();
        if (t.joinable()) t.join();
    }
} g_lifetime;

// Milliseconds to nanoseconds; negative and NaN count as 0, and the far future is clamped.
int64_t to_ns(double ms) {
    if (!(ms > 0)) return 0;
    return std::llround(std::min(ms, 1e12) * 1e6);
}

int64_t current_time(Host &h) {
    if (!h.realtime) return h.now;
    int64_t t = h.sched_base +
                std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - h.real_base)
                    .count();
    return t > h.now ? t : h.now;
}

void unarm(Host &h, zav_clock *c) {
    if (!c->armed) return;
    h.armed.erase({c->due, c->seq});
    c->armed = false;
}

// Fires, in (due, arming) order, every clock due up to target; the scheduler time moves to each
// clock's due time before its tick, so a tick that re-arms itself keeps an exact period.
void fire_due(Host &h, Lock &lk, int64_t target) {
    uint64_t saved = h.cur_pass;
    uint64_t pass = h.cur_pass = ++h.passes;
    for (;;) {
        zav_clock *c = nullptr;
        for (auto &[key, cl] : h.armed) {
            if (key.first > target) break;
            if (cl->hold_pass == pass) continue;
            c = cl;
            break;
        }
        if (!c) break;
        unarm(h, c);
        if (c->due > h.now) h.now = c->due;
        ++c->firing;
        c->firer = std::this_thread::get_id();
        zav_task_fn fn = c->fn;
        void *owner = c->owner;
        lk.unlock();
        fn(owner);
        lk.lock();
        if (--c->firing == 0 && c->doomed) delete c;
        h.done_cv.notify_all();
    }
    if (target > h.now) h.now = target;
    h.cur_pass = saved;
}

void sched_main() {
    t_sched = true;
    Host &h = host();
    Lock lk(h.m);
    while (!h.quit) {
        if (!h.jobs.empty()) {
            Job *j = h.jobs.front();
            h.jobs.pop_front();
            lk.unlock();
            void *r = j->fn(j->arg);
            lk.lock();
            j->result = r;
            j->done = true;
            h.done_cv.notify_all();
            continue;
        }
        if (!h.realtime) {
            h.sched_cv.wait(lk);
            continue;
        }
        fire_due(h, lk, current_time(h));
        if (!h.jobs.empty() || h.quit || !h.realtime) continue;
        if (h.armed.empty()) {
            h.sched_cv.wait(lk);
            continue;
        }
        int64_t wait = h.armed.begin()->first.first - current_time(h);
        if (wait > 0) h.sched_cv.wait_for(lk, std::chrono::nanoseconds(wait));
    }
}

void ensure_scheduler(Host &h) {
    if (!h.sched.joinable() && !h.quit) h.sched = std::thread(sched_main);
}

// Runs one item: the main queue first, the low-priority queue only when it is empty.
bool run_one(Host &h, Lock &lk) {
    std::deque<Entry> &src = !h.queue.empty() ? h.queue : h.low;
    if (src.empty()) return false;
    Entry e = src.front();
    src.pop_front();
    if (e.q) {
        zav_qelem *q = e.q;
        q->queued = false;
        ++q->running;
        q->runner = std::this_thread::get_id();
        zav_task_fn fn = q->fn;
        void *owner = q->owner;
        lk.unlock();
        fn(owner);
        lk.lock();
        if (--q->running == 0 && q->doomed) delete q;
        h.done_cv.notify_all();
    } else {
        std::unique_ptr<Deferred> d(e.d);
        lk.unlock();
        d->fn(d->owner, d->s, static_cast<long>(d->atoms.size()),
              d->atoms.empty() ? nullptr : d->atoms.data());
        d.reset();
        lk.lock();
    }
    return true;
}

void enqueue(zav_qelem *q, bool front) {
    if (!q) return;
    Host &h = host();
    std::lock_guard<std::mutex> g(h.m);
    if (q->queued || q->doomed) return;
    q->queued = true;
    if (front)
        h.queue.push_front({q, nullptr});
    else
        h.queue.push_back({q, nullptr});
    h.main_cv.notify_all();
}

void dequeue(Host &h, zav_qelem *q) {
    if (!q->queued) return;
    for (auto it = h.queue.begin(); it != h.queue.end(); ++it)
        if (it->q == q) {
            h.queue.erase(it);
            break;
        }
    q->queued = false;
}

zav_err defer_to(bool low, void *owner, zav_defer_fn fn, zav_symbol *s, short argc, zav_atom *argv) {
    if (!fn) return ZAV_ERR_INVALID_PTR;
    long n = (argc > 0 && argv) ? argc : 0;
    Deferred *d;
    try {
        d = new Deferred{owner, fn, s, std::vector<zav_atom>(argv, argv + n)};
    } catch (const std::bad_alloc &) {
        return ZAV_ERR_OUT_OF_MEMORY;
    }
    if (!low && is_main()) {
        std::unique_ptr<Deferred> run(d);
        fn(owner, s, n, n ? run->atoms.data() : nullptr);
        return ZAV_ERR_NONE;
    }
    Host &h = host();
    std::lock_guard<std::mutex> g(h.m);
    (low ? h.low : h.queue).push_back({nullptr, d});
    h.main_cv.notify_all();
    return ZAV_ERR_NONE;
}

void *advance_job(void *arg) {
    double ms = *static_cast<double *>(arg);
    Host &h = host();
    Lock lk(h.m);
    fire_due(h, lk, current_time(h) + to_ns(ms));
    return nullptr;
}

}  // namespace

extern "C" {

long systhread_ismainthread(void) { return is_main(); }
long systhread_istimerthread(void) { return t_sched; }
long sched_isinpoll(void) { return t_sched; }

zav_clock *clock_new(void *owner, zav_task_fn fn) {
    if (!fn) return nullptr;
    return new (std::nothrow) zav_clock(owner, fn);
}

void clock_fdelay(zav_clock *c, double milliseconds) {
    if (!c) return;
    int64_t delay = to_ns(milliseconds);
    Host &h = host();
    std::lock_guard<std::mutex> g(h.m);
    if (c->doomed) return;
    unarm(h, c);
    c->due = current_time(h) + delay;
    c->seq = ++h.seq;
    // A 0 ms re-arm inside a pass would otherwise fire for ever without time moving on.
    c->hold_pass = delay == 0 ? h.cur_pass : 0;
    h.armed.emplace(std::make_pair(c->due, c->seq), c);
    c->armed = true;
    h.sched_cv.notify_all();
}

void clock_delay(zav_clock *c, long milliseconds) {
    clock_fdelay(c, static_cast<double>(milliseconds));
}

void clock_unset(zav_clock *c) {
    if (!c) return;
    Host &h = host();
    std::lock_guard<std::mutex> g(h.m);
    unarm(h, c);
}

void clock_free(zav_clock *c) {
    if (!c) return;
    Host &h = host();
    Lock lk(h.m);
    unarm(h, c);
    if (c->firing && c->firer == std::this_thread::get_id()) {
        c->doomed = true;
        return;
    }
    h.done_cv.wait(lk, [c] { return c->firing == 0; });
    unarm(h, c);
    delete c;
}

zav_qelem *qelem_new(void *owner, zav_task_fn fn) {
    if (!fn) return nullptr;
    return new (std::nothrow) zav_qelem(owner, fn);
}

void qelem_set(zav_qelem *q) { enqueue(q, false); }
void qelem_front(zav_qelem *q) { enqueue(q, true); }

void qelem_unset(zav_qelem *q) {
    if (!q) return;
    Host &h = host();
    std::lock_guard<std::mutex> g(h.m);
    dequeue(h, q);
}

void qelem_free(zav_qelem *q) {
    if (!q) return;
    Host &h = host();
    Lock lk(h.m);
    dequeue(h, q);
    if (q->running && q->runner == std::this_thread::get_id()) {
        q->doomed = true;
        return;
    }
    h.done_cv.wait(lk, [q] { return q->running == 0; });
    dequeue(h, q);
    delete q;
}

zav_err defer(void *owner, zav_defer_fn fn, zav_symbol *s, short argc, zav_atom *argv) {
    return defer_to(false, owner, fn, s, argc, argv);
}

zav_err defer_low(void *owner, zav_defer_fn fn, zav_symbol *s, short argc, zav_atom *argv) {
    return defer_to(true, owner, fn, s, argc, argv);
}

void zav_init_main_thread(void) { g_main = pthread_self(); }

long zav_run_main_queue(void) {
    if (!is_main()) return -1;
    Host &h = host();
    Lock lk(h.m);
    long n = 0;
    while (run_one(h, lk)) ++n;
    return n;
}

void *zav_run_as_scheduler(zav_thread_fn fn, void *arg) {
    if (!fn) return nullptr;
    if (t_sched) return fn(arg);
    Host &h = host();
    Lock lk(h.m);
    if (h.quit) {  // after exit began: no scheduler thread any more
        lk.unlock();
        return fn(arg);
    }
    ensure_scheduler(h);
    Job j{fn, arg, nullptr, false};
    h.jobs.push_back(&j);
    h.sched_cv.notify_all();
    h.done_cv.wait(lk, [&j] { return j.done; });
    return j.result;
}

void zav_sched_advance(double ms) { zav_run_as_scheduler(advance_job, &ms); }

double zav_sched_time(void) {
    Host &h = host();
    std::lock_guard<std::mutex> g(h.m);
    return current_time(h) / 1e6;
}

zav_err zav_run(double ms) {
    if (!is_main()) return ZAV_ERR_GENERIC;
    Host &h = host();
    Lock lk(h.m);
    if (h.running || h.quit) return ZAV_ERR_GENERIC;
    ensure_scheduler(h);
    h.running = true;
    h.stop = false;
    h.realtime = true;
    h.real_base = Steady::now();
    h.sched_base = h.now;
    h.sched_cv.notify_all();
    bool forever = !(ms >= 0 && ms < 1e12);  // negative, NaN, or too far to matter
    Steady::time_point deadline =
        forever ? Steady::time_point::max()
                : h.real_base + std::chrono::duration_cast<Steady::duration>(
                                    std::chrono::duration<double, std::milli>(ms));
    while (!h.stop && (forever || Steady::now() < deadline)) {
        if (run_one(h, lk)) continue;
        if (forever)
            h.main_cv.wait(lk);
        else
            h.main_cv.wait_until(lk, deadline);
    }
    h.now = current_time(h);
    h.realtime = false;
    h.running = false;
    h.sched_cv.notify_all();
    return ZAV_ERR_NONE;
}

void zav_stop(void) {
    Host &h = host();
    std::lock_guard<std::mutex> g(h.m);
    h.stop = true;
    h.main_cv.notify_all();
}

}  // extern "C"
