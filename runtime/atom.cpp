// Atom accessors: the host's, with the empty symbol in place of a missing one.
#include "kvd_atom.h"
#include "kvd_symbols.h"

// Passes atom reads and writes on to the host's functions with arguments and results unchanged, so
// conversions and the checking of index against argc are the host's. The exception is the plain
// symbol getter, which replaces a null.
int64_t kvd_atom_getlong(const zav_atom *a) { return atom_getlong(a); }
double kvd_atom_getfloat(const zav_atom *a) { return atom_getfloat(a); }

// Callers can use the result without a null test. The symbols are set up on the fallback path
// only.
zav_symbol *kvd_atom_getsym(const zav_atom *a) {
    zav_symbol *s = atom_getsym(a);
    if (s) return s;
    kvd_symbols_init();  // atoms may be read before start-up
    return _kvd_sym_nothing;
}

void *kvd_atom_getobj(const zav_atom *a) { return atom_getobj(a); }
long kvd_atom_getcharfix(const zav_atom *a) { return atom_getcharfix(a); }
zav_err kvd_atom_setlong(zav_atom *a, int64_t v) { return atom_setlong(a, v); }
zav_err kvd_atom_setfloat(zav_atom *a, double v) { return atom_setfloat(a, v); }
zav_err kvd_atom_setsym(zav_atom *a, zav_symbol *s) { return atom_setsym(a, s); }
zav_err kvd_atom_setobj(zav_atom *a, void *o) { return atom_setobj(a, o); }

zav_err kvd_atom_arg_getlong(int64_t *out, long index, long argc, const zav_atom *argv) {
    return atom_arg_getlong(out, index, argc, argv);
}
zav_err kvd_atom_arg_getfloat(float *out, long index, long argc, const zav_atom *argv) {
    return atom_arg_getfloat(out, index, argc, argv);
}
zav_err kvd_atom_arg_getdouble(double *out, long index, long argc, const zav_atom *argv) {
    return atom_arg_getdouble(out, index, argc, argv);
}
// A missing symbol is not replaced here: *out and the error are as the host leaves them.
zav_err kvd_atom_arg_getsym(zav_symbol **out, long index, long argc, const zav_atom *argv) {
    return atom_arg_getsym(out, index, argc, argv);
}
