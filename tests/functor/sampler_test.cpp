// The regular sampler: plane p holds the grid coordinate of dimension p, in the number type of
// the output (16.16 for long, its low 8 bits for char), and an unchanged output is left alone.
#include <optional>

#include "operator_support.h"

namespace {

using namespace functortest;
using kvdsupport::F;

// Each test gets its own sampler object, made through made_ in SetUp, and starts from the object's
// defaults: offsets and scales are 0 until a test sets them.
class Sampler : public ::testing::Test {
  protected:
    void SetUp() override {
        initialize();
        // The optional puts off construction until after initialize() and before the parallel flag
        // is cleared, so keep_ is built while the earlier setting still stands.
        keep_.emplace();
        kvd_parallel_enable_set(0);
        op_ = made_.object("kvd_functor_sampler_regular");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null op_.
        ASSERT_NE(op_, nullptr);
    }
    kvd_functor_sampler_regular *x() const { return static_cast<kvd_functor_sampler_regular *>(op_); }
    kvd_err run(kvd_matrix *out) { return kvdsupport::matrix_calc(op_, {}, {out}); }

    // Members are destroyed in reverse order: made_ goes first, then keep_.
    std::optional<kvdsupport::ParallelSettings> keep_;
    Owned made_;
    void *op_ = nullptr;
};

TEST_F(Sampler, PlanesHoldTheirDimensionsCoordinates) {
    ASSERT_EQ(set(op_, "offset", F(0), F(0)), 0);
    ASSERT_EQ(set(op_, "scale", F(1), F(1)), 0);
    kvd_matrix *out = made_.matrix("float32", 3, {5, 3});
    mark(out);
    ASSERT_EQ(run(out), 0);
    const float d0[] = {0, 0.25f, 0.5f, 0.75f, 1}, d1[] = {0, 0.5f, 1};
    for (long y = 0; y < 3; y++)
        for (long c = 0; c < 5; c++) {
            EXPECT_EQ(at<float>(out, c, y, 0), d0[c]) << c << "," << y;
            EXPECT_EQ(at<float>(out, c, y, 1), d1[y]) << c << "," << y;
            uint32_t untouched;
            // The mark is compared as bits, not as a float value; memcpy reads them without
            // breaking the aliasing rules.
            std::memcpy(&untouched, &at<float>(out, c, y, 2), 4);
            EXPECT_EQ(untouched, 0x5a5a5a5aU) << "plane 2 has no dimension";
        }

    // With fewer planes than dimensions only dimension 0 is written, so each row repeats the same
    // five values.
    kvd_matrix *one = made_.matrix("float32", 1, {5, 3});
    ASSERT_EQ(run(one), 0);
    for (long y = 0; y < 3; y++)
        for (long c = 0; c < 5; c++) EXPECT_EQ(at<float>(one, c, y), d0[c]);

    // A third dimension's coordinate in plane 2, one value per slice.
    ASSERT_EQ(set(op_, "scale", F(1), F(1), F(4)), 0);
    // Scale 4 over three slices steps by 4 / 2 = 2, so plane 2 holds 0, 2 and 4.
    kvd_matrix *cube = made_.matrix("float64", 3, {2, 2, 3});
    ASSERT_EQ(run(cube), 0);
    for (long z = 0; z < 3; z++) EXPECT_EQ(at<double>(cube, 1, 1, 2, z), 2.0 * double(z)) << z;
}

// Integer outputs hold 16.16: offset and step x 65536 truncated, then added as integers; char
// keeps the low 8 bits.
TEST_F(Sampler, IntegerOutputsHoldFixedPoint) {
    // Three cells give a step of 0.5, which is 32768 in 16.16; the offset is still 0.
    ASSERT_EQ(set(op_, "scale", F(1)), 0);
    kvd_matrix *l = made_.matrix("long", 1, {3});
    ASSERT_EQ(run(l), 0);
    EXPECT_EQ(at<int32_t>(l, 0), 0);
    EXPECT_EQ(at<int32_t>(l, 1), 32768);
    EXPECT_EQ(at<int32_t>(l, 2), 65536);

    ASSERT_EQ(set(op_, "offset", F(200.0 / 65536)), 0);
    ASSERT_EQ(set(op_, "scale", F(300.5 / 65536)), 0);  // step 100.17 / 65536: 100 in 16.16
    kvd_matrix *c = made_.matrix("char", 1, {4});
    ASSERT_EQ(run(c), 0);
    // The sums 200, 300, 400 and 500 wrap to 200, 44, 144 and 244; a clamp would give 255 for the
    // last three.
    const uint8_t want[] = {200, 300 & 255, 400 & 255, 500 & 255};
    for (long k = 0; k < 4; k++) EXPECT_EQ(at<uint8_t>(c, k), want[k]) << k;
}

TEST_F(Sampler, ExtentOneAndANewSamplerHoldTheOffsets) {
    ASSERT_EQ(set(op_, "offset", F(0.5), F(-2)), 0);
    kvd_matrix *out = made_.matrix("float64", 2, {4, 3});
    ASSERT_EQ(run(out), 0);  // scales still 0
    for (long y = 0; y < 3; y++)
        for (long c = 0; c < 4; c++) {
            EXPECT_EQ(at<double>(out, c, y, 0), 0.5);
            EXPECT_EQ(at<double>(out, c, y, 1), -2);
        }
    // With the scales no longer 0, the offset found in the one-column plane must come from the
    // extent.
    ASSERT_EQ(set(op_, "scale", F(3), F(3)), 0);
    kvd_matrix *thin = made_.matrix("float64", 2, {1, 3});
    ASSERT_EQ(run(thin), 0);
    EXPECT_EQ(at<double>(thin, 0, 2, 0), 0.5) << "extent 1: the offset";
    // The last of three rows: -2 + 2 * 3 / 2 = 1.
    EXPECT_EQ(at<double>(thin, 0, 2, 1), 1);
}

TEST_F(Sampler, UnchangedOutputsAreSkipped) {
    ASSERT_EQ(set(op_, "scale", F(1), F(1)), 0);
    kvd_matrix *out = made_.matrix("float32", 2, {4, 3});
    ASSERT_EQ(run(out), 0);
    // Overwriting the result makes a skipped run visible: a run that computes would replace the
    // marks.
    mark(out);
    const auto marked = bytes(out);
    ASSERT_EQ(run(out), 0);
    EXPECT_EQ(bytes(out), marked);
    ASSERT_EQ(set(op_, "scale", F(1), F(1)), 0);
    ASSERT_EQ(run(out), 0);
    EXPECT_EQ(bytes(out), marked) << "an equal value is no change";
    // One atom changes dimension 0 only; dimension 1 keeps scale 1, which the loop below relies
    // on.
    ASSERT_EQ(set(op_, "scale", F(3)), 0);
    ASSERT_EQ(run(out), 0);
    EXPECT_EQ(at<float>(out, 3, 0, 0), 3);

    // Wider, then more planes, then float64: each a new shape or type, each computed.
    kvd_matrix_info i = out->info;
    // The info is carried from one pass to the next, so the changes add up, ending at float64 with
    // three planes of 5 by 3.
    for (int change = 0; change < 3; change++) {
        if (change == 0) i.dim[0] = 5;
        if (change == 1) i.planecount = 3;
        if (change == 2) i.type = _kvd_sym_float64;
        ASSERT_EQ(kvd_matrix_setinfo(out, &i), 0);
        ASSERT_EQ(run(out), 0);
        // Row 2 of 3 in plane 1 is 2 * 1 / 2 = 1 whatever the width, so one expected value serves
        // all three changes. The element type read must follow the matrix type.
        const double last = change == 2 ? at<double>(out, 3, 2, 1) : at<float>(out, 3, 2, 1);
        EXPECT_EQ(last, 1) << "change " << change;
    }
    // Same shape, type and settings as the last run but another matrix: it must be filled, not
    // taken for unchanged.
    kvd_matrix *other = made_.matrix("float64", 3, {5, 3});
    ASSERT_EQ(run(other), 0);
    EXPECT_EQ(bytes(other), bytes(out));
    EXPECT_EQ(kvd_functor_sampler_regular_recalc(x()), 0);
    EXPECT_EQ(x()->recalc, 1);
}

TEST_F(Sampler, BadOutputs) {
    EXPECT_EQ(kvd_functor_sampler_regular_matrix_calc(nullptr, nullptr, nullptr), KVD_ERR_INVALID_PTR);
    // An empty output list is no error; there is just nothing to fill.
    EXPECT_EQ(kvdsupport::matrix_calc(op_, {}, {}), 0);
    kvd_matrix *nodata = made_.matrix("float32", 1, {4});
    kvd_matrix_freedata(nodata);
    EXPECT_EQ(run(nodata), KVD_ERR_INVALID_OUTPUT);
    kvd_matrix_info hi = kvdsupport::shape("float32", 1, {4}, 0x8002);
    kvd_matrix *handle = kvd_matrix_new(&hi);
    // This matrix does not come from made_, so it needs its own release at the end of the test.
    kvdsupport::Freer fh{handle};
    ASSERT_EQ(set(op_, "scale", F(1)), 0);
    EXPECT_EQ(run(handle), 0);
    // The call returns the former lock state, so 0 shows that the operator unlocked the matrix. It
    // also takes the lock for the read that follows.
    EXPECT_EQ(kvd_matrix_lock(handle, 1), 0) << "lock given back";
    EXPECT_EQ(at<float>(handle, 3), 1);
    kvd_matrix_lock(handle, 0);
    kvd_matrix *sym = made_.matrix("pointer", 1, {4});
    mark(sym);
    const auto marked = bytes(sym);
    // An output type that holds no numbers is accepted with result 0, yet its contents stay as
    // they were.
    EXPECT_EQ(run(sym), 0);
    EXPECT_EQ(bytes(sym), marked);
    EXPECT_EQ(kvd_functor_sampler_regular_setattr_scale(nullptr, nullptr, 0, nullptr), KVD_ERR_INVALID_PTR);
}

}  // namespace
