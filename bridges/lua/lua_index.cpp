// What Lua gets when it uses a library object: method closures, extra functions of the class and
// attribute values by indexing, attribute sets by assignment, and method calls.
#include <cstring>

#include "bridges/lua/lua_internal.h"
#include "kvd_memory.h"
#include "kvd_object.h"
#include "kvd_symbols.h"
#include "kvd_zav_attr.h"

namespace kvd::lua {

namespace {

// An attribute of o itself, or "get" and one. The host binding layer answers for a box and its
// inner object; a library object pushed on its own is its own inner object.
bool attribute_or_getter(void *o, zav_symbol *name) {
    if (kvd_object_attr_get(o, name)) return true;
    const char *t = name->s_name;
    return std::strncmp(t, "get", 3) == 0 && t[3] && kvd_object_attr_get(o, gensym(t + 3));
}

struct Values {
    long count;
    zav_atom *atoms;
};

int values_step(lua_State *L, void *data) {
    auto *v = static_cast<Values *>(data);
    if (v->count <= 0) {
        lua_pushnil(L);
    } else if (v->count == 1) {
        lua_zav_push_atom(L, &v->atoms[0]);
    } else {
        lua_createtable(L, int(v->count), 0);
        for (long i = 0; i < v->count; i++) {
            lua_zav_push_atom(L, &v->atoms[i]);
            lua_rawseti(L, -2, int(i + 1));
        }
    }
    return 1;
}

void release_values(void *data) {
    auto *v = static_cast<Values *>(data);
    if (v->atoms) kvd_freebytes(v->atoms, v->count * long(sizeof(zav_atom)));
}

// Spreads an atom array's atoms as results.
int spread_step(lua_State *L, void *aa) {
    long count = 0;
    zav_atom *atoms = nullptr;
    atomarray_getatoms(static_cast<zav_atomarray *>(aa), &count, &atoms);
    if (count > 0 && (count > LUAI_MAXCSTACK || !lua_checkstack(L, int(count)))) luaL_error(L, "stack overflow");
    for (long i = 0; i < count; i++) kvd_lua_push_atom(L, atoms[i]);
    return int(count);
}

int push_result(lua_State *L, zav_atom *rv) {
    if (rv->a_type == A_NOTHING) return 0;
    void *o = rv->a_type == A_OBJ ? rv->a_w.w_obj : nullptr;
    if (o && object_valid(o) && kvd_object_classname(o) == _kvd_sym_atomarray)
        return guarded(L, spread_step, o, release_atomarray, 0, LUA_MULTRET);
    return kvd_lua_push_atom(L, *rv);
}

void check_key(lua_State *L, int index) {
    if (lua_type(L, index) != LUA_TSTRING) luaL_error(L, "invalid attribute %s", luaL_typename(L, index));
}

}  // namespace

bool method_is_attr(void *o, zav_symbol *name) {
    return zav_kvd_method_is_attr(o, name) || attribute_or_getter(o, name);
}

}  // namespace kvd::lua

using namespace kvd::lua;

extern "C" {

int kvd_lua_index(lua_State *L) {
    // Methods, through the class's closures: the metatable's "__index" holds them as its upvalue,
    // so the common case is one look-up.
    if (lua_type(L, lua_upvalueindex(1)) == LUA_TTABLE) {
        lua_pushvalue(L, 2);
        lua_rawget(L, lua_upvalueindex(1));
        if (!lua_isnil(L, -1)) return 1;
        lua_pop(L, 1);
    }
    if (lua_getmetatable(L, 1)) {
        int mt = lua_gettop(L);
        lua_pushlightuserdata(L, const_cast<char *>(&kClosures));
        lua_rawget(L, mt);
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            if (!lua_isnil(L, -1)) return 1;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        // Extra functions of the class, each called with the object first.
        lua_getfield(L, mt, "kvd_methods");
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            if (lua_CFunction f = lua_tocfunction(L, -1)) {
                lua_pushvalue(L, 1);
                lua_pushcclosure(L, f, 1);
                return 1;
            }
        }
        lua_settop(L, 2);
    }
    void *o = kvd_lua_checkto(L, 1);
    check_key(L, 2);
    zav_symbol *name = name_at(L, 2);
    return kvd_lua_push_attribute_value(L, o, name);
}

int kvd_lua_newindex(lua_State *L) {
    void *o = kvd_lua_checkto(L, 1);
    check_key(L, 2);
    kvd_lua_to_attribute_value(L, o, name_at(L, 2));
    return 0;
}

int kvd_lua_object_method(lua_State *L) {
    // Argument 1 must be of the closure's own class, so a.m(b) never runs a method of a's class
    // on b's record.
    // (A table given the class metatable passes the first test and fails the second.) The
    // metatable stays on the stack, above the arguments.
    int top = lua_gettop(L);
    auto *u = lua_getmetatable(L, 1) && lua_rawequal(L, -1, lua_upvalueindex(3))
                  ? static_cast<kvd_lua_userdata *>(lua_touserdata(L, 1))
                  : nullptr;
    if (!u) luaL_error(L, "invalid Korvd object at index %d", 1);
    auto *entry = static_cast<zav_messlist *>(lua_touserdata(L, lua_upvalueindex(2)));
    bool table = top >= 2 && lua_istable(L, 2);
    int n = table ? int(lua_objlen(L, 2)) : top - 1;
    if (n > kMaxArgs) luaL_error(L, "too many arguments (%d), at most %d", n, kMaxArgs);
    void *o = load_object(u);
    if (!o) luaL_error(L, "invalid Korvid object");
    // From here to the call nothing allocates in Lua.
    zav_atom atoms[kMaxArgs];
    for (int i = 0; i < n; i++) {
        if (table) {
            lua_rawgeti(L, 2, i + 1);
            kvd_lua_to_atom(L, -1, &atoms[i]);
            lua_pop(L, 1);
        } else {
            kvd_lua_to_atom(L, i + 2, &atoms[i]);
        }
    }
    zav_atom rv{};
    object_method_typedfun(o, entry, entry ? entry->m_sym : nullptr, n, atoms, &rv);
    return push_result(L, &rv);
}

int kvd_lua_push_attribute_value(lua_State *L, void *o, zav_symbol *name) {
    void *attr = o && name ? kvd_object_attr_get(o, name) : nullptr;
    if (!attr) luaL_error(L, "invalid attribute %s", name ? name->s_name : "");
    Values v{0, nullptr};
    kvd_object_method(attr, _kvd_sym_get, o, &v.count, &v.atoms);
    if (!v.atoms) v.count = 0;
    guarded(L, values_step, &v, release_values, 0, 1);
    return 1;
}

void kvd_lua_to_attribute_value(lua_State *L, void *o, zav_symbol *name) {
    void *attr = o && name ? kvd_object_attr_get(o, name) : nullptr;
    if (!attr) luaL_error(L, "invalid attribute %s", name ? name->s_name : "");
    zav_atom atoms[kMaxAtoms];
    long n = 0;
    if (lua_istable(L, 3)) {
        long len = long(lua_objlen(L, 3));
        n = len < kMaxAtoms ? len : kMaxAtoms;
        for (long i = 0; i < n; i++) {
            lua_rawgeti(L, 3, int(i + 1));
            lua_zav_to_atom(L, -1, &atoms[i]);
            lua_pop(L, 1);
        }
    } else {
        lua_zav_to_atom(L, 3, &atoms[0]);
        n = 1;
    }
    kvd_object_method(attr, _kvd_sym_set, o, n, atoms);
}

int kvd_lua_get_attribute(lua_State *L) {
    void *o = kvd_lua_checkto(L, 1);
    zav_symbol *name = name_at(L, 2);
    return kvd_lua_push_attribute_value(L, o, name);
}

int kvd_lua_set_attribute(lua_State *L) {
    void *o = kvd_lua_checkto(L, 1);
    zav_symbol *name = name_at(L, 2);
    kvd_lua_to_attribute_value(L, o, name);
    return 0;
}

}  // extern "C"
