// The vector functions: their values, null alpha, strides (negative and 0), the contiguous
// blocks against the element-by-element definition, and overlapping vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kvd_op_vector.h"

namespace {

using Vec = std::vector<double>;
using VecF = std::vector<float>;

// Checks scaling, scaled addition, dot product and exchange of vectors given as a pointer and a
// stride. Strides count scalars, so a contiguous complex vector has stride 2 while its length
// counts complex numbers. Scaled results go to a separate descriptor, the dot product to a plain
// pointer, and an exchange changes both vectors in place. The later tests turn to lengths of 0 or
// less, unusual strides, and outputs that overlap an input, where the order of reads and stores
// decides the result.
TEST(Vector, RealValues) {
    double alpha = 2.5;
    Vec x = {1, -2, 4}, y = {10, 20, 30}, out(3);
    kvd_op_vecdesc dx{x.data(), 1}, dy{y.data(), 1}, dout{out.data(), 1};
    kvd_op_vector_axpy_float64(3, &alpha, &dx, &dy, &dout);
    EXPECT_EQ(out, (Vec{12.5, 15, 40}));
    kvd_op_vector_ax_float64(3, &alpha, &dx, nullptr, &dout);
    EXPECT_EQ(out, (Vec{2.5, -5, 10}));
    // The start value would show if the product were added to r instead of replacing it: 10 - 40 +
    // 120 = 90.
    double r = -1;
    kvd_op_vector_dotprod_float64(3, &r, &dx, &dy);
    EXPECT_EQ(r, 10 - 40 + 120);
    // An exchange has no factor, as scaling has no second vector; nullptr fills the unused place.
    kvd_op_vector_swap_float64(3, nullptr, &dx, &dy);
    EXPECT_EQ(x, (Vec{10, 20, 30}));
    EXPECT_EQ(y, (Vec{1, -2, 4}));
}

// Summed in float, 1e8 + 1 rounds back to 1e8 and the total would be 0. In double the 1 survives.
TEST(Vector, Float32GoesThroughDouble) {
    VecF x = {1e8f, 1, -1e8f}, y = {1, 1, 1};
    kvd_op_vecdesc dx{x.data(), 1}, dy{y.data(), 1};
    double r = 0;
    kvd_op_vector_dotprod_float32(3, &r, &dx, &dy);
    EXPECT_EQ(r, 1.0);
    // A null alpha copies the values unchanged.
    VecF v = {0.1f, -3.75f, 1e-30f}, w(3);
    kvd_op_vecdesc dv{v.data(), 1}, dw{w.data(), 1};
    kvd_op_vector_ax_float32(3, nullptr, &dv, nullptr, &dw);
    EXPECT_EQ(w, v);
}

TEST(Vector, ComplexValues) {
    // (1+2i, 3+4i) times i, contiguous (stride 2).
    double alpha[2] = {0, 1};
    Vec x = {1, 2, 3, 4}, y(4);
    kvd_op_vecdesc dx{x.data(), 2}, dy{y.data(), 2};
    kvd_op_vector_ax_float64_complex(2, alpha, &dx, nullptr, &dy);
    EXPECT_EQ(y, (Vec{-2, 1, -4, 3}));

    Vec w = {10, 20, 30, 40}, out(4);
    kvd_op_vecdesc dw{w.data(), 2}, dout{out.data(), 2};
    // Multiplying by i turns (1, 2) into (-2, 1) and (3, 4) into (-4, 3), to which w is added: -2
    // + 10 = 8, 1 + 20 = 21.
    kvd_op_vector_axpy_float64_complex(2, alpha, &dx, &dw, &dout);
    EXPECT_EQ(out, (Vec{8, 21, 26, 43}));
    // A null alpha counts as 1 here too, so the result is the plain sum.
    kvd_op_vector_axpy_float64_complex(2, nullptr, &dx, &dw, &dout);
    EXPECT_EQ(out, (Vec{11, 22, 33, 44}));

    // Not conjugated: i times i.
    VecF u = {0, 1}, v = {0, 1};
    kvd_op_vecdesc du{u.data(), 2}, dv{v.data(), 2};
    double r[2] = {7, 7};
    // A conjugated product would give +1 in the real part.
    kvd_op_vector_dotprod_float32_complex(1, r, &du, &dv);
    EXPECT_EQ(r[0], -1.0);
    EXPECT_EQ(r[1], 0.0);

    // x and w still hold their first values, because the results so far went to y and out.
    kvd_op_vector_swap_float64_complex(2, nullptr, &dx, &dw);
    EXPECT_EQ(x, (Vec{10, 20, 30, 40}));
    EXPECT_EQ(w, (Vec{1, 2, 3, 4}));
}

TEST(Vector, EmptyAndNegativeCountsTouchNothingButTheResult) {
    // A negative count is treated like 0: no element is touched. A dot product over nothing is
    // still a result, so 0 is stored, in both parts for the complex form.
    for (long n : {0L, -5L}) {
        SCOPED_TRACE(n);
        Vec x = {1, 2}, y = {3, 4};
        kvd_op_vecdesc dx{x.data(), 1}, dy{y.data(), 1};
        double r[2] = {7, 7};
        kvd_op_vector_dotprod_float64(n, r, &dx, &dy);
        EXPECT_EQ(r[0], 0.0);
        kvd_op_vector_dotprod_float64_complex(n, r, &dx, &dy);
        EXPECT_EQ(r[0], 0.0);
        EXPECT_EQ(r[1], 0.0);
        kvd_op_vector_swap_float64(n, nullptr, &dx, &dy);
        kvd_op_vector_ax_float64(n, nullptr, &dx, nullptr, &dy);
        kvd_op_vector_axpy_float64_complex(n, nullptr, &dx, &dx, &dy);
        EXPECT_EQ(x, (Vec{1, 2}));
        EXPECT_EQ(y, (Vec{3, 4}));
    }
}

TEST(Vector, StridesNegativeAndZero) {
    Vec x = {1, 2, 3}, y = {0, 0, 0, 0, 0, 0};
    double two = 2;
    // The pointer names element 0 of the walk, so a vector read backwards has to point at its last
    // cell. Doubled, 3, 2, 1 lands as 6, 4, 2 in cells 0, 2 and 4.
    kvd_op_vecdesc back{x.data() + 2, -1}, every_other{y.data(), 2};
    kvd_op_vector_ax_float64(3, &two, &back, nullptr, &every_other);
    EXPECT_EQ(y, (Vec{6, 0, 4, 0, 2, 0}));
    // Stride 0 reads the same cell each time: 2 * 1 + 1 = 3 goes to the first three cells, and the
    // rest of y keeps its earlier values.
    kvd_op_vecdesc first{x.data(), 0}, ones{y.data(), 1};
    Vec z = {1, 1, 1};
    kvd_op_vecdesc dz{z.data(), 1};
    kvd_op_vector_axpy_float64(3, &two, &first, &dz, &ones);
    EXPECT_EQ(y, (Vec{3, 3, 3, 0, 2, 0}));
}

// The definition, element by element in index order on the same memory.
void axpy_definition(long n, double a, double *x, long sx, double *y, long sy, double *o, long so) {
    // Index order matters when o overlaps x: with o one cell ahead, each store becomes the x of
    // the next step. The fma rounds once, and the tested function has to do the same.
    for (long i = 0; i < n; i++) o[i * so] = std::fma(a, x[i * sx], y[i * sy]);
}

TEST(Vector, ContiguousBlocksEqualTheDefinitionAlsoWhenShifted) {
    // Lengths up to 33 give every remainder, with and without a whole block before it, for blocks
    // of up to 16 elements.
    for (long n = 0; n <= 33; n++)
        for (long shift : {0L, 1L, -1L, 3L}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " out shifted by " << shift);
            // x starts at cell 4, which leaves room on both sides: the shifts -1 to 3 write
            // between cell 3 and cell n + 6.
            Vec mem(n + 8), ref;
            for (size_t i = 0; i < mem.size(); i++) mem[i] = std::sin(double(i) + 0.25) * 3;
            // The extra element keeps the vector non-empty when n is 0.
            Vec other(n + 1);
            for (long i = 0; i <= n; i++) other[i] = 1.0 / (i + 1.5);
            // The copy must be taken before either version runs, since both overwrite their own
            // input.
            ref = mem;
            const double a = 0.3;
            axpy_definition(n, a, ref.data() + 4, 1, other.data(), 1, ref.data() + 4 + shift, 1);
            kvd_op_vecdesc dx{mem.data() + 4, 1}, dy{other.data(), 1}, dout{mem.data() + 4 + shift, 1};
            double alpha = a;
            kvd_op_vector_axpy_float64(n, &alpha, &dx, &dy, &dout);
            // The whole buffer is compared byte by byte, so a stray write before or after the
            // output also fails.
            EXPECT_EQ(std::memcmp(mem.data(), ref.data(), mem.size() * sizeof(double)), 0);
        }
}

// The complex real part goes out before the imaginary part of y is read: with out one scalar
// ahead of y, y's imaginary part is the real part just stored.
TEST(Vector, ComplexAxpyStoresTheRealPartFirst) {
    Vec mem = {0, 5, 7, 0};  // y = (5, 7) at 1, out at 2
    Vec x = {1, 0};
    kvd_op_vecdesc dx{x.data(), 2}, dy{mem.data() + 1, 2}, dout{mem.data() + 2, 2};
    // If both parts of y were read before the first store, the last cell would be 0 + 7 = 7.
    kvd_op_vector_axpy_float64_complex(1, nullptr, &dx, &dy, &dout);
    // out.re = 1 + 5 lands where y.im was; out.im = 0 + 6.
    EXPECT_EQ(mem, (Vec{0, 5, 6, 6}));
}

}  // namespace
