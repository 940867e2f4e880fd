// Calling a global Lua function from native code, protected: it never raises into its caller,
// and answers whether the call ran.
#include <cstdio>

#include "bridges/lua/lua_internal.h"
#include "kvd_error.h"

namespace {

// The handler and the global, looked up inside the protected call: the globals table may have an
// "__index" that raises.
int lookup_step(lua_State *L, void *data) {
    lua_getfield(L, LUA_REGISTRYINDEX, ZAV_LUA_STACKTRACE);
    lua_getfield(L, LUA_GLOBALSINDEX, static_cast<zav_symbol *>(data)->s_name);
    return 2;
}

// The error value on top as text, without converting it in place (which would allocate).
void post_error(void *o, lua_State *L) {
    char num[64];
    const char *text;
    switch (lua_type(L, -1)) {
    case LUA_TSTRING:
        text = lua_tostring(L, -1);
        break;
    case LUA_TNUMBER:
        std::snprintf(num, sizeof num, LUA_NUMBER_FMT, lua_tonumber(L, -1));
        text = num;
        break;
    default:
        std::snprintf(num, sizeof num, "(error object is a %s value)", luaL_typename(L, -1));
        text = num;
    }
    kvd_object_error(o, "lua_docall error: %s", text);
}

}  // namespace

extern "C" {

kvd_err kvd_lua_docall(void *o, lua_State *L, zav_symbol *name, long n) {
    if (!L || !name) return KVD_ERR_GENERIC;
    int top = lua_gettop(L);
    if (n < 0 || n > top) {
        kvd_object_error(o, "lua_docall error: bad argument count");
        return KVD_ERR_GENERIC;
    }
    if (!lua_checkstack(L, 4)) {
        kvd_object_error(o, "lua_docall error: stack overflow");
        return KVD_ERR_GENERIC;
    }
    int base = top - int(n);  // the arguments are base + 1 .. top
    if (kvd::lua::run_protected(L, lookup_step, name, 0, 2) != 0) {
        post_error(o, L);
        return KVD_ERR_GENERIC;
    }
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 2);
        kvd_object_error(o, "lua_call error: %s not found", name->s_name);
        return KVD_ERR_GENERIC;
    }
    // Without a handler function none is passed: a nil handler would turn every error into
    // "error in error handling".
    int handler = 0;
    if (lua_isfunction(L, -2)) {
        lua_pushvalue(L, -2);
        lua_insert(L, base + 1);
        handler = base + 1;
    }
    lua_insert(L, handler ? base + 2 : base + 1);
    lua_settop(L, lua_gettop(L) - 1);  // the handler's old place
    int status = lua_pcall(L, int(n), LUA_MULTRET, handler);
    if (status != 0) post_error(o, L);
    if (handler) lua_remove(L, handler);
    return status == 0 ? KVD_ERR_NONE : KVD_ERR_GENERIC;
}

}  // extern "C"
