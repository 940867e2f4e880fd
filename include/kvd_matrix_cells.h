/* Cell access, fills and operations of the matrix: reading and writing single cells, filling the
 * whole matrix or one plane with constants, clearing to a byte pattern, combining matrices with a
 * named element-wise operator, filling from an expression or a texture, and the fill walkers.
 * The list methods take (matrix, message symbol, count, atoms) and answer an error code. */
#ifndef KVD_MATRIX_CELLS_H
#define KVD_MATRIX_CELLS_H

#include "kvd_base.h"
#include "kvd_matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

/* "setcell": coordinates, "val", one value per plane (planes without a value get 0); or
 * coordinates, "plane", p, "val", value (plane p only). Missing coordinates are 0. 'OBND' for a
 * coordinate or plane out of range, or no data: nothing is written. 'EROR' when the message holds
 * neither "val" nor "plane". */
KVD_EXPORT kvd_err kvd_matrix_setcell(kvd_matrix *x, zav_symbol *s, long argc, zav_atom *argv);
/* "getcell": coordinates; *rac / *rav receive the coordinates used, "val" and one atom per plane
 * (allocated with kvd_newptr; the caller frees it with kvd_disposeptr). 'OBND' as for setcell and
 * when the answer cannot be allocated. */
KVD_EXPORT kvd_err kvd_matrix_getcell(kvd_matrix *x, zav_symbol *s, long argc, zav_atom *argv, long *rac,
                                      zav_atom **rav);
/* n coordinates, then the values ("setcellNd") or the plane and its value ("setplaneNd"); passed
 * on to "setcell". Always 0. */
KVD_EXPORT kvd_err kvd_matrix_setcell1d(kvd_matrix *x, zav_symbol *s, long argc, zav_atom *argv);
KVD_EXPORT kvd_err kvd_matrix_setcell2d(kvd_matrix *x, zav_symbol *s, long argc, zav_atom *argv);
KVD_EXPORT kvd_err kvd_matrix_setcell3d(kvd_matrix *x, zav_symbol *s, long argc, zav_atom *argv);
KVD_EXPORT kvd_err kvd_matrix_setplane1d(kvd_matrix *x, zav_symbol *s, long argc, zav_atom *argv);
KVD_EXPORT kvd_err kvd_matrix_setplane2d(kvd_matrix *x, zav_symbol *s, long argc, zav_atom *argv);
KVD_EXPORT kvd_err kvd_matrix_setplane3d(kvd_matrix *x, zav_symbol *s, long argc, zav_atom *argv);

/* "setall": one value for every plane, or one value per plane (the planes beyond get 0).
 * "fillplane": plane (clamped into the plane count), value. Numeric matrices only; others are
 * left alone. 'INVP' null matrix, 'OBND' no data. */
KVD_EXPORT kvd_err kvd_matrix_setall(kvd_matrix *x, zav_symbol *s, long argc, zav_atom *argv);
KVD_EXPORT kvd_err kvd_matrix_fillplane(kvd_matrix *x, zav_symbol *s, long argc, zav_atom *argv);
/* The four bytes of the low 32 bits of value, most significant first, repeated over the whole
 * data block (row padding included); 'EROR' without data. */
KVD_EXPORT kvd_err kvd_matrix_clear_custom(kvd_matrix *x, long value);

/* "op": operator name [operand [operand]] or operator name [operand] numbers; the matrix becomes
 * the result. Operands are matrices or names of registered matrices; the numbers fill a
 * temporary matrix as "setall" does. Answers the operator's "matrix_calc", or 'EROR'. */
KVD_EXPORT kvd_err kvd_matrix_op(kvd_matrix *x, zav_symbol *s, long argc, zav_atom *argv);
/* "exprfill": [plane] expression, evaluated by a "kvd_expr" object into every plane or one. */
KVD_EXPORT kvd_err kvd_matrix_exprfill(kvd_matrix *x, zav_symbol *s, long argc, zav_atom *argv);
/* "kvd_gl_texture": the object registered under the name is sent "tomatrix" with this matrix;
 * its answer, or 'EROR' when nothing is registered under the name. */
KVD_EXPORT kvd_err kvd_matrix_kvd_gl_texture(kvd_matrix *x, zav_symbol *s, long argc, zav_atom *argv);

/* Fill walkers over dimcount dimensions of the given extents, with the layout of info (its type
 * and strides) from data. setall: value k (of count, already of the element type) goes into
 * plane k mod planecount of every cell; fillplane: one value into one plane. A dimension count
 * below 1, no values or a type that is not numeric writes nothing. */
KVD_EXPORT void kvd_matrix_setall_ndim(long dimcount, long *dim, long count, void *values, kvd_matrix_info *info,
                                       char *data);
KVD_EXPORT void kvd_matrix_fillplane_ndim(long dimcount, long *dim, long plane, void *value, kvd_matrix_info *info,
                                          char *data);

#ifdef __cplusplus
}
#endif

#endif
