// Reduction to upper-triangular form with its pivot rule and exchange count, and the determinant,
// diagonal product and trace built on it.
#include <string>
#include <utility>

#include "la/la_support.h"

namespace latest {
namespace {

// Runs reduction and the scalar operators built on it on small matrices whose results can be
// worked out by hand, and on random ones compared with a reference written out in the test. Most
// tests go through calc(), which takes the operator, its inputs and an output matrix; reduced()
// supplies that output, and determinant() passes none because the values stay in the operator.
// After a run the exchange count is read from the operator object. A few tests call the
// calculation kernels directly, with in-place memory or without an operator object.
class Tri : public LaFixture {
  protected:
    kvd_la_uppertri *tri() { return op<kvd_la_uppertri>("kvd_la_uppertri"); }

    // Reduces m into a fresh matrix of its shape.
    kvd_matrix *reduced(kvd_la_uppertri *t, kvd_matrix *m, kvd_err want = 0) {
        // dim[0] counts columns and dim[1] rows. Type, plane count and size are all copied from m,
        // since a difference in any of them is refused.
        kvd_matrix *out = matrix(m->info.type, m->info.planecount, {m->info.dim[0], m->info.dim[1]});
        EXPECT_EQ(calc(t, {m}, out), want);
        return out;
    }

    // A negative thresh means "leave the operator's default", so that 0 can still be passed as a
    // real threshold.
    std::vector<double> determinant(kvd_matrix *m, kvd_err want = 0, double thresh = -1) {
        void *d = op("kvd_la_determinant");
        if (thresh >= 0) kvd_attr_setfloat(d, gensym("thresh"), thresh);
        EXPECT_EQ(calc(d, {m}, nullptr), want);
        return result(d);
    }
};

using Rows = std::vector<std::vector<double>>;

struct Pivoting {
    const char *name;
    // An initializer_list does not own its elements. The cases are therefore initialized in place
    // in a local table; a list assigned later from a temporary would refer to an array that is
    // gone.
    std::initializer_list<std::initializer_list<double>> in;
    Rows out;
    long swaps;
};

// For step k the search starts at row k of column k and goes down to the first element that
// reaches the threshold, whose row is exchanged with row k. Step k uses up both row k and column
// k, even when no pivot is found: in (0, 1; 0, 2) the second step looks at the 2 in row 1, not at
// the 1 above it.
TEST_F(Tri, PivotIsTheFirstUsableElementAtOrBelowTheDiagonal) {
    // In the 3 x 3 case the exchange brings 1e-3 to the top and the factor is -1000. The row with
    // 1e-12 is skipped as already zero; the row with 7 gets the multiplier -7000, giving 1 - 7000
    // = -6999 in its last column. The second step then adds -1 times the row (1e-12, 1, 0), which
    // is why the expected first cell is two nested fma calls and not a plain 0.
    const Pivoting cases[] = {
        {"zero pivot exchanged", {{0, 1}, {1, 1}}, {{1, 1}, {0, 1}}, 1},
        // Row 1 (1e-3) is taken, not the largest, row 2 (7); 1e-12 below the pivot stays.
        {"first usable, not largest",
         {{1e-12, 1, 0}, {1e-3, 0, 1}, {7, 1, 1}},
         {{1e-3, 0, 1}, {1e-12, 1, 0}, {std::fma(-1.0, 1e-12, std::fma(-7000.0, 1e-3, 7.0)), 0, -6999}},
         1},
        {"column without a pivot is skipped", {{0, 1}, {0, 2}}, {{0, 1}, {0, 2}}, 0},
        {"no usable element at all: a copy", {{1e-10, 0}, {0, -1e-10}}, {{1e-10, 0}, {0, -1e-10}}, 0},
        {"wide input reduced over all columns", {{2, 4, 6}, {1, 3, 5}}, {{2, 4, 6}, {0, 1, 2}}, 0},
    };
    for (const Pivoting &c : cases) {
        SCOPED_TRACE(c.name);
        kvd_la_uppertri *t = tri();
        kvd_matrix *in = real(_kvd_sym_float64, c.in);
        kvd_matrix *out = reduced(t, in);
        EXPECT_EQ(t->swapcount, c.swaps);
        // The count has to agree whether it is read from the struct or as an attribute.
        EXPECT_EQ(kvd_attr_getlong(t, gensym("swapcount")), c.swaps);
        // The comparison is exact, so an expected value must be formed with the same roundings as
        // the reduction.
        EXPECT_EQ(rows_of(out), c.out);
    }
}

// The matrix needs an exchange and would come out as (1, 1; 0, 1), so work done in the input
// itself would show.
TEST_F(Tri, InputStaysAsItWas) {
    kvd_matrix *in = real(_kvd_sym_float64, {{0, 1}, {1, 1}});
    reduced(tri(), in);
    EXPECT_EQ(rows_of(in), (Rows{{0, 1}, {1, 1}}));
}

// With threshold 0 even a 0 counts as usable, because the test is "at least". No exchange happens,
// the factor -1/0 is infinite, and the last cell becomes infinite or NaN.
TEST_F(Tri, ThresholdZeroTakesEveryPivot) {
    kvd_la_uppertri *t = tri();
    kvd_attr_setfloat(t, gensym("thresh"), 0.0);
    kvd_matrix *out = reduced(t, real(_kvd_sym_float64, {{0, 1}, {1, 1}}));
    EXPECT_EQ(t->swapcount, 0);
    EXPECT_FALSE(std::isfinite(get(out, 1, 1)));
}

// Parts are tested one by one: (0, 2^-10) is usable, (8e-10, 8e-10) is not although its modulus
// is above 1e-9.
TEST_F(Tri, ComplexPivotIsUsableWhenEitherPartIs) {
    // A power of two keeps the elimination exact. The squared modulus is 2^-20, so -1/p is 1024i,
    // and the cell below becomes 1 + 1024i * 2^-10 i = 1 - 1 = 0 without a rounding rest.
    const double small = std::ldexp(1.0, -10);
    kvd_la_uppertri *t = tri();
    kvd_matrix *out = reduced(t, complex(_kvd_sym_float64, {{{0, small}, {1, 0}}, {{1, 0}, {0, 0}}}));
    EXPECT_EQ(t->swapcount, 0);
    EXPECT_EQ(getc(out, 0, 0), cd(0, small));
    EXPECT_EQ(getc(out, 1, 0), cd(0, 0));

    t = tri();
    // The modulus is about 1.13e-9, but each part is below 1e-9, so the search goes on to (2, 0)
    // in row 1.
    out = reduced(t, complex(_kvd_sym_float64, {{{8e-10, 8e-10}, {1, 0}}, {{2, 0}, {0, 0}}}));
    EXPECT_EQ(t->swapcount, 1);
    EXPECT_EQ(getc(out, 0, 0), cd(2, 0));
}

// A refused call must not leave a count from an earlier run, nor a partly written output.
TEST_F(Tri, RefusalsLeaveTheOutputAndZeroTheCount) {
    struct Case {
        const char *name;
        zav_symbol **tin, **tout;
        long pin, pout;
        long cols, rows;
        kvd_err want;
    };
    // Each entry breaks one condition while the others hold. For example, 2 planes and 1 plane are
    // both accepted alone, but not together as input and output.
    const Case cases[] = {
        {"char", &_kvd_sym_char, &_kvd_sym_char, 1, 1, 2, 2, KVD_ERR_MISMATCH_TYPE},
        {"float32 into float64", &_kvd_sym_float32, &_kvd_sym_float64, 1, 1, 2, 2, KVD_ERR_MISMATCH_TYPE},
        {"three planes", &_kvd_sym_float64, &_kvd_sym_float64, 3, 3, 2, 2, KVD_ERR_MISMATCH_PLANE},
        {"planes differ", &_kvd_sym_float64, &_kvd_sym_float64, 2, 1, 2, 2, KVD_ERR_MISMATCH_PLANE},
        {"output of another size", &_kvd_sym_float64, &_kvd_sym_float64, 1, 1, 3, 2, KVD_ERR_MISMATCH_DIM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kvd_la_uppertri *t = tri();
        t->swapcount = 5;
        kvd_matrix *in = matrix(*c.tin, c.pin, {2, 2});
        kvd_matrix *out = matrix(*c.tout, c.pout, {c.cols, c.rows});
        // A known byte pattern makes a write to any part of the output visible, also one that
        // stores zeros.
        memset(out->data, 0x5a, size_t(out->info.size));
        EXPECT_EQ(calc(t, {in}, out), c.want);
        EXPECT_EQ(t->swapcount, 0);
        for (long i = 0; i < out->info.size; i++) ASSERT_EQ((unsigned char)out->data[i], 0x5a) << i;
    }
    kvd_la_uppertri *t = tri();
    kvd_matrix *in = matrix(_kvd_sym_float64, 1, {2, 2}), *out = matrix(_kvd_sym_float64, 1, {2, 2});
    // An input that has lost its data and an input list without a matrix are told apart by their
    // error codes.
    kvd_matrix_freedata(in);
    EXPECT_EQ(calc(t, {in}, out), KVD_ERR_INVALID_INPUT);
    EXPECT_EQ(calc(t, {}, out), KVD_ERR_INVALID_PTR);
}

// Random matrices reduced by the library and by the plain rule, contiguous and strided.
TEST_F(Tri, ReductionEqualsThePlainRuleBitForBit) {
    // The odd size 17 leaves a remainder after blocks of 2, 4, 8 or 16 cells, so both whole blocks
    // and leftovers are covered.
    for (zav_symbol *type : {_kvd_sym_float32, _kvd_sym_float64})
        for (long planes : {1L, 2L})
            for (long n : {3L, 17L}) {
                SCOPED_TRACE(testing::Message() << type->s_name << " planes " << planes << " n " << n);
                // Twice the columns are allocated so that every other one can form an n x n view
                // with gaps between its cells.
                kvd_matrix *wide = matrix(type, planes, {2 * n, n});
                randomize(wide, unsigned(n + planes));
                set(wide->info, wide->data, 0, 0, 0, 0.0);  // a first pivot to exchange
                // Both parts must be 0, because a complex element is usable as soon as one of them
                // reaches the threshold.
                if (planes == 2) set(wide->info, wide->data, 0, 0, 1, 0.0);
                // Only the description is copied; the data stays shared. Column c of the view is
                // column 2c of wide, and cell (0, 0) is common to both, so the zero set above is
                // also the view's first pivot.
                kvd_matrix_info strided = wide->info;
                strided.dim[0] = n;
                strided.dimstride[0] *= 2;

                // The rule, in double with rounding on every store.
                std::vector<std::vector<cd>> w(n, std::vector<cd>(n));
                for (long r = 0; r < n; r++)
                    for (long c = 0; c < n; c++)
                        w[r][c] = {get(strided, wide->data, r, c, 0),
                                   planes == 2 ? get(strided, wide->data, r, c, 1) : 0.0};
                long swaps = 0;
                // The limit 1e-9 is written out here and has to equal the operator's default,
                // since the test sets no threshold on t.
                auto usable = [](cd v) { return std::fabs(v.real()) >= 1e-9 || std::fabs(v.imag()) >= 1e-9; };
                // The arithmetic stays in double, and values are narrowed to the matrix type only
                // when stored. Narrowing earlier or later would change the last bits for float32.
                auto store = [&](cd v) { return cd(round_to(type, v.real()), round_to(type, v.imag())); };
                for (long k = 0; k < n; k++) {
                    if (!usable(w[k][k])) {
                        long j = k + 1;
                        while (j < n && !usable(w[j][k])) j++;
                        // Without a pivot the column stays as it is and the next step starts one
                        // row further down.
                        if (j == n) continue;
                        // Whole rows are exchanged, including the cells left of column k, which
                        // may hold small leftovers instead of zeros.
                        std::swap(w[k], w[j]);
                        swaps++;
                    }
                    const cd p = w[k][k];
                    cd f;
                    if (planes == 1) {
                        // The negated reciprocal is formed once for the pivot and multiplied into
                        // each row. Dividing by the pivot for each row would round differently and
                        // break the bitwise comparison.
                        f = -1.0 / p.real();
                    } else {
                        // This is -1/p written as (-re + im i) / (re * re + im * im). For p = 3 +
                        // 4i, d is 25 and f is (-0.12, 0.16).
                        const double d = std::fma(p.real(), p.real(), p.imag() * p.imag());
                        f = {-(p.real() / d), p.imag() / d};
                    }
                    for (long i = k + 1; i < n; i++) {
                        // An element below the threshold is left in place, so the result can hold
                        // tiny values below the diagonal.
                        if (!usable(w[i][k])) continue;
                        // The multiplier has to be taken before the inner loop, which overwrites
                        // w[i][k] when c reaches k.
                        const cd m = planes == 1 ? cd(f.real() * w[i][k].real()) : cmul(f, w[i][k]);
                        // The loop starts at column 0, not k, so that leftovers to the left take
                        // part as well. The real form rounds once in a single fma; the complex
                        // form rounds the product before the sum.
                        for (long c = 0; c < n; c++)
                            w[i][c] = planes == 1 ? store(std::fma(m.real(), w[k][c].real(), w[i][c].real()))
                                                  : store(w[i][c] + cmul(m, w[k][c]));
                    }
                }
                // The reference is flattened row by row, with real and imaginary part side by
                // side, to line up with cells_of().
                std::vector<double> want;
                for (auto &row : w)
                    for (cd v : row) {
                        want.push_back(v.real());
                        if (planes == 2) want.push_back(v.imag());
                    }

                // Through the operator, on a contiguous copy.
                kvd_matrix *in = matrix(type, planes, {n, n});
                // The copy has to be made before the kernel below overwrites wide->data in place.
                for (long r = 0; r < n; r++)
                    for (long c = 0; c < n; c++)
                        for (long p = 0; p < planes; p++)
                            set(in->info, in->data, r, c, p, get(strided, wide->data, r, c, p));
                kvd_la_uppertri *t = tri();
                kvd_matrix *out = reduced(t, in);
                EXPECT_EQ(t->swapcount, swaps);
                // A result of -1 means that no position differs.
                EXPECT_EQ(first_difference(cells_of(out->info, out->data), want), -1);

                // Through the kernel, in place on every other cell.
                long count = 0;
                // The plane count selects the kernel. The same memory is input and output, and the
                // exchange count comes back through the pointer instead of the operator's field.
                if (planes == 1)
                    kvd_la_uppertri_calculate_2d_real(t, &count, &strided, wide->data);
                else
                    kvd_la_uppertri_calculate_2d_complex(t, &count, &strided, wide->data);
                EXPECT_EQ(count, swaps);
                EXPECT_EQ(first_difference(cells_of(strided, wide->data), want), -1);
            }
}

// ---- determinant, diagonal product, trace ----

TEST_F(Tri, Determinants) {
    struct Case {
        const char *name;
        std::initializer_list<std::initializer_list<double>> rows;
        double want;
    };
    // The determinant is the diagonal product of the reduced matrix, negated for an odd exchange
    // count. (0, 1; 1, 0) becomes the identity after one exchange, hence -1. The 3 x 3 case
    // reduces to the diagonal 2, 3, 1, hence 6.
    const Case cases[] = {
        {"one exchange", {{0, 1}, {1, 0}}, -1.0},
        {"singular rows", {{1, 2}, {2, 4}}, 0.0},
        {"skipped column", {{0, 1}, {0, 2}}, 0.0},
        {"three by three", {{2, 0, 1}, {1, 3, 2}, {1, 1, 2}}, 6.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> r = determinant(real(_kvd_sym_float64, c.rows));
        ASSERT_EQ(r.size(), 1u);
        // A tolerance is needed because the 3 x 3 case uses the factor -1/3, which is not exact.
        EXPECT_NEAR(r[0], c.want, 1e-12);
    }
}

// The exchange gives the diagonal 1+i and 2i with product -2 + 2i, so the sign has to be turned in
// both parts.
TEST_F(Tri, ComplexDeterminantAfterAnExchangeIsNegated) {
    // det of (0, 2i; 1+i, 3) = -(2i)(1+i) = 2 - 2i, after one exchange.
    const std::vector<double> r =
        determinant(complex(_kvd_sym_float64, {{{0, 0}, {0, 2}}, {{1, 1}, {3, 0}}}));
    EXPECT_EQ(r, (std::vector<double>{2, -2}));
}

// With threshold 10 no element is usable, the matrix is only copied, and the product is 4 * 6 =
// 24. With the default, the second row becomes (0, 6 - 3.5), and 4 * 2.5 = 10 is the true
// determinant.
TEST_F(Tri, DeterminantHandsItsThresholdOn) {
    EXPECT_EQ(determinant(real(_kvd_sym_float64, {{4, 7}, {2, 6}}), 0, 10.0), (std::vector<double>{24}));
    EXPECT_EQ(determinant(real(_kvd_sym_float64, {{4, 7}, {2, 6}})), (std::vector<double>{10}));
}

TEST_F(Tri, ScalarOperatorRefusalsLeaveZeros) {
    kvd_matrix *wide = real(_kvd_sym_float64, {{1, 2, 3}, {4, 5, 6}});
    kvd_matrix *chars = matrix(_kvd_sym_char, 1, {2, 2});
    kvd_matrix *three = matrix(_kvd_sym_float64, 3, {2, 2});
    kvd_matrix *empty = matrix(_kvd_sym_float64, 2, {2, 2});
    kvd_matrix_freedata(empty);
    struct Case {
        const char *op;
        kvd_matrix *in;
        kvd_err want;
        long count;  // result count afterwards (it starts at what new gives)
    };
    // The counts differ with the reason for refusal. The trace reports 0 values when type, planes
    // or data are refused, but 1 when the size is; the determinant of the two-plane matrix without
    // data reports 2.
    const Case cases[] = {
        {"kvd_la_determinant", wide, KVD_ERR_MISMATCH_DIM, 1},
        {"kvd_la_determinant", chars, KVD_ERR_MISMATCH_TYPE, 1},
        {"kvd_la_determinant", three, KVD_ERR_MISMATCH_PLANE, 1},
        {"kvd_la_determinant", empty, KVD_ERR_INVALID_INPUT, 2},
        {"kvd_la_trace", wide, KVD_ERR_MISMATCH_DIM, 1},
        {"kvd_la_trace", chars, KVD_ERR_MISMATCH_TYPE, 0},
        {"kvd_la_trace", three, KVD_ERR_MISMATCH_PLANE, 0},
        {"kvd_la_trace", empty, KVD_ERR_INVALID_INPUT, 0},
        {"kvd_la_diagproduct", chars, KVD_ERR_MISMATCH_TYPE, 0},
        {"kvd_la_diagproduct", empty, KVD_ERR_INVALID_INPUT, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.op << " " << c.want);
        void *o = op(c.op);
        const std::string name = c.op;
        // The three operators are separate struct types, so the pointer to their result array is
        // chosen by name.
        double *vals = name == "kvd_la_determinant" ? static_cast<kvd_la_determinant *>(o)->result
                       : name == "kvd_la_trace"     ? static_cast<kvd_la_trace *>(o)->result
                                                    : static_cast<kvd_la_diagproduct *>(o)->result;
        // Values left by an earlier calculation.
        vals[0] = vals[1] = 9.0;
        EXPECT_EQ(calc(o, {c.in}, nullptr), c.want);
        EXPECT_EQ(vals[0], 0.0);
        // Both slots are cleared, also when the reported count is 0 or 1.
        EXPECT_EQ(vals[1], 0.0);
        EXPECT_EQ(static_cast<long>(result(o).size()), c.count);
    }
    EXPECT_EQ(calc(op("kvd_la_trace"), {}, nullptr), KVD_ERR_INVALID_PTR);
}

// Both operators are used again for matrices of other types, sizes and plane counts, so each run
// has to start afresh. The 9s beside the diagonal would spoil the values if they were read.
TEST_F(Tri, DiagonalProductAndTrace) {
    kvd_la_diagproduct *dp = op<kvd_la_diagproduct>("kvd_la_diagproduct");
    kvd_la_trace *tr = op<kvd_la_trace>("kvd_la_trace");
    kvd_matrix *sq = real(_kvd_sym_float32, {{2, 9, 9}, {9, 3, 9}, {9, 9, 4}});
    ASSERT_EQ(calc(dp, {sq}, nullptr), 0);
    EXPECT_EQ(result(dp), (std::vector<double>{24}));
    ASSERT_EQ(calc(tr, {sq}, nullptr), 0);
    EXPECT_EQ(result(tr), (std::vector<double>{9}));

    // No size check for the diagonal product: (0, 0) and (1, 1) of a 3 x 2 matrix.
    ASSERT_EQ(calc(dp, {real(_kvd_sym_float64, {{2, 5, 5}, {5, 3, 5}})}, nullptr), 0);
    EXPECT_EQ(result(dp), (std::vector<double>{6}));

    // (1+2i)(3+4i) = 3 - 8 + (4 + 6)i = -5 + 10i, a complex product and not one taken plane by
    // plane. The number of results follows the plane count.
    kvd_matrix *c = complex(_kvd_sym_float64, {{{1, 2}, {0, 0}}, {{0, 0}, {3, 4}}});
    ASSERT_EQ(calc(dp, {c}, nullptr), 0);
    EXPECT_EQ(result(dp), (std::vector<double>{-5, 10}));
    ASSERT_EQ(calc(tr, {c}, nullptr), 0);
    EXPECT_EQ(result(tr), (std::vector<double>{4, 6}));
}

// The kernels run here without an operator object. The 7s in r must be replaced, by 1 before
// multiplying and by 0 before adding.
TEST_F(Tri, DiagonalKernelsStartFromTheirNeutralValue) {
    kvd_matrix *c = complex(_kvd_sym_float32, {{{1, 2}, {0, 0}}, {{0, 0}, {3, 4}}});
    double r[2] = {7, 7};
    kvd_la_diagproduct_calculate_2d_complex(nullptr, r, &c->info, c->data);
    EXPECT_EQ(r[0], -5.0);
    EXPECT_EQ(r[1], 10.0);
    kvd_la_trace_calculate_2d_complex(nullptr, r, &c->info, c->data);
    EXPECT_EQ(r[0], 4.0);
    EXPECT_EQ(r[1], 6.0);
    // The real kernels do not process char cells, so just the starting value is left: 1 for the
    // product and 0 for the sum.
    kvd_matrix *chars = matrix(_kvd_sym_char, 1, {2, 2});
    kvd_la_diagproduct_calculate_2d_real(nullptr, r, &chars->info, chars->data);
    EXPECT_EQ(r[0], 1.0);
    kvd_la_trace_calculate_2d_real(nullptr, r, &chars->info, chars->data);
    EXPECT_EQ(r[0], 0.0);
}

}  // namespace
}  // namespace latest
