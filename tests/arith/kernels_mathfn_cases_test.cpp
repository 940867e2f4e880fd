// Values of the math-function kernels at the points that tell the functions apart: halfway cases
// of round, signs of zero, domain edges, argument order of atan2 and pow, float32 overflow. Each
// case runs in every layout; the math operators on char and long copy their first input.
#include <numbers>

#include "kernels_cmp_support.h"

#include "kvd_op_kernels_cmp.h"
#include "kvd_symbols.h"

namespace {

struct math_case {
    const char *op;
    kvd_op_vector_fn f32, f64;
    double a, b, expected;
};

#define K(fn) #fn, kvd_op_vector_##fn##_float32, kvd_op_vector_##fn##_float64

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const math_case kBoth[] = {
    {K(round), 2.5, 0, 3.0},         {K(round), -2.5, 0, -3.0},       {K(round), 0.5, 0, 1.0},
    {K(round), -0.5, 0, -1.0},       {K(round), 1.4999, 0, 1.0},      {K(round), -0.25, 0, -0.0},
    {K(round), 1e30, 0, 1e30},       {K(round), -kInf, 0, -kInf},     {K(trunc), -1.7, 0, -1.0},
    {K(trunc), 1.7, 0, 1.0},         {K(trunc), -0.7, 0, -0.0},       {K(floor), -1.5, 0, -2.0},
    {K(floor), 1.5, 0, 1.0},         {K(floor), -0.0, 0, -0.0},       {K(floor), 0.25, 0, 0.0},
    {K(ceil), -0.5, 0, -0.0},        {K(ceil), 0.25, 0, 1.0},         {K(ceil), -1.5, 0, -1.0},
    {K(ceil), kInf, 0, kInf},        {K(sqrt), -1.0, 0, kNaN},        {K(sqrt), 2.25, 0, 1.5},
    {K(sqrt), -0.0, 0, -0.0},        {K(sqrt), kInf, 0, kInf},        {K(log), 0.0, 0, -kInf},
    {K(log), -1.0, 0, kNaN},         {K(log2), 8.0, 0, 3.0},          {K(log10), 1000.0, 0, 3.0},
    {K(exp2), 3.0, 0, 8.0},          {K(exp), 0.0, 0, 1.0},           {K(asin), 2.0, 0, kNaN},
    {K(acosh), 0.5, 0, kNaN},        {K(atanh), 1.0, 0, kInf},        {K(atanh), 1.5, 0, kNaN},
    {K(atan2), 1.0, 0.0, std::numbers::pi / 2},                       {K(atan2), 0.0, -1.0, std::numbers::pi},
    {K(atan2), -1.0, 0.0, -std::numbers::pi / 2},                     {K(hypot), 3.0, 4.0, 5.0},
    {K(hypot), 3e300, 4e300, 5e300}, {K(pow), 2.0, 3.0, 8.0},         {K(pow), 3.0, 2.0, 9.0},
    {K(pow), -8.0, 1.0 / 3, kNaN},   {K(pow), 0.0, 0.0, 1.0},         {K(pow), kNaN, 0.0, 1.0},
    {K(pow), 2.0, -1.0, 0.5},
};

// A NaN expectation matches any NaN unless exact_nan asks for its bits.
template <class T> void expect_case(const math_case &c, T a, T b, T expected, bool exact_nan = false) {
    constexpr long n = 40;
    const bool unary = c.op != std::string("atan2") && c.op != std::string("hypot") &&
                       c.op != std::string("pow");
    const arithtest::kernel_entry k{c.op, sizeof(T) == 4 ? c.f32 : c.f64, unary};
    const auto out = arithtest::check_layouts(k, std::vector<T>(n, a), std::vector<T>(n, b), n);
    ASSERT_EQ(out.size(), size_t(n));
    const bool ok = std::isnan(expected) && !exact_nan ? std::isnan(out[n - 1])
                                         : arithtest::same_bits(out[n - 1], expected);
    EXPECT_TRUE(ok) << c.op << "(" << arithtest::show(a) << ", " << arithtest::show(b) << ") in "
                    << (sizeof(T) == 4 ? "float32" : "float64") << " gave "
                    << arithtest::show(out[n - 1]) << ", expected " << arithtest::show(expected);
}

TEST(MathKernelCases, Float32AndFloat64) {
    for (const math_case &c : kBoth) {
        // 3e300 is beyond float32: that row runs in float64 only.
        if (std::fabs(c.a) < 1e38)
            expect_case<float>(c, float(c.a), float(c.b), float(c.expected));
        expect_case<double>(c, c.a, c.b, c.expected);
    }
}

TEST(MathKernelCases, Float32OverflowAndRounding) {
    const math_case exp89{K(exp), 89.0, 0, 0};
    expect_case<float>(exp89, 89.0f, 0, std::numeric_limits<float>::infinity());
    const math_case hyp{K(hypot), 0, 0, 0};
    expect_case<float>(hyp, 3e38f, 3e38f, std::numeric_limits<float>::infinity());
    // The largest float below one half must not round up by way of x + 0.5.
    const math_case round{K(round), 0, 0, 0};
    expect_case<float>(round, 0.49999997f, 0, 0.0f);
    expect_case<float>(round, -0.49999997f, 0, -0.0f);
    expect_case<double>(round, 0.49999999999999994, 0, 0.0);
    expect_case<float>(round, 8388607.5f, 0, 8388608.0f);
    expect_case<double>(round, 4503599627370495.5, 0, 4503599627370496.0);
}

// sqrt and the roundings give a NaN back quieted, with its sign and payload.
template <class T> void expect_nans_quieted() {
    using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    const U quiet = U(1) << (std::numeric_limits<T>::digits - 2);
    const U snan = std::bit_cast<U>(std::numeric_limits<T>::signaling_NaN()) | U(0x25);
    const math_case rows[] = {{K(sqrt), 0, 0, 0}, {K(trunc), 0, 0, 0}, {K(floor), 0, 0, 0},
                              {K(ceil), 0, 0, 0}, {K(round), 0, 0, 0}};
    for (const math_case &c : rows)
        for (U sign : {U(0), U(1) << (sizeof(U) * 8 - 1)}) {
            const T in = std::bit_cast<T>(snan | sign), out = std::bit_cast<T>(snan | sign | quiet);
            expect_case<T>(c, in, 0, out, true);
            expect_case<T>(c, out, 0, out, true);
        }
}

TEST(MathKernelCases, NanComesBackQuietWithItsPayload) {
    expect_nans_quieted<float>();
    expect_nans_quieted<double>();
}

TEST(MathKernelCases, Float64ExpOf89IsFinite) {
    double x = 89.0, out = 0;
    kvd_op_vecdesc in{&x, 1}, o{&out, 1};
    kvd_op_vector_exp_float64(1, nullptr, &in, nullptr, &o);
    EXPECT_NEAR(out / 4.4896128191743455e38, 1.0, 1e-15);
}

// The float32 sine is the double sine of the exact float value, not the sine of 0.1.
TEST(MathKernelCases, Float32SineOfNearestToOneTenth) {
    float x = 0.1f, out = 0;
    kvd_op_vecdesc in{&x, 1}, o{&out, 1};
    kvd_op_vector_sin_float32(1, nullptr, &in, nullptr, &o);
    EXPECT_TRUE(arithtest::same_bits(out, float(std::sin(double(0.1f)))));
}

// On char and long matrices every math operator copies its first input.
TEST(MathKernelCases, CharAndLongOperatorsCopy) {
    ASSERT_EQ(kvd_op_fn_init(), KVD_ERR_NONE);
    const char *names[] = {"sin",   "cos",  "tan",  "asin", "acos", "atan",  "atan2", "sinh",
                           "cosh",  "tanh", "asinh", "acosh", "atanh", "exp",  "exp2",  "ln",
                           "log",   "log2", "log10", "hypot", "pow",  "sqrt",  "ceil",  "floor",
                           "round", "trunc"};
    for (const char *name : names) {
        uint8_t c1[5] = {0, 1, 100, 200, 255}, c2[5] = {9, 9, 9, 9, 9}, co[5] = {};
        int32_t l1[5] = {INT32_MIN, -7, 0, 3, INT32_MAX}, l2[5] = {5, 5, 5, 5, 5}, lo[5] = {};
        kvd_op_vecdesc dc1{c1, 1}, dc2{c2, 1}, dco{co, 1}, dl1{l1, 1}, dl2{l2, 1}, dlo{lo, 1};
        kvd_op_sym2fn(gensym(name), _kvd_sym_char)(5, nullptr, &dc1, &dc2, &dco);
        kvd_op_sym2fn(gensym(name), _kvd_sym_long)(5, nullptr, &dl1, &dl2, &dlo);
        EXPECT_EQ(std::memcmp(co, c1, sizeof co), 0) << name << " on char";
        EXPECT_EQ(std::memcmp(lo, l1, sizeof lo), 0) << name << " on long";
    }
}

}  // namespace
