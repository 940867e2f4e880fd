// Split-calculation tasks, their workers and the three pools of worker threads.
//
// A task of n workers hands workers 0..n-2 to slots 0..n-2 of its pool and runs worker n-1 on the
// calling thread, then waits until every handed slot reports its piece done. The hand-off is one
// step of the pool's generation word: the caller stores the tickets of the slots it hands a worker
// (the new generation) beside that word, on its line, then steps the word; so a split costs the
// caller one line written, and each pool thread one line read. A pool thread waits for the step,
// runs its slot's worker when its ticket is one it has not run, and reports the ticket done on its
// own slot, which the caller reads. Both waits spin briefly (a split usually follows the last one
// closely, and waking a sleeping thread costs tens of microseconds) and then sleep on a word
// (futex wait and wake: no mutex, no condition variable per thread). A slot is given a new worker
// only after it reported the last one done, that is after its thread let go of it.
#include <sched.h>
#include <string.h>

#include <atomic>
#include <bit>
#include <chrono>

#include "kvd_attr.h"
#include "kvd_error.h"
#include "kvd_object.h"
#include "kvd_parallel.h"
#include "kvd_symbols.h"
#include "parallel_internal.h"
#include "runtime/kit_class.h"

void *_parallel_task_class = nullptr;
void *_parallel_worker_class = nullptr;

namespace kvd_parallel_detail {

int &inside_split() {
    static thread_local int depth = 0;
    return depth;
}

}  // namespace kvd_parallel_detail

using namespace kvd_parallel_detail;

namespace {

constexpr long kSlots = 8;

// How long a wait spins before it sleeps. A pool thread that has finished its piece keeps watching
// for the next split that long, the caller for the pieces of the others: waking a sleeping thread
// costs tens of microseconds here (more in a virtual machine), a split of a small frame a few.
// Short enough that an idle calculator costs nothing measurable.
constexpr auto kThreadSpin = std::chrono::microseconds(300);
constexpr auto kCallerSpin = std::chrono::microseconds(300);
// Every this many turns a spinning thread lets others run: on a loaded machine the thread it
// waits for may need the processor it spins on.
constexpr int kYieldTurns = 64;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins until done() holds, for at most `spin`; false when it did not.
template <class Done> bool spin_until(Done done, std::chrono::microseconds spin) {
    if (done()) return true;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1;; i++) {
        relax();
        if (done()) return true;
        if (i % kYieldTurns != 0) continue;
        if (std::chrono::steady_clock::now() - start >= spin) return false;
        sched_yield();
    }
}

// The first value of w other than old: spinning for at most `spin`, then asleep on the word.
uint32_t await_change(const std::atomic<uint32_t> &w, uint32_t old, std::chrono::microseconds spin) {
    uint32_t v = old;
    if (spin_until([&] { return (v = w.load(std::memory_order_acquire)) != old; }, spin)) return v;
    for (;;) {
        w.wait(old, std::memory_order_acquire);
        v = w.load(std::memory_order_acquire);
        if (v != old) return v;
    }
}

struct parallel_thread_pool;

// Each slot on a line of its own: a thread reports on its slot while its neighbours report on theirs.
struct alignas(64) parallel_thread_slot {
    zav_systhread thread;
    parallel_worker *worker;         // the worker of the slot's ticket; set by the caller
    std::atomic<uint32_t> done;      // the last ticket whose worker has finished
    uint32_t start_generation;       // what a new thread starts from (set before it is made)
    parallel_thread_pool *pool;
};

struct parallel_thread_pool {
    parallel_thread_slot slots[kSlots];
    // What the caller writes for a split, on one line: each handed slot's ticket (the generation it
    // was handed for), then the generation itself.
    alignas(64) std::atomic<uint32_t> generation;
    std::atomic<uint32_t> ticket[kSlots];
    // The caller sleeps on `finished` once it has spun long enough; a thread that finishes a piece
    // while `caller_waits` is set steps it. (Each thread reports on its own slot otherwise, so the
    // pieces' ends are not serialised on one word.)
    alignas(64) std::atomic<bool> caller_waits;
    std::atomic<uint32_t> finished;
    // Held for the whole of one execution: slots serve one task at a time, so a second task
    // that finds the pool busy runs its workers on its own thread.
    zav_systhread_mutex busy;
    bool ready;
};

parallel_thread_pool g_pools[3];

void parallel_thread_pool_init(parallel_thread_pool *pool) {
    pool->generation.store(0, std::memory_order_relaxed);
    pool->caller_waits.store(false, std::memory_order_relaxed);
    pool->finished.store(0, std::memory_order_relaxed);
    for (std::atomic<uint32_t> &t : pool->ticket) t.store(0, std::memory_order_relaxed);
    for (parallel_thread_slot &s : pool->slots) {
        s.thread = nullptr;
        s.worker = nullptr;
        s.done.store(0, std::memory_order_relaxed);
        s.start_generation = 0;
        s.pool = pool;
    }
    pool->ready = systhread_mutex_new(&pool->busy, 0) == ZAV_ERR_NONE;
}

double bench_time(const parallel_task *task) {
    return task && task->benchmark ? systimer_gettime() : 0.0;
}

// Stores a begin or end time. Not benchmarking, the time stays 0 and is not stored again: the
// store would take the line of the task or worker from the threads that read it next.
void set_time(double &field, const parallel_task *task) {
    const double t = bench_time(task);
    if (std::bit_cast<uint64_t>(field) != std::bit_cast<uint64_t>(t)) field = t;
}

void *parallel_threadproc(void *arg) {
    auto *slot = static_cast<parallel_thread_slot *>(arg);
    parallel_thread_pool *pool = slot->pool;
    const std::atomic<uint32_t> &ticket = pool->ticket[slot - pool->slots];
    uint32_t seen = slot->start_generation;
    for (;;) {
        seen = await_change(pool->generation, seen, kThreadSpin);
        // A ticket may run ahead of the generation this thread saw (the caller stores it first);
        // either way each ticket is run once.
        const uint32_t t = ticket.load(std::memory_order_acquire);
        if (t == slot->done.load(std::memory_order_relaxed)) continue;
        {
            InsideSplit inside;
            parallel_worker_execute(slot->worker);
        }
        // Sequentially consistent with the caller's flag and its reading of the slots: either the
        // caller sees this piece done, or this thread sees the caller asleep and wakes it.
        slot->done.store(t, std::memory_order_seq_cst);
        if (pool->caller_waits.load(std::memory_order_seq_cst)) {
            pool->finished.fetch_add(1, std::memory_order_release);
            pool->finished.notify_all();
        }
    }
    return nullptr;
}

// Starts the slot's thread unless it has one.
bool parallel_thread_init(parallel_thread_slot *slot) {
    if (slot->thread) return true;
    slot->start_generation = slot->pool->generation.load(std::memory_order_relaxed);
    return systhread_create(parallel_threadproc, slot, 0, 0, 0, &slot->thread) == ZAV_ERR_NONE;
}

parallel_thread_pool *pool_for(const parallel_task *task) {
    return &g_pools[task->priority == 4 ? 1 : task->priority == 8 ? 2 : 0];
}

// Every worker on the calling thread, in index order.
void run_in_turn(parallel_worker **workers, long n) {
    for (long i = 0; i < n; i++)
        if (workers[i]) parallel_worker_execute(workers[i]);
}

// Handed slots whose piece has not finished: the pool's running count.
long running(const parallel_thread_pool *pool, const bool *handed) {
    long n = 0;
    for (long i = 0; i < kSlots; i++)
        n += handed[i] && pool->slots[i].done.load(std::memory_order_seq_cst) !=
                              pool->ticket[i].load(std::memory_order_relaxed);
    return n;
}

void await_pieces(parallel_thread_pool *pool, const bool *handed) {
    if (spin_until([&] { return !running(pool, handed); }, kCallerSpin)) return;
    for (;;) {
        const uint32_t f = pool->finished.load(std::memory_order_acquire);
        pool->caller_waits.store(true, std::memory_order_seq_cst);
        if (!running(pool, handed)) break;
        pool->finished.wait(f, std::memory_order_acquire);
    }
    pool->caller_waits.store(false, std::memory_order_relaxed);
}

void run_on_pool(parallel_thread_pool *pool, parallel_worker **workers, long n) {
    bool all[kSlots];
    for (bool &b : all) b = true;
    if (const long left = running(pool, all)) {
        object_error(nullptr,
                     "our pool count isn't zero (%ld), must be calling from the wrong "
                     "thread...living dangerously",
                     left);
        for (long i = 0; i < kSlots; i++)
            pool->slots[i].done.store(pool->ticket[i].load(std::memory_order_relaxed),
                                      std::memory_order_relaxed);
    }

    // Which slots take a worker: those whose thread runs (or can be started). A piece whose slot
    // has no thread is computed here after our own.
    bool handed[kSlots] = {}, inline_run[kSlots] = {};
    bool any = false;
    for (long i = 0; i < n - 1; i++) {
        if (!workers[i]) continue;
        handed[i] = parallel_thread_init(&pool->slots[i]);
        inline_run[i] = !handed[i];
        any = any || handed[i];
    }
    const uint32_t g = pool->generation.load(std::memory_order_relaxed) + 1;
    for (long i = 0; i < n - 1; i++) {
        if (!handed[i]) continue;
        // Splits in a row hand a slot the same worker: the slot's line stays with its thread.
        if (pool->slots[i].worker != workers[i]) pool->slots[i].worker = workers[i];
        pool->ticket[i].store(g, std::memory_order_release);
    }
    if (any) {
        pool->generation.store(g, std::memory_order_release);
        pool->generation.notify_all();
    }

    if (workers[n - 1]) parallel_worker_execute(workers[n - 1]);
    for (long i = 0; i < n - 1; i++)
        if (inline_run[i]) parallel_worker_execute(workers[i]);
    await_pieces(pool, handed);
}

void *task_new_method(void *data, void *proc, void *count) {
    return parallel_task_new(data, reinterpret_cast<parallel_workerproc_fn>(proc),
                             (long)(intptr_t)count);
}

void *worker_new_method(void *data, void *proc, void *task) {
    return parallel_worker_new(data, reinterpret_cast<parallel_workerproc_fn>(proc),
                               static_cast<parallel_task *>(task));
}

// Attributes read and written at a field of the object.
struct Field {
    const char *name;
    zav_symbol *const *type;
    size_t offset;
};
template <size_t N> void add_fields(void *c, const Field (&fields)[N]) {
    for (const Field &f : fields) kvd::kit::add_attr(c, kvd::kit::offset_attr(f.name, *f.type, 0, f.offset));
}

}  // namespace

// ---- tasks ----

parallel_task *parallel_task_new(void *data, parallel_workerproc_fn workerproc, long workercount) {
    if (!workerproc) return nullptr;
    long n = workercount < 1 ? parallel_processorcount() : workercount;
    if (n > KVD_PARALLEL_MAXWORKERS) n = KVD_PARALLEL_MAXWORKERS;
    if (n < 1) n = 1;
    auto *t = static_cast<parallel_task *>(kvd::kit::object_alloc(&_parallel_task_class));
    if (!t) return nullptr;
    t->data = data;
    t->workerproc = workerproc;
    t->workercount = n;
    t->workers = linklist_new();
    if (!t->workers) {
        object_free(t);
        return nullptr;
    }
    for (long i = 0; i < n; i++) {
        parallel_worker *w = parallel_worker_new(data, workerproc, t);
        if (!w) {
            object_free(t);
            return nullptr;
        }
        w->id = i;
        linklist_append(t->workers, w);
    }
    return t;
}

void parallel_task_free(parallel_task *task) {
    if (task && task->workers) {
        object_free(task->workers);
        task->workers = nullptr;
    }
}

namespace {

struct StoreArg {
    void *data;
    parallel_workerproc_fn proc;
    bool is_proc;
};

void store_in_worker(void *o, void *arg) {
    auto *w = static_cast<parallel_worker *>(o);
    auto *s = static_cast<StoreArg *>(arg);
    if (!w) return;
    // A store of the value already there would still take the line from the pool thread that
    // reads it next: splits in a row hand over the same record and procedure.
    if (s->is_proc) {
        if (w->workerproc != s->proc) w->workerproc = s->proc;
    } else if (w->data != s->data) {
        w->data = s->data;
    }
}

}  // namespace

kvd_err parallel_task_data(parallel_task *task, void *data) {
    if (!task) return KVD_ERR_INVALID_PTR;
    if (task->data != data) task->data = data;
    StoreArg a{data, nullptr, false};
    if (task->workers) linklist_funall(task->workers, store_in_worker, &a);
    return KVD_ERR_NONE;
}

kvd_err parallel_task_workerproc(parallel_task *task, parallel_workerproc_fn proc) {
    if (!task) return KVD_ERR_INVALID_PTR;
    if (task->workerproc != proc) task->workerproc = proc;
    StoreArg a{nullptr, proc, true};
    if (task->workers) linklist_funall(task->workers, store_in_worker, &a);
    return KVD_ERR_NONE;
}

namespace {

// Runs the task's workers, given as read from its list, and waits for them.
void execute_workers(parallel_task *task, parallel_worker **workers, long n) {
    if (n > task->workercount) n = task->workercount;
    set_time(task->begintime, task);
    parallel_thread_pool *pool = pool_for(task);
    if (n >= 2 && pool->ready && systhread_mutex_trylock(pool->busy) == ZAV_ERR_NONE) {
        run_on_pool(pool, workers, n);
        systhread_mutex_unlock(pool->busy);
    } else {
        run_in_turn(workers, n);
    }
    set_time(task->endtime, task);
}

long list_workers(const parallel_task *task, parallel_worker **workers) {
    return task->workers ? linklist_makearray(task->workers, (void **)workers, KVD_PARALLEL_MAXWORKERS)
                         : 0;
}

}  // namespace

kvd_err parallel_task_execute(parallel_task *task) {
    if (!task) return KVD_ERR_INVALID_PTR;
    parallel_worker *workers[KVD_PARALLEL_MAXWORKERS] = {};
    execute_workers(task, workers, list_workers(task, workers));
    return KVD_ERR_NONE;
}

kvd_err kvd_parallel_detail::parallel_task_run(parallel_task *task, void *data,
                                               parallel_workerproc_fn proc) {
    if (!task) return KVD_ERR_INVALID_PTR;
    parallel_worker *workers[KVD_PARALLEL_MAXWORKERS] = {};
    const long n = list_workers(task, workers);
    StoreArg d{data, nullptr, false}, w{nullptr, proc, true};
    if (task->data != data) task->data = data;
    if (task->workerproc != proc) task->workerproc = proc;
    for (long i = 0; i < n; i++) {
        store_in_worker(workers[i], &d);
        store_in_worker(workers[i], &w);
    }
    execute_workers(task, workers, n);
    return KVD_ERR_NONE;
}

kvd_err parallel_task_cancel(parallel_task *task) {
    if (!task) return KVD_ERR_INVALID_PTR;
    task->cancel = 1;
    return KVD_ERR_NONE;
}

void parallel_task_benchprint(parallel_task *task) {
    if (!task) return;
    kvd_object_post(task, "PARALLEL BENCH");
    kvd_object_post(task, "PROCESSOR COUNT: %ld", parallel_processorcount());
    kvd_object_post(task, "WORKER COUNT: %ld", task->workercount);
    kvd_object_post(task, "TOTAL TASK TIME:  %f", task->endtime - task->begintime);
    double sum = 0;
    for (long i = 0; i < task->workercount; i++) {
        auto *w = task->workers
                      ? static_cast<parallel_worker *>(linklist_getindex(task->workers, i))
                      : nullptr;
        if (!w) {
            kvd_object_post(task, "error trying to print worker[%ld]", i);
            continue;
        }
        double t = w->endtime - w->begintime;
        sum += t;
        kvd_object_post(task, "WORKER[%ld] TIME:  %f", i, t);
    }
    kvd_object_post(task, "AVERAGE WORKER TIME: %f",
                    task->workercount > 0 ? sum / (double)task->workercount : 0.0);
}

// ---- workers ----

parallel_worker *parallel_worker_new(void *data, parallel_workerproc_fn workerproc,
                                     parallel_task *task) {
    if (!workerproc || !task) return nullptr;
    auto *w = static_cast<parallel_worker *>(kvd::kit::object_alloc(&_parallel_worker_class));
    if (!w) return nullptr;
    w->data = data;
    w->workerproc = workerproc;
    w->task = task;
    return w;
}

void parallel_worker_free(parallel_worker *) {}

kvd_err parallel_worker_execute(parallel_worker *worker) {
    if (!worker) return KVD_ERR_INVALID_PTR;
    set_time(worker->begintime, worker->task);
    if (worker->workerproc) worker->workerproc(worker);
    set_time(worker->endtime, worker->task);
    return KVD_ERR_NONE;
}

long parallel_processorcount(void) { return sysparallel_processorcount(); }

// ---- set-up ----

kvd_err kvd_parallel_detail::parallel_init() {
    using kvd::kit::method;
    static const kvd::kit::Method task_methods[] = {
        {"execute", method(parallel_task_execute), {}},
        {"cancel", method(parallel_task_cancel), {}},
        {"workerproc", method(parallel_task_workerproc), {A_CANT}},
        {"data", method(parallel_task_data), {A_CANT}},
    };
    static const Field task_fields[] = {
        {"priority", &_kvd_sym_char, offsetof(parallel_task, priority)},
        {"benchmark", &_kvd_sym_char, offsetof(parallel_task, benchmark)},
        {"iteration", &_kvd_sym_long, offsetof(parallel_task, iteration)},
        {"begintime", &_kvd_sym_float64, offsetof(parallel_task, begintime)},
        {"endtime", &_kvd_sym_float64, offsetof(parallel_task, endtime)},
    };
    static const kvd::kit::Method worker_methods[] = {{"execute", method(parallel_worker_execute), {}}};
    static const Field worker_fields[] = {
        {"id", &_kvd_sym_long, offsetof(parallel_worker, id)},
        {"begintime", &_kvd_sym_float64, offsetof(parallel_worker, begintime)},
        {"endtime", &_kvd_sym_float64, offsetof(parallel_worker, endtime)},
    };
    void *tc = kvd::kit::class_new(
        {"parallel_task", method(task_new_method), method(parallel_task_free), long(sizeof(parallel_task))},
        task_methods);
    if (tc) {
        add_fields(tc, task_fields);
        class_register(_kvd_sym_nobox, (zav_class *)tc);
        _parallel_task_class = tc;
    }
    void *wc = kvd::kit::class_new(
        {"parallel_worker", method(worker_new_method), method(parallel_worker_free), long(sizeof(parallel_worker))},
        worker_methods);
    if (wc) {
        add_fields(wc, worker_fields);
        class_register(_kvd_sym_nobox, (zav_class *)wc);
        _parallel_worker_class = wc;
    }
    for (parallel_thread_pool &p : g_pools) parallel_thread_pool_init(&p);
    return tc && wc ? KVD_ERR_NONE : KVD_ERR_GENERIC;
}
