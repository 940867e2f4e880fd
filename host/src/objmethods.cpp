// Per-object methods: method objects of one object, found before its class's methods.
//
// Locking: additions take the table's mutex; dispatch reads the published slot array without a
// lock. A grown array replaces the old one, which is kept (not freed) until the object goes, so a
// lookup that still reads it stays valid.
#include "core.h"

#include <cstring>
#include <memory>

namespace zav {

namespace {

struct Slots {
    size_t mask;  // capacity - 1, a power of two minus one
    size_t used;
    std::unique_ptr<std::atomic<MethodObject *>[]> slot;
    explicit Slots(size_t capacity) : mask(capacity - 1), used(0), slot(new std::atomic<MethodObject *>[capacity]) {
        for (size_t i = 0; i < capacity; i++) slot[i].store(nullptr, std::memory_order_relaxed);
    }
};

// Caller holds the table's mutex; s is not in `to`.
void place(Slots &to, MethodObject *m) {
    size_t i = slot_of(m->entry->m_sym) & to.mask;
    while (to.slot[i].load(std::memory_order_relaxed)) i = (i + 1) & to.mask;
    to.slot[i].store(m, std::memory_order_release);
    to.used++;
}

MethodObject *lookup(const Slots &in, zav_symbol *s) {
    size_t i = slot_of(s) & in.mask;
    for (;;) {
        MethodObject *m = in.slot[i].load(std::memory_order_acquire);
        if (!m || m->entry->m_sym == s) return m;
        i = (i + 1) & in.mask;
    }
}

zav_symbol *sym_methods() {
    static zav_symbol *s = gensym("methods");
    return s;
}

std::mutex &create_lock() {
    static auto *m = new std::mutex;
    return *m;
}

}  // namespace

struct OwnMethods {
    std::mutex lock;
    zav_hashtab *table = nullptr;  // the "methods" extension entry; does not own its values
    std::atomic<Slots *> slots{nullptr};
    std::vector<std::unique_ptr<Slots>> all;  // the current array and the ones it replaced
    std::vector<MethodObject *> objects;
};

Resolved own_method_find(OwnMethods *m, zav_symbol *s) {
    Slots *sl = m->slots.load(std::memory_order_acquire);
    MethodObject *mo = sl ? lookup(*sl, s) : nullptr;
    return mo ? Resolved{mo->entry, mo->kind} : Resolved{nullptr, kCallWords};
}

void own_methods_release(void *o) {
    OwnMethods *m = record_of(o)->own.exchange(nullptr);
    if (!m) return;
    for (MethodObject *mo : m->objects) object_free(mo);
    delete m;
}

}  // namespace zav

namespace {

// The object's table, made with its "methods" extension entry on first use.
zav::OwnMethods *own_of(void *o) {
    zav::ObjRecord *r = zav::record_of(o);
    if (zav::OwnMethods *m = r->own.load(std::memory_order_acquire)) return m;
    std::lock_guard g(zav::create_lock());
    if (zav::OwnMethods *m = r->own.load()) return m;
    zav_hashtab *h = zav::hashtab_new_unowned();
    if (!h) return nullptr;
    if (object_obex_store(o, zav::sym_methods(), h) != ZAV_ERR_NONE) {
        hashtab_free(h);
        return nullptr;
    }
    auto *m = new zav::OwnMethods;
    m->table = h;
    r->own.store(m, std::memory_order_release);
    return m;
}

}  // namespace

extern "C" zav_err object_addmethod(void *o, zav_method fn, const char *name, ...) {
    if (!name || !object_valid(o)) return ZAV_ERR_INVALID_PTR;
    int32_t types[ZAV_MAX_METHOD_TYPES];
    va_list ap;
    va_start(ap, name);
    zav::read_types(types, 0, ap, 9, false);
    va_end(ap);
    zav_symbol *s = gensym(name);
    zav::OwnMethods *m = own_of(o);
    if (!m) return ZAV_ERR_OUT_OF_MEMORY;
    std::lock_guard g(m->lock);
    zav::Slots *sl = m->slots.load();
    if (zav::MethodObject *have = sl ? zav::lookup(*sl, s) : nullptr) {
        // Replaced in place, as a class method is.
        have->own.m_fun = fn;
        std::memcpy(have->own.m_type, types, sizeof types);
        have->kind = zav::call_kind_of(types);
        return ZAV_ERR_NONE;
    }
    auto *mo = static_cast<zav::MethodObject *>(object_alloc(zav::method_class()));
    if (!mo) return ZAV_ERR_OUT_OF_MEMORY;
    mo->own.m_sym = s;
    mo->own.m_fun = fn;
    mo->own.m_data = mo;
    std::memcpy(mo->own.m_type, types, sizeof types);
    mo->kind = zav::call_kind_of(types);
    mo->entry = &mo->own;
    if (hashtab_storeflags(m->table, s, mo, ZAV_OBEX_NOT_OWNED) != ZAV_ERR_NONE) {
        object_free(mo);
        return ZAV_ERR_OUT_OF_MEMORY;
    }
    // Kept at most half full; a bigger array is filled before it is published.
    if (!sl || (sl->used + 1) * 2 > sl->mask + 1) {
        auto grown = std::make_unique<zav::Slots>(sl ? (sl->mask + 1) * 2 : 16);
        if (sl)
            for (size_t i = 0; i <= sl->mask; i++)
                if (zav::MethodObject *x = sl->slot[i].load(std::memory_order_relaxed)) zav::place(*grown, x);
        sl = grown.get();
        m->all.push_back(std::move(grown));
        zav::place(*sl, mo);
        m->slots.store(sl, std::memory_order_release);
    } else {
        zav::place(*sl, mo);
    }
    m->objects.push_back(mo);
    return ZAV_ERR_NONE;
}
