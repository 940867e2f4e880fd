// Calls from Lua into the library. 1e6 calls of o:nop(), a library method that does nothing and
// answers nothing, against the floor of any C-indexed call (o:m() on a userdata whose C "__index"
// hands back an empty C function) and against an empty C function f(o) called directly.
#include <benchmark/benchmark.h>
#include <zav_lua.h>

#include <lauxlib.h>

#include <cstdio>
#include <cstdlib>

#include "kvd_lua.h"
#include "kvd_object.h"
#include "kvd_startup.h"

namespace {

kvd_err nop(void *, zav_symbol *, long, zav_atom *, zav_atom *) { return 0; }
void *g_nop_class = nullptr;
void *nop_new(zav_symbol *, long, zav_atom *) { return kvd_object_alloc(g_nop_class); }

int empty(lua_State *) { return 0; }
// The floor's "__index": the same empty C function every time (no closure is made per call).
int floor_index(lua_State *L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    return 1;
}

// One state per benchmark with o (a library object), u (the floor's userdata) and f (the empty
// function) as globals, and the loop compiled once.
struct Bench {
    lua_State *L;
    int loop;
    Bench(const char *body) {
        if (!g_nop_class) {
            initialize();
            g_nop_class = kvd_class_new("kvd_lua_bench_nop", KVD_METHOD(nop_new), nullptr,
                                        long(sizeof(zav_object)), A_GIMME, 0);
            kvd_class_addmethod(g_nop_class, KVD_METHOD(nop), "nop", A_GIMMEBACK, 0);
            kvd_class_register(g_nop_class);
        }
        L = zav_lua_newstate();
        kvd_lua_push(L, kvd_object_new(gensym("kvd_lua_bench_nop"), 0, nullptr), 1);
        lua_setglobal(L, "o");
        lua_newuserdata(L, sizeof(void *));
        lua_newtable(L);
        lua_pushcfunction(L, empty);
        lua_pushcclosure(L, floor_index, 1);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "u");
        lua_pushcfunction(L, empty);
        lua_setglobal(L, "f");
        if (luaL_loadstring(L, body)) {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            std::abort();
        }
        loop = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    ~Bench() { lua_close(L); }
    void run() {
        lua_rawgeti(L, LUA_REGISTRYINDEX, loop);
        if (lua_pcall(L, 0, 0, 0)) {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            std::abort();
        }
    }
};

constexpr long kCalls = 1000000;

void Calls(benchmark::State &state, const char *body) {
    Bench b(body);
    for (auto _ : state) b.run();
    state.SetItemsProcessed(state.iterations() * kCalls);
}

// The floor first, then the library call, then the direct call (reported only).
BENCHMARK_CAPTURE(Calls, FloorIndexedCall, "local u = u for i = 1, 1000000 do u:m() end");
BENCHMARK_CAPTURE(Calls, LibraryMethod, "local o = o for i = 1, 1000000 do o:nop() end");
BENCHMARK_CAPTURE(Calls, DirectCall, "local o, f = o, f for i = 1, 1000000 do f(o) end");

}  // namespace

BENCHMARK_MAIN();
