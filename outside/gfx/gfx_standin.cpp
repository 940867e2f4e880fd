// A stand-in for the outside graphics engine, loaded as the real one is: a library of its own
// that binds the status symbols of both engine generations when it loads. Its start functions
// and lookups record what they are asked; each of its 153 functions records its name, words and
// doubles and answers a value made from them. Tests switch names on and off.
#include "gfx_standin.h"

#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kvd_gfx.h"

namespace {

// Plays a graphics engine and logs what reaches it. The list in kvd_gfx_functions.def is expanded
// in the same order each time, so one Index picks the same function in the enum, the names, the
// switches and the function table. Loading binds start and lookup functions to host symbols; a
// lookup hands out an engine function, and calling that logs an entry and answers a hash of its
// name and arguments. The log and the switches are shared under one mutex.
enum Index {
#define KVD_GFX(name, w, d) k_##name,
#include "kvd_gfx_functions.def"
#undef KVD_GFX
    kCount
};

constexpr const char *kNames[kCount] = {
#define KVD_GFX(name, w, d) #name,
#include "kvd_gfx_functions.def"
#undef KVD_GFX
};

struct State {
    // m guards log and on; index is filled by the constructor and only read after that.
    std::mutex m;
    std::vector<gfx_standin_entry> log;
    std::vector<bool> on = std::vector<bool>(kCount, true);
    std::unordered_map<std::string, int> index;
    State() {
        for (int i = 0; i < kCount; i++) index[kNames[i]] = i;
    }
};

State &state() {
    // Made on first use and left undeleted, so that calls late in the program's exit still find
    // it.
    static State *s = new State;
    return *s;
}

// Takes the mutex itself, so a caller must not hold it; lookup, which does, appends to the log
// directly.
void add(const gfx_standin_entry &e) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    s.log.push_back(e);
}

void *record(Index i, std::initializer_list<void *> words, std::initializer_list<double> doubles) {
    gfx_standin_entry e{};
    e.kind = GFX_STANDIN_CALL;
    e.name = kNames[i];
    // The entry has room for 6 words and 9 doubles, which is the limit for a function in the list.
    for (void *w : words) e.words[e.nwords++] = uintptr_t(w);
    for (double d : doubles) e.doubles[e.ndoubles++] = d;
    add(e);
    return gfx_standin_result(e.name, e.nwords, e.words, e.ndoubles, e.doubles);
}

#define KVD_GFX(name, w, d)                                                    \
    void *engine_##name(KVD_GFX_PARAMS(w, d)) {                                \
        return record(k_##name, {KVD_GFX_AW##w()}, {KVD_GFX_AD##d()});        \
    }
#include "kvd_gfx_functions.def"
#undef KVD_GFX

void *const kFunctions[kCount] = {
#define KVD_GFX(name, w, d) reinterpret_cast<void *>(&engine_##name),
#include "kvd_gfx_functions.def"
#undef KVD_GFX
};

void *start(int engine, void *arg) {
    gfx_standin_entry e{};
    e.kind = GFX_STANDIN_START;
    e.engine = engine;
    e.name = "";
    e.arg = arg;
    add(e);
    return nullptr;
}

void *lookup(int engine, zav_symbol *name) {
    gfx_standin_entry e{};
    e.kind = GFX_STANDIN_LOOKUP;
    e.engine = engine;
    e.name = "";
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    auto it = name && name->s_name ? s.index.find(name->s_name) : s.index.end();
    // A known name is logged from kNames, so the entry does not depend on the caller's symbol, and
    // it is logged even when switched off and answered with null. An unknown or null name leaves
    // the empty one.
    if (it != s.index.end()) e.name = kNames[it->second];
    s.log.push_back(e);
    return it != s.index.end() && s.on[size_t(it->second)] ? kFunctions[it->second] : nullptr;
}

void *start2(void *arg) { return start(2, arg); }
void *start3(void *arg) { return start(3, arg); }
void *lookup2(zav_symbol *name) { return lookup(2, name); }
void *lookup3(zav_symbol *name) { return lookup(3, name); }

// What the real engine does when it loads.
__attribute__((constructor)) void bind_status_symbols() {
    // The symbols carry plain function pointers, so the 2 and 3 variants above supply the engine
    // number for the log.
    gensym("gl2status_initgl")->s_thing = reinterpret_cast<void *>(&start2);
    gensym("gl2status_gl_function")->s_thing = reinterpret_cast<void *>(&lookup2);
    gensym("gl3status_initgl")->s_thing = reinterpret_cast<void *>(&start3);
    gensym("gl3status_gl_function")->s_thing = reinterpret_cast<void *>(&lookup3);
}

}  // namespace

void gfx_standin_answer(const char *name, int on) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    auto it = name ? s.index.find(name) : s.index.end();
    if (it != s.index.end()) s.on[size_t(it->second)] = on != 0;
}

void gfx_standin_answer_all(int on) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    s.on.assign(kCount, on != 0);
}

long gfx_standin_count(void) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    return long(s.log.size());
}

int gfx_standin_get(long index, gfx_standin_entry *out) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    if (index < 0 || size_t(index) >= s.log.size() || !out) return 0;
    *out = s.log[size_t(index)];
    return 1;
}

void gfx_standin_clear(void) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.m);
    s.log.clear();
}

// FNV-1a over the name, then the words and the doubles' bits.
void *gfx_standin_result(const char *name, long nwords, const uintptr_t *words, long ndoubles,
                         const double *doubles) {
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](uint64_t v) {
        for (int i = 0; i < 8; i++) {
            h ^= (v >> (8 * i)) & 0xff;
            h *= 1099511628211ull;
        }
    };
    // mix takes eight bytes at a time, so a character feeds its own byte and then seven zeros; the
    // value therefore differs from FNV-1a over the plain text.
    for (const char *p = name ? name : ""; *p; p++) mix(uint8_t(*p));
    for (long i = 0; i < nwords; i++) mix(words[i]);
    for (long i = 0; i < ndoubles; i++) {
        uint64_t bits;
        // The bits are hashed, not the value, so 0.0 and -0.0 go in differently.
        std::memcpy(&bits, &doubles[i], sizeof bits);
        mix(bits);
    }
    // Setting the low bit rules out a null answer: a hash ending in hex 6 ends in 7.
    return reinterpret_cast<void *>(uintptr_t(h | 1));
}
