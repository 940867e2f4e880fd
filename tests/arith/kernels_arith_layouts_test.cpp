// Every arithmetic, bitwise and shift kernel gives, in every memory layout and over lengths that
// do and do not fill its vector blocks, the bits of the element-by-element definition.
#include <string_view>
#include <utility>

#include "kernels_cmp_support.h"

#include "kvd_op_kernels.h"

namespace {

using arithtest::kernel_entry;

// The kernels that read in1 only; flippass reads in2 only and is checked as a two-operand kernel
// (the harness then also sees that in1 is left alone).
bool reads_in1_only(std::string_view name) {
    for (std::string_view op : {"_pass_", "_abs_", "_bitnot_"})
        if (name.find(op) != std::string_view::npos) return true;
    return false;
}

bool has_type(std::string_view name, std::string_view type) {
    return name.size() > type.size() && name.ends_with(type) &&
           name[name.size() - type.size() - 1] == '_';
}

template <class T> constexpr std::string_view type_name() {
    if constexpr (std::is_same_v<T, uint8_t>) return "char";
    else if constexpr (std::is_same_v<T, int32_t>) return "long";
    else if constexpr (std::is_same_v<T, float>) return "float32";
    else return "float64";
}

// The exported kernels of one element type, from the header's lists.
template <class T> std::vector<kernel_entry> kernels_of() {
    static const std::pair<const char *, kvd_op_vector_fn> all[] = {
#define KVD_ENTRY_(name) {#name, name},
        KVD_OP_ARITH_KERNELS(KVD_ENTRY_) KVD_OP_BITWISE_KERNELS(KVD_ENTRY_)
#undef KVD_ENTRY_
    };
    std::vector<kernel_entry> v;
    for (const auto &[name, fn] : all)
        if (has_type(name, type_name<T>())) v.push_back({name, fn, reads_in1_only(name)});
    return v;
}

template <class T> std::vector<T> pool() {
    if constexpr (std::is_same_v<T, uint8_t>)
        return {0, 1, 2, 3, 7, 8, 9, 63, 64, 100, 127, 128, 129, 200, 254, 255};
    else if constexpr (std::is_same_v<T, int32_t>)
        return {0,  1,  -1,  2,  -2, 3,   -7,  7,         8,  31,        32,
                33, 63, 64,  -64, 255, 1000, INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1};
    else
        return arithtest::float_pool<T>();
}

template <class T> class ArithKernels : public ::testing::Test {};
using ElementTypes = ::testing::Types<uint8_t, int32_t, float, double>;
TYPED_TEST_SUITE(ArithKernels, ElementTypes);

// Sums and products of two NaNs may answer either NaN (the compiler may swap the operands of a
// commutative operation), so those kernels get equal bits wherever both operands are NaN.
bool commutative(std::string_view name) {
    for (std::string_view op : {"_add_", "_mult_", "_avg_"})
        if (name.find(op) != std::string_view::npos) return true;
    return false;
}

template <class T> void same_nan_pairs(arithtest::operands<T> &ops) {
    if constexpr (std::is_floating_point_v<T>)
        for (size_t i = 0; i < ops.a.size(); ++i)
            if (std::isnan(ops.a[i]) && std::isnan(ops.b[i])) ops.b[i] = ops.a[i];
}

TYPED_TEST(ArithKernels, EveryLayoutMatchesOneElementAtATime) {
    const auto values = pool<TypeParam>();
    const auto kernels = kernels_of<TypeParam>();
    ASSERT_FALSE(kernels.empty());
    unsigned seed = 1000;
    for (const kernel_entry &k : kernels) {
        arithtest::check_empty(k);
        for (long n : arithtest::test_lengths()) {
            auto ops = arithtest::make_operands(values, n, seed++);
            if (commutative(k.name)) same_nan_pairs(ops);
            arithtest::check_layouts(k, ops.a, ops.b, n);
        }
    }
}

TYPED_TEST(ArithKernels, TwoNaNsGiveANaNInEveryLoop) {
    if constexpr (std::is_floating_point_v<TypeParam>) {
        using L = std::numeric_limits<TypeParam>;
        for (const kernel_entry &k : kernels_of<TypeParam>()) {
            if (!commutative(k.name)) continue;
            for (long n : {1L, 40L}) {
                for (int64_t stride : {1, 2}) {
                    std::vector<TypeParam> a2(n * stride, L::quiet_NaN()),
                        b2(n * stride, -L::quiet_NaN()), o2(n * stride, 0);
                    kvd_op_vecdesc d1{a2.data(), stride}, d2{b2.data(), stride},
                        d3{o2.data(), stride};
                    k.fn(n, nullptr, &d1, &d2, &d3);
                    for (long i = 0; i < n; ++i)
                        EXPECT_TRUE(std::isnan(o2[i * stride])) << k.name << " stride " << stride;
                }
            }
        }
    }
}

TEST(ArithKernels, TablesHoldEveryKernel) {
    EXPECT_EQ(kernels_of<uint8_t>().size() + kernels_of<int32_t>().size() +
                  kernels_of<float>().size() + kernels_of<double>().size(),
              65u + 12u);
}

// The entry points kept under their old names read and write nothing.
TEST(ArithKernels, AltivecEntryPointsDoNothing) {
    static const std::pair<const char *, kvd_op_vector_fn> all[] = {
#define KVD_ENTRY_(name) {#name, name},
        KVD_OP_ARITH_ALTIVEC(KVD_ENTRY_) KVD_OP_BITWISE_ALTIVEC(KVD_ENTRY_)
#undef KVD_ENTRY_
    };
    EXPECT_EQ(sizeof all / sizeof *all, 31u + 12u);
    double in1[4] = {1, 2, 3, 4}, in2[4] = {5, 6, 7, 8}, out[4] = {9, 9, 9, 9};
    kvd_op_vecdesc d1{in1, 1}, d2{in2, 1}, d3{out, 1};
    for (const auto &[name, fn] : all) {
        fn(4, nullptr, &d1, &d2, &d3);
        for (double v : out) EXPECT_EQ(v, 9.0) << name;
    }
}

}  // namespace
