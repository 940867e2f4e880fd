// Fills from other objects: "exprfill" (while the expression evaluator is not built) and
// "kvd_gl_texture".
#include "matrix_cells_support.h"

using namespace matrixtest;

namespace {

std::vector<uint8_t> bytes_of(kvd_matrix *m) { return std::vector<uint8_t>(m->data, m->data + m->info.size); }

TEST_F(MatrixTest, ExprfillNeedsAnExpression) {
    kvd_matrix *m = new_matrix("char", 4, {3, 3});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    EXPECT_EQ(send(m, "exprfill", {}), KVD_ERR_GENERIC);
    EXPECT_EQ(send(m, "exprfill", {L(1)}), KVD_ERR_GENERIC);  // a plane and nothing after it
}

TEST_F(MatrixTest, ExprfillReportsTheMissingEvaluatorAndKeepsTheMatrix) {
    for (std::vector<zav_atom> atoms : {std::vector<zav_atom>{Y("norm[0]*255")}, {L(1), Y("cell[0]")}}) {
        kvd_matrix *m = new_matrix("char", 4, {3, 3});
        ASSERT_NE(m, nullptr);
        Freer f{m};
        send(m, "setall", {L(1), L(2), L(3), L(4)});
        const auto before = bytes_of(m);
        Console con;
        EXPECT_EQ(send(m, "exprfill", atoms), KVD_ERR_GENERIC);
        EXPECT_EQ(con.lines(), std::vector<std::string>{"kvd_expr: the expression evaluator is not built"});
        EXPECT_EQ(bytes_of(m), before);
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
