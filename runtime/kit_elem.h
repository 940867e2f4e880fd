// The library's one table of element types: type symbol, element kind, bytes per element in a
// matrix cell, tag in the binary matrix file and C++ type. Every family that maps a type symbol to
// any of these reads this table; resolve the type once per call, never per element or row.
#ifndef KVD_KIT_ELEM_H
#define KVD_KIT_ELEM_H

#include <cstddef>
#include <cstdint>

#include "kvd_symbols.h"

namespace kvd::kit {

enum class Elem : uint8_t { Char, Long, Float32, Float64, Symbol, Object, Pointer, None };

struct ElemRow {
    Elem kind;
    zav_symbol *const *sym;  // a row of the symbol table, interned at start-up
    long size;               // bytes of one element in a matrix cell
    uint32_t tag;            // binary matrix file tag; 0 for types files do not hold
};

inline constexpr ElemRow kElems[] = {
    {Elem::Char, &_kvd_sym_char, 1, ZAV_FOURCC('C', 'H', 'A', 'R')},
    {Elem::Long, &_kvd_sym_long, 4, ZAV_FOURCC('L', 'O', 'N', 'G')},
    {Elem::Float32, &_kvd_sym_float32, 4, ZAV_FOURCC('F', 'L', '3', '2')},
    {Elem::Float64, &_kvd_sym_float64, 8, ZAV_FOURCC('F', 'L', '6', '4')},
    {Elem::Symbol, &_kvd_sym_symbol, 8, 0},
    {Elem::Object, &_kvd_sym_object, 8, 0},
    {Elem::Pointer, &_kvd_sym_pointer, 8, 0},
};
inline constexpr size_t kElemCount = sizeof kElems / sizeof kElems[0];
// The four numeric types come first, in this order, everywhere the library lists them.
inline constexpr size_t kNumericCount = 4;
static_assert(size_t(Elem::None) == kElemCount, "one row per element kind, in enum order");
// The numeric types' texts in table order, as a "type" attribute offers them.
inline constexpr const char kNumericTypeNames[] = "char long float32 float64";

// The C++ type of an element in a matrix cell ("long" is 32 bits there).
template <Elem E> struct ElemType;
template <> struct ElemType<Elem::Char> { using type = uint8_t; };
template <> struct ElemType<Elem::Long> { using type = int32_t; };
template <> struct ElemType<Elem::Float32> { using type = float; };
template <> struct ElemType<Elem::Float64> { using type = double; };
template <> struct ElemType<Elem::Symbol> { using type = zav_symbol *; };
template <> struct ElemType<Elem::Object> { using type = void *; };
template <> struct ElemType<Elem::Pointer> { using type = void *; };
template <Elem E> using elem_t = typename ElemType<E>::type;

// The C++ type of a field of this kind in an object or a record (attribute values, the info
// record): "long" is 64 bits there.
template <Elem E> struct FieldType { using type = elem_t<E>; };
template <> struct FieldType<Elem::Long> { using type = int64_t; };
template <Elem E> using field_t = typename FieldType<E>::type;

// The row of a type symbol; null for null or a symbol outside the table.
inline const ElemRow *elem_row(const zav_symbol *type) {
    if (!type) return nullptr;
    kvd_symbols_init();  // a lookup before start-up interns the table itself
    for (const ElemRow &r : kElems)
        if (*r.sym == type) return &r;
    return nullptr;
}
inline const ElemRow &elem_row(Elem e) { return kElems[size_t(e)]; }
inline Elem elem_of(const zav_symbol *type) {
    const ElemRow *r = elem_row(type);
    return r ? r->kind : Elem::None;
}
// The row whose file tag is tag; null when files hold no such type.
inline const ElemRow *elem_row_of_tag(uint32_t tag) {
    for (size_t i = 0; i < kNumericCount; i++)
        if (kElems[i].tag == tag) return &kElems[i];
    return nullptr;
}
inline constexpr bool is_numeric(Elem e) { return size_t(e) < kNumericCount; }
// Whole numbers and reals among the numeric types, as messages carry them (int or float atoms).
inline constexpr bool is_whole(Elem e) { return e == Elem::Char || e == Elem::Long; }
inline constexpr bool is_real(Elem e) { return e == Elem::Float32 || e == Elem::Float64; }
// Bytes per element of a numeric type; 0 for anything else.
inline long numeric_size(const zav_symbol *type) {
    const Elem e = elem_of(type);
    return is_numeric(e) ? elem_row(e).size : 0;
}
inline zav_symbol *elem_symbol(Elem e) { return e == Elem::None ? nullptr : *kElems[size_t(e)].sym; }

template <Elem E> struct ElemTag {
    static constexpr Elem kind = E;
    using type = elem_t<E>;
};
struct NoElemTag {
    static constexpr Elem kind = Elem::None;
    using type = void;
};

// Calls f(ElemTag<E>{}) for a numeric kind, f(NoElemTag{}) for any other: one template written
// per family, instantiated for the four numeric types.
template <class F> decltype(auto) with_numeric(Elem e, F &&f) {
    switch (e) {
    case Elem::Char: return f(ElemTag<Elem::Char>{});
    case Elem::Long: return f(ElemTag<Elem::Long>{});
    case Elem::Float32: return f(ElemTag<Elem::Float32>{});
    case Elem::Float64: return f(ElemTag<Elem::Float64>{});
    default: break;
    }
    return f(NoElemTag{});
}

// As with_numeric, with the symbol, object and pointer kinds as well.
template <class F> decltype(auto) with_elem(Elem e, F &&f) {
    switch (e) {
    case Elem::Char: return f(ElemTag<Elem::Char>{});
    case Elem::Long: return f(ElemTag<Elem::Long>{});
    case Elem::Float32: return f(ElemTag<Elem::Float32>{});
    case Elem::Float64: return f(ElemTag<Elem::Float64>{});
    case Elem::Symbol: return f(ElemTag<Elem::Symbol>{});
    case Elem::Object: return f(ElemTag<Elem::Object>{});
    case Elem::Pointer: return f(ElemTag<Elem::Pointer>{});
    case Elem::None: break;
    }
    return f(NoElemTag{});
}

}  // namespace kvd::kit

#endif
