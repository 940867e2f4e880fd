// Named registration, attachment and notification, and per-object extension records.
#include "core.h"

#include <algorithm>
#include <map>
#include <utility>

namespace {

using Key = std::pair<zav_symbol *, zav_symbol *>;  // (name space, name)

// Kept while it has an object or a client. The object is null when clients attached before
// anything was registered, or after the holder left.
struct NameEntry {
    void *object = nullptr;
    std::vector<void *> clients;
};

// The maps mirror each other and must change together under the lock: by_object reverses the
// objects in names, client_names reverses the client lists in names, and client_targets reverses
// byptr. The reverse maps let a dying object be removed without scanning everything.
struct Registry {
    std::mutex lock;
    std::map<Key, NameEntry> names;
    std::unordered_map<void *, Key> by_object;
    std::unordered_map<void *, std::vector<void *>> byptr;        // object -> clients attached to it
    std::unordered_map<void *, std::vector<Key>> client_names;    // client -> names it is attached to
    std::unordered_map<void *, std::vector<void *>> client_targets;  // client -> objects (by pointer)
};

Registry &reg() {
    static Registry *r = new Registry;
    return *r;
}

// Separate from the registry lock; it covers only creating and taking away an object's extension
// table.
std::mutex &obex_lock() {
    static std::mutex *m = new std::mutex;
    return *m;
}

// Removing the first match is enough, since the attach functions refuse duplicates.
template <class T>
bool erase_one(std::vector<T> &v, const T &x) {
    auto it = std::find(v.begin(), v.end(), x);
    if (it == v.end()) return false;
    v.erase(it);
    return true;
}

template <class T>
bool contains(const std::vector<T> &v, const T &x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// Caller holds the lock.
void drop_if_empty(Registry &r, const Key &k) {
    auto it = r.names.find(k);
    if (it != r.names.end() && !it->second.object && it->second.clients.empty()) r.names.erase(it);
}

void unregister_locked(Registry &r, void *o) {
    auto it = r.by_object.find(o);
    if (it == r.by_object.end()) return;
    // Copied, because the erase below destroys the stored key that drop_if_empty still needs.
    Key k = it->second;
    r.by_object.erase(it);
    r.names[k].object = nullptr;
    drop_if_empty(r, k);
}

// One planned message. by_name tells which client list to check again before sending; key is left
// empty for attachments by pointer.
struct Delivery {
    void *client;
    zav_symbol *name;
    bool by_name;
    Key key;
};

}  // namespace

namespace zav {

// Has to run before registry_object_gone, which removes the attachments this message is delivered
// through.
void registry_object_freeing(void *o) { object_notify(o, common_symbols_gettable()->s_free, nullptr); }

// Clears the object in both roles, as a target and as a client, so that a new object at the same
// address inherits nothing.
void registry_object_gone(void *o) {
    Registry &r = reg();
    std::lock_guard g(r.lock);
    // Clients attached to the name stay attached; the name becomes free.
    unregister_locked(r, o);
    // Attachments by pointer end with the object, unlike those by name.
    if (auto it = r.byptr.find(o); it != r.byptr.end()) {
        for (void *c : it->second) {
            auto ct = r.client_targets.find(c);
            if (ct != r.client_targets.end()) {
                erase_one(ct->second, o);
                if (ct->second.empty()) r.client_targets.erase(ct);
            }
        }
        r.byptr.erase(it);
    }
    // A freed client never hears from anybody again.
    if (auto it = r.client_names.find(o); it != r.client_names.end()) {
        for (const Key &k : it->second) {
            auto n = r.names.find(k);
            if (n == r.names.end()) continue;
            erase_one(n->second.clients, o);
            drop_if_empty(r, k);
        }
        r.client_names.erase(it);
    }
    // An object attached to itself was already taken off this list above, so the loop sees only
    // other targets.
    if (auto it = r.client_targets.find(o); it != r.client_targets.end()) {
        for (void *t : it->second) {
            auto b = r.byptr.find(t);
            if (b == r.byptr.end()) continue;
            erase_one(b->second, o);
            if (b->second.empty()) r.byptr.erase(b);
        }
        r.client_targets.erase(it);
    }
}

void obex_release(void *o) {
    ObjRecord *rec = record_of(o);
    if (!rec->obex.load(std::memory_order_acquire)) return;  // most objects never had one
    zav_hashtab *h;
    {
        std::lock_guard g(obex_lock());
        // The exchange hands the table to one caller; a second one gets null and frees nothing.
        h = rec->obex.exchange(nullptr, std::memory_order_acq_rel);
    }
    // Freed after the lock is released, so obex_lock, which is not recursive, is not held during
    // whatever the free triggers.
    if (h) hashtab_free(h);
}

}  // namespace zav

extern "C" {

// Returns the holder of the name, so a caller learns of a clash by comparing the result with o.
// Null means a bad argument.
void *object_register(zav_symbol *name_space, zav_symbol *name, void *o) {
    if (!name_space || !name || !object_valid(o)) return nullptr;
    Registry &r = reg();
    std::lock_guard g(r.lock);
    Key k{name_space, name};
    // May find an entry left by earlier attachments; its clients then follow the new object,
    // though registering sends them no message.
    NameEntry &e = r.names[k];
    if (e.object) return e.object;  // the first holder keeps the name
    // This can erase the old name's entry but not e: e had no object, so it is not the name o
    // held, and map references survive other erasures.
    unregister_locked(r, o);        // an object holds one name at a time
    e.object = o;
    r.by_object[o] = k;
    return o;
}

zav_err object_unregister(void *o) {
    if (!o) return ZAV_ERR_INVALID_PTR;
    Registry &r = reg();
    std::lock_guard g(r.lock);
    if (!r.by_object.count(o)) return ZAV_ERR_GENERIC;
    unregister_locked(r, o);
    return ZAV_ERR_NONE;
}

// A name that only has clients also gives null.
void *object_findregistered(zav_symbol *name_space, zav_symbol *name) {
    if (!name_space || !name) return nullptr;
    Registry &r = reg();
    std::lock_guard g(r.lock);
    auto it = r.names.find({name_space, name});
    return it == r.names.end() ? nullptr : it->second.object;
}

// Both outputs are optional and are cleared first, so they hold null on failure.
zav_err object_findregisteredbyptr(zav_symbol **name_space, zav_symbol **name, void *o) {
    if (name_space) *name_space = nullptr;
    if (name) *name = nullptr;
    if (!o) return ZAV_ERR_INVALID_PTR;
    Registry &r = reg();
    std::lock_guard g(r.lock);
    auto it = r.by_object.find(o);
    if (it == r.by_object.end()) return ZAV_ERR_GENERIC;
    if (name_space) *name_space = it->second.first;
    if (name) *name = it->second.second;
    return ZAV_ERR_NONE;
}

// Attaching works before the name is registered. The result is then null although the attachment
// was recorded, so null alone does not mean failure.
void *object_attach(zav_symbol *name_space, zav_symbol *name, void *client) {
    if (!name_space || !name || !object_valid(client)) return nullptr;
    Registry &r = reg();
    std::lock_guard g(r.lock);
    Key k{name_space, name};
    NameEntry &e = r.names[k];
    if (!contains(e.clients, client)) {
        e.clients.push_back(client);
        r.client_names[client].push_back(k);
    }
    return e.object;
}

zav_err object_detach(zav_symbol *name_space, zav_symbol *name, void *client) {
    if (!name_space || !name || !client) return ZAV_ERR_INVALID_PTR;
    Registry &r = reg();
    std::lock_guard g(r.lock);
    Key k{name_space, name};
    auto it = r.names.find(k);
    if (it == r.names.end() || !erase_one(it->second.clients, client)) return ZAV_ERR_GENERIC;
    // The entry goes only if no object holds the name either.
    drop_if_empty(r, k);
    auto cn = r.client_names.find(client);
    if (cn != r.client_names.end()) {
        erase_one(cn->second, k);
        if (cn->second.empty()) r.client_names.erase(cn);
    }
    return ZAV_ERR_NONE;
}

// The target need not have a registered name. Attaching twice succeeds and adds nothing.
zav_err object_attach_byptr(void *client, void *registered) {
    if (!object_valid(client) || !object_valid(registered)) return ZAV_ERR_INVALID_PTR;
    Registry &r = reg();
    std::lock_guard g(r.lock);
    auto &cl = r.byptr[registered];
    if (!contains(cl, client)) {
        cl.push_back(client);
        r.client_targets[client].push_back(registered);
    }
    return ZAV_ERR_NONE;
}

zav_err object_detach_byptr(void *client, void *registered) {
    // Only null is refused here; the pointers serve as map keys and are not dereferenced.
    if (!client || !registered) return ZAV_ERR_INVALID_PTR;
    Registry &r = reg();
    std::lock_guard g(r.lock);
    auto it = r.byptr.find(registered);
    if (it == r.byptr.end() || !erase_one(it->second, client)) return ZAV_ERR_GENERIC;
    if (it->second.empty()) r.byptr.erase(it);
    auto ct = r.client_targets.find(client);
    if (ct != r.client_targets.end()) {
        erase_one(ct->second, registered);
        if (ct->second.empty()) r.client_targets.erase(ct);
    }
    return ZAV_ERR_NONE;
}

// Copies the client list under the lock, then calls each client without it, so handlers may
// attach, detach or notify in turn. A client that attaches during the pass waits for the next
// message.
zav_err object_notify(void *o, zav_symbol *msg, void *data) {
    if (!o) return ZAV_ERR_INVALID_PTR;
    Registry &r = reg();
    std::vector<Delivery> todo;
    {
        std::lock_guard g(r.lock);
        zav_symbol *name = nullptr;
        if (auto it = r.by_object.find(o); it != r.by_object.end()) {
            name = it->second.second;
            for (void *c : r.names[it->second].clients) todo.push_back({c, name, true, it->second});
        }
        // A client attached both by name and by pointer gets one message, the one by name. Clients
        // by pointer also receive the object's name, or null if it has none.
        if (auto it = r.byptr.find(o); it != r.byptr.end())
            for (void *c : it->second)
                if (std::none_of(todo.begin(), todo.end(), [&](const Delivery &d) { return d.client == c; }))
                    todo.push_back({c, name, false, {}});
    }
    zav_symbol *notify = common_symbols_gettable()->s_notify;
    for (const Delivery &d : todo) {
        {
            // An earlier client may have detached or freed this one.
            std::lock_guard g(r.lock);
            bool still;
            if (d.by_name) {
                auto n = r.names.find(d.key);
                still = n != r.names.end() && contains(n->second.clients, d.client);
            } else {
                auto b = r.byptr.find(o);
                still = b != r.byptr.end() && contains(b->second, d.client);
            }
            // Held for the call, so a client freed meanwhile on another thread is freed after it.
            if (!still || !zav::hold_if_live(d.client)) continue;
        }
        object_method(d.client, notify, d.name, msg, o, data);
        // Gives back the hold taken by hold_if_live, once for each message sent.
        object_release(d.client);
    }
    return ZAV_ERR_NONE;
}

// Takes no lock: the acquire load pairs with the release store in object_obex_storeflags, so a
// table seen here is fully built. An object without a table gives ZAV_ERR_GENERIC.
zav_err object_obex_lookup(void *o, zav_symbol *key, void **value) {
    if (value) *value = nullptr;
    if (!value || !key || !object_valid(o)) return ZAV_ERR_INVALID_PTR;
    zav_hashtab *h = zav::record_of(o)->obex.load(std::memory_order_acquire);
    if (!h) return ZAV_ERR_GENERIC;
    return hashtab_lookup(h, key, value);
}

zav_err object_obex_store(void *o, zav_symbol *key, void *value) { return object_obex_storeflags(o, key, value, 0); }

zav_err object_obex_storeflags(void *o, zav_symbol *key, void *value, long flags) {
    if (!key || !object_valid(o)) return ZAV_ERR_INVALID_PTR;
    zav_hashtab *h;
    {
        std::lock_guard g(obex_lock());
        zav::ObjRecord *rec = zav::record_of(o);
        // Relaxed is enough because creation happens under this same lock, which also stops two
        // threads from each making a table.
        h = rec->obex.load(std::memory_order_relaxed);
        if (!h) {
            h = hashtab_new(0);
            rec->obex.store(h, std::memory_order_release);
        }
    }
    // A failed creation leaves the pointer null, so the next store tries again.
    if (!h) return ZAV_ERR_OUT_OF_MEMORY;
    return hashtab_storeflags(h, key, value, flags);
}

}  // extern "C"
