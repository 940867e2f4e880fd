// Which userdata stand for which object, and the watcher that clears them when the object goes.
//
// Locking rule: the record (object -> chain of its userdata, in every state) and the chain links
// are touched only inside the library-wide critical region. A userdata's object word is written
// only there too, with atomic stores, and read anywhere with atomic loads. Nothing in here calls
// Lua, so nothing can raise while the region is held.
#include <atomic>
#include <mutex>
#include <new>
#include <unordered_map>

#include "bridges/lua/lua_internal.h"
#include "kvd_object.h"
#include "kvd_symbols.h"
#include "runtime/kit_class.h"

namespace kvd::lua {

namespace {

std::unordered_map<void *, kvd_lua_userdata *> *g_chains;  // under the region
std::atomic<void *> g_watcher;                              // made once, never freed
std::mutex g_watcher_lock;

void store_object(kvd_lua_userdata *u, void *o) { __atomic_store_n(&u->object, o, __ATOMIC_RELEASE); }

// The host calls this on whichever thread frees a followed object, before the object goes.
void *watcher_notify(void *, zav_symbol *, zav_symbol *msg, void *sender, void *) {
    if (msg != _kvd_sym_free || !sender) return nullptr;
    critical_enter(nullptr);
    if (g_chains) {
        auto it = g_chains->find(sender);
        if (it != g_chains->end()) {
            for (kvd_lua_userdata *u = it->second, *next; u; u = next) {
                next = u->next;
                store_object(u, nullptr);
                u->prev = u->next = nullptr;
                u->linked = 0;
            }
            g_chains->erase(it);
        }
    }
    critical_exit(nullptr);
    return nullptr;
}

// Made on first use; a failed attempt (out of memory) is tried again by the next push.
void *watcher() {
    if (void *w = g_watcher.load(std::memory_order_acquire)) return w;
    std::lock_guard g(g_watcher_lock);
    static void *cls = nullptr;
    if (!g_watcher.load()) {
        static const kit::Method kMethods[] = {{"notify", kit::method(watcher_notify), {A_CANT}}};
        if (!cls) cls = kit::class_new({"kvd_lua_watcher", nullptr, nullptr, long(sizeof(kvd_object_header))}, kMethods);
        if (cls) g_watcher.store(kvd_object_alloc(cls));
    }
    return g_watcher.load();
}

}  // namespace

bool follow(kvd_lua_userdata *u, void *o) {
    void *w = watcher();
    if (!w || !o) return false;
    bool ok = false;
    critical_enter(nullptr);
    if (object_valid(o)) {
        try {
            if (!g_chains) g_chains = new std::unordered_map<void *, kvd_lua_userdata *>;
            auto [it, fresh] = g_chains->try_emplace(o, nullptr);
            if (fresh && object_attach_byptr(w, o) != ZAV_ERR_NONE) {
                g_chains->erase(it);
            } else {
                u->prev = nullptr;
                u->next = it->second;
                if (u->next) u->next->prev = u;
                it->second = u;
                u->linked = 1;
                store_object(u, o);
                ok = true;
            }
        } catch (const std::bad_alloc &) {
        }
    }
    critical_exit(nullptr);
    return ok;
}

void *unfollow(kvd_lua_userdata *u) {
    critical_enter(nullptr);
    void *o = load_object(u);
    if (u->linked && o && g_chains) {
        if (u->next) u->next->prev = u->prev;
        if (u->prev) {
            u->prev->next = u->next;
        } else {
            auto it = g_chains->find(o);
            if (it != g_chains->end()) {
                it->second = u->next;
                // The last userdata gone: the object need not tell the watcher of its end.
                if (!it->second) {
                    g_chains->erase(it);
                    object_detach_byptr(g_watcher.load(), o);
                }
            }
        }
    }
    u->prev = u->next = nullptr;
    u->linked = 0;
    store_object(u, nullptr);
    critical_exit(nullptr);
    return o;
}

}  // namespace kvd::lua
