// The combinators, the three-type array and the 16.16 helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kvd_functor.h"
#include "kvd_startup.h"

namespace {

// Each entry equals its own index, so a lookup result shows directly which index was used.
std::vector<int32_t> identity_table() {
    std::vector<int32_t> t(65536);
    for (int32_t i = 0; i < 65536; i++) t[size_t(i)] = i;
    return t;
}

// In 16.16, 65536 stands for 1.0, so 32768 x 32768 is 0.5 x 0.5 = 0.25, or 16384. In the wrapping
// case 49152 is 12 * 65536 shifted right by 4; its square passes 2^31, turns negative as an
// int32_t, and after the shift by 8 reads as -112.0, which is 144 - 256.
TEST(FunctorFixed, ConversionsAndProduct) {
    EXPECT_EQ(kvd_functor_fixed_mul(65536, 65536), 65536);
    EXPECT_EQ(kvd_functor_fixed_mul(32768, 32768), 16384);
    EXPECT_EQ(kvd_functor_fixed_mul(-65536, 32768), -32768);
    // 12.0 x 12.0 = 144 does not fit: the 32-bit product wraps.
    EXPECT_EQ(kvd_functor_fixed_mul(12 * 65536, 12 * 65536), int32_t(uint32_t(49152) * 49152u) >> 8);
    // Addition wraps around and does not saturate, unlike the conversions from floating point
    // below.
    EXPECT_EQ(kvd_functor_fixed_add(INT32_MAX, 1), INT32_MIN);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Conversion truncates toward zero: -0.00001 * 65536 is about -0.66 and gives 0, where
    // rounding or flooring would give -1. Values beyond the range clamp to the nearest limit;
    // 32768.0 is just past the top, while -32768.0 is exactly INT32_MIN. NaN becomes 0.
    const struct {
        double v;
        int32_t fixed64, fixed32;
    } cases[] = {
        {1.0, 65536, 65536},     {-0.5, -32768, -32768},  {-0.00001, 0, 0},
        {32768.0, INT32_MAX, INT32_MAX}, {-32768.0, INT32_MIN, INT32_MIN}, {1e10, INT32_MAX, INT32_MAX},
        {nan, 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(kvd_functor_float64_to_fixed(c.v), c.fixed64) << c.v;
        EXPECT_EQ(kvd_functor_float32_to_fixed(float(c.v)), c.fixed32) << c.v;
    }
    EXPECT_EQ(kvd_functor_fixed_to_float64(-98304), -1.5);
    EXPECT_EQ(kvd_functor_fixed_to_float32(1), 1.52587890625e-5f);
}

// Evaluators that show what they were given.
double sum64(void *, long count, const double *c) {
    double s = 0;
    for (long i = 0; i < count; i++) s += c[i];
    return count == 0 ? -1.0 : s;  // -1: "no coordinates"
}
float sum32(void *, long count, const float *c) {
    float s = 0;
    for (long i = 0; i < count; i++) s += c[i];
    return count == 0 ? -1.0f : s;
}
// The result for no coordinates is -65536, the 16.16 form of the -1 that the other two return.
int32_t sumfixed(void *, long count, const int32_t *c) {
    int32_t s = 0;
    for (long i = 0; i < count; i++) s += c[i];
    return count == 0 ? -65536 : s;
}
// 1e10 is far outside 16.16, so it shows whether the result is clamped on its way back.
double huge64(void *, long, const double *) { return 1e10; }
long g_count = -1;
// Keeps the count it was given in g_count and also returns it, so a test can check both what
// arrived and how the result was converted.
double count64(void *, long count, const double *) { return double(g_count = count); }

// The coordinates are 1.0 and -0.5 in each type, so every sum is 0.5, or 32768 in 16.16.
TEST(FunctorCombinators, OneTypeThroughAnother) {
    const int32_t fix[] = {65536, -32768};
    const float f32[] = {1.0f, -0.5f};
    const double f64[] = {1.0, -0.5};
    EXPECT_EQ(kvd_functor_eval_fixed_with_float64(nullptr, 2, fix, sum64), 32768);
    EXPECT_EQ(kvd_functor_eval_fixed_with_float32(nullptr, 2, fix, sum32), 32768);
    EXPECT_EQ(kvd_functor_eval_float32_with_float64(nullptr, 2, f32, sum64), 0.5f);
    EXPECT_EQ(kvd_functor_eval_float32_with_fixed(nullptr, 2, f32, sumfixed), 0.5f);
    EXPECT_EQ(kvd_functor_eval_float64_with_fixed(nullptr, 2, f64, sumfixed), 0.5);
    EXPECT_EQ(kvd_functor_eval_float64_with_float32(nullptr, 2, f64, sum32), 0.5);
    EXPECT_EQ(kvd_functor_eval_fixed_with_float64(nullptr, 1, fix, huge64), INT32_MAX);

    // A count of 0 goes on unchanged, with nothing read; more than 256 arrive as 256.
    EXPECT_EQ(kvd_functor_eval_fixed_with_float64(nullptr, 0, nullptr, sum64), -65536);
    EXPECT_EQ(kvd_functor_eval_float64_with_fixed(nullptr, 0, nullptr, sumfixed), -1.0);
    // The coordinates beyond the first 256 are dropped: the evaluator sees a count of 256 and its
    // result comes back as 256.0.
    std::vector<int32_t> many(300, 65536);
    EXPECT_EQ(kvd_functor_eval_fixed_with_float64(nullptr, 300, many.data(), count64), 256 * 65536);
    EXPECT_EQ(g_count, 256);
    // Only the upper end is limited. A negative count reaches the evaluator as it is, and the null
    // pointer is not read.
    EXPECT_EQ(kvd_functor_eval_fixed_with_float64(nullptr, -3, nullptr, count64), -3 * 65536);
}

int32_t half_fixed(void *, int32_t x) { return x / 2; }
float plus_one32(void *, float x) { return x + 1; }
double plus_one64(void *, double x) { return x + 1; }

// The function is applied to each coordinate first and the results are then combined. For the
// fixed values that is 1 x 1 x 0.5 = 0.5 (32768) and 1 + 1 + 0.5 = 2.5 (163840); for the others 2
// x 3 x 4 = 24 and 2 + 3 + 4 = 9.
TEST(FunctorCombinators, ScalarFoldsOverEveryCoordinate) {
    const int32_t fix[] = {131072, 131072, 65536};  // halves: 1, 1, 0.5
    const float f32[] = {1, 2, 3};
    const double f64[] = {1, 2, 3};
    EXPECT_EQ(kvd_functor_eval_fixed_with_scalar_product(nullptr, 3, fix, half_fixed), 32768);
    EXPECT_EQ(kvd_functor_eval_fixed_with_scalar_sum(nullptr, 3, fix, half_fixed), 163840);
    EXPECT_EQ(kvd_functor_eval_float32_with_scalar_product(nullptr, 3, f32, plus_one32), 24.0f);
    EXPECT_EQ(kvd_functor_eval_float32_with_scalar_sum(nullptr, 3, f32, plus_one32), 9.0f);
    EXPECT_EQ(kvd_functor_eval_float64_with_scalar_product(nullptr, 3, f64, plus_one64), 24.0);
    EXPECT_EQ(kvd_functor_eval_float64_with_scalar_sum(nullptr, 3, f64, plus_one64), 9.0);
    EXPECT_EQ(kvd_functor_eval_float64_with_scalar_product(nullptr, 1, f64, plus_one64), 2.0);
    // No coordinates: the function at 0.
    EXPECT_EQ(kvd_functor_eval_float64_with_scalar_product(nullptr, 0, nullptr, plus_one64), 1.0);
    // This and the next line tell the value at 0 from a neutral start: an empty sum would give 0
    // and an empty product 1.0, but f(0) is 1 here and 0 below.
    EXPECT_EQ(kvd_functor_eval_float32_with_scalar_sum(nullptr, 0, nullptr, plus_one32), 1.0f);
    EXPECT_EQ(kvd_functor_eval_fixed_with_scalar_product(nullptr, 0, nullptr, half_fixed), 0);
}

TEST(FunctorCombinators, LookupTables) {
    const std::vector<int32_t> t = identity_table();
    // Wrapping keeps the low 16 bits as the index: 65536 + 16384 gives 16384, and -16384 gives
    // 49152.
    const int32_t wrap[] = {65536 + 16384, -16384};
    EXPECT_EQ(kvd_functor_eval_fixed_with_lut_wrap_sum(nullptr, 2, wrap, t.data()), 16384 + 49152);
    EXPECT_EQ(kvd_functor_eval_fixed_with_lut_wrap_product(nullptr, 2, wrap, t.data()),
              kvd_functor_fixed_mul(16384, 49152));
    const int32_t minus_one[] = {-1};
    EXPECT_EQ(kvd_functor_eval_fixed_with_lut_wrap_sum(nullptr, 1, minus_one, t.data()), 65535);

    const struct {
        int32_t c;
        int32_t entry;
    } clip[] = {{-1, 0}, {INT32_MIN, 0}, {0, 0}, {30000, 30000}, {65535, 65535}, {65536, 65535}, {INT32_MAX, 65535}};
    // Indexes below 0 use the first entry and those above 65535 the last. With one coordinate the
    // sum and the product are both simply that entry.
    for (const auto &c : clip) {
        EXPECT_EQ(kvd_functor_eval_fixed_with_lut_clip_sum(nullptr, 1, &c.c, t.data()), c.entry) << c.c;
        EXPECT_EQ(kvd_functor_eval_fixed_with_lut_clip_product(nullptr, 1, &c.c, t.data()), c.entry) << c.c;
    }
    // The two clip to entries 0 and 65535, so the sum is 65535 and the product 0.
    const int32_t two[] = {-5, 70000};
    EXPECT_EQ(kvd_functor_eval_fixed_with_lut_clip_sum(nullptr, 2, two, t.data()), 65535);
    EXPECT_EQ(kvd_functor_eval_fixed_with_lut_clip_product(nullptr, 2, two, t.data()), 0);

    // Only entry 0 is set, so a 7 shows that a count of 0 returns that entry unchanged, for
    // products too, without reading the null coordinates.
    std::vector<int32_t> t7(65536, 0);
    t7[0] = 7;
    for (auto fn : {kvd_functor_eval_fixed_with_lut_wrap_sum, kvd_functor_eval_fixed_with_lut_wrap_product,
                    kvd_functor_eval_fixed_with_lut_clip_sum, kvd_functor_eval_fixed_with_lut_clip_product})
        EXPECT_EQ(fn(nullptr, 0, nullptr, t7.data()), 7);
}

TEST(FunctorCombinedArray, HoldsThreeTypesAndFreesThem) {
    initialize();
    // The struct must start out with null pointers, because init frees the arrays it already
    // holds.
    kvd_functor_combined_dynarray a = {nullptr, nullptr, nullptr, 0};
    ASSERT_EQ(kvd_functor_combined_dynarray_init(&a, 5), 0);
    EXPECT_EQ(a.count, 5);
    ASSERT_TRUE(a.fixed && a.float32 && a.float64);
    for (int i = 0; i < 5; i++) {
        a.fixed[i] = i;
        a.float32[i] = float(i);
        a.float64[i] = i;
    }
    ASSERT_EQ(kvd_functor_combined_dynarray_init(&a, 3), 0);  // the old arrays are freed
    EXPECT_EQ(a.count, 3);
    // A negative count is refused before the struct's count is touched.
    EXPECT_EQ(kvd_functor_combined_dynarray_init(&a, -1), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(kvd_functor_combined_dynarray_destroy(&a), 0);
    EXPECT_TRUE(!a.fixed && !a.float32 && !a.float64 && a.count == 0);
    // The first destroy cleared the pointers and the count, so a second one has nothing left to
    // free and still succeeds.
    EXPECT_EQ(kvd_functor_combined_dynarray_destroy(&a), 0);
    EXPECT_EQ(kvd_functor_combined_dynarray_init(nullptr, 3), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_functor_combined_dynarray_destroy(nullptr), KVD_ERR_INVALID_PTR);
}

TEST(FunctorCombinedArray, FailedAllocationKeepsWhatWasMade) {
    initialize();
    kvd_functor_combined_dynarray a = {nullptr, nullptr, nullptr, 0};
    // The arrays are made in the order fixed, float32, float64, so failing the second allocation
    // leaves only the first array in place.
    zav_test_fail_allocation(2);  // the float32 array
    EXPECT_EQ(kvd_functor_combined_dynarray_init(&a, 4), KVD_ERR_INVALID_PTR);
    // Ends the forced failure so that it can't reach later allocations.
    zav_test_fail_allocation(0);
    EXPECT_NE(a.fixed, nullptr);
    EXPECT_EQ(a.float32, nullptr);
    EXPECT_EQ(a.float64, nullptr);
    // The count stays 0 although the fixed array exists, so it can't be used to tell whether
    // memory is held. The caller still has to call destroy, which goes by the pointers.
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(kvd_functor_combined_dynarray_destroy(&a), 0);
    EXPECT_EQ(a.fixed, nullptr);
}

}  // namespace
