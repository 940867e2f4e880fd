// Threads, mutexes, condition variables and time, on POSIX threads.
#include "zav.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <new>

// Puts threads, mutexes, condition variables and clocks behind opaque heap records over POSIX
// calls. A thread's record is made by systhread_create, remembered by the thread itself in
// trampoline, and freed by a successful systhread_join. Mutex and condition records live from
// their new call to their free call. Failures of the POSIX lock and wait calls are folded into one
// generic error by status, so callers can't tell their causes apart.
struct zav_systhread_rec {
    pthread_t tid;
    zav_thread_fn fn;
    void *arg;
    bool created;  // false for the stand-in handle of a thread the host did not start
};

struct zav_systhread_mutex_rec {
    pthread_mutex_t m;
};

struct zav_systhread_cond_rec {
    pthread_cond_t c;
};

namespace {

thread_local zav_systhread_rec *t_current = nullptr;

void *trampoline(void *p) {
    auto *rec = static_cast<zav_systhread_rec *>(p);
    // Must come before fn runs, so that systhread_self inside it answers the record the creator
    // holds.
    t_current = rec;
    return rec->fn(rec->arg);
}

zav_err status(int rc) { return rc == 0 ? ZAV_ERR_NONE : ZAV_ERR_GENERIC; }

double monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds and nanoseconds become milliseconds: 2 s and 500000000 ns give 2500.0. The monotonic
    // clock does not jump when the wall clock is set, so only differences have a meaning.
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

}  // namespace

extern "C" {

// Starts fn(arg) on a new thread. Priority and flags are ignored, and arg is passed on as it is,
// so what it points to must live as long as the thread uses it.
zav_err systhread_create(zav_thread_fn fn, void *arg, long stacksize, long priority, long flags,
                         zav_systhread *thread) {
    (void)priority;
    (void)flags;
    if (!fn || !thread) return ZAV_ERR_INVALID_PTR;
    auto *rec = new (std::nothrow) zav_systhread_rec{pthread_t(), fn, arg, true};
    if (!rec) return ZAV_ERR_OUT_OF_MEMORY;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // A smaller request, 0 included, leaves the default stack size in place.
    if (stacksize >= static_cast<long>(PTHREAD_STACK_MIN))
        pthread_attr_setstacksize(&attr, static_cast<size_t>(stacksize));
    // Published before the thread starts, so the thread may read it from where the creator stores it.
    *thread = rec;
    int rc = pthread_create(&rec->tid, &attr, trampoline, rec);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        *thread = nullptr;
        delete rec;
        return ZAV_ERR_GENERIC;
    }
    return ZAV_ERR_NONE;
}

// Waits for the thread to end and then frees its record, so each handle can be joined successfully
// only once and must not be used afterwards. After a failed join the record is kept.
zav_err systhread_join(zav_systhread thread, void **result) {
    if (!thread || !thread->created) return ZAV_ERR_INVALID_PTR;
    void *r = nullptr;
    if (pthread_join(thread->tid, &r) != 0) return ZAV_ERR_GENERIC;  // e.g. joining itself
    delete thread;
    if (result) *result = r;
    return ZAV_ERR_NONE;
}

zav_systhread systhread_self(void) {
    if (t_current) return t_current;
    // One record per thread, valid until that thread ends. Its created flag is false, so
    // systhread_join refuses it and never deletes this storage.
    thread_local zav_systhread_rec foreign{pthread_self(), nullptr, nullptr, false};
    return &foreign;
}

void systhread_sleep(long milliseconds) {
    if (milliseconds <= 0) {
        sched_yield();
        return;
    }
    // 1500 ms is split into 1 s and 500000000 ns, as nanosleep wants less than a second in the
    // second field.
    timespec ts{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    // An interrupted sleep leaves the remaining time in ts, so the next round sleeps only the
    // rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

zav_err systhread_mutex_new(zav_systhread_mutex *mutex, long flags) {
    if (!mutex) return ZAV_ERR_INVALID_PTR;
    *mutex = nullptr;
    auto *rec = new (std::nothrow) zav_systhread_mutex_rec;
    if (!rec) return ZAV_ERR_OUT_OF_MEMORY;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    if (flags & ZAV_SYSTHREAD_MUTEX_RECURSIVE)
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(&rec->m, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        delete rec;
        return ZAV_ERR_GENERIC;
    }
    *mutex = rec;
    return ZAV_ERR_NONE;
}

zav_err systhread_mutex_lock(zav_systhread_mutex mutex) {
    if (!mutex) return ZAV_ERR_INVALID_PTR;
    return status(pthread_mutex_lock(&mutex->m));
}

zav_err systhread_mutex_unlock(zav_systhread_mutex mutex) {
    if (!mutex) return ZAV_ERR_INVALID_PTR;
    return status(pthread_mutex_unlock(&mutex->m));
}

// Does not wait. A mutex that is already taken gives the same generic error as other failures.
zav_err systhread_mutex_trylock(zav_systhread_mutex mutex) {
    if (!mutex) return ZAV_ERR_INVALID_PTR;
    return status(pthread_mutex_trylock(&mutex->m));
}

// The mutex must be unlocked and no longer in use by other threads, since its memory is released
// here.
zav_err systhread_mutex_free(zav_systhread_mutex mutex) {
    if (!mutex) return ZAV_ERR_INVALID_PTR;
    pthread_mutex_destroy(&mutex->m);
    delete mutex;
    return ZAV_ERR_NONE;
}

zav_err systhread_cond_new(zav_systhread_cond *cond, long flags) {
    (void)flags;
    if (!cond) return ZAV_ERR_INVALID_PTR;
    *cond = nullptr;
    auto *rec = new (std::nothrow) zav_systhread_cond_rec;
    if (!rec) return ZAV_ERR_OUT_OF_MEMORY;
    if (pthread_cond_init(&rec->c, nullptr) != 0) {
        delete rec;
        return ZAV_ERR_GENERIC;
    }
    *cond = rec;
    return ZAV_ERR_NONE;
}

// The caller must hold the mutex; it is released during the wait and held again on return. Wakeups
// can come without a signal, so callers need to test their condition in a loop.
zav_err systhread_cond_wait(zav_systhread_cond cond, zav_systhread_mutex mutex) {
    if (!cond || !mutex) return ZAV_ERR_INVALID_PTR;
    return status(pthread_cond_wait(&cond->c, &mutex->m));
}

zav_err systhread_cond_signal(zav_systhread_cond cond) {
    if (!cond) return ZAV_ERR_INVALID_PTR;
    return status(pthread_cond_signal(&cond->c));
}

zav_err systhread_cond_broadcast(zav_systhread_cond cond) {
    if (!cond) return ZAV_ERR_INVALID_PTR;
    return status(pthread_cond_broadcast(&cond->c));
}

// No thread may still be waiting on cond when it is freed.
zav_err systhread_cond_free(zav_systhread_cond cond) {
    if (!cond) return ZAV_ERR_INVALID_PTR;
    pthread_cond_destroy(&cond->c);
    delete cond;
    return ZAV_ERR_NONE;
}

long sysparallel_processorcount(void) {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf answers -1 when the count is unknown; callers get at least 1 and can divide by it.
    return n > 0 ? n : 1;
}

double systimer_gettime(void) { return monotonic_ms(); }

long systime_ticks(void) {
    // Sixty ticks to a second: 500 ms gives 30.
    long t = static_cast<long>(monotonic_ms() * 60.0 / 1000.0);
    // 0 is never answered: 10 ms would be 0.6, cut to 0, and becomes 1.
    return t != 0 ? t : 1;
}

}  // extern "C"
