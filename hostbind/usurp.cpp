// Coalesced calls: the kvd_usurp record of one coalescing message of a box, the list of them
// built when the box is made, the dispatcher, and the queue state.
//
// Locking: a record's pending count and atoms are read and written only inside the library-wide
// critical region; the queue element is set while it is held, so the queue function, which takes
// the atoms under the same region, sees the old arguments or the complete new ones. The stored
// function is called outside the region.
#include "hostbind/hostbind_internal.h"

#include "kvd_memory.h"
#include "kvd_object.h"
#include "kvd_startup.h"
#include "runtime/kit_class.h"

#include <cstring>
#include <initializer_list>

using namespace kvd_zav;
namespace kit = kvd::kit;

void *_kvd_usurp_class = nullptr;
long _zav_kvd_queuestate = 0;

namespace {

zav_atom *atoms_new(long n) { return static_cast<zav_atom *>(kvd_getbytes(n * long(sizeof(zav_atom)))); }
void atoms_free(zav_atom *a, long n) {
    if (a) kvd_freebytes(a, n * long(sizeof(zav_atom)));
}

constexpr long kLocalAtoms = 16;

// Room for n atoms: the array kept from an earlier call when it has that size. Called inside
// the critical region.
zav_atom *take_array(kvd_usurp *x, long n) {
    zav_atom *a = x->spareatoms;
    long have = x->sparecount;
    x->spareatoms = nullptr;
    x->sparecount = 0;
    if (a && have == n) return a;
    atoms_free(a, have);
    return atoms_new(n);
}

// Keeps a's array (n atoms) for the next call; inside the critical region.
void keep_spare(kvd_usurp *x, zav_atom *a, long n) {
    atoms_free(x->spareatoms, x->sparecount);
    x->spareatoms = a;
    x->sparecount = n;
}

// A record with its queue element and no pending call; null when either cannot be had.
kvd_usurp *record_new(void *owner, zav_method method, zav_symbol *name, long flags) {
    auto *x = static_cast<kvd_usurp *>(kit::object_alloc(&_kvd_usurp_class));
    if (!x) return nullptr;
    x->owner = owner;
    x->method = method;
    x->name = name;
    x->flags = flags;
    x->qelem = qelem_new(x, reinterpret_cast<zav_task_fn>(zav_kvd_usurp_qfn));
    if (!x->qelem) {
        kvd_object_free(x);
        return nullptr;
    }
    return x;
}

// Appends a new record to *list, making the list with the first; false when either fails.
bool add_record(zav_linklist **list, void *owner, zav_method method, zav_symbol *name, long flags) {
    if (!*list && !(*list = linklist_new())) return false;
    kvd_usurp *x = record_new(owner, method, name, flags);
    if (!x) return false;
    if (linklist_append(*list, x) < 0) {
        kvd_object_free(x);
        return false;
    }
    return true;
}

kvd_usurp *find_record(void *box, zav_symbol *s) {
    zav_kvd_obex *x = obex_of(box);
    if (!x || !x->usurplist) return nullptr;
    void *found = nullptr;
    linklist_findfirst(x->usurplist, &found, kvd_usurp_symcompare, s);
    return static_cast<kvd_usurp *>(found);
}

// The flags of a coalescing pair: the partner's name says which kind it is.
long pair_flags(zav_symbol *name, zav_symbol *partner) {
    if (partner == format_name("%s_usurp", name)) return ZAV_KVD_USURP_BOX;
    if (partner == format_name("%s_usurp_low", name)) return ZAV_KVD_USURP_BOX | ZAV_KVD_USURP_LOW;
    return -1;
}

}  // namespace

// ---- the class ----

kvd_err kvd_usurp_init(void) {
    if (_kvd_usurp_class) return KVD_ERR_NONE;
    static const kit::Method kMethods[] = {
        {"usurp_method", kit::method(kvd_usurp_method), {A_CANT}},
        {"getowner", kit::method(kvd_usurp_getowner), {A_CANT}},
    };
    void *c = kit::class_new({"kvd_usurp", kit::method(kvd_usurp_new), kit::method(kvd_usurp_free),
                              long(sizeof(kvd_usurp)), {A_CANT}},
                             kMethods);
    if (!c) {
        object_post(nullptr, "couldn't allocate memory for class kvd_usurp");
        return KVD_ERR_OUT_OF_MEMORY;
    }
    kvd_err e = kvd_class_register(c);
    _kvd_usurp_class = c;
    return e;
}

kvd_usurp *kvd_usurp_new(void *owner, zav_method method, zav_symbol *name, long flags) {
    return record_new(owner, method, name, flags);
}

void kvd_usurp_free(kvd_usurp *x) {
    if (!x) return;
    if (x->qelem) qelem_free(x->qelem);
    x->qelem = nullptr;
    atoms_free(x->pendingatoms, x->pendingcount);
    x->pendingatoms = nullptr;
    x->pendingcount = 0;
    atoms_free(x->spareatoms, x->sparecount);
    x->spareatoms = nullptr;
    x->sparecount = 0;
}

void *kvd_usurp_getowner(kvd_usurp *x) { return x ? x->owner : nullptr; }

long kvd_usurp_symcompare(void *x, void *name) {
    return x && name && static_cast<kvd_usurp *>(x)->name == static_cast<zav_symbol *>(name);
}

// ---- a call ----

void *kvd_usurp_method(kvd_usurp *x, zav_symbol *, long argc, zav_atom *argv) {
    if (!x) return nullptr;
    kvd_global_critical_enter();
    if (argc <= 0 || !argv) {
        atoms_free(x->pendingatoms, x->pendingcount);
        x->pendingatoms = nullptr;
        x->pendingcount = 0;
    } else if (x->pendingatoms && x->pendingcount == argc) {
        std::memcpy(x->pendingatoms, argv, size_t(argc) * sizeof(zav_atom));
    } else {
        atoms_free(x->pendingatoms, x->pendingcount);
        x->pendingatoms = take_array(x, argc);
        // Without room for the atoms the call still comes, without atoms.
        x->pendingcount = x->pendingatoms ? argc : 0;
        if (x->pendingatoms) std::memcpy(x->pendingatoms, argv, size_t(argc) * sizeof(zav_atom));
    }
    if (queues_calls()) {
        // An element already queued stays queued once: only its arguments changed.
        if (x->flags & ZAV_KVD_USURP_LOW) qelem_set(x->qelem);
        else qelem_front(x->qelem);
        kvd_global_critical_exit();
        return nullptr;
    }
    kvd_global_critical_exit();
    zav_kvd_usurp_qfn(x);
    return nullptr;
}

void zav_kvd_usurp_qfn(kvd_usurp *x) {
    if (!x) return;
    // Short argument lists travel on the stack and the record keeps its array for the next call,
    // so a steady stream of calls allocates nothing.
    zav_atom local[kLocalAtoms];
    kvd_global_critical_enter();
    long argc = x->pendingcount;
    zav_atom *argv = x->pendingatoms;
    if (argv && argc <= kLocalAtoms) {
        std::memcpy(local, argv, size_t(argc) * sizeof(zav_atom));
        keep_spare(x, argv, argc);
        argv = local;
    }
    x->pendingcount = 0;
    x->pendingatoms = nullptr;
    // A call made at once cancels one that waits.
    qelem_unset(x->qelem);
    kvd_global_critical_exit();
    // Everything the call needs is taken now: the call may free the box, and the record with it.
    void *target = x->flags & ZAV_KVD_USURP_BOX ? x->owner : zav_kvd_obex_kvdob_get(x->owner);
    zav_symbol *name = x->name;
    auto fn = reinterpret_cast<BoxFn>(reinterpret_cast<void (*)()>(x->method));
    if (target && fn) fn(target, name, argc, argv);
    if (argv != local) atoms_free(argv, argc);
}

void *zav_kvd_usurp_method(void *box, zav_symbol *s, long argc, zav_atom *argv) {
    if (kvd_usurp *x = find_record(box, s)) kvd_usurp_method(x, s, argc, argv);
    return nullptr;
}

// ---- the list of a box ----

void kvd_usurplist_objectfn(void *methodobject, void *ctx) {
    auto *c = static_cast<zav_kvd_usurplist_ctx *>(ctx);
    auto *e = static_cast<zav_messlist *>(object_method(methodobject, _kvd_sym_getmesslist));
    if (!e || !c || e->m_fun != KVD_METHOD(zav_kvd_usurp_method)) return;
    struct Kind {
        const char *suffix;
        long flags;
    };
    for (Kind k : {Kind{"%s_usurp", ZAV_KVD_USURP_BOX}, Kind{"%s_usurp_low", ZAV_KVD_USURP_BOX | ZAV_KVD_USURP_LOW}}) {
        auto *partner = static_cast<zav_messlist *>(object_mess(c->box, format_name(k.suffix, e->m_sym)));
        if (partner && partner->m_type[0] == A_CANT) {
            add_record(&c->list, c->box, partner->m_fun, e->m_sym, k.flags);
            return;
        }
    }
}

zav_linklist *kvd_usurplist_build(void *box, zav_symbol *kvdclassname) {
    if (!box) return nullptr;
    zav_linklist *list = nullptr;
    // 1. Pairs of the box class: the partner directly follows its dispatcher.
    for (const zav_messlist *e = static_cast<zav_object *>(box)->o_messlist; e && e->m_sym; e++) {
        if (e->m_fun != KVD_METHOD(zav_kvd_usurp_method) || !e[1].m_sym || e[1].m_type[0] != A_CANT) continue;
        long flags = pair_flags(e->m_sym, e[1].m_sym);
        if (flags >= 0 && !add_record(&list, box, e[1].m_fun, e->m_sym, flags)) return list;
    }
    // 2. The box's own methods.
    void *methods = nullptr;
    if (object_obex_lookup(box, _kvd_sym_methods, &methods) == ZAV_ERR_NONE && methods) {
        zav_kvd_usurplist_ctx ctx{box, list};
        hashtab_objfunall(static_cast<zav_hashtab *>(methods), kvd_usurplist_objectfn, &ctx);
        list = ctx.list;
    }
    // 3. The library class's coalescing methods (the host's own first entry is never one).
    void *cls = kvdclassname ? kvd_class_findbyname(kvdclassname) : nullptr;
    if (cls) {
        const zav_messlist *e = class_messlist(static_cast<zav_class *>(cls));
        for (e = e ? e + 1 : nullptr; e && e->m_sym; e++) {
            long flags = e->m_type[0] == A_USURP_LOW ? ZAV_KVD_USURP_LOW : e->m_type[0] == A_USURP ? 0 : -1;
            if (flags >= 0 && !add_record(&list, box, e->m_fun, e->m_sym, flags)) return list;
        }
    }
    return list;
}

namespace kvd_zav {

void usurp_add_late(void *box, zav_symbol *name, zav_method fn, long flags) {
    zav_kvd_obex *x = obex_of(box);
    if (!x || find_record(box, name)) return;
    add_record(&x->usurplist, box, fn, name, flags);
}

}  // namespace kvd_zav

// ---- queue state ----

long zav_kvd_queuestate(long state) {
    return __atomic_exchange_n(&_zav_kvd_queuestate, state ? 1L : 0L, __ATOMIC_RELAXED);
}

long zav_kvd_getqueuestate(void) { return queues_calls() ? 0 : 1; }
