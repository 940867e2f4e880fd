// Printing a Lua stack, one line per slot, for debugging.
#include <cstdio>

#include "bridges/lua/lua_internal.h"

namespace {

// The global "tostring" of the value on top, replacing it with the text.
int tostring_step(lua_State *L, void *) {
    lua_getfield(L, LUA_GLOBALSINDEX, "tostring");
    lua_insert(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

}  // namespace

extern "C" {

void kvd_lua_dump(lua_State *L, const char *title) {
    std::printf("DUMP lua_State (%p) %s\n", static_cast<void *>(L), title ? title : "");
    int top = lua_gettop(L);
    for (int i = 1; i <= top; i++) {
        int neg = top - i + 1;
        switch (lua_type(L, i)) {
        case LUA_TNIL:
            std::printf("%i (-%i): nil\n", i, neg);
            break;
        case LUA_TBOOLEAN:
            std::printf("%i (-%i): boolean (%s)\n", i, neg, lua_toboolean(L, i) ? "true" : "false");
            break;
        case LUA_TLIGHTUSERDATA:
            std::printf("%i (-%i): lightuserdata (%p)\n", i, neg, lua_touserdata(L, i));
            break;
        case LUA_TNUMBER:
            std::printf("%i (-%i): number (%f)\n", i, neg, lua_tonumber(L, i));
            break;
        case LUA_TSTRING:
            std::printf("%i (-%i): string (%s)\n", i, neg, lua_tostring(L, i));
            break;
        case LUA_TUSERDATA: {
            // tostring may run a metamethod, which may raise: it runs protected, and its error
            // text is printed instead.
            if (!lua_checkstack(L, 4)) {
                std::printf("%i (-%i): (stack overflow)\n", i, neg);
                break;
            }
            lua_pushvalue(L, i);
            kvd::lua::run_protected(L, tostring_step, nullptr, 1, 1);
            const char *text = lua_tostring(L, -1);
            std::printf("%i (-%i): %s\n", i, neg, text ? text : "(no text)");
            lua_pop(L, 1);
            break;
        }
        default:
            std::printf("%i (-%i): %s (%p)\n", i, neg, luaL_typename(L, i), lua_topointer(L, i));
            break;
        }
    }
    std::fflush(stdout);
}

}  // extern "C"
