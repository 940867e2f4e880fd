// Graphics engine forwarding: every function of kvd_gfx_functions.def asks the engine's lookup
// for its namesake on every call (an engine may start answering later) and calls it with its own
// arguments unchanged; without a lookup or an engine function it answers 0.
#include <atomic>
#include <mutex>

#include "kvd_gfx.h"
#include "kvd_ob3d.h"
#include "kvd_startup.h"

namespace {

enum Index {
#define KVD_GFX(name, w, d) k_##name,
#include "kvd_gfx_functions.def"
#undef KVD_GFX
    kCount
};
static_assert(kCount == 153);

constexpr const char *kNames[kCount] = {
#define KVD_GFX(name, w, d) #name,
#include "kvd_gfx_functions.def"
#undef KVD_GFX
};

zav_symbol *g_syms[kCount];
std::once_flag g_interned;

// Written once at start-up and read from any thread.
std::atomic<kvd_gfx_lookup> _kvd_gfx_method{nullptr};

void *engine_function(Index i) {
    kvd_gfx_lookup lookup = _kvd_gfx_method.load(std::memory_order_acquire);
    return lookup ? lookup(g_syms[i]) : nullptr;
}

}  // namespace

extern "C" {

#define KVD_GFX(name, w, d)                                                              \
    void *name(KVD_GFX_PARAMS(w, d)) {                                                   \
        if constexpr (k_##name == k_kvd_ob3d_setup) kvd_gl_initialize();                \
        using Fn = void *(*)(KVD_GFX_PARAMS(w, d));                                      \
        Fn fn = reinterpret_cast<Fn>(engine_function(k_##name));                          \
        return fn ? fn(KVD_GFX_ARGS(w, d)) : nullptr;                                     \
    }
#include "kvd_gfx_functions.def"
#undef KVD_GFX

}  // extern "C"

kvd_err zav_kvd_ob3d_init(void *lookup) {
    // "draw_chunk" and "ob3d_chunk_notify" are rows of the symbol table, interned before this.
    std::call_once(g_interned, [] {
        for (int i = 0; i < kCount; i++) g_syms[i] = gensym(kNames[i]);
    });
    _kvd_gfx_method.store(reinterpret_cast<kvd_gfx_lookup>(lookup), std::memory_order_release);
    return KVD_ERR_NONE;
}

kvd_err kvd_gl_initialize(void) {
    initialize();
    return KVD_ERR_NONE;
}
