// Class records, their message lists and dispatch tables, and the class name spaces.
#include "core.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <shared_mutex>
#include <unordered_set>
#include <utility>

namespace {

// Builds classes, fills their method lists and finds them by name. make_class creates a record and
// enters it in the live set; class_register then gives it a name in a name space, and class_free
// undoes both. Methods go through put_entry, which appends to the entry array and publishes the
// entry in a hash of slots that look-ups read without the class lock. The class lock guards
// changes to one class, the lock here guards the two containers shared by all classes.
struct ClassSpace {
    std::shared_mutex lock;
    std::map<std::pair<zav_symbol *, zav_symbol *>, zav_class *> by_name;  // (space, name)
    // Classes made and not yet freed, registered or not.
    std::unordered_set<zav_class *> live;
};

ClassSpace &spaces() {
    // Never deleted, so classes can still be looked up or freed during static destruction at exit.
    static ClassSpace *s = new ClassSpace;
    return *s;
}

zav_symbol *sym_methods() {
    static zav_symbol *s = gensym("methods");
    return s;
}

// The host's own first entry of every message list. Walks that skip the first entry (as the
// library's do) then skip nothing public. Called with words, it answers the class record.
zav_symbol *sym_private_entry() {
    static zav_symbol *s = gensym("zav_class_record");
    return s;
}
void *private_entry_fn(void *o) { return zav::has_header(o) ? zav::class_of(o) : nullptr; }

// One per thread, so two threads can each run setup and addmess without mixing up their methods.
thread_local zav_class *t_under_construction = nullptr;

void publish_slot(zav_class *c, zav_messlist *e) {
    // Open addressing: a taken slot moves the search to the next, wrapping round by the mask,
    // which needs kSlotCount to be a power of two. There must always be a free slot, or the loop
    // would not end.
    size_t i = zav::slot_of(e->m_sym);
    while (c->slots[i].load(std::memory_order_relaxed)) i = (i + 1) & (zav::kSlotCount - 1);
    // The release store comes last so that a reader that finds the pointer also sees the finished
    // entry. Storing it before m_fun and m_type are set would expose a half-made method.
    c->slots[i].store(e, std::memory_order_release);
}

// Caller holds c->lock. Publishes a new entry or rewrites the existing one of that name.
zav_err put_entry(zav_class *c, zav_symbol *s, zav_method m, const int32_t *types) {
    // An existing name keeps its entry and its address, so pointers held in slots, in the
    // "methods" table or by objects stay good. Only function, types and call kind change.
    if (zav_messlist *old = zav::find_entry(c, s)) {
        c->kinds[old - c->entries] = zav::call_kind_of(types);
        old->m_fun = m;
        std::memcpy(old->m_type, types, sizeof old->m_type);
        return ZAV_ERR_NONE;
    }
    // The count includes the private entry, so a class has room for one public method fewer than
    // kMessEntries.
    if (c->count >= zav::kMessEntries) {
        object_error(nullptr, "%s: too many methods (at most %ld)", c->name->s_name, zav::kMessCapacity);
        return ZAV_ERR_GENERIC;
    }
    // Entry 0 stands for the class itself, hence the offset: with only the private entry present
    // count is 1, and the first public method lands in entry 2.
    zav_messlist *e = &c->entries[1 + c->count];
    e->m_sym = s;
    e->m_fun = m;
    e->m_data = nullptr;
    std::memcpy(e->m_type, types, sizeof e->m_type);
    c->kinds[1 + c->count] = zav::call_kind_of(types);
    c->count++;
    publish_slot(c, e);
    // Only once somebody has asked for the "methods" extra; until then class_extra_lookup collects
    // the entries itself.
    if (c->methods) hashtab_storeflags(c->methods, s, e, ZAV_OBEX_NOT_OWNED);
    return ZAV_ERR_NONE;
}

// The type list of an addmethod call, then the entry.
zav_err add_method_v(zav_class *c, zav_method m, const char *name, va_list ap) {
    int32_t types[ZAV_MAX_METHOD_TYPES];
    zav::read_types(types, 0, ap, 9, false);
    std::lock_guard g(c->lock);
    return put_entry(c, gensym(name), m, types);
}

zav_class *make_class(zav_symbol *name, zav_method mnew, zav_method mfree, long size,
                      const int32_t *newtypes) {
    if (zav::allocation_should_fail()) return nullptr;
    // Two more than kMessEntries: entry 0 for the class and a last one that stays zero and so ends
    // the list even when it is full. The array is never resized, because objects and tables point
    // into it.
    auto *entries = static_cast<zav_messlist *>(std::calloc(size_t(zav::kMessEntries + 2), sizeof(zav_messlist)));
    if (!entries) return nullptr;
    auto *c = new zav_class();  // zeroed: empty slots, kinds
    c->name = name;
    c->mnew = mnew;
    c->mfree = mfree;
    // An object needs at least its header, so a smaller size, 0 included, is raised to
    // sizeof(zav_object).
    c->size = size < long(sizeof(zav_object)) ? long(sizeof(zav_object)) : size;
    std::memcpy(c->newtypes, newtypes, sizeof c->newtypes);
    c->entries = entries;
    c->entries[0].m_sym = name;
    // This m_data is the class and not a method object, which is why class_free starts its
    // clean-up at entry 1.
    c->entries[0].m_data = c;
    zav_messlist *first = &c->entries[1];
    first->m_sym = sym_private_entry();
    first->m_fun = zav::as_method(private_entry_fn);
    first->m_type[0] = A_CANT;
    c->kinds[1] = zav::kCallWords;
    // The class lock is not needed here, as nobody else has seen c yet.
    publish_slot(c, first);
    c->count = 1;
    c->flags.store(0);
    c->wrappers = new std::unordered_map<zav_symbol *, zav_messlist *>;
    c->methods = c->extras = c->attrs = c->adornments = nullptr;
    c->copied_from = nullptr;
    c->live.store(0);
    ClassSpace &sp = spaces();
    std::unique_lock g(sp.lock);
    sp.live.insert(c);
    return c;
}

// Made once under the class lock and published with a release store, so that look-ups (every
// attribute access by name) read the pointer without the lock.
zav_hashtab *table_of(zav_class *c, zav_hashtab *zav_class::*field, bool owned) {
    // `owned` counts only for the call that makes the table; later calls get the same table
    // whatever they pass. If making it fails, null is stored and the next call tries again.
    std::lock_guard g(c->lock);
    std::atomic_ref<zav_hashtab *> h(c->*field);
    if (!h.load(std::memory_order_relaxed))
        h.store(owned ? hashtab_new(0) : zav::hashtab_new_unowned(), std::memory_order_release);
    return h.load(std::memory_order_relaxed);
}

zav_hashtab *table_if_made(zav_class *c, zav_hashtab *zav_class::*field) {
    // Never makes a table, so looking up an attribute in a class without any costs no memory. The
    // acquire load pairs with the release store in table_of.
    return std::atomic_ref<zav_hashtab *>(c->*field).load(std::memory_order_acquire);
}

}  // namespace

namespace zav {

// Searches for the address without dereferencing it, so a pointer to a class already freed can be
// asked about.
bool class_is_live(zav_class *c) {
    if (!c) return false;
    ClassSpace &sp = spaces();
    std::shared_lock g(sp.lock);
    return sp.live.count(c) != 0;
}

void read_types(int32_t *out, int first, va_list ap, int max, bool have_first) {
    std::memset(out, 0, sizeof(int32_t) * ZAV_MAX_METHOD_TYPES);
    // Leaves at least one zero at the end of the array, which is how a reader of the types finds
    // the end.
    if (max > ZAV_MAX_METHOD_TYPES - 1) max = ZAV_MAX_METHOD_TYPES - 1;
    int n = 0;
    if (have_first) {
        // With a first type of 0 the caller may have passed nothing more, and reading another
        // argument would be undefined.
        if (first == 0) return;
        out[n++] = first;
    }
    while (n < max) {
        int t = va_arg(ap, int);
        if (t == 0) break;
        out[n++] = t;
    }
}

}  // namespace zav

extern "C" {

zav_class *class_new(const char *name, zav_method mnew, zav_method mfree, long size, zav_method menufun,
                     long type, ...) {
    (void)menufun;
    if (!name) return nullptr;
    int32_t types[ZAV_MAX_METHOD_TYPES];
    va_list ap;
    va_start(ap, type);
    // Only the low 16 bits of type are used, so 0x10001 counts as 1. The class is live after this
    // but has no name in any space until class_register.
    zav::read_types(types, int(uint16_t(type)), ap, 9, true);
    va_end(ap);
    return make_class(gensym(name), mnew, mfree, size, types);
}

zav_err class_addmethod(zav_class *c, zav_method m, const char *name, ...) {
    if (!c || !name) return ZAV_ERR_INVALID_PTR;
    va_list ap;
    va_start(ap, name);
    zav_err e = add_method_v(c, m, name, ap);
    va_end(ap);
    return e;
}

zav_err class_addtypedwrapper(zav_class *c, zav_method m, const char *name, ...) {
    if (!c || !name || !m) return ZAV_ERR_INVALID_PTR;
    int32_t types[ZAV_MAX_METHOD_TYPES];
    va_list ap;
    va_start(ap, name);
    zav::read_types(types, 0, ap, 9, false);
    va_end(ap);
    // A typed wrapper is handed its arguments as a list, so other signatures are refused before
    // anything is stored.
    if (types[0] != A_GIMME && types[0] != A_GIMMEBACK) {
        object_error(nullptr, "%s: typed wrapper %s must take a list", c->name->s_name, name);
        return ZAV_ERR_GENERIC;
    }
    zav_symbol *s = gensym(name);
    std::lock_guard g(c->lock);
    // A new name starts out as a null pointer in the map. Adding a wrapper again rewrites the same
    // record, so pointers given out by class_typedwrapper_get remain valid.
    zav_messlist *&e = (*c->wrappers)[s];
    if (!e) e = new zav_messlist{};
    e->m_sym = s;
    e->m_fun = m;
    std::memcpy(e->m_type, types, sizeof e->m_type);
    return ZAV_ERR_NONE;
}

zav_messlist *class_typedwrapper_get(zav_class *c, zav_symbol *s) {
    if (!c || !s) return nullptr;
    std::lock_guard g(c->lock);
    auto it = c->wrappers->find(s);
    return it == c->wrappers->end() ? nullptr : it->second;
}

zav_err class_addattr(zav_class *c, void *attr) {
    if (!c || !object_valid(attr)) return ZAV_ERR_INVALID_PTR;
    auto *name = static_cast<zav_symbol *>(object_method(attr, common_symbols_gettable()->s_getname));
    // object_method returns an untyped word, so it is checked to be a symbol before it serves as a
    // key.
    if (!zav::is_symbol(name)) return ZAV_ERR_GENERIC;
    return hashtab_store(table_of(c, &zav_class::attrs, true), name, attr);
}

void *class_attr_get(zav_class *c, zav_symbol *attrname) {
    if (!c || !attrname) return nullptr;
    zav_hashtab *h = table_if_made(c, &zav_class::attrs);
    void *v = nullptr;
    if (h) hashtab_lookup(h, attrname, &v);
    return v;
}

// Makes the table if need be, unlike class_attr_get, which leaves a class without attributes as it
// is.
void *class_attr_table(zav_class *c) { return c ? table_of(c, &zav_class::attrs, true) : nullptr; }

zav_err class_addadornment(zav_class *c, zav_object *o) {
    if (!c || !object_valid(o)) return ZAV_ERR_INVALID_PTR;
    // Filed under the class name of o, which is the key class_adornment_get expects.
    return hashtab_store(table_of(c, &zav_class::adornments, true), object_classname(o), o);
}

void *class_adornment_get(zav_class *c, zav_symbol *classname) {
    if (!c || !classname) return nullptr;
    zav_hashtab *h;
    {
        std::lock_guard g(c->lock);
        h = c->adornments;
    }
    void *v = nullptr;
    if (h) hashtab_lookup(h, classname, &v);
    return v;
}

zav_err class_register(zav_symbol *name_space, zav_class *c) {
    if (!name_space || !c) return ZAV_ERR_INVALID_PTR;
    ClassSpace &sp = spaces();
    std::unique_lock g(sp.lock);
    if (!sp.live.count(c)) return ZAV_ERR_INVALID_PTR;
    // emplace does not overwrite, so the first class keeps the name. Registering the same class
    // again is harmless, and one class may be entered in several spaces.
    auto [it, fresh] = sp.by_name.emplace(std::make_pair(name_space, c->name), c);
    if (!fresh && it->second != c) return ZAV_ERR_DUPLICATE;
    return ZAV_ERR_NONE;
}

zav_class *class_findbyname(zav_symbol *name_space, zav_symbol *classname) {
    if (!name_space || !classname) return nullptr;
    // Done before the lock is taken, because class_register needs the same lock exclusively.
    zav::ensure_builtin_classes();
    ClassSpace &sp = spaces();
    std::shared_lock g(sp.lock);
    auto it = sp.by_name.find({name_space, classname});
    return it == sp.by_name.end() ? nullptr : it->second;
}

zav_err class_free(zav_class *c) {
    ClassSpace &sp = spaces();
    {
        std::unique_lock g(sp.lock);
        // c is looked up before it is dereferenced, so a second class_free of the same pointer
        // gets an error.
        if (!c || !sp.live.count(c)) return ZAV_ERR_INVALID_PTR;
        // Live objects point into the message list; the class must outlive them.
        if (c->live.load() > 0) return ZAV_ERR_GENERIC;
        // Taken out of the live set and the names under one lock, so no look-up can hand out the
        // class once its parts start to go. The rest is torn down without the lock.
        sp.live.erase(c);
        // The class may be listed in more than one space, so the whole map is walked.
        for (auto it = sp.by_name.begin(); it != sp.by_name.end();) {
            if (it->second == c) it = sp.by_name.erase(it);
            else ++it;
        }
    }
    for (long i = 1; i <= c->count; i++) {
        void *mo = c->entries[i].m_data;
        if (mo) object_free(mo);
    }
    // Clears only this thread's pointer; addmess asks class_is_live to catch one left on another
    // thread.
    if (t_under_construction == c) t_under_construction = nullptr;
    if (c->attrs) hashtab_free(c->attrs);
    if (c->adornments) hashtab_free(c->adornments);
    // Values in extras and methods were stored as not owned, and those in methods point into
    // c->entries, so only the tables themselves go here.
    if (c->extras) hashtab_chuck(c->extras);
    if (c->methods) hashtab_chuck(c->methods);
    for (auto &kv : *c->wrappers) delete kv.second;
    delete c->wrappers;
    std::free(c->entries);
    delete c;
    return ZAV_ERR_NONE;
}

zav_symbol *class_nameget(zav_class *c) { return c ? c->name : nullptr; }

zav_method class_method(zav_class *c, zav_symbol *s) {
    zav_messlist *e = (c && s) ? zav::find_entry(c, s) : nullptr;
    return e ? e->m_fun : nullptr;
}

zav_messlist *class_mess(zav_class *c, zav_symbol *s) { return (c && s) ? zav::find_entry(c, s) : nullptr; }

zav_err class_extra_store(zav_class *c, zav_symbol *key, void *value) {
    if (!c || !key) return ZAV_ERR_INVALID_PTR;
    return hashtab_storeflags(table_of(c, &zav_class::extras, false), key, value, ZAV_OBEX_NOT_OWNED);
}

void *class_extra_lookup(zav_class *c, zav_symbol *key) {
    if (!c || !key) return nullptr;
    zav_hashtab *h;
    {
        std::lock_guard g(c->lock);
        h = c->extras;
    }
    void *v = nullptr;
    // A value stored under "methods" by class_extra_store wins over the table built below.
    if (h && hashtab_lookup(h, key, &v) == ZAV_ERR_NONE) return v;
    if (key != sym_methods()) return nullptr;
    // The "methods" extra is made on first request and kept in step by class_addmethod.
    std::lock_guard g(c->lock);
    // Tested under the lock that put_entry's callers hold, so a method added at the same moment is
    // either collected here or stored by put_entry, and two callers cannot build two tables.
    if (!c->methods) {
        c->methods = zav::hashtab_new_unowned();
        if (!c->methods) return nullptr;
        for (long i = 2; i <= c->count; i++)  // public entries only
            hashtab_storeflags(c->methods, c->entries[i].m_sym, &c->entries[i], ZAV_OBEX_NOT_OWNED);
    }
    return c->methods;
}

zav_class *class_copy(zav_symbol *src_ns, zav_symbol *src_name, zav_symbol *dst_ns, zav_symbol *dst_name) {
    zav_class *src = class_findbyname(src_ns, src_name);
    if (!src || !dst_ns || !dst_name) return nullptr;
    // Asking for the same copy twice returns the first one, while a name taken by any other class
    // gives null.
    if (zav_class *have = class_findbyname(dst_ns, dst_name))
        return have->copied_from == src ? have : nullptr;
    zav_class *c = make_class(dst_name, src->mnew, src->mfree, src->size, src->newtypes);
    if (!c) return nullptr;
    c->copied_from = src;
    {
        // scoped_lock takes both locks without risk of deadlock whatever the order. put_entry
        // needs the lock of c, and src must not change while its entries are read.
        std::scoped_lock g(src->lock, c->lock);
        // Starts at 2 because make_class has already given the copy its own private entry. Method
        // objects in m_data are not carried over.
        for (long i = 2; i <= src->count; i++)
            put_entry(c, src->entries[i].m_sym, src->entries[i].m_fun, src->entries[i].m_type);
        // Each record is duplicated because class_free deletes the wrappers of its class.
        for (auto &kv : *src->wrappers) (*c->wrappers)[kv.first] = new zav_messlist(*kv.second);
    }
    // The copy shares the source's attributes, adornments and extras without owning them.
    auto share = [&](zav_hashtab *from, zav_hashtab *zav_class::*field) {
        if (!from) return;
        // The copy is new, so this call makes the table, and makes it a non-owning one.
        zav_hashtab *to = table_of(c, field, false);
        long n = 0;
        zav_symbol **keys = nullptr;
        if (hashtab_getkeys(from, &n, &keys) != ZAV_ERR_NONE) return;
        for (long i = 0; i < n; i++) {
            void *v = nullptr;
            hashtab_lookup(from, keys[i], &v);
            hashtab_storeflags(to, keys[i], v, ZAV_OBEX_NOT_OWNED);
        }
        sysmem_freeptr(keys);
    };
    share(src->attrs, &zav_class::attrs);
    share(src->adornments, &zav_class::adornments);
    share(src->extras, &zav_class::extras);
    // Another thread may have registered the name since the check above. The copy is then dropped
    // and the other class returned, provided it was copied from the same source.
    if (class_register(dst_ns, c) != ZAV_ERR_NONE) {
        class_free(c);  // lost a race for the name
        zav_class *have = class_findbyname(dst_ns, dst_name);
        return have && have->copied_from == src ? have : nullptr;
    }
    return c;
}

long class_size(zav_class *c) { return c ? c->size : 0; }

// Starts at the private entry, so a walk that skips its first element begins with the first public
// method.
zav_messlist *class_messlist(zav_class *c) { return c ? &c->entries[1] : nullptr; }

long class_getflags(zav_class *c) { return zav::class_is_live(c) ? c->flags.load() : 0; }

zav_err class_setflags(zav_class *c, long flags) {
    if (!zav::class_is_live(c)) return ZAV_ERR_INVALID_PTR;
    c->flags.store(flags);
    return ZAV_ERR_NONE;
}

// ---- old-style set-up: the class under construction on this thread takes addmess ----

zav_class *setup(zav_class **ident, const char *name, zav_method mnew, zav_method mfree, long size,
                 zav_method menufun, long type, ...) {
    (void)menufun;
    // Cleared first, so each failure below leaves the caller with null.
    if (ident) *ident = nullptr;
    if (!name || !*name) return nullptr;
    int32_t types[ZAV_MAX_METHOD_TYPES];
    va_list ap;
    va_start(ap, type);
    zav::read_types(types, int(uint16_t(type)), ap, 9, true);
    va_end(ap);
    zav_class *c = make_class(gensym(name), mnew, mfree, size, types);
    if (!c) return nullptr;
    if (class_register(gensym("box"), c) != ZAV_ERR_NONE) {
        object_error(nullptr, "setup: a box class \"%s\" exists already", name);
        class_free(c);
        return nullptr;
    }
    // Set only on success: after a failed setup, addmess still adds to the class set up before it
    // on this thread.
    t_under_construction = c;
    if (ident) *ident = c;
    return c;
}

zav_err addmess(zav_method fn, const char *name, ...) {
    zav_class *c = t_under_construction;
    // The class may have been freed since setup, perhaps by another thread, so being non-null is
    // not enough.
    if (!c || !zav::class_is_live(c)) {
        object_error(nullptr, "addmess: no class is being set up");
        return ZAV_ERR_GENERIC;
    }
    if (!name) return ZAV_ERR_INVALID_PTR;
    va_list ap;
    va_start(ap, name);
    zav_err e = add_method_v(c, fn, name, ap);
    va_end(ap);
    return e;
}

// The 0 ends the type list at once, so bang takes no arguments.
zav_err addbang(zav_method fn) { return addmess(fn, "bang", 0); }

void *newobject(zav_class *c) { return zav::class_is_live(c) ? object_alloc(c) : nullptr; }

}  // extern "C"
