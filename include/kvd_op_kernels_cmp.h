/* Vector kernels of the comparison, pass-if and logical operators (every element type) and of the
 * mathematical functions (float32 and float64). All have the kvd_op_vector_fn signature. */
#ifndef KVD_OP_KERNELS_CMP_H
#define KVD_OP_KERNELS_CMP_H

#include "kvd_op_fn.h"

/* Two-operand comparisons: truth values (char 255, long 1, float 1.0) ... */
#define KVD_OP_CMP_TRUTH_OPS(X) X(gt) X(lt) X(gte) X(lte) X(eq) X(neq)
/* ... and pass-if forms: a where the comparison holds, else zero. */
#define KVD_OP_CMP_PASS_OPS(X) X(gtp) X(ltp) X(gtep) X(ltep) X(eqp) X(neqp)
/* Logical operations on the truth of each operand (nonzero; for floats != 0.0, so NaN is true). */
#define KVD_OP_LOGIC2_OPS(X) X(and) X(or)
#define KVD_OP_LOGIC1_OPS(X) X(not)

/* Mathematical functions, float32 (computed in double, rounded once) and float64. */
#define KVD_OP_MATH1_OPS(X)                                                                     \
    X(sin) X(cos) X(tan) X(asin) X(acos) X(atan) X(sinh) X(cosh) X(tanh) X(asinh) X(acosh)       \
    X(atanh) X(exp) X(exp2) X(log) X(log2) X(log10)
#define KVD_OP_MATH2_OPS(X) X(atan2) X(hypot) X(pow)
/* The ones whose contiguous loop runs on vector instructions. */
#define KVD_OP_MATHV_OPS(X) X(sqrt) X(ceil) X(floor) X(round) X(trunc)

/* char entry points that do nothing; no operator uses them. */
#define KVD_OP_CMP_ALTIVEC_OPS(X) X(and) X(or) X(not) X(gt) X(gte) X(lt) X(lte) X(eq) X(neq)

#define KVD_OP_DECL_ALL_TYPES_(op)                                                              \
    KVD_OP_VECTOR_DECL(kvd_op_vector_##op##_char)                                               \
    KVD_OP_VECTOR_DECL(kvd_op_vector_##op##_long)                                               \
    KVD_OP_VECTOR_DECL(kvd_op_vector_##op##_float32)                                            \
    KVD_OP_VECTOR_DECL(kvd_op_vector_##op##_float64)
#define KVD_OP_DECL_FLOAT_TYPES_(op)                                                            \
    KVD_OP_VECTOR_DECL(kvd_op_vector_##op##_float32)                                            \
    KVD_OP_VECTOR_DECL(kvd_op_vector_##op##_float64)
#define KVD_OP_DECL_ALTIVEC_(op) KVD_OP_VECTOR_DECL(kvd_op_vector_##op##_char_altivec)

#ifdef __cplusplus
extern "C" {
#endif

KVD_OP_CMP_TRUTH_OPS(KVD_OP_DECL_ALL_TYPES_)
KVD_OP_CMP_PASS_OPS(KVD_OP_DECL_ALL_TYPES_)
KVD_OP_LOGIC2_OPS(KVD_OP_DECL_ALL_TYPES_)
KVD_OP_LOGIC1_OPS(KVD_OP_DECL_ALL_TYPES_)
KVD_OP_CMP_ALTIVEC_OPS(KVD_OP_DECL_ALTIVEC_)

KVD_OP_MATH1_OPS(KVD_OP_DECL_FLOAT_TYPES_)
KVD_OP_MATH2_OPS(KVD_OP_DECL_FLOAT_TYPES_)
KVD_OP_MATHV_OPS(KVD_OP_DECL_FLOAT_TYPES_)

#ifdef __cplusplus
}
#endif

#endif
