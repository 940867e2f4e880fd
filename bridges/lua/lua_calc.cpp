// Calculations from Lua: an operator's "matrixcalc" over lists of matrices, and the slab's
// "method".
#include <cstring>

#include "bridges/lua/lua_internal.h"
#include "kvd_error.h"
#include "kvd_object.h"
#include "kvd_symbols.h"

namespace kvd::lua {

namespace {

// The matrices a list argument names. Every matrix is resolved (raising on a bad one) before a
// list is made, so a raise never leaves a list behind.
struct Matrices {
    long n = 0;
    void **at = nullptr;
    void *few[8];
};

// Sizes m for the argument at index, its room in memory Lua owns when it is long (pushed).
void size_for(lua_State *L, int index, Matrices &m) {
    switch (lua_type(L, index)) {
    case LUA_TSTRING:
    case LUA_TUSERDATA:
        m.n = 1;
        break;
    case LUA_TTABLE:
        m.n = long(lua_objlen(L, index));
        break;
    default:
        m.n = 0;
        kvd_object_error(nullptr, "Invalid matrix list argument.  Must be a table, userdata or string");
    }
    m.at = m.n <= long(sizeof m.few / sizeof m.few[0])
               ? m.few
               : static_cast<void **>(lua_newuserdata(L, size_t(m.n) * sizeof(void *)));
}

void resolve(lua_State *L, int index, Matrices &m) {
    if (!lua_istable(L, index)) {
        if (m.n) m.at[0] = kvd_lua_tomatrix(L, index);
        return;
    }
    for (long i = 0; i < m.n; i++) {
        lua_rawgeti(L, index, int(i + 1));
        m.at[i] = kvd_lua_tomatrix(L, -1);
        lua_pop(L, 1);
    }
}

// A new kvd_linklist of the matrices; null when it cannot be made.
void *list_of(const Matrices &m) {
    void *list = kvd_object_new(_kvd_sym_kvd_linklist);
    for (long i = 0; list && i < m.n; i++) kvd_object_method(list, _kvd_sym_append, m.at[i]);
    return list;
}

void chuck(void *list) {
    if (list) kvd_object_method(list, _kvd_sym_chuck);
}

}  // namespace

}  // namespace kvd::lua

using namespace kvd::lua;

extern "C" {

void *kvd_lua_tomatrix_list(lua_State *L, int index) {
    if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
    int top = lua_gettop(L);
    Matrices m;
    size_for(L, index, m);
    resolve(L, index, m);
    void *list = list_of(m);
    lua_settop(L, top);
    return list;
}

int kvd_lua_matrixcalc(lua_State *L) {
    void *o = kvd_lua_checkto(L, 1);
    Matrices in, out;
    size_for(L, 2, in);
    size_for(L, 3, out);
    resolve(L, 2, in);
    resolve(L, 3, out);
    // Nothing from here on can raise until the answer is pushed.
    void *li = list_of(in);
    void *lo = list_of(out);
    kvd_err e = KVD_ERR_OUT_OF_MEMORY;
    if (li && lo) e = kvd_err(intptr_t(kvd_object_method(o, _kvd_sym_matrix_calc, li, lo)));
    chuck(li);
    chuck(lo);
    // Reported as a matrix-operator box reports it, so a failed calculation is never silent.
    if (e != KVD_ERR_NONE) kvd_error_code(o, e);
    lua_pushnumber(L, lua_Number(e));
    return 1;
}

int kvd_lua_method(lua_State *L) {
    void *o = kvd_lua_checkto(L, 1);
    if (lua_type(L, 2) == LUA_TSTRING && std::strcmp(lua_tostring(L, 2), "compile") == 0)
        kvd_object_method(o, _kvd_sym_compile, lua_to_zav_object(L, 3));
    return 0;
}

}  // extern "C"
