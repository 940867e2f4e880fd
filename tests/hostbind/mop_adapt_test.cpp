// Matrices of operator boxes changing shape: adaptation to an arriving matrix, the per-io
// attributes (bare names act on every linked io) and sharing matrices by name.
#include "mop_support.h"

#include <cstring>

using namespace hbtest;
using kvdsupport::ConsoleCapture;

namespace {

// Calls the setter directly with a temporary attribute object, whose name tells the setter which
// io is meant. The object is freed before returning, so a setter must not keep it. An empty list
// goes in as count 0 and a null pointer.
kvd_err set(kvd_err (*setter)(void *, void *, long, zav_atom *), void *box, const char *attr,
            std::vector<zav_atom> atoms) {
    void *a = named_attr(attr);
    kvd_err e = setter(box, a, long(atoms.size()), atoms.empty() ? nullptr : atoms.data());
    kvd_object_free(a);
    return e;
}

// A count of 0 and a null pointer leave it to the getter to allocate the values, and atom_gettext
// likewise allocates the text; both are freed here once the text is copied. A getter that fails
// gives "error", which the tests compare like a value.
std::string get(kvd_err (*getter)(void *, void *, long *, zav_atom **), void *box, const char *attr) {
    void *a = named_attr(attr);
    long n = 0;
    zav_atom *v = nullptr;
    kvd_err e = getter(box, a, &n, &v);
    kvd_object_free(a);
    if (e) return "error";
    char *t = nullptr;
    long size = 0;
    atom_gettext(n, v, &size, &t, 0);
    std::string s = t ? t : "";
    if (t) sysmem_freeptr(t);
    if (v) sysmem_freeptr(v);
    return s;
}

// Fills a char matrix with a byte pattern, for following content through adaptation.
void fill(void *m, uint8_t value) {
    zav_atom v = L(value);
    kvd_object_method(m, S("setall"), 1L, &v);
}

}  // namespace

class MopAdapt : public HostbindTest {};

TEST_F(MopAdapt, InputsFollowTheirLinksAndKeepTheirContent) {
    MBox *b = mop_box(2, 1, {L(4), Y("char"), L(4), L(3)});
    kvd_mop_io *in2 = zav_kvd_mop_getinput(b, 2);
    in2->dimlink = 0;
    in2->planelink = 0;  // linked in type only
    fill(in2->matrix, 255);
    void *m = named_matrix("mop_adapt_f32", "float32", 1, {7, 7});
    void *before = in2->matrix;
    EXPECT_EQ(zav_kvd_mop_adapt_matrix_all(b, m), 0);
    // The input changes type in its existing matrix object instead of getting a new one. Its 4
    // planes and 4x3 size stay, since those two links are off.
    EXPECT_EQ(in2->matrix, before);
    EXPECT_EQ(shape(in2->matrix), "4 float32 4x3");
    char *data = nullptr;
    kvd_object_method(in2->matrix, S("getdata"), &data);
    ASSERT_NE(data, nullptr);
    // The char range 0 to 255 maps onto 0 to 1, so 255 / 255 gives 1.0.
    EXPECT_EQ(reinterpret_cast<float *>(data)[0], 1.0f);  // 255 converted
    // The output follows every link, content not kept.
    EXPECT_EQ(shape(io_matrix(b, false, 1)), "1 float32 7x7");
    // A second arrival of the same type copies nothing.
    reinterpret_cast<float *>(data)[0] = 0.5f;
    EXPECT_EQ(zav_kvd_mop_adapt_matrix_all(b, m), 0);
    kvd_object_method(in2->matrix, S("getdata"), &data);
    EXPECT_EQ(reinterpret_cast<float *>(data)[0], 0.5f);
    kvd_object_free(m);
    object_free(b);
}

TEST_F(MopAdapt, OutputsWithAProcedureOrNoLinksKeepTheirShape) {
    MBox *b = mop_box(2, 2, {L(2), Y("long"), L(3), L(3)});
    kvd_mop_io *out = zav_kvd_mop_getoutput(b, 1), *out2 = zav_kvd_mop_getoutput(b, 2);
    kvd_mop_io_ioproc(out, kvd_mop_ioproc_copy_adapt);
    // Output 1 keeps its shape because it has a procedure, output 2 because its three links are
    // off. Input 2 still has its links and serves as the contrast: it becomes 4 char 10x10.
    out2->typelink = out2->planelink = out2->dimlink = 0;
    void *m = named_matrix("mop_adapt_big", "char", 4, {10, 10});
    zav_kvd_mop_adapt_matrix_all(b, m);
    EXPECT_EQ(shape(out->matrix), "2 long 3x3");
    EXPECT_EQ(shape(out2->matrix), "2 long 3x3");
    EXPECT_EQ(shape(io_matrix(b, true, 2)), "4 char 10x10");
    EXPECT_EQ(zav_kvd_mop_adapt_matrix_all(b, nullptr), KVD_ERR_GENERIC);
    EXPECT_EQ(zav_kvd_mop_adapt_matrix_all(nullptr, m), KVD_ERR_GENERIC);
    kvd_object_free(m);
    object_free(b);
}

TEST_F(MopAdapt, RestrictionsRepairARecord) {
    MBox *b = mop_box(3, 1);
    kvd_matrix_info info;
    kvd_matrix_info_default(&info);
    EXPECT_EQ(zav_kvd_mop_restrict_info(nullptr, zav_kvd_mop_getinput(b, 3), &info), 0);
    info.type = S("float64");
    // The check repairs the record and reports the repair through its result: input 3 takes char,
    // so float64 turns into char and the call gives KVD_ERR_GENERIC. The record is usable
    // afterwards.
    EXPECT_EQ(zav_kvd_mop_restrict_info(nullptr, zav_kvd_mop_getinput(b, 3), &info), KVD_ERR_GENERIC);
    EXPECT_EQ(info.type, S("char"));
    info.planecount = 9;
    // The type was already put right above, so the error here comes from the plane count, which is
    // cut from 9 to 4.
    EXPECT_EQ(zav_kvd_mop_restrict_info(nullptr, zav_kvd_mop_getinput(b, 2), &info), KVD_ERR_GENERIC);
    EXPECT_EQ(info.planecount, 4);
    object_free(b);
}

TEST_F(MopAdapt, SettersActOnOneIoOrOnEveryLinkedOne) {
    MBox *b = mop_box(3, 2);
    zav_kvd_mop_getoutput(b, 2)->dimlink = 0;
    EXPECT_EQ(set(zav_kvd_mop_dim, b, "dim", {L(320), L(240)}), 0);
    EXPECT_EQ(shape(io_matrix(b, true, 2)), "4 char 320x240");
    EXPECT_EQ(shape(io_matrix(b, true, 3)), "4 char 1x1");  // dim link off
    EXPECT_EQ(shape(io_matrix(b, false, 1)), "4 char 320x240");
    EXPECT_EQ(shape(io_matrix(b, false, 2)), "4 char 1x1");
    // A name with an io prefix acts on that io even though its dim link is off; the link matters
    // for bare names.
    EXPECT_EQ(set(zav_kvd_mop_dim, b, "out2_dim", {L(8)}), 0);
    EXPECT_EQ(shape(io_matrix(b, false, 2)), "4 char 8");
    EXPECT_EQ(shape(io_matrix(b, false, 1)), "4 char 320x240");
    // Forty dimensions are more than a matrix takes: the count is held at 32 and the setter still
    // gives 0.
    std::vector<zav_atom> forty(40, L(1));
    EXPECT_EQ(set(zav_kvd_mop_dim, b, "out_dim", forty), 0);
    EXPECT_EQ(info_of(io_matrix(b, false, 1)).dimcount, 32);
    // A refused type is no error to the caller: the setter gives 0 and the matrix stays char.
    EXPECT_EQ(set(zav_kvd_mop_type, b, "in3_type", {Y("float32")}), 0);  // in3 takes char only
    EXPECT_EQ(shape(io_matrix(b, true, 3)), "4 char 1x1");
    EXPECT_EQ(set(zav_kvd_mop_type, b, "in2_type", {Y("long")}), 0);
    EXPECT_EQ(info_of(io_matrix(b, true, 2)).type, S("long"));
    EXPECT_EQ(set(zav_kvd_mop_planecount, b, "in2_planecount", {L(3)}), 0);
    EXPECT_EQ(info_of(io_matrix(b, true, 2)).planecount, 3);
    // Held at 4, again with result 0, where zav_kvd_mop_restrict_info reports the same repair as
    // an error.
    EXPECT_EQ(set(zav_kvd_mop_planecount, b, "in2_planecount", {L(9)}), 0);
    EXPECT_EQ(info_of(io_matrix(b, true, 2)).planecount, 4);
    EXPECT_EQ(set(zav_kvd_mop_planecount, b, "in_planecount", {L(2)}), 0);  // input 1: no matrix
    // No atoms: nothing changes.
    EXPECT_EQ(set(zav_kvd_mop_planecount, b, "planecount", {}), KVD_ERR_GENERIC);
    zav_atom one = L(1);
    // set() turns an empty list into count 0 and null together, so the setter is called directly
    // to try each of them alone.
    void *a = named_attr("planecount");
    EXPECT_EQ(zav_kvd_mop_planecount(b, a, 0, &one), KVD_ERR_GENERIC);
    EXPECT_EQ(zav_kvd_mop_planecount(b, a, 1, nullptr), KVD_ERR_GENERIC);
    kvd_object_free(a);
    EXPECT_EQ(info_of(io_matrix(b, true, 2)).planecount, 4);
    object_free(b);
}

TEST_F(MopAdapt, GettersReadTheIoOrOutputOne) {
    MBox *b = mop_box(2, 1, {L(2), Y("long"), L(6), L(5)});
    // A bare name reads output 1. "name" is the exception below: its bare form gives an error, and
    // so does asking for the name of input 1, which holds no matrix.
    EXPECT_EQ(get(zav_kvd_mop_gettype, b, "type"), "long");
    EXPECT_EQ(get(zav_kvd_mop_getdim, b, "in2_dim"), "6 5");
    EXPECT_EQ(get(zav_kvd_mop_getplanecount, b, "planecount"), "2");
    EXPECT_EQ(get(zav_kvd_mop_getname, b, "out_name"), io_name(b, false, 1)->s_name);
    EXPECT_EQ(get(zav_kvd_mop_getname, b, "in_name"), "error");
    EXPECT_EQ(get(zav_kvd_mop_getname, b, "name"), "error");
    // Input 2 lost its matrix: output 1 answers.
    set(zav_kvd_mop_type, b, "out_type", {Y("float64")});
    // Output 1 was set to float64 while input 2 was long, so the answer shows which io was read.
    kvd_mop_io *in2 = zav_kvd_mop_getinput(b, 2);
    void *held = in2->matrix;
    kvd_mop_io_matrix(in2, nullptr);
    EXPECT_EQ(get(zav_kvd_mop_gettype, b, "in2_type"), "float64");
    // Put back before the box is freed, so that the box has its own matrix to clean up.
    kvd_mop_io_matrix(in2, held);
    object_free(b);
}

TEST_F(MopAdapt, NamesShareMatrices) {
    MBox *a = mop_box(2, 1), *b = mop_box(2, 1);
    void *a_out = io_matrix(a, false, 1);
    zav_symbol *a_name = io_name(a, false, 1);
    void *b_own = io_matrix(b, false, 1);
    // b's output takes a's name: one matrix for both, b's own is freed.
    EXPECT_EQ(set(zav_kvd_mop_name, b, "out_name", {Y(a_name->s_name)}), 0);
    EXPECT_EQ(io_matrix(b, false, 1), a_out);
    EXPECT_EQ(io_name(b, false, 1), a_name);
    EXPECT_FALSE(object_valid(b_own));
    // A non-matrix under the name: refused, the name kept.
    void *plain = kvd_object_alloc(fixture_class());
    kvd_object_register(plain, S("mop_adapt_foo"));
    ConsoleCapture console;
    EXPECT_EQ(set(zav_kvd_mop_name, a, "out_name", {Y("mop_adapt_foo")}), KVD_ERR_GENERIC);
    EXPECT_EQ(console.texts(), (std::vector<std::string>{"mop_adapt_foo exists and is not a matrix"}));
    EXPECT_EQ(io_name(a, false, 1), a_name);
    // No value: a fresh unique name, the same matrix.
    EXPECT_EQ(set(zav_kvd_mop_name, a, "out_name", {}), 0);
    EXPECT_NE(io_name(a, false, 1), a_name);
    EXPECT_EQ(io_matrix(a, false, 1), a_out);
    EXPECT_EQ(kvd_object_findregistered(io_name(a, false, 1)), a_out);
    // The present name changes nothing; one whose matrix went astray says so.
    EXPECT_EQ(set(zav_kvd_mop_name, a, "in2_name", {Y(io_name(a, true, 2)->s_name)}), 0);
    console.clear();
    EXPECT_EQ(set(zav_kvd_mop_name, b, "out_name", {Y(a_name->s_name)}), 0);  // a moved it away
    EXPECT_EQ(console.texts(), (std::vector<std::string>{std::string("loss of matrix sync ") + a_name->s_name}));
    // Names that address no io of their own change nothing.
    EXPECT_EQ(set(zav_kvd_mop_name, a, "in_name", {Y("mop_adapt_x")}), 0);
    EXPECT_EQ(kvd_object_findregistered(S("mop_adapt_x")), nullptr);
    object_free(a);  // frees the shared matrix: b gets a fresh one
    EXPECT_NE(io_matrix(b, false, 1), nullptr);
    EXPECT_TRUE(object_valid(io_matrix(b, false, 1)));
    object_free(b);
    kvd_object_free(plain);
}

TEST_F(MopAdapt, TwoIosOfOneBoxMayShareAMatrix) {
    MBox *b = mop_box(2, 1);
    // The symbol is taken before the box is freed because the last check needs it to show that the
    // shared matrix is no longer registered.
    zav_symbol *in2 = io_name(b, true, 2);
    EXPECT_EQ(set(zav_kvd_mop_name, b, "out_name", {Y(in2->s_name)}), 0);
    EXPECT_EQ(io_matrix(b, false, 1), io_matrix(b, true, 2));
    object_free(b);  // one matrix, freed once
    EXPECT_EQ(kvd_object_findregistered(in2), nullptr);
}
