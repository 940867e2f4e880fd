/* The arithmetic, bitwise and shift vector kernels (kvd_op_vector_fn), exported by name, declared
 * from the operator table (kvd_op_table.h, which says what each computes). */
#ifndef KVD_OP_KERNELS_H
#define KVD_OP_KERNELS_H

#include "kvd_op_fn.h"
#include "kvd_op_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Every kernel of the arithmetic and of the bitwise and shift rows of kvd_op_table.h, as
 * X(kvd_op_vector_<word>_<type>) in table order. Kernels of one operand read in1 only, except
 * flippass, which reads in2 only. */
#define KVD_OP_ARITH_KERNELS(X) KVD_OP_ARITH_TABLE(KVD_OP_NAMES_, X)
#define KVD_OP_BITWISE_KERNELS(X) KVD_OP_BITWISE_TABLE(KVD_OP_NAMES_, X)

/* Entry points kept for callers that name them; they do nothing. */
#define KVD_OP_ARITH_ALTIVEC(X)                                                                  \
    X(kvd_op_vector_pass_char_altivec) X(kvd_op_vector_mult_char_altivec)                       \
    X(kvd_op_vector_div_char_altivec) X(kvd_op_vector_mod_char_altivec)                         \
    X(kvd_op_vector_add_char_altivec) X(kvd_op_vector_adds_char_altivec)                        \
    X(kvd_op_vector_sub_char_altivec) X(kvd_op_vector_subs_char_altivec)                        \
    X(kvd_op_vector_min_char_altivec) X(kvd_op_vector_max_char_altivec)                         \
    X(kvd_op_vector_avg_char_altivec)                                                           \
    X(kvd_op_vector_pass_float32_altivec) X(kvd_op_vector_mult_float32_altivec)                 \
    X(kvd_op_vector_div_float32_altivec) X(kvd_op_vector_add_float32_altivec)                   \
    X(kvd_op_vector_sub_float32_altivec) X(kvd_op_vector_min_float32_altivec)                   \
    X(kvd_op_vector_max_float32_altivec) X(kvd_op_vector_abs_float32_altivec)                   \
    X(kvd_op_vector_avg_float32_altivec) X(kvd_op_vector_absdiff_float32_altivec)               \
    X(kvd_op_vector_pass_long_altivec) X(kvd_op_vector_mult_long_altivec)                       \
    X(kvd_op_vector_div_long_altivec) X(kvd_op_vector_mod_long_altivec)                         \
    X(kvd_op_vector_add_long_altivec) X(kvd_op_vector_sub_long_altivec)                         \
    X(kvd_op_vector_min_long_altivec) X(kvd_op_vector_max_long_altivec)                         \
    X(kvd_op_vector_abs_long_altivec) X(kvd_op_vector_avg_long_altivec)

#define KVD_OP_BITWISE_ALTIVEC(X)                                                                \
    X(kvd_op_vector_bitand_char_altivec) X(kvd_op_vector_bitand_long_altivec)                   \
    X(kvd_op_vector_bitor_char_altivec) X(kvd_op_vector_bitor_long_altivec)                     \
    X(kvd_op_vector_bitxor_char_altivec) X(kvd_op_vector_bitxor_long_altivec)                   \
    X(kvd_op_vector_bitnot_char_altivec) X(kvd_op_vector_bitnot_long_altivec)                   \
    X(kvd_op_vector_rshift_char_altivec) X(kvd_op_vector_rshift_long_altivec)                   \
    X(kvd_op_vector_lshift_char_altivec) X(kvd_op_vector_lshift_long_altivec)

KVD_OP_ARITH_KERNELS(KVD_OP_VECTOR_DECL)
KVD_OP_ARITH_ALTIVEC(KVD_OP_VECTOR_DECL)
KVD_OP_BITWISE_KERNELS(KVD_OP_VECTOR_DECL)
KVD_OP_BITWISE_ALTIVEC(KVD_OP_VECTOR_DECL)

#ifdef __cplusplus
}
#endif

#endif
