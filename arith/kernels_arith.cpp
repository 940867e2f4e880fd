// Arithmetic vector kernels. Each family below is the per-element formula for all the types it
// serves; the arithmetic rows of the operator table make the exported kernels from them. long arithmetic goes through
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

KVD_OP_ARITH_TABLE(KVD_OP_DEFINE_, )

KVD_OP_ARITH_ALTIVEC(KVD_OP_NOTHING)
