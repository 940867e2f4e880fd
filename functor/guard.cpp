// The functor guard (functor_guard.h states its rules). One mutex and condition variable; each
// thread counts its own holds, so re-entry never touches the shared state.
#include "functor/functor_guard.h"

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Retired {
    void *p;
    void (*free_fn)(void *);
};

struct GuardState {
    std::mutex m;
    std::condition_variable cv;
    long readers = 0;  // threads holding it shared (a thread counts once, however deep)
    bool writer = false;
    std::vector<Retired> retired;
};

GuardState &state() {
    static GuardState s;
    return s;
}

thread_local long t_shared = 0;
thread_local long t_exclusive = 0;

void free_all(std::vector<Retired> &list) {
    for (const Retired &r : list) r.free_fn(r.p);
    list.clear();
}

}  // namespace

extern "C" {

KVD_EXPORT void kvd_functor_guard_enter_shared(void) {
    if (t_shared++ > 0) return;
    GuardState &g = state();
    std::unique_lock<std::mutex> lock(g.m);
    // A writer only waiting does not hold readers back: a calculation nested in another, on a
    // worker of the outer one, must get in while the outer one waits for it. The exclusive
    // holder itself reads inside its own hold.
    if (t_exclusive == 0) g.cv.wait(lock, [&] { return !g.writer; });
    g.readers++;
}

KVD_EXPORT void kvd_functor_guard_leave_shared(void) {
    if (t_shared <= 0 || --t_shared > 0) return;
    GuardState &g = state();
    std::vector<Retired> due;
    {
        std::lock_guard<std::mutex> lock(g.m);
        if (--g.readers == 0) {
            due.swap(g.retired);
            g.cv.notify_all();
        }
    }
    free_all(due);
}

KVD_EXPORT kvd_err kvd_functor_guard_enter_exclusive(void) {
    if (t_shared > 0) return KVD_ERR_GENERIC;
    if (t_exclusive++ > 0) return KVD_ERR_NONE;
    GuardState &g = state();
    std::unique_lock<std::mutex> lock(g.m);
    g.cv.wait(lock, [&] { return !g.writer && g.readers == 0; });
    g.writer = true;
    return KVD_ERR_NONE;
}

KVD_EXPORT void kvd_functor_guard_leave_exclusive(void) {
    if (t_exclusive <= 0 || --t_exclusive > 0) return;
    GuardState &g = state();
    {
        std::lock_guard<std::mutex> lock(g.m);
        g.writer = false;
    }
    g.cv.notify_all();
}

KVD_EXPORT void kvd_functor_guard_retire(void *p, void (*free_fn)(void *)) {
    if (!p || !free_fn) return;
    GuardState &g = state();
    {
        std::lock_guard<std::mutex> lock(g.m);
        if (g.readers > 0) {
            g.retired.push_back({p, free_fn});
            return;
        }
    }
    free_fn(p);
}

}  // extern "C"
