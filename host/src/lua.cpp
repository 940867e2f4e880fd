// The host's Lua framework: atoms to and from Lua values, and states whose memory is the host's.
// Everything here is C-style: Lua raises with longjmp, so no destructor is live across a call
// that can raise.
#include <zav_lua.h>

#include <lauxlib.h>
#include <lualib.h>

#include <cmath>

#include "core.h"

namespace {

// 2^63: the first double beyond int64_t.
constexpr double kTwo63 = 9223372036854775808.0;

void *host_alloc(void *, void *p, size_t osize, size_t nsize) {
    if (nsize == 0) {
        sysmem_freeptr(p);
        return nullptr;
    }
    if (!p) return sysmem_newptr(long(nsize));
    if (nsize <= osize) {
        // Lua treats a failed shrink as an error; a shrink is never made to fail on purpose, and
        // a block that cannot shrink stays as it is.
        zav::NoFailScope nofail;
        void *q = sysmem_resizeptr(p, long(nsize));
        return q ? q : p;
    }
    return sysmem_resizeptr(p, long(nsize));
}

int panic(lua_State *L) {
    const char *msg = lua_tostring(L, -1);
    object_error(nullptr, "lua: unprotected error: %s", msg ? msg : "(error object is not a string)");
    return 0;
}

// The registry's ZAV_LUA_STACKTRACE: upvalue 1 is debug.traceback as the state was made, so a
// script that replaces the global changes nothing.
int stacktrace(lua_State *L) {
    if (!lua_isstring(L, 1)) return 1;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 2);
    lua_call(L, 2, 1);
    return 1;
}

int open_state(lua_State *L) {
    luaL_openlibs(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "debug");
    lua_getfield(L, -1, "traceback");
    lua_pushcclosure(L, stacktrace, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, ZAV_LUA_STACKTRACE);
    lua_pop(L, 1);
    return 0;
}

}  // namespace

extern "C" {

void lua_zav_to_atom(lua_State *L, int index, zav_atom *a) {
    if (!a) return;
    a->a_type = A_NOTHING;
    a->a_w.w_long = 0;
    switch (lua_type(L, index)) {
    case LUA_TNUMBER: {
        double d = lua_tonumber(L, index);
        if (d >= -kTwo63 && d < kTwo63 && d == std::trunc(d)) atom_setlong(a, int64_t(d));
        else atom_setfloat(a, d);
        break;
    }
    case LUA_TSTRING:
        atom_setsym(a, gensym(lua_tostring(L, index)));
        break;
    case LUA_TBOOLEAN:
        atom_setlong(a, lua_toboolean(L, index) ? 1 : 0);
        break;
    case LUA_TLIGHTUSERDATA: {
        void *p = lua_touserdata(L, index);
        if (object_valid(p)) atom_setobj(a, p);
        break;
    }
    default:
        break;
    }
}

int lua_zav_push_atom(lua_State *L, const zav_atom *a) {
    if (!a) {
        lua_pushnil(L);
        return 1;
    }
    switch (a->a_type) {
    case A_LONG:
        lua_pushnumber(L, lua_Number(a->a_w.w_long));
        break;
    case A_FLOAT:
        lua_pushnumber(L, a->a_w.w_float);
        break;
    case A_SYM:
        if (a->a_w.w_sym) lua_pushstring(L, a->a_w.w_sym->s_name);
        else lua_pushnil(L);
        break;
    case A_OBJ:
        if (object_valid(a->a_w.w_obj)) lua_pushlightuserdata(L, a->a_w.w_obj);
        else lua_pushnil(L);
        break;
    default:
        lua_pushnil(L);
        break;
    }
    return 1;
}

void *lua_to_zav_object(lua_State *L, int index) {
    if (lua_type(L, index) != LUA_TLIGHTUSERDATA) return nullptr;
    void *p = lua_touserdata(L, index);
    return object_valid(p) ? p : nullptr;
}

lua_State *zav_lua_newstate(void) {
    // Set-up is exempt from injected failures: Lua 5.1's io library, cut short after it wrapped
    // the standard streams but before it marked them as never to be closed, closes them with the
    // state.
    zav::NoFailScope nofail;
    lua_State *L = lua_newstate(host_alloc, nullptr);
    if (!L) return nullptr;
    lua_atpanic(L, panic);
    if (lua_cpcall(L, open_state, nullptr) != 0) {
        lua_close(L);
        return nullptr;
    }
    return L;
}

}  // extern "C"
