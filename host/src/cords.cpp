// Outlets, cords and delivery: a message sent out of an outlet reaches every box corded to it at
// once, depth first, on the sending thread. The locking rule is in patcher_internal.h.
#include "patcher_internal.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>

namespace {

using zav_patch::Cord;
using zav_patch::CordArray;
using zav_patch::Proxy;

// What one thread is delivering: the innermost message each box handles (for proxy_getinlet),
// the outlets in use (an outlet deleted meanwhile is freed when its delivery ends) and the depth.
struct Frame {
    void *box;
    long inlet;
    Frame *prev;
};
struct Sending {
    zav_outlet *outlet;
    Sending *prev;
};
struct ThreadState {
    int depth;
    Frame *frame;
    Sending *sending;
    uintptr_t floor;  // the lowest frame address a delivery may start from; 1 when unknown
};
// Initial-exec: the host is loaded with the program, and every delivery reads this.
thread_local ThreadState t_state __attribute__((tls_model("initial-exec")));

// Room the deepest delivery leaves for the box it calls (a matrix calculation, say). Threads
// with little stack stop before the depth limit instead of running off their stack.
constexpr size_t kStackReserve = size_t(256) << 10;

uintptr_t stack_floor() {
    pthread_attr_t attr;
    void *lo = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 1;
    int rc = pthread_attr_getstack(&attr, &lo, &size);
    pthread_attr_destroy(&attr);
    if (rc != 0 || !lo || !size) return 1;
    return uintptr_t(lo) + std::min(kStackReserve, size / 2);
}

bool stack_low(ThreadState &ts) {
    if (!ts.floor) ts.floor = stack_floor();
    return uintptr_t(__builtin_frame_address(0)) < ts.floor;
}

bool still_sending(const zav_outlet *o) {
    for (Sending *s = t_state.sending; s; s = s->prev)
        if (s->outlet == o) return true;
    return false;
}

CordArray *array_of(long n) {
    auto *a = static_cast<CordArray *>(std::malloc(sizeof(CordArray) + sizeof(Cord *) * size_t(n > 0 ? n - 1 : 0)));
    if (a) a->n = n;
    return a;
}

// Caller holds the patch lock. The old array stays readable for deliveries still using it.
void publish(zav_outlet *o, CordArray *a) {
    if (CordArray *old = o->cords.exchange(a, std::memory_order_acq_rel)) o->retired.push_back(old);
}

void destroy(zav_outlet *o) {
    std::free(o->cords.load());
    for (CordArray *a : o->retired) std::free(a);
    delete o;
}

std::vector<Cord *> *incoming_list(Cord *c) {
    if (c->proxy) return c->proxy->incoming;
    zav_patch::BoxIO *io = zav_patch::io_of(c->to, false);
    return io ? &io->incoming : nullptr;
}

// Caller holds the patch lock.
zav_outlet *place_outlet(void *box, zav_symbol *name, zav_symbol *type, long at) {
    zav_patch::BoxIO *io = zav_patch::io_of(box, true);
    if (!io) return nullptr;
    auto *o = new zav_outlet;
    o->owner = box;
    o->name = name;
    o->type = type;
    io->outlets.insert(io->outlets.begin() + at, o);
    return o;
}

zav_symbol *sym_or_null(const char *text) { return text ? gensym(text) : nullptr; }

// The rare ends of a delivery, kept out of its way.
[[gnu::cold, gnu::noinline]] void report_unanswered(void *box, zav_symbol *s) {
    object_error(box, "doesn't understand \"%s\"", s->s_name);
}

[[gnu::cold, gnu::noinline]] void report_freed(const Cord *c, zav_symbol *s) {
    object_error(nullptr, "cord from %s to %s: %s was freed, \"%s\" not delivered", c->from_label->s_name,
                 c->to_label->s_name, c->to_label->s_name, s->s_name);
}

[[gnu::cold, gnu::noinline]] void report_overflow(zav_outlet *o) { object_error(o->owner, "stack overflow"); }

inline bool deliver_on(ThreadState &ts, void *box, Proxy *proxy, zav_symbol *s, long argc, zav_atom *argv) {
    long inlet = 0;
    if (proxy) {
        inlet = proxy->number;
        // Boxes read the field only for the inlet of the message they handle; threads delivering
        // into one box at once each see their own inlet through proxy_getinlet.
        if (proxy->field) __atomic_store_n(proxy->field, inlet, __ATOMIC_RELAXED);
    }
    Frame f{box, inlet, ts.frame};
    ts.frame = &f;
    bool unanswered = false;
    zav::typed_call(box, s, argc, argv, nullptr, &unanswered);
    ts.frame = f.prev;
    // Nothing ran, so the box is still there to be named.
    if (__builtin_expect(unanswered, 0)) report_unanswered(box, s);
    return !unanswered;
}

}  // namespace

namespace zav_patch {

bool deliver(void *box, Proxy *proxy, zav_symbol *s, long argc, zav_atom *argv) {
    return deliver_on(t_state, box, proxy, s, argc, argv);
}

long outlet_position(zav_outlet *o) {
    BoxIO *io = io_of(o->owner, false);
    if (!io) return -1;
    auto it = std::find(io->outlets.begin(), io->outlets.end(), o);
    return it == io->outlets.end() ? -1 : long(it - io->outlets.begin());
}

zav_err cord_add(zav_outlet *o, void *to, Proxy *proxy, zav_symbol *from_label, zav_symbol *to_label) {
    std::vector<Cord *> *in = proxy ? proxy->incoming : nullptr;
    if (!proxy) {
        BoxIO *io = io_of(to, true);
        if (!io) return ZAV_ERR_OUT_OF_MEMORY;
        in = &io->incoming;
    }
    CordArray *old = o->cords.load(std::memory_order_relaxed);
    long n = old ? old->n : 0;
    CordArray *a = array_of(n + 1);
    if (!a) return ZAV_ERR_OUT_OF_MEMORY;
    auto c = std::make_unique<Cord>();
    c->from = o;
    c->to = to;
    c->proxy = proxy;
    c->from_label = from_label;
    c->to_label = to_label;
    for (long i = 0; i < n; i++) a->cords[i] = old->cords[i];
    a->cords[n] = c.get();
    in->push_back(c.get());
    o->made.push_back(std::move(c));
    publish(o, a);
    return ZAV_ERR_NONE;
}

Cord *cord_find(zav_outlet *o, void *to, Proxy *proxy) {
    CordArray *a = o->cords.load(std::memory_order_relaxed);
    for (long i = 0; a && i < a->n; i++)
        if (a->cords[i]->to == to && a->cords[i]->proxy == proxy) return a->cords[i];
    return nullptr;
}

void cord_remove(Cord *c, bool to_freed) {
    if (!c->alive.load(std::memory_order_relaxed)) return;
    c->to_freed.store(to_freed, std::memory_order_relaxed);
    c->alive.store(false, std::memory_order_release);
    zav_outlet *o = c->from;
    CordArray *old = o->cords.load(std::memory_order_relaxed);
    long n = old ? old->n : 0;
    CordArray *a = n > 1 ? array_of(n - 1) : nullptr;
    if (a) {
        long k = 0;
        for (long i = 0; i < n; i++)
            if (old->cords[i] != c && k < a->n) a->cords[k++] = old->cords[i];
        a->n = k;
    }
    // Without memory for the shorter array the old one stays: the dead cord is skipped.
    if (a || n <= 1) publish(o, a);
    if (std::vector<Cord *> *in = incoming_list(c)) {
        auto it = std::find(in->begin(), in->end(), c);
        if (it != in->end()) in->erase(it);
    }
}

void outlet_release(zav_outlet *o) {
    if (BoxIO *io = io_of(o->owner, false)) {
        auto it = std::find(io->outlets.begin(), io->outlets.end(), o);
        if (it != io->outlets.end()) io->outlets.erase(it);
    }
    for (auto &c : o->made) cord_remove(c.get(), false);
    publish(o, nullptr);
    if (still_sending(o)) o->dead = true;
    else destroy(o);
}

}  // namespace zav_patch

extern "C" {

zav_outlet *outlet_new(void *box, const char *type) {
    if (!object_valid(box)) return nullptr;
    std::lock_guard g(zav_patch::patch_lock());
    return place_outlet(box, nullptr, sym_or_null(type), 0);
}

zav_outlet *outlet_append(void *box, zav_symbol *name, zav_symbol *type) {
    if (!object_valid(box)) return nullptr;
    std::lock_guard g(zav_patch::patch_lock());
    zav_patch::BoxIO *io = zav_patch::io_of(box, true);
    return io ? place_outlet(box, name, type, long(io->outlets.size())) : nullptr;
}

zav_outlet *outlet_insert_after(void *box, zav_symbol *name, zav_symbol *type, zav_outlet *previous) {
    if (!object_valid(box)) return nullptr;
    std::lock_guard g(zav_patch::patch_lock());
    long at = 0;
    if (previous) {
        zav_patch::BoxIO *io = zav_patch::io_of(box, false);
        if (!io) return nullptr;
        auto it = std::find(io->outlets.begin(), io->outlets.end(), previous);
        if (it == io->outlets.end()) return nullptr;
        at = long(it - io->outlets.begin()) + 1;
    }
    return place_outlet(box, name, type, at);
}

zav_outlet *outlet_nth(void *box, long index) {
    if (!object_valid(box)) return nullptr;
    std::lock_guard g(zav_patch::patch_lock());
    zav_patch::BoxIO *io = zav_patch::io_of(box, false);
    if (!io || index < 0 || size_t(index) >= io->outlets.size()) return nullptr;
    return io->outlets[size_t(index)];
}

long outlet_count(void *box) {
    if (!object_valid(box)) return 0;
    std::lock_guard g(zav_patch::patch_lock());
    zav_patch::BoxIO *io = zav_patch::io_of(box, false);
    return io ? long(io->outlets.size()) : 0;
}

void outlet_delete(zav_outlet *o) {
    if (!o) return;
    std::lock_guard g(zav_patch::patch_lock());
    zav_patch::outlet_release(o);
}

zav_symbol *zav_outlet_gettype(zav_outlet *o) { return o ? o->type : nullptr; }
zav_symbol *zav_outlet_getname(zav_outlet *o) { return o ? o->name : nullptr; }
void *zav_outlet_getowner(zav_outlet *o) { return o ? o->owner : nullptr; }

void *outlet_anything(zav_outlet *o, zav_symbol *s, short argc, zav_atom *argv) {
    if (!o || !s) return nullptr;
    CordArray *a = o->cords.load(std::memory_order_acquire);
    if (!a) return nullptr;
    long n = argc > 0 && argv ? argc : 0;
    ThreadState &ts = t_state;
    if (__builtin_expect(ts.depth >= ZAV_OUTLET_DEPTH_LIMIT || stack_low(ts), 0)) {
        report_overflow(o);
        return nullptr;
    }
    ts.depth++;
    Sending here{o, ts.sending};
    ts.sending = &here;
    for (long i = 0; i < a->n; i++) {
        Cord *c = a->cords[i];
        if (__builtin_expect(!c->alive.load(std::memory_order_acquire), 0)) {
            // Disconnected meanwhile: nothing to say. Its box freed by an earlier delivery of
            // this message: the message it would have had is reported lost.
            if (c->to_freed.load(std::memory_order_relaxed)) report_freed(c, s);
            continue;
        }
        deliver_on(ts, c->to, c->proxy, s, n, argv);
    }
    ts.sending = here.prev;
    ts.depth--;
    if (__builtin_expect(o->dead, 0) && !still_sending(o)) destroy(o);
    return nullptr;
}

long proxy_getinlet(void *box) {
    for (Frame *f = t_state.frame; f; f = f->prev)
        if (f->box == box) return f->inlet;
    return 0;
}

}  // extern "C"
