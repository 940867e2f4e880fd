// Every comparison, pass-if and logical kernel gives, in every memory layout and over lengths
// that do and do not fill its vector blocks, the bits of the element-by-element definition.
#include "kernels_cmp_support.h"

#include "kvd_op_kernels_cmp.h"

namespace {

using arithtest::kernel_entry;

// The primary template has no body, so an element type added to ElementTypes without its own
// KVD_TABLE_ line fails at link time.
template <class T> std::vector<kernel_entry> compare_kernels();

// Makes one table entry such as "gt_char" with its kernel; the last field marks a one-input
// kernel. The trailing comma lets the lists expand straight into an initializer.
#define KVD_T2_(op, type) {#op "_" #type, kvd_op_vector_##op##_##type, false},
#define KVD_T1_(op, type) {#op "_" #type, kvd_op_vector_##op##_##type, true},
#define KVD_C2_(op) KVD_T2_(op, char)
#define KVD_C1_(op) KVD_T1_(op, char)
#define KVD_L2_(op) KVD_T2_(op, long)
#define KVD_L1_(op) KVD_T1_(op, long)
#define KVD_F2_(op) KVD_T2_(op, float32)
#define KVD_F1_(op) KVD_T1_(op, float32)
#define KVD_D2_(op) KVD_T2_(op, float64)
#define KVD_D1_(op) KVD_T1_(op, float64)
// B wraps the operators with two inputs and U those with one, so the unary flag follows from the
// list an operator is in.
#define KVD_TABLE_(T, B, U)                                                                     \
    template <> std::vector<kernel_entry> compare_kernels<T>() {                               \
        return {KVD_OP_CMP_TRUTH_OPS(B) KVD_OP_CMP_PASS_OPS(B) KVD_OP_LOGIC2_OPS(B)             \
                    KVD_OP_LOGIC1_OPS(U)};                                                      \
    }
KVD_TABLE_(uint8_t, KVD_C2_, KVD_C1_)
KVD_TABLE_(int32_t, KVD_L2_, KVD_L1_)
KVD_TABLE_(float, KVD_F2_, KVD_F1_)
KVD_TABLE_(double, KVD_D2_, KVD_D1_)

template <class T> std::vector<T> pool() {
    // The values crowd around the points where signed and unsigned order part, 127 to 129 for
    // char, and at the ends of the int32 range for long.
    if constexpr (std::is_same_v<T, uint8_t>)
        return {0, 1, 2, 5, 7, 100, 127, 128, 129, 200, 254, 255};
    else if constexpr (std::is_same_v<T, int32_t>)
        return {0, 1, -1, 2, -4, 5, 127, 128, 255, INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1};
    else
        return arithtest::float_pool<T>();
}

template <class T> class CompareKernels : public ::testing::Test {};
using ElementTypes = ::testing::Types<uint8_t, int32_t, float, double>;
TYPED_TEST_SUITE(CompareKernels, ElementTypes);

TYPED_TEST(CompareKernels, EveryLayoutMatchesOneElementAtATime) {
    const auto values = pool<TypeParam>();
    // The seed moves on with each length of each kernel, so no two checks share one, yet every run
    // uses the same sequence.
    unsigned seed = 1;
    for (const kernel_entry &k : compare_kernels<TypeParam>()) {
        arithtest::check_empty(k);
        for (long n : arithtest::test_lengths()) {
            const auto ops = arithtest::make_operands(values, n, seed++);
            arithtest::check_layouts(k, ops.a, ops.b, n);
        }
    }
}

}  // namespace
