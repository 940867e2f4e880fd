// What the linear algebra kernels share: two-dimensional slices addressed by byte strides, the
// cell arithmetic of real and complex matrices (one set of formulas, each multiply-add written as
// an explicit fused operation), the row operations, and the choice between a build for processors
// with hardware fused multiply-add and the plain build, which calls the exact library routine.
// Both builds run the same operations in the same order, so they give the same bits; no product
// is ever left for the compiler to fuse, since contraction would differ between the two.
#ifndef KVD_ARITH_LA_KERNELS_H
#define KVD_ARITH_LA_KERNELS_H

#include <stdint.h>

#include <type_traits>

#include "kvd_matrix.h"
#include "kvd_symbols.h"
#include "runtime/kit_elem.h"
#include "runtime/cpu_features.h"

#if defined(__clang__)
#define KVD_LA_UNROLL _Pragma("clang loop unroll(full)")
#define KVD_LA_IVDEP
#elif defined(__GNUC__)
#define KVD_LA_UNROLL _Pragma("GCC unroll 16")
#define KVD_LA_IVDEP _Pragma("GCC ivdep")
#else
#define KVD_LA_UNROLL
#define KVD_LA_IVDEP
#endif

// Everything a kernel body calls is inlined into it, so that it is built for the body's target.
#define KVD_LA_INLINE __attribute__((always_inline)) inline
#define KVD_LA_LAMBDA __attribute__((always_inline))

namespace kvd_la {

struct cplx {
    double re, im;
};

// Rows along dimension 1, columns along dimension 0, strides in bytes.
struct slice {
    char *data;
    long cols, rows;
    long cs, rs;
    char *at(long r, long c) const { return data + r * rs + c * cs; }
};

inline slice slice_of(const kvd_matrix_info *info, char *data) {
    return {data, info->dim[0], info->dim[1], info->dimstride[0], info->dimstride[1]};
}

inline long min_of(long a, long b) { return a < b ? a : b; }

// ---- cells ----
// real<T> and complex<T> give the value type V of a cell (double or cplx) and its arithmetic;
// T is the stored element type, widened on load and rounded once on store.

template <class T> struct real {
    using elem = T;
    using V = double;
    static constexpr long width = 1;
    static constexpr long bytes = (long)sizeof(T);
    static KVD_LA_INLINE V load(const char *p) { return (double)*reinterpret_cast<const T *>(p); }
    static KVD_LA_INLINE void store(char *p, V v) { *reinterpret_cast<T *>(p) = (T)v; }
    static KVD_LA_INLINE V zero() { return 0.0; }
    static KVD_LA_INLINE V one() { return 1.0; }
    static KVD_LA_INLINE V neg(V a) { return -a; }
    static KVD_LA_INLINE V add(V a, V b) { return a + b; }
    static KVD_LA_INLINE V mul(V a, V b) { return a * b; }
    // s + a b
    static KVD_LA_INLINE V madd(V a, V b, V s) { return __builtin_fma(a, b, s); }
    static KVD_LA_INLINE V recip(V p) { return 1.0 / p; }
    static KVD_LA_INLINE bool usable(V v, double thresh) { return __builtin_fabs(v) >= thresh; }
};

template <class T> struct complex {
    using elem = T;
    using V = cplx;
    static constexpr long width = 2;
    static constexpr long bytes = 2 * (long)sizeof(T);
    static KVD_LA_INLINE V load(const char *p) {
        return {(double)reinterpret_cast<const T *>(p)[0], (double)reinterpret_cast<const T *>(p)[1]};
    }
    static KVD_LA_INLINE void store(char *p, V v) {
        reinterpret_cast<T *>(p)[0] = (T)v.re;
        reinterpret_cast<T *>(p)[1] = (T)v.im;
    }
    static KVD_LA_INLINE V zero() { return {0.0, 0.0}; }
    static KVD_LA_INLINE V one() { return {1.0, 0.0}; }
    static KVD_LA_INLINE V neg(V a) { return {-a.re, -a.im}; }
    static KVD_LA_INLINE V add(V a, V b) { return {a.re + b.re, a.im + b.im}; }
    static KVD_LA_INLINE V mul(V a, V b) {
        return {__builtin_fma(a.re, b.re, -(a.im * b.im)), __builtin_fma(a.re, b.im, a.im * b.re)};
    }
    static KVD_LA_INLINE V madd(V a, V b, V s) { return add(s, mul(a, b)); }
    static KVD_LA_INLINE V recip(V p) {
        const double d = __builtin_fma(p.re, p.re, p.im * p.im);
        return {p.re / d, -p.im / d};
    }
    // The parts are tested one by one, never the modulus.
    static KVD_LA_INLINE bool usable(V v, double thresh) {
        return __builtin_fabs(v.re) >= thresh || __builtin_fabs(v.im) >= thresh;
    }
};

// Calls f with real<T> or complex<T> for the type and plane count; false when there is none.
template <class F> bool with_cells(zav_symbol *type, long planecount, F &&f) {
    if (planecount != 1 && planecount != 2) return false;
    return kvd::kit::with_numeric(kvd::kit::elem_of(type), [&](auto tag) {
        using T = typename decltype(tag)::type;
        if constexpr (std::is_floating_point_v<T>) {
            if (planecount == 1) f(real<T>());
            else f(complex<T>());
            return true;
        }
        return false;
    });
}

// ---- row operations: a path for cells that lie next to each other, in blocks of a fixed size
// the compiler turns into vector instructions, beside the strided one; both compute each cell
// with the same formula ----

constexpr long kBlock = 8;

// Runs op(c) for the n cells c of a row, in order; Contig tells the compiler the stride.
template <bool Contig, class Op> KVD_LA_INLINE void each_cell(long n, Op &&op) {
    long c = 0;
    if constexpr (Contig) {
        for (; c + kBlock <= n; c += kBlock) {
            KVD_LA_IVDEP
            for (long j = 0; j < kBlock; ++j) op(c + j);
        }
    }
    for (; c < n; ++c) op(c);
}

// dst[c] = dst[c] + m src[c]; src and dst are different rows.
template <class C>
KVD_LA_INLINE void row_madd(long n, typename C::V m, const char *src, long scs, char *dst, long dcs) {
    if (scs == C::bytes && dcs == C::bytes) {
        each_cell<true>(n, [&](long c) KVD_LA_LAMBDA {
            char *d = dst + c * C::bytes;
            C::store(d, C::madd(m, C::load(src + c * C::bytes), C::load(d)));
        });
        return;
    }
    each_cell<false>(n, [&](long c) KVD_LA_LAMBDA {
        char *d = dst + c * dcs;
        C::store(d, C::madd(m, C::load(src + c * scs), C::load(d)));
    });
}

// row[c] = row[c] f
template <class C> KVD_LA_INLINE void row_scale(long n, typename C::V f, char *row, long cs) {
    if (cs == C::bytes) {
        each_cell<true>(n, [&](long c) KVD_LA_LAMBDA {
            char *p = row + c * C::bytes;
            C::store(p, C::mul(C::load(p), f));
        });
        return;
    }
    each_cell<false>(n, [&](long c) KVD_LA_LAMBDA {
        char *p = row + c * cs;
        C::store(p, C::mul(C::load(p), f));
    });
}

template <class C> KVD_LA_INLINE void row_swap(long n, char *a, long acs, char *b, long bcs) {
    using T = typename C::elem;
    auto swap_cell = [](char *p, char *q) KVD_LA_LAMBDA {
        for (long k = 0; k < C::width; ++k) {
            T *x = reinterpret_cast<T *>(p) + k, *y = reinterpret_cast<T *>(q) + k;
            const T t = *x;
            *x = *y;
            *y = t;
        }
    };
    if (acs == C::bytes && bcs == C::bytes) {
        each_cell<true>(n, [&](long c) KVD_LA_LAMBDA { swap_cell(a + c * C::bytes, b + c * C::bytes); });
        return;
    }
    each_cell<false>(n, [&](long c) KVD_LA_LAMBDA { swap_cell(a + c * acs, b + c * bcs); });
}

// ---- the two builds ----

#if defined(__x86_64__) || defined(__i386__)
#define KVD_LA_FMA_DISPATCH 1
// Tested as a boolean; asked on first use (runtime/cpu_features.h).
inline constexpr const auto &has_fma = kvd::cpu::fma;
#endif

template <class Body, class... A> [[gnu::noinline]] auto run_plain(A... a) { return Body::run(a...); }
#ifdef KVD_LA_FMA_DISPATCH
template <class Body, class... A>
[[gnu::noinline, gnu::target("avx2,fma")]] auto run_fma(A... a) {
    return Body::run(a...);
}
#endif

// Body::run(a...) (a static, always-inlined template) in the build for this processor.
template <class Body, class... A> inline auto run(A... a) {
#ifdef KVD_LA_FMA_DISPATCH
    if (has_fma) return run_fma<Body>(a...);
#endif
    return run_plain<Body>(a...);
}

}  // namespace kvd_la

#endif
