// The library symbol table, generated from kvd_symbols.def.
#include "kvd_symbols.h"

#include <atomic>
#include <mutex>

#define KVD_SYM(name, text) zav_symbol *_kvd_sym_##name = nullptr;
#include "kvd_symbols.def"
#undef KVD_SYM

namespace {

std::atomic<bool> g_interned{false};
std::mutex g_interning;

}  // namespace

// Start-up interns the table before any family starts. The few functions that need no class and
// so may run before start-up call this first: after the first call it costs one load.
void kvd_symbols_init(void) {
    if (g_interned.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> hold(g_interning);
    if (g_interned.load(std::memory_order_relaxed)) return;
#define KVD_SYM(name, text) _kvd_sym_##name = gensym(text);
#include "kvd_symbols.def"
#undef KVD_SYM
    g_interned.store(true, std::memory_order_release);
}

zav_symbol *kvd_symbol_unique(void) { return symbol_unique(); }
