// Every math-function kernel gives, in every memory layout and over lengths that do and do not
// fill its vector blocks, the bits of the element-by-element definition. This is where the
// vector formulas of sqrt and the roundings meet the library calls they stand for.
#include "kernels_cmp_support.h"

#include "kvd_op_kernels_cmp.h"

namespace {

using arithtest::kernel_entry;

template <class T> std::vector<kernel_entry> math_kernels();

#define KVD_M_(op, type, unary) {#op "_" #type, kvd_op_vector_##op##_##type, unary},
#define KVD_F1_(op) KVD_M_(op, float32, true)
#define KVD_F2_(op) KVD_M_(op, float32, false)
#define KVD_D1_(op) KVD_M_(op, float64, true)
#define KVD_D2_(op) KVD_M_(op, float64, false)
template <> std::vector<kernel_entry> math_kernels<float>() {
    return {KVD_OP_MATHV_OPS(KVD_F1_) KVD_OP_MATH1_OPS(KVD_F1_) KVD_OP_MATH2_OPS(KVD_F2_)};
}
template <> std::vector<kernel_entry> math_kernels<double>() {
    return {KVD_OP_MATHV_OPS(KVD_D1_) KVD_OP_MATH1_OPS(KVD_D1_) KVD_OP_MATH2_OPS(KVD_D2_)};
}

template <class T> class MathKernels : public ::testing::Test {};
using FloatTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(MathKernels, FloatTypes);

TYPED_TEST(MathKernels, EveryLayoutMatchesOneElementAtATime) {
    const auto values = arithtest::float_pool<TypeParam>();
    unsigned seed = 100;
    for (const kernel_entry &k : math_kernels<TypeParam>()) {
        arithtest::check_empty(k);
        for (long n : arithtest::test_lengths()) {
            const auto ops = arithtest::make_operands(values, n, seed++);
            arithtest::check_layouts(k, ops.a, ops.b, n);
        }
    }
}

}  // namespace
