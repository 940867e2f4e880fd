// Operator entries: the restrictions that repair a record, the entry standing for its matrix, and
// the built-in I/O procedures.
#include "kvd_mop.h"
#include "matrix_support.h"

using namespace matrixtest;

namespace {

// One operator entry is created for each test and asked to check shape records, stand in for a
// matrix, or run a built-in I/O procedure. The restrict calls repair the record in place and
// report KVD_ERR_GENERIC when they had to change something, so the tests look at both the result
// and the record. With a matrix attached, messages such as "getinfo" sent to the entry reach that
// matrix. The procedures then combine the two: adapting reshapes the entry's matrix after an
// incoming one, held to the entry's bounds.
class Entry : public MatrixTest {
  protected:
    void SetUp() override {
        // The base set-up initialises the library and has to run before the entry is created.
        MatrixTest::SetUp();
        io = kvd_mop_io_new();
        ASSERT_NE(io, nullptr);
    }
    void TearDown() override {
        // The entry is null when a test has already freed it itself.
        if (io) kvd_object_free(io);
    }
    void set_longs(const char *attr, std::vector<int64_t> v) {
        // A failing ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(object_attr_setlong_array(io, S(attr), long(v.size()), v.data()), 0);
    }
    kvd_err call(const char *method, kvd_matrix_info *in) {
        // The method's answer arrives as a pointer, so it goes through an integer of the same size
        // before it is narrowed to an error code.
        return kvd_err(intptr_t(kvd_object_method(io, S(method), in)));
    }
    kvd_mop_io *io = nullptr;
};

TEST_F(Entry, RestrictType) {
    zav_symbol *allowed[] = {S("float32"), S("float64")};
    ASSERT_EQ(object_attr_setsym_array(io, S("types"), 2, allowed), 0);
    // The second allowed type passes as well: being first in the list matters only when a
    // replacement has to be picked.
    kvd_matrix_info in = shape("float64", 1, {2});
    EXPECT_EQ(call("restrict_type", &in), KVD_ERR_NONE);
    in.type = S("char");
    EXPECT_EQ(call("restrict_type", &in), KVD_ERR_GENERIC);
    EXPECT_EQ(in.type, S("float32"));  // no matrix: the first allowed type

    kvd_matrix *m = new_matrix("float64", 1, {2});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    kvd_mop_io_matrix(io, m);
    in.type = S("char");
    EXPECT_EQ(call("restrict_type", &in), KVD_ERR_GENERIC);
    EXPECT_EQ(in.type, S("float64"));  // the matrix's own type
    // A missing record or a missing entry is an error here, unlike in the I/O procedures, which
    // answer no error.
    EXPECT_EQ(kvd_mop_io_restrict_type(io, nullptr), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_mop_io_restrict_type(nullptr, &in), KVD_ERR_INVALID_PTR);
}

TEST_F(Entry, RestrictPlanecount) {
    io->minplanecount = 1;
    io->maxplanecount = 4;
    struct {
        long planes, want;
        kvd_err result;
    } cases[] = {{7, 4, KVD_ERR_GENERIC}, {0, 1, KVD_ERR_GENERIC}, {3, 3, 0}, {1, 1, 0}, {4, 4, 0}};
    for (auto &c : cases) {
        kvd_matrix_info in = shape("char", c.planes, {2});
        EXPECT_EQ(call("restrict_planecount", &in), c.result) << c.planes;
        EXPECT_EQ(in.planecount, c.want) << c.planes;
    }
}

TEST_F(Entry, RestrictDimcount) {
    io->mindimcount = 2;
    kvd_matrix_info in = shape("char", 1, {5});
    // Raising the count from 1 to 2 brings this slot into use, and it must then read 1 and not the
    // stale 9.
    in.dim[1] = 9;  // left over from an earlier shape
    EXPECT_EQ(call("restrict_dim", &in), KVD_ERR_GENERIC);
    EXPECT_EQ(in.dimcount, 2);
    EXPECT_EQ(in.dim[0], 5);
    EXPECT_EQ(in.dim[1], 1);

    // With no lower bound left, only the upper one acts: three dimensions are cut to two, and
    // exactly two pass.
    io->mindimcount = 0;
    io->maxdimcount = 2;
    in = shape("char", 1, {3, 4, 5});
    EXPECT_EQ(call("restrict_dim", &in), KVD_ERR_GENERIC);
    EXPECT_EQ(in.dimcount, 2);

    in = shape("char", 1, {3, 4});
    EXPECT_EQ(call("restrict_dim", &in), KVD_ERR_NONE);
}

TEST_F(Entry, RestrictExtents) {
    set_longs("mindim", {2});
    EXPECT_EQ(io->mindimcount, 1);  // the array carries its count
    // The first extent is raised from 1 to 2; the 7 is already large enough and stays.
    kvd_matrix_info in = shape("char", 1, {1, 7});
    EXPECT_EQ(call("restrict_dim", &in), KVD_ERR_GENERIC);
    EXPECT_EQ(in.dim[0], 2);
    EXPECT_EQ(in.dim[1], 7);

    // Bounds hold beyond the dimension count too.
    io->mindim[3] = 2;
    in = shape("char", 1, {4, 4});
    // Slot 3 lies outside the two dimensions in use, yet it is raised to 2 and reported as a
    // change, while the count stays 2.
    EXPECT_EQ(call("restrict_dim", &in), KVD_ERR_GENERIC);
    EXPECT_EQ(in.dim[3], 2);
    EXPECT_EQ(in.dimcount, 2);

    // Extent by extent: 100000 meets a 0 and passes, 50 is cut to 10. mindim[3] is still 2, so the
    // extents show the upper bounds at work, not the return value.
    set_longs("maxdim", {0, 10});
    in = shape("char", 1, {100000, 50});
    EXPECT_EQ(call("restrict_dim", &in), KVD_ERR_GENERIC);
    EXPECT_EQ(in.dim[0], 100000);  // 0: no bound
    EXPECT_EQ(in.dim[1], 10);
}

TEST_F(Entry, RestrictDimWithCountsOutOfRangeStaysInTheRecord) {
    // The two counts contradict each other and both lie outside the record. The lower one wins
    // after being held to 32, so one dimension becomes 32 and the last slot, index 31, is filled
    // with 1.
    io->mindimcount = 500;
    io->maxdimcount = -4;
    kvd_matrix_info in = shape("char", 1, {3});
    EXPECT_EQ(call("restrict_dim", &in), KVD_ERR_GENERIC);
    EXPECT_EQ(in.dimcount, 32);
    EXPECT_EQ(in.dim[31], 1);
}

TEST_F(Entry, StandsForItsMatrix) {
    kvd_matrix *m = new_matrix("long", 2, {6, 3});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    EXPECT_EQ(kvd_object_method(io, S("matrix"), m), nullptr);
    EXPECT_EQ(kvd_object_method(io, S("getmatrix")), m);
    // The decorator answers the object that should receive the named message, here the attached
    // matrix.
    EXPECT_EQ(kvd_object_method(io, S("decorator"), S("getinfo")), m);

    kvd_matrix_info in{};
    EXPECT_EQ(kvd_object_method(io, S("getinfo"), &in), nullptr);
    // The values are those of the matrix, which shows that the message was passed on.
    EXPECT_EQ(in.planecount, 2);
    EXPECT_EQ(in.dim[0], 6);
    char *p = nullptr;
    kvd_object_method(io, S("getdata"), &p);
    EXPECT_EQ(p, m->data);
    EXPECT_EQ(kvd_object_method(io, S("lock"), 1), nullptr);
    kvd_matrix_info bigger = shape("long", 2, {8, 3});
    kvd_object_method(io, S("setinfo"), &bigger);
    // The resize went through to the matrix itself: its first extent grew from 6 to 8.
    EXPECT_EQ(m->info.dim[0], 8);
    // The entry's own "newcopy" is not the matrix's.
    auto *copy = static_cast<kvd_mop_io *>(kvd_object_method(io, S("newcopy")));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(object_classname(copy), S("kvd_mop_io"));
    EXPECT_EQ(copy->matrix, m);
    kvd_object_free(copy);
    // Freeing an entry leaves its matrix alone.
    kvd_object_free(io);
    // Cleared so that TearDown does not free the entry a second time.
    io = nullptr;
    EXPECT_EQ(m->info.dim[0], 8);
}

TEST_F(Entry, WithoutAMatrixMessagesGoNowhere) {
    kvd_matrix_info in{};
    EXPECT_EQ(kvd_object_method(io, S("getinfo"), &in), nullptr);
    // The record was zeroed above and must come back untouched.
    EXPECT_EQ(in.planecount, 0);
    EXPECT_EQ(kvd_mop_io_decorator(nullptr, S("getinfo")), nullptr);
}

TEST_F(Entry, SpecialAndIoprocWords) {
    kvd_object_method(io, S("special"), (void *)0x10);
    EXPECT_EQ(kvd_object_method(io, S("getspecial")), (void *)0x10);
    kvd_mop_io_ioproc(io, kvd_mop_ioproc_copy_adapt);
    EXPECT_EQ(kvd_mop_io_getioproc(io), kvd_mop_ioproc_copy_adapt);
}

// Only its address matters: it stands for any procedure that is not built in, and the tests never
// call it.
kvd_err own_ioproc(kvd_mop *, kvd_mop_io *, void *) { return 0; }

TEST_F(Entry, ProcedureNames) {
    struct {
        kvd_mop_ioproc_fn fn;
        const char *name;
    } cases[] = {{nullptr, "resamp"},
                 {kvd_mop_ioproc_copy_adapt, "adapt"},
                 {kvd_mop_ioproc_copy_trunc, "trunc"},
                 {kvd_mop_ioproc_copy_trunc_zero, "trunc_zero"},
                 {own_ioproc, "custom"}};
    // No procedure at all has a name too, "resamp"; an address that is not recognised gives
    // "custom".
    for (auto &c : cases) EXPECT_EQ(kvd_mop_ioproc_tosym(c.fn), S(c.name));
}

TEST_F(Entry, ProceduresWithAMissingMatrixDoNothing) {
    kvd_matrix *m = new_matrix("char", 1, {2});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    for (auto fn : {kvd_mop_ioproc_copy_adapt, kvd_mop_ioproc_copy_trunc, kvd_mop_ioproc_copy_trunc_zero}) {
        // The description is null in all of these calls. In turn, the entry's matrix, the incoming
        // matrix and the entry itself are missing.
        EXPECT_EQ(fn(nullptr, io, m), KVD_ERR_NONE);  // the entry has no matrix
        kvd_mop_io_matrix(io, m);
        EXPECT_EQ(fn(nullptr, io, nullptr), KVD_ERR_NONE);
        EXPECT_EQ(fn(nullptr, nullptr, m), KVD_ERR_NONE);
        // Detached again so that the next procedure also starts with an entry that has no matrix.
        kvd_mop_io_matrix(io, nullptr);
    }
}

// Adapting shapes the entry's matrix after the incoming one, within the entry's bounds.
TEST_F(Entry, AdaptShapesTheEntryMatrix) {
    kvd_matrix *incoming = new_matrix("char", 4, {40, 30});
    // Differs from the incoming matrix in type, planes and extents, so each of them has to change
    // to pass.
    kvd_matrix *mine = new_matrix("float32", 1, {2, 2});
    ASSERT_TRUE(incoming && mine);
    Freer f1{incoming}, f2{mine};
    incoming->data[0] = 9;
    kvd_mop_io_matrix(io, mine);
    io->maxplanecount = 3;
    set_longs("maxdim", {20, 0});  // also sets maxdimcount to 2, keeping the second dimension
    kvd_err e = kvd_mop_ioproc_copy_adapt(nullptr, io, incoming);
    // Unlike the restrict calls, adapting reports no error although the bounds changed the shape:
    // 4 planes became 3 and 40 became 20, while 30 met a 0 and stayed.
    EXPECT_EQ(e, KVD_ERR_NONE);
    EXPECT_EQ(mine->info.type, S("char"));
    EXPECT_EQ(mine->info.planecount, 3);
    EXPECT_EQ(mine->info.dim[0], 20);
    EXPECT_EQ(mine->info.dim[1], 30);
}

}  // namespace
