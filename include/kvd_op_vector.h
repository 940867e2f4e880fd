/* Exchange, scaling, scale-and-add and dot products of strided float32 and float64 vectors, real
 * and complex, in the shape of the element-wise kernels (count, a pointer, vector descriptors).
 *
 * Strides count scalars of the vector's type, not bytes: a complex element is two scalars, real
 * part first, so contiguous complex vectors have stride 2; a negative stride walks backwards and
 * stride 0 repeats element 0. Float32 values are computed in double and rounded once when
 * stored. Every function works element by element in increasing index order (overlapping vectors
 * included); a count below 1 touches no element. alpha points to one double (real) or two (real
 * and imaginary part), null meaning 1; result points to one or two doubles. Multiply-adds are
 * fused, and each part of a complex product is the fused multiply-add of its first product onto
 * the second. */
#ifndef KVD_OP_VECTOR_H
#define KVD_OP_VECTOR_H

#include "kvd_op_fn.h"

#ifdef __cplusplus
extern "C" {
#endif

/* x[i] and y[i] change places; the pointer argument is not read. */
KVD_EXPORT void kvd_op_vector_swap_float32(long n, void *unused, const kvd_op_vecdesc *x,
                                           const kvd_op_vecdesc *y);
KVD_EXPORT void kvd_op_vector_swap_float64(long n, void *unused, const kvd_op_vecdesc *x,
                                           const kvd_op_vecdesc *y);
KVD_EXPORT void kvd_op_vector_swap_float32_complex(long n, void *unused, const kvd_op_vecdesc *x,
                                                   const kvd_op_vecdesc *y);
KVD_EXPORT void kvd_op_vector_swap_float64_complex(long n, void *unused, const kvd_op_vecdesc *x,
                                                   const kvd_op_vecdesc *y);

/* y[i] = alpha x[i]; the third descriptor is not read. */
KVD_EXPORT void kvd_op_vector_ax_float32(long n, void *alpha, const kvd_op_vecdesc *x,
                                         const kvd_op_vecdesc *unused, const kvd_op_vecdesc *y);
KVD_EXPORT void kvd_op_vector_ax_float64(long n, void *alpha, const kvd_op_vecdesc *x,
                                         const kvd_op_vecdesc *unused, const kvd_op_vecdesc *y);
KVD_EXPORT void kvd_op_vector_ax_float32_complex(long n, void *alpha, const kvd_op_vecdesc *x,
                                                 const kvd_op_vecdesc *unused, const kvd_op_vecdesc *y);
KVD_EXPORT void kvd_op_vector_ax_float64_complex(long n, void *alpha, const kvd_op_vecdesc *x,
                                                 const kvd_op_vecdesc *unused, const kvd_op_vecdesc *y);

/* out[i] = alpha x[i] + y[i]; for complex vectors the real part of out[i] is stored before the
 * imaginary part of y[i] is read. */
KVD_EXPORT void kvd_op_vector_axpy_float32(long n, void *alpha, const kvd_op_vecdesc *x,
                                           const kvd_op_vecdesc *y, const kvd_op_vecdesc *out);
KVD_EXPORT void kvd_op_vector_axpy_float64(long n, void *alpha, const kvd_op_vecdesc *x,
                                           const kvd_op_vecdesc *y, const kvd_op_vecdesc *out);
KVD_EXPORT void kvd_op_vector_axpy_float32_complex(long n, void *alpha, const kvd_op_vecdesc *x,
                                                   const kvd_op_vecdesc *y, const kvd_op_vecdesc *out);
KVD_EXPORT void kvd_op_vector_axpy_float64_complex(long n, void *alpha, const kvd_op_vecdesc *x,
                                                   const kvd_op_vecdesc *y, const kvd_op_vecdesc *out);

/* result = sum of x[i] y[i] (not conjugated), from 0 in index order; written also for n < 1. */
KVD_EXPORT void kvd_op_vector_dotprod_float32(long n, void *result, const kvd_op_vecdesc *x,
                                              const kvd_op_vecdesc *y);
KVD_EXPORT void kvd_op_vector_dotprod_float64(long n, void *result, const kvd_op_vecdesc *x,
                                              const kvd_op_vecdesc *y);
KVD_EXPORT void kvd_op_vector_dotprod_float32_complex(long n, void *result, const kvd_op_vecdesc *x,
                                                      const kvd_op_vecdesc *y);
KVD_EXPORT void kvd_op_vector_dotprod_float64_complex(long n, void *result, const kvd_op_vecdesc *x,
                                                      const kvd_op_vecdesc *y);

#ifdef __cplusplus
}
#endif

#endif
