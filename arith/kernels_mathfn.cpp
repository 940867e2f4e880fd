// Math-function kernels. float32 elements are widened to double, given to the double-precision
// library function and rounded once on the store, so a float32 result never depends on a
// single-precision library. sqrt and the four roundings have a second, vectorisable formula for
// the contiguous loop that gives the same bits.
#include <bit>
#include <cmath>
#include <cstdint>

#include "arith/kernel_cmp_util.h"
#include "kvd_op_kernels_cmp.h"

namespace {

template <class F> struct libm1 {
    template <class T> static T apply(T a) { return T(F::f(double(a))); }
};
template <class F> struct libm2 {
    template <class T> static T apply(T a, T b) { return T(F::f(double(a), double(b))); }
};

#define KVD_MATH_FN1_(fn)                                                                      \
    struct fn_##fn {                                                                           \
        static double f(double x) { return std::fn(x); }                                       \
    };                                                                                         \
    using fam_##fn = libm1<fn_##fn>;
#define KVD_MATH_FN2_(fn)                                                                      \
    struct fn_##fn {                                                                           \
        static double f(double x, double y) { return std::fn(x, y); }                          \
    };                                                                                         \
    using fam_##fn = libm2<fn_##fn>;
KVD_OP_MATH1_OPS(KVD_MATH_FN1_)
KVD_OP_MATH2_OPS(KVD_MATH_FN2_)

// sqrt is correctly rounded, so the single-precision square root equals the double one rounded
// to float; without errno (this file is built with -fno-math-errno) it becomes a vector square root.
struct fam_sqrt {
    template <class T> static T apply(T a) { return T(std::sqrt(double(a))); }
    template <class T> static T fast(T a) { return std::sqrt(a); }
};

// Bit-level view of a float type: the unsigned word of its size, and 2^(mantissa bits), above
// which every value is an integer.
template <class T> struct fbits;
template <> struct fbits<float> {
    using U = uint32_t;
    static constexpr float kInt = 0x1p23f;
};
template <> struct fbits<double> {
    using U = uint64_t;
    static constexpr double kInt = 0x1p52;
};

// All ones where v's sign bit is set. Masks come from sign bits rather than comparisons: the
// compiler keeps a floating-point comparison that guards arithmetic as a branch (the arithmetic
// might raise a flag), and a branch stops vectorisation.
template <class T> inline typename fbits<T>::U sign_mask(T v) {
    using U = typename fbits<T>::U;
    return U(0) - (std::bit_cast<U>(v) >> (sizeof(U) * 8 - 1));
}
template <class T> inline T select(typename fbits<T>::U m, T yes, T no) {
    using U = typename fbits<T>::U;
    return std::bit_cast<T>((std::bit_cast<U>(yes) & m) | (std::bit_cast<U>(no) & ~m));
}

enum class rounding { trunc, floor, ceil, round };

template <rounding R> struct integral {
    static double f(double x) {
        if constexpr (R == rounding::trunc) return std::trunc(x);
        else if constexpr (R == rounding::floor) return std::floor(x);
        else if constexpr (R == rounding::ceil) return std::ceil(x);
        else return std::round(x);
    }
    // A NaN gives itself, quieted: whether the library call (or the compiler's inline version of
    // it) quiets a signalling NaN differs between platforms, and the two loops must agree.
    template <class T> static T apply(T a) { return a != a ? a + T(0) : T(f(double(a))); }

    // Truncates the magnitude, gives it x's sign (so -0.3 keeps -0.0), then steps by one where
    // floor, ceil or round ask. Every step is exact: adding and removing 2^p rounds |x| to one of
    // its neighbouring integers, and the differences taken are exact, an exact zero being +0 under
    // the default rounding mode.
    template <class T> static T fast(T x) {
        constexpr T kInt = fbits<T>::kInt;
        const T ax = std::fabs(x);
        const T near = (ax + kInt) - kInt;
        const T down = near - select(sign_mask(ax - near), T(1), T(0));  // trunc of |x|
        T r;
        if constexpr (R == rounding::trunc) {
            r = std::copysign(down, x);
        } else if constexpr (R == rounding::round) {
            // a fraction of exactly 0.5 gives +0 here, which has no sign bit: away from zero
            r = std::copysign(down + select(sign_mask((ax - down) - T(0.5)), T(0), T(1)), x);
        } else {
            // a select, not an added 0, so that ceil of -0.5 keeps -0.0
            const T t = std::copysign(down, x);
            if constexpr (R == rounding::floor) r = select(sign_mask(x - t), t - T(1), t);
            else r = select(sign_mask(t - x), t + T(1), t);
        }
        // |x| >= 2^p, infinities and NaN are their own result; adding +0 quiets a NaN as apply
        // does and leaves every other value of that range unchanged.
        return select(sign_mask(ax - kInt), r, x + T(0));
    }
};

using fam_trunc = integral<rounding::trunc>;
using fam_floor = integral<rounding::floor>;
using fam_ceil = integral<rounding::ceil>;
using fam_round = integral<rounding::round>;

}  // namespace

KVD_OP_MATH1_TABLE(KVD_OP_DEFINE_, )
KVD_OP_MATH2_TABLE(KVD_OP_DEFINE_, )
KVD_OP_MATHV_TABLE(KVD_OP_DEFINE_, )
