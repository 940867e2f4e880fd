// Private helpers of the cell, fill and operation methods: element kinds, atom conversion and the
// handle lock held while a method reaches the data.
#ifndef KVD_MATRIX_CELLS_INTERNAL_H
#define KVD_MATRIX_CELLS_INTERNAL_H

#include <stdint.h>
#include <string.h>

#include "kvd_matrix.h"
#include "kvd_symbols.h"
#include "matrix_pin.h"

namespace kvd_cells {

inline zav_symbol *sym(zav_symbol *cached, const char *text) { return cached ? cached : gensym(text); }

enum class Kind { Char, Long, Float32, Float64, Symbol, Object, Pointer, Other };

inline Kind kind_of(zav_symbol *t) {
    if (!t) return Kind::Other;
    if (t == sym(_kvd_sym_char, "char")) return Kind::Char;
    if (t == sym(_kvd_sym_long, "long")) return Kind::Long;
    if (t == sym(_kvd_sym_float32, "float32")) return Kind::Float32;
    if (t == sym(_kvd_sym_float64, "float64")) return Kind::Float64;
    if (t == sym(_kvd_sym_symbol, "symbol")) return Kind::Symbol;
    if (t == sym(_kvd_sym_object, "object")) return Kind::Object;
    if (t == sym(_kvd_sym_pointer, "pointer")) return Kind::Pointer;
    return Kind::Other;
}

inline bool is_numeric(Kind k) {
    return k == Kind::Char || k == Kind::Long || k == Kind::Float32 || k == Kind::Float64;
}

inline long kind_size(Kind k) {
    switch (k) {
    case Kind::Char: return 1;
    case Kind::Long:
    case Kind::Float32: return 4;
    case Kind::Float64:
    case Kind::Symbol:
    case Kind::Object:
    case Kind::Pointer: return 8;
    default: return 0;
    }
}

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
inline bool convert_atom(Kind k, const zav_atom *a, Element *e) {
    e->o = nullptr;
    switch (k) {
    case Kind::Char: e->c = uint8_t(atom_getcharfix(a)); return true;
    case Kind::Long: e->l = int32_t(uint32_t(uint64_t(atom_getlong(a)))); return true;
    case Kind::Float32: e->f = float(atom_getfloat(a)); return true;
    case Kind::Float64: e->d = atom_getfloat(a); return true;
    case Kind::Symbol: {
        zav_symbol *s = atom_getsym(a);
        e->s = s ? s : sym(_kvd_sym_nothing, "");
        return true;
    }
    case Kind::Object: e->o = atom_getobj(a); return true;
    default: return false;
    }
}

// Cells of referenced matrices need not be aligned: elements move as bytes.
inline void store(Kind k, char *dst, const Element &e) { memcpy(dst, e.bytes, size_t(kind_size(k))); }

inline void load_atom(Kind k, const char *src, zav_atom *a) {
    Element e;
    e.o = nullptr;
    memcpy(e.bytes, src, size_t(kind_size(k)));
    switch (k) {
    case Kind::Char: atom_setlong(a, e.c); break;
    case Kind::Long: atom_setlong(a, e.l); break;
    case Kind::Float32: atom_setfloat(a, e.f); break;
    case Kind::Float64: atom_setfloat(a, e.d); break;
    // A freshly cleared symbol matrix holds null symbols; an atom never carries one.
    case Kind::Symbol: atom_setsym(a, e.s ? e.s : sym(_kvd_sym_nothing, "")); break;
    case Kind::Object: atom_setobj(a, e.o); break;
    default: atom_setlong(a, 0); break;  // pointers are not read
    }
}

// The matrix pinned for as long as the scope lives (handle storage locked, the lock state given
// back on every return): a method works from the record and data taken together here, which stay
// valid whatever another thread does to the matrix meanwhile.
class DataScope {
  public:
    explicit DataScope(kvd_matrix *x) : pin_(x) {}
    char *data() const { return pin_.data(); }
    kvd_matrix_info &info() { return pin_.info(); }

  private:
    kvd_matrix_detail::PinnedMatrix pin_;
};

inline long clamp_long(long v, long lo, long hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace kvd_cells

#endif
