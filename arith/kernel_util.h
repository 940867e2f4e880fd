// The loops every vector kernel shares. A kernel family is a struct with a static template
// `apply` holding the per-element formula (one or two operands); the loops run it element by
// element along the strides, which is the definition, or, when every vector is contiguous, block
// by block with blocks of a fixed size so that the compiler turns each block into vector
// instructions even under its cheapest cost model. Both give the same bits.
#ifndef KVD_ARITH_KERNEL_UTIL_H
#define KVD_ARITH_KERNEL_UTIL_H

#include <stdint.h>

#include "kvd_op_fn.h"
#include "kvd_op_table.h"
#include "runtime/cpu_features.h"
#include "runtime/kit_elem.h"

// The fast loops never see shifted overlap, so the blocks may be vectorised without alias checks.
// clang checks at run time on its own (its pragma would warn on blocks that call functions).
#if defined(__clang__)
#define KVD_OP_IVDEP
#elif defined(__GNUC__)
#define KVD_OP_IVDEP _Pragma("GCC ivdep")
#else
#define KVD_OP_IVDEP
#endif

#if defined(__x86_64__) || defined(__i386__)
#define KVD_OP_AVX2 1
#endif

namespace kvd_op_kernel {

// Element types by the names the kernels carry, from the element table.
using elem_char = kvd::kit::elem_t<kvd::kit::Elem::Char>;
using elem_long = kvd::kit::elem_t<kvd::kit::Elem::Long>;
using elem_float32 = kvd::kit::elem_t<kvd::kit::Elem::Float32>;
using elem_float64 = kvd::kit::elem_t<kvd::kit::Elem::Float64>;

template <class T> inline T *base(const kvd_op_vecdesc *v) { return static_cast<T *>(v->data); }

// 64 bytes per block: four 16-byte or two 32-byte vectors.
template <class T> inline constexpr long kBlock = 64 / (long)sizeof(T);

// Two contiguous runs of n elements that share memory without starting at the same element: a
// blockwise loop would read elements that the one-at-a-time definition has already overwritten.
template <class T> inline bool shifted_overlap(const T *p, const T *q, long n) {
    const uintptr_t a = (uintptr_t)p, b = (uintptr_t)q, len = (uintptr_t)n * sizeof(T);
    return a != b && a < b + len && b < a + len;
}

// ---- the definition: one element at a time, each vector along its own stride ----

template <class T, class Op>
inline void plain_unary(long n, const kvd_op_vecdesc *in, const kvd_op_vecdesc *out) {
    const T *a = base<T>(in);
    T *o = base<T>(out);
    const int64_t sa = in->stride, so = out->stride;
    for (long i = 0; i < n; ++i) o[i * so] = Op::apply(a[i * sa]);
}

template <class T, class Op>
inline void plain_binary(long n, const kvd_op_vecdesc *in1, const kvd_op_vecdesc *in2,
                         const kvd_op_vecdesc *out) {
    const T *a = base<T>(in1), *b = base<T>(in2);
    T *o = base<T>(out);
    const int64_t sa = in1->stride, sb = in2->stride, so = out->stride;
    for (long i = 0; i < n; ++i) o[i * so] = Op::apply(a[i * sa], b[i * sb]);
}

// ---- contiguous runs without shifted overlap ----

template <class T, class Op>
[[gnu::always_inline]] inline void fast_unary_body(long n, const T *a, T *o) {
    constexpr long B = kBlock<T>;
    long i = 0;
    for (; i + B <= n; i += B) {
        KVD_OP_IVDEP
        for (long j = 0; j < B; ++j) o[i + j] = Op::apply(a[i + j]);
    }
    for (; i < n; ++i) o[i] = Op::apply(a[i]);
}

template <class T, class Op>
[[gnu::always_inline]] inline void fast_binary_body(long n, const T *a, const T *b, T *o) {
    constexpr long B = kBlock<T>;
    long i = 0;
    for (; i + B <= n; i += B) {
        KVD_OP_IVDEP
        for (long j = 0; j < B; ++j) o[i + j] = Op::apply(a[i + j], b[i + j]);
    }
    for (; i < n; ++i) o[i] = Op::apply(a[i], b[i]);
}

template <class T, class Op> [[gnu::noinline]] void fast_unary(long n, const T *a, T *o) {
    fast_unary_body<T, Op>(n, a, o);
}
template <class T, class Op>
[[gnu::noinline]] void fast_binary(long n, const T *a, const T *b, T *o) {
    fast_binary_body<T, Op>(n, a, b, o);
}

#ifdef KVD_OP_AVX2
// Tested as a boolean; asked on first use (runtime/cpu_features.h).
inline constexpr const auto &has_avx2 = kvd::cpu::avx2;

template <class T, class Op>
[[gnu::noinline, gnu::target("avx2")]] void fast_unary_avx2(long n, const T *a, T *o) {
    fast_unary_body<T, Op>(n, a, o);
}
template <class T, class Op>
[[gnu::noinline, gnu::target("avx2")]] void fast_binary_avx2(long n, const T *a, const T *b,
                                                             T *o) {
    fast_binary_body<T, Op>(n, a, b, o);
}
#endif

// ---- the kernel bodies: pick the loop ----

// Fast is the formula of the contiguous loops; it must give the bits of Op, the definition.
template <class T, class Op, class Fast = Op>
inline void unary(long n, const kvd_op_vecdesc *in, const kvd_op_vecdesc *out) {
    if (n <= 0) return;
    if (in->stride == 1 && out->stride == 1) {
        const T *a = base<T>(in);
        T *o = base<T>(out);
        if (!shifted_overlap(a, o, n)) {
#ifdef KVD_OP_AVX2
            if (has_avx2) return fast_unary_avx2<T, Fast>(n, a, o);
#endif
            return fast_unary<T, Fast>(n, a, o);
        }
    }
    plain_unary<T, Op>(n, in, out);
}

template <class T, class Op>
inline void binary(long n, const kvd_op_vecdesc *in1, const kvd_op_vecdesc *in2,
                   const kvd_op_vecdesc *out) {
    if (n <= 0) return;
    if (in1->stride == 1 && in2->stride == 1 && out->stride == 1) {
        const T *a = base<T>(in1), *b = base<T>(in2);
        T *o = base<T>(out);
        if (!shifted_overlap(a, o, n) && !shifted_overlap(b, o, n)) {
#ifdef KVD_OP_AVX2
            if (has_avx2) return fast_binary_avx2<T, Op>(n, a, b, o);
#endif
            return fast_binary<T, Op>(n, a, b, o);
        }
    }
    plain_binary<T, Op>(n, in1, in2, out);
}

}  // namespace kvd_op_kernel

// Defines the exported kernel kvd_op_vector_<op>_<type> from a family. KVD_OP_KERNEL1 reads in1
// only; KVD_OP_KERNEL1_B reads in2 only (the swapped-operand copy).
#define KVD_OP_KERNEL_SIG_(op, type)                                                           \
    extern "C" KVD_EXPORT void kvd_op_vector_##op##_##type(                                   \
        long n, void *, const kvd_op_vecdesc *in1, const kvd_op_vecdesc *in2,                 \
        const kvd_op_vecdesc *out)
#define KVD_OP_KERNEL2(op, type, Family)                                                       \
    KVD_OP_KERNEL_SIG_(op, type) {                                                             \
        kvd_op_kernel::binary<kvd_op_kernel::elem_##type, Family>(n, in1, in2, out);          \
    }
#define KVD_OP_KERNEL1(op, type, Family)                                                       \
    KVD_OP_KERNEL_SIG_(op, type) {                                                             \
        (void)in2;                                                                             \
        kvd_op_kernel::unary<kvd_op_kernel::elem_##type, Family>(n, in1, out);                \
    }
#define KVD_OP_KERNEL1_B(op, type, Family)                                                     \
    KVD_OP_KERNEL_SIG_(op, type) {                                                             \
        (void)in1;                                                                             \
        kvd_op_kernel::unary<kvd_op_kernel::elem_##type, Family>(n, in2, out);                \
    }
// A kernel row of the operator table (kvd_op_table.h) made into its kernels, one per type of the
// row, by the shape's macro: KVD_OP_ARITH_TABLE(KVD_OP_DEFINE_, ) in the file that holds the
// families.
#define KVD_OP_DEF_UNARY(Family, op, type) KVD_OP_KERNEL1(op, type, Family)
#define KVD_OP_DEF_UNARY_B(Family, op, type) KVD_OP_KERNEL1_B(op, type, Family)
#define KVD_OP_DEF_BINARY(Family, op, type) KVD_OP_KERNEL2(op, type, Family)
#define KVD_OP_DEFINE_(X, op, types, shape, Family) KVD_OP_TYPES_##types(KVD_OP_DEF_##shape, Family, op)

// An entry point with the kernel signature that does nothing.
#define KVD_OP_NOTHING(name)                                                                   \
    extern "C" KVD_EXPORT void name(long, void *, const kvd_op_vecdesc *,                     \
                                    const kvd_op_vecdesc *, const kvd_op_vecdesc *) {}

#endif
