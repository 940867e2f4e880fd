// A one-operand kernel whose definition and contiguous loop use two formulas: `apply` is the
// definition (a library call per element) and runs along strides; `fast` is written so that the
// compiler can turn blocks of it into vector instructions, and must give the same bits.
#ifndef KVD_ARITH_KERNEL_CMP_UTIL_H
#define KVD_ARITH_KERNEL_CMP_UTIL_H

#include "arith/kernel_util.h"

namespace kvd_op_kernel {

template <class Op> struct fast_of {
    template <class T> static T apply(T a) { return Op::fast(a); }
};

template <class T, class Op>
inline void unary_split(long n, const kvd_op_vecdesc *in, const kvd_op_vecdesc *out) {
    unary<T, Op, fast_of<Op>>(n, in, out);
}

}  // namespace kvd_op_kernel

#define KVD_OP_KERNEL1_SPLIT(op, type, Family)                                                 \
    KVD_OP_KERNEL_SIG_(op, type) {                                                             \
        (void)in2;                                                                             \
        kvd_op_kernel::unary_split<kvd_op_kernel::elem_##type, Family>(n, in1, out);          \
    }
#define KVD_OP_DEF_SPLIT(Family, op, type) KVD_OP_KERNEL1_SPLIT(op, type, Family)

#endif
