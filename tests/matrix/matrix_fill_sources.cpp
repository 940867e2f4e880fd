// Fills from other objects: "exprfill" and "kvd_gl_texture".
#include "matrix_cells_support.h"

using namespace matrixtest;

namespace {

TEST_F(MatrixTest, ExprfillNeedsAnExpression) {
    kvd_matrix *m = new_matrix("char", 4, {3, 3});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    EXPECT_EQ(send(m, "exprfill", {}), KVD_ERR_GENERIC);
    EXPECT_EQ(send(m, "exprfill", {L(1)}), KVD_ERR_GENERIC);  // a plane and nothing after it
}

TEST_F(MatrixTest, ExprfillFillsEveryPlaneOrTheOneGiven) {
    kvd_matrix *chars = new_matrix("char", 4, {5});
    ASSERT_NE(chars, nullptr);
    Freer f1{chars};
    EXPECT_EQ(send(chars, "exprfill", {Y("norm[0]")}), KVD_ERR_NONE);
    const uint8_t ramp[] = {0, 63, 127, 191, 255};
    for (long p = 0; p < 4; p++)
        for (long x = 0; x < 5; x++) EXPECT_EQ(get<uint8_t>(chars, {x}, p), ramp[x]);

    kvd_matrix *floats = new_matrix("float32", 2, {3, 2});
    ASSERT_NE(floats, nullptr);
    Freer f2{floats};
    send(floats, "setall", {F(9)});
    EXPECT_EQ(send(floats, "exprfill", {L(1), Y("cell[0]")}), KVD_ERR_NONE);
    for (long y = 0; y < 2; y++)
        for (long x = 0; x < 3; x++) {
            EXPECT_EQ(get<float>(floats, {x, y}, 0), 9.f);
            EXPECT_EQ(get<float>(floats, {x, y}, 1), float(x));
        }
}

// The matrix is the expression's input: its plane 0, read by in[0], fills every plane.
TEST_F(MatrixTest, ExprfillReadsTheMatrixAsItsInput) {
    kvd_matrix *m = new_matrix("float32", 3, {4});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    send(m, "setall", {F(1), F(2), F(3)});
    EXPECT_EQ(send(m, "exprfill", {Y("in[0]*2 + in[0].p[2]")}), KVD_ERR_NONE);
    for (long p = 0; p < 3; p++)
        for (long x = 0; x < 4; x++) EXPECT_EQ(get<float>(m, {x}, p), 5.f);
}

// A text that does not parse answers 'EROR' and leaves every plane as it was.
TEST_F(MatrixTest, ExprfillWithABadExpressionKeepsTheMatrix) {
    kvd_matrix *m = new_matrix("char", 4, {3});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    send(m, "setall", {L(7)});
    for (const char *text : {"in[0] +", "in[0])"}) {
        EXPECT_EQ(send(m, "exprfill", {Y(text)}), KVD_ERR_GENERIC) << text;
        EXPECT_EQ(send(m, "exprfill", {L(2), Y(text)}), KVD_ERR_GENERIC) << text;
        for (long p = 0; p < 4; p++)
            for (long x = 0; x < 3; x++) EXPECT_EQ(get<uint8_t>(m, {x}, p), 7) << text;
    }
}

// A stand-in for an outside texture object: "tomatrix" fills the matrix it is given and answers
// the code it was told to.
struct Texture {
    kvd_object_header ob;
    long answer;
    long calls;
};

kvd_err texture_tomatrix(Texture *t, zav_symbol *, long argc, zav_atom *argv) {
    t->calls++;
    if (argc == 1) send(atom_getobj(&argv[0]), "setall", {L(200)});
    return t->answer;
}

void *texture_class() {
    static void *c = [] {
        void *k = kvd_class_new("mtest_texture", nullptr, nullptr, long(sizeof(Texture)), A_CANT, 0);
        kvd_class_addmethod(k, KVD_METHOD(texture_tomatrix), "tomatrix", A_GIMME, 0);
        kvd_class_register(k);
        return k;
    }();
    return c;
}

TEST_F(MatrixTest, GlTextureAsksTheNamedObjectAndPassesItsAnswerOn) {
    auto *t = static_cast<Texture *>(kvd_object_alloc(texture_class()));
    ASSERT_NE(t, nullptr);
    Freer ft{t};
    kvd_object_register(t, S("mtest_texture_1"));
    kvd_matrix *m = new_matrix("char", 4, {2, 2});
    ASSERT_NE(m, nullptr);
    Freer f{m};

    EXPECT_EQ(send(m, "kvd_gl_texture", {Y("mtest_texture_1")}), 0);
    EXPECT_EQ(t->calls, 1);
    EXPECT_EQ(get<uint8_t>(m, {1, 1}, 3), 200);
    t->answer = KVD_ERR_HW_UNAVAILABLE;
    EXPECT_EQ(send(m, "kvd_gl_texture", {Y("mtest_texture_1")}), KVD_ERR_HW_UNAVAILABLE);

    // Nothing registered, no name, or an object that does not answer "tomatrix".
    kvd_matrix *plain = new_matrix("char", 1, {1});
    ASSERT_NE(plain, nullptr);
    Freer fp{plain};
    kvd_object_register(plain, S("mtest_texture_plain"));
    EXPECT_EQ(send(m, "kvd_gl_texture", {Y("mtest_nobody_is_this_texture")}), KVD_ERR_GENERIC);
    EXPECT_EQ(send(m, "kvd_gl_texture", {}), KVD_ERR_GENERIC);
    EXPECT_EQ(send(m, "kvd_gl_texture", {L(3)}), KVD_ERR_GENERIC);
    EXPECT_EQ(send(m, "kvd_gl_texture", {Y("mtest_texture_plain")}), KVD_ERR_GENERIC);
    EXPECT_EQ(t->calls, 2);
    kvd_object_unregister(plain);
    kvd_object_unregister(t);
}

}  // namespace
