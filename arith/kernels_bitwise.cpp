// Bitwise and shift vector kernels for char and long. A shift is defined on the value widened to
// 64 bits (char with zeros, long with its sign) by a count of 0 to 63, then cut back to the
// element; so a char count of 8 or more and a long count of 32 or more leave nothing but the sign.
// Counts outside 0 .. 63 act as 63. The counts are clamped or masked before shifting, so no lane
// shifts by its own width or more, and the result is picked with masks to keep the loops free of
// branches.
#include "arith/kernel_util.h"
#include "kvd_op_kernels.h"

namespace {

inline uint32_t u(int32_t x) { return (uint32_t)x; }

struct BitAnd {
    template <class T> static T apply(T a, T b) { return (T)(a & b); }
};
struct BitOr {
    template <class T> static T apply(T a, T b) { return (T)(a | b); }
};
struct BitXor {
    template <class T> static T apply(T a, T b) { return (T)(a ^ b); }
};
struct BitNot {
    template <class T> static T apply(T a) { return (T)~a; }
};

struct RShift {
    static uint8_t apply(uint8_t a, uint8_t b) {
        return (uint8_t)(((unsigned)a >> (b & 7)) & (0u - (b < 8)));
    }
    // Counts of 31 and beyond (negative ones read as unsigned are beyond) all give the sign.
    static int32_t apply(int32_t a, int32_t b) {
        const uint32_t c = u(b) < 31u ? u(b) : 31u;
        return a >> c;
    }
};

struct LShift {
    static uint8_t apply(uint8_t a, uint8_t b) {
        return (uint8_t)(((unsigned)a << (b & 7)) & (0u - (b < 8)));
    }
    static int32_t apply(int32_t a, int32_t b) {
        return (int32_t)((u(a) << (u(b) & 31)) & (0u - (u(b) < 32u)));
    }
};

}  // namespace

KVD_OP_BITWISE_TABLE(KVD_OP_DEFINE_, )

KVD_OP_BITWISE_ALTIVEC(KVD_OP_NOTHING)
