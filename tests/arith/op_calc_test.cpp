// The element-wise operator's choice of kernels per plane and its answers for bad matrices.
#include <stdint.h>

#include <cmath>

#include "arith/op_support.h"
#include "kvd_base.h"

namespace arithtest {
namespace {

// Each test below runs twice, once for each value of the Bool() parameter in the instantiation at
// the end.
class OpCalc : public OpFixture {};

// Two operators serve four planes, so planes 0 and 2 add while 1 and 3 subtract. At x = 1, y = 0,
// p = 1 the inputs are 11 and 2.5 and the result is 8.5.
TEST_P(OpCalc, PlanesCycleThroughTheOperatorList) {
    kvd_matrix *a = matrix(_kvd_sym_float32, 4, {5, 3});
    kvd_matrix *b = matrix(_kvd_sym_float32, 4, {5, 3});
    kvd_matrix *o = matrix(_kvd_sym_float32, 4, {5, 3});
    fill<float>(a, [](long x, long y, long p) { return 10 * x + y + p; });
    fill<float>(b, [](long x, long, long p) { return 0.5 * x + p + 1; });
    set_ops({"+", "-"});
    ASSERT_EQ(calc(a, b, o), 0);
    for (long y = 0; y < 3; y++)
        for (long x = 0; x < 5; x++)
            for (long p = 0; p < 4; p++) {
                const float va = at<float>(a, x, y, p), vb = at<float>(b, x, y, p);
                // Exact comparison is sound because all the values are small multiples of 0.5,
                // which float32 holds exactly.
                EXPECT_EQ(at<float>(o, x, y, p), p % 2 ? va - vb : va + vb) << x << "," << y << "," << p;
            }
}

// "+" alone takes the one-call-per-row path; a list whose last plane differs makes the walker go
// plane by plane, and planes 0 to 2 must come out the same.
TEST_P(OpCalc, SharedOperatorGivesTheSameResultsAsPlaneByPlane) {
    // A row is 37 * 4 = 148 bytes, not a multiple of 16, so a row taken in one call also ends in a
    // partial block.
    kvd_matrix *a = matrix(_kvd_sym_char, 4, {37, 11});
    kvd_matrix *b = matrix(_kvd_sym_char, 4, {37, 11});
    kvd_matrix *shared = matrix(_kvd_sym_char, 4, {37, 11});
    kvd_matrix *planes = matrix(_kvd_sym_char, 4, {37, 11});
    // The fills spread over the whole byte range so that some sums pass 255 and the clipping is
    // tested too.
    fill<uint8_t>(a, [](long x, long y, long p) { return (x * 7 + y * 13 + p * 61) & 255; });
    fill<uint8_t>(b, [](long x, long y, long p) { return (x * 3 + y * 29 + p * 17) & 255; });
    set_ops({"+"});
    ASSERT_EQ(calc(a, b, shared), 0);
    // The final "-" is there only to make the list non-uniform. Plane 3 of this output is
    // therefore left out of the comparison below.
    set_ops({"+", "+", "+", "-"});
    ASSERT_EQ(calc(a, b, planes), 0);
    for (long y = 0; y < 11; y++)
        for (long x = 0; x < 37; x++)
            for (long p = 0; p < 4; p++) {
                // The sum is taken in int so that it cannot wrap. At x = 36, y = 0, p = 0 it is
                // 252 + 108 = 360, which must clip to 255; byte arithmetic would give 104.
                const int sum = at<uint8_t>(a, x, y, p) + at<uint8_t>(b, x, y, p);
                const int want = sum > 255 ? 255 : sum;
                EXPECT_EQ(at<uint8_t>(shared, x, y, p), want);
                if (p < 3) {
                    EXPECT_EQ(at<uint8_t>(planes, x, y, p), want);
                }
            }
}

// Expects plain addition without clipping, which holds because the fills used with it reach at
// most 12 and 18, a sum of 30 that fits even in a char.
template <class T> void check_add(kvd_matrix *a, kvd_matrix *b, kvd_matrix *o) {
    for (long y = 0; y < 4; y++)
        for (long x = 0; x < 6; x++)
            for (long p = 0; p < 2; p++)
                EXPECT_EQ(at<T>(o, x, y, p), (T)(at<T>(a, x, y, p) + at<T>(b, x, y, p)));
}

TEST_P(OpCalc, EveryElementTypeUsesItsOwnKernel) {
    // The second argument matters only for its type, which gives the C++ element type that goes
    // with the symbol.
    auto run = [this](zav_symbol *type, auto zero) {
        using T = decltype(zero);
        kvd_matrix *a = matrix(type, 2, {6, 4}), *b = matrix(type, 2, {6, 4}),
                   *o = matrix(type, 2, {6, 4});
        fill<T>(a, [](long x, long y, long p) { return x + 2 * y + p; });
        fill<T>(b, [](long x, long y, long) { return 3 * x + y; });
        set_ops({"+"});
        ASSERT_EQ(calc(a, b, o), 0);
        check_add<T>(a, b, o);
    };
    run(_kvd_sym_char, uint8_t());
    run(_kvd_sym_long, int32_t());
    run(_kvd_sym_float32, float());
    run(_kvd_sym_float64, double());
}

TEST_P(OpCalc, MathFunctionOnCharCopiesAndUnknownNameLeavesOutput) {
    kvd_matrix *a = matrix(_kvd_sym_char, 1, {9, 5});
    kvd_matrix *b = matrix(_kvd_sym_char, 1, {9, 5});
    kvd_matrix *o = matrix(_kvd_sym_char, 1, {9, 5});
    fill<uint8_t>(a, [](long x, long y, long) { return x * 20 + y; });
    // No element of a equals 7, since x * 20 + y with y below 5 gives 0 to 4, 20 to 24 and so on.
    // An element left unwritten by "sin" would thus be noticed.
    fill<uint8_t>(o, [](long, long, long) { return 7; });
    set_ops({"nosuchop"});
    auto before = bytes(o);
    // An unknown operator is not an error to the caller: the calculation returns 0 and the sevens
    // stay in place.
    EXPECT_EQ(calc(a, b, o), 0);
    EXPECT_EQ(bytes(o), before);

    set_ops({"sin"});
    EXPECT_EQ(calc(a, b, o), 0);
    for (long y = 0; y < 5; y++)
        for (long x = 0; x < 9; x++) EXPECT_EQ(at<uint8_t>(o, x, y), at<uint8_t>(a, x, y));
}

TEST_P(OpCalc, EmptyOperatorListRestoresPass) {
    kvd_matrix *a = matrix(_kvd_sym_float64, 3, {4, 4});
    kvd_matrix *b = matrix(_kvd_sym_float64, 3, {4, 4});
    kvd_matrix *o = matrix(_kvd_sym_float64, 3, {4, 4});
    fill<double>(a, [](long x, long y, long p) { return x * 0.25 - y + p * 100; });
    // A value far from anything in a, so that any use of the second input would show in the
    // output.
    fill<double>(b, [](long, long, long) { return 1e9; });
    // Setting zero symbols really leaves the list empty. It is the next calculation that sets the
    // count back to 1 and puts "pass" in every slot of the array, not just the first.
    ASSERT_EQ(object_attr_setsym_array(op_, gensym("op"), 0, nullptr), 0);
    EXPECT_EQ(op_->opcount, 0);
    EXPECT_EQ(calc(a, b, o), 0);
    EXPECT_EQ(op_->opcount, 1);
    for (zav_symbol *s : op_->op) EXPECT_EQ(s, gensym("pass"));
    EXPECT_EQ(bytes(o), bytes(a));
}

TEST_P(OpCalc, BadMatricesAnswerTheirCodesAndLeaveTheOutput) {
    kvd_matrix *l1 = matrix(_kvd_sym_long, 1, {8, 8});
    kvd_matrix *l2 = matrix(_kvd_sym_long, 1, {8, 8});
    kvd_matrix *f = matrix(_kvd_sym_float32, 1, {8, 8});
    kvd_matrix *l3 = matrix(_kvd_sym_long, 1, {8, 8});
    kvd_matrix *nodata = matrix(_kvd_sym_long, 1, {8, 8});
    fill<float>(f, [](long x, long, long) { return x + 0.5; });
    fill<int32_t>(l3, [](long x, long y, long) { return x - y; });
    // Freeing the data keeps the matrix object itself, which gives a valid pointer whose data is
    // null, a different case from the null matrices further down.
    kvd_matrix_freedata(nodata);
    ASSERT_EQ(nodata->data, nullptr);
    set_ops({"+"});

    auto fb = bytes(f), lb = bytes(l3);
    // Here the inputs agree and only the output's type differs. When the left input is the odd
    // one, as in the next call, the code is KVD_ERR_MISMATCH_TYPE instead.
    EXPECT_EQ(calc(l1, l2, f), KVD_FOURCC('M', 'S', 'T', 'P'));
    EXPECT_EQ(bytes(f), fb);
    EXPECT_EQ(calc(f, l2, l3), KVD_ERR_MISMATCH_TYPE);
    EXPECT_EQ(bytes(l3), lb);
    // The matrix without data takes each position in turn: either input gives the input code, and
    // the output has a code of its own.
    EXPECT_EQ(calc(nodata, l2, l3), KVD_ERR_INVALID_INPUT);
    EXPECT_EQ(calc(l1, nodata, l3), KVD_ERR_INVALID_INPUT);
    EXPECT_EQ(calc(l1, l2, nodata), KVD_ERR_INVALID_OUTPUT);
    EXPECT_EQ(bytes(l3), lb);
    EXPECT_EQ(calc(l1, nullptr, l3), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(calc(l1, l2, nullptr), KVD_ERR_INVALID_PTR);
    // Calls the function directly to pass null for both matrix arguments, not just for one matrix
    // among valid ones.
    EXPECT_EQ(kvd_op_matrix_calc(op_, nullptr, nullptr), KVD_ERR_INVALID_PTR);
}

INSTANTIATE_TEST_SUITE_P(, OpCalc, ::testing::Bool(), split_name);

}  // namespace
}  // namespace arithtest
