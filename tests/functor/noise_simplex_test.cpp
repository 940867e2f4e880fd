// Simplex noise: reference values, the gradient table per coordinate count, the counts it
// refuses, and one object evaluated by many threads.
#include <cmath>
#include <vector>

#include "functor_support.h"
#include "kvd_functor_noise.h"
#include "support/atoms.h"
#include "support/console.h"

namespace {

using namespace functortest;
using kvdsupport::L;

using X = kvd_functor_noise_simplex;

double eval(const Made &m, std::vector<double> c) { return m.fi->evalfloat64(m.object, long(c.size()), c.data()); }
float eval32(const Made &m, std::vector<float> c) { return m.fi->evalfloat32(m.object, long(c.size()), c.data()); }

TEST(SimplexNoise, ReferenceValues) {
    Made m("noise.simplex");
    // The signed form gives the noise centred on 0, which is what the reference numbers are.
    set_attr(m.object, "sign", {L(1)});
    EXPECT_NEAR(eval(m, {0.3}), 0.665995, 5e-7);
    EXPECT_NEAR(eval(m, {0.3, 0.7}), 0.136250, 5e-7);
    EXPECT_NEAR(eval(m, {0.3, 0.7, 0.1}), 0.498664, 5e-7);
    EXPECT_NEAR(eval(m, {0.3, 0.7, 0.1, 0.5}), 0.0977913, 5e-8);
    EXPECT_NEAR(eval32(m, {0.3f, 0.7f, 0.1f}), 0.498664, 2e-6);
}

TEST(SimplexNoise, OriginIsZero) {
    for (long sign : {1, 0}) {
        Made m("noise.simplex");
        set_attr(m.object, "sign", {L(sign)});
        // The unsigned form maps v to (v + 1) / 2, so 0 becomes 0.5. Both are exact in binary,
        // which allows testing for equality.
        const double expect = sign ? 0.0 : 0.5;
        for (long n = 1; n <= 4; n++) {
            std::vector<double> c(size_t(n), 0.0);
            EXPECT_EQ(m.fi->evalfloat64(m.object, n, c.data()), expect) << n;
            std::vector<float> c32(size_t(n), 0.0f);
            EXPECT_EQ(m.fi->evalfloat32(m.object, n, c32.data()), float(expect)) << n;
        }
    }
}

TEST(SimplexNoise, OneCoordinateIsTwoWithZeroAndBuildsItsOwnTable) {
    Made m("noise.simplex");
    auto *x = static_cast<X *>(m.object);
    // Creation leaves the gradient table unbuilt, as its contents depend on the coordinate count
    // of the first evaluation.
    EXPECT_EQ(x->dirs, nullptr);
    const double one = eval(m, {1.7});
    EXPECT_EQ(x->dircount, 1);
    const kvd_functor_noise_dir *first = x->dirs;
    ASSERT_NE(first, nullptr);
    // One coordinate is evaluated as two with the second at 0, so the values are equal. The table
    // is still tracked by the count asked for: dircount goes from 1 to 2.
    EXPECT_EQ(eval(m, {1.7, 0.0}), one);
    EXPECT_EQ(x->dircount, 2);
    EXPECT_EQ(eval(m, {1.7, 0.0, 0.0}), eval(m, {1.7, 0.0, 0.0}));
    EXPECT_EQ(x->dircount, 3);
    EXPECT_EQ(x->dirs[4].float64[2], 1.0);  // (1, 0, 1)
    eval(m, {0.1, 0.2, 0.3, 0.4});
    EXPECT_EQ(x->dircount, 4);
    EXPECT_EQ(x->dirs[31].float32[2], -1.0f);  // (-1, -1, -1, 0)
    EXPECT_EQ(x->dirs[31].fixed[3], 0);
    // The skew factor for n coordinates is (sqrt(n + 1) - 1) / n, about 0.309017 for four. It is
    // stored with the table and changes with the count.
    EXPECT_NEAR(x->skew.float64, (std::sqrt(5.0) - 1) / 4, 1e-15);
    // 0.309017 x 65536 is about 20251.7, truncated to 20251.
    EXPECT_EQ(x->skew.fixed, int32_t(x->skew.float64 * 65536));
}

TEST(SimplexNoise, SeedChangesValuesNotTheGradientTable) {
    Made m("noise.simplex");
    auto *x = static_cast<X *>(m.object);
    const double a = eval(m, {2.3, 4.1});
    const kvd_functor_noise_dir *table = x->dirs;
    set_attr(x, "seed", {L(5)});
    // The gradients are a fixed list per coordinate count, so the seed affects just the
    // permutation table. Gradient noise draws its directions at random and has to drop them here.
    EXPECT_EQ(x->dirs, table);
    EXPECT_NE(eval(m, {2.3, 4.1}), a);
    set_attr(x, "seed", {L(-1138)});
    EXPECT_EQ(eval(m, {2.3, 4.1}), a);
}

TEST(SimplexNoise, TableSizeDoubles) {
    Made m("noise.simplex");
    auto *x = static_cast<X *>(m.object);
    EXPECT_EQ(x->tablesize, 2048);
    EXPECT_EQ(x->mask, 2047);
    struct Step {
        int64_t value, size;
    };
    // A size goes up to the next power of two and is then doubled: 1000 to 1024 to 2048, 3000 to
    // 4096 to 8192, 1 to 2. For 2^29 + 1 this would end at 2^31, so it is refused like 0, and the
    // previous size stays. The steps share one object, so their order matters.
    const Step steps[] = {{1000, 2048}, {3000, 8192}, {(int64_t(1) << 29) + 1, 8192}, {0, 8192}, {1, 2}};
    for (const Step &s : steps) {
        set_attr(x, "tablesize", {L(s.value)});
        EXPECT_EQ(x->tablesize, s.size) << s.value;
        // The mask has to follow the doubled size, or half the table would not be reached.
        EXPECT_EQ(x->mask, s.size - 1);
    }
}

TEST(SimplexNoise, FixedIsFloat32Truncated) {
    Made m("noise.simplex");
    set_attr(m.object, "sign", {L(1)});
    for (int i = 0; i < 50; i++) {
        // The integers stay below 2^24, so their float32 forms are exact and both evaluators get
        // the same point. The first and third coordinates also reach negative cells.
        const int32_t c[3] = {i * 12345 - 300000, i * 54321, -i * 7777};
        const float f[3] = {c[0] / 65536.0f, c[1] / 65536.0f, c[2] / 65536.0f};
        // The same arrays serve for each count, since an evaluator reads the first n values.
        for (long n = 1; n <= 3; n++) {
            EXPECT_EQ(m.fi->evalfixed(m.object, n, c), int32_t(m.fi->evalfloat32(m.object, n, f) * 65536.0f));
        }
    }
}

TEST(SimplexNoise, CountsItRefuses) {
    Made m("noise.simplex");
    kvdsupport::ConsoleTexts console;
    const char *too_many = "kvd.noise.simplex: input planecount too high -- max is 4";
    const char *none = "kvd.noise.simplex: dimcount too high -- max dimcount is 4";
    std::vector<double> five(5, 0.5);
    std::vector<int32_t> forty(40, 32768);
    // A refusal gives 0 in both forms. The unsigned mapping, which would turn a 0 into 0.5, must
    // not be applied to it.
    for (long sign : {0, 1}) {
        set_attr(m.object, "sign", {L(sign)});
        EXPECT_EQ(m.fi->evalfloat64(m.object, 5, five.data()), 0.0);
        EXPECT_EQ(m.fi->evalfixed(m.object, 40, forty.data()), 0);
        EXPECT_EQ(m.fi->evalfloat64(m.object, 0, nullptr), 0.0);
    }
    // Over the two rounds four calls had too many coordinates and two had none, yet each message
    // appears once.
    EXPECT_EQ(console.count(too_many), 1);
    EXPECT_EQ(console.count(none), 1);
    eval(m, {0.5});  // a usable count: each message may come once more
    EXPECT_EQ(m.fi->evalfloat64(m.object, 5, five.data()), 0.0);
    EXPECT_EQ(m.fi->evalfloat64(m.object, 5, five.data()), 0.0);
    // The usable count let the message through again, but just for the first of the two refusals
    // that follow it.
    EXPECT_EQ(console.count(too_many), 2);
}

TEST(SimplexNoise, RawRoutines) {
    Made m("noise.simplex");
    auto *x = static_cast<X *>(m.object);
    const double c[4] = {0.3, 0.7, 0.1, 0.5};
    const float c32[4] = {0.3f, 0.7f, 0.1f, 0.5f};
    // The raw routines build nothing. They return this fixed number when they cannot evaluate, so
    // a caller has to make sure of the table and the count beforehand.
    EXPECT_EQ(kvd_functor_noise_simplex_eval_float64_dim2(x, 2, c), 1163022162.0);  // no table yet
    // The float32 routine returns the same number rounded: floats of this size are 128 apart, and
    // 1163022208 is the nearest to 1163022162.
    EXPECT_EQ(kvd_functor_noise_simplex_eval_float32_dim3(nullptr, 3, c32), 1163022208.0f);
    set_attr(x, "sign", {L(1)});
    const double v = eval(m, {0.3, 0.7, 0.1});
    EXPECT_EQ(kvd_functor_noise_simplex_eval_float64_dim3(x, 3, c), v);
    // The table fits here, but the count passed does not match the routine, which is enough for a
    // refusal.
    EXPECT_EQ(kvd_functor_noise_simplex_eval_float64_dim3(x, 2, c), 1163022162.0);
    EXPECT_EQ(kvd_functor_noise_simplex_eval_float64_dim4(x, 4, c), 1163022162.0);  // 12 records only
    // The builder takes the count from dircount, so it is set first. After the build the
    // four-coordinate routines find the records they need.
    x->dircount = 4;
    EXPECT_EQ(kvd_functor_noise_simplex_dir_init(x), 0);
    EXPECT_NEAR(kvd_functor_noise_simplex_eval_float64_dim4(x, 4, c), 0.0977913, 5e-8);
    EXPECT_NEAR(kvd_functor_noise_simplex_eval_float32_dim4(x, 4, c32), 0.0977913, 2e-6);
    kvdsupport::ConsoleTexts console;
    // An unsupported count is reported on the console while the builder returns 0. The old table
    // goes as well, so success has to be judged by dirs, not by the return value.
    x->dircount = 7;
    EXPECT_EQ(kvd_functor_noise_simplex_dir_init(x), 0);
    EXPECT_EQ(x->dirs, nullptr);
    EXPECT_EQ(console.count("kvd.noise.simplex: dimcount too high -- max dimcount is 4"), 1);
    EXPECT_EQ(kvd_functor_noise_simplex_dir_init(nullptr), KVD_ERR_INVALID_PTR);
}

TEST(SimplexNoise, MissingTablesAreRebuiltBeforeEvaluating) {
    Made m("noise.simplex");
    auto *x = static_cast<X *>(m.object);
    const double a = eval(m, {1.1, 2.2});
    // The next allocation is the new permutation table, so the seed is stored but its table is
    // missing.
    zav_test_fail_allocation(1);
    set_attr(x, "seed", {L(8)});
    zav_test_fail_allocation(0);
    EXPECT_EQ(x->permutations, nullptr);
    // Evaluation notices the missing table and builds it from the held seed 8. The value therefore
    // differs from the one for the first seed.
    const double b = eval(m, {1.1, 2.2});
    EXPECT_NE(x->permutations, nullptr);
    EXPECT_NE(b, a);
    set_attr(x, "seed", {L(-1138)});
    EXPECT_EQ(eval(m, {1.1, 2.2}), a);
}

TEST(SimplexNoise, ThreadsAgreeWithOneThread) {
    Made m("noise.simplex");
    std::vector<double> expect(400);
    for (size_t i = 0; i < expect.size(); i++) expect[i] = eval(m, {i * 0.173, i * 0.091, 1.0 - i * 0.05});
    // A fresh object: the threads race for its first table build.
    Made fresh("noise.simplex");
    auto at = [&](size_t i) { return eval(fresh, {i * 0.173, i * 0.091, 1.0 - i * 0.05}); };
    // Threads that meet in the first build must not see a half-filled table; a value taken from
    // one would show up as a disagreement.
    EXPECT_EQ(disagreements(at, expect), std::vector<int>(8, 0));
}

}  // namespace
