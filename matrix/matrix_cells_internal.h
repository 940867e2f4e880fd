// Private helpers of the cell, fill and operation methods: elements of every kind of the element
// table as the bytes a cell holds, and their conversion from and to atoms. A method reaches the
// data through kvd::kit::LockedMatrix.
#ifndef KVD_MATRIX_CELLS_INTERNAL_H
#define KVD_MATRIX_CELLS_INTERNAL_H

#include <stdint.h>
#include <string.h>

#include "kvd_matrix.h"
#include "kvd_symbols.h"
#include "matrix/kit_locked.h"
#include "runtime/kit_elem.h"

namespace kvd_cells {

using kvd::kit::Elem;
using kvd::kit::is_numeric;

// Bytes of one element in a cell; 0 for a type outside the element table.
inline long elem_size(Elem k) { return k == Elem::None ? 0 : kvd::kit::elem_row(k).size; }

// One element of any kind, as the bytes a cell holds.
union Element {
    uint8_t c;
    int32_t l;
    float f;
    double d;
    zav_symbol *s;
    void *o;
    unsigned char bytes[8];
};

// The atom converted to an element; false for pointer matrices (never written from atoms) and
// types outside the element table.
inline bool convert_atom(Elem k, const zav_atom *a, Element *e) {
    e->o = nullptr;
    switch (k) {
    case Elem::Char: e->c = uint8_t(atom_getcharfix(a)); return true;
    case Elem::Long: e->l = int32_t(uint32_t(uint64_t(atom_getlong(a)))); return true;
    case Elem::Float32: e->f = float(atom_getfloat(a)); return true;
    case Elem::Float64: e->d = atom_getfloat(a); return true;
    case Elem::Symbol: {
        zav_symbol *s = atom_getsym(a);
        e->s = s ? s : _kvd_sym_nothing;
        return true;
    }
    case Elem::Object: e->o = atom_getobj(a); return true;
    default: return false;
    }
}

// Cells of referenced matrices need not be aligned: elements move as bytes.
inline void store(Elem k, char *dst, const Element &e) { memcpy(dst, e.bytes, size_t(elem_size(k))); }

inline void load_atom(Elem k, const char *src, zav_atom *a) {
    Element e;
    e.o = nullptr;
    memcpy(e.bytes, src, size_t(elem_size(k)));
    switch (k) {
    case Elem::Char: atom_setlong(a, e.c); break;
    case Elem::Long: atom_setlong(a, e.l); break;
    case Elem::Float32: atom_setfloat(a, e.f); break;
    case Elem::Float64: atom_setfloat(a, e.d); break;
    // A freshly cleared symbol matrix holds null symbols; an atom never carries one.
    case Elem::Symbol: atom_setsym(a, e.s ? e.s : _kvd_sym_nothing); break;
    case Elem::Object: atom_setobj(a, e.o); break;
    default: atom_setlong(a, 0); break;  // pointers are not read
    }
}

inline long clamp_long(long v, long lo, long hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace kvd_cells

#endif
