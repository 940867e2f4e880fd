// Protected steps: work that allocates in Lua while the bridge holds library memory (an atom
// list, an object hold) runs inside lua_pcall, so a raise comes back here, the memory is let go,
// and only then is the raise passed on.
#include "bridges/lua/lua_internal.h"

namespace kvd::lua {

namespace {

// Registry key of the state's trampoline: one C function per state, made once, so running a step
// pushes no new closure.
const char kTrampoline = 0;

struct Step {
    StepFn run;
    void *data;
};

int trampoline(lua_State *L) {
    auto *step = static_cast<Step *>(lua_touserdata(L, 1));
    lua_remove(L, 1);
    return step->run(L, step->data);
}

int make_trampoline(lua_State *L) {
    lua_pushlightuserdata(L, const_cast<char *>(&kTrampoline));
    lua_pushcfunction(L, trampoline);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return 0;
}

// Pushes the trampoline; on failure the error value instead, and answers its status.
int push_trampoline(lua_State *L) {
    for (int tries = 0; tries < 2; tries++) {
        lua_pushlightuserdata(L, const_cast<char *>(&kTrampoline));
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_iscfunction(L, -1)) return 0;
        lua_pop(L, 1);
        if (int status = lua_cpcall(L, make_trampoline, nullptr)) return status;
    }
    lua_pushliteral(L, "kvd: no trampoline");
    return LUA_ERRRUN;
}

}  // namespace

int run_protected(lua_State *L, StepFn run, void *data, int nargs, int nresults) {
    int base = lua_gettop(L) - nargs;
    Step step{run, data};
    int status = push_trampoline(L);
    if (status == 0) {
        lua_insert(L, base + 1);
        lua_pushlightuserdata(L, &step);
        lua_insert(L, base + 2);
        return lua_pcall(L, nargs + 1, nresults, 0);
    }
    // The error value replaces the arguments, as a failed lua_pcall leaves it.
    if (nargs > 0) {
        lua_replace(L, base + 1);
        lua_settop(L, base + 1);
    }
    return status;
}

int guarded(lua_State *L, StepFn run, void *data, void (*release)(void *), int nargs, int nresults) {
    int base = lua_gettop(L) - nargs;
    int status = run_protected(L, run, data, nargs, nresults);
    if (release) release(data);
    if (status != 0) lua_error(L);
    return lua_gettop(L) - base;
}

void release_hold(void *o) { object_release(o); }

void release_atomarray(void *aa) { object_free(aa); }

}  // namespace kvd::lua
