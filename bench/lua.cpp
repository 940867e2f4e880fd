// Calls from Lua into the library. 1e6 calls of o:nop(), a library method that does nothing and
// answers nothing, against the floor of any C-indexed call (o:m() on a userdata whose C "__index"
// hands back an empty C function) and against an empty C function f(o) called directly. And rows:
// a 1920-cell row of a 1-plane float32 matrix read (t = m[r]) and written (m[r] = t), against a C
// function that fills a new table with 1920 numbers and one that reads 1920 numbers of a table
// into a float buffer.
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

constexpr int kRow = 1920;
int fill_table(lua_State *L) {
    lua_createtable(L, kRow, 0);
    for (int i = 0; i < kRow; i++) {
        lua_pushnumber(L, lua_Number(float(i) * 0.5f));
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}
float g_sink[kRow];
int read_table(lua_State *L) {
    for (int i = 0; i < kRow; i++) {
        lua_rawgeti(L, 1, i + 1);
        g_sink[i] = float(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    return 0;
}
// The floor's "__index": the same empty C function every time (no closure is made per call).
int floor_index(lua_State *L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    return 1;
}

// 1 plane of float32, 1920 x 4 cells.
zav_atom *row_atoms() {
    static zav_atom a[4];
    atom_setlong(&a[0], 1);
    atom_setsym(&a[1], gensym("float32"));
    atom_setlong(&a[2], kRow);
    atom_setlong(&a[3], 4);
    return a;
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
        lua_pushcfunction(L, fill_table);
        lua_setglobal(L, "fill");
        lua_pushcfunction(L, read_table);
        lua_setglobal(L, "read");
        kvd_lua_push(L, kvd_object_new(gensym("kvd_matrix_wrapper"), 4, row_atoms()), 1);
        lua_setglobal(L, "m");
        luaL_dostring(L, "t = fill()");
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
constexpr long kRows = 1000;

// Runs the loop; items are the calls or rows of one run.
void Loop(benchmark::State &state, const char *body, long items) {
    Bench b(body);
    for (auto _ : state) b.run();
    state.SetItemsProcessed(state.iterations() * items);
}

// The floor first, then the library call, then the direct call (reported only).
BENCHMARK_CAPTURE(Loop, FloorIndexedCall, "local u = u for i = 1, 1000000 do u:m() end", kCalls);
BENCHMARK_CAPTURE(Loop, LibraryMethod, "local o = o for i = 1, 1000000 do o:nop() end", kCalls);
BENCHMARK_CAPTURE(Loop, DirectCall, "local o, f = o, f for i = 1, 1000000 do f(o) end", kCalls);

// Each baseline first, then the row operation.
BENCHMARK_CAPTURE(Loop, FillTable, "local fill = fill for i = 1, 1000 do local t = fill() end", kRows);
BENCHMARK_CAPTURE(Loop, ReadRow, "local m = m for i = 1, 1000 do local t = m[2] end", kRows);
BENCHMARK_CAPTURE(Loop, ReadTable, "local read, t = read, t for i = 1, 1000 do read(t) end", kRows);
BENCHMARK_CAPTURE(Loop, WriteRow, "local m, t = m, t for i = 1, 1000 do m[2] = t end", kRows);

}  // namespace

BENCHMARK_MAIN();
