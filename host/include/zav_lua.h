/* The host's Lua 5.1 framework: conversions between Lua values and atoms, and the host's Lua
 * states. The host links the shared C build of Lua 5.1 (one Lua per process, errors as longjmp).
 * Pseudo-indices are Lua's own macros (LUA_REGISTRYINDEX, LUA_GLOBALSINDEX), never numbers. */
#ifndef ZAV_LUA_H
#define ZAV_LUA_H

#include <lua.h>

#include "zav.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The registry key of the message handler that a state made here carries: it answers a string
 * error with the text followed by a traceback, any other error value unchanged. */
#define ZAV_LUA_STACKTRACE "DEBUG_STACKTRACE"

/* The value at index as an atom: a number that is integral and within 64 bits a long, any other
 * number a float; a string the symbol of its text (up to its first zero byte); a boolean the long
 * 1 or 0; a light userdata that is a live host object an object atom; anything else (nil, tables,
 * functions, threads, full userdata, other light userdata) an empty atom. Full userdata are never
 * read. Never raises. */
ZAV_EXPORT void lua_zav_to_atom(lua_State *L, int index, zav_atom *a);
/* Pushes one value for the atom: a number for a long or float, a string for a symbol, a light
 * userdata for a live object, nil for anything else (an empty atom, a null symbol, a dead
 * object). Answers 1. Raises only as lua_pushstring does (memory). */
ZAV_EXPORT int lua_zav_push_atom(lua_State *L, const zav_atom *a);
/* The host object of the value at index: a light userdata that is a live host object, else
 * null. Never raises. */
ZAV_EXPORT void *lua_to_zav_object(lua_State *L, int index);

/* A new state: Lua's standard libraries opened and the ZAV_LUA_STACKTRACE handler in the
 * registry. Its memory comes from the host allocator, so zav_test_fail_allocation counts what it
 * allocates once made (its making is exempt; a block that shrinks never fails). Null when it
 * cannot be made. Close it with lua_close. */
ZAV_EXPORT lua_State *zav_lua_newstate(void);

#ifdef __cplusplus
}
#endif

#endif
