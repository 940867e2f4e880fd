/* The arithmetic, bitwise and shift vector kernels (kvd_op_vector_fn), exported by name. Each list
 * below is one table: the declarations here and the definitions are made from it.
 * char is unsigned 8-bit, long signed 32-bit two's complement (sums, products and quotients wrap),
 * float32 and float64 IEEE. */
#ifndef KVD_OP_KERNELS_H
#define KVD_OP_KERNELS_H

#include "kvd_op_fn.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Arithmetic. Integer division and remainder by 0 give 0 and the dividend; float division by
 * +-0.0 gives +0.0; char mult is (a * b) >> 8; adds and subs saturate, add and sub wrap; float
 * min and max answer b when either operand is NaN. pass and abs read in1 only, flippass in2 only;
 * the flip forms swap the operands. */
#define KVD_OP_ARITH_KERNELS(X)                                                                  \
    X(kvd_op_vector_pass_char) X(kvd_op_vector_pass_long)                                       \
    X(kvd_op_vector_pass_float32) X(kvd_op_vector_pass_float64)                                 \
    X(kvd_op_vector_mult_char) X(kvd_op_vector_mult_long)                                       \
    X(kvd_op_vector_mult_float32) X(kvd_op_vector_mult_float64)                                 \
    X(kvd_op_vector_div_char) X(kvd_op_vector_div_long)                                         \
    X(kvd_op_vector_div_float32) X(kvd_op_vector_div_float64)                                   \
    X(kvd_op_vector_mod_char) X(kvd_op_vector_mod_long)                                         \
    X(kvd_op_vector_mod_float32) X(kvd_op_vector_mod_float64)                                   \
    X(kvd_op_vector_add_char) X(kvd_op_vector_add_long)                                         \
    X(kvd_op_vector_add_float32) X(kvd_op_vector_add_float64)                                   \
    X(kvd_op_vector_adds_char)                                                                  \
    X(kvd_op_vector_sub_char) X(kvd_op_vector_sub_long)                                         \
    X(kvd_op_vector_sub_float32) X(kvd_op_vector_sub_float64)                                   \
    X(kvd_op_vector_subs_char)                                                                  \
    X(kvd_op_vector_min_char) X(kvd_op_vector_min_long)                                         \
    X(kvd_op_vector_min_float32) X(kvd_op_vector_min_float64)                                   \
    X(kvd_op_vector_max_char) X(kvd_op_vector_max_long)                                         \
    X(kvd_op_vector_max_float32) X(kvd_op_vector_max_float64)                                   \
    X(kvd_op_vector_avg_char) X(kvd_op_vector_avg_long)                                         \
    X(kvd_op_vector_avg_float32) X(kvd_op_vector_avg_float64)                                   \
    X(kvd_op_vector_abs_long) X(kvd_op_vector_abs_float32) X(kvd_op_vector_abs_float64)         \
    X(kvd_op_vector_absdiff_char) X(kvd_op_vector_absdiff_long)                                 \
    X(kvd_op_vector_absdiff_float32) X(kvd_op_vector_absdiff_float64)                           \
    X(kvd_op_vector_fold_float32) X(kvd_op_vector_fold_float64)                                 \
    X(kvd_op_vector_wrap_float32) X(kvd_op_vector_wrap_float64)                                 \
    X(kvd_op_vector_flippass_char) X(kvd_op_vector_flippass_long)                               \
    X(kvd_op_vector_flippass_float32) X(kvd_op_vector_flippass_float64)                         \
    X(kvd_op_vector_flipdiv_char) X(kvd_op_vector_flipdiv_long)                                 \
    X(kvd_op_vector_flipdiv_float32) X(kvd_op_vector_flipdiv_float64)                           \
    X(kvd_op_vector_flipsub_char) X(kvd_op_vector_flipsub_long)                                 \
    X(kvd_op_vector_flipsub_float32) X(kvd_op_vector_flipsub_float64)                           \
    X(kvd_op_vector_flipmod_char) X(kvd_op_vector_flipmod_long)                                 \
    X(kvd_op_vector_flipmod_float32) X(kvd_op_vector_flipmod_float64)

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

/* Bitwise and shifts, char and long; bitnot reads in1 only. The count is in2's element: a char is
 * widened with zeros, a long with its sign, shifted as 64 bits and cut back. Counts outside
 * 0 .. 63 (char 64 .. 255, long negative or above 63) act as a count of 63: 0, except that a long
 * shifted right gives -1 when it is negative. */
#define KVD_OP_BITWISE_KERNELS(X)                                                                \
    X(kvd_op_vector_bitand_char) X(kvd_op_vector_bitand_long)                                   \
    X(kvd_op_vector_bitor_char) X(kvd_op_vector_bitor_long)                                     \
    X(kvd_op_vector_bitxor_char) X(kvd_op_vector_bitxor_long)                                   \
    X(kvd_op_vector_bitnot_char) X(kvd_op_vector_bitnot_long)                                   \
    X(kvd_op_vector_rshift_char) X(kvd_op_vector_rshift_long)                                   \
    X(kvd_op_vector_lshift_char) X(kvd_op_vector_lshift_long)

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
