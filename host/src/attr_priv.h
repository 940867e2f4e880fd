// Internals shared by the attribute family (attr.cpp, attr_value.cpp).
#ifndef ZAV_ATTR_PRIV_H
#define ZAV_ATTR_PRIV_H

#include <zav.h>

namespace zav_attr {

struct Syms {
    zav_symbol *getname, *gettype, *getmethod, *get, *set, *canget, *canset, *usercanget,
        *usercanset, *attributes, *attr_get, *attr_gettarget, *attr_getnames, *attr_modified,
        *getvalueof, *setvalueof, *empty, *long_, *char_, *float32, *float64, *symbol, *atom;
};
const Syms &syms();

// Any function as a method entry (through the one function type every pointer converts to).
template <class F>
zav_method as_method(F f) {
    return reinterpret_cast<zav_method>(reinterpret_cast<void (*)()>(f));
}

// Calls the private method s of o with up to two words; `dflt` when o's class lacks it.
// Never goes through the attribute messages or the decorator rule.
void *call_private(void *o, zav_symbol *s, void *dflt, void *p1 = nullptr, void *p2 = nullptr);

// The per-object attribute table of o (its "attributes" extension entry); made when `create`.
// Method entries (not objects) and method objects share a table kept by the entry's address.
zav_hashtab *own_table(void *o, bool create);
void *own_lookup(void *o, zav_symbol *name);
void *live_own_lookup(void *o, zav_symbol *name);  // o is a live object

// Value attributes made by the host.
bool is_value(void *attr);
// Replaces type, flags and values of a value attribute.
void value_assign(void *attr, zav_symbol *type, long flags, long argc, const zav_atom *argv);
// Parses text into atoms (freed with sysmem_freeptr) following the rules of object_addattr_parse.
zav_err parse_value(zav_symbol *type, const char *text, long *argc, zav_atom **argv);

}  // namespace zav_attr

#endif
