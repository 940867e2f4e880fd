// Hash tables keyed by any pointer, as objects of the class "hashtab" in "nobox".
#include "core.h"

#include <list>

namespace {

// Maps pointers to values while remembering the order in which keys were first stored. Each table
// object points to a HashImpl, where a list holds the entries and an index finds a key's list
// node; both change together under the table's lock. Stores and lookups work inside that lock,
// while freeing values and running callbacks happen after it is released, on data taken out
// beforehand. Whether a removed value is freed depends on flags kept by the table and by the
// entry.
struct Entry {
    const void *key;
    void *value;
    long flags;
};

struct HashImpl {
    std::recursive_mutex lock;
    std::list<Entry> order;  // insertion order
    // List iterators stay valid while other nodes come and go, so the index can hold them for as
    // long as the entry exists.
    std::unordered_map<const void *, std::list<Entry>::iterator> index;
    long flags = 0;
    // Set by hashtab_chuck to tell hashtab_free_fn to leave the values alone.
    bool chucking = false;
};

zav_class *g_hashtab_class = nullptr;

}  // namespace

struct zav_hashtab {
    zav_object ob;
    HashImpl *impl;
};

namespace {

// Either flag is enough to give up ownership. It is judged at removal, so changing the table's
// flags also affects entries stored earlier.
bool owns(const HashImpl *h, const Entry &e) {
    return !(h->flags & ZAV_OBEX_NOT_OWNED) && !(e.flags & ZAV_OBEX_NOT_OWNED);
}

// Owned values that are live objects are freed; anything else is the storer's business.
void free_values(const std::vector<void *> &values) {
    for (void *v : values)
        if (object_valid(v)) object_free(v);
}

// Takes every entry out; answers the values the table owned.
std::vector<void *> take_all(HashImpl *h) {
    // Collects instead of freeing, because an object's free method may call back into this table;
    // by then the table is empty and unlocked.
    std::vector<void *> owned;
    std::lock_guard g(h->lock);
    for (const Entry &e : h->order)
        if (owns(h, e)) owned.push_back(e.value);
    h->order.clear();
    h->index.clear();
    return owned;
}

zav_hashtab *make_table(zav_class *c) {
    auto *h = static_cast<zav_hashtab *>(object_alloc(c));
    if (!h) return nullptr;
    h->impl = new HashImpl;
    return h;
}

void *hashtab_new_fn(long slotcount) {
    (void)slotcount;
    return make_table(zav::new_class_or(zav::hashtab_class()));
}

void hashtab_free_fn(zav_hashtab *h) {
    HashImpl *impl = h->impl;
    if (!impl) return;
    std::vector<void *> owned;
    if (!impl->chucking) owned = take_all(impl);
    // Detached before the values are freed, so a value that calls back into the table gets an
    // error instead of reaching deleted memory.
    h->impl = nullptr;
    delete impl;
    free_values(owned);
}

// Shared by the delete calls, which free an owned value, and the chuck calls, which only forget
// it.
zav_err remove_key(zav_hashtab *h, const void *key, bool free_value) {
    if (!h || !h->impl) return ZAV_ERR_INVALID_PTR;
    void *victim = nullptr;
    {
        std::lock_guard g(h->impl->lock);
        auto it = h->impl->index.find(key);
        if (it == h->impl->index.end()) return ZAV_ERR_GENERIC;
        if (free_value && owns(h->impl, *it->second)) victim = it->second->value;
        // The list node goes first, since its iterator is stored in the index entry erased next.
        h->impl->order.erase(it->second);
        h->impl->index.erase(it);
    }
    // Freed outside the lock, after the entry is gone, so the value's free method cannot find
    // itself in the table.
    if (victim && object_valid(victim)) object_free(victim);
    return ZAV_ERR_NONE;
}

}  // namespace

namespace zav {

// g_hashtab_class is filled by make_hashtab_class, so the built-in classes must be set up before
// it is read.
zav_class *hashtab_class() {
    ensure_builtin_classes();
    return g_hashtab_class;
}

zav_class *make_hashtab_class() {
    return g_hashtab_class = class_new("hashtab", zav::as_method(hashtab_new_fn),
                                zav::as_method(hashtab_free_fn), long(sizeof(zav_hashtab)), nullptr,
                                A_DEFLONG, 0);
}

zav_hashtab *hashtab_new_unowned() {
    zav_hashtab *h = hashtab_new(0);
    // The table-wide flag outranks entry flags, so even values stored with flags 0 are left alone.
    if (h) hashtab_flags(h, ZAV_OBEX_NOT_OWNED);
    return h;
}

}  // namespace zav

extern "C" {

zav_hashtab *hashtab_new(long slotcount) {
    (void)slotcount;  // the table grows as needed
    return make_table(zav::hashtab_class());
}

zav_err hashtab_storeflags(zav_hashtab *h, zav_symbol *key, void *value, long flags) {
    return hashtab_storeptr(h, key, value, flags);
}

zav_err hashtab_store(zav_hashtab *h, zav_symbol *key, void *value) { return hashtab_storeptr(h, key, value, 0); }

zav_err hashtab_store_safe(zav_hashtab *h, zav_symbol *key, void *value) {
    return hashtab_storeptr(h, key, value, ZAV_OBEX_NOT_OWNED);
}

zav_err hashtab_lookup(zav_hashtab *h, zav_symbol *key, void **value) { return hashtab_lookupptr(h, key, value); }

zav_err hashtab_storeptr(zav_hashtab *h, const void *key, void *value, long flags) {
    if (!h || !h->impl) return ZAV_ERR_INVALID_PTR;
    std::lock_guard g(h->impl->lock);
    auto it = h->impl->index.find(key);
    if (it != h->impl->index.end()) {
        // Storing over a key hands the old value back to its holder: it is not freed.
        it->second->value = value;
        // The new flags replace the old ones, so ownership follows the latest store. The key keeps
        // its original place in the order.
        it->second->flags = flags;
        return ZAV_ERR_NONE;
    }
    h->impl->order.push_back({key, value, flags});
    // The node just added is the last one, which is what std::prev of the end yields.
    h->impl->index.emplace(key, std::prev(h->impl->order.end()));
    return ZAV_ERR_NONE;
}

zav_err hashtab_lookupptr(zav_hashtab *h, const void *key, void **value) {
    // Cleared up front, so each failure leaves null. A stored null also gives null, and only the
    // return code tells the two apart.
    if (value) *value = nullptr;
    if (!h || !h->impl || !value) return ZAV_ERR_INVALID_PTR;
    std::lock_guard g(h->impl->lock);
    auto it = h->impl->index.find(key);
    if (it == h->impl->index.end()) return ZAV_ERR_GENERIC;
    *value = it->second->value;
    return ZAV_ERR_NONE;
}

zav_err hashtab_deleteptr(zav_hashtab *h, const void *key) { return remove_key(h, key, true); }
zav_err hashtab_chuckptr(zav_hashtab *h, const void *key) { return remove_key(h, key, false); }
zav_err hashtab_delete(zav_hashtab *h, zav_symbol *key) { return remove_key(h, key, true); }
zav_err hashtab_chuckkey(zav_hashtab *h, zav_symbol *key) { return remove_key(h, key, false); }

zav_err hashtab_clear(zav_hashtab *h) {
    if (!h || !h->impl) return ZAV_ERR_INVALID_PTR;
    // The table itself stays usable and keeps its flags.
    free_values(take_all(h->impl));
    return ZAV_ERR_NONE;
}

long hashtab_getsize(zav_hashtab *h) {
    if (!h || !h->impl) return 0;
    std::lock_guard g(h->impl->lock);
    return long(h->impl->order.size());
}

zav_err hashtab_getkeys(zav_hashtab *h, long *count, zav_symbol ***keys) {
    if (count) *count = 0;
    if (keys) *keys = nullptr;
    if (!h || !h->impl || !count || !keys) return ZAV_ERR_INVALID_PTR;
    std::lock_guard g(h->impl->lock);
    long n = long(h->impl->order.size());
    if (n == 0) return ZAV_ERR_NONE;
    auto *k = static_cast<zav_symbol **>(sysmem_newptr(long(sizeof(zav_symbol *)) * n));
    if (!k) return ZAV_ERR_OUT_OF_MEMORY;
    long i = 0;
    // The keys are handed out as symbols without a check, so this suits only tables whose keys are
    // symbols.
    for (const Entry &e : h->impl->order) k[i++] = static_cast<zav_symbol *>(const_cast<void *>(e.key));
    *count = n;
    *keys = k;
    return ZAV_ERR_NONE;
}

void hashtab_funall(zav_hashtab *h, zav_hashtab_fn fn, void *arg) {
    if (!h || !h->impl || !fn) return;
    std::vector<Entry> snapshot;
    {
        std::lock_guard g(h->impl->lock);
        // A copy lets fn store or delete freely. Entries added meanwhile are not visited, and ones
        // deleted meanwhile are still passed with their old value.
        snapshot.assign(h->impl->order.begin(), h->impl->order.end());
    }
    for (const Entry &e : snapshot) fn(const_cast<void *>(e.key), e.value, arg);
}

void hashtab_objfunall(zav_hashtab *h, zav_hashtab_objfn fn, void *arg) {
    if (!h || !h->impl || !fn) return;
    std::vector<void *> values;
    {
        std::lock_guard g(h->impl->lock);
        // Values are copied for the same reason as in hashtab_funall.
        for (const Entry &e : h->impl->order) values.push_back(e.value);
    }
    for (void *v : values) fn(v, arg);
}

void hashtab_flags(zav_hashtab *h, long flags) {
    if (!h || !h->impl) return;
    std::lock_guard g(h->impl->lock);
    h->impl->flags = flags;
}

zav_err hashtab_free(zav_hashtab *h) { return h ? object_free(h) : zav_err(ZAV_ERR_INVALID_PTR); }

zav_err hashtab_chuck(zav_hashtab *h) {
    if (!h || !object_valid(h)) return ZAV_ERR_INVALID_PTR;
    // Must be set before object_free, as hashtab_free_fn reads it to decide whether to collect
    // owned values.
    if (h->impl) h->impl->chucking = true;
    return object_free(h);
}

}  // extern "C"
