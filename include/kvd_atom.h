/* Atom accessors. */
#ifndef KVD_ATOM_H
#define KVD_ATOM_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

KVD_EXPORT int64_t kvd_atom_getlong(const zav_atom *a);
KVD_EXPORT double kvd_atom_getfloat(const zav_atom *a);
/* The empty symbol (_kvd_sym_nothing), never null, when the atom holds no symbol. */
KVD_EXPORT zav_symbol *kvd_atom_getsym(const zav_atom *a);
KVD_EXPORT void *kvd_atom_getobj(const zav_atom *a);
KVD_EXPORT long kvd_atom_getcharfix(const zav_atom *a);
KVD_EXPORT zav_err kvd_atom_setlong(zav_atom *a, int64_t v);
KVD_EXPORT zav_err kvd_atom_setfloat(zav_atom *a, double v);
KVD_EXPORT zav_err kvd_atom_setsym(zav_atom *a, zav_symbol *s);
KVD_EXPORT zav_err kvd_atom_setobj(zav_atom *a, void *o);
/* Write *out only when argument index exists and converts; 0 when written. */
KVD_EXPORT zav_err kvd_atom_arg_getlong(int64_t *out, long index, long argc, const zav_atom *argv);
KVD_EXPORT zav_err kvd_atom_arg_getfloat(float *out, long index, long argc, const zav_atom *argv);
KVD_EXPORT zav_err kvd_atom_arg_getdouble(double *out, long index, long argc, const zav_atom *argv);
KVD_EXPORT zav_err kvd_atom_arg_getsym(zav_symbol **out, long index, long argc, const zav_atom *argv);

#ifdef __cplusplus
}
#endif

#endif
