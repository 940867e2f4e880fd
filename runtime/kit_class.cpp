// The class kit: method tables, attribute makers and decoration, class creation and the
// constructor rule.
#include "runtime/kit_class.h"

#include "attr_internal.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"

namespace kvd::kit {

namespace {

// Both public adders run through this loop and differ only in the host function passed as add. A
// null class is refused before any row is read, and n = 0 adds nothing and answers KVD_ERR_NONE.
template <class Add> kvd_err add_rows(void *c, const Method *rows, size_t n, Add add) {
    if (!c) return KVD_ERR_INVALID_PTR;
    kvd_err first = KVD_ERR_NONE;
    for (size_t i = 0; i < n; i++) {
        // Types left out of a row's initialiser are zero, so {A_LONG} passes A_LONG, 0, 0, 0, 0, 0
        // and the list ends at its second entry.
        const int *t = rows[i].types;
        // The host reads the types up to the first 0; the trailing 0 ends a full list.
        kvd_err e = add(c, rows[i].fn, rows[i].name, t[0], t[1], t[2], t[3], t[4], t[5], 0);
        // A later failure never replaces an earlier one: if rows 2 and 5 fail, the caller gets the
        // code of row 2.
        if (e && !first) first = e;
    }
    return first;
}

}  // namespace

kvd_err add_methods(void *c, const Method *rows, size_t n) { return add_rows(c, rows, n, kvd_class_addmethod); }

kvd_err add_typed_wrappers(void *c, const Method *rows, size_t n) {
    return add_rows(c, rows, n, kvd_class_addtypedwrapper);
}

void *decorate(void *attr, const Look &look) {
    if (!attr) return nullptr;
    if (look.label) object_addattr_parse(attr, "label", _kvd_sym_symbol, 0, look.label);
    if (look.style) object_addattr_parse(attr, "style", _kvd_sym_symbol, 0, look.style);
    if (look.enumvals) object_addattr_parse(attr, "enumvals", _kvd_sym_atom, 0, look.enumvals);
    if (look.category) object_addattr_parse(attr, "category", _kvd_sym_symbol, 0, look.category);
    return attr;
}

// Both pointers are checked before decorate runs, so no look is parsed onto an attribute that has
// no class to go to.
kvd_err add_attr(void *c, void *attr, const Look &look) {
    if (!c || !attr) return KVD_ERR_INVALID_PTR;
    return kvd_class_addattr(c, decorate(attr, look));
}

void *offset_attr(const char *name, zav_symbol *type, long flags, size_t offset,
                  kvd_attr_getter get, kvd_attr_setter set) {
    return kvd_attr_offset_new(name, type, flags, get, set, long(offset));
}

void *array_attr(const char *name, zav_symbol *type, long size, long flags, size_t countoffset,
                 size_t offset, kvd_attr_getter get, kvd_attr_setter set) {
    return kvd_attr_offset_array_new(name, type, size, flags, get, set, long(countoffset),
                                     long(offset));
}

void *value_attr(const char *name, zav_symbol *type, long flags, kvd_attr_getter get,
                 kvd_attr_setter set) {
    return kvd_attribute_new(name, type, flags, get, set);
}

kvd_err getter_atoms(long *argc, zav_atom **argv, long avail) {
    if (!argc || !argv) return KVD_ERR_INVALID_PTR;
    long n;
    kvd_err e;
    kvd_attr_priv::prepare_out(argc, argv, avail, &n, &e);
    return e;
}

// The code from add_methods is not passed on: a class with a refused row is still returned, and
// null means that kvd_class_new gave none.
void *class_new(const ClassDef &def, const Method *rows, size_t n) {
    const int *t = def.newtypes;
    void *c = kvd_class_new(def.name, def.mnew, def.mfree, def.size, t[0], t[1], t[2], t[3], 0);
    if (c && rows) add_methods(c, rows, n);
    return c;
}

// Takes the address of the class pointer, not its value, because initialize() may fill it in: *cls
// is read again afterwards, and nothing is allocated if it is still null.
void *object_alloc(void *const *cls) {
    if (!cls) return nullptr;
    if (!*cls) initialize();
    return *cls ? kvd_object_alloc(*cls) : nullptr;
}

}  // namespace kvd::kit
