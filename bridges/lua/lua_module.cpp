// The module Lua opens: creating library objects by dotted name, named matrices, registered
// objects and their attributes.
#include <cstring>

#include "bridges/lua/lua_internal.h"
#include "kvd_attr.h"
#include "kvd_object.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"

namespace kvd::lua {

namespace {

// Names are read up to this many characters.
constexpr size_t kNameMax = 255;

// Copies at most kNameMax characters of text into buf (kNameMax + 1 bytes).
void cut_name(const char *text, char *buf) {
    size_t n = std::strlen(text);
    if (n > kNameMax) n = kNameMax;
    std::memcpy(buf, text, n);
    buf[n] = 0;
}

// The atoms of Lua arguments from..top, at most kMaxAtoms.
long args_to_atoms(lua_State *L, int from, zav_atom *atoms) {
    long n = 0;
    for (int i = from; i <= lua_gettop(L) && n < kMaxAtoms; i++) lua_zav_to_atom(L, i, &atoms[n++]);
    return n;
}

bool list_constructor(long type) {
    return type == A_GIMME || type == A_GIMMEBACK || (type >= A_DEFER && type <= A_USURP_LOW);
}

// Pushes an object made here as owned; it is freed before any raise.
int push_new(lua_State *L, void *o, const char *dotted) {
    if (!o) luaL_error(L, "%s is not a valid Korvid object name", dotted);
    if (!kvd_lua_push(L, o, 1)) luaL_error(L, "not enough memory");
    return 1;
}

}  // namespace

zav_symbol *name_at(lua_State *L, int index) {
    luaL_checktype(L, index, LUA_TSTRING);
    char buf[kNameMax + 1];
    cut_name(lua_tostring(L, index), buf);
    return gensym(buf);
}

}  // namespace kvd::lua

using namespace kvd::lua;

extern "C" {

zav_symbol *kvd_lua_classname(zav_symbol *name) {
    if (!name) return nullptr;
    char buf[kNameMax + 1];
    cut_name(name->s_name, buf);
    for (char *p = buf; *p; p++)
        if (*p == '.') *p = '_';
    return gensym(buf);
}

int luaopen_kvd(lua_State *L) {
    initialize();
    const char *name = luaL_checkstring(L, 1);
    static const luaL_Reg kFunctions[] = {
        {"new", kvd_lua_new},
        {"matrix", kvd_lua_matrix},
        {"attr", kvd_lua_attr},
        {"findregistered", kvd_lua_findregistered},
        {nullptr, nullptr},
    };
    luaL_register(L, name, kFunctions);
    return 1;
}

int kvd_lua_new(lua_State *L) {
    zav_symbol *dotted = name_at(L, 1);
    zav_symbol *cname = kvd_lua_classname(dotted);
    // A class not loaded yet comes with its host module: making a box of the dotted name loads it.
    if (!kvd_class_findbyname(cname))
        if (void *box = newinstance(dotted, 0, nullptr)) freeobject(box);
    if (cname == _kvd_sym_kvd_matrix) {
        lua_remove(L, 1);
        return kvd_lua_matrix(L);
    }
    zav_atom atoms[kMaxAtoms];
    void *o;
    if (cname == _kvd_sym_kvd_window) {
        long n = args_to_atoms(L, 1, atoms);
        o = object_new_typed(ps_korvid, cname, n, atoms);
        if (o) kvd_attr_setlong(o, _kvd_sym_visible, 1);
    } else {
        zav_symbol *arg = lua_type(L, 2) == LUA_TSTRING ? name_at(L, 2) : _kvd_sym_nothing;
        // The host's word convention: a list constructor takes (count, atoms), any other the name.
        if (list_constructor(class_newtype(static_cast<zav_class *>(kvd_class_findbyname(cname))))) {
            long n = 0;
            if (cname == _kvd_sym_kvd_gl_render) atom_setsym(&atoms[n++], arg);
            o = kvd_object_new(cname, n, n ? atoms : nullptr);
        } else {
            o = kvd_object_new(cname, arg);
        }
    }
    return push_new(L, o, dotted->s_name);
}

int kvd_lua_matrix(lua_State *L) {
    zav_atom atoms[kMaxAtoms];
    long n = args_to_atoms(L, 1, atoms);
    void *o = kvd_object_new(_kvd_sym_kvd_matrix_wrapper, n, atoms);
    return push_new(L, o, "kvd.matrix");
}

int kvd_lua_findregistered(lua_State *L) {
    void *o = kvd_object_findregistered(name_at(L, 1));
    if (!o) return 0;
    kvd_lua_push(L, o, 0);
    return 1;
}

int kvd_lua_attr(lua_State *L) {
    zav_symbol *objname = name_at(L, 1);
    void *o = kvd_object_findregistered(objname);
    if (!o) luaL_error(L, "kvd.attr: unable to find object %s", objname->s_name);
    zav_symbol *attrname = name_at(L, 2);
    if (lua_gettop(L) > 2) {
        kvd_lua_to_attribute_value(L, o, attrname);
        return 0;
    }
    return kvd_lua_push_attribute_value(L, o, attrname);
}

}  // extern "C"
