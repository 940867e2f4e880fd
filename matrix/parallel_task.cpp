// Split-calculation tasks, their workers and the three pools of worker threads.
//
// A task of n workers hands workers 0..n-2 to slots 0..n-2 of its pool and runs worker n-1 on the
// calling thread, then waits for the pool's count of running slots to fall to 0. Each pool thread
// holds its slot mutex except inside its condition wait, so a slot is only handed a new worker
// once its thread is back waiting. Lock order: slot mutex before pool mutex.
#include <string.h>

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

struct parallel_thread_pool;

struct parallel_thread_slot {
    zav_systhread thread;
    zav_systhread_mutex mutex;
    zav_systhread_cond cond;
    parallel_worker *worker;
    long state;  // 0 idle, 1 run requested, 2 done
    parallel_thread_pool *pool;
};

struct parallel_thread_pool {
    parallel_thread_slot slots[kSlots];
    long count;  // started slots that have not finished; under mutex
    zav_systhread_mutex mutex;
    zav_systhread_cond cond;
    // Held for the whole of one execution: slots serve one task at a time, so a second task
    // that finds the pool busy runs its workers on its own thread.
    zav_systhread_mutex busy;
    bool ready;
};

parallel_thread_pool g_pools[3];

bool make_mutex_cond(zav_systhread_mutex *m, zav_systhread_cond *c) {
    if (systhread_mutex_new(m, 0) != ZAV_ERR_NONE) return false;
    return !c || systhread_cond_new(c, 0) == ZAV_ERR_NONE;
}

void parallel_thread_pool_init(parallel_thread_pool *pool) {
    pool->count = 0;
    bool ok = make_mutex_cond(&pool->mutex, &pool->cond) && make_mutex_cond(&pool->busy, nullptr);
    for (parallel_thread_slot &s : pool->slots) {
        s.thread = nullptr;
        s.worker = nullptr;
        s.state = 0;
        s.pool = pool;
        ok = make_mutex_cond(&s.mutex, &s.cond) && ok;
    }
    pool->ready = ok;
}

double bench_time(const parallel_task *task) {
    return task && task->benchmark ? systimer_gettime() : 0.0;
}

void *parallel_threadproc(void *arg) {
    auto *slot = static_cast<parallel_thread_slot *>(arg);
    parallel_thread_pool *pool = slot->pool;
    systhread_mutex_lock(slot->mutex);
    for (;;) {
        while (slot->state != 1) systhread_cond_wait(slot->cond, slot->mutex);
        {
            InsideSplit inside;
            parallel_worker_execute(slot->worker);
        }
        slot->state = 2;
        systhread_mutex_lock(pool->mutex);
        pool->count--;
        systhread_cond_broadcast(pool->cond);
        systhread_mutex_unlock(pool->mutex);
    }
    return nullptr;
}

bool parallel_thread_init(parallel_thread_slot *slot) {
    if (slot->thread) return true;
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

void run_on_pool(parallel_thread_pool *pool, parallel_worker **workers, long n) {
    systhread_mutex_lock(pool->mutex);
    if (pool->count != 0) {
        object_error(nullptr,
                     "our pool count isn't zero (%ld), must be calling from the wrong "
                     "thread...living dangerously",
                     pool->count);
        pool->count = 0;
    }
    systhread_mutex_unlock(pool->mutex);

    bool inline_run[kSlots] = {};
    for (long i = 0; i < n - 1; i++) {
        if (!workers[i]) continue;
        parallel_thread_slot *slot = &pool->slots[i];
        systhread_mutex_lock(pool->mutex);
        pool->count++;
        systhread_mutex_unlock(pool->mutex);
        systhread_mutex_lock(slot->mutex);
        bool started = parallel_thread_init(slot);
        if (started) {
            slot->worker = workers[i];
            slot->state = 1;
        }
        systhread_mutex_unlock(slot->mutex);
        if (started) {
            systhread_cond_signal(slot->cond);
        } else {
            // No thread for this slot: the piece is computed here after our own.
            systhread_mutex_lock(pool->mutex);
            pool->count--;
            systhread_mutex_unlock(pool->mutex);
            inline_run[i] = true;
        }
    }
    if (workers[n - 1]) parallel_worker_execute(workers[n - 1]);
    for (long i = 0; i < n - 1; i++)
        if (inline_run[i]) parallel_worker_execute(workers[i]);

    systhread_mutex_lock(pool->mutex);
    while (pool->count > 0) systhread_cond_wait(pool->cond, pool->mutex);
    systhread_mutex_unlock(pool->mutex);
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
    if (s->is_proc)
        w->workerproc = s->proc;
    else
        w->data = s->data;
}

}  // namespace

kvd_err parallel_task_data(parallel_task *task, void *data) {
    if (!task) return KVD_ERR_INVALID_PTR;
    task->data = data;
    StoreArg a{data, nullptr, false};
    if (task->workers) linklist_funall(task->workers, store_in_worker, &a);
    return KVD_ERR_NONE;
}

kvd_err parallel_task_workerproc(parallel_task *task, parallel_workerproc_fn proc) {
    if (!task) return KVD_ERR_INVALID_PTR;
    task->workerproc = proc;
    StoreArg a{nullptr, proc, true};
    if (task->workers) linklist_funall(task->workers, store_in_worker, &a);
    return KVD_ERR_NONE;
}

kvd_err parallel_task_execute(parallel_task *task) {
    if (!task) return KVD_ERR_INVALID_PTR;
    parallel_worker *workers[KVD_PARALLEL_MAXWORKERS] = {};
    long n = task->workers ? linklist_makearray(task->workers, (void **)workers,
                                                KVD_PARALLEL_MAXWORKERS)
                           : 0;
    if (n > task->workercount) n = task->workercount;
    task->begintime = bench_time(task);
    parallel_thread_pool *pool = pool_for(task);
    if (n >= 2 && pool->ready && systhread_mutex_trylock(pool->busy) == ZAV_ERR_NONE) {
        run_on_pool(pool, workers, n);
        systhread_mutex_unlock(pool->busy);
    } else {
        run_in_turn(workers, n);
    }
    task->endtime = bench_time(task);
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
    worker->begintime = bench_time(worker->task);
    if (worker->workerproc) worker->workerproc(worker);
    worker->endtime = bench_time(worker->task);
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
