// Calls of one method entry found beforehand, and the constructor's argument type: what a caller
// that caches entries (the Lua bridge's method closures) needs of the class record.
#include "core.h"

extern "C" {

zav_err object_method_typedfun(void *o, zav_messlist *entry, zav_symbol *s, long argc, zav_atom *argv,
                               zav_atom *rv) {
    if (!zav::has_header(o) || !zav::class_of(o) || !entry || !entry->m_fun) return ZAV_ERR_INVALID_PTR;
    if (argc < 0 || (argc > 0 && !argv)) return ZAV_ERR_INVALID_PTR;
    return zav::typed_call_entry(o, entry, s ? s : entry->m_sym, argc, argv, rv);
}

long class_newtype(zav_class *c) {
    if (!c || !zav::class_is_live(c)) return 0;
    return c->newtypes[0];
}

}  // extern "C"
