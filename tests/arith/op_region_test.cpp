// The region an element-wise calculation covers: lowered to smaller inputs, inputs of extent 1
// repeated, input planes repeated, cell strides of each matrix honoured, and the same bits with
// parallel processing on and off.
#include <stdint.h>

#include <atomic>
#include <thread>

#include "arith/op_support.h"

namespace arithtest {
namespace {

// Each test fills inputs from a formula of the cell position, calculates through the fixture, and
// compares every result cell with the same sum or product worked out in plain C++. Cells are
// reached through each matrix's own strides. OpRegion runs its tests with parallel processing both
// off and split, while OpSplitEquality switches the setting itself to compare the two. OpCalculate
// calls the piece function directly, without a fixture, and so has to start the library on its
// own.
class OpRegion : public OpFixture {};

TEST_P(OpRegion, SmallerInputsLimitTheRegionToTheirCorner) {
    kvd_matrix *a = matrix(_kvd_sym_char, 1, {4, 4});
    kvd_matrix *b = matrix(_kvd_sym_char, 1, {4, 4});
    kvd_matrix *o = matrix(_kvd_sym_char, 1, {8, 8});
    // Values end at 3 + 30 = 33, so the sums stay between 100 and 133: char saturation plays no
    // part, and no sum equals the 9 that marks untouched cells.
    fill<uint8_t>(a, [](long x, long y, long) { return x + 10 * y; });
    fill<uint8_t>(b, [](long, long, long) { return 100; });
    fill<uint8_t>(o, [](long, long, long) { return 9; });
    set_ops({"+"});
    ASSERT_EQ(calc(a, b, o), 0);
    for (long y = 0; y < 8; y++)
        for (long x = 0; x < 8; x++)
            EXPECT_EQ(at<uint8_t>(o, x, y), x < 4 && y < 4 ? 100 + x + 10 * y : 9) << x << "," << y;
}

TEST_P(OpRegion, InputsOfExtentOneRepeat) {
    struct Case {
        const char *name;
        long w, h;  // extents of input 1
    } cases[] = {{"one cell", 1, 1}, {"one row", 320, 1}, {"one column", 1, 240}};
    kvd_matrix *a = matrix(_kvd_sym_float32, 2, {320, 240});
    fill<float>(a, [](long x, long y, long p) { return x + 1000 * y + 0.5 * p; });
    set_ops({"+"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The matrices of every case stay alive until TearDown, because matrix() lists them for
        // freeing there.
        kvd_matrix *b = matrix(_kvd_sym_float32, 2, {c.w, c.h});
        kvd_matrix *o = matrix(_kvd_sym_float32, 2, {320, 240});
        // The plane term keeps planes apart, and the x and y terms show a wrong column or row. The
        // sums stay below 2^22, where a float still resolves 0.25, so the halves added by a are
        // exact and != is a fair test.
        fill<float>(b, [](long x, long y, long p) { return 1e6 * (p + 1) + 7 * x + 3 * y; });
        const kvd_matrix_info before = b->info;
        ASSERT_EQ(calc(a, b, o), 0);
        // Mismatches are counted and checked once, since a broken repeat could otherwise report up
        // to 153600 separate failures.
        long bad = 0;
        for (long y = 0; y < 240; y++)
            for (long x = 0; x < 320; x++)
                for (long p = 0; p < 2; p++) {
                    // Along an extent of 1 the index stays 0: with the one-row input, output cell
                    // (5, 7) takes b's cell (5, 0).
                    const float want = at<float>(a, x, y, p) +
                                       at<float>(b, c.w > 1 ? x : 0, c.h > 1 ? y : 0, p);
                    bad += at<float>(o, x, y, p) != want;
                }
        EXPECT_EQ(bad, 0);
        EXPECT_EQ(memcmp(&before, &b->info, sizeof before), 0)
            << "the repeat is planned on a copy of the record";
    }
}

TEST_P(OpRegion, InputPlanesRepeatCyclically) {
    kvd_matrix *a = matrix(_kvd_sym_long, 4, {16, 6});
    kvd_matrix *b = matrix(_kvd_sym_long, 1, {16, 6});
    kvd_matrix *c = matrix(_kvd_sym_long, 2, {16, 6});
    kvd_matrix *o = matrix(_kvd_sym_long, 4, {16, 6});
    fill<int32_t>(a, [](long x, long y, long p) { return x + 100 * y + 10000 * p; });
    fill<int32_t>(b, [](long x, long y, long) { return -x * y; });
    fill<int32_t>(c, [](long x, long, long p) { return 1000000 * (p + 1) + x; });
    set_ops({"+"});
    // b has a single plane, so its plane 0 is added to all four planes of a.
    ASSERT_EQ(calc(a, b, o), 0);
    for (long y = 0; y < 6; y++)
        for (long x = 0; x < 16; x++)
            for (long p = 0; p < 4; p++)
                EXPECT_EQ(at<int32_t>(o, x, y, p), at<int32_t>(a, x, y, p) + at<int32_t>(b, x, y, 0));
    // Now the input with fewer planes comes first, so repeating is checked in both positions.
    // Output planes 0 to 3 read planes 0, 1, 0, 1 of c.
    ASSERT_EQ(calc(c, a, o), 0);
    for (long y = 0; y < 6; y++)
        for (long x = 0; x < 16; x++)
            for (long p = 0; p < 4; p++)
                EXPECT_EQ(at<int32_t>(o, x, y, p), at<int32_t>(c, x, y, p % 2) + at<int32_t>(a, x, y, p));
}

TEST_P(OpRegion, OneDimensionIsOneRow) {
    // fill loops over dim[1] without looking at dimcount, so a one-dimensional record must hold an
    // extent of 1 there for its cells to be filled.
    kvd_matrix *a = matrix(_kvd_sym_float64, 1, {100});
    kvd_matrix *b = matrix(_kvd_sym_float64, 1, {100});
    kvd_matrix *o = matrix(_kvd_sym_float64, 1, {100});
    fill<double>(a, [](long x, long, long) { return x * 1.5; });
    fill<double>(b, [](long x, long, long) { return 2.0 + x; });
    set_ops({"*"});
    ASSERT_EQ(calc(a, b, o), 0);
    for (long x = 0; x < 100; x++) EXPECT_EQ(at<double>(o, x), x * 1.5 * (2.0 + x));
}

TEST_P(OpRegion, ThreeDimensionsAndInPlace) {
    kvd_matrix *a = matrix(_kvd_sym_char, 3, {7, 5, 4});
    // The middle extent is 1, so the single row of each slice is repeated over the five rows of a,
    // but slices must not be mixed.
    kvd_matrix *b = matrix(_kvd_sym_char, 3, {7, 1, 4});
    fill<uint8_t>(a, [](long x, long y, long p) { return 40 * p + 5 * y + x; });
    fill<uint8_t>(b, [](long x, long, long p) { return p + x; });
    // fill gives all slices the same values. Setting the first cell's plane 0 to 0, 50, 100 and
    // 150 makes the slices differ, so reading the wrong one shows.
    for (long z = 0; z < 4; z++) at<uint8_t>(b, 0, 0, 0, z) = (uint8_t)(z * 50);
    // The expected values are taken before the calculation because a is also the output and loses
    // its input values. They are stored in z, y, x, p order, and the checking loop must walk the
    // same order for k to match.
    std::vector<uint8_t> want;
    for (long z = 0; z < 4; z++)
        for (long y = 0; y < 5; y++)
            for (long x = 0; x < 7; x++)
                for (long p = 0; p < 3; p++) {
                    const int s = at<uint8_t>(a, x, y, p, z) + at<uint8_t>(b, x, 0, p, z);
                    want.push_back((uint8_t)(s > 255 ? 255 : s));
                }
    set_ops({"+"});
    ASSERT_EQ(calc(a, b, a), 0);
    size_t k = 0;
    for (long z = 0; z < 4; z++)
        for (long y = 0; y < 5; y++)
            for (long x = 0; x < 7; x++)
                for (long p = 0; p < 3; p++) EXPECT_EQ(at<uint8_t>(a, x, y, p, z), want[k++]);
}

// Referenced data whose cells are spaced wider than their planes: each matrix is walked along
// its own cell stride.
TEST_P(OpRegion, CellsThatAreNotPackedFollowTheirOwnStride) {
    constexpr long W = 9, H = 6;
    std::vector<float> store(W * H * 3, -1.0f);  // 1 plane, cells 3 floats apart
    kvd_matrix *a = matrix(_kvd_sym_float32, 1, {W, H});
    kvd_matrix_info ref = a->info;
    // The flag marks the cells as memory the matrix does not own. The vector keeps ownership, and
    // it is already gone when TearDown frees the matrix.
    ref.flags = KVD_MATRIX_DATA_REFERENCE;
    // Strides are in bytes: 12 per cell and 9 * 12 = 108 per row, 648 in all, which is exactly the
    // 162 floats of store.
    ref.dimstride[0] = 3 * sizeof(float);
    ref.dimstride[1] = W * ref.dimstride[0];
    ref.size = H * ref.dimstride[1];
    kvd_matrix *wide = matrix(_kvd_sym_float32, 1, {1, 1});
    // The record with the reference flag and wide strides goes in first, and only then is the
    // pointer handed over, so the 1 x 1 matrix made above merely serves as a shell.
    ASSERT_EQ(kvd_matrix_setinfo_ex(wide, &ref), 0);
    ASSERT_EQ(kvd_matrix_data(wide, store.data()), 0);
    for (long y = 0; y < H; y++)
        for (long x = 0; x < W; x++) store[(y * W + x) * 3] = float(x * 10 + y);
    fill<float>(a, [](long x, long y, long) { return 0.25 * x - y; });
    kvd_matrix *o = matrix(_kvd_sym_float32, 1, {W, H});

    set_ops({"-"});
    ASSERT_EQ(calc(wide, a, o), 0);
    for (long y = 0; y < H; y++)
        for (long x = 0; x < W; x++)
            EXPECT_EQ(at<float>(o, x, y), float(x * 10 + y) - at<float>(a, x, y)) << x << "," << y;
    // The wide matrix is now the output. a - a is 0 in every cell, while the filler floats must
    // keep their -1.
    ASSERT_EQ(calc(a, a, wide), 0);
    for (long y = 0; y < H; y++)
        for (long x = 0; x < W; x++) {
            EXPECT_EQ(store[(y * W + x) * 3], 0.0f);
            EXPECT_EQ(store[(y * W + x) * 3 + 1], -1.0f) << "between cells nothing is written";
        }
}

TEST_P(OpRegion, HandleStorageIsUnlockedAgain) {
    const long handle = KVD_MATRIX_DATA_HANDLE | KVD_MATRIX_DATA_FLAGS_USE;
    kvd_matrix *a = matrix(_kvd_sym_float32, 1, {8, 8}, handle);
    kvd_matrix *b = matrix(_kvd_sym_float32, 1, {8, 8}, handle);
    kvd_matrix *o = matrix(_kvd_sym_float32, 1, {8, 8}, handle);
    ASSERT_TRUE(a->handle && b->handle && o->handle);
    for (kvd_matrix *m : {a, b}) {
        // Cells are reached through data, which is null while handle storage is unlocked, so every
        // fill or read needs a lock around it.
        kvd_matrix_lock(m, 1);
        fill<float>(m, [](long x, long y, long) { return x + 8 * y; });
        kvd_matrix_lock(m, 0);
    }
    set_ops({"+"});
    ASSERT_EQ(calc(a, b, o), 0);
    // A null pointer here shows that the calculation released its own locks; one left held would
    // keep data set.
    EXPECT_EQ(o->data, nullptr);
    EXPECT_EQ(a->data, nullptr);
    kvd_matrix_lock(o, 1);
    for (long y = 0; y < 8; y++)
        for (long x = 0; x < 8; x++) EXPECT_EQ(at<float>(o, x, y), 2.0f * (x + 8 * y));
    kvd_matrix_lock(o, 0);
}

// Each test runs twice, and split_name ends its name in Single or Split.
INSTANTIATE_TEST_SUITE_P(, OpRegion, ::testing::Bool(), split_name);

// Parallel processing on and off give the same bits, also with broadcasting and a region smaller
// than the output.
class OpSplitEquality : public OpFixture {};

TEST_P(OpSplitEquality, SplitAndSingleAgreeBitForBit) {
    struct Case {
        const char *op;
        zav_symbol *type;
        std::initializer_list<long> in0, in1, out;
        long planes0, planes1;
    };
    // The second case combines everything: input 1 repeats its single column and its single plane,
    // and the 255 x 97 region is smaller than the 300 x 120 output.
    const Case cases[] = {
        {"*", _kvd_sym_float32, {257, 131}, {257, 131}, {257, 131}, 4, 4},
        {"+", _kvd_sym_char, {255, 97}, {1, 97}, {300, 120}, 4, 1},
        {"absdiff", _kvd_sym_long, {17, 13, 5}, {17, 1, 5}, {17, 13, 5}, 3, 3},
        {"/", _kvd_sym_float64, {64, 64}, {64, 64}, {64, 64}, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op);
        kvd_matrix *a = matrix(c.type, c.planes0, c.in0);
        kvd_matrix *b = matrix(c.type, c.planes1, c.in1);
        for (kvd_matrix *m : {a, b}) {
            auto h = [m](long x, long y, long p) {
                // Values run from -1000 to 999. The matrix address is mixed in so that a and b
                // differ; contents therefore change between runs, but both passes read the same
                // two inputs.
                return (long)((x * 2654435761u + y * 40503u + p * 977u + (uintptr_t)m) % 2000) - 1000;
            };
            if (c.type == _kvd_sym_char) fill<uint8_t>(m, [&](long x, long y, long p) { return h(x, y, p) & 255; });
            if (c.type == _kvd_sym_long) fill<int32_t>(m, h);
            if (c.type == _kvd_sym_float32) fill<float>(m, [&](long x, long y, long p) { return h(x, y, p) * 0.37; });
            if (c.type == _kvd_sym_float64) fill<double>(m, [&](long x, long y, long p) { return h(x, y, p) * 1.1; });
        }
        std::vector<char> results[2];
        for (int split = 0; split < 2; split++) {
            set_split(split);
            // The output is not filled here, so in the case with a larger output the comparison
            // relies on new matrices starting with equal contents outside the region.
            kvd_matrix *o = matrix(c.type, c.planes0, c.out);
            set_ops({c.op});
            ASSERT_EQ(calc(a, b, o), 0);
            results[split] = bytes(o);
        }
        // Comparing bytes rather than values lets a NaN, which 0 / 0 would give in the division
        // case, count as equal when its bits agree.
        EXPECT_EQ(results[0], results[1]);
    }
}

TEST_P(OpSplitEquality, TwoThreadsCalculatingAtOnceBothGetRightResults) {
    constexpr int kRounds = 25;
    std::atomic<int> wrong{0};
    auto worker = [&](uint8_t base) {
        kvd_op *op = static_cast<kvd_op *>(kvd_object_new(gensym("kvd_op")));
        zav_symbol *plus = gensym("+");
        object_attr_setsym_array(op, gensym("op"), 1, &plus);
        // Matrices are made directly and freed by the worker, since the fixture's matrix() appends
        // to a list that has no lock. Failures are likewise counted in an atomic instead of being
        // asserted in the thread.
        kvd_matrix *a = new_matrix(_kvd_sym_char, 4, {96, 80});
        kvd_matrix *b = new_matrix(_kvd_sym_char, 4, {96, 80});
        kvd_matrix *o = new_matrix(_kvd_sym_char, 4, {96, 80});
        // Both inputs are at most 127, so a sum is at most 254 and never saturates. The different
        // bases make the threads' data differ, so a mix-up between them shows.
        fill<uint8_t>(a, [base](long x, long y, long p) { return (base + x + y + p) & 127; });
        fill<uint8_t>(b, [](long x, long, long p) { return (x * 3 + p) & 127; });
        for (int r = 0; r < kRounds; r++) {
            // Clearing the output keeps the right results of the previous round from hiding a
            // round that wrote nothing.
            memset(o->data, 0, o->info.size);
            if (calc_with(op, a, b, o) != 0) wrong++;
            for (long y = 0; y < 80; y++)
                for (long x = 0; x < 96; x++)
                    for (long p = 0; p < 4; p++)
                        if (at<uint8_t>(o, x, y, p) != at<uint8_t>(a, x, y, p) + at<uint8_t>(b, x, y, p))
                            wrong++;
        }
        kvd_object_free(a);
        kvd_object_free(b);
        kvd_object_free(o);
        kvd_object_free(op);
    };
    std::thread t1(worker, 1), t2(worker, 50);
    // Both joins must come before wrong is read and goes out of scope, because the workers hold it
    // by reference.
    t1.join();
    t2.join();
    EXPECT_EQ(wrong.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(, OpSplitEquality, ::testing::Values(true));

}  // namespace
}  // namespace arithtest

namespace arithtest {
namespace {

// The exported piece function is handed records from outside: a dimension count beyond the 32
// extents a record holds is read as 32, never past the arrays.
TEST(OpCalculate, DimensionCountsBeyondTheRecordAreCut) {
    // There is no fixture here to start the library, and the symbols used below depend on that.
    initialize();
    kvd_matrix_info info;
    kvd_matrix_info_default(&info);
    info.type = _kvd_sym_char;
    info.dimcount = 1;
    info.dim[0] = 3;
    info.dimstride[0] = 1;
    uint8_t a[3] = {1, 2, 3}, b[3] = {10, 20, 30}, o[3] = {};
    long dim[KVD_MATRIX_MAXDIMCOUNT];
    // All extents but the first are 1, so however many of the 32 are walked, the region is still
    // three cells. The call claims 40.
    for (long &d : dim) d = 1;
    dim[0] = 3;
    kvd_op_vector_fn table[1] = {kvd_op_sym2fn(gensym("+"), _kvd_sym_char)};
    kvd_op_calculate_ndim(table, 40, dim, 1, &info, (char *)a, &info, (char *)b, &info, (char *)o, nullptr);
    EXPECT_EQ(int(o[0]), 11);
    EXPECT_EQ(int(o[2]), 33);
}

}  // namespace
}  // namespace arithtest
