// Deferred calls: the forwarders of library methods of the deferred types and the dispatchers of
// box functions registered with them. Plain deferred calls always go through the host's defer
// (which runs them at once on the main thread); low-priority ones go to defer_low only from the
// scheduler thread while the queue state is clear, and run at once otherwise.
//
// A deferred call must not outlive its box: each one holds the box's pending record, which
// zav_kvd_obex_free marks dead, so a call that comes due after the free does nothing.
#include "hostbind/hostbind_internal.h"

#include "kvd_memory.h"
#include "kvd_object.h"

#include <atomic>
#include <new>

using namespace kvd_zav;

namespace {

// One per box that has deferred anything; kept in the box's extension entry "zav_kvd_pending".
struct Pending {
    std::atomic<long> holds{1};  // the box's own, and one per waiting call
    std::atomic<bool> live{true};
    void *box;
};

struct Call {
    Pending *pending;
    BoxFn fn;
};

void release(Pending *p) {
    if (p->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p;
}

Pending *pending_of(void *box, bool make) {
    void *v = nullptr;
    if (object_obex_lookup(box, _kvd_sym_zav_kvd_pending, &v) == ZAV_ERR_NONE && v) return static_cast<Pending *>(v);
    if (!make) return nullptr;
    // Two threads may defer for the box for the first time at once: one record wins.
    kvd_global_critical_enter();
    if (object_obex_lookup(box, _kvd_sym_zav_kvd_pending, &v) != ZAV_ERR_NONE || !v) {
        auto *p = new (std::nothrow) Pending;
        if (p) {
            p->box = box;
            if (object_obex_storeflags(box, _kvd_sym_zav_kvd_pending, p, ZAV_OBEX_NOT_OWNED) != ZAV_ERR_NONE) {
                delete p;
                p = nullptr;
            }
        }
        v = p;
    }
    kvd_global_critical_exit();
    return static_cast<Pending *>(v);
}

void run_call(void *owner, zav_symbol *s, long argc, zav_atom *argv) {
    auto *c = static_cast<Call *>(owner);
    Pending *p = c->pending;
    BoxFn fn = c->fn;
    delete c;
    if (p->live.load(std::memory_order_acquire) && object_valid(p->box)) fn(p->box, s, argc, argv);
    release(p);
}

template <class F> BoxFn box_fn(F f) { return reinterpret_cast<BoxFn>(reinterpret_cast<void (*)()>(f)); }

}  // namespace

namespace kvd_zav {

bool queues_calls() { return __atomic_load_n(&_zav_kvd_queuestate, __ATOMIC_RELAXED) == 0 && sched_isinpoll(); }

zav_err defer_for_box(void *box, BoxFn fn, zav_symbol *s, long argc, zav_atom *argv, bool low) {
    if (!box || !fn) return ZAV_ERR_INVALID_PTR;
    if (!count_fits(box, argc)) return ZAV_ERR_GENERIC;
    Pending *p = pending_of(box, true);
    if (!p) return ZAV_ERR_OUT_OF_MEMORY;
    auto *c = new (std::nothrow) Call{p, fn};
    if (!c) return ZAV_ERR_OUT_OF_MEMORY;
    p->holds.fetch_add(1, std::memory_order_relaxed);
    short n = short(argc < 0 ? 0 : argc);
    zav_err e = low ? defer_low(c, run_call, s, n, argv) : defer(c, run_call, s, n, argv);
    if (e != ZAV_ERR_NONE) {
        delete c;
        release(p);
    }
    return e;
}

void drop_pending(void *box) {
    Pending *p = pending_of(box, false);
    if (!p) return;
    object_obex_storeflags(box, _kvd_sym_zav_kvd_pending, nullptr, ZAV_OBEX_NOT_OWNED);
    p->live.store(false, std::memory_order_release);
    release(p);
}

}  // namespace kvd_zav

// ---- library methods of the deferred types ----

void *zav_kvd_defer_method(void *box, zav_symbol *s, long argc, zav_atom *argv) {
    defer_for_box(box, box_fn(zav_kvd_defer_method_doit), s, argc, argv, false);
    return nullptr;
}

void *zav_kvd_defer_method_doit(void *box, zav_symbol *s, long argc, zav_atom *argv) {
    // A list method of the inner object: the host hands it (count, atoms).
    if (void *inner = zav_kvd_obex_kvdob_get(box)) kvd_object_method(inner, s, argc, argv);
    return nullptr;
}

void *zav_kvd_defer_low_method(void *box, zav_symbol *s, long argc, zav_atom *argv) {
    if (queues_calls()) defer_for_box(box, box_fn(zav_kvd_defer_method_doit), s, argc, argv, true);
    else zav_kvd_defer_method_doit(box, s, argc, argv);
    return nullptr;
}

// ---- box functions of the deferred types ----

void *zav_defer_method(void *box, zav_symbol *s, long argc, zav_atom *argv) {
    if (!box) return nullptr;
    if (zav_method partner = zgetfn(box, format_name("%s_defer", s)))
        defer_for_box(box, box_fn(partner), s, argc, argv, false);
    return nullptr;
}

void *zav_defer_low_method(void *box, zav_symbol *s, long argc, zav_atom *argv) {
    if (!box) return nullptr;
    zav_method partner = zgetfn(box, format_name("%s_defer", s));
    if (!partner) return nullptr;
    if (queues_calls()) defer_for_box(box, box_fn(partner), s, argc, argv, true);
    else box_fn(partner)(box, s, argc, argv);
    return nullptr;
}
