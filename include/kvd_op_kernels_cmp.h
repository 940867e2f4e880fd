/* Vector kernels of the comparison, pass-if and logical operators (every element type) and of the
 * mathematical functions (float32 and float64), declared from the operator table (kvd_op_table.h,
 * which says what each computes). All have the kvd_op_vector_fn signature. */
#ifndef KVD_OP_KERNELS_CMP_H
#define KVD_OP_KERNELS_CMP_H

#include "kvd_op_fn.h"
#include "kvd_op_table.h"

/* The kernel words of each group, as X(word) in table order. */
#define KVD_OP_CMP_TRUTH_OPS(X) KVD_OP_CMP_TRUTH_TABLE(KVD_OP_WORD_, X)
#define KVD_OP_CMP_PASS_OPS(X) KVD_OP_CMP_PASS_TABLE(KVD_OP_WORD_, X)
#define KVD_OP_LOGIC2_OPS(X) KVD_OP_LOGIC2_TABLE(KVD_OP_WORD_, X)
#define KVD_OP_LOGIC1_OPS(X) KVD_OP_LOGIC1_TABLE(KVD_OP_WORD_, X)
#define KVD_OP_MATH1_OPS(X) KVD_OP_MATH1_TABLE(KVD_OP_WORD_, X)
#define KVD_OP_MATH2_OPS(X) KVD_OP_MATH2_TABLE(KVD_OP_WORD_, X)
#define KVD_OP_MATHV_OPS(X) KVD_OP_MATHV_TABLE(KVD_OP_WORD_, X)

/* char entry points that do nothing; no operator uses them. */
#define KVD_OP_CMP_ALTIVEC_OPS(X) X(and) X(or) X(not) X(gt) X(gte) X(lt) X(lte) X(eq) X(neq)
#define KVD_OP_DECL_ALTIVEC_(op) KVD_OP_VECTOR_DECL(kvd_op_vector_##op##_char_altivec)

#ifdef __cplusplus
extern "C" {
#endif

KVD_OP_CMP_TRUTH_TABLE(KVD_OP_NAMES_, KVD_OP_VECTOR_DECL)
KVD_OP_CMP_PASS_TABLE(KVD_OP_NAMES_, KVD_OP_VECTOR_DECL)
KVD_OP_LOGIC2_TABLE(KVD_OP_NAMES_, KVD_OP_VECTOR_DECL)
KVD_OP_LOGIC1_TABLE(KVD_OP_NAMES_, KVD_OP_VECTOR_DECL)
KVD_OP_CMP_ALTIVEC_OPS(KVD_OP_DECL_ALTIVEC_)

KVD_OP_MATH1_TABLE(KVD_OP_NAMES_, KVD_OP_VECTOR_DECL)
KVD_OP_MATH2_TABLE(KVD_OP_NAMES_, KVD_OP_VECTOR_DECL)
KVD_OP_MATHV_TABLE(KVD_OP_NAMES_, KVD_OP_VECTOR_DECL)

#ifdef __cplusplus
}
#endif

#endif
