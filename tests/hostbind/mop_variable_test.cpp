// Boxes whose number of inputs and outputs is chosen per box: adding entries, resizing a live
// box, and the per-io messages that join an io and an attribute.
#include "mop_support.h"

using namespace hbtest;
using kvdsupport::ConsoleCapture;

namespace {

// Gives the numbers in list order, which the tests below expect to be the rightmost first: three
// inputs give {2, 1}, because the first inlet is the box's own and has no proxy. A box without a
// proxy list gives an empty vector, since the loop condition tests the list before asking its
// size.
std::vector<long> proxy_numbers(void *box) {
    std::vector<long> out;
    zav_linklist *l = zav_kvd_obex_proxylist_get(box);
    for (long i = 0; l && i < linklist_getsize(l); i++) out.push_back(zav_proxy_getnumber(linklist_getindex(l, i)));
    return out;
}

// Calls the handler directly instead of sending the message, so its own error code comes back to
// the test. Without atoms it passes a count of 0 and a null pointer, the form the get messages and
// the empty sets below use.
kvd_err var(void *box, const char *message, std::vector<zav_atom> atoms = {}) {
    return zav_kvd_mop_variable_anything(box, S(message), long(atoms.size()), atoms.empty() ? nullptr : atoms.data());
}

}  // namespace

class MopVariable : public HostbindTest {};

TEST_F(MopVariable, EntriesAreAddedBeforeTheBoxIsSetUp) {
    void *lib = op_class(1, 1);
    // The box is put together step by step so that the test can look at it between
    // zav_kvd_mop_setup and the calls that make the matrices.
    auto *b = static_cast<MBox *>(zav_kvd_object_alloc(mop_box_class("hbtest.mop"), kvd_class_nameget(lib)));
    zav_kvd_obex_kvdob_set(b, kvd_object_alloc(lib));
    zav_kvd_obex_dumpout_set(b, outlet_new(b, nullptr));
    zav_kvd_mop_setup(b);
    EXPECT_EQ(zav_kvd_mop_variable_addinputs(b, 2), 0);
    EXPECT_EQ(zav_kvd_mop_variable_addoutputs(b, 1), 0);
    // The description gives one input and two are added, so the last is number 3 and takes the
    // name in3. In the same way one output and one more end at out2.
    EXPECT_EQ(mop(b)->inputcount, 3);
    EXPECT_EQ(zav_kvd_mop_getinput(b, 3)->ioname, S("in3"));
    EXPECT_EQ(zav_kvd_mop_getoutput(b, 2)->ioname, S("out2"));
    EXPECT_EQ(io_matrix(b, true, 3), nullptr);  // nothing made yet
    zav_kvd_mop_inputs(b);
    zav_kvd_mop_outputs(b);
    EXPECT_NE(io_matrix(b, true, 3), nullptr);
    // Two outputs and the dumpout made by hand above.
    EXPECT_EQ(outlet_count(b), 3);
    EXPECT_EQ(zav_kvd_mop_variable_addinputs(nullptr, 1), KVD_ERR_INVALID_PTR);
    object_free(b);
}

TEST_F(MopVariable, ResizingTheInputs) {
    MBox *b = mop_box(3, 1);
    // Matrices and names are fetched before the resize, because the entries that lead to them are
    // gone afterwards.
    void *in2 = io_matrix(b, true, 2), *in3 = io_matrix(b, true, 3);
    zav_symbol *n2 = io_name(b, true, 2), *n3 = io_name(b, true, 3);
    EXPECT_EQ(zav_kvd_mop_inputs_resize(b, 3), 0);
    EXPECT_EQ(proxy_numbers(b), (std::vector<long>{2, 1}));
    // Going from 3 to 1 has to remove the entries, the proxies, the matrices and the registered
    // names together. The checks that follow take them one by one, since a leftover name would
    // still lead to a freed matrix.
    EXPECT_EQ(zav_kvd_mop_inputs_resize(b, 1), 0);
    EXPECT_EQ(mop(b)->inputcount, 1);
    EXPECT_EQ(proxy_numbers(b), std::vector<long>{});
    // The inlet that stays is the box's own, which no proxy stands for.
    EXPECT_EQ(inlet_count(b), 1);
    EXPECT_FALSE(object_valid(in2));
    EXPECT_FALSE(object_valid(in3));
    EXPECT_EQ(kvd_object_findregistered(n2), nullptr);
    EXPECT_EQ(kvd_object_findregistered(n3), nullptr);
    EXPECT_EQ(zav_kvd_mop_inputs_resize(b, 3), 0);
    EXPECT_EQ(proxy_numbers(b), (std::vector<long>{2, 1}));
    EXPECT_EQ(inlet_count(b), 3);
    for (long k : {2L, 3L}) {
        EXPECT_EQ(kvd_object_findregistered(io_name(b, true, k)), io_matrix(b, true, k));
        EXPECT_EQ(shape(io_matrix(b, true, k)), "4 char 1x1");  // the default, not a neighbour's
    }
    // Negative counts as 0: every entry goes, input 1 too; growing again gives input 1 no matrix.
    EXPECT_EQ(zav_kvd_mop_inputs_resize(b, -2), 0);
    EXPECT_EQ(mop(b)->inputcount, 0);
    EXPECT_EQ(zav_kvd_mop_getinput(b, 1), nullptr);
    EXPECT_EQ(zav_kvd_mop_inputs_resize(b, 2), 0);
    EXPECT_EQ(io_matrix(b, true, 1), nullptr);
    EXPECT_NE(io_matrix(b, true, 2), nullptr);
    // Input k sits on inlet k - 1, so two inputs need the one proxy with number 1. Input 1 needs
    // none even when its entry was made anew.
    EXPECT_EQ(proxy_numbers(b), (std::vector<long>{1}));
    EXPECT_EQ(zav_kvd_mop_inputs_resize(nullptr, 2), KVD_ERR_INVALID_PTR);
    object_free(b);
}

TEST_F(MopVariable, ResizingTheOutputsKeepsTheDumpoutRightmostWithItsCords) {
    zav_patcher *p = zav_patcher_new();
    void *cap = zav_patcher_newbox(p, "cap", "capture");
    MBox *b = mop_box(1, 1);
    zav_outlet *out1 = outlet_nth(b, 0), *dumpout = zav_kvd_obex_dumpout_get(b);
    // Index 1 is the dumpout, as the single output has index 0. This cord would be lost if the
    // resize deleted the dumpout and made another.
    ASSERT_EQ(zav_box_connect(b, 1, cap, 0), 0);
    EXPECT_EQ(zav_kvd_mop_outputs_resize(b, 3), 0);
    ASSERT_EQ(outlet_count(b), 4);
    EXPECT_EQ(outlet_nth(b, 0), out1);
    EXPECT_EQ(outlet_nth(b, 3), dumpout);
    // Output k belongs at index k - 1, so outputs 2 and 3 must land at 1 and 2, between the old
    // output and the dumpout.
    EXPECT_EQ(zav_kvd_mop_io_getoutlet(zav_kvd_mop_getoutput(b, 2)), outlet_nth(b, 1));
    EXPECT_EQ(zav_kvd_mop_io_getoutlet(zav_kvd_mop_getoutput(b, 3)), outlet_nth(b, 2));
    EXPECT_NE(io_matrix(b, false, 3), nullptr);
    zav_atom a = Y("x");
    zav_kvd_obex_dumpout(b, S("still"), 1, &a);
    EXPECT_EQ(zav_capture_count(cap), 1);  // the cord stayed
    void *out3 = io_matrix(b, false, 3);
    EXPECT_EQ(zav_kvd_mop_outputs_resize(b, 1), 0);
    EXPECT_EQ(outlet_count(b), 2);
    EXPECT_EQ(outlet_nth(b, 0), out1);
    EXPECT_EQ(outlet_nth(b, 1), dumpout);
    EXPECT_FALSE(object_valid(out3));
    EXPECT_EQ(zav_kvd_mop_outputs_resize(b, 1), 0);  // the present count: nothing
    EXPECT_EQ(outlet_nth(b, 1), dumpout);
    object_free(b);
    // A box without dumpout gets the new outlets at the right end.
    MBox *bare = mop_box(1, 1);
    // The outlet is fetched from the field and deleted first, then the field is cleared, or the
    // resize would find a pointer to a deleted outlet.
    outlet_delete(zav_kvd_obex_dumpout_get(bare));
    zav_kvd_obex_dumpout_set(bare, nullptr);
    zav_kvd_mop_outputs_resize(bare, 2);
    EXPECT_EQ(outlet_count(bare), 2);
    EXPECT_EQ(zav_kvd_mop_io_getoutlet(zav_kvd_mop_getoutput(bare, 2)), outlet_nth(bare, 1));
    object_free(bare);
    object_free(p);
}

TEST_F(MopVariable, PerIoMessages) {
    MBox *b = mop_box(2, 2);
    Dumpout out(b);
    EXPECT_EQ(var(b, "in2_planecount", {L(3)}), 0);
    EXPECT_EQ(info_of(io_matrix(b, true, 2)).planecount, 3);
    // A value out of range is clipped and not refused: 9 becomes 4 and the call still returns 0.
    EXPECT_EQ(var(b, "in2_planecount", {L(9)}), 0);  // input 2 takes 1 to 4
    EXPECT_EQ(info_of(io_matrix(b, true, 2)).planecount, 4);
    EXPECT_EQ(var(b, "out2_dim", {L(8), L(6)}), 0);
    EXPECT_EQ(shape(io_matrix(b, false, 2)), "4 char 8x6");
    // Without a number the message means output 1, which is why matrix 1 is read back here.
    EXPECT_EQ(var(b, "out_type", {Y("float32")}), 0);
    EXPECT_EQ(info_of(io_matrix(b, false, 1)).type, S("float32"));
    EXPECT_EQ(var(b, "getout2_dim"), 0);
    EXPECT_EQ(var(b, "getin2_name"), 0);
    EXPECT_EQ(var(b, "getout_type"), 0);
    // The answers carry the attribute's name without the io's: getout2_dim is answered by "dim 8
    // 6". They arrive in the order of the three calls.
    EXPECT_EQ(out.take(), (std::vector<std::string>{"dim 8 6", std::string("name ") + io_name(b, true, 2)->s_name,
                                                    "type float32"}));
    // Nothing for input 1, for sets without atoms, or for an attribute the ios do not have.
    EXPECT_EQ(var(b, "in1_type", {Y("float64")}), 0);
    EXPECT_EQ(var(b, "in_type", {Y("float64")}), 0);
    EXPECT_EQ(var(b, "in2_type"), 0);
    EXPECT_EQ(var(b, "in2_colour", {L(1)}), 0);
    EXPECT_EQ(var(b, "in9_type", {Y("long")}), 0);
    EXPECT_EQ(info_of(io_matrix(b, true, 2)).type, S("char"));
    // Errors.
    EXPECT_EQ(var(b, "intype", {Y("long")}), KVD_ERR_GENERIC);
    EXPECT_EQ(var(b, "x_y", {L(1)}), KVD_ERR_GENERIC);
    EXPECT_EQ(zav_kvd_mop_variable_anything(b, nullptr, 0, nullptr), KVD_ERR_GENERIC);
    EXPECT_EQ(zav_kvd_mop_variable_anything(nullptr, S("in2_type"), 0, nullptr), KVD_ERR_INVALID_PTR);
    // Names: the present one changes nothing, none gives a fresh one, a non-matrix is refused.
    zav_symbol *n2 = io_name(b, true, 2);
    EXPECT_EQ(var(b, "in2_name", {Y(n2->s_name)}), 0);
    EXPECT_EQ(io_name(b, true, 2), n2);
    // Here a set without atoms does something, unlike in2_type above.
    EXPECT_EQ(var(b, "in2_name"), 0);
    EXPECT_NE(io_name(b, true, 2), n2);
    void *plain = kvd_object_alloc(fixture_class());
    // The name is taken by a registered object of another kind, so the output cannot be attached
    // to it.
    kvd_object_register(plain, S("mopv_plain"));
    ConsoleCapture console;
    EXPECT_EQ(var(b, "out_name", {Y("mopv_plain")}), KVD_ERR_GENERIC);
    EXPECT_EQ(console.texts(), (std::vector<std::string>{"mopv_plain exists and is not a matrix"}));
    // Without a dumpout the get messages send nothing.
    zav_kvd_obex_dumpout_set(b, nullptr);
    EXPECT_EQ(var(b, "getin2_name"), 0);
    EXPECT_TRUE(out.take().empty());
    kvd_object_free(plain);
    object_free(b);

    // Starting from -1 shows that the 0 and 1 below were written by the parser.
    zav_symbol *attr = nullptr;
    long isset = -1;
    // The parser works on the symbol alone, with no box, so the number 3 is not held against any
    // count of inputs. The get in front makes isset 0.
    EXPECT_EQ(zav_kvd_mop_variable_parse_sym(S("getin3_dim"), &attr, &isset), 0);
    EXPECT_EQ(attr, S("dim"));
    EXPECT_EQ(isset, 0);
    // Nothing stands before the underscore, so the call fails, yet isset has been written by then.
    // A caller has to look at the return value first.
    EXPECT_EQ(zav_kvd_mop_variable_parse_sym(S("_x"), &attr, &isset), KVD_ERR_GENERIC);
    EXPECT_EQ(isset, 1);
    EXPECT_EQ(zav_kvd_mop_variable_parse_sym(nullptr, &attr, &isset), KVD_ERR_INVALID_PTR);
}
