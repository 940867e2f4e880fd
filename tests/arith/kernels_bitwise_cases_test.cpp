// Exact results of the bitwise and shift kernels, including counts at and beyond the element
// width and the rule for counts outside 0 .. 63 (they act as 63).
#include "kernels_case_runner.h"

#include <limits>

#include "kvd_op_kernels.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"

namespace {

using arithtest::exact_case;
using arithtest::run_case;

// In the shift rows the first number is the value and the second the count. bitnot works on the
// first number alone, so its second is only a filler.
#define K_(op, type) #op, kvd_op_vector_##op##_##type

// Bytes shift as unsigned values, filling with zeros: 200 >> 3 is 25, and 200 << 1 = 400 keeps its
// low byte, 144. Counts from 8 up clear the result. The rows past 63 catch a shift that uses only
// the low six bits of the count, where 64 would act as 0 and return 255 unchanged.
TEST(BitwiseKernelsChar, Cases) {
    const exact_case<uint8_t> cases[] = {
        {K_(bitxor, char), 0xF0, 0xFF, 0x0F},
        {K_(bitnot, char), 0, 0, 255},
        {K_(bitnot, char), 0x5A, 0, 0xA5},
        {K_(bitand, char), 0xAA, 0x0F, 0x0A},
        {K_(bitor, char), 0xA0, 0x05, 0xA5},
        {K_(rshift, char), 200, 3, 25},
        {K_(rshift, char), 200, 0, 200},
        {K_(rshift, char), 255, 7, 1},
        {K_(rshift, char), 255, 8, 0},
        {K_(rshift, char), 255, 63, 0},
        {K_(lshift, char), 200, 1, 144},
        {K_(lshift, char), 1, 7, 128},
        {K_(lshift, char), 1, 8, 0},
        {K_(lshift, char), 200, 0, 200},
        {K_(lshift, char), 255, 63, 0},
        // Beyond 63: as for 63.
        {K_(rshift, char), 255, 64, 0},
        {K_(rshift, char), 255, 255, 0},
        {K_(lshift, char), 255, 64, 0},
        {K_(lshift, char), 1, 200, 0},
    };
    for (const auto &c : cases) run_case(c);
}

// kMin has just the sign bit set and kMax all the other bits, so each is the complement of the
// other.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Right shifts copy the sign bit and so round down: -7 >> 1 is -4, where the div kernel gives -3
// for -7 / 2. Once the count reaches 32 only the sign is left, -1 or 0, and a left shift gives 0.
// Bits pushed past the top are dropped: 3 << 31 keeps only the lowest bit, now the sign, which is
// kMin.
TEST(BitwiseKernelsLong, Cases) {
    const exact_case<int32_t> cases[] = {
        {K_(bitnot, long), 0, 0, -1},
        {K_(bitnot, long), kMin, 0, kMax},
        {K_(bitand, long), -1, 0x1234, 0x1234},
        {K_(bitor, long), kMin, 1, kMin + 1},
        {K_(bitxor, long), -1, kMax, kMin},
        {K_(rshift, long), -8, 1, -4},
        {K_(rshift, long), -7, 1, -4},
        {K_(rshift, long), -1, 40, -1},
        {K_(rshift, long), 5, 40, 0},
        {K_(rshift, long), -5, 31, -1},
        {K_(rshift, long), -5, 32, -1},
        {K_(rshift, long), kMax, 30, 1},
        {K_(rshift, long), kMax, 31, 0},
        {K_(rshift, long), 77, 0, 77},
        {K_(rshift, long), -5, 63, -1},
        {K_(lshift, long), 1, 31, kMin},
        {K_(lshift, long), 3, 32, 0},
        {K_(lshift, long), -1, 1, -2},
        {K_(lshift, long), 0x40000000, 1, kMin},
        {K_(lshift, long), 3, 31, kMin},
        {K_(lshift, long), -1, 63, 0},
        {K_(lshift, long), 77, 0, 77},
        // Outside 0 .. 63, negative counts included: as for 63.
        {K_(rshift, long), -8, 64, -1},
        {K_(rshift, long), 8, 64, 0},
        {K_(rshift, long), -8, -1, -1},
        {K_(rshift, long), 8, -1, 0},
        {K_(rshift, long), kMax, kMin, 0},
        {K_(rshift, long), kMin, kMax, -1},
        {K_(lshift, long), 1, 64, 0},
        {K_(lshift, long), 1, -1, 0},
        {K_(lshift, long), -1, kMin, 0},
    };
    for (const auto &c : cases) run_case(c);
}

// The float slots of the bitwise operators copy the first operand and ignore the second.
TEST(BitwiseKernelsFloat, OperatorsCopyTheirFirstInput) {
    initialize();
    // A failed init ends the test here, before any looked-up kernel is called.
    ASSERT_EQ(kvd_op_fn_init(), KVD_ERR_NONE);
    // Each operator is listed under its word and its sign, since both names must lead to the same
    // kernel.
    for (const char *name : {"bitand", "&", "bitor", "|", "bitxor", "^", "bitnot", "~", "rshift",
                             ">>", "lshift", "<<"}) {
        kvd_op_vector_fn f32 = kvd_op_sym2fn(gensym(name), _kvd_sym_float32);
        kvd_op_vector_fn f64 = kvd_op_sym2fn(gensym(name), _kvd_sym_float64);
        // Comparing addresses shows that the slot holds the pass kernel itself; the calls below
        // then show what it does to the data.
        EXPECT_EQ(f32, kvd_op_vector_pass_float32) << name;
        EXPECT_EQ(f64, kvd_op_vector_pass_float64) << name;
        // The 7s in b would show up in the output if the second operand took part.
        float a[3] = {1.5f, -0.0f, 3e38f}, b[3] = {7, 7, 7}, out[3] = {};
        kvd_op_vecdesc da{a, 1}, db{b, 1}, dout{out, 1};
        f32(3, nullptr, &da, &db, &dout);
        // Compared as bytes because -0.0f equals 0.0f by value, so a lost sign would go unnoticed
        // with ==.
        EXPECT_EQ(std::memcmp(a, out, sizeof a), 0) << name;
        // 1e300 is too large for a float, so a copy that passed through float32 would not match.
        double c[2] = {-2.25, 1e300}, d[2] = {1, 1}, dout64[2] = {};
        kvd_op_vecdesc dc{c, 1}, dd{d, 1}, dd64{dout64, 1};
        f64(2, nullptr, &dc, &dd, &dd64);
        EXPECT_EQ(std::memcmp(c, dout64, sizeof c), 0) << name;
    }
}

}  // namespace
