// The matrix functions, each filling the result matrix of a variable node.
#include <cstring>

#include "expr_support.h"
#include "kvd_linklist.h"
#include "kvd_matrix_cells.h"
#include "kvd_symbols.h"

using namespace etest;
using kvdsupport::new_matrix;
using kvdsupport::shape;

namespace {

// A variable node whose result matrix is shaped by the calculation record.
struct Variable {
    // Freeing the node frees its token, and the token frees the matrix in its data, so the
    // destructor needs this one pointer. Result is a second view of the same matrix and is dead
    // once the Variable goes out of scope.
    kvd_tree_node *node;
    kvd_matrix *result;
    Variable(const char *word, kvd_matrix_info &calc) {
        zav_atom w = Y(word);
        kvd_expr_token *t = kvd_expr_token_new(KVD_EXPR_TOKEN_VARIABLE, &w);
        result = kvd_matrix_new(&calc);
        t->data = result;
        node = kvd_tree_node_new(t);
    }
    ~Variable() { kvd_object_free(node); }
    // Gives the cells row by row, with dimension 0 running fastest: for extents {2, 3}, the cell x
    // = 1, y = 2 lands at index 5. T must match the precision of the calculation record, because
    // the bytes are copied out without conversion.
    template <class T> std::vector<T> cells() const {
        std::vector<T> v;
        const kvd_matrix_info &i = result->info;
        const long rows = i.dimcount > 1 ? i.dim[1] : 1;
        for (long y = 0; y < rows; y++)
            for (long x = 0; x < i.dim[0]; x++) {
                T c;
                // The strides are byte offsets, so any padding at the end of a row is stepped
                // over. A one-dimensional matrix has y = 0 throughout, and its second stride then
                // adds nothing.
                std::memcpy(&c, result->data + y * i.dimstride[1] + x * i.dimstride[0], sizeof c);
                v.push_back(c);
            }
        return v;
    }
};

// The calculation record of an output: its shape with the precision as type and one plane.
kvd_matrix_info calc_record(const char *precision, std::initializer_list<long> dims) {
    return shape(precision, 1, dims);
}

// A matrix whose plane p holds the value base + p in every cell.
kvd_matrix *planes_matrix(long planes, std::initializer_list<long> dims, float base) {
    kvd_matrix *m = new_matrix("float32", planes, dims);
    std::vector<zav_atom> v;
    // One atom per plane goes to setall: four planes from base 10 hold 10, 11, 12 and 13. A cell
    // read later therefore tells which plane it came from.
    for (long p = 0; p < planes; p++) v.push_back(F(base + float(p)));
    kvd_object_method(m, gensym("setall"), long(v.size()), v.data());
    return m;
}

// Tests use this to put a value no case expects into a result before the call, so that zeros found
// afterwards must have been written by the function and were not there from allocation.
void set_all(kvd_matrix *m, float v) {
    zav_atom a = F(v);
    kvd_object_method(m, gensym("setall"), 1L, &a);
}

class MxfnTest : public ::testing::Test {
  protected:
    void SetUp() override { initialize(); }
    // A new fixture object is built for each test, so a plane number set on this expression does
    // not carry over into the next one.
    Expr expr;
};

TEST_F(MxfnTest, DimFillsTheExtent) {
    kvd_matrix_info calc = calc_record("float32", {320, 240});
    Variable v("dim[1]", calc);
    EXPECT_EQ(kvd_expr_mxfn_dim(expr.get(), v.node, nullptr, &calc, 1, 0, 0), KVD_ERR_NONE);
    for (float c : v.cells<float>()) ASSERT_EQ(c, 240.f);
}

TEST_F(MxfnTest, RampsAlongTheirDimensionAndRepeatAcrossTheOthers) {
    struct Case {
        const char *what;
        long extent, mode;
        std::vector<float> want;
    };
    // With extent 5 the norm step is 1/4 = 0.25 from 0, and the snorm step is 2/4 = 0.5 from -1.
    // With extent 1 there is no interval to divide by, and each ramp keeps its starting value: 0,
    // -1 or 0.
    const Case cases[] = {
        {"norm, 5", 5, 0, {0, 0.25f, 0.5f, 0.75f, 1}},
        {"snorm, 5", 5, 1, {-1, -0.5f, 0, 0.5f, 1}},
        {"cell, 5", 5, 2, {0, 1, 2, 3, 4}},
        {"norm, 1", 1, 0, {0}},
        {"snorm, 1", 1, 1, {-1}},
        {"cell, 1", 1, 2, {0}},
    };
    for (const Case &c : cases) {
        // Along dimension 0 of a 2-D output, repeated on each of its three rows.
        kvd_matrix_info calc = calc_record("float32", {c.extent, 3});
        // The word stays "norm[0]" for all three ramps, since the function takes the dimension and
        // the mode from its arguments: 0 for norm, 1 for snorm, 2 for cell.
        Variable v("norm[0]", calc);
        EXPECT_EQ(kvd_expr_mxfn_norm(expr.get(), v.node, nullptr, &calc, 0, c.mode, 0), KVD_ERR_NONE);
        std::vector<float> want;
        for (int row = 0; row < 3; row++) want.insert(want.end(), c.want.begin(), c.want.end());
        EXPECT_EQ(v.cells<float>(), want) << c.what;
    }
    // Along dimension 1: every cell of row y holds y.
    kvd_matrix_info calc = calc_record("float32", {2, 3});
    Variable v("cell[1]", calc);
    kvd_expr_mxfn_norm(expr.get(), v.node, nullptr, &calc, 1, 2, 0);
    EXPECT_EQ(v.cells<float>(), (std::vector<float>{0, 0, 1, 1, 2, 2}));
}

// Adding 0.1 ten times in double ends at 0.9999999999999999, where 10 * 0.1 would give exactly 1.
// Narrowed to float32, that sum rounds to 1, whereas ten additions made in float would end
// slightly above 1. The two checks together fix both the method and the width of the running sum.
TEST_F(MxfnTest, NormIsMadeBySuccessiveAdditionInDouble) {
    kvd_matrix_info calc64 = calc_record("float64", {11});
    Variable v64("norm[0]", calc64);
    kvd_expr_mxfn_norm(expr.get(), v64.node, nullptr, &calc64, 0, 0, 0);
    EXPECT_EQ(v64.cells<double>().back(), 0.9999999999999999);
    kvd_matrix_info calc32 = calc_record("float32", {11});
    Variable v32("norm[0]", calc32);
    kvd_expr_mxfn_norm(expr.get(), v32.node, nullptr, &calc32, 0, 0, 0);
    EXPECT_EQ(v32.cells<float>().back(), 1.f);
}

TEST_F(MxfnTest, DimensionsBeyondTheCountReadExtentOne) {
    kvd_matrix_info calc = calc_record("float32", {4, 2});
    // Pairs of mode and expected value. An extent of one leaves each ramp at its start, so snorm
    // gives -1 and the other two give 0.
    const std::pair<long, float> norms[] = {{0, 0.f}, {1, -1.f}, {2, 0.f}};
    // The record has two dimensions, so index 2 is the first one past its count, and 31 is the
    // highest index that the function table has keys for.
    for (long i : {2L, 31L}) {
        Variable d("dim", calc);
        kvd_expr_mxfn_dim(expr.get(), d.node, nullptr, &calc, i, 0, 0);
        for (float c : d.cells<float>()) EXPECT_EQ(c, 1.f);
        for (auto [mode, want] : norms) {
            Variable v("norm", calc);
            kvd_expr_mxfn_norm(expr.get(), v.node, nullptr, &calc, i, mode, 0);
            for (float c : v.cells<float>()) EXPECT_EQ(c, want) << i << " " << mode;
        }
    }
}

TEST_F(MxfnTest, InputsGivePlanesByTheCurrentOrAFixedPlane) {
    kvd_matrix_info calc = calc_record("float32", {2, 2});
    kvd_matrix *in0 = planes_matrix(4, {2, 2}, 10);
    Freer f{in0};
    kvd_linklist *inputs = kvd_linklist_new();
    linklist_append(inputs, in0);

    // The planes hold 10 to 13, so with plane 2 current the plain input must read 12. The
    // fixed-plane call below must still read 10 from plane 0, whatever is current.
    expr->plane = 2;
    Variable current("in[0]", calc);
    kvd_expr_mxfn_input(expr.get(), current.node, inputs, &calc, 0, 0, 0);
    EXPECT_EQ(current.cells<float>(), (std::vector<float>(4, 12.f)));
    Variable fixed("in[0].p[0]", calc);
    kvd_expr_mxfn_input_plane(expr.get(), fixed.node, inputs, &calc, 0, 0, 0);
    EXPECT_EQ(fixed.cells<float>(), (std::vector<float>(4, 10.f)));
    Variable missing("in[1]", calc);
    // The list has one entry, so index 1 finds no input. The result must then be cleared to zeros,
    // not left at this 5.
    set_all(missing.result, 5);
    kvd_expr_mxfn_input(expr.get(), missing.node, inputs, &calc, 1, 0, 0);
    EXPECT_EQ(missing.cells<float>(), (std::vector<float>(4, 0.f)));
    // A single matrix stands for a list of one.
    Variable single("in[0]", calc);
    kvd_expr_mxfn_input(expr.get(), single.node, in0, &calc, 0, 0, 0);
    EXPECT_EQ(single.cells<float>(), (std::vector<float>(4, 12.f)));
    // Chucking drops the list but not its entries. The Freer still holds in0, and freeing the list
    // together with its contents would free that matrix twice.
    linklist_chuck(inputs);
}

TEST_F(MxfnTest, ASmallerInputScalesUpByNearestNeighbour) {
    kvd_matrix *in = new_matrix("float32", 1, {2});
    Freer f{in};
    reinterpret_cast<float *>(in->data)[0] = 1;
    reinterpret_cast<float *>(in->data)[1] = 2;
    kvd_matrix_info calc = calc_record("float32", {4});
    Variable v("in[0]", calc);
    kvd_expr_mxfn_input(expr.get(), v.node, in, &calc, 0, 0, 0);
    // Two cells stretched over four: output cells 0 and 1 read input cell 0, and cells 2 and 3
    // read input cell 1. Interpolation would show values between 1 and 2.
    EXPECT_EQ(v.cells<float>(), (std::vector<float>{1, 1, 2, 2}));
}

TEST_F(MxfnTest, RegisteredMatricesByNameAndPlaneSuffix) {
    kvd_matrix *foo = planes_matrix(4, {2}, 20);
    Freer f{foo};
    // Getting foo itself back confirms that this matrix holds the name; the lookups by word below
    // depend on it.
    ASSERT_EQ(kvd_object_register(foo, gensym("etest_foo")), foo);
    kvd_matrix_info calc = calc_record("float32", {2});
    expr->plane = 1;
    struct Case {
        const char *word;
        float want;
    };
    const Case cases[] = {
        {"etest_foo", 21},                             // the current plane
        {"etest_foo.p[2]", 22},                        // the plane of the suffix
        {"etest_foo.p[99999999999999999999]", 21},     // a number beyond a long is no suffix
        {"etest_foo.x", 21},                           // nor is any other text
        {"etest_nobody", 0},                           // nothing registered: zeros
        {"etest_nobody.p[2]", 0},
        {"", 0},
    };
    ConsoleCapture con;
    for (const Case &c : cases) {
        Variable v(c.word, calc);
        // 7 is not among the expected values, so a lookup that finds nothing and leaves the result
        // alone would fail the zero cases.
        set_all(v.result, 7);
        EXPECT_EQ(kvd_expr_mxfn_default(expr.get(), v.node), KVD_ERR_NONE) << c.word;
        EXPECT_EQ(v.cells<float>(), (std::vector<float>(2, c.want))) << c.word;
    }
    // A registered name part longer than 255 characters matches nothing.
    std::string longname(256, 'n');
    kvd_matrix *other = planes_matrix(1, {2}, 30);
    Freer fo{other};
    // The matrix really is registered under all 256 characters. The zeros below therefore come
    // from the length limit and not from a missing registration.
    kvd_object_register(other, gensym(longname.c_str()));
    Variable v((longname + ".p[0]").c_str(), calc);
    kvd_expr_mxfn_default(expr.get(), v.node);
    EXPECT_EQ(v.cells<float>(), (std::vector<float>(2, 0.f)));
    // The capture has been running since before the first case, so this covers the failed lookups
    // too: an unknown name gives zeros and no message.
    EXPECT_TRUE(con.lines().empty());
    // Both names are withdrawn before the Freers run at the end of the scope, so the registry does
    // not keep names for freed matrices.
    kvd_object_unregister(other);
    kvd_object_unregister(foo);
}

TEST_F(MxfnTest, NoResultMatrixIsAnError) {
    kvd_matrix_info calc = calc_record("float32", {2});
    zav_atom w = Y("x");
    kvd_tree_node *bare = kvd_tree_node_new(kvd_expr_token_new(KVD_EXPR_TOKEN_VARIABLE, &w));
    Freer f{bare};
    kvd_tree_node *root = kvd_tree_new();
    Freer fr{root};
    // Three ways to have no result: a token whose data is unset, a root without a token, and no
    // node at all. Each function must return the error before it needs the inputs, which are null
    // here as well.
    for (kvd_tree_node *n : {bare, root, static_cast<kvd_tree_node *>(nullptr)}) {
        EXPECT_EQ(kvd_expr_mxfn_dim(expr.get(), n, nullptr, &calc, 0, 0, 0), KVD_ERR_GENERIC);
        EXPECT_EQ(kvd_expr_mxfn_norm(expr.get(), n, nullptr, &calc, 0, 0, 0), KVD_ERR_GENERIC);
        EXPECT_EQ(kvd_expr_mxfn_input(expr.get(), n, nullptr, &calc, 0, 0, 0), KVD_ERR_GENERIC);
        EXPECT_EQ(kvd_expr_mxfn_input_plane(expr.get(), n, nullptr, &calc, 0, 0, 0), KVD_ERR_GENERIC);
        EXPECT_EQ(kvd_expr_mxfn_default(expr.get(), n), KVD_ERR_GENERIC);
    }
}

}  // namespace
