// Matrix storage: strides, sizes, alignment, the size limit, repaired records, handle storage,
// referenced data and freeing.
#include <cstring>

#include "kvd_memory.h"
#include "matrix_support.h"

using namespace matrixtest;

namespace {

// What to ask for, followed by what must come out: strides holds one entry per dimension, in
// bytes, and size is the whole block in bytes, padding included.
struct LayoutCase {
    const char *type;
    long planes;
    std::vector<long> dims;
    long flags;
    std::vector<long> strides;
    long size;
};

// Starts from the default record, so fields not set here have defined values. The dimension count
// comes from the list, so an empty list asks for no dimensions and not for the default two. The
// caller owns the result.
kvd_matrix *make(const LayoutCase &c) {
    kvd_matrix_info in;
    kvd_matrix_info_default(&in);
    in.type = gensym(c.type);
    in.planecount = c.planes;
    in.flags = c.flags;
    in.dimcount = long(c.dims.size());
    for (size_t i = 0; i < c.dims.size(); i++) in.dim[i] = c.dims[i];
    return kvd_matrix_new(&in);
}

class MatrixLayout : public MatrixTest, public ::testing::WithParamInterface<LayoutCase> {};

// Checks the record past its dimension count as well: unused entries must read extent 1 and stride
// 0.
TEST_P(MatrixLayout, StridesAndSize) {
    const LayoutCase &c = GetParam();
    kvd_matrix *m = make(c);
    ASSERT_NE(m, nullptr);
    Freer f{m};
    EXPECT_EQ(m->info.size, c.size);
    ASSERT_EQ(m->info.dimcount, long(c.strides.size()));
    for (size_t i = 0; i < c.strides.size(); i++) EXPECT_EQ(m->info.dimstride[i], c.strides[i]) << "dimension " << i;
    for (long i = m->info.dimcount; i < KVD_MATRIX_MAXDIMCOUNT; i++) {
        EXPECT_EQ(m->info.dim[i], 1);
        EXPECT_EQ(m->info.dimstride[i], 0);
    }
    // The whole block is there and zeroed.
    ASSERT_NE(m->data, nullptr);
    // Runs over info.size and not over the cells, so row padding has to be zero too.
    for (long i = 0; i < m->info.size; i++) ASSERT_EQ(m->data[i], 0);
}

// Rows are padded to 16 bytes and higher dimensions multiply from there. For char, 3 planes, 5 x
// 2: a row is 15 bytes, padded to 16, and two rows make 32; packed tight they stay at 15 and make
// 30. For long, 3 x 2 x 2: a row of 12 becomes 16, a layer 32, the block 64. The 10240-byte
// float64 row is already a multiple of 16 and gets no padding.
INSTANTIATE_TEST_SUITE_P(
    Shapes, MatrixLayout,
    ::testing::Values(LayoutCase{"char", 3, {5, 2}, 0, {3, 16}, 32},
                      LayoutCase{"char", 3, {5, 2}, KVD_MATRIX_DATA_PACK_TIGHT, {3, 15}, 30},
                      LayoutCase{"char", 1, {10}, 0, {1}, 16},
                      LayoutCase{"float64", 4, {320, 240}, 0, {32, 10240}, 2457600},
                      LayoutCase{"long", 1, {3, 2, 2}, 0, {4, 16, 32}, 64},
                      LayoutCase{"float32", 2, {}, 0, {}, 8},               // no dimensions: one cell
                      LayoutCase{"symbol", 1, {2}, 0, {8}, 16},
                      LayoutCase{"char", 4, {0, -3}, 0, {4, 16}, 16}));    // extents raised to 1

// Alignment needs two things: a first row on a boundary and a row stride that is a multiple of 16.
// Width 17 gives 51 bytes of cells and a stride of 64.
TEST_F(MatrixTest, OwnedRowsStartOn16ByteBoundaries) {
    for (long width : {1L, 3L, 7L, 17L, 33L}) {
        kvd_matrix *m = new_matrix("char", 3, {width, 4, 2});
        ASSERT_NE(m, nullptr);
        Freer f{m};
        EXPECT_EQ(reinterpret_cast<uintptr_t>(m->data) % 16, 0u) << width;
        EXPECT_EQ(m->info.dimstride[1] % 16, 0) << width;
        EXPECT_GE(m->info.dimstride[1], 3 * width);
        // The 16 spare bytes let data move up from the start of the block to the next boundary;
        // the two checks below make sure that it still ends inside the block.
        EXPECT_EQ(m->blocksize, m->info.size + 16);
        EXPECT_GE(m->data, m->block);
        EXPECT_LE(m->data + m->info.size, m->block + m->blocksize);
    }
}

// Both shapes come to 2147483648 bytes, one more than a signed 32-bit number holds: 65536 x 32768
// directly, and 134217728 rows of 16 bytes each. The second shows that the limit is applied to the
// padded size.
TEST_F(MatrixTest, ShapeBeyondTheLimitFailsWithoutData) {
    struct {
        std::vector<long> dims;
    } cases[] = {{{65536, 32768}},
                 // 1 x 134217728 is below the limit unpadded, above it once the row is padded to 16.
                 {{1, 134217728}}};
    for (auto &c : cases) {
        kvd_matrix *m = new_matrix("char", 1, {4, 4});
        // Starts with working storage, so the null pointers below show that the old block was let
        // go and not kept under the new shape.
        ASSERT_NE(m, nullptr);
        Freer f{m};
        Listener l(m);
        Console con;
        kvd_matrix_info in = shape("char", 1, {c.dims[0], c.dims[1]});
        EXPECT_EQ(kvd_object_method(m, S("setinfo"), &in), (void *)KVD_ERR_OUT_OF_MEMORY);
        EXPECT_EQ(con.count("could not allocate matrix"), 1);
        // Size and pointers are reset together, so a loop over info.size does nothing on a matrix
        // without data.
        EXPECT_EQ(m->info.size, 0);
        EXPECT_EQ(m->data, nullptr);
        EXPECT_EQ(m->block, nullptr);
        EXPECT_EQ(m->info.dim[0], c.dims[0]);  // the new shape stays
        // Clients hear the same three messages as after a success and learn of the failure from
        // the null data.
        EXPECT_EQ(l.heard, (std::vector<std::string>{"rebuilding", "modified", "setinfo"}));
    }
}

// A bad plane count or type does not make creation fail: the record is corrected, one warning is
// posted and the matrix is usable.
TEST_F(MatrixTest, RecordsAreRepairedWithWarnings) {
    struct {
        const char *type;
        long planes;
        const char *warning;
        const char *wanttype;
        long wantplanes;
    } cases[] = {
        {"char", 40, "warning: attempting to allocate matrix with more than 32 planes", "char", 32},
        {"char", 0, "warning: attempting to allocate matrix with less than 1 plane", "char", 1},
        {"int16", 2, "warning: attempting to allocate matrix with unknown type", "char", 2},
    };
    for (auto &c : cases) {
        // Made before the matrix, because the warning is posted during creation.
        Console con;
        kvd_matrix *m = new_matrix(c.type, c.planes, {2, 2});
        ASSERT_NE(m, nullptr);
        Freer f{m};
        EXPECT_EQ(con.count(c.warning), 1) << c.warning;
        EXPECT_EQ(m->info.type, S(c.wanttype));
        EXPECT_EQ(m->info.planecount, c.wantplanes);
        // The stride is computed after the repair. In these cases the elements end up as one-byte
        // chars, so it equals the corrected plane count.
        EXPECT_EQ(m->info.dimstride[0], c.wantplanes);
    }
}

// The record has room for 32 extents, so a count taken as given would send the loops past its
// arrays. Creation, setinfo and setinfo_ex are each tried with a count out of range.
TEST_F(MatrixTest, DimensionCountsBeyond32AreClamped) {
    kvd_matrix_info in = shape("char", 1, {});
    in.dimcount = 40;
    // Extents of 1 keep the block tiny whatever the number of dimensions.
    for (long i = 0; i < 32; i++) in.dim[i] = 1;
    kvd_matrix *m = kvd_matrix_new(&in);
    ASSERT_NE(m, nullptr);
    Freer f{m};
    EXPECT_EQ(m->info.dimcount, 32);
    in.dimcount = -3;
    EXPECT_EQ(kvd_matrix_setinfo(m, &in), KVD_ERR_NONE);
    EXPECT_EQ(m->info.dimcount, 0);
    // A negative count becomes 0, which means one cell: a single byte here, without row padding.
    EXPECT_EQ(m->info.size, 1);
    in.dimcount = 1000;
    EXPECT_EQ(kvd_matrix_setinfo_ex(m, &in), KVD_ERR_NONE);
    EXPECT_EQ(m->info.dimcount, 32);
}

// Unlike the limit test, the shape is a reasonable one and the allocation itself fails. The
// outcome is the same: error code, console line, size 0, null data and the usual messages.
TEST_F(MatrixTest, FailedBlockRequestAnswersOutOfMemory) {
    kvd_matrix *m = new_matrix("char", 1, {4, 4});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    Listener l(m);
    Console con;
    kvd_matrix_info in = shape("float32", 1, {8, 8});
    zav_test_fail_allocation(1);
    kvd_err e = kvd_matrix_setinfo(m, &in);
    // Switched off before the checks, so that it covers nothing but the call under test.
    zav_test_fail_allocation(0);
    EXPECT_EQ(e, KVD_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(con.count("could not allocate matrix"), 1);
    EXPECT_EQ(m->info.size, 0);
    EXPECT_EQ(m->data, nullptr);
    EXPECT_EQ(l.heard, (std::vector<std::string>{"rebuilding", "modified", "setinfo"}));
    // A later shape change recovers.
    in.dim[0] = 9;
    // The matrix has kept the extents of the failed request, and an equal shape does not cause a
    // rebuild. Going from 8 to 9 makes this a change, so storage is requested again.
    EXPECT_EQ(kvd_matrix_setinfo(m, &in), KVD_ERR_NONE);
    EXPECT_NE(m->data, nullptr);
}

// Creation is stricter than a later shape change: setinfo leaves a matrix with its new shape and
// no data, while here there is no matrix at all and nothing to free.
TEST_F(MatrixTest, NewFailsAndAnswersNullWhenStorageCannotBeHad) {
    kvd_matrix_info in = shape("char", 1, {65536, 32768});
    Console con;
    EXPECT_EQ(kvd_matrix_new(&in), nullptr);
    EXPECT_EQ(con.count("could not allocate matrix"), 1);
}

// Without the USE bit the handle and reference flags are dropped and the matrix gets ordinary
// owned storage. The pack flag differs: a case of the Shapes table passes it without that bit and
// still gets packed rows.
TEST_F(MatrixTest, CreationFlagsCountOnlyWithTheUseBit) {
    kvd_matrix *plain = new_matrix("char", 1, {4}, KVD_MATRIX_DATA_HANDLE | KVD_MATRIX_DATA_REFERENCE);
    ASSERT_NE(plain, nullptr);
    Freer f1{plain};
    EXPECT_EQ(plain->info.flags, 0);
    EXPECT_NE(plain->data, nullptr);

    kvd_matrix *h = new_matrix("char", 1, {4}, KVD_MATRIX_DATA_HANDLE | KVD_MATRIX_DATA_FLAGS_USE);
    ASSERT_NE(h, nullptr);
    Freer f2{h};
    // The USE bit itself is not stored.
    EXPECT_EQ(h->info.flags, KVD_MATRIX_DATA_HANDLE);
    EXPECT_NE(h->handle, nullptr);
    EXPECT_EQ(h->data, nullptr);  // unlocked
}

// kvd_matrix_lock sets the state and answers the one before it. Callers keep that answer and pass
// it back when done, which lets nested users leave the matrix as they found it.
TEST_F(MatrixTest, HandleDataAreReachableOnlyWhileLocked) {
    kvd_matrix *m = new_matrix("long", 2, {3, 3}, KVD_MATRIX_DATA_HANDLE | KVD_MATRIX_DATA_FLAGS_USE);
    ASSERT_NE(m, nullptr);
    Freer f{m};
    EXPECT_EQ(kvd_matrix_lock(m, 1), 0);
    ASSERT_NE(m->data, nullptr);
    EXPECT_EQ(m->data, *m->handle);
    // Filled with 7 so that the zeros found after the clear must come from it.
    std::memset(m->data, 7, size_t(m->info.size));
    EXPECT_EQ(kvd_matrix_lock(m, 1), 1);  // a state, not a count
    // One unlock ends two locks, and data is null again at once.
    EXPECT_EQ(kvd_matrix_lock(m, 0), 1);
    EXPECT_EQ(m->data, nullptr);

    // "clear" locks for itself and restores the state it found.
    EXPECT_EQ(kvd_matrix_clear(m), KVD_ERR_NONE);
    EXPECT_EQ(m->data, nullptr);
    // Stays locked from here on, for the rebuild below.
    kvd_matrix_lock(m, 1);
    for (long i = 0; i < m->info.size; i++) ASSERT_EQ(m->data[i], 0);

    // A rebuild while locked keeps it locked, on the resized handle.
    kvd_matrix_info in = shape("long", 2, {5, 5});
    EXPECT_EQ(kvd_matrix_setinfo(m, &in), KVD_ERR_NONE);
    // Resizing may move the memory, so data has to be read from the handle again; a pointer kept
    // from before the rebuild must not be used.
    EXPECT_EQ(m->data, *m->handle);
    // The handle is exactly as large as the matrix, without the 16 spare bytes of an owned block.
    EXPECT_EQ(kvd_handle_size_get(m->handle), m->info.size);
}

// The error code and size 0 are as for an owned block, but no console line is posted. Callers that
// use handle storage have to look at the answer.
TEST_F(MatrixTest, FailedHandleResizeIsQuiet) {
    kvd_matrix *m = new_matrix("char", 1, {4}, KVD_MATRIX_DATA_HANDLE | KVD_MATRIX_DATA_FLAGS_USE);
    ASSERT_NE(m, nullptr);
    Freer f{m};
    Console con;
    kvd_matrix_info in = shape("char", 1, {400});
    zav_test_fail_allocation(1);
    kvd_err e = kvd_matrix_setinfo(m, &in);
    zav_test_fail_allocation(0);
    EXPECT_EQ(e, KVD_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(m->info.size, 0);
    EXPECT_EQ(con.count("could not allocate matrix"), 0);
}

// Owned data are reachable without a lock, so locking has no state to change: the answer is 0 both
// times and the pointer stays. A null matrix also answers 0 and not an error.
TEST_F(MatrixTest, LockWithoutHandleChangesNothing) {
    kvd_matrix *m = new_matrix("char", 1, {4});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    char *d = m->data;
    EXPECT_EQ(kvd_matrix_lock(m, 1), 0);
    EXPECT_EQ(kvd_matrix_lock(m, 0), 0);
    EXPECT_EQ(m->data, d);
    EXPECT_EQ(kvd_matrix_lock(nullptr, 1), 0);
}

// Referenced memory: described by "setinfo_ex", handed over by "data", never freed by the matrix.
TEST_F(MatrixTest, ReferencedDataStayWithTheirOwner) {
    // Static, so the memory outlives the matrix that points into it.
    alignas(16) static unsigned char buffer[64];
    kvd_matrix *m = new_matrix("char", 1, {100, 100});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    Listener l(m);
    // setinfo_ex is used because it takes the flags, strides and size from the record, which
    // setinfo ignores. The layout is the caller's to describe: 4-byte cells, 4 to a row of 16
    // bytes, 4 rows, 64 bytes.
    kvd_matrix_info in = shape("char", 4, {4, 4}, KVD_MATRIX_DATA_REFERENCE);
    in.dimstride[0] = 4;
    in.dimstride[1] = 16;
    in.size = 64;
    // The owned block goes; its pointer is not kept with the new, referenced size.
    EXPECT_EQ(kvd_matrix_setinfo_ex(m, &in), KVD_ERR_NONE);
    EXPECT_EQ(m->data, nullptr);
    // The size as given, with no spare bytes added, since there is no block of the matrix's own to
    // align.
    EXPECT_EQ(m->blocksize, 64);
    // No storage is made, so "rebuilding" is not sent, and setinfo_ex adds no "setinfo" either.
    EXPECT_EQ(l.heard, std::vector<std::string>{"modified"});
    EXPECT_EQ(kvd_matrix_data(m, buffer), KVD_ERR_NONE);
    char *p = nullptr;
    EXPECT_EQ(kvd_matrix_getdata(m, &p), KVD_ERR_NONE);
    EXPECT_EQ(p, reinterpret_cast<char *>(buffer));

    // A new shape keeps the given strides and drops the pointer.
    zav_atom dims[] = {L(8), L(8)};
    // Strides and size describe outside memory, so they are not computed from the new extents. The
    // old pointer was given for the old shape; it has to be handed over again before the data can
    // be used.
    EXPECT_EQ(kvd_matrix_dimensions(m, nullptr, 2, dims), KVD_ERR_NONE);
    EXPECT_EQ(m->data, nullptr);
    EXPECT_EQ(m->info.dimstride[1], 16);
    EXPECT_EQ(m->info.size, 64);

    // Back to owned storage: the reference is forgotten, fresh data are made.
    kvd_matrix_data(m, buffer);
    kvd_matrix_info own = shape("char", 4, {4, 4});
    EXPECT_EQ(kvd_matrix_setinfo_ex(m, &own), KVD_ERR_NONE);
    EXPECT_NE(m->data, reinterpret_cast<char *>(buffer));
    EXPECT_NE(m->data, nullptr);
    // Computed by the matrix this time: rows of 16 bytes times 4.
    EXPECT_EQ(m->info.size, 64);
}

// The plane limit is applied to referenced records too, with the same warning, although their
// strides and size are taken as given.
TEST_F(MatrixTest, ReferencedRecordPlaneCountIsClamped) {
    kvd_matrix *m = new_matrix("char", 1, {2});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    Console con;
    kvd_matrix_info in = shape("char", 40, {2}, KVD_MATRIX_DATA_REFERENCE);
    EXPECT_EQ(kvd_matrix_setinfo_ex(m, &in), KVD_ERR_NONE);
    EXPECT_EQ(m->info.planecount, 32);
    EXPECT_EQ(con.count("warning: attempting to allocate matrix with more than 32 planes"), 1);
}

// A referenced record's words past its dimension count are not the caller's to give: a walker
// that repeats a matrix of fewer dimensions would step through memory by them.
TEST_F(MatrixTest, ReferencedRecordsHaveExtentOnePastTheirDimensions) {
    kvd_matrix *m = new_matrix("char", 1, {2});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    kvd_matrix_info in = shape("char", 4, {4, 4}, KVD_MATRIX_DATA_REFERENCE);
    in.dimstride[0] = 4;
    in.dimstride[1] = 16;
    in.size = 64;
    // Fills the unused entries with values that would be noticed: entry 2, for example, gets
    // extent 1002 and stride 8192.
    for (long i = 2; i < KVD_MATRIX_MAXDIMCOUNT; i++) {
        in.dim[i] = 1000 + i;
        in.dimstride[i] = 4096 * i;
    }
    // Holds the pointer and not a copy of the record, so each call looks at the matrix as it is
    // then.
    auto expect_unused_reset = [m](long from) {
        for (long i = from; i < KVD_MATRIX_MAXDIMCOUNT; i++) {
            EXPECT_EQ(m->info.dim[i], 1) << "dimension " << i;
            EXPECT_EQ(m->info.dimstride[i], 0) << "dimension " << i;
        }
    };
    EXPECT_EQ(kvd_matrix_setinfo_ex(m, &in), KVD_ERR_NONE);
    EXPECT_EQ(m->info.dimstride[1], 16);
    expect_unused_reset(2);

    // Fewer dimensions later: the ones given up go back to extent 1 as well.
    zav_atom dims[] = {L(4)};
    EXPECT_EQ(kvd_matrix_dimensions(m, nullptr, 1, dims), KVD_ERR_NONE);
    EXPECT_EQ(m->info.dimcount, 1);
    // Entry 1 was in use with extent 4 and stride 16, so it must now have been reset as well.
    expect_unused_reset(1);
}

// Pointing owned storage at other memory would separate data from the block it lies in, so the
// call is refused and the pointer stays.
TEST_F(MatrixTest, DataIsRefusedOnOwnedStorage) {
    static char foreign[16];
    kvd_matrix *m = new_matrix("char", 1, {4});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    char *d = m->data;
    EXPECT_EQ(kvd_matrix_data(m, foreign), KVD_ERR_GENERIC);
    EXPECT_EQ(m->data, d);
    EXPECT_EQ(kvd_matrix_data(nullptr, foreign), KVD_ERR_INVALID_PTR);
}

// The record is a copy of the matrix's own with other flags, so the shape is equal and the change
// of storage kind alone must cause the rebuild. Each switch also has to let go of the former
// storage: the block when the handle comes, the handle when the block returns.
TEST_F(MatrixTest, SwitchingStorageKindsRebuilds) {
    kvd_matrix *m = new_matrix("char", 2, {5, 3});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    kvd_matrix_info in = m->info;
    in.flags = KVD_MATRIX_DATA_HANDLE;
    EXPECT_EQ(kvd_matrix_setinfo_ex(m, &in), KVD_ERR_NONE);
    EXPECT_NE(m->handle, nullptr);
    EXPECT_EQ(m->block, nullptr);
    in.flags = KVD_MATRIX_DATA_PACK_TIGHT;
    EXPECT_EQ(kvd_matrix_setinfo_ex(m, &in), KVD_ERR_NONE);
    EXPECT_EQ(m->handle, nullptr);
    EXPECT_NE(m->data, nullptr);
    // Five cells of 2 bytes, where padded rows would be 16 apart.
    EXPECT_EQ(m->info.dimstride[1], 10);  // the same shape, packed now
}

TEST_F(MatrixTest, NewcopyTakesTheShapeNotTheContents) {
    kvd_matrix *m = new_matrix("float32", 3, {6, 2});
    ASSERT_NE(m, nullptr);
    Freer f1{m};
    // A pattern in the source, so that zeros in the copy show that nothing was copied.
    std::memset(m->data, 0x5a, size_t(m->info.size));
    auto *c = static_cast<kvd_matrix *>(kvd_object_method(m, S("newcopy")));
    ASSERT_NE(c, nullptr);
    Freer f2{c};
    EXPECT_EQ(c->info.type, m->info.type);
    EXPECT_EQ(c->info.planecount, 3);
    EXPECT_EQ(c->info.size, m->info.size);
    ASSERT_NE(c->data, nullptr);
    // Two matrices with one block would both free it.
    EXPECT_NE(c->data, m->data);
    for (long i = 0; i < c->info.size; i++) ASSERT_EQ(c->data[i], 0);
    EXPECT_EQ(kvd_matrix_newcopy(nullptr), nullptr);
}

// The reference bit decides who frees the handle: a matrix that carries it leaves the handle alone
// when it is freed, and its copy shares the handle instead of making one.
TEST_F(MatrixTest, FreeingACopyOfAReferencedHandleMatrixKeepsTheHandle) {
    kvd_matrix *m = new_matrix("char", 1, {8}, KVD_MATRIX_DATA_HANDLE | KVD_MATRIX_DATA_FLAGS_USE);
    ASSERT_NE(m, nullptr);
    Freer f{m};
    // Set directly in the record, because going through setinfo_ex would rebuild the storage. It
    // is taken off again before the Freer runs, since this matrix does own the handle and has to
    // free it.
    m->info.flags |= KVD_MATRIX_DATA_REFERENCE;  // as a wrapper describing someone's handle does
    auto *c = kvd_matrix_newcopy(m);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->handle, m->handle);
    // The copy starts unlocked, so it has the handle but no data pointer.
    EXPECT_EQ(c->data, nullptr);
    kvd_object_free(c);
    // The source's handle is still alive (ASan reports a use after free otherwise).
    m->info.flags &= ~long(KVD_MATRIX_DATA_REFERENCE);
    // Locking and writing touch the handle's memory, which would be freed by now if the copy had
    // disposed of it.
    EXPECT_EQ(kvd_matrix_lock(m, 1), 0);
    m->data[0] = 1;
    kvd_matrix_lock(m, 0);
}

// The matrix itself stays valid without storage. Later calls must cope with null data: clear
// answers an error, getdata succeeds and hands back null.
TEST_F(MatrixTest, FreedataForgetsOwnedStorage) {
    kvd_matrix *m = new_matrix("char", 1, {8});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    EXPECT_EQ(kvd_matrix_freedata(m), KVD_ERR_NONE);
    EXPECT_EQ(m->data, nullptr);
    EXPECT_EQ(m->block, nullptr);
    EXPECT_EQ(m->info.size, 0);
    EXPECT_EQ(kvd_matrix_clear(m), KVD_ERR_GENERIC);
    // Starts as something other than null, so that the null below must have been written by the
    // call.
    char *p = reinterpret_cast<char *>(1);
    kvd_matrix_getdata(m, &p);
    EXPECT_EQ(p, nullptr);
}

// A null matrix is refused before the record is looked at, which is why the record can be left
// unset here. Freeing null is the exception and counts as success.
TEST_F(MatrixTest, NullArgumentsAreRefused) {
    kvd_matrix_info in;
    char *p;
    EXPECT_EQ(kvd_matrix_rebuild(nullptr), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_matrix_setinfo(nullptr, &in), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_matrix_setinfo_ex(nullptr, &in), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_matrix_dosetinfo(nullptr, &in), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_matrix_getinfo(nullptr, &in), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_matrix_getdata(nullptr, &p), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_matrix_clear(nullptr), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_matrix_free(nullptr), KVD_ERR_NONE);
    EXPECT_EQ(kvd_matrix_info_default(nullptr), KVD_ERR_INVALID_PTR);
    kvd_matrix *m = new_matrix("char", 1, {2});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    EXPECT_EQ(kvd_matrix_getinfo(m, nullptr), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_matrix_getdata(m, nullptr), KVD_ERR_INVALID_PTR);
}

// A null record means the default one: char, 4 planes, two dimensions, and 16 bytes, a single
// padded row.
TEST_F(MatrixTest, NullRecordResetsToTheDefaultShape) {
    kvd_matrix *m = new_matrix("float64", 1, {7});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    EXPECT_EQ(kvd_matrix_setinfo(m, nullptr), KVD_ERR_NONE);
    EXPECT_EQ(m->info.type, S("char"));
    EXPECT_EQ(m->info.planecount, 4);
    EXPECT_EQ(m->info.dimcount, 2);
    EXPECT_EQ(m->info.size, 16);
    // Creation without a record takes the same default, so both ways lead to an equal plane count
    // and size.
    auto *d = static_cast<kvd_matrix *>(kvd_object_new(S("kvd_matrix")));  // by class name, no record
    ASSERT_NE(d, nullptr);
    Freer f2{d};
    EXPECT_EQ(d->info.planecount, 4);
    EXPECT_EQ(d->info.size, 16);
}

}  // namespace
