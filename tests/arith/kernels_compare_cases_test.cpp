// Truth values, ordering, NaN and signed-zero rules of the comparison, pass-if and logical
// kernels. Each case fills vectors long enough for the vector blocks and their remainder and is
// checked in every layout.
#include <utility>

#include "kernels_cmp_support.h"

#include "kvd_op_kernels_cmp.h"

namespace {

using arithtest::kernel_entry;

// One row ties an operator name to its kernel, two scalar operands and the exact result. The name
// is more than a label: expect_cases reads it to tell whether the kernel takes one input.
template <class T> struct cmp_case {
    const char *op;
    kvd_op_vector_fn fn;
    T a, b, expected;
};

// Each row's scalars are spread over whole vectors, so every element of the output should be the
// same value wherever it lies in a block or the remainder.
template <class T> void expect_cases(const std::vector<cmp_case<T>> &cases) {
    // 70 is not a multiple of 4, 8, 16 or 32. With 16-element blocks, for example, it gives four
    // blocks and six elements left over.
    constexpr long n = 70;
    for (const auto &c : cases) {
        // "not" is the one operator in these tables with a single input. Its rows still carry a b,
        // which is only a filler.
        const bool unary = std::string(c.op) == "not";
        const kernel_entry k{c.op, c.fn, unary};
        const auto out = arithtest::check_layouts(k, std::vector<T>(n, c.a), std::vector<T>(n, c.b), n);
        ASSERT_EQ(out.size(), size_t(n));
        // The comparison is by bits because == would take -0.0 for +0.0 and would reject a NaN
        // that is equal to itself. The first and last elements stand for the start of the vector
        // and its tail.
        EXPECT_TRUE(arithtest::same_bits(out[0], c.expected) && arithtest::same_bits(out[n - 1], c.expected))
            << c.op << "(" << arithtest::show(c.a) << ", " << arithtest::show(c.b) << ") gave "
            << arithtest::show(out[0]) << ", expected " << arithtest::show(c.expected);
    }
}

// Supplies the first two fields of a row: K(gt, char) gives "gt", kvd_op_vector_gt_char. It also
// works for and, or and not, which C++ treats as operators, because # and ## use the spelling of
// the token.
#define K(op, type) #op, kvd_op_vector_##op##_##type

// Operands on both sides of 128 show up a signed comparison: 200 would read as -56, and gt(200,
// 100) would give 0. Likewise and(3, 200) must be 255, though the bitwise 3 & 200 is 0.
TEST(CompareKernelCases, CharIsUnsignedWith255ForTrue) {
    expect_cases<uint8_t>({
        {K(gt, char), 200, 100, 255},  {K(gt, char), 100, 200, 0},    {K(lt, char), 100, 200, 255},
        {K(gte, char), 5, 5, 255},     {K(lte, char), 255, 0, 0},     {K(eq, char), 128, 128, 255},
        {K(neq, char), 1, 2, 255},     {K(neq, char), 7, 7, 0},       {K(gtp, char), 200, 100, 200},
        {K(gtp, char), 3, 7, 0},       {K(gtep, char), 5, 5, 5},      {K(ltp, char), 128, 127, 0},
        {K(ltep, char), 127, 128, 127}, {K(eqp, char), 9, 9, 9},      {K(neqp, char), 9, 9, 0},
        {K(neqp, char), 9, 3, 9},      {K(and, char), 3, 0, 0},       {K(and, char), 3, 200, 255},
        {K(or, char), 0, 9, 255},      {K(or, char), 0, 0, 0},        {K(not, char), 0, 0, 255},
        {K(not, char), 7, 0, 0},
    });
}

// The extremes rule out comparing by subtraction, since INT32_MAX - INT32_MIN does not fit in 32
// bits. The row and(-1, 2) expects 1, where a bitwise and would give 2.
TEST(CompareKernelCases, LongIsSignedWith1ForTrue) {
    expect_cases<int32_t>({
        {K(lt, long), -1, 0, 1},
        {K(gt, long), -1, 0, 0},
        {K(gt, long), INT32_MAX, INT32_MIN, 1},
        {K(gte, long), -5, -5, 1},
        {K(lte, long), 3, -3, 0},
        {K(eq, long), INT32_MIN, INT32_MIN, 1},
        {K(neq, long), 0, INT32_MIN, 1},
        {K(ltp, long), -4, 2, -4},
        {K(gtp, long), -4, 2, 0},
        {K(gtep, long), INT32_MIN, INT32_MIN, INT32_MIN},
        {K(ltep, long), 7, 6, 0},
        {K(eqp, long), -9, -9, -9},
        {K(neqp, long), -7, 3, -7},
        {K(and, long), -1, 2, 1},
        {K(and, long), 0, 2, 0},
        {K(or, long), 0, -3, 1},
        {K(or, long), 0, 0, 0},
        {K(not, long), 0, 0, 1},
        {K(not, long), -5, 0, 0},
    });
}

// Cases shared by float32 and float64; F picks the type's kernel of an operation.
template <class T, class F> std::vector<cmp_case<T>> float_cases(F k) {
    using L = std::numeric_limits<T>;
    using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    // Setting low fraction bits leaves the quiet bit alone; for float, 0x7fc00000 becomes
    // 0x7fc0001d. A kernel that answered with a default NaN would then fail the neqp rows.
    const T nan = std::bit_cast<T>(std::bit_cast<U>(L::quiet_NaN()) | U(0x1d));  // a payload to keep
    const T inf = L::infinity(), pz = T(0), nz = -T(0), sub = L::denorm_min();
    std::vector<cmp_case<T>> v;
    // The kernel is looked up by the operator's name, so the rows below need not mention the
    // element type.
    auto add = [&](const char *op, T a, T b, T e) { v.push_back({op, k(op), a, b, e}); };

    // A NaN on either side makes every comparison false but !=, and every pass-if zero but !=p.
    using P = std::initializer_list<std::pair<T, T>>;
    for (const char *op : {"gt", "lt", "gte", "lte", "eq"})
        for (auto [a, b] : P{{nan, T(1)}, {T(1), nan}, {nan, nan}, {-nan, inf}}) add(op, a, b, pz);
    // The result is zero even where a itself is the NaN, so a kernel may not let the NaN through
    // from its first operand.
    for (const char *op : {"gtp", "ltp", "gtep", "ltep", "eqp"})
        for (auto [a, b] : P{{nan, T(1)}, {T(1), nan}, {nan, nan}}) add(op, a, b, pz);
    add("neq", nan, T(1), T(1));
    add("neq", T(1), nan, T(1));
    add("neq", nan, nan, T(1));
    add("neqp", nan, T(1), nan);  // the same NaN, payload and all
    add("neqp", -nan, T(1), -nan);
    add("neqp", T(2), nan, T(2));

    // +0.0 equals -0.0; a pass-if passes a itself; false is always +0.0.
    add("eq", pz, nz, T(1));
    add("eq", nz, pz, T(1));
    add("neq", pz, nz, pz);
    // These two rows swap the zeros. The operands compare equal both times, so only the sign of
    // the result shows that a was returned and not b.
    add("eqp", nz, pz, nz);
    add("eqp", pz, nz, pz);
    add("gtep", nz, pz, nz);
    add("ltep", nz, sub, nz);
    // The test fails here, so the result is +0.0 and not the -0.0 held in a.
    add("gtp", nz, pz, pz);
    add("gtp", T(-3), T(5), pz);
    add("ltp", nz, T(1), nz);
    add("gt", T(1), T(2), pz);
    add("gt", inf, L::max(), T(1));
    add("lt", -inf, -L::max(), T(1));
    add("gte", inf, inf, T(1));
    // The smallest subnormal must count as greater than zero. If it were flushed to zero, the gtp
    // row below would give 0.0 in place of the subnormal.
    add("lt", sub, pz, pz);
    add("gtp", sub, pz, sub);

    // Truth of an operand: != 0.0, so NaN is true and both zeros false.
    add("and", nan, T(1), T(1));
    add("and", nz, T(1), pz);
    add("and", sub, -inf, T(1));
    add("or", nz, pz, pz);
    add("or", nan, pz, T(1));
    add("or", pz, sub, T(1));
    add("not", nz, pz, T(1));
    add("not", pz, pz, T(1));
    add("not", nan, pz, pz);
    add("not", sub, pz, pz);
    add("not", -inf, pz, pz);
    return v;
}

// Expands to one name test per operator, so a list macro applied to it becomes a chain of early
// returns.
#define KVD_NAMED_(op, type)                                                                    \
    if (std::string(name) == #op) return kvd_op_vector_##op##_##type;
// Builds a lambda from operator name to kernel by running the operator lists through KVD_NAMED_. A
// name found in no list records a test failure and still returns a callable kernel, so the caller
// never gets a null pointer.
#define KVD_BY_NAME_(type)                                                                      \
    [](const char *name) -> kvd_op_vector_fn {                                                  \
        KVD_OP_CMP_TRUTH_OPS(KVD_NAMED_##type) KVD_OP_CMP_PASS_OPS(KVD_NAMED_##type)             \
        KVD_OP_LOGIC2_OPS(KVD_NAMED_##type) KVD_OP_LOGIC1_OPS(KVD_NAMED_##type)                  \
        ADD_FAILURE() << "no kernel " << name;                                                  \
        return kvd_op_vector_ignore;                                                            \
    }
// The operator lists pass only the operator, so a wrapper for each type has to add the suffix.
#define KVD_NAMED_float32(op) KVD_NAMED_(op, float32)
#define KVD_NAMED_float64(op) KVD_NAMED_(op, float64)

// The T of float_cases and the suffix given here must agree. Kernels of all types share one
// function pointer type, so the compiler would accept a mismatch.
TEST(CompareKernelCases, Float32NanAndSignedZeroRules) {
    expect_cases<float>(float_cases<float>(KVD_BY_NAME_(float32)));
}

TEST(CompareKernelCases, Float64NanAndSignedZeroRules) {
    expect_cases<double>(float_cases<double>(KVD_BY_NAME_(float64)));
}

// The char _altivec entry points read and write nothing, whatever they are given.
TEST(CompareKernelCases, AltivecEntryPointsDoNothing) {
#define KVD_ALTIVEC_(op) kvd_op_vector_##op##_char_altivec,
    const kvd_op_vector_fn entries[] = {KVD_OP_CMP_ALTIVEC_OPS(KVD_ALTIVEC_)};
    for (kvd_op_vector_fn fn : entries) {
        uint8_t out[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        kvd_op_vecdesc o{out, 1};
        // Null inputs make a read of either operand a null dereference, and the call below passes
        // a null output as well. The loop then checks that the bytes still hold 1 to 8.
        fn(8, nullptr, nullptr, nullptr, &o);
        fn(8, nullptr, nullptr, nullptr, nullptr);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], i + 1);
    }
}

}  // namespace
