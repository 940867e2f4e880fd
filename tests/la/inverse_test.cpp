// The inverse: Gauss-Jordan with threshold pivoting, singular inputs, refusals, and an output
// that is the input itself.
#include "la/la_support.h"

namespace latest {
namespace {

using Rows = std::vector<std::vector<double>>;

// Checks the inverse operator from outside and its separate passes from inside. Set-up makes one
// operator per test, and inverted() runs it on a matrix with a fresh output of the same shape and
// checks the error code. The cases cover known inverses, singular inputs, refusals and the product
// with the original, and the last test calls the passes directly in the order they depend on. An
// attribute set on the operator stays set for the rest of that test.
class Inverse : public LaFixture {
  protected:
    void SetUp() override {
        LaFixture::SetUp();
        inv_ = op<kvd_la_inverse>("kvd_la_inverse");
    }
    // The output copies the type, planes and first two sizes of m, so the shape checks pass and
    // want is left to tell singular inputs from regular ones. The fixture frees the output.
    kvd_matrix *inverted(kvd_matrix *m, kvd_err want = 0) {
        kvd_matrix *out = matrix(m->info.type, m->info.planecount, {m->info.dim[0], m->info.dim[1]});
        EXPECT_EQ(calc(inv_, {m}, out), want);
        return out;
    }
    kvd_la_inverse *inv_ = nullptr;
};

TEST_F(Inverse, RealCases) {
    struct Case {
        const char *name;
        std::initializer_list<std::initializer_list<double>> in;
        Rows want;
    };
    // For {4, 7}, {2, 6} the determinant is 24 - 14 = 10, so the inverse is {6, -7}, {-2, 4} over
    // 10. The second case has 0 as its first pivot and can only be solved by exchanging rows.
    const Case cases[] = {
        {"two by two", {{4, 7}, {2, 6}}, {{0.6, -0.7}, {-0.2, 0.4}}},
        {"one exchange", {{0, 1}, {1, 0}}, {{0, 1}, {1, 0}}},
        {"one by one", {{4}}, {{0.25}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Rows got = rows_of(inverted(real(_kvd_sym_float64, c.in)));
        // Stops here on a wrong row count, before the loops index want.
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t r = 0; r < got.size(); r++)
            for (size_t k = 0; k < got[r].size(); k++)
                EXPECT_NEAR(got[r][k], c.want[r][k], 1e-15) << r << "," << k;
    }
}

TEST_F(Inverse, SingularInputsGiveAZeroOutput) {
    struct Case {
        const char *name;
        std::initializer_list<std::initializer_list<double>> in;
        double thresh;
    };
    // In the first case, taking twice row one from row two leaves 4 - 2 * 2 = 0 as the second
    // pivot. The second matrix is regular, but with the threshold at 10 neither 4 nor 2 in its
    // first column qualifies.
    const Case cases[] = {
        {"dependent rows", {{1, 2}, {2, 4}}, 1e-9},
        {"nothing reaches the threshold", {{4, 7}, {2, 6}}, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set in every round because the operator is shared by the cases.
        kvd_attr_setfloat(inv_, gensym("thresh"), c.thresh);
        kvd_matrix *out = inverted(real(_kvd_sym_float32, c.in), KVD_ERR_GENERIC);
        // A singular input clears the output, whereas the refusals tested below leave it
        // untouched.
        EXPECT_EQ(rows_of(out), (Rows{{0, 0}, {0, 0}}));
    }
}

TEST_F(Inverse, ComplexOneByOne) {
    kvd_matrix *out = inverted(complex(_kvd_sym_float32, {{{0, 2}}}));
    // 1 / 2i is -0.5i, which float32 holds exactly, so no tolerance is needed.
    EXPECT_EQ(getc(out, 0, 0), cd(0, -0.5));
}

TEST_F(Inverse, RefusalsLeaveTheOutput) {
    struct Case {
        const char *name;
        zav_symbol **tin, **tout;
        long pin, pout;
        long cols, rows, ocols, orows;
        kvd_err want;
    };
    // Each row breaks one rule and is otherwise acceptable. Two char matrices agree with each
    // other and are still refused, so equal types alone are not enough.
    const Case cases[] = {
        {"float32 into float64", &_kvd_sym_float32, &_kvd_sym_float64, 1, 1, 2, 2, 2, 2,
         KVD_ERR_MISMATCH_TYPE},
        {"char", &_kvd_sym_char, &_kvd_sym_char, 1, 1, 2, 2, 2, 2, KVD_ERR_MISMATCH_TYPE},
        {"planes differ", &_kvd_sym_float64, &_kvd_sym_float64, 2, 1, 2, 2, 2, 2, KVD_ERR_MISMATCH_PLANE},
        {"not square", &_kvd_sym_float64, &_kvd_sym_float64, 1, 1, 3, 2, 3, 2, KVD_ERR_MISMATCH_DIM},
        {"output of another size", &_kvd_sym_float64, &_kvd_sym_float64, 1, 1, 2, 2, 3, 3,
         KVD_ERR_MISMATCH_DIM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kvd_matrix *in = matrix(*c.tin, c.pin, {c.cols, c.rows});
        kvd_matrix *out = matrix(*c.tout, c.pout, {c.ocols, c.orows});
        // Filling the whole storage with one byte value makes any write visible, including an
        // early clearing.
        memset(out->data, 0x5a, size_t(out->info.size));
        EXPECT_EQ(calc(inv_, {in}, out), c.want);
        for (long i = 0; i < out->info.size; i++) ASSERT_EQ((unsigned char)out->data[i], 0x5a) << i;
    }
    kvd_matrix *in = matrix(_kvd_sym_float64, 1, {2, 2}), *out = matrix(_kvd_sym_float64, 1, {2, 2});
    EXPECT_EQ(calc(inv_, {in}, nullptr), KVD_ERR_INVALID_PTR);
    kvd_matrix_freedata(out);
    EXPECT_EQ(calc(inv_, {in}, out), KVD_ERR_INVALID_OUTPUT);
    kvd_matrix_freedata(in);
    // Both matrices lack data by now, and the answer names the input: its data is checked before
    // the output's.
    EXPECT_EQ(calc(inv_, {in}, out), KVD_ERR_INVALID_INPUT);
}

// The product of a random matrix and its inverse is the identity, real and complex.
TEST_F(Inverse, TimesTheInputGivesTheIdentity) {
    for (long planes : {1L, 2L}) {
        SCOPED_TRACE(planes);
        const long n = 19;
        kvd_matrix *a = matrix(_kvd_sym_float64, planes, {n, n});
        // Fixed seeds, 41 and 42, keep the matrices the same on every run.
        randomize(a, unsigned(40 + planes));
        kvd_matrix *ai = inverted(a);
        kvd_matrix *p = matrix(_kvd_sym_float64, planes, {n, n});
        ASSERT_EQ(calc(op("kvd_la_mult"), {a, ai}, p), 0);
        // Only plane 0 on the diagonal should be 1; the imaginary plane should be 0 everywhere.
        // The tolerance is wider than in RealCases because the errors of a 19 x 19 elimination and
        // a product add up.
        for (long r = 0; r < n; r++)
            for (long c = 0; c < n; c++)
                for (long q = 0; q < planes; q++)
                    EXPECT_NEAR(get(p, r, c, q), r == c && q == 0 ? 1.0 : 0.0, 1e-9)
                        << r << "," << c << "," << q;
    }
}

// The output may be the input: the work copy is taken before the output is cleared.
TEST_F(Inverse, OutputThatIsTheInput) {
    kvd_matrix *m = real(_kvd_sym_float64, {{4, 7}, {2, 6}});
    kvd_matrix *separate = inverted(real(_kvd_sym_float64, {{4, 7}, {2, 6}}));
    ASSERT_EQ(calc(inv_, {m}, m), 0);
    // Exact equality: working in place must not change even the rounding.
    EXPECT_EQ(rows_of(m), rows_of(separate));
}

TEST_F(Inverse, PassesOnTheirOwn) {
    kvd_matrix *w = real(_kvd_sym_float64, {{0, 2}, {4, 2}});
    kvd_matrix *o = matrix(_kvd_sym_float64, 1, {2, 2});
    // The passes repeat on o each row operation done to w, so o has to start as the identity to
    // end as the inverse.
    kvd_la_inverse_ident(&o->info, o->data);
    EXPECT_EQ(rows_of(o), (Rows{{1, 0}, {0, 1}}));
    long swaps = 0;
    // The zero pivot forces one exchange, giving w {4, 2}, {0, 2} and o {0, 1}, {1, 0}. Dividing
    // the rows by 4 and 2 gives w {1, 0.5}, {0, 1} and o {0, 0.25}, {0.5, 0}.
    EXPECT_EQ(kvd_la_inverse_calculate_normupper_2d_real(inv_, &swaps, &w->info, w->data, &o->info, o->data),
              0);
    EXPECT_EQ(swaps, 1);
    EXPECT_EQ(rows_of(w), (Rows{{1, 0.5}, {0, 1}}));
    // Needs the unit upper triangle left by the pass above. Taking 0.5 times row two from row one
    // clears w's last entry and turns o's first row into {-0.25, 0.25}.
    kvd_la_inverse_calculate_backsub_2d_real(inv_, &w->info, w->data, &o->info, o->data);
    EXPECT_EQ(rows_of(w), (Rows{{1, 0}, {0, 1}}));
    EXPECT_EQ(rows_of(o), (Rows{{-0.25, 0.25}, {0.5, 0}}));

    kvd_matrix *singular = real(_kvd_sym_float64, {{1, 2}, {2, 4}});
    // The pass reports a missing pivot as -1, where matrix_calc answers KVD_ERR_GENERIC.
    EXPECT_EQ(kvd_la_inverse_calculate_normupper_2d_real(inv_, &swaps, &singular->info, singular->data,
                                                         &o->info, o->data),
              -1);
}

}  // namespace
}  // namespace latest
