// The parallel n-dimensional calculator: the choice between a single run and a split one, the
// split pieces, the settings and the fill-and-run helpers.
//
// One split calculation runs at a time, guarded by g_calc: it owns the shared task and stores the
// record in its workers. A caller that finds it taken (another thread's split, or a kernel calling
// back from inside a piece) computes its region single on its own thread; the result is the same.
#include <string.h>

#include <array>
#include <atomic>
#include <initializer_list>
#include <utility>

#include "kvd_error.h"
#include "kvd_parallel.h"
#include "parallel_internal.h"
#include "runtime/settings.h"

long _kvd_parallel = 0;
long _kvd_parallelthreads = 0;
long _kvd_parallelthresh = 10000;
long _kvd_paralleldebug = 0;
void *_kvd_parallel_task = nullptr;

using namespace kvd_parallel_detail;

namespace {

zav_systhread_mutex g_calc = nullptr;
// Set by a worker-count change that arrived from inside a split: the task goes at the next split.
bool g_task_stale = false;

// What the pieces of the running split read of its record, its extents and its info records, kept
// where it does not move: the caller's copies are on its stack, written afresh for every
// calculation, so every piece would fetch each of their lines from the caller's cache. The caller
// (holding g_calc, no piece running) stores only what differs from the last split, so splits in a
// row leave these lines in the pool threads' caches. g_staged_for names the record while its
// split runs, null otherwise.
struct Staged {
    kvd_parallel_ndim rec;
    long dim[KVD_MATRIX_MAXDIMCOUNT];
    kvd_matrix_info info[KVD_PARALLEL_MAXIO];
};
Staged g_staged;
std::atomic<const kvd_parallel_ndim *> g_staged_for{nullptr};

template <class T> void store_changed(T &to, const T &from) {
    if (memcmp(&to, &from, sizeof(T)) != 0) memcpy(&to, &from, sizeof(T));
}

void stage(const kvd_parallel_ndim *p) {
    store_changed(g_staged.rec, *p);
    long dim[KVD_MATRIX_MAXDIMCOUNT];
    memcpy(dim, p->dim, sizeof dim);
    store_changed(g_staged.dim, dim);
    for (long k = 0; k < p->iocount; k++)
        if (p->io[k].info) store_changed(g_staged.info[k], *p->io[k].info);
    g_staged_for.store(p, std::memory_order_release);
}

// The settings are plain words that the settings object may change at any time.
long setting(const long &v) { return __atomic_load_n(&v, __ATOMIC_RELAXED); }
void set_setting(long &v, long x) { __atomic_store_n(&v, x, __ATOMIC_RELAXED); }

// ---- calling a calculation function with its exact word list ----

using Word = void *;

template <size_t... I>
void call_words(kvd_parallel_calc_fn f, const Word *w, std::index_sequence<I...>) {
    using Fn = void (*)(decltype((void)I, Word())...);
    reinterpret_cast<Fn>(f)(w[I]...);
}

template <size_t N> void call_io(kvd_parallel_calc_fn f, const Word *w) {
    call_words(f, w, std::make_index_sequence<4 + 2 * N + 1>());
}

using Caller = void (*)(kvd_parallel_calc_fn, const Word *);

template <size_t... N> constexpr auto make_callers(std::index_sequence<N...>) {
    return std::array<Caller, sizeof...(N)>{call_io<N>...};
}

constexpr auto kCallers = make_callers(std::make_index_sequence<KVD_PARALLEL_MAXIO + 1>());

void call_calc(const kvd_parallel_ndim *p, long *dim, kvd_matrix_info *const *infos,
               char *const *datas, kvd_parallel_piece *piece) {
    Word w[4 + 2 * KVD_PARALLEL_MAXIO + 1];
    long k = 0;
    w[k++] = p->data;
    w[k++] = (Word)(intptr_t)p->dimcount;
    w[k++] = dim;
    w[k++] = (Word)(intptr_t)p->planecount;
    for (long i = 0; i < p->iocount; i++) {
        w[k++] = infos[i];
        w[k++] = datas[i];
    }
    w[k] = piece;
    kCallers[p->iocount](p->calc, w);
}

bool runnable(const kvd_parallel_ndim *p) {
    return p && p->calc && p->iocount >= 0 && p->iocount <= KVD_PARALLEL_MAXIO;
}

bool wants_split(const kvd_parallel_ndim *p) {
    if (!setting(_kvd_parallel) || p->dimcount < 2 || p->dimcount > KVD_MATRIX_MAXDIMCOUNT ||
        !p->dim || p->dim[1] < 2)
        return false;
    long thresh = setting(_kvd_parallelthresh);
    if (thresh < 1) thresh = 1;
    long cells = 1;
    for (long d = 0; d < p->dimcount; d++)
        if (p->dim[d] < 1) return false;  // no cells at all
    // A product too large for 64 bits is above any threshold.
    for (long d = 0; d < p->dimcount; d++)
        if (__builtin_mul_overflow(cells, p->dim[d], &cells)) return true;
    return cells >= thresh;
}

void drop_task() {
    if (_kvd_parallel_task) object_free(_kvd_parallel_task);
    _kvd_parallel_task = nullptr;
    __atomic_store_n(&g_task_stale, false, __ATOMIC_RELAXED);
}

}  // namespace

// ---- settings ----

void kvd_parallel_enable_set(long on) { set_setting(_kvd_parallel, on ? 1 : 0); }
void kvd_parallel_thresh_set(long cells) { set_setting(_kvd_parallelthresh, cells < 1 ? 1 : cells); }
void kvd_parallel_debug_set(long on) { set_setting(_kvd_paralleldebug, on ? 1 : 0); }

void kvd_parallel_threads_set(long count) {
    set_setting(_kvd_parallelthreads,
                count < 0 ? 0 : count > KVD_PARALLEL_MAXWORKERS ? KVD_PARALLEL_MAXWORKERS : count);
    if (!g_calc) return;
    if (inside_split()) {
        // The split that this thread serves still uses the task: it goes at the next split.
        __atomic_store_n(&g_task_stale, true, __ATOMIC_RELEASE);
        return;
    }
    systhread_mutex_lock(g_calc);
    drop_task();
    systhread_mutex_unlock(g_calc);
}

// ---- calculation ----

long kvd_parallel_ndim_single(kvd_parallel_ndim *p) {
    if (!runnable(p)) return 0;
    kvd_matrix_info *infos[KVD_PARALLEL_MAXIO];
    char *datas[KVD_PARALLEL_MAXIO];
    for (long i = 0; i < p->iocount; i++) {
        infos[i] = p->io[i].info;
        datas[i] = p->io[i].data;
    }
    long rows = p->dimcount >= 2 && p->dim ? p->dim[1] : 1;
    kvd_parallel_piece piece = {p, 1, 0, {0, 0}, {p->dim ? p->dim[0] : 0, rows}};
    call_calc(p, p->dim, infos, datas, &piece);
    if (setting(_kvd_paralleldebug)) object_post(nullptr, "parallel single");
    return 0;
}

long kvd_parallel_ndim_multi(parallel_worker *worker) {
    if (!worker || !worker->task) return 0;
    auto *p = static_cast<kvd_parallel_ndim *>(worker->data);
    // The staged copies of this record's split when it is one, else the record itself.
    const bool staged = p && g_staged_for.load(std::memory_order_acquire) == p;
    const kvd_parallel_ndim *r = staged ? &g_staged.rec : p;
    if (!runnable(r) || !r->dim) return 0;
    const long n = worker->task->workercount > 0 ? worker->task->workercount : 1;
    const long i = worker->id;
    long dim[KVD_MATRIX_MAXDIMCOUNT];
    memcpy(dim, staged ? g_staged.dim : r->dim, sizeof dim);
    const long rows = dim[1] / n;
    const long first = rows * i;
    const long count = i < n - 1 ? rows : dim[1] - rows * (n - 1);
    if (setting(_kvd_paralleldebug))
        object_post(nullptr, "wid %ld, dim %ld, offset %ld", i, count, first);
    if (count < 1) return 0;
    dim[1] = count;

    // Private copies of the records: pieces run at once and must share nothing they may write.
    kvd_matrix_info copies[KVD_PARALLEL_MAXIO];
    kvd_matrix_info *infos[KVD_PARALLEL_MAXIO];
    char *datas[KVD_PARALLEL_MAXIO];
    for (long k = 0; k < r->iocount; k++) {
        const kvd_parallel_ndim_io &io = r->io[k];
        datas[k] = io.data;
        if (!io.info) {
            infos[k] = nullptr;
            continue;
        }
        copies[k] = staged ? g_staged.info[k] : *io.info;
        infos[k] = &copies[k];
        if (!(io.flags & KVD_PARALLEL_IO_WHOLE)) {
            if (datas[k]) datas[k] += copies[k].dimstride[1] * first;
            if (copies[k].dim[1] > count) copies[k].dim[1] = count;
        }
    }
    kvd_parallel_piece piece = {p, n, i, {0, first}, {dim[0], count}};
    call_calc(r, dim, infos, datas, &piece);
    return 0;
}

long kvd_parallel_ndim_calc(kvd_parallel_ndim *p) {
    if (!runnable(p)) return 0;
    if (!wants_split(p) || !g_calc || systhread_mutex_trylock(g_calc) != ZAV_ERR_NONE)
        return kvd_parallel_ndim_single(p);
    InsideSplit inside;
    if (__atomic_load_n(&g_task_stale, __ATOMIC_ACQUIRE)) drop_task();
    if (!_kvd_parallel_task)
        _kvd_parallel_task =
            parallel_task_new(p, kvd_parallel_ndim_multi, setting(_kvd_parallelthreads));
    auto *task = static_cast<parallel_task *>(_kvd_parallel_task);
    if (!task) {
        systhread_mutex_unlock(g_calc);
        return kvd_parallel_ndim_single(p);
    }
    stage(p);
    parallel_task_run(task, p, kvd_parallel_ndim_multi);
    g_staged_for.store(nullptr, std::memory_order_relaxed);
    // The workers keep the record's address, on the caller's stack, until the next split hands over
    // its own; nothing reads it before then.
    systhread_mutex_unlock(g_calc);
    return 0;
}

namespace {

long fill_and_run(kvd_parallel_calc_fn calc, void *data, long dimcount, long *dim, long planecount,
                  std::initializer_list<kvd_parallel_ndim_io> ios) {
    kvd_parallel_ndim p;
    p.flags = 0;
    p.data = data;
    p.dimcount = dimcount;
    p.dim = dim;
    p.planecount = planecount;
    p.iocount = (long)ios.size();
    long k = 0;
    for (const kvd_parallel_ndim_io &io : ios) p.io[k++] = io;
    p.calc = calc;
    return kvd_parallel_ndim_calc(&p);
}

}  // namespace

long kvd_parallel_ndim_simplecalc1(kvd_parallel_calc_fn calc, void *data, long dimcount, long *dim,
                                   long planecount, kvd_matrix_info *info1, char *data1,
                                   long flags1) {
    return fill_and_run(calc, data, dimcount, dim, planecount, {{flags1, info1, data1}});
}

long kvd_parallel_ndim_simplecalc2(kvd_parallel_calc_fn calc, void *data, long dimcount, long *dim,
                                   long planecount, kvd_matrix_info *info1, char *data1,
                                   kvd_matrix_info *info2, char *data2, long flags1, long flags2) {
    return fill_and_run(calc, data, dimcount, dim, planecount,
                        {{flags1, info1, data1}, {flags2, info2, data2}});
}

long kvd_parallel_ndim_simplecalc3(kvd_parallel_calc_fn calc, void *data, long dimcount, long *dim,
                                   long planecount, kvd_matrix_info *info1, char *data1,
                                   kvd_matrix_info *info2, char *data2, kvd_matrix_info *info3,
                                   char *data3, long flags1, long flags2, long flags3) {
    return fill_and_run(calc, data, dimcount, dim, planecount,
                        {{flags1, info1, data1}, {flags2, info2, data2}, {flags3, info3, data3}});
}

long kvd_parallel_ndim_simplecalc4(kvd_parallel_calc_fn calc, void *data, long dimcount, long *dim,
                                   long planecount, kvd_matrix_info *info1, char *data1,
                                   kvd_matrix_info *info2, char *data2, kvd_matrix_info *info3,
                                   char *data3, kvd_matrix_info *info4, char *data4, long flags1,
                                   long flags2, long flags3, long flags4) {
    return fill_and_run(calc, data, dimcount, dim, planecount,
                        {{flags1, info1, data1},
                         {flags2, info2, data2},
                         {flags3, info3, data3},
                         {flags4, info4, data4}});
}

// ---- start-up ----

namespace {

// The settings object's messages for the calculator; each setter keeps its own locking.
void *message_parallel(void *, long v) {
    kvd_parallel_enable_set(v);
    return nullptr;
}
void *message_threads(void *, long v) {
    kvd_parallel_threads_set(v);
    return nullptr;
}
void *message_threshold(void *, long v) {
    kvd_parallel_thresh_set(v);
    return nullptr;
}
void *message_debug(void *, long v) {
    kvd_parallel_debug_set(v);
    return nullptr;
}

const kvd::settings::Message kSettings[] = {
    {{"parallel", kvd::kit::method(message_parallel), {A_LONG}}},
    {{"parallelthreads", kvd::kit::method(message_threads), {A_LONG}}},
    {{"parallelthreshold", kvd::kit::method(message_threshold), {A_LONG}}},
    {{"paralleldebug", kvd::kit::method(message_debug), {A_LONG}}, true},
};

}  // namespace

kvd_err kvd_parallel_utils_init(void) {
    static std::atomic<bool> done{false};
    if (done.exchange(true)) return KVD_ERR_NONE;
    kvd_err err = parallel_init();
    if (!g_calc && systhread_mutex_new(&g_calc, 0) != ZAV_ERR_NONE) g_calc = nullptr;
    long cpus = parallel_processorcount();
    set_setting(_kvd_parallelthreads, cpus);
    set_setting(_kvd_parallel, cpus >= 2 ? 1 : 0);
    const kvd_err messages = kvd::settings::add_messages(kSettings);
    return err ? err : messages;
}
