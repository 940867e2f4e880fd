// Resampling in dimensions 0 and 1: nearest and bilinear, on the fixed-point and double-precision
// paths, forwards and backwards.
#include <cmath>

#include "copy_support.h"

using namespace matrixtest;

namespace {

// With the default scale a value equals its column, so a nearest result spells out which source
// cells were read.
std::vector<double> iota(long n, double scale = 1) {
    std::vector<double> v;
    for (long i = 0; i < n; i++) v.push_back(double(i) * scale);
    return v;
}

struct Sampling {
    const char *name;
    const char *from;
    std::vector<double> source;
    long flags;
    // A start above the end reads the source backwards. Without the flag both bounds are ignored,
    // which is why those cases can leave them at zero.
    long start, end;  // source range of dimension 0, with KVD_FROMMATRIX_USESRCDIM
    const char *to;
    long width;
    std::vector<double> expected;
};

constexpr long kSrc = KVD_FROMMATRIX_USESRCDIM;
constexpr long kInterp = KVD_FROMMATRIX_INTERP;

TEST_F(MatrixTest, SamplingAlongARow) {
    // Nearest steps by source span over width and truncates: 5 into 3 steps 1.67 and reads 0, 1
    // and 3. Bilinear maps the end cells onto each other: ten cells backwards into 5 step 9 / 4 =
    // 2.25, so the second sample lies at 6.75 and gives 67.5.
    const Sampling cases[] = {
        {"nearest up", "long", iota(2), 0, 0, 0, "long", 4, {0, 0, 1, 1}},
        {"nearest down", "long", iota(4), 0, 0, 0, "long", 2, {0, 2}},
        {"nearest 5 into 3", "long", iota(5), 0, 0, 0, "long", 3, {0, 1, 3}},
        {"nearest backwards", "long", iota(4), kSrc, 3, 0, "long", 4, {3, 2, 1, 0}},
        {"nearest backwards down", "long", iota(10), kSrc, 9, 0, "long", 5, {9, 7, 5, 3, 1}},
        {"one destination cell reads the range start", "long", iota(5), kSrc, 2, 4, "long", 1, {2}},
        {"one source cell is repeated", "long", {7}, 0, 0, 0, "long", 3, {7, 7, 7}},
        {"interpolated one destination cell", "float64", iota(5), kSrc | kInterp, 3, 4, "float64", 1, {3}},
        {"interpolated one source cell", "float64", {0.25}, kInterp, 0, 0, "float64", 3, {0.25, 0.25, 0.25}},
        // The truncated 16.16 step leaves the last sample just short of the last source cell.
        {"char bilinear into 4", "char", {0, 255}, kInterp, 0, 0, "char", 4, {0, 84, 169, 254}},
        {"char bilinear into 3", "char", {0, 255}, kInterp, 0, 0, "char", 3, {0, 127, 255}},
        {"char bilinear into long", "char", {0, 255}, kInterp, 0, 0, "long", 3, {0, 127, 255}},
        // The fixed-point path keeps the fraction of the interpolated char.
        {"char bilinear into float32", "char", {0, 255}, kInterp, 0, 0, "float32", 3, {0, 0.5, 1.0}},
        {"char bilinear into float64", "char", {0, 255}, kInterp, 0, 0, "float64", 3,
         {0, 127.5 * (1.0 / 255.0), 255.0 * (1.0 / 255.0)}},
        {"float64 bilinear backwards", "float64", iota(10, 10), kSrc | kInterp, 9, 0, "float64", 5,
         {90, 67.5, 45, 22.5, 0}},
        {"long bilinear", "long", {0, 100}, kInterp, 0, 0, "long", 5, {0, 25, 50, 75, 100}},
        {"float32 bilinear into char", "float32", {0, 1}, kInterp, 0, 0, "char", 3, {0, 127, 255}},
        {"equal spans copy exactly", "float64", {0.1, 0.7, -3}, kInterp, 0, 0, "float64", 3, {0.1, 0.7, -3}},
    };
    for (const Sampling &c : cases) {
        SCOPED_TRACE(c.name);
        kvd_matrix *src = row(c.from, c.source);
        // The destination has a single dimension as well, so dimension 0 alone decides each
        // result.
        kvd_matrix *dst = new_matrix(c.to, 1, {c.width});
        Freer fs{src}, fd{dst};
        kvd_matrix_frommatrix_info r = record(c.flags);
        r.srcdimstart[0] = c.start;
        r.srcdimend[0] = c.end;
        ASSERT_EQ(kvd_matrix_frommatrix(dst, src, &r), KVD_ERR_NONE);
        // The comparison is exact, with no tolerance. Expected values that are not round are
        // therefore written as the same products the conversion computes, such as 127.5 * (1.0 /
        // 255.0).
        EXPECT_EQ(values(dst), c.expected);
    }
}

// Spans above 8096 take the double-precision path: char into float32 then gives multiples of 1/255.
TEST_F(MatrixTest, BilinearAboveTheFixedPointLimitUsesDoublePrecision) {
    // The destination height alone crosses the limit here: the width stays 3 and the source is
    // 2x1. One large span in either dimension is enough to change the path for the whole copy, and
    // 8096 itself still counts as fixed point.
    for (long tall : {8096L, 8097L}) {
        SCOPED_TRACE(tall);
        kvd_matrix *src = new_matrix("char", 1, {2, 1});
        kvd_matrix *f32 = new_matrix("float32", 1, {3, tall});
        kvd_matrix *c8 = new_matrix("char", 1, {3, tall});
        Freer a{src}, b{f32}, c{c8};
        put(src, {1, 0}, 0, 255);
        kvd_matrix_frommatrix_info r = record(kInterp);
        ASSERT_EQ(kvd_matrix_frommatrix(f32, src, &r), KVD_ERR_NONE);
        ASSERT_EQ(kvd_matrix_frommatrix(c8, src, &r), KVD_ERR_NONE);
        // The middle sample is 127.5. The double path cuts it to the char 127 before the table
        // lookup, giving 127 / 255, while fixed point keeps the fraction and gives exactly 0.5.
        const double middle = tall > 8096 ? double(_c2ftab[127]) : 0.5;
        // The source has one row, so all destination rows are equal; the last one shows that the
        // copy ran through the full height.
        for (long y : {0L, tall - 1}) {
            EXPECT_EQ(get(f32, {0, y}), 0.0);
            EXPECT_EQ(get(f32, {1, y}), middle);
            EXPECT_EQ(get(f32, {2, y}), 1.0);
            // Into char the fraction is dropped on both paths, so 127.5 gives 127 at either
            // height.
            EXPECT_EQ(get(c8, {1, y}), 127);
            EXPECT_EQ(get(c8, {2, y}), 255);
        }
    }
}

// Nearest sampling beyond the limit accumulates double positions.
TEST_F(MatrixTest, NearestAboveTheFixedPointLimit) {
    // 9000 cells exceed the limit of 8096. The step is 9000 / 3 = 3000, and as each value is its
    // own column, the result lists the positions read.
    kvd_matrix *src = row("long", iota(9000));
    kvd_matrix *dst = new_matrix("long", 1, {3});
    Freer a{src}, b{dst};
    ASSERT_EQ(kvd_matrix_frommatrix(dst, src, nullptr), KVD_ERR_NONE);
    EXPECT_EQ(values(dst), (std::vector<double>{0, 3000, 6000}));
}

// Both axes at once: a 2x2 char image doubled.
TEST_F(MatrixTest, BilinearInTwoDimensions) {
    // Three samples over two cells fall at 0, 0.5 and 1 on each axis, so the destination has the
    // four source cells at its corners and blends between them.
    kvd_matrix *src = new_matrix("char", 1, {2, 2});
    kvd_matrix *dst = new_matrix("float64", 1, {3, 3});
    Freer a{src}, b{dst};
    put(src, {0, 0}, 0, 0);
    put(src, {1, 0}, 0, 100);
    put(src, {0, 1}, 0, 200);
    put(src, {1, 1}, 0, 40);
    kvd_matrix_frommatrix_info r = record(kInterp);
    ASSERT_EQ(kvd_matrix_frommatrix(dst, src, &r), KVD_ERR_NONE);
    // The weighted sum has 16 fraction bits; the middle sample weighs every cell 128 x 128.
    auto value = [](double sum) { return sum * (1.0 / 65536.0) * (1.0 / 255.0); };
    // Each axis weighs its two cells in 256ths, so halfway is 128. The four cells add up to 340,
    // and 340 * 128 * 128 / 65536 = 85, which is then scaled by 1 / 255.
    EXPECT_EQ(get(dst, {1, 1}), value((0 + 100 + 200 + 40) * 128.0 * 128.0));
    // On an edge one axis lies exactly on a cell and carries the full weight 256, so only two
    // cells contribute: 100 * 128 * 256 / 65536 = 50.
    EXPECT_EQ(get(dst, {1, 0}), value((0 + 100) * 128.0 * 256.0));
    EXPECT_EQ(get(dst, {0, 1}), value((0 + 200) * 256.0 * 128.0));
    // The step of 0.5 is exact in 16.16 fixed point, so the last sample lands on the last cell
    // with full weight, unlike the step of one third in the row cases.
    EXPECT_EQ(get(dst, {2, 2}), value(40 * 256.0 * 256.0));
}

}  // namespace
