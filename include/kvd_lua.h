/* The Lua bridge: the module that Lua opens (luaopen_kvd), library objects as Lua userdata with
 * one metatable per class and state, ownership, and the conversions between Lua values, atoms and
 * library objects.
 *
 * Lua raises errors with longjmp. The functions marked RAISES may raise a Lua error, and only
 * after freeing (or handing to Lua) whatever library memory they held: call them from a Lua C
 * function or inside lua_pcall. The others never raise. As with Lua's own push functions, the
 * caller provides the stack space (a C function called from Lua has LUA_MINSTACK slots).
 *
 * Threads: a state is used by one thread at a time (its user's duty); the bridge takes no lock
 * around Lua and never enters a state by itself. Its process-wide data (the registry of extra
 * functions, the record of which userdata stand for which object) is safe from any thread, and
 * an object may be freed on any thread: every userdata of it, in every state, then holds null. */
#ifndef KVD_LUA_H
#define KVD_LUA_H

#include <lauxlib.h>
#include <lua.h>

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The block of a library object's userdata. `object` is its first word: the object, or null once
 * the object was freed (read it with an atomic load). The other fields belong to the bridge. */
typedef struct kvd_lua_userdata {
    void *object;
    void *key; /* the object as pushed: its entry in the class's "instance" table */
    struct kvd_lua_userdata *prev, *next;
    long linked;
} kvd_lua_userdata;

/* ---- the module ---- */

/* The module opener: registers "new", "matrix", "attr" and "findregistered" under the name given
 * as Lua argument 1 (luaL_register) and answers 1, the module table. Starts the library. RAISES */
KVD_EXPORT int luaopen_kvd(lua_State *L);
/* The module's functions (Lua C functions). */
KVD_EXPORT int kvd_lua_new(lua_State *L);
KVD_EXPORT int kvd_lua_matrix(lua_State *L);
KVD_EXPORT int kvd_lua_attr(lua_State *L);
KVD_EXPORT int kvd_lua_findregistered(lua_State *L);

/* The class-name symbol of a dotted name ("kvd.noise" -> "kvd_noise"); at most 255 characters
 * are read. Null for a null symbol. */
KVD_EXPORT zav_symbol *kvd_lua_classname(zav_symbol *name);

/* ---- objects in Lua ---- */

/* Pushes a new userdata for the object and answers it; owned 1 hands the object to the bridge,
 * which frees it when the first userdata of it is collected (pushing the object again sets the
 * flag anew). A null or dead object is pushed as nil (answer null). An owned object is freed
 * before a raise. RAISES */
KVD_EXPORT kvd_lua_userdata *kvd_lua_push(lua_State *L, void *o, long owned);
/* Push the class metatable's "methods" table (name -> method entry) and "attributes" table (name
 * -> true) as they would be made for the object; answer 1. RAISES */
KVD_EXPORT int kvd_lua_push_methods(lua_State *L, void *o);
KVD_EXPORT int kvd_lua_push_attributes(lua_State *L, void *o);
/* "__gc" and "__tostring" of every class metatable. */
KVD_EXPORT int kvd_lua_gc(lua_State *L);
KVD_EXPORT int kvd_lua_tostring(lua_State *L);

/* The object of the library userdata at index; any other value raises "invalid Korvd object at
 * index %d". kvd_lua_to answers null for a freed object, kvd_lua_checkto raises "invalid Korvid
 * object". RAISES */
KVD_EXPORT void *kvd_lua_to(lua_State *L, int index);
KVD_EXPORT void *kvd_lua_checkto(lua_State *L, int index);
/* The value at index as an atom: a library userdata of a live library object an object atom,
 * anything else as lua_zav_to_atom has it (other userdata unread). Never raises. */
KVD_EXPORT void kvd_lua_to_atom(lua_State *L, int index, zav_atom *a);
/* Pushes one value: a live library object as a userdata not owned, any other atom as
 * lua_zav_push_atom has it. Answers 1. RAISES */
KVD_EXPORT int kvd_lua_push_atom(lua_State *L, zav_atom a);

/* ---- indexing, methods and attributes ---- */

/* "__index" and "__newindex" of ordinary classes, and the method closure (upvalues: the method's
 * name, its entry, the class metatable). */
KVD_EXPORT int kvd_lua_index(lua_State *L);
KVD_EXPORT int kvd_lua_newindex(lua_State *L);
KVD_EXPORT int kvd_lua_object_method(lua_State *L);
/* Push the value of the object's attribute (nil, a value, or a table of values) and answer 1; set
 * it from Lua argument 3 (a table gives its first 64 elements). A missing attribute raises
 * "invalid attribute %s". RAISES */
KVD_EXPORT int kvd_lua_push_attribute_value(lua_State *L, void *o, zav_symbol *name);
KVD_EXPORT void kvd_lua_to_attribute_value(lua_State *L, void *o, zav_symbol *name);
/* Lua C functions of (object, name) and (object, name, value). */
KVD_EXPORT int kvd_lua_get_attribute(lua_State *L);
KVD_EXPORT int kvd_lua_set_attribute(lua_State *L);

/* ---- matrices ---- */

/* "__index" and "__newindex" of kvd_matrix_wrapper: a key that is a number (or a string that reads
 * as one) selects a row, truncated toward zero; a row outside the matrix (also beyond 32 bits, or
 * NaN) raises "matrix row %s out of range" with the key as Lua writes it, and an assigned value
 * that is not a table "matrix row must be a table". Other keys index as for other classes. */
KVD_EXPORT int kvd_lua_matrix_index(lua_State *L);
KVD_EXPORT int kvd_lua_matrix_newindex(lua_State *L);
/* The matrix of the value at index: a string names a registered object, a library userdata gives
 * its object; a named-matrix wrapper stands for its matrix, a matrix for itself. A value of
 * another type raises "invalid matrix type: must be a string or korvid object", one that gives no
 * matrix "invalid matrix object". RAISES */
KVD_EXPORT void *kvd_lua_tomatrix(lua_State *L, int index);
/* A new kvd_linklist (chucked by the caller) of the matrices of a userdata, a string or a table
 * of them; another type posts "Invalid matrix list argument.  Must be a table, userdata or
 * string" and gives an empty list. Every matrix is resolved before the list is made. RAISES */
KVD_EXPORT void *kvd_lua_tomatrix_list(lua_State *L, int index);
/* Push row `row` as a new table of dim[0] × planecount numbers (answer 1), or write the table on
 * top into it: elements beyond either length are left alone; every element must be a number and
 * is converted before anything is written (char keeps the low 8 bits of the truncation, long
 * saturates at 32 bits, float32 goes to ±inf beyond its range; NaN and infinities store 0 in
 * the integer types). A matrix without data reads as an empty table and takes no writes, and
 * other element types read as an empty table and are not written. A row outside the matrix
 * raises "matrix row %d out of range". RAISES */
KVD_EXPORT int kvd_lua_matrix_push_row(lua_State *L, void *m, long row);
KVD_EXPORT void kvd_lua_matrix_set_row(lua_State *L, void *m, long row);

/* ---- calculations and calls into Lua ---- */

/* object:matrixcalc(inputs, outputs), for classes with a matrix-operator description: runs the
 * object's "matrix_calc" with lists of the matrices and answers its error code as a number (0 for
 * success); a nonzero code is also posted (kvd_error_code). */
KVD_EXPORT int kvd_lua_matrixcalc(lua_State *L);
/* object:method(name, value) of kvd_gl_slab: "compile" hands the host object of the value
 * (lua_to_zav_object) to the object's "compile"; any other name does nothing. */
KVD_EXPORT int kvd_lua_method(lua_State *L);
/* Calls the global function `name` with the n values on top, protected, with the registry's
 * "DEBUG_STACKTRACE" as message handler when it is a function. Answers 0 when the call ran (its
 * results left on the stack), 'EROR' when the function was missing ("lua_call error: %s not
 * found" posted on the object; the n arguments left) or failed ("lua_docall error: %s" posted;
 * the error value left). A count below 0 or above the stack's height posts "lua_docall error: bad
 * argument count" and touches nothing; a null state or name answers 'EROR'. Never raises, save
 * that Lua's own stack check (lua_checkstack, first) needs memory to grow the stack. */
KVD_EXPORT kvd_err kvd_lua_docall(void *o, lua_State *L, zav_symbol *name, long n);

/* ---- extra functions per class ---- */

/* Class-name symbol -> a copy of a pair list ended by a pair with a null name. Made once; read it
 * through kvd_lua_get_regs. */
KVD_EXPORT extern zav_hashtab *g_kvd_lua_regs;
/* Stores a copy of the pairs (names and functions copied as pointers) for the class, freeing an
 * earlier copy; metatables made from then on, in any state, carry them in "kvd_methods". 0,
 * 'INVP' for a null class or list, 'OMEM'. */
KVD_EXPORT kvd_err kvd_lua_class_register(zav_symbol *classname, const luaL_Reg *list);
KVD_EXPORT zav_hashtab *kvd_lua_get_regs(void);
/* The stored list of the class, or null. It stays valid until the class registers again. */
KVD_EXPORT luaL_Reg *kvd_lua_get_class_regs(zav_symbol *classname);
/* Bytes of a pair list with its terminating pair (16 a pair); 0 for null. */
KVD_EXPORT long kvd_lua_getreg_size(const luaL_Reg *list);

/* ---- debugging ---- */

/* Prints the stack to standard output, one line per slot. Never raises. */
KVD_EXPORT void kvd_lua_dump(lua_State *L, const char *title);

#ifdef __cplusplus
}
#endif

#endif
