// Dictionaries: symbol keys in insertion order, each value a list of atoms.
#include <zav.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

namespace {

// Keeps key and value pairs in a plain vector, searched from the front by comparing symbol
// pointers. The append functions build a list of atoms and hand it to put, which replaces or adds
// the entry; the single-value getters read the first atom through first_value. A dictionary stored
// as a value belongs to its holder: the entry's child and the child's parent point at each other,
// and both links must change together. Freeing a holder therefore frees the whole tree below it.
// There is no lock, so callers must not change one dictionary from two threads at once.
struct Entry {
    zav_symbol *key;
    std::vector<zav_atom> atoms;
    zav_dictionary *child;  // an owned dictionary value (atoms then holds it as one object atom)
};

}  // namespace

struct zav_dictionary {
    zav_object ob;
    std::vector<Entry> *entries;
    zav_dictionary *parent;
};

namespace {

// Declared early because dict_class needs its address while its body needs dict_class.
void *dict_new_fn();

void dict_free_fn(void *o) {
    auto *d = static_cast<zav_dictionary *>(o);
    if (!d->entries) return;
    // Freed on its own while a parent holds it: the parent lets go of it.
    if (zav_dictionary *p = d->parent; p && object_valid(p) && p->entries) {
        // The whole entry goes, key included, so the parent keeps no pointer to freed memory.
        std::erase_if(*p->entries, [d](const Entry &e) { return e.child == d; });
        d->parent = nullptr;
    }
    for (Entry &e : *d->entries) {
        if (e.child) {
            // Cleared first, or the child's own dict_free_fn would erase from the vector this loop
            // is walking.
            e.child->parent = nullptr;
            object_free(e.child);
        }
    }
    delete d->entries;
    d->entries = nullptr;
}

zav_class *dict_class() {
    static zav_class *c = [] {
        zav_class *k = class_new("dictionary", reinterpret_cast<zav_method>(reinterpret_cast<void (*)()>(dict_new_fn)),
                                 reinterpret_cast<zav_method>(reinterpret_cast<void (*)()>(dict_free_fn)),
                                 long(sizeof(zav_dictionary)), nullptr, 0);
        if (k) class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

void *dict_new_fn() {
    auto *d = static_cast<zav_dictionary *>(object_alloc(dict_class()));
    if (!d) return nullptr;
    d->entries = new (std::nothrow) std::vector<Entry>;
    if (!d->entries) {
        // dict_free_fn returns at once here because entries is null.
        object_free(d);
        return nullptr;
    }
    return d;
}

bool valid(zav_dictionary *d) {
    return d && object_valid(d) && object_class(d) == dict_class() && d->entries;
}

// Keys match by address, not by text, so they must be interned symbols. The result points into the
// vector and goes stale once an entry is added or erased.
Entry *find(zav_dictionary *d, zav_symbol *key) {
    for (Entry &e : *d->entries)
        if (e.key == key) return &e;
    return nullptr;
}

void release_child(Entry &e) {
    if (!e.child) return;
    e.child->parent = nullptr;
    object_free(e.child);
    e.child = nullptr;
}

// Takes over child when one is given; the caller sets the child's parent link. A known key is
// overwritten where it stands, so it keeps its place in the order.
zav_err put(zav_dictionary *d, zav_symbol *key, std::vector<zav_atom> atoms, zav_dictionary *child) {
    if (!valid(d) || !key) return ZAV_ERR_INVALID_PTR;
    if (Entry *e = find(d, key)) {
        // The old child is freed before its pointer is overwritten, but not when the same child is
        // being stored again.
        if (e->child != child) release_child(*e);
        e->atoms = std::move(atoms);
        e->child = child;
        return ZAV_ERR_NONE;
    }
    d->entries->push_back(Entry{key, std::move(atoms), child});
    return ZAV_ERR_NONE;
}

const zav_atom *first_value(zav_dictionary *d, zav_symbol *key) {
    if (!valid(d) || !key) return nullptr;
    Entry *e = find(d, key);
    if (!e || e->atoms.empty()) return nullptr;
    return &e->atoms[0];
}

}  // namespace

extern "C" {

zav_dictionary *dictionary_new(void) { return static_cast<zav_dictionary *>(dict_new_fn()); }

zav_err dictionary_free(zav_dictionary *d) { return d ? object_free(d) : zav_err(ZAV_ERR_INVALID_PTR); }

zav_err dictionary_appendlong(zav_dictionary *d, zav_symbol *key, int64_t value) {
    zav_atom a{};
    atom_setlong(&a, value);
    return put(d, key, {a}, nullptr);
}

zav_err dictionary_appendfloat(zav_dictionary *d, zav_symbol *key, double value) {
    zav_atom a{};
    atom_setfloat(&a, value);
    return put(d, key, {a}, nullptr);
}

zav_err dictionary_appendsym(zav_dictionary *d, zav_symbol *key, zav_symbol *value) {
    zav_atom a{};
    atom_setsym(&a, value ? value : gensym(""));
    return put(d, key, {a}, nullptr);
}

zav_err dictionary_appendatoms(zav_dictionary *d, zav_symbol *key, long argc, const zav_atom *argv) {
    if (argc < 0 || (argc > 0 && !argv)) return ZAV_ERR_INVALID_PTR;
    std::vector<zav_atom> atoms;
    // Copied before put drops the old list, so argv may point into this very entry, as a pointer
    // from dictionary_getatoms does.
    if (argc > 0) atoms.assign(argv, argv + argc);
    return put(d, key, std::move(atoms), nullptr);
}

zav_err dictionary_appenddictionary(zav_dictionary *d, zav_symbol *key, zav_dictionary *value) {
    if (!valid(d) || !valid(value) || !key) return ZAV_ERR_INVALID_PTR;
    Entry *e = find(d, key);
    // Storing a child again under its own key changes nothing; this must come before the parent
    // test, which would refuse it.
    if (e && e->child == value) return ZAV_ERR_NONE;
    // One holder at most: a second one would free the same child twice.
    if (value->parent) return ZAV_ERR_GENERIC;
    // Walks from d up to the root. If A holds B, appending A to B visits B, then A, and is
    // refused; a loop would make freeing and this walk endless.
    for (zav_dictionary *p = d; p; p = p->parent)
        if (p == value) return ZAV_ERR_GENERIC;  // would hold itself
    zav_atom a{};
    atom_setobj(&a, value);
    zav_err err = put(d, key, {a}, value);
    // Linked only once the entry is stored, so a failed put leaves value with the caller.
    if (err == ZAV_ERR_NONE) value->parent = d;
    return err;
}

zav_err dictionary_getlong(zav_dictionary *d, zav_symbol *key, int64_t *value) {
    const zav_atom *a = first_value(d, key);
    if (!a || !value) return ZAV_ERR_GENERIC;
    if (a->a_type == A_LONG) *value = a->a_w.w_long;
    else if (a->a_type == A_FLOAT && std::fabs(a->a_w.w_float) < 9.2e18) *value = int64_t(a->a_w.w_float);
    else return ZAV_ERR_GENERIC;
    return ZAV_ERR_NONE;
}

zav_err dictionary_getfloat(zav_dictionary *d, zav_symbol *key, double *value) {
    const zav_atom *a = first_value(d, key);
    if (!a || !value) return ZAV_ERR_GENERIC;
    if (a->a_type == A_FLOAT) *value = a->a_w.w_float;
    else if (a->a_type == A_LONG) *value = double(a->a_w.w_long);
    else return ZAV_ERR_GENERIC;
    return ZAV_ERR_NONE;
}

zav_err dictionary_getsym(zav_dictionary *d, zav_symbol *key, zav_symbol **value) {
    const zav_atom *a = first_value(d, key);
    if (!a || !value || a->a_type != A_SYM) return ZAV_ERR_GENERIC;
    *value = a->a_w.w_sym;
    return ZAV_ERR_NONE;
}

// Lends the entry's own storage instead of a copy: the caller must not free it, and it goes stale
// when this key is replaced or deleted.
zav_err dictionary_getatoms(zav_dictionary *d, zav_symbol *key, long *argc, zav_atom **argv) {
    if (!valid(d) || !key || !argc || !argv) return ZAV_ERR_INVALID_PTR;
    Entry *e = find(d, key);
    if (!e) return ZAV_ERR_GENERIC;
    *argc = long(e->atoms.size());
    *argv = e->atoms.empty() ? nullptr : e->atoms.data();
    return ZAV_ERR_NONE;
}

zav_err dictionary_getdictionary(zav_dictionary *d, zav_symbol *key, zav_dictionary **value) {
    const zav_atom *a = first_value(d, key);
    if (!a || !value || a->a_type != A_OBJ) return ZAV_ERR_GENERIC;
    auto *child = static_cast<zav_dictionary *>(a->a_w.w_obj);
    // Object atoms can also come in through dictionary_appendatoms, so the object is checked to be
    // a dictionary before it is lent out.
    if (!valid(child)) return ZAV_ERR_GENERIC;
    *value = child;
    return ZAV_ERR_NONE;
}

long dictionary_hasentry(zav_dictionary *d, zav_symbol *key) {
    return (valid(d) && key && find(d, key)) ? 1L : 0L;
}

long dictionary_getentrycount(zav_dictionary *d) { return valid(d) ? long(d->entries->size()) : 0; }

zav_err dictionary_getkeys(zav_dictionary *d, long *count, zav_symbol ***keys) {
    if (!valid(d) || !count || !keys) return ZAV_ERR_INVALID_PTR;
    *count = 0;
    *keys = nullptr;
    size_t n = d->entries->size();
    if (n == 0) return ZAV_ERR_NONE;
    // Unlike the atoms, the key array is a fresh block that passes to the caller. An empty
    // dictionary gives success with a null array.
    auto *out = static_cast<zav_symbol **>(sysmem_newptr(long(n * sizeof(zav_symbol *))));
    if (!out) return ZAV_ERR_OUT_OF_MEMORY;
    for (size_t i = 0; i < n; ++i) out[i] = (*d->entries)[i].key;
    *count = long(n);
    *keys = out;
    return ZAV_ERR_NONE;
}

zav_err dictionary_deleteentry(zav_dictionary *d, zav_symbol *key) {
    if (!valid(d) || !key) return ZAV_ERR_INVALID_PTR;
    auto &v = *d->entries;
    auto it = std::find_if(v.begin(), v.end(), [key](const Entry &e) { return e.key == key; });
    if (it == v.end()) return ZAV_ERR_GENERIC;
    // Moved out and erased first, so the vector is already in order when freeing the child runs.
    Entry gone = std::move(*it);
    v.erase(it);
    release_child(gone);
    return ZAV_ERR_NONE;
}

void dictionary_funall(zav_dictionary *d, zav_dictionary_fn fn, void *arg) {
    if (!valid(d) || !fn) return;
    // Walks the live vector, so fn must not add or delete keys in this dictionary.
    for (Entry &e : *d->entries)
        fn(e.key, long(e.atoms.size()), e.atoms.empty() ? nullptr : e.atoms.data(), arg);
}

}  // extern "C"
