// Arithmetic vector kernels. Each family below is the per-element formula for all the types it
// serves; the table at the end makes the exported kernels from them. long arithmetic goes through
// uint32_t so that it wraps instead of overflowing.
#include <bit>
#include <type_traits>

#include "arith/kernel_util.h"
#include "kvd_math.h"
#include "kvd_op_kernels.h"

namespace {

using kvd_op_kernel::elem_char;
using kvd_op_kernel::elem_long;

template <class T> constexpr bool is_char = std::is_same_v<T, elem_char>;
template <class T> constexpr bool is_long = std::is_same_v<T, elem_long>;
template <class T> constexpr bool is_int = is_char<T> || is_long<T>;

inline uint32_t u(int32_t x) { return (uint32_t)x; }
inline int32_t s(uint32_t x) { return (int32_t)x; }

// Quotient truncated toward zero, for a divisor other than 0 (and -1 for long). Both are computed
// in floating point, which is exact here: the error of the rounded quotient stays below 1/|d|,
// the least distance of a non-integral quotient from an integer. It lets the quotient families
// vectorise, where integer division has no vector instruction.
inline elem_char quot(elem_char a, elem_char d) { return (elem_char)(int)((float)a / (float)d); }
inline elem_long quot(elem_long a, elem_long d) { return (elem_long)((double)a / (double)d); }

struct Pass {
    template <class T> static T apply(T a) { return a; }
};

struct Mult {
    template <class T> static T apply(T a, T b) {
        if constexpr (is_char<T>) return (T)((unsigned)a * b >> 8);
        else if constexpr (is_long<T>) return s(u(a) * u(b));
        else return a * b;
    }
};

// The quotient families stay free of conditionals after the division (the compiler would move the
// division under the condition and give up vectorising): the divisor is replaced by one where
// dividing would fail, every lane divides, and the result is picked with masks.
inline elem_char divisor(elem_char b) { return (elem_char)(b | (b == 0)); }
inline elem_long divisor(elem_long b) { return s(u(b | (b == 0)) + 2u * (b == -1)); }

template <class T> using bits_of = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;

// x where keep holds, else zero (+0.0 for floats).
template <class T> inline T keep_if(bool keep, T x) {
    if constexpr (is_int<T>) {
        return (T)(x & (T)-(int)keep);
    } else {
        using U = bits_of<T>;
        return std::bit_cast<T>(std::bit_cast<U>(x) & (U)-(U)keep);
    }
}

struct Div {
    template <class T> static T apply(T a, T b) {
        if constexpr (is_char<T>) {
            return keep_if(b != 0, quot(a, divisor(b)));
        } else if constexpr (is_long<T>) {
            // By -1 the divisor is 1 and the quotient is negated; the most negative value stays.
            const uint32_t neg = 0u - (b == -1);
            return keep_if(b != 0, s((u(quot(a, divisor(b))) ^ neg) - neg));
        } else {
            // Zero divisors are told apart by their bits: a floating-point condition would again
            // put the division under a branch.
            using U = bits_of<T>;
            const U bits = std::bit_cast<U>(b);
            const U zero = (U)0 - (U)((U)(bits << 1) == 0);
            const T d = std::bit_cast<T>(bits | (zero & std::bit_cast<U>(T(1))));
            return std::bit_cast<T>(std::bit_cast<U>(a / d) & ~zero);
        }
    }
};

// By 0 (divisor 1) the remainder computed is 0 and a is put in its place.
struct Mod {
    template <class T> static T apply(T a, T b) {
        if constexpr (is_char<T>) {
            const T d = divisor(b);
            return (T)((a - quot(a, d) * d) | keep_if(b == 0, a));
        } else if constexpr (is_long<T>) {
            const T d = divisor(b);
            return s((u(a) - u(quot(a, d)) * u(d)) | u(keep_if(b == 0, a)));
        } else if constexpr (std::is_same_v<T, float>) {
            return (float)kvd_math_fmod(a, b);
        } else {
            return kvd_math_fmod(a, b);
        }
    }
};

struct Add {
    template <class T> static T apply(T a, T b) {
        if constexpr (is_char<T>) return (T)(a + b);
        else if constexpr (is_long<T>) return s(u(a) + u(b));
        else return a + b;
    }
};

// The saturating char forms are written without widening, so that they stay in byte lanes:
// min(a, 255 - b) + b never passes 255, max(a, b) - b never goes below 0.
struct AddSat {
    static elem_char apply(elem_char a, elem_char b) {
        const elem_char room = (elem_char)(255 - b);
        return (elem_char)((a < room ? a : room) + b);
    }
};

struct Sub {
    template <class T> static T apply(T a, T b) {
        if constexpr (is_char<T>) return (T)(a - b);
        else if constexpr (is_long<T>) return s(u(a) - u(b));
        else return a - b;
    }
};

struct SubSat {
    static elem_char apply(elem_char a, elem_char b) { return (elem_char)((a > b ? a : b) - b); }
};

// For floats the comparison is false when either operand is NaN, so b is answered.
struct Min {
    template <class T> static T apply(T a, T b) { return a < b ? a : b; }
};
struct Max {
    template <class T> static T apply(T a, T b) { return a > b ? a : b; }
};

struct Avg {
    template <class T> static T apply(T a, T b) {
        // (a + b) >> 1 without the carry out of the byte: the shared bits plus half the others.
        if constexpr (is_char<T>) return (T)((a & b) + ((a ^ b) >> 1));
        else if constexpr (is_long<T>) return s(u(a) + u(b)) >> 1;
        else return (a + b) * T(0.5);
    }
};

// -0.0 < 0 is false, so -0.0 and NaN are kept as they are.
struct Abs {
    template <class T> static T apply(T a) {
        if constexpr (is_long<T>) return a < 0 ? s(0u - u(a)) : a;
        else return a < 0 ? -a : a;
    }
};

struct AbsDiff {
    template <class T> static T apply(T a, T b) {
        if constexpr (is_char<T>) return (T)((a > b ? a : b) - (a < b ? a : b));
        else return Abs::apply(Sub::apply(a, b));
    }
};

struct Fold {
    template <class T> static T apply(T a, T b) { return (T)kvd_math_fold(a, 0.0, b); }
};
struct Wrap {
    template <class T> static T apply(T a, T b) { return (T)kvd_math_wrap(a, 0.0, b); }
};

struct FlipDiv {
    template <class T> static T apply(T a, T b) { return Div::apply(b, a); }
};
struct FlipMod {
    template <class T> static T apply(T a, T b) { return Mod::apply(b, a); }
};
// The char form stops at 0 like subs.
struct FlipSub {
    template <class T> static T apply(T a, T b) {
        if constexpr (is_char<T>) return SubSat::apply(b, a);
        else return Sub::apply(b, a);
    }
};

}  // namespace

KVD_OP_KERNEL1(pass, char, Pass)
KVD_OP_KERNEL1(pass, long, Pass)
KVD_OP_KERNEL1(pass, float32, Pass)
KVD_OP_KERNEL1(pass, float64, Pass)
KVD_OP_KERNEL2(mult, char, Mult)
KVD_OP_KERNEL2(mult, long, Mult)
KVD_OP_KERNEL2(mult, float32, Mult)
KVD_OP_KERNEL2(mult, float64, Mult)
KVD_OP_KERNEL2(div, char, Div)
KVD_OP_KERNEL2(div, long, Div)
KVD_OP_KERNEL2(div, float32, Div)
KVD_OP_KERNEL2(div, float64, Div)
KVD_OP_KERNEL2(mod, char, Mod)
KVD_OP_KERNEL2(mod, long, Mod)
KVD_OP_KERNEL2(mod, float32, Mod)
KVD_OP_KERNEL2(mod, float64, Mod)
KVD_OP_KERNEL2(add, char, Add)
KVD_OP_KERNEL2(add, long, Add)
KVD_OP_KERNEL2(add, float32, Add)
KVD_OP_KERNEL2(add, float64, Add)
KVD_OP_KERNEL2(adds, char, AddSat)
KVD_OP_KERNEL2(sub, char, Sub)
KVD_OP_KERNEL2(sub, long, Sub)
KVD_OP_KERNEL2(sub, float32, Sub)
KVD_OP_KERNEL2(sub, float64, Sub)
KVD_OP_KERNEL2(subs, char, SubSat)
KVD_OP_KERNEL2(min, char, Min)
KVD_OP_KERNEL2(min, long, Min)
KVD_OP_KERNEL2(min, float32, Min)
KVD_OP_KERNEL2(min, float64, Min)
KVD_OP_KERNEL2(max, char, Max)
KVD_OP_KERNEL2(max, long, Max)
KVD_OP_KERNEL2(max, float32, Max)
KVD_OP_KERNEL2(max, float64, Max)
KVD_OP_KERNEL2(avg, char, Avg)
KVD_OP_KERNEL2(avg, long, Avg)
KVD_OP_KERNEL2(avg, float32, Avg)
KVD_OP_KERNEL2(avg, float64, Avg)
KVD_OP_KERNEL1(abs, long, Abs)
KVD_OP_KERNEL1(abs, float32, Abs)
KVD_OP_KERNEL1(abs, float64, Abs)
KVD_OP_KERNEL2(absdiff, char, AbsDiff)
KVD_OP_KERNEL2(absdiff, long, AbsDiff)
KVD_OP_KERNEL2(absdiff, float32, AbsDiff)
KVD_OP_KERNEL2(absdiff, float64, AbsDiff)
KVD_OP_KERNEL2(fold, float32, Fold)
KVD_OP_KERNEL2(fold, float64, Fold)
KVD_OP_KERNEL2(wrap, float32, Wrap)
KVD_OP_KERNEL2(wrap, float64, Wrap)
KVD_OP_KERNEL1_B(flippass, char, Pass)
KVD_OP_KERNEL1_B(flippass, long, Pass)
KVD_OP_KERNEL1_B(flippass, float32, Pass)
KVD_OP_KERNEL1_B(flippass, float64, Pass)
KVD_OP_KERNEL2(flipdiv, char, FlipDiv)
KVD_OP_KERNEL2(flipdiv, long, FlipDiv)
KVD_OP_KERNEL2(flipdiv, float32, FlipDiv)
KVD_OP_KERNEL2(flipdiv, float64, FlipDiv)
KVD_OP_KERNEL2(flipsub, char, FlipSub)
KVD_OP_KERNEL2(flipsub, long, FlipSub)
KVD_OP_KERNEL2(flipsub, float32, FlipSub)
KVD_OP_KERNEL2(flipsub, float64, FlipSub)
KVD_OP_KERNEL2(flipmod, char, FlipMod)
KVD_OP_KERNEL2(flipmod, long, FlipMod)
KVD_OP_KERNEL2(flipmod, float32, FlipMod)
KVD_OP_KERNEL2(flipmod, float64, FlipMod)

KVD_OP_ARITH_ALTIVEC(KVD_OP_NOTHING)
