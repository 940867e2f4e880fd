// Library objects in Lua: the userdata, the class metatables, ownership, and the conversions
// between Lua values, atoms and objects.
#include <cstring>

#include "bridges/lua/lua_internal.h"
#include "kvd_object.h"
#include "kvd_symbols.h"

namespace kvd::lua {

const char kMarker = 0;
const char kClosures = 0;

namespace {

void set_function(lua_State *L, int table, const char *name, lua_CFunction f) {
    lua_pushcfunction(L, f);
    lua_setfield(L, table, name);
}

// Pushes the registered functions of the class into the table at `table`. The stored list may be
// replaced on another thread at any time, so its pairs are copied, under the region, into memory
// Lua owns; the region is never held while Lua allocates.
void add_registered(lua_State *L, int table, zav_symbol *cname) {
    zav_hashtab *regs = kvd_lua_get_regs();
    if (!regs) return;
    long room = 0;
    luaL_Reg *copy = nullptr;
    for (;;) {
        long n = 0;
        critical_enter(nullptr);
        void *list = nullptr;
        if (hashtab_lookup(regs, cname, &list) == ZAV_ERR_NONE && list) {
            n = kvd_lua_getreg_size(static_cast<luaL_Reg *>(list)) / long(sizeof(luaL_Reg)) - 1;
            if (n <= room) std::memcpy(copy, list, size_t(n) * sizeof(luaL_Reg));
        }
        critical_exit(nullptr);
        if (n <= room) {
            room = n;
            break;
        }
        if (copy) lua_pop(L, 1);
        room = n;
        copy = static_cast<luaL_Reg *>(lua_newuserdata(L, size_t(n) * sizeof(luaL_Reg)));
    }
    for (long i = 0; i < room; i++) {
        if (!copy[i].func) continue;
        lua_pushcfunction(L, copy[i].func);
        lua_setfield(L, table, copy[i].name);
    }
    if (copy) lua_pop(L, 1);
}

// Fills the closure cache from the "methods" table: one closure per name, holding the name, the
// entry and the metatable (so a call can check that its object is of this class).
void add_closures(lua_State *L, int mt) {
    lua_pushlightuserdata(L, const_cast<char *>(&kClosures));
    lua_newtable(L);
    int closures = lua_gettop(L);
    lua_getfield(L, mt, "methods");
    int methods = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, methods)) {
        lua_pushvalue(L, -2);  // name
        lua_pushvalue(L, -2);  // entry
        lua_pushvalue(L, mt);
        lua_pushcclosure(L, kvd_lua_object_method, 3);
        lua_pushvalue(L, -3);
        lua_insert(L, -2);
        lua_rawset(L, closures);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    lua_rawset(L, mt);
}

// Makes the metatable of o's class, registers it, and leaves it on the stack. It is registered
// only once whole, so a raise halfway leaves no half-made metatable behind.
void make_metatable(lua_State *L, void *o, zav_symbol *cname) {
    lua_createtable(L, 0, 12);
    int mt = lua_gettop(L);
    set_function(L, mt, "__gc", kvd_lua_gc);
    set_function(L, mt, "__tostring", kvd_lua_tostring);
    bool wrapper = cname == _kvd_sym_kvd_matrix_wrapper;
    set_function(L, mt, "__newindex", wrapper ? kvd_lua_matrix_newindex : kvd_lua_newindex);
    lua_newtable(L);
    lua_setfield(L, mt, "instance");
    kvd_lua_push_attributes(L, o);
    lua_setfield(L, mt, "attributes");
    kvd_lua_push_methods(L, o);
    lua_setfield(L, mt, "methods");
    // The class's own entries come first; registered functions of the same name replace them.
    lua_newtable(L);
    if (kvd_class_adornment_get(kvd_object_class(o), _kvd_sym_kvd_mop))
        set_function(L, lua_gettop(L), "matrixcalc", kvd_lua_matrixcalc);
    if (cname == _kvd_sym_kvd_gl_slab) set_function(L, lua_gettop(L), "method", kvd_lua_method);
    add_registered(L, lua_gettop(L), cname);
    lua_setfield(L, mt, "kvd_methods");
    add_closures(L, mt);
    lua_pushlightuserdata(L, const_cast<char *>(&kClosures));
    lua_rawget(L, mt);
    lua_pushcclosure(L, wrapper ? kvd_lua_matrix_index : kvd_lua_index, 1);
    lua_setfield(L, mt, "__index");
    lua_pushlightuserdata(L, const_cast<char *>(&kMarker));
    lua_pushstring(L, cname->s_name);
    lua_rawset(L, mt);
    lua_pushvalue(L, mt);
    lua_setfield(L, LUA_REGISTRYINDEX, cname->s_name);
}

bool is_metatable(lua_State *L, int index) {
    if (!lua_istable(L, index)) return false;
    lua_pushlightuserdata(L, const_cast<char *>(&kMarker));
    lua_rawget(L, index < 0 ? index - 1 : index);
    bool ours = lua_type(L, -1) == LUA_TSTRING;
    lua_pop(L, 1);
    return ours;
}

struct PushArgs {
    void *o;
    long owned;
    bool pushed;
};

// After a raise in push_step: the hold goes, and so does an object handed to the bridge.
void release_unpushed(void *data) {
    auto *p = static_cast<PushArgs *>(data);
    if (p->pushed) return;
    object_release(p->o);
    if (p->owned && object_valid(p->o)) kvd_object_free(p->o);
}

// The allocating half of a push, run protected while the object is held: the metatable, the
// userdata (holding null until it is followed) and the ownership flag.
int push_step(lua_State *L, void *data) {
    auto *p = static_cast<PushArgs *>(data);
    push_metatable(L, p->o);
    int mt = lua_gettop(L);
    auto *u = static_cast<kvd_lua_userdata *>(lua_newuserdata(L, sizeof(kvd_lua_userdata)));
    u->object = nullptr;
    u->key = p->o;
    u->prev = u->next = nullptr;
    u->linked = 0;
    lua_pushvalue(L, mt);
    lua_setmetatable(L, -2);
    lua_getfield(L, mt, "instance");
    lua_pushlightuserdata(L, p->o);
    lua_pushboolean(L, p->owned != 0);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_remove(L, mt);
    p->pushed = true;
    return 1;
}

struct NamesArgs {
    long count;
    zav_symbol **names;
};

int attributes_step(lua_State *L, void *data) {
    auto *a = static_cast<NamesArgs *>(data);
    lua_createtable(L, 0, int(a->count));
    for (long i = 0; i < a->count; i++) {
        if (!a->names[i]) continue;
        lua_pushboolean(L, 1);
        lua_setfield(L, -2, a->names[i]->s_name);
    }
    return 1;
}

void release_names(void *data) {
    auto *a = static_cast<NamesArgs *>(data);
    if (a->names) sysmem_freeptr(a->names);
}

int methods_step(lua_State *L, void *o) {
    lua_newtable(L);
    auto *c = static_cast<zav_class *>(kvd_object_class(o));
    for (zav_messlist *e = c ? class_messlist(c) : nullptr; e && e->m_sym; e++) {
        if (method_is_attr(o, e->m_sym)) continue;
        zav_messlist *use = e;
        // A private method is reached from Lua only through its typed wrapper.
        if (e->m_type[0] == A_CANT && !(use = class_typedwrapper_get(c, e->m_sym))) continue;
        lua_pushlightuserdata(L, use);
        lua_setfield(L, -2, e->m_sym->s_name);
    }
    return 1;
}

}  // namespace

kvd_lua_userdata *block_at(lua_State *L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
    bool ours = is_metatable(L, -1);
    lua_pop(L, 1);
    return ours ? static_cast<kvd_lua_userdata *>(lua_touserdata(L, index)) : nullptr;
}

bool is_library_object(void *o) {
    zav_symbol *s = o ? kvd_object_classname(o) : nullptr;
    return s && std::strncmp(s->s_name, "kvd_", 4) == 0;
}

void push_metatable(lua_State *L, void *o) {
    zav_symbol *cname = kvd_object_classname(o);
    lua_getfield(L, LUA_REGISTRYINDEX, cname->s_name);
    if (is_metatable(L, -1)) return;
    lua_pop(L, 1);
    make_metatable(L, o, cname);
}

}  // namespace kvd::lua

using namespace kvd::lua;

extern "C" {

kvd_lua_userdata *kvd_lua_push(lua_State *L, void *o, long owned) {
    if (!o || !object_valid(o) || !kvd_object_classname(o)) {
        lua_pushnil(L);
        return nullptr;
    }
    // Held while Lua allocates, so a collection that frees it meanwhile only drops a hold.
    object_retain(o);
    PushArgs args{o, owned, false};
    guarded(L, push_step, &args, release_unpushed, 0, 1);
    auto *u = static_cast<kvd_lua_userdata *>(lua_touserdata(L, -1));
    bool followed = follow(u, o);
    // When the hold was the last, the object goes now, and the watcher clears u.
    object_release(o);
    if (!followed && owned && object_valid(o)) kvd_object_free(o);
    if (!load_object(u)) {
        lua_pushnil(L);
        lua_replace(L, -2);
        return nullptr;
    }
    return u;
}

int kvd_lua_push_methods(lua_State *L, void *o) {
    if (!o || !object_valid(o)) {
        lua_newtable(L);
        return 1;
    }
    object_retain(o);
    guarded(L, methods_step, o, release_hold, 0, 1);
    return 1;
}

int kvd_lua_push_attributes(lua_State *L, void *o) {
    NamesArgs names{0, nullptr};
    if (o && object_valid(o)) object_attr_getnames(o, &names.count, &names.names);
    if (!names.names) names.count = 0;
    guarded(L, attributes_step, &names, release_names, 0, 1);
    return 1;
}

int kvd_lua_gc(lua_State *L) {
    kvd_lua_userdata *u = block_at(L, 1);
    if (!u) return 0;
    void *key = u->key;
    void *o = unfollow(u);
    // A freed object (cleared by the watcher) is skipped; its ownership entry stays, since the
    // address may already belong to a newer object of this class.
    if (!o) return 0;
    bool owned = false;
    lua_getmetatable(L, 1);
    lua_getfield(L, -1, "instance");
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, key);
        lua_rawget(L, -2);
        owned = lua_toboolean(L, -1);
        lua_pop(L, 1);
        if (owned) {
            lua_pushlightuserdata(L, key);
            lua_pushnil(L);
            lua_rawset(L, -3);
        }
    }
    lua_pop(L, 2);
    if (owned) kvd_object_free(o);
    return 0;
}

int kvd_lua_tostring(lua_State *L) {
    if (!block_at(L, 1)) luaL_error(L, "invalid Korvd object at index %d", 1);
    auto *u = static_cast<kvd_lua_userdata *>(lua_touserdata(L, 1));
    // The class name comes from the metatable, so a freed object still shows it.
    lua_getmetatable(L, 1);
    lua_pushlightuserdata(L, const_cast<char *>(&kMarker));
    lua_rawget(L, -2);
    lua_pushfstring(L, "%s: %p", lua_tostring(L, -1), load_object(u));
    return 1;
}

void *kvd_lua_to(lua_State *L, int index) {
    kvd_lua_userdata *u = block_at(L, index);
    if (!u) luaL_error(L, "invalid Korvd object at index %d", index);
    return load_object(u);
}

void *kvd_lua_checkto(lua_State *L, int index) {
    void *o = kvd_lua_to(L, index);
    if (!o) luaL_error(L, "invalid Korvid object");
    return o;
}

void kvd_lua_to_atom(lua_State *L, int index, zav_atom *a) {
    if (!a) return;
    kvd_lua_userdata *u = block_at(L, index);
    void *o = u ? load_object(u) : nullptr;
    if (o && is_library_object(o)) atom_setobj(a, o);
    else lua_zav_to_atom(L, index, a);
}

int kvd_lua_push_atom(lua_State *L, zav_atom a) {
    if (a.a_type == A_OBJ && object_valid(a.a_w.w_obj) && is_library_object(a.a_w.w_obj)) {
        kvd_lua_push(L, a.a_w.w_obj, 0);
        return 1;
    }
    return lua_zav_push_atom(L, &a);
}

}  // extern "C"
