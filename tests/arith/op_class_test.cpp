// The kvd_op class: defaults, its "op" attribute, its I/O description, and a calculation run
// through a copy of that description as a box would run it.
#include <string>

#include "arith/op_support.h"
#include "kvd_attr.h"
#include "kvd_mop.h"

namespace arithtest {
namespace {

// These tests read the state of a fresh operator object, its "op" attribute and the description
// attached to its class, then run one calculation through such a description. The fixture makes
// op_ before each body and frees it and the listed matrices afterwards. A body therefore frees
// only what it obtains itself, such as a value list or a copied description.
class OpClass : public OpFixture {};

TEST_P(OpClass, NewOperatorPassesOnEveryPlane) {
    EXPECT_EQ(op_->opcount, 1);
    for (zav_symbol *s : op_->op) EXPECT_EQ(s, gensym("pass"));
    EXPECT_EQ(object_classname(op_), gensym("kvd_op"));
}

TEST_P(OpClass, OpAttributeKeepsUpToThirtyTwoNamesAndItsHints) {
    std::vector<zav_symbol *> many;
    // Even positions get "anything" and odd ones "-", so the last kept name, at 31, is "-", and 30
    // holds "anything". The eight names beyond 32 are dropped without an error.
    for (int i = 0; i < 40; i++) many.push_back(gensym(i % 2 ? "-" : "anything"));
    ASSERT_EQ(object_attr_setsym_array(op_, gensym("op"), (long)many.size(), many.data()), 0);
    EXPECT_EQ(op_->opcount, 32);
    EXPECT_EQ(op_->op[31], gensym("-"));
    EXPECT_EQ(op_->op[30], gensym("anything"));

    void *attr = object_attr_get(op_, gensym("op"));
    ASSERT_NE(attr, nullptr);
    EXPECT_EQ(static_cast<kvd_attr_offset_array *>(attr)->common.flags,
              KVD_ATTR_GET_DEFER_LOW | KVD_ATTR_SET_USURP_LOW);
    EXPECT_EQ(object_attr_getsym(attr, gensym("label")), gensym("Op"));
    EXPECT_EQ(object_attr_getsym(attr, gensym("style")), gensym("enum"));
    long n = 0;
    zav_atom *vals = nullptr;
    ASSERT_EQ(object_attr_getvalueof(attr, gensym("enumvals"), &n, &vals), 0);
    // The menu has its own size and order: 66 entries starting with "*", while the registry holds
    // 98 built-in names starting with "pass".
    ASSERT_EQ(n, 66);
    EXPECT_EQ(atom_getsym(&vals[0]), gensym("*"));
    EXPECT_EQ(atom_getsym(&vals[3]), gensym("sub"));
    EXPECT_EQ(atom_getsym(&vals[7]), gensym("-m"));
    EXPECT_EQ(atom_getsym(&vals[65]), gensym("trunc"));
    sysmem_freeptr(vals);
}

TEST_P(OpClass, DescriptionHasTwoInputsAndOneOutput) {
    auto *mop = static_cast<kvd_mop *>(kvd_class_adornment_get(_kvd_op_class, gensym("kvd_mop")));
    ASSERT_NE(mop, nullptr);
    EXPECT_EQ(mop->inputcount, 2);
    EXPECT_EQ(mop->outputcount, 1);
    EXPECT_EQ(kvd_mop_getinput(mop, 2)->ioname, gensym("in2"));
    EXPECT_EQ(kvd_mop_getoutput(mop, 1)->ioname, gensym("out"));
    EXPECT_EQ(mop->adapt, 1);
    EXPECT_EQ(mop->outputmode, 1);
}

// The entries of a description's lists stand for their matrices.
TEST_P(OpClass, CalculatesThroughTheEntriesOfACopiedDescription) {
    auto *proto = static_cast<kvd_mop *>(kvd_class_adornment_get(_kvd_op_class, gensym("kvd_mop")));
    ASSERT_NE(proto, nullptr);
    // The adornment belongs to the class, so the matrices are attached to a copy and the shared
    // description stays as it was.
    kvd_mop *mop = kvd_mop_newcopy(proto);
    ASSERT_NE(mop, nullptr);
    kvd_matrix *a = matrix(_kvd_sym_float32, 4, {40, 30});
    kvd_matrix *b = matrix(_kvd_sym_float32, 4, {40, 30});
    kvd_matrix *o = matrix(_kvd_sym_float32, 4, {40, 30});
    // All values are small whole numbers, so float products are exact and can be compared with ==.
    // Cell (3, 1) plane 2 holds 3 - 1 + 2 = 4 and 2 + 3 * 2 = 8, giving 32.
    fill<float>(a, [](long x, long y, long p) { return x - y + p; });
    fill<float>(b, [](long x, long, long p) { return 2.0 + x * p; });
    kvd_mop_io_matrix(kvd_mop_getinput(mop, 1), a);
    kvd_mop_io_matrix(kvd_mop_getinput(mop, 2), b);
    kvd_mop_io_matrix(kvd_mop_getoutput(mop, 1), o);
    set_ops({"*"});
    EXPECT_EQ(kvd_mop_matrix_calc(mop, op_), 0);
    for (long y = 0; y < 30; y++)
        for (long x = 0; x < 40; x++)
            for (long p = 0; p < 4; p++)
                ASSERT_EQ(at<float>(o, x, y, p), at<float>(a, x, y, p) * at<float>(b, x, y, p));
    // Only the copy is freed here; a, b and o are still listed in the fixture, which frees them in
    // TearDown.
    kvd_object_free(mop);
}

INSTANTIATE_TEST_SUITE_P(, OpClass, ::testing::Values(false));

}  // namespace
}  // namespace arithtest
