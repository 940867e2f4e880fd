// Element conversions of a copy between the four element types, one value at a time.
#include <cmath>
#include <limits>

#include "copy_support.h"

using namespace matrixtest;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct Conversion {
    const char *from;
    double value;
    const char *to;
    double expected;
};

TEST_F(MatrixTest, ConversionsBetweenElementTypes) {
    const Conversion cases[] = {
        // Into char floats are limited to 0..1 and truncated after scaling; NaN gives 0.
        {"float32", 1.5, "char", 255},
        {"float32", -0.2, "char", 0},
        {"float32", 0.5, "char", 127},
        {"float32", 0.6, "char", 153},
        {"float32", kNaN, "char", 0},
        {"float32", -kInf, "char", 0},
        {"float64", 1.5, "char", 255},
        {"float64", 0.5, "char", 127},
        {"float64", 0.6, "char", 153},
        {"float64", kNaN, "char", 0},
        // long into char keeps the low 8 bits.
        {"long", 300, "char", 44},
        {"long", -1, "char", 255},
        {"long", 256, "char", 0},
        {"char", 255, "float32", 1.0},
        {"char", 255, "float64", 1.0},
        {"char", 51, "float64", 51.0 / 255.0},
        {"char", 200, "long", 200},
        // Into long floats are truncated toward zero and saturate; NaN gives 0.
        {"float32", 2.7, "long", 2},
        {"float32", -2.7, "long", -2},
        {"float64", 2.7, "long", 2},
        {"float64", -2.7, "long", -2},
        {"float32", 3e9, "long", 2147483647},
        {"float32", -3e9, "long", -2147483648.0},
        {"float64", 2147483647.9, "long", 2147483647},
        {"float64", -2147483648.9, "long", -2147483648.0},
        {"float64", kInf, "long", 2147483647},
        {"float32", kNaN, "long", 0},
        {"float64", kNaN, "long", 0},
        {"long", 16777217, "float32", 16777216},
        {"float64", 0.1, "float32", double(0.1f)},
        {"float32", 0.1, "float64", double(0.1f)},
        {"long", -5, "float64", -5},
    };
    for (const Conversion &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + std::to_string(c.value) + " into " + c.to);
        // A row samples (its second axis has one cell); a square copies at unit scale.
        for (long rows : {1, 2}) {
            kvd_matrix *src = new_matrix(c.from, 1, {2, rows});
            kvd_matrix *dst = new_matrix(c.to, 1, {2, rows});
            Freer fs{src}, fd{dst};
            for (long y = 0; y < rows; y++)
                for (long x = 0; x < 2; x++) put(src, {x, y}, 0, c.value);
            ASSERT_EQ(kvd_matrix_frommatrix(dst, src, nullptr), KVD_ERR_NONE);
            for (long y = 0; y < rows; y++)
                for (long x = 0; x < 2; x++) EXPECT_EQ(get(dst, {x, y}), c.expected) << x << "," << y;
        }
    }
}

// The conversion tables are what char sources read into floating-point destinations.
TEST_F(MatrixTest, CharIntoFloatReadsTheTables) {
    std::vector<double> all;
    for (int c = 0; c < 256; c++) all.push_back(c);
    kvd_matrix *src = row("char", all);
    kvd_matrix *f32 = new_matrix("float32", 1, {256});
    kvd_matrix *f64 = new_matrix("float64", 1, {256});
    Freer a{src}, b{f32}, c{f64};
    ASSERT_EQ(kvd_matrix_frommatrix(f32, src, nullptr), KVD_ERR_NONE);
    ASSERT_EQ(kvd_matrix_frommatrix(f64, src, nullptr), KVD_ERR_NONE);
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(reinterpret_cast<float *>(f32->data)[i], _c2ftab[i]) << i;
        EXPECT_EQ(reinterpret_cast<double *>(f64->data)[i], _c2dtab[i]) << i;
    }
}

}  // namespace
