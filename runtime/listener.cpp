// Listeners. A listener attaches to whatever object is registered under its subject name; while
// nothing is registered there it polls: the clock's tick sets the queue element, and the queue
// element sets the subject name again on the main thread, which looks the name up. Notifications
// reach the callback on the notifying thread, translated into a message name and atoms.
//
// The per-listener lock orders subject changes and polling between the main thread, the
// scheduler's tick and notifying threads; it is never held while the callback runs.
#include "kvd_listener.h"

#include "kvd_attr.h"
#include "kvd_error.h"
#include "kvd_object.h"
#include "kvd_symbols.h"
#include "runtime/kit_class.h"

#include <string.h>

namespace {

void *g_listener_class = nullptr;

// Atoms read from the sender's mouse state, and from its wheel state.
constexpr long kMouseAtoms = 8;
constexpr long kMouseEventAtom = 8;  // the ninth atom names the event
constexpr long kWheelAtoms = 10;

void lock(kvd_listener *x) {
    if (x->lock) systhread_mutex_lock(x->lock);
}
void unlock(kvd_listener *x) {
    if (x->lock) systhread_mutex_unlock(x->lock);
}

// Caller holds the lock.
void poll_start_locked(kvd_listener *x) {
    if (x->dying) return;
    long ms = __atomic_load_n(&x->polltime, __ATOMIC_RELAXED);
    // The set value stays as it is; only the wait has a floor, so the main thread never spins.
    clock_delay(x->clock, ms < KVD_LISTENER_MIN_POLLTIME ? KVD_LISTENER_MIN_POLLTIME : ms);
}

// Caller holds the lock.
void set_subject_locked(kvd_listener *x, zav_symbol *name) {
    if (x->subjectname && x->subjectname != _kvd_sym_nothing) kvd_object_detach(x->subjectname, x);
    x->subjectname = name ? name : _kvd_sym_nothing;
    if (x->subjectname == _kvd_sym_nothing) return;
    if (kvd_object_findregistered(x->subjectname)) {
        kvd_listener_poll_end(x);
        if (kvd_object_attach(x->subjectname, x)) return;
        // The subject went between the look-up and the attachment: keep looking.
        kvd_object_detach(x->subjectname, x);
    }
    poll_start_locked(x);
}

void set_subject(kvd_listener *x, zav_symbol *name) {
    lock(x);
    set_subject_locked(x, name);
    unlock(x);
}

void listener_tick(void *owner) {
    auto *x = (kvd_listener *)owner;
    lock(x);
    if (!x->dying) qelem_set(x->qelem);
    unlock(x);
}

void listener_poll(void *owner) {
    auto *x = (kvd_listener *)owner;
    lock(x);
    if (!x->dying) set_subject_locked(x, x->subjectname);
    unlock(x);
}

void *listener_new(zav_symbol *, long argc, zav_atom *argv) {
    auto *x = static_cast<kvd_listener *>(kvd::kit::object_alloc(&g_listener_class));
    if (!x) return nullptr;
    x->subjectname = _kvd_sym_nothing;
    x->polltime = 100;
    if (systhread_mutex_new(&x->lock, ZAV_SYSTHREAD_MUTEX_RECURSIVE) != ZAV_ERR_NONE)
        x->lock = nullptr;
    x->clock = clock_new(x, listener_tick);
    x->qelem = qelem_new(x, listener_poll);
    if (!x->lock || !x->clock || !x->qelem) {
        kvd_object_free(x);
        return nullptr;
    }
    if (argc > 0 && argv && argv[0].a_type == A_SYM && argv[0].a_w.w_sym)
        set_subject(x, argv[0].a_w.w_sym);
    return x;
}

void *listener_free(kvd_listener *x) {
    // Stop ticks and polls first, without the lock: freeing waits for one that is running.
    lock(x);
    x->dying = 1;
    unlock(x);
    if (x->clock) clock_free(x->clock);
    if (x->qelem) qelem_free(x->qelem);
    x->clock = nullptr;
    x->qelem = nullptr;
    if (x->subjectname && x->subjectname != _kvd_sym_nothing) kvd_object_detach(x->subjectname, x);
    auto cleanup = __atomic_exchange_n(&x->cleanup, (kvd_listener_cleanup_fn) nullptr, __ATOMIC_ACQ_REL);
    if (cleanup) cleanup(__atomic_load_n(&x->cbdata, __ATOMIC_ACQUIRE));
    if (x->lock) systhread_mutex_free(x->lock);
    x->lock = nullptr;
    return nullptr;
}

// Points *list at the sender's atoms; false when it gives none. *count stays -1 when the sender
// does not say how many it holds.
bool sender_atoms(void *sender, zav_symbol *method, zav_atom **list, long *count) {
    *list = nullptr;
    *count = -1;
    if (!object_valid(sender) || !zgetfn(sender, method)) return false;
    object_method(sender, method, list, count);
    return *list != nullptr;
}

long readable(long count, long wanted) { return count < 0 || count > wanted ? wanted : count; }

long copy_atoms(zav_atom *out, const zav_atom *in, long n) {
    if (n <= 0) return 0;
    memcpy(out, in, (size_t)n * sizeof(zav_atom));
    return n;
}

zav_symbol *sym_or_empty(const zav_atom *a) {
    zav_symbol *s = atom_getsym(a);
    return s ? s : _kvd_sym_nothing;
}

void *listener_notify(kvd_listener *x, zav_symbol *, zav_symbol *msg, void *sender, void *data) {
    if (!x || x->ob.o_magic != ZAV_OBJECT_MAGIC) return nullptr;
    zav_atom atoms[KVD_LISTENER_MAXATOMS];
    long n = 0;
    zav_symbol *out = msg;
    if (msg == _kvd_sym_mouseout) {
        zav_atom *state;
        long count;
        if (sender_atoms(sender, _kvd_sym_get_mouse_info, &state, &count)) {
            long have = count < 0 ? kMouseEventAtom + 1 : count;
            // A state too short to name its event stays "mouseout".
            if (have > kMouseEventAtom) out = sym_or_empty(&state[kMouseEventAtom]);
            if (out == _kvd_sym_mousewheel) {
                zav_atom *wheel;
                long wcount;
                if (sender_atoms(sender, _kvd_sym_get_mousewheel_info, &wheel, &wcount))
                    n = copy_atoms(atoms, wheel, readable(wcount, kWheelAtoms));
            } else {
                n = copy_atoms(atoms, state, readable(have, kMouseAtoms));
            }
        }
    } else if (msg == _kvd_sym_attr_modified && data) {
        if (object_valid(data)) {
            if (auto *name = (zav_symbol *)object_method(data, _kvd_sym_getname)) {
                atom_setsym(&atoms[0], name);
                n = 1;
            }
        }
    } else if (msg == _kvd_sym_typedmess && data) {
        long argc = 0;
        zav_atom *argv = nullptr;
        object_getvalueof(data, &argc, &argv);
        if (argc > 0 && argv) {
            out = sym_or_empty(&argv[0]);
            n = copy_atoms(atoms, argv + 1, readable(argc - 1, KVD_LISTENER_MAXATOMS));
        }
        if (argv) sysmem_freeptr(argv);
    }

    kvd_listener_callback_fn cb = __atomic_load_n(&x->callback, __ATOMIC_ACQUIRE);
    if (cb) {
        void *cbdata = __atomic_load_n(&x->cbdata, __ATOMIC_ACQUIRE);
        lock(x);
        zav_symbol *subject = x->subjectname;
        unlock(x);
        cb(cbdata, subject, out, n, atoms);
    }
    // The subject is going: look for the next object registered under the name.
    if (out == _kvd_sym_free) kvd_listener_poll_start(x);
    return nullptr;
}

void *listener_setcallback(kvd_listener *x, kvd_listener_callback_fn fn) {
    __atomic_store_n(&x->callback, fn, __ATOMIC_RELEASE);
    return nullptr;
}
void *listener_setcbdata(kvd_listener *x, void *data) {
    __atomic_store_n(&x->cbdata, data, __ATOMIC_RELEASE);
    return nullptr;
}
void *listener_getcbdata(kvd_listener *x) { return __atomic_load_n(&x->cbdata, __ATOMIC_ACQUIRE); }
void *listener_setcleanup(kvd_listener *x, kvd_listener_cleanup_fn fn) {
    __atomic_store_n(&x->cleanup, fn, __ATOMIC_RELEASE);
    return nullptr;
}

}  // namespace

kvd_err kvd_listener_subjectname(kvd_listener *x, void *, long argc, zav_atom *argv) {
    if (!x) return KVD_ERR_INVALID_PTR;
    zav_symbol *s = argc > 0 && argv ? sym_or_empty(&argv[0]) : _kvd_sym_nothing;
    set_subject(x, s);
    return KVD_ERR_NONE;
}

void kvd_listener_poll_start(kvd_listener *x) {
    if (!x) return;
    lock(x);
    poll_start_locked(x);
    unlock(x);
}

void kvd_listener_poll_end(kvd_listener *x) {
    if (!x) return;
    clock_unset(x->clock);
    qelem_unset(x->qelem);
}

kvd_err kvd_listener_init(void) {
    if (g_listener_class) return KVD_ERR_NONE;
    using kvd::kit::method;
    static const kvd::kit::Method methods[] = {
        {"notify", method(listener_notify), {A_CANT}},
        {"setcallback", method(listener_setcallback), {A_CANT}},
        {"setcbdata", method(listener_setcbdata), {A_CANT}},
        {"getcbdata", method(listener_getcbdata), {A_CANT}},
        {"setcleanup", method(listener_setcleanup), {A_CANT}},
    };
    void *c = kvd::kit::class_new(
        {"kvd_listener", method(listener_new), method(listener_free), long(sizeof(kvd_listener)), {A_GIMME}},
        methods);
    if (!c) return KVD_ERR_GENERIC;
    const long flags = KVD_ATTR_GET_DEFER_LOW | KVD_ATTR_SET_USURP_LOW;
    kvd::kit::add_attr(c, kvd::kit::offset_attr("subjectname", _kvd_sym_symbol, flags,
                                                offsetof(kvd_listener, subjectname), nullptr,
                                                kvd::kit::setter(kvd_listener_subjectname)));
    kvd::kit::add_attr(c, kvd::kit::offset_attr("polltime", _kvd_sym_long, flags, offsetof(kvd_listener, polltime)));
    g_listener_class = c;
    return kvd_class_register(c);
}
