#ifndef ZAV_SCHED_H
#define ZAV_SCHED_H
/* Threads, time and queues. The host runs two threads of its own: the main thread, which runs the
 * main queue (queue elements and deferred calls), and the scheduler thread, which fires clocks.
 * Every function here may be called from any thread. */

#include "zav.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- threads ---- */
typedef struct zav_systhread_rec *zav_systhread;
typedef void *(*zav_thread_fn)(void *arg);

/* Starts fn(arg) on a new thread; *thread is set before the thread starts. stacksize 0 (or below
 * the system minimum) takes the default; priority and flags are accepted and ignored. The thread
 * may outlive its creator; systhread_join waits for it and frees the handle. */
ZAV_EXPORT zav_err systhread_create(zav_thread_fn fn, void *arg, long stacksize, long priority,
                                    long flags, zav_systhread *thread);
ZAV_EXPORT zav_err systhread_join(zav_systhread thread, void **result);  /* result may be null */
ZAV_EXPORT zav_systhread systhread_self(void);  /* the handle, or a per-thread one for others */
ZAV_EXPORT long systhread_ismainthread(void);
ZAV_EXPORT long systhread_istimerthread(void);  /* the scheduler thread */
ZAV_EXPORT void systhread_sleep(long milliseconds);

/* Mutexes: flags 0 (plain) or ZAV_SYSTHREAD_MUTEX_RECURSIVE. trylock answers 0 when it took the
 * lock. A mutex must be unlocked when freed. */
#define ZAV_SYSTHREAD_MUTEX_RECURSIVE 1
typedef struct zav_systhread_mutex_rec *zav_systhread_mutex;
ZAV_EXPORT zav_err systhread_mutex_new(zav_systhread_mutex *mutex, long flags);
ZAV_EXPORT zav_err systhread_mutex_lock(zav_systhread_mutex mutex);
ZAV_EXPORT zav_err systhread_mutex_unlock(zav_systhread_mutex mutex);
ZAV_EXPORT zav_err systhread_mutex_trylock(zav_systhread_mutex mutex);
ZAV_EXPORT zav_err systhread_mutex_free(zav_systhread_mutex mutex);

/* Condition variables (flags unused). */
typedef struct zav_systhread_cond_rec *zav_systhread_cond;
ZAV_EXPORT zav_err systhread_cond_new(zav_systhread_cond *cond, long flags);
ZAV_EXPORT zav_err systhread_cond_wait(zav_systhread_cond cond, zav_systhread_mutex mutex);
ZAV_EXPORT zav_err systhread_cond_signal(zav_systhread_cond cond);
ZAV_EXPORT zav_err systhread_cond_broadcast(zav_systhread_cond cond);
ZAV_EXPORT zav_err systhread_cond_free(zav_systhread_cond cond);

ZAV_EXPORT long sysparallel_processorcount(void);  /* at least 1 */

/* ---- time ---- */
ZAV_EXPORT double systimer_gettime(void);  /* milliseconds of a monotonic clock */
ZAV_EXPORT long systime_ticks(void);       /* 60 per second, never 0 */

/* ---- clocks: fn(owner) runs on the scheduler thread when the delay has passed ---- */
typedef void (*zav_task_fn)(void *owner);
typedef struct zav_clock zav_clock;
ZAV_EXPORT zav_clock *clock_new(void *owner, zav_task_fn fn);  /* null for a null fn */
/* (Re)arms the clock for the scheduler time now + milliseconds (negative counts as 0). A clock
 * armed for 0 ms from its own or another tick fires on the next pass, not in the current one. */
ZAV_EXPORT void clock_delay(zav_clock *c, long milliseconds);
ZAV_EXPORT void clock_fdelay(zav_clock *c, double milliseconds);
ZAV_EXPORT void clock_unset(zav_clock *c);
/* Plain function, not object_free. Waits for a tick running on another thread; from inside its
 * own tick the clock goes when the tick returns. */
ZAV_EXPORT void clock_free(zav_clock *c);

/* ---- queue elements: fn(owner) runs on the main thread; a set element is queued once ---- */
typedef struct zav_qelem zav_qelem;
ZAV_EXPORT zav_qelem *qelem_new(void *owner, zav_task_fn fn);  /* null for a null fn */
ZAV_EXPORT void qelem_set(zav_qelem *q);    /* back of the main queue, unless already queued */
ZAV_EXPORT void qelem_front(zav_qelem *q);  /* front of the main queue, unless already queued */
ZAV_EXPORT void qelem_unset(zav_qelem *q);
ZAV_EXPORT void qelem_free(zav_qelem *q);   /* like clock_free for a running element */

/* ---- deferred calls: fn(owner, s, argc, argv) on the main thread with the host's own copy of the
 * atoms (argc travels as a 16-bit count; negative counts as 0). `defer` called on the main thread
 * runs at once; elsewhere it goes to the back of the main queue. `defer_low` always goes to the
 * back of the low-priority queue, which runs only when the main queue is empty. */
typedef void (*zav_defer_fn)(void *owner, zav_symbol *s, long argc, zav_atom *argv);
ZAV_EXPORT zav_err defer(void *owner, zav_defer_fn fn, zav_symbol *s, short argc, zav_atom *argv);
ZAV_EXPORT zav_err defer_low(void *owner, zav_defer_fn fn, zav_symbol *s, short argc,
                             zav_atom *argv);

ZAV_EXPORT long sched_isinpoll(void);  /* 1 on the scheduler thread */

/* ---- driving the host (tests and example programs) ---- */
/* Makes the calling thread the main thread (by default, the thread that loaded the host). */
ZAV_EXPORT void zav_init_main_thread(void);
/* Runs queued items on the calling thread until both queues are empty (a low-priority item only
 * while the main queue is empty); answers how many ran, or -1 off the main thread. */
ZAV_EXPORT long zav_run_main_queue(void);
/* On the scheduler thread: fires, in time order, the clocks due up to the scheduler time + ms, then
 * makes that the scheduler time. Scheduler time only moves here and inside zav_run. */
ZAV_EXPORT void zav_sched_advance(double ms);
ZAV_EXPORT double zav_sched_time(void);  /* milliseconds, 0 at start */
/* Runs fn(arg) on the scheduler thread, waits for it and answers its result. */
ZAV_EXPORT void *zav_run_as_scheduler(zav_thread_fn fn, void *arg);
/* Runs the host for real on the main thread: the scheduler follows real time on its own thread
 * while the calling thread drains the main queue, for ms milliseconds (negative: no limit) or until
 * zav_stop. Off the main thread or when already running: ZAV_ERR_GENERIC. */
ZAV_EXPORT zav_err zav_run(double ms);
ZAV_EXPORT void zav_stop(void);  /* ends the running zav_run, from any thread */

#ifdef __cplusplus
}
#endif

#endif
