// The matrix reached with atoms (typed "new", "setinfo", "getcell") and by name ("getindex").
#include <cstring>

#include "kvd_memory.h"
#include "matrix_support.h"

using namespace matrixtest;

namespace {

// Matrices are built, reshaped and read here through atom lists and through messages sent by name,
// and the resulting info record is compared with what each list should mean. new_typed sends its
// list to the class's typed constructor, with a null pointer when the list is empty. The
// table-driven tests then walk cases that pair a list with the expected planes, type and extents.
// The setinfo tests attach a Listener first, so that the notification is checked along with the
// shape. The remaining tests cover cell reading, list-style access, registration and the method
// types.
kvd_matrix *new_typed(std::vector<zav_atom> atoms) {
    return static_cast<kvd_matrix *>(
        object_new_typed(S("korvid"), S("kvd_matrix"), long(atoms.size()), atoms.empty() ? nullptr : atoms.data()));
}

TEST_F(MatrixTest, TypedNewReadsPlanecountTypeAndExtents) {
    // Plane counts are expected to be held to 1 to 32, so 0 gives 1 and 77 gives 32. An empty list
    // gives 4 planes of char at 1 by 1, and a single extent such as L(9) gives one dimension, not
    // two.
    struct {
        std::vector<zav_atom> atoms;
        long planes;
        const char *type;
        std::vector<long> dims;
    } cases[] = {
        {{L(4), Y("char"), L(320), L(240)}, 4, "char", {320, 240}},
        {{}, 4, "char", {1, 1}},
        {{L(0)}, 1, "char", {1, 1}},
        {{L(32), Y("float32")}, 32, "float32", {1, 1}},
        {{L(77), Y("long"), L(9)}, 32, "long", {9}},
    };
    for (auto &c : cases) {
        kvd_matrix *m = new_typed(c.atoms);
        ASSERT_NE(m, nullptr);
        Freer f{m};
        EXPECT_EQ(m->info.planecount, c.planes);
        EXPECT_EQ(m->info.type, S(c.type));
        // This has to be an ASSERT: a differing count ends the test before the loop compares
        // extents the matrix does not have.
        ASSERT_EQ(m->info.dimcount, long(c.dims.size()));
        for (size_t i = 0; i < c.dims.size(); i++) EXPECT_EQ(m->info.dim[i], c.dims[i]);
    }
}

TEST_F(MatrixTest, TypedNewWithoutATypeSymbolMakesCharWithAWarning) {
    // The console is captured before the matrix is made, since the warning is printed during
    // construction.
    Console con;
    // The second atom is a number where the type symbol belongs. Construction still succeeds and
    // falls back to char, with exactly one warning.
    kvd_matrix *m = new_typed({L(2), L(5)});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    EXPECT_EQ(m->info.type, S("char"));
    EXPECT_EQ(con.count("warning: attempting to allocate matrix with unknown type"), 1);
}

TEST_F(MatrixTest, TypedSetinfoTakesAMatrixANameOrAShape) {
    kvd_matrix *model = new_matrix("float32", 3, {7, 5});
    ASSERT_NE(model, nullptr);
    Freer fm{model};
    // The name lets the second case find the model by symbol alone; it is taken away again after
    // the loop.
    kvd_object_register(model, S("mtest_typed_model"));

    // An object and a registered name both hand over the model's whole shape. For the unknown name
    // only the plane count changes, from 4 to 1, and the 2 by 2 extents stay. In the last case the
    // extent 0 becomes 1, so 6, 0, 3 is stored as 6, 1, 3.
    struct {
        std::vector<zav_atom> atoms;
        long planes;
        const char *type;
        std::vector<long> dims;
    } cases[] = {
        {{O(model)}, 3, "float32", {7, 5}},
        {{Y("mtest_typed_model")}, 3, "float32", {7, 5}},
        {{Y("mtest_nobody_has_this_name")}, 1, "char", {2, 2}},  // read as a plane count of 0
        {{L(2), Y("long"), L(6), L(0), L(3)}, 2, "long", {6, 1, 3}},
    };
    for (auto &c : cases) {
        kvd_matrix *m = new_matrix("char", 4, {2, 2});
        ASSERT_NE(m, nullptr);
        Freer f{m};
        // Attached after construction, so it hears only what the setinfo call causes.
        Listener l(m);
        zav_atom rv{};
        EXPECT_EQ(kvd_object_method_typed(m, S("setinfo"), long(c.atoms.size()), c.atoms.data(), &rv), 0);
        EXPECT_EQ(m->info.planecount, c.planes);
        EXPECT_EQ(m->info.type, S(c.type));
        ASSERT_EQ(m->info.dimcount, long(c.dims.size()));
        for (size_t i = 0; i < c.dims.size(); i++) EXPECT_EQ(m->info.dim[i], c.dims[i]);
        ASSERT_FALSE(l.heard.empty());
        // Only the last message is fixed; others may come before it.
        EXPECT_EQ(l.heard.back(), "setinfo");
    }
    kvd_object_unregister(model);
}

TEST_F(MatrixTest, TypedSetinfoWithTheSameShapeOnlyNotifies) {
    kvd_matrix *m = new_matrix("char", 4, {2, 2});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    // A marker byte: if the same shape led to fresh or cleared data, the 3 would be gone at the
    // end.
    m->data[0] = 3;
    Listener l(m);
    zav_atom atoms[] = {L(4), Y("char"), L(2), L(2)};
    EXPECT_EQ(kvd_matrix_setinfo_typed(m, nullptr, 4, atoms), KVD_ERR_NONE);
    // The whole list is compared, so any message besides the single "setinfo" fails the test.
    EXPECT_EQ(l.heard, std::vector<std::string>{"setinfo"});
    EXPECT_EQ(m->data[0], 3);
    // A null matrix is accepted and answers no error.
    EXPECT_EQ(kvd_matrix_setinfo_typed(nullptr, nullptr, 4, atoms), KVD_ERR_NONE);
}

TEST_F(MatrixTest, TypedGetcellAnswersThePlaneValues) {
    kvd_matrix *m = new_matrix("char", 3, {4, 4});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    // Two strides along the first dimension and one along the second reach the same cell as the
    // coordinates 2, 1 below. The planes of a char cell are adjacent bytes.
    char *cell = m->data + 2 * m->info.dimstride[0] + 1 * m->info.dimstride[1];
    cell[0] = 10;
    cell[1] = 20;
    cell[2] = 30;
    zav_atom coords[] = {L(2), L(1)};
    zav_atom rv{};
    kvd_err e = kvd_object_method_typed(m, S("getcell"), 2, coords, &rv);
    // The call above is made whether or not the method exists, so a build without it still has its
    // error code checked before the test leaves early.
    if (!kvd_object_getmethod(m, S("getcell"))) {
        // The cell methods are not part of this build.
        EXPECT_EQ(e, KVD_ERR_GENERIC);
        return;
    }
    ASSERT_EQ(e, KVD_ERR_NONE);
    // The values come back as one atom array object with an atom for each plane. The test frees
    // it, and only after the last read through av.
    ASSERT_EQ(rv.a_type, A_OBJ);
    auto *values = static_cast<zav_atomarray *>(rv.a_w.w_obj);
    long n = 0;
    zav_atom *av = nullptr;
    atomarray_getatoms(values, &n, &av);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(atom_getlong(&av[0]), 10);
    EXPECT_EQ(atom_getlong(&av[2]), 30);
    object_free(values);
}

TEST_F(MatrixTest, TypedGetcellWithoutAResultAtomFails) {
    kvd_matrix *m = new_matrix("char", 1, {4});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    zav_atom coords[] = {L(0)};
    EXPECT_EQ(kvd_matrix_getcell_typed(m, S("getcell"), 1, coords, nullptr), KVD_ERR_GENERIC);
}

TEST_F(MatrixTest, AMatrixStandsForAListOfOne) {
    kvd_matrix *m = new_matrix("char", 1, {4});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    // Index 0 answers the matrix itself and index 1 answers null, so a loop that reads until null
    // handles it like a list with one entry.
    EXPECT_EQ(kvd_object_method(m, S("getindex"), 0), m);
    EXPECT_EQ(kvd_object_method(m, S("getindex"), 1), nullptr);
    EXPECT_EQ(kvd_object_method(m, S("class_kvd_matrix")), (void *)1);
    EXPECT_EQ(kvd_object_method(m, S("is_valid")), (void *)1);
}

TEST_F(MatrixTest, RegisteringUnderATakenNameAnswersTheHolder) {
    kvd_matrix *a = new_matrix("char", 1, {4});
    kvd_matrix *b = new_matrix("char", 1, {4});
    ASSERT_TRUE(a && b);
    Freer fa{a}, fb{b};
    EXPECT_EQ(kvd_object_method(a, S("register"), S("mtest_shared_name")), a);
    // The second registration does not take the name over: it answers a, so a caller must use the
    // answer and not assume its own object was registered. Only a is unregistered, because b never
    // got the name.
    EXPECT_EQ(kvd_object_method(b, S("register"), S("mtest_shared_name")), a);
    EXPECT_EQ(kvd_object_findregistered(S("mtest_shared_name")), a);
    kvd_object_unregister(a);
}

// The host binding layer defers "clear" and never offers the private methods as messages.
TEST_F(MatrixTest, MethodTypesAndTypedWrappers) {
    void *c = kvd_class_findbyname(S("kvd_matrix"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(kvd_class_mess(c, S("clear"))->m_type[0], A_DEFER_LOW);
    for (const char *name : {"getindex", "newcopy", "setinfo", "setinfo_ex", "getinfo", "getdata", "data", "lock"})
        EXPECT_EQ(kvd_class_mess(c, S(name))->m_type[0], A_CANT) << name;
    EXPECT_EQ(kvd_class_typedwrapper_get(c, S("new"))->m_type[0], A_GIMME);
    EXPECT_EQ(kvd_class_typedwrapper_get(c, S("setinfo"))->m_type[0], A_GIMME);
    // Unlike "setinfo", "getcell" returns values through a result atom, hence the different type.
    EXPECT_EQ(kvd_class_typedwrapper_get(c, S("getcell"))->m_type[0], A_GIMMEBACK);
}

}  // namespace
