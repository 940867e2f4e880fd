// Shared internals of the Lua bridge.
//
// Lua raises with longjmp through these frames, so the code that calls Lua is written C-style:
// no destructor and no C++ exception is live across a call that can raise (any call that
// allocates can), library memory is freed or handed to Lua before such a call (a protected step
// with a release, below), and no Lua allocation lies between taking an object pointer from a
// userdata and using it (a collection can free an owned object).
#ifndef KVD_LUA_INTERNAL_H
#define KVD_LUA_INTERNAL_H

#include <zav_lua.h>

#include "kvd_lua.h"

namespace kvd::lua {

// Keys of the bridge's private entries: their addresses, as light userdata.
extern const char kMarker;    // class metatable: the class name (a string); marks it as ours
extern const char kClosures;  // class metatable: name -> method closure, one per class and name

// At most this many atoms from Lua values for creation and attribute values.
constexpr int kMaxAtoms = 64;
// At most this many method arguments.
constexpr int kMaxArgs = 32;

// ---- userdata and the free watcher (lua_watch.cpp) ----

inline void *load_object(const kvd_lua_userdata *u) { return __atomic_load_n(&u->object, __ATOMIC_ACQUIRE); }

// Puts u among the userdata of o and stores o in it, under the library-wide region: from then on
// a free of o, on any thread, clears u. False (u left holding null) when o is not live or the
// record cannot grow.
bool follow(kvd_lua_userdata *u, void *o);
// Takes u out of that record; answers the object it held (null once freed or never held).
void *unfollow(kvd_lua_userdata *u);

// ---- protected steps (lua_guard.cpp) ----

// Runs run(L, data) inside lua_pcall, the nargs values on top being its arguments; then
// release(data) when given, whether it raised or not; then passes a raise on. Answers the number
// of results (nresults, or as many as came back for LUA_MULTRET). RAISES
using StepFn = int (*)(lua_State *L, void *data);
// The same without release or raise: answers lua_pcall's status, the error value on top after a
// failure. Never raises.
int run_protected(lua_State *L, StepFn run, void *data, int nargs, int nresults);
int guarded(lua_State *L, StepFn run, void *data, void (*release)(void *), int nargs, int nresults);
// Releases for guarded.
void release_hold(void *o);          // drops an object_retain
void release_atomarray(void *aa);    // frees an atom array object

// ---- objects (lua_object.cpp) ----

// The block of the library userdata at index (its metatable carries the marker), else null.
kvd_lua_userdata *block_at(lua_State *L, int index);
// True for an object of a library class (its class name begins with "kvd_").
bool is_library_object(void *o);
// Pushes the class metatable of o (made and registered when the state has none yet). o must be
// held. RAISES
void push_metatable(lua_State *L, void *o);

// ---- names (lua_module.cpp) ----

// The symbol of the string at index, cut to 255 characters; a value that is not a string gets
// Lua's argument error. RAISES
zav_symbol *name_at(lua_State *L, int index);

// ---- methods table (lua_index.cpp) ----

// Whether the methods table leaves the name out: it is an attribute, or "get" and one.
bool method_is_attr(void *o, zav_symbol *name);

}  // namespace kvd::lua

#endif
