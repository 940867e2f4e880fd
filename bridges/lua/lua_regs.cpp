// The per-class registry of extra Lua functions. Readers copy a stored list under the
// library-wide region (lua_object.cpp), and a replaced list is freed under it, so a list is never
// freed while someone copies it.
#include "bridges/lua/lua_internal.h"

zav_hashtab *g_kvd_lua_regs = nullptr;

extern "C" {

zav_hashtab *kvd_lua_get_regs(void) {
    critical_enter(nullptr);
    // Made once; a failed attempt (out of memory) is tried again.
    if (!g_kvd_lua_regs) g_kvd_lua_regs = hashtab_new(0);
    zav_hashtab *h = g_kvd_lua_regs;
    critical_exit(nullptr);
    return h;
}

long kvd_lua_getreg_size(const luaL_Reg *list) {
    if (!list) return 0;
    long n = 0;
    while (list[n].name) n++;
    return (n + 1) * long(sizeof(luaL_Reg));
}

luaL_Reg *kvd_lua_get_class_regs(zav_symbol *classname) {
    zav_hashtab *h = kvd_lua_get_regs();
    if (!h || !classname) return nullptr;
    void *list = nullptr;
    critical_enter(nullptr);
    if (hashtab_lookup(h, classname, &list) != ZAV_ERR_NONE) list = nullptr;
    critical_exit(nullptr);
    return static_cast<luaL_Reg *>(list);
}

kvd_err kvd_lua_class_register(zav_symbol *classname, const luaL_Reg *list) {
    if (!classname || !list) return KVD_ERR_INVALID_PTR;
    zav_hashtab *h = kvd_lua_get_regs();
    long size = kvd_lua_getreg_size(list);
    void *copy = h ? sysmem_newptr(size) : nullptr;
    if (!copy) return KVD_ERR_OUT_OF_MEMORY;
    sysmem_copyptr(list, copy, size);
    kvd_err e = KVD_ERR_NONE;
    critical_enter(nullptr);
    void *old = nullptr;
    if (hashtab_lookup(h, classname, &old) != ZAV_ERR_NONE) old = nullptr;
    // When the store fails the stored list stays and the new copy goes.
    if (hashtab_store(h, classname, copy) != ZAV_ERR_NONE) {
        e = KVD_ERR_OUT_OF_MEMORY;
        old = copy;
    }
    if (old) sysmem_freeptr(old);
    critical_exit(nullptr);
    return e;
}

}  // extern "C"
