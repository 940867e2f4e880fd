// The matrix product: resizing of the output, the order of its checks, real and complex values,
// the blocked kernel against the plain definition, and outputs that are also inputs.
#include <tuple>

#include "la/la_support.h"

namespace latest {
namespace {

// Checks the matrix product through matrix_calc and, where a matrix cannot express the wanted
// layout, by calling the kernels directly. Hand-worked values cover the small cases; the larger
// ones compare each cell bit for bit with product_of, the plain loop in the fixture. Sizes are
// given as columns, then rows, so the product takes its columns from b and its rows from a. The
// operator resizes its output first, and several tests depend on that, above all those whose
// output is also an input.
class Mult : public LaFixture {
  protected:
    void SetUp() override {
        LaFixture::SetUp();
        mult_ = op("kvd_la_mult");
    }
    kvd_err mult(void *a, void *b, void *p) { return calc(mult_, {a, b}, p); }
    void *mult_ = nullptr;
};

TEST_F(Mult, OutputIsResizedToTheProductAndReceivesIt) {
    kvd_matrix *a = real(_kvd_sym_float64, {{1, 2, 3}, {4, 5, 6}});
    kvd_matrix *b = real(_kvd_sym_float64, {{1, 0, 2, -1}, {0, 1, 1, 2}, {3, 1, 0, 1}});
    // One by one, so only a resize by the operator can make room for the 4 x 2 result.
    kvd_matrix *p = matrix(_kvd_sym_float64, 1, {1, 1});
    ASSERT_EQ(mult(a, b, p), 0);
    EXPECT_EQ(p->info.dim[0], 4);
    EXPECT_EQ(p->info.dim[1], 2);
    // The first cell is 1*1 + 2*0 + 3*3 = 10, the one beside it 1*0 + 2*1 + 3*1 = 5.
    const std::vector<std::vector<double>> want = {{10, 5, 4, 6}, {22, 11, 13, 12}};
    EXPECT_EQ(rows_of(p), want);
}

// What each refusal leaves: the output resized or not, in the order resize, data, type, planes,
// sizes.
struct Refusal {
    const char *name;
    zav_symbol **ta, **tb, **tp;
    long pa, pb, pp;
    // Only the inner sizes vary: a always has 2 rows and b 4 columns, so a product that is resized
    // is always 4 x 2.
    long acols, brows;
    bool nodata_a, nodata_p;
    kvd_err want;
    long pcols_after;  // the output starts 1 x 1
};

TEST_F(Mult, RefusalsComeInTheirOrderAfterTheResize) {
    zav_symbol **f32 = &_kvd_sym_float32, **f64 = &_kvd_sym_float64, **chr = &_kvd_sym_char;
    // Rows with two faults fix the order of the checks: in the first, the missing data is reported
    // and not the wrong type. The last column tells whether the resize took place: 4 when the
    // inner sizes agree, even though the call is refused, and 1 when they differ.
    const Refusal cases[] = {
        {"input without data, and a wrong type", f32, f32, f64, 1, 1, 1, 3, 3, true, false,
         KVD_ERR_INVALID_INPUT, 4},
        {"output without data", f64, f64, f64, 1, 1, 1, 1, 1, false, true, KVD_ERR_INVALID_OUTPUT, 4},
        {"float64 output behind float32 inputs", f32, f32, f64, 1, 1, 1, 3, 3, false, false,
         KVD_ERR_MISMATCH_TYPE, 4},
        {"char inputs", chr, chr, chr, 1, 1, 1, 3, 3, false, false, KVD_ERR_MISMATCH_TYPE, 4},
        {"inputs of different types", f64, f32, f32, 1, 1, 1, 3, 3, false, false, KVD_ERR_MISMATCH_TYPE, 4},
        {"three planes", f64, f64, f64, 3, 3, 3, 3, 3, false, false, KVD_ERR_MISMATCH_PLANE, 4},
        {"output planes differ", f64, f64, f64, 2, 2, 1, 3, 3, false, false, KVD_ERR_MISMATCH_PLANE, 4},
        {"plane mismatch before size mismatch", f64, f64, f64, 1, 2, 1, 3, 2, false, false,
         KVD_ERR_MISMATCH_PLANE, 1},
        {"inner sizes differ", f64, f64, f64, 1, 1, 1, 3, 2, false, false, KVD_ERR_MISMATCH_DIM, 1},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        kvd_matrix *a = matrix(*c.ta, c.pa, {c.acols, 2});
        kvd_matrix *b = matrix(*c.tb, c.pb, {4, c.brows});
        // Without data only when it already has its final size: a resize would give it storage.
        kvd_matrix *p = matrix(
            *c.tp, c.pp, c.nodata_p ? std::initializer_list<long>{4, 2} : std::initializer_list<long>{1, 1});
        // Freed only after creation, so the sizes, type and planes stay in place and only the data
        // is missing.
        if (c.nodata_a) kvd_matrix_freedata(a);
        if (c.nodata_p) kvd_matrix_freedata(p);
        EXPECT_EQ(mult(a, b, p), c.want);
        EXPECT_EQ(p->info.dim[0], c.pcols_after);
        // The rows go with the columns: 1 if the output kept its size, 2 if it was resized.
        EXPECT_EQ(p->info.dim[1], c.pcols_after == 1 ? 1 : 2);
    }
}

TEST_F(Mult, MissingObjectsAnswerInvalidPointer) {
    kvd_matrix *a = real(_kvd_sym_float64, {{1}});
    EXPECT_EQ(mult(a, nullptr, a), KVD_ERR_INVALID_PTR);  // the list has one entry only
    EXPECT_EQ(calc(mult_, {a, a}, nullptr), KVD_ERR_INVALID_PTR);
    // Called as a function, since a message needs an object to receive it.
    EXPECT_EQ(kvd_la_mult_matrix_calc(nullptr, a, a), KVD_ERR_INVALID_PTR);
}

TEST_F(Mult, ComplexFloat32Cells) {
    kvd_matrix *a = complex(_kvd_sym_float32, {{{1, 2}}});
    kvd_matrix *b = complex(_kvd_sym_float32, {{{3, 4}}});
    kvd_matrix *p = matrix(_kvd_sym_float32, 2, {1, 1});
    ASSERT_EQ(mult(a, b, p), 0);
    // (1 + 2i)(3 + 4i) = (3 - 8) + (4 + 6)i.
    EXPECT_EQ(getc(p, 0, 0), cd(-5, 10));
}

TEST_F(Mult, Float32SumsStayInDoubleUntilStored) {
    // Float32 cannot hold 100000001, so a float sum would lose the 1 and end at 0. In double, 1e8
    // + 1 - 1e8 keeps it.
    kvd_matrix *a = real(_kvd_sym_float32, {{1e8, 1, -1e8}});
    kvd_matrix *b = real(_kvd_sym_float32, {{1}, {1}, {1}});
    kvd_matrix *p = matrix(_kvd_sym_float32, 1, {1, 1});
    ASSERT_EQ(mult(a, b, p), 0);
    EXPECT_EQ(get(p, 0, 0), 1.0);
}

TEST_F(Mult, OnlyTheFirstSliceOfThreeDimensionalMatrices) {
    kvd_matrix *a = matrix(_kvd_sym_float64, 1, {2, 2, 2});
    kvd_matrix *b = matrix(_kvd_sym_float64, 1, {2, 2, 2});
    kvd_matrix *p = matrix(_kvd_sym_float64, 1, {2, 2, 2});
    randomize(a, 1);
    randomize(b, 2);
    // The third stride is the distance in bytes from one slice to the next.
    double *second = reinterpret_cast<double *>(p->data + p->info.dimstride[2]);
    // A marker in the slice that the product must not touch, checked again after the calculation.
    second[0] = 42.0;
    ASSERT_EQ(mult(a, b, p), 0);
    EXPECT_EQ(first_difference(cells_of(p->info, p->data), product_of(a->info, a->data, b->info, b->data, 1)),
              -1);
    EXPECT_EQ(second[0], 42.0);
}

TEST_F(Mult, HandleStorageIsLockedForTheCalculationAndGivenBack) {
    // With these flags the data pointer is null unless the matrix is locked, so the test locks
    // around its own access to the cells.
    const long handle = KVD_MATRIX_DATA_HANDLE | KVD_MATRIX_DATA_FLAGS_USE;
    kvd_matrix *a = matrix(_kvd_sym_float64, 1, {3, 3}, handle);
    kvd_matrix *b = matrix(_kvd_sym_float64, 1, {3, 3}, handle);
    kvd_matrix *p = matrix(_kvd_sym_float64, 1, {3, 3}, handle);
    for (kvd_matrix *m : {a, b}) {
        kvd_matrix_lock(m, 1);
        // Both inputs get the same seed and so the same values.
        randomize(m, 3);
        kvd_matrix_lock(m, 0);
    }
    ASSERT_EQ(mult(a, b, p), 0);
    // A null pointer again shows that the operator released its locks on all three.
    for (kvd_matrix *m : {a, b, p}) EXPECT_EQ(m->data, nullptr);
    // Locked once more, because the comparison below reads the cells through the data pointers.
    for (kvd_matrix *m : {a, b, p}) kvd_matrix_lock(m, 1);
    EXPECT_EQ(first_difference(cells_of(p->info, p->data), product_of(a->info, a->data, b->info, b->data, 1)),
              -1);
}

// The blocked kernel (output of at least 4 rows) and the plain one (smaller) against the
// definition, for every cell type, with sizes that leave partial tiles and panels.
TEST_F(Mult, KernelsEqualTheDefinitionBitForBit) {
    // Each entry is rows of a, columns of b, inner size: {3, 2, 5} is 3 x 5 times 5 x 2. The first
    // two have fewer than 4 rows and take the plain kernel. Sizes such as 9, 13 and 11 are no
    // multiple of 4 and leave remainders at the edges.
    const std::tuple<long, long, long> sizes[] = {{1, 1, 1},   {3, 2, 5},    {4, 4, 4},   {5, 7, 3},
                                                  {9, 13, 11}, {33, 17, 70}, {64, 64, 64}};
    for (zav_symbol *type : {_kvd_sym_float32, _kvd_sym_float64})
        for (long planes : {1L, 2L})
            for (auto [m, n, k] : sizes) {
                SCOPED_TRACE(testing::Message() << type->s_name << " planes " << planes << " " << m << "x"
                                                << k << " times " << k << "x" << n);
                kvd_matrix *a = matrix(type, planes, {k, m});
                kvd_matrix *b = matrix(type, planes, {n, k});
                kvd_matrix *p = matrix(type, planes, {n, m});
                // The seed depends on the size, so the cases do not share a single run of values.
                randomize(a, unsigned(m * 7 + k));
                randomize(b, unsigned(n * 5 + k));
                ASSERT_EQ(mult(a, b, p), 0);
                EXPECT_EQ(first_difference(cells_of(p->info, p->data),
                                           product_of(a->info, a->data, b->info, b->data, planes)),
                          -1);
            }
}

// Every other cell of wider matrices: the kernels walk each matrix along its own strides.
TEST_F(Mult, KernelsFollowEachMatrixsStrides) {
    for (long planes : {1L, 2L}) {
        SCOPED_TRACE(planes);
        // Twice as wide as the 9 columns used, so that every other cell can be skipped.
        kvd_matrix *wa = matrix(_kvd_sym_float64, planes, {2 * 9, 6});
        kvd_matrix *wb = matrix(_kvd_sym_float64, planes, {2 * 10, 9});
        randomize(wa, 11);
        randomize(wb, 12);
        // Copies, so changing sizes and strides alters only the view passed to the kernel, not the
        // matrices.
        kvd_matrix_info ia = wa->info, ib = wb->info;
        ia.dim[0] = 9;
        // Doubling the cell stride makes column c of the view column 2c of the wide matrix.
        ia.dimstride[0] *= 2;
        ib.dim[0] = 10;
        ib.dimstride[0] *= 2;
        kvd_matrix *p = matrix(_kvd_sym_float64, planes, {10, 6});
        kvd_matrix_info ip = p->info;
        ip.dimstride[1] = -ip.dimstride[1];  // rows written bottom up
        // With a negative row stride the data pointer has to start at the last of the 6 rows; row
        // 1 of the view then lies one row earlier in storage, and row 5 is the first.
        char *last = p->data + 5 * p->info.dimstride[1];
        if (planes == 1)
            kvd_la_mult_calculate_2d_real(nullptr, &ia, wa->data, &ib, wb->data, &ip, last);
        else
            kvd_la_mult_calculate_2d_complex(nullptr, &ia, wa->data, &ib, wb->data, &ip, last);
        // The output is read through the same reversed view that it was written through.
        EXPECT_EQ(first_difference(cells_of(ip, last), product_of(ia, wa->data, ib, wb->data, planes)), -1);
    }
}

TEST_F(Mult, EmptyInnerSizeWritesZeros) {
    for (long planes : {1L, 2L}) {
        kvd_matrix *a = matrix(_kvd_sym_float32, planes, {1, 3});
        kvd_matrix *b = matrix(_kvd_sym_float32, planes, {2, 1});
        kvd_matrix *p = matrix(_kvd_sym_float32, planes, {2, 3});
        // Leftover values in the output make sure that the zeros are written and not merely found
        // there.
        randomize(p, 4);
        // The matrices are made with an inner size of 1, and only these copies say 0. Each cell is
        // then a sum of no terms, while the output keeps its 2 x 3 cells.
        kvd_matrix_info ia = a->info, ib = b->info;
        ia.dim[0] = 0;
        ib.dim[1] = 0;
        if (planes == 1)
            kvd_la_mult_calculate_2d_real(nullptr, &ia, a->data, &ib, b->data, &p->info, p->data);
        else
            kvd_la_mult_calculate_2d_complex(nullptr, &ia, a->data, &ib, b->data, &p->info, p->data);
        for (double v : cells_of(p->info, p->data)) EXPECT_EQ(v, 0.0);
    }
}

// A product written over one of its inputs still equals the product of the original inputs.
TEST_F(Mult, OutputThatIsAnInputGetsTheTrueProduct) {
    // Size 3 takes the plain kernel and 8 the blocked one, so both are tried over each input.
    for (long n : {3L, 8L}) {
        for (int which : {0, 1}) {
            SCOPED_TRACE(testing::Message() << n << " over input " << which);
            kvd_matrix *a = matrix(_kvd_sym_float64, 1, {n, n});
            kvd_matrix *b = matrix(_kvd_sym_float64, 1, {n, n});
            randomize(a, 21);
            randomize(b, 22);
            // Worked out before the call, which overwrites one of the inputs.
            const std::vector<double> want = product_of(a->info, a->data, b->info, b->data, 1);
            kvd_matrix *over = which == 0 ? a : b;
            // All three are n x n, so the resize changes nothing and the inputs keep their shape.
            ASSERT_EQ(mult(a, b, over), 0);
            EXPECT_EQ(first_difference(cells_of(over->info, over->data), want), -1);
        }
    }
}

// Resizing an output that is also an input changes that input: the product then refuses it
// rather than reading the input with its old shape.
TEST_F(Mult, ResizingAnOutputThatIsAnInputIsRefused) {
    kvd_matrix *a = real(_kvd_sym_float64, {{1, 2, 3}, {4, 5, 6}});
    kvd_matrix *b = real(_kvd_sym_float64, {{1, 0, 2, -1}, {0, 1, 1, 2}, {3, 1, 0, 1}});
    // The output a becomes 4 columns by 2 rows. Read again as the left input it has 4 columns
    // against b's 3 rows, so the inner sizes no longer agree.
    EXPECT_EQ(mult(a, b, a), KVD_ERR_MISMATCH_DIM);
    // The refusal does not undo the resize: a is left with its new size.
    EXPECT_EQ(a->info.dim[0], 4);
}

}  // namespace
}  // namespace latest
