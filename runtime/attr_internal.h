// Internals shared by the attribute classes, the filters and access by name.
#ifndef KVD_ATTR_INTERNAL_H
#define KVD_ATTR_INTERNAL_H

#include "kvd_attr.h"
#include "kvd_symbols.h"
#include "runtime/kit_elem.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kvd_attr_priv {


// The common record of a library attribute object (all three classes put it right after the
// header).
struct AttrView {
    kvd_object_header ob;
    kvd_attr_common common;
};
inline kvd_attr_common *common_of(void *attr) {
    return attr ? &static_cast<AttrView *>(attr)->common : nullptr;
}
// The common record when attr is a live library attribute object, else null: for code that
// receives any attribute the host found (host-made ones have no such record).
kvd_attr_common *library_common(void *attr);

// The live box that wraps o (its "zavwrapper" extension entry), or null.
void *box_of(void *o);
// The box when it exists and is not o itself.
inline void *distinct_box_of(void *o) {
    void *b = box_of(o);
    return b != o ? b : nullptr;
}

// Largest write a set filter sees, and largest message the fallback setters send.
constexpr long kMaxAtoms = 256;

// ---- element storage ----

// Values are stored as the field types of the element table ("long" is 64 bits), plus "atom",
// which only attributes hold.

// One stored element type: how it is read into an atom, written from one, and cleared.
template <class T> struct Store;

template <> struct Store<uint8_t> {
    static void load(const uint8_t &v, zav_atom *a) { atom_setlong(a, v); }
    static void save(uint8_t &v, const zav_atom *a) { v = uint8_t(atom_getlong(a)); }
    static constexpr bool clears = true;
    static void clear(uint8_t &v) { v = 0; }
};
template <> struct Store<int64_t> {
    static void load(const int64_t &v, zav_atom *a) { atom_setlong(a, v); }
    static void save(int64_t &v, const zav_atom *a) { v = atom_getlong(a); }
    static constexpr bool clears = true;
    static void clear(int64_t &v) { v = 0; }
};
template <> struct Store<float> {
    static void load(const float &v, zav_atom *a) { atom_setfloat(a, double(v)); }
    static void save(float &v, const zav_atom *a) { v = float(atom_getfloat(a)); }
    static constexpr bool clears = true;
    static void clear(float &v) { v = 0.0f; }
};
template <> struct Store<double> {
    static void load(const double &v, zav_atom *a) { atom_setfloat(a, v); }
    static void save(double &v, const zav_atom *a) { v = atom_getfloat(a); }
    static constexpr bool clears = true;
    static void clear(double &v) { v = 0.0; }
};
template <> struct Store<zav_symbol *> {
    // A field that was never written holds null; it reads as the empty symbol so that no
    // symbol atom ever carries a null.
    static void load(zav_symbol *const &v, zav_atom *a) { atom_setsym(a, v ? v : _kvd_sym_nothing); }
    static void save(zav_symbol *&v, const zav_atom *a) {
        zav_symbol *s = atom_getsym(a);
        v = s ? s : _kvd_sym_nothing;
    }
    static constexpr bool clears = true;
    static void clear(zav_symbol *&v) { v = _kvd_sym_nothing; }
};
template <> struct Store<void *> {
    static void load(void *const &v, zav_atom *a) { atom_setobj(a, v); }
    static void save(void *&v, const zav_atom *a) { v = atom_getobj(a); }
    static constexpr bool clears = true;
    static void clear(void *&v) { v = nullptr; }
};
template <> struct Store<zav_atom> {
    static void load(const zav_atom &v, zav_atom *a) { *a = v; }
    static void save(zav_atom &v, const zav_atom *a) { v = *a; }
    static constexpr bool clears = false;  // atom elements keep their contents
    static void clear(zav_atom &) {}
};

template <class T> struct Tag { using type = T; };
struct NoElem {};  // a type outside the storage table

// Calls f(Tag<T>{}) with the stored type of a type symbol (Tag<NoElem> for none); "object" and
// "pointer" are both stored as void *.
template <class F> decltype(auto) with_field(zav_symbol *type, F &&f) {
    if (type && type == _kvd_sym_atom) return f(Tag<zav_atom>{});
    return kvd::kit::with_elem(kvd::kit::elem_of(type), [&](auto tag) -> decltype(auto) {
        using E = decltype(tag);
        if constexpr (E::kind == kvd::kit::Elem::None) return f(Tag<NoElem>{});
        else return f(Tag<kvd::kit::field_t<E::kind>>{});
    });
}

// Elements [0, n) at base into atoms; a type outside the table reads as long 0 atoms.
// Elements are copied through memcpy: owners may place fields at any offset.
template <class T> void load_range(const char *base, long n, zav_atom *out) {
    for (long i = 0; i < n; i++) {
        if constexpr (std::is_same_v<T, NoElem>) {
            atom_setlong(&out[i], 0);
        } else {
            T v;
            std::memcpy(static_cast<void *>(&v), base + i * long(sizeof(T)), sizeof(T));
            Store<T>::load(v, &out[i]);
        }
    }
}

// Atoms [0, n) into elements at base; a type outside the table stores nothing.
template <class T> void save_range(char *base, long n, const zav_atom *in) {
    if constexpr (!std::is_same_v<T, NoElem>) {
        for (long i = 0; i < n; i++) {
            T v{};
            Store<T>::save(v, &in[i]);
            std::memcpy(base + i * long(sizeof(T)), static_cast<const void *>(&v), sizeof(T));
        }
    } else {
        (void)base, (void)n, (void)in;
    }
}

// Clears elements [from, to) at base where the type clears.
template <class T> void clear_range(char *base, long from, long to) {
    if constexpr (!std::is_same_v<T, NoElem>) {
        if constexpr (Store<T>::clears) {
            for (long i = from; i < to; i++) {
                T v{};
                Store<T>::clear(v);
                std::memcpy(base + i * long(sizeof(T)), static_cast<const void *>(&v), sizeof(T));
            }
        }
    } else {
        (void)base, (void)from, (void)to;
    }
}

template <class T> constexpr long width_of() {
    if constexpr (std::is_same_v<T, NoElem>) return 0;
    else return long(sizeof(T));
}

// Atom arrays handed to callers of getters: the library allocator, 16 bytes per atom.
zav_atom *atoms_new(long n);
void atoms_free(zav_atom *a, long n);
// Where a getter writes: the caller's array when it gives one (at most its count), else a new
// array of `avail` atoms. Answers false (count 0, 'OMEM' in *err) when that allocation fails.
bool prepare_out(long *argc, zav_atom **argv, long avail, long *n, kvd_err *err);

}  // namespace kvd_attr_priv

#endif
