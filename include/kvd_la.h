/* Linear algebra operators on two-dimensional float32 and float64 matrices: product, reduction
 * to upper-triangular form, determinant, diagonal product, trace and inverse.
 *
 * Dimension 0 counts the columns of a row, dimension 1 the rows; of a matrix with more dimensions
 * only the slice whose higher indices are 0 is read or written. One plane is a real matrix, two
 * planes a complex one (plane 0 real, plane 1 imaginary part). Float32 elements are computed in
 * double and rounded once when stored. A multiply-add is one fused operation, and each part of a
 * complex product (a.re b.re - a.im b.im, a.re b.im + a.im b.re) is the fused multiply-add of its
 * first product onto the second, so results are the same on every processor.
 *
 * Pivots follow "thresh" (1e-9 unless set): a real value is usable when |v| >= thresh, a complex
 * one when either part is; smaller elements are neither pivots nor eliminated. */
#ifndef KVD_LA_H
#define KVD_LA_H

#include "kvd_base.h"
#include "kvd_matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kvd_la_mult {
    kvd_object_header ob;
} kvd_la_mult;

typedef struct kvd_la_uppertri {
    kvd_object_header ob;
    double thresh;
    long swapcount;  /* row exchanges of the last calculation */
} kvd_la_uppertri;

typedef struct kvd_la_inverse {
    kvd_object_header ob;
    double thresh;
} kvd_la_inverse;

/* The scalar operators leave their number in the attribute "result": resultcount values, one for
 * a real input, real and imaginary part for a complex one. */
typedef struct kvd_la_determinant {
    kvd_object_header ob;
    double thresh;
    long resultcount;
    double result[2];
} kvd_la_determinant;

typedef struct kvd_la_diagproduct {
    kvd_object_header ob;
    long resultcount;
    double result[2];
} kvd_la_diagproduct;

typedef struct kvd_la_trace {
    kvd_object_header ob;
    long resultcount;
    double result[2];
} kvd_la_trace;

KVD_EXPORT extern void *_kvd_la_mult_class;
KVD_EXPORT extern void *_kvd_la_uppertri_class;
KVD_EXPORT extern void *_kvd_la_inverse_class;
KVD_EXPORT extern void *_kvd_la_determinant_class;
KVD_EXPORT extern void *_kvd_la_diagproduct_class;
KVD_EXPORT extern void *_kvd_la_trace_class;

/* Register the classes; start-up calls them in the order mult, uppertri, trace, diagproduct,
 * determinant, inverse. */
KVD_EXPORT kvd_err kvd_la_mult_init(void);
KVD_EXPORT kvd_err kvd_la_uppertri_init(void);
KVD_EXPORT kvd_err kvd_la_trace_init(void);
KVD_EXPORT kvd_err kvd_la_diagproduct_init(void);
KVD_EXPORT kvd_err kvd_la_determinant_init(void);
KVD_EXPORT kvd_err kvd_la_inverse_init(void);

/* Objects with their defaults; null when allocation fails. The free functions do nothing. */
KVD_EXPORT kvd_la_mult *kvd_la_mult_new(void);
KVD_EXPORT kvd_la_uppertri *kvd_la_uppertri_new(void);
KVD_EXPORT kvd_la_inverse *kvd_la_inverse_new(void);
KVD_EXPORT kvd_la_determinant *kvd_la_determinant_new(void);
KVD_EXPORT kvd_la_diagproduct *kvd_la_diagproduct_new(void);
KVD_EXPORT kvd_la_trace *kvd_la_trace_new(void);
KVD_EXPORT void kvd_la_mult_free(kvd_la_mult *x);
KVD_EXPORT void kvd_la_uppertri_free(kvd_la_uppertri *x);
KVD_EXPORT void kvd_la_inverse_free(kvd_la_inverse *x);
KVD_EXPORT void kvd_la_determinant_free(kvd_la_determinant *x);
KVD_EXPORT void kvd_la_diagproduct_free(kvd_la_diagproduct *x);
KVD_EXPORT void kvd_la_trace_free(kvd_la_trace *x);

/* "matrix_calc": inputs and outputs answer "getindex" (a matrix stands for a list of one).
 * Codes: 'INVP' a missing object or matrix, 'INVI' / 'INVO' an input / the output without data,
 * 'MSTP' a type other than float32 and float64 or types that differ, 'MSPL' a plane count other
 * than 1 and 2 or plane counts that differ, 'MSDM' sizes that do not fit, 'OMEM' a work matrix or
 * operator that cannot be made, 'EROR' a singular matrix given to the inverse. */

/* P = A B. With A's columns equal to B's rows the output is first resized to B's columns by A's
 * rows. An output sharing memory with an input is computed through a temporary. */
KVD_EXPORT kvd_err kvd_la_mult_matrix_calc(kvd_la_mult *x, void *inputs, void *outputs);
/* Copies the input into the output (same type, planes and size) and reduces it in place:
 * forward elimination taking as pivot the first usable element at or below the diagonal. */
KVD_EXPORT kvd_err kvd_la_uppertri_matrix_calc(kvd_la_uppertri *x, void *inputs, void *outputs);
/* The inverse of a square input into an output of its size; 'EROR' and a zero output when some
 * column offers no usable pivot. */
KVD_EXPORT kvd_err kvd_la_inverse_matrix_calc(kvd_la_inverse *x, void *inputs, void *outputs);
/* (-1)^swapcount times the diagonal product of the reduced input; square input. A nearly
 * singular input gives 0 or nearly 0, no error. outputs is not read. */
KVD_EXPORT kvd_err kvd_la_determinant_matrix_calc(kvd_la_determinant *x, void *inputs, void *outputs);
/* Product of the diagonal elements (0, 0), (1, 1), ... while both extents last. */
KVD_EXPORT kvd_err kvd_la_diagproduct_matrix_calc(kvd_la_diagproduct *x, void *inputs, void *outputs);
/* Sum of the diagonal of a square input. */
KVD_EXPORT kvd_err kvd_la_trace_matrix_calc(kvd_la_trace *x, void *inputs, void *outputs);

/* ---- kernels on info records and data pointers (first slice only) ----
 * The diagonal walks stop at the last row or the last column, whichever comes first. Types other
 * than float32 and float64 change nothing (the product looks at the output's type). */

/* P[r][c] = sum over k of A[r][k] B[k][c], k in order from a sum of 0; K = A's columns, M and N
 * the output's rows and columns. K = 0 writes zeros. x is not read. */
KVD_EXPORT void kvd_la_mult_calculate_2d_real(kvd_la_mult *x, kvd_matrix_info *info1, char *data1,
                                              kvd_matrix_info *info2, char *data2,
                                              kvd_matrix_info *infoout, char *dataout);
KVD_EXPORT void kvd_la_mult_calculate_2d_complex(kvd_la_mult *x, kvd_matrix_info *info1, char *data1,
                                                 kvd_matrix_info *info2, char *data2,
                                                 kvd_matrix_info *infoout, char *dataout);
/* Reduce in place under x's threshold (1e-9 for a null x), adding each row exchange to
 * *swapcount (when given). */
KVD_EXPORT void kvd_la_uppertri_calculate_2d_real(kvd_la_uppertri *x, long *swapcount,
                                                  kvd_matrix_info *info, char *data);
KVD_EXPORT void kvd_la_uppertri_calculate_2d_complex(kvd_la_uppertri *x, long *swapcount,
                                                     kvd_matrix_info *info, char *data);
/* result[0] (and result[1] for complex) from 1 (1 + 0i) and 0 (0 + 0i). x is not read. */
KVD_EXPORT void kvd_la_diagproduct_calculate_2d_real(kvd_la_diagproduct *x, double *result,
                                                     kvd_matrix_info *info, char *data);
KVD_EXPORT void kvd_la_diagproduct_calculate_2d_complex(kvd_la_diagproduct *x, double *result,
                                                        kvd_matrix_info *info, char *data);
KVD_EXPORT void kvd_la_trace_calculate_2d_real(kvd_la_trace *x, double *result,
                                               kvd_matrix_info *info, char *data);
KVD_EXPORT void kvd_la_trace_calculate_2d_complex(kvd_la_trace *x, double *result,
                                                  kvd_matrix_info *info, char *data);

/* 1.0 into plane 0 of every diagonal cell; the caller clears the matrix first. */
KVD_EXPORT void kvd_la_inverse_ident(kvd_matrix_info *info, char *data);
/* Gauss-Jordan forward pass over the work matrix W and the output O: each pivot row is scaled to
 * a leading 1 and eliminated from the rows below, every operation repeated on O. 0 when every
 * column had a usable pivot, -1 as soon as one has none. */
KVD_EXPORT long kvd_la_inverse_calculate_normupper_2d_real(kvd_la_inverse *x, long *swapcount,
                                                           kvd_matrix_info *winfo, char *wdata,
                                                           kvd_matrix_info *oinfo, char *odata);
KVD_EXPORT long kvd_la_inverse_calculate_normupper_2d_complex(kvd_la_inverse *x, long *swapcount,
                                                              kvd_matrix_info *winfo, char *wdata,
                                                              kvd_matrix_info *oinfo, char *odata);
/* The backward pass: clears W above the diagonal, repeating each operation on O. */
KVD_EXPORT void kvd_la_inverse_calculate_backsub_2d_real(kvd_la_inverse *x, kvd_matrix_info *winfo,
                                                         char *wdata, kvd_matrix_info *oinfo,
                                                         char *odata);
KVD_EXPORT void kvd_la_inverse_calculate_backsub_2d_complex(kvd_la_inverse *x,
                                                            kvd_matrix_info *winfo, char *wdata,
                                                            kvd_matrix_info *oinfo, char *odata);

#ifdef __cplusplus
}
#endif

#endif
