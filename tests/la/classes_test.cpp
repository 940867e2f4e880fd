// The six operator classes: made by name with their defaults, their attributes and access, and
// the I/O descriptions they carry.
#include <string>

#include "kvd_memory.h"
#include "kvd_mop.h"
#include "la/la_support.h"

namespace latest {
namespace {

// Checks what the operator classes declare, with hardly any calculation. Objects made by name
// through the fixture show the defaults, the attribute access and the getter message, while the
// class pointers themselves give the registered names, the matrix_calc method and the kvd_mop
// adornment. The fixture's set-up initializes the library before each test, and its tear-down
// frees the objects made through it.
class Classes : public LaFixture {};

TEST_F(Classes, EveryOperatorIsMadeByNameWithItsDefaults) {
    EXPECT_NE(op("kvd_la_mult"), nullptr);
    EXPECT_EQ(op<kvd_la_uppertri>("kvd_la_uppertri")->thresh, 1e-9);
    EXPECT_EQ(op<kvd_la_inverse>("kvd_la_inverse")->thresh, 1e-9);
    auto *det = op<kvd_la_determinant>("kvd_la_determinant");
    EXPECT_EQ(det->thresh, 1e-9);
    // Before any calculation the determinant already holds one value, 0, while the diagonal
    // product and the trace below hold none.
    EXPECT_EQ(result(det), (std::vector<double>{0.0}));
    EXPECT_EQ(result(op("kvd_la_diagproduct")).size(), 0u);
    EXPECT_EQ(result(op("kvd_la_trace")).size(), 0u);
    for (void *c : {_kvd_la_mult_class, _kvd_la_uppertri_class, _kvd_la_inverse_class,
                    _kvd_la_determinant_class, _kvd_la_diagproduct_class, _kvd_la_trace_class}) {
        ASSERT_NE(c, nullptr);
        // Looking the class up by its own name must lead back to the same pointer, which ties the
        // global to the registered class.
        EXPECT_EQ(kvd_class_findbyname(kvd_class_nameget(c)), c);
        EXPECT_NE(kvd_class_method(c, _kvd_sym_matrix_calc), nullptr);
    }
}

TEST_F(Classes, ThresholdIsStoredAsGivenAndLabelled) {
    for (const char *name : {"kvd_la_uppertri", "kvd_la_inverse", "kvd_la_determinant"}) {
        SCOPED_TRACE(name);
        void *o = op(name);
        // Zero and a negative value show that the threshold is neither clipped nor made absolute.
        for (double v : {10.0, 0.0, -3.5}) {
            EXPECT_EQ(kvd_attr_setfloat(o, gensym("thresh"), v), 0);
            EXPECT_EQ(kvd_attr_getfloat(o, gensym("thresh")), v);
        }
        EXPECT_EQ(kvd_object_attr_usercanset(o, gensym("thresh")), 1);
        // The label is an attribute of the attribute object, so that object is fetched first.
        EXPECT_EQ(object_attr_getsym(kvd_object_attr_get(o, gensym("thresh")), gensym("label")),
                  gensym("Thresh"));
    }
}

TEST_F(Classes, SwapcountAndResultAreHiddenFromTheUserWhereTheyShouldBe) {
    void *t = op("kvd_la_uppertri");
    // The user may read the swap count but not set it; the operator alone produces it.
    EXPECT_EQ(kvd_object_attr_usercanget(t, gensym("swapcount")), 1);
    EXPECT_EQ(kvd_object_attr_usercanset(t, gensym("swapcount")), 0);
    EXPECT_EQ(object_attr_getsym(kvd_object_attr_get(t, gensym("swapcount")), gensym("label")),
              gensym("Swapcount"));
    for (const char *name : {"kvd_la_determinant", "kvd_la_diagproduct", "kvd_la_trace"}) {
        void *o = op(name);
        // The flags concern user access only: the fixture's result() still reads this attribute
        // from code.
        EXPECT_EQ(kvd_object_attr_usercanget(o, gensym("result")), 0) << name;
        EXPECT_EQ(kvd_object_attr_usercanset(o, gensym("result")), 0) << name;
    }
}

// The getter message answers a list that the caller frees; the determinant reads it that way.
TEST_F(Classes, ResultComesBackThroughItsGetterMessage) {
    void *t = op("kvd_la_trace");
    // The trace of a one by one complex matrix is its only cell, 1 + 2i, so the list holds two
    // atoms, real part first.
    ASSERT_EQ(calc(t, {complex(_kvd_sym_float64, {{{1, 2}}})}, nullptr), 0);
    // Count 0 and a null pointer go in, and the getter supplies the list.
    long count = 0;
    zav_atom *atoms = nullptr;
    kvd_object_method(t, gensym("getresult"), &count, &atoms);
    ASSERT_EQ(count, 2);
    ASSERT_NE(atoms, nullptr);
    EXPECT_EQ(atom_getfloat(&atoms[0]), 1.0);
    EXPECT_EQ(atom_getfloat(&atoms[1]), 2.0);
    // The size is given in bytes and must cover the whole list, here two atoms.
    kvd_freebytes(atoms, count * (long)sizeof(zav_atom));
}

TEST_F(Classes, IODescriptions) {
    // The I/O description hangs on the class, not on an object, so no operator has to be made.
    auto mop_of = [](void *c) {
        return static_cast<kvd_mop *>(kvd_class_adornment_get(c, gensym("kvd_mop")));
    };
    kvd_mop *m = mop_of(_kvd_la_mult_class);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->inputcount, 2);
    EXPECT_EQ(m->outputcount, 1);
    // Inputs and outputs are counted from 1.
    kvd_mop_io *in1 = kvd_mop_getinput(m, 1), *in2 = kvd_mop_getinput(m, 2), *out = kvd_mop_getoutput(m, 1);
    EXPECT_EQ(in1->ioproc, nullptr);
    EXPECT_EQ(in1->typecount, 4);
    // Only the second input has the copying and adapting procedure; the first has none and lists
    // four types.
    EXPECT_EQ(in2->ioproc, kvd_mop_ioproc_copy_adapt);
    for (kvd_mop_io *io : {in2, out}) {
        EXPECT_EQ(io->maxplanecount, 2);
        // No dimension link, since the product's size comes from both inputs: 2 x 3 times 3 x 4
        // gives 2 x 4.
        EXPECT_EQ(io->dimlink, 0);
        ASSERT_EQ(io->typecount, 2);
        EXPECT_EQ(io->types[0], _kvd_sym_float32);
        EXPECT_EQ(io->types[1], _kvd_sym_float64);
    }
    for (void *c : {_kvd_la_uppertri_class, _kvd_la_inverse_class}) {
        kvd_mop *d = mop_of(c);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->inputcount, 1);
        EXPECT_EQ(d->outputcount, 1);
        kvd_mop_io *o = kvd_mop_getoutput(d, 1);
        EXPECT_EQ(o->maxplanecount, 2);
        EXPECT_EQ(o->typecount, 2);
        // Input and output share one link setting, as these results have the size of their input.
        EXPECT_EQ(o->dimlink, kvd_mop_getinput(d, 1)->dimlink);
    }
    for (void *c : {_kvd_la_determinant_class, _kvd_la_diagproduct_class, _kvd_la_trace_class}) {
        kvd_mop *d = mop_of(c);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->inputcount, 1);
        // No output matrix: these operators give their value through the result attribute.
        EXPECT_EQ(d->outputcount, 0);
    }
}

}  // namespace
}  // namespace latest
