// Atom makers shared by the test programs: S a symbol, L/F/Y/O an atom of a long, float, symbol
// (by name, or the symbol itself) or object.
#ifndef KVD_TEST_SUPPORT_ATOMS_H
#define KVD_TEST_SUPPORT_ATOMS_H

#include <zav.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvdsupport {

inline zav_symbol *S(const char *t) { return gensym(t); }

inline zav_atom L(int64_t v) {
    zav_atom a;
    atom_setlong(&a, v);
    return a;
}
inline zav_atom F(double v) {
    zav_atom a;
    atom_setfloat(&a, v);
    return a;
}
inline zav_atom Y(const char *t) {
    zav_atom a;
    atom_setsym(&a, gensym(t));
    return a;
}
inline zav_atom Y(const std::string &t) { return Y(t.c_str()); }
// A symbol atom as stored, a null symbol included.
inline zav_atom Y(zav_symbol *s) {
    zav_atom a;
    a.a_type = A_SYM;
    a.a_w.w_sym = s;
    return a;
}
inline zav_atom Y(std::nullptr_t) { return Y(static_cast<zav_symbol *>(nullptr)); }
inline zav_atom O(void *o) {
    zav_atom a;
    atom_setobj(&a, o);
    return a;
}

}  // namespace kvdsupport

#endif
