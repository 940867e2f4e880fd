// Setting up matrix-operator boxes: inlets, outlets and matrices, creation arguments, the io name
// rule, assistance, freed matrices and freeing the box.
#include "mop_support.h"

#include <set>

using namespace hbtest;
using kvdsupport::F;

class MopSetup : public HostbindTest {};

TEST_F(MopSetup, ThreeInputsTwoOutputs) {
    MBox *b = mop_box(3, 2);
    ASSERT_NE(mop(b), nullptr);
    EXPECT_NE(mop(b), kvd_class_adornment_get(op_class(3, 2), S("kvd_mop")));  // the box's own copy
    // Proxies made for inlets 2 then 1: the rightmost first in the list.
    zav_linklist *proxies = zav_kvd_obex_proxylist_get(b);
    ASSERT_EQ(linklist_getsize(proxies), 2);
    EXPECT_EQ(zav_proxy_getnumber(linklist_getindex(proxies, 0)), 2);
    EXPECT_EQ(zav_proxy_getnumber(linklist_getindex(proxies, 1)), 1);
    EXPECT_EQ(inlet_count(b), 3);
    // A registered matrix of its own for in2, in3, out and out2, each under its own unique name.
    std::set<zav_symbol *> names;
    for (auto [input, k] : {std::pair{true, 2L}, {true, 3L}, {false, 1L}, {false, 2L}}) {
        zav_symbol *n = io_name(b, input, k);
        ASSERT_NE(io_matrix(b, input, k), nullptr);
        EXPECT_EQ(kvd_object_findregistered(n), io_matrix(b, input, k));
        EXPECT_EQ(shape(io_matrix(b, input, k)), "4 char 1x1");
        names.insert(n);
    }
    EXPECT_EQ(names.size(), 4u);
    EXPECT_EQ(io_matrix(b, true, 1), nullptr);
    // Outlets: output 1 leftmost, then output 2, the dumpout rightmost.
    ASSERT_EQ(outlet_count(b), 3);
    EXPECT_EQ(zav_kvd_mop_io_getoutlet(zav_kvd_mop_getoutput(b, 1)), outlet_nth(b, 0));
    EXPECT_EQ(zav_kvd_mop_io_getoutlet(zav_kvd_mop_getoutput(b, 2)), outlet_nth(b, 1));
    EXPECT_EQ(zav_kvd_obex_dumpout_get(b), outlet_nth(b, 2));
    EXPECT_EQ(zav_outlet_gettype(outlet_nth(b, 0)), S("kvd_matrix"));
    EXPECT_EQ(zav_kvd_mop_getoutputmode(b), 1);
    object_free(b);
    for (zav_symbol *n : names) EXPECT_EQ(kvd_object_findregistered(n), nullptr);  // freed with the box
}

TEST_F(MopSetup, OneInputHasNoProxyAndNoInputMatrix) {
    MBox *b = mop_box(1, 1);
    EXPECT_EQ(zav_kvd_obex_proxylist_get(b), nullptr);
    EXPECT_EQ(inlet_count(b), 1);
    EXPECT_EQ(outlet_count(b), 2);
    // Input 1 only lends the incoming matrix: freeing the box leaves it.
    void *m = named_matrix("mop_setup_in1", "char", 4, {2, 2});
    kvd_mop_io *in1 = zav_kvd_mop_getinput(b, 1);
    kvd_mop_io_matrix(in1, m);
    in1->matrixname = S("mop_setup_in1");
    zav_kvd_mop_free(b);
    EXPECT_TRUE(object_valid(m));
    EXPECT_EQ(in1->matrix, nullptr);
    EXPECT_EQ(in1->matrixname, S(""));
    EXPECT_EQ(io_matrix(b, false, 1), nullptr);
    object_free(b);
    kvd_object_free(m);
}

TEST_F(MopSetup, WithoutADescription) {
    // An inner object whose class has no description.
    auto *b = static_cast<MBox *>(zav_kvd_object_alloc(mop_box_class("hbtest.mop"), nullptr));
    zav_atom a[] = {L(2)};
    EXPECT_EQ(zav_kvd_mop_setup_simple(b, kvd_object_alloc(fixture_class()), 1, a), 0);
    EXPECT_EQ(mop(b), nullptr);
    EXPECT_EQ(zav_kvd_mop_inputs(b), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(zav_kvd_mop_outputs(b), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(zav_kvd_mop_inputs(nullptr), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(zav_kvd_mop_matrix_args(b, 1, a), KVD_ERR_GENERIC);
    EXPECT_EQ(zav_kvd_mop_matrixout_new(b, 0), KVD_ERR_GENERIC);
    EXPECT_EQ(zav_kvd_mop_matrixout_append(b, 0), KVD_ERR_GENERIC);
    EXPECT_EQ(zav_kvd_mop_notify(b, S("x"), S("free"), nullptr, nullptr), KVD_ERR_GENERIC);
    char text[512] = "untouched";
    EXPECT_EQ(zav_kvd_mop_assist(b, nullptr, 1, 0, text), KVD_ERR_GENERIC);
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(zav_kvd_mop_getinput(b, 1), nullptr);
    EXPECT_EQ(zav_kvd_mop_getoutputmode(b), 0);
    EXPECT_EQ(outlet_count(b), 1);  // the dumpout only
    object_free(b);
}

TEST_F(MopSetup, CreationArgumentsShapeTheLinkedMatrices) {
    struct Case {
        const char *name;
        std::vector<zav_atom> args;
        std::string shape;
        long adapt;
    };
    const std::vector<Case> cases = {
        {"none", {}, "4 char 1x1", 1},
        {"4 char 320 240", {L(4), Y("char"), L(320), L(240)}, "4 char 320x240", 0},
        {"2", {L(2)}, "2 char 1x1", 0},
        {"4 float32", {L(4), Y("float32")}, "4 float32 1x1", 0},
        {"1 float32 10 20 30 @adapt 1", {L(1), Y("float32"), L(10), L(20), L(30), Y("@adapt"), L(1)},
         "1 float32 10x20x30", 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        MBox *b = mop_box(2, 1, k.args);
        EXPECT_EQ(shape(io_matrix(b, true, 2)), k.shape);
        EXPECT_EQ(shape(io_matrix(b, false, 1)), k.shape);
        EXPECT_EQ(mop(b)->adapt, k.adapt);
        EXPECT_EQ(mop(b)->outputmode, 1);
        object_free(b);
    }
    // 40 dimensions: the record takes 32.
    std::vector<zav_atom> many = {L(1), Y("char")};
    for (int i = 0; i < 40; i++) many.push_back(L(1));
    MBox *b = mop_box(2, 1, many);
    EXPECT_EQ(info_of(io_matrix(b, false, 1)).dimcount, 32);
    object_free(b);
    // An io with its dim link off keeps its dims; one that does not allow the type keeps its own.
    b = mop_box(3, 1, {L(2), Y("float32"), L(8), L(8)});
    EXPECT_EQ(shape(io_matrix(b, true, 3)), "2 char 1x1");
    EXPECT_EQ(shape(io_matrix(b, true, 2)), "2 float32 8x8");
    object_free(b);
}

TEST_F(MopSetup, TheIoNameRule) {
    struct Case {
        const char *name;
        long kind, index;
    } cases[] = {{"out_name", 2, 1}, {"out2_type", 2, 2}, {"in12_dim", 1, 12}, {"in_name", 1, 1},
                 {"in0_dim", 1, 1},  {"outputmode", 2, 1}, {"type", 0, 0},    {"in3", 1, 3},
                 {"out27_x_y", 2, 27}, {"dim", 0, 0}};
    for (const Case &k : cases) {
        long kind = -1, index = -1;
        EXPECT_EQ(zav_kvd_mop_parse_name(S(k.name), &kind, &index), 0);
        EXPECT_EQ(kind, k.kind) << k.name;
        EXPECT_EQ(index, k.index) << k.name;
    }
    long kind, index;
    EXPECT_EQ(zav_kvd_mop_parse_name(nullptr, &kind, &index), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(zav_kvd_mop_parse_name(S("in2"), nullptr, &index), KVD_ERR_INVALID_PTR);
    MBox *b = mop_box(3, 2);
    EXPECT_EQ(zav_kvd_mop_get_io_by_name(b, S("in2_type")), zav_kvd_mop_getinput(b, 2));
    EXPECT_EQ(zav_kvd_mop_get_io_by_name(b, S("out_name")), zav_kvd_mop_getoutput(b, 1));
    EXPECT_EQ(zav_kvd_mop_get_io_by_name(b, S("in_name")), nullptr);  // input 1 has no matrix of its own
    EXPECT_EQ(zav_kvd_mop_get_io_by_name(b, S("type")), nullptr);
    EXPECT_EQ(zav_kvd_mop_get_io_by_name(b, S("out9_dim")), nullptr);
    object_free(b);
}

TEST_F(MopSetup, AssistanceNamesTheIo) {
    MBox *b = mop_box(2, 1);
    struct Case {
        long io, index;
        kvd_err result;
        const char *text;
    } cases[] = {{1, 0, 0, "(matrix) in"}, {1, 1, 0, "(matrix) in2"}, {1, 2, KVD_ERR_GENERIC, "-"},
                 {2, 0, 0, "(matrix) out"}, {2, 1, 0, "dumpout"}};
    for (const Case &k : cases) {
        char text[512] = "-";
        EXPECT_EQ(zav_kvd_mop_assist(b, nullptr, k.io, k.index, text), k.result);
        EXPECT_STREQ(text, k.text);
    }
    char text[ZAV_ASSIST_SIZE];
    zav_box_assist(b, ZAV_ASSIST_INLET, 1, text);
    EXPECT_STREQ(text, "(matrix) in2");
    object_free(b);
}

TEST_F(MopSetup, AFreedMatrixIsReplacedUnderANewName) {
    MBox *b = mop_box(2, 1, {L(3), Y("long"), L(5), L(6)});
    zav_symbol *old = io_name(b, false, 1);
    void *in2 = io_matrix(b, true, 2);
    // Some other holder frees the output's matrix.
    kvd_object_free(io_matrix(b, false, 1));
    void *fresh = io_matrix(b, false, 1);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(io_name(b, false, 1), old);
    EXPECT_EQ(kvd_object_findregistered(io_name(b, false, 1)), fresh);
    EXPECT_EQ(shape(fresh), "3 long 5x6");
    EXPECT_EQ(io_matrix(b, true, 2), in2);
    // A notification for a name no io carries changes nothing; nor does any other message.
    zav_kvd_mop_notify(b, S("nobody"), S("free"), nullptr, nullptr);
    zav_kvd_mop_notify(b, io_name(b, true, 2), S("modified"), nullptr, nullptr);
    EXPECT_EQ(io_matrix(b, true, 2), in2);
    // Nothing readable under the name any more: the io's default shape.
    zav_symbol *in2name = io_name(b, true, 2);
    kvd_object_unregister(in2);
    zav_kvd_mop_notify(b, in2name, S("free"), nullptr, nullptr);
    EXPECT_EQ(shape(io_matrix(b, true, 2)), "4 char 1x1");
    kvd_object_free(in2);
    object_free(b);
}
