// A read that fails for want of memory, or because the file only looks long enough, leaves the
// matrix as it was: shape, data pointer and contents.
#include <fcntl.h>
#include <unistd.h>

#include "binfile_support.h"

using namespace binfiletest;

namespace {

// A header and a chunk of 1-plane char cells of the extents; the cells themselves are a hole of
// the file (a sparse file: long enough on paper, nothing behind it).
std::string sparse_header(uint32_t w, uint32_t h) {
    return std::string("FORM") + be32(0) + "KVD!" + "FVER" + be32(12) + be32(0x3C93DC80) + "MTRX" + be32(0) +
           be32(32) + "CHAR" + be32(1) + be32(2) + be32(w) + be32(h);
}

TEST_F(BinTest, SparseFileTooLargeForMemoryLeavesTheMatrix) {
    const std::string file = scratch.path("sparse.kdm");
    scratch.put("sparse.kdm", sparse_header(65536, 65536));
    ASSERT_EQ(truncate(file.c_str(), off_t(56) + (off_t(1) << 32)), 0);
    kvd_matrix *m = new_matrix("char", 4, {3, 2});
    Freer f{m};
    fill_random(m, 5);
    Snapshot before(m);
    EXPECT_EQ(load(file, m), KVD_ERR_OUT_OF_MEMORY);
    EXPECT_TRUE(before.same(m));
}

// Every allocation the read makes fails in turn; until the read succeeds the matrix is untouched.
TEST_F(BinTest, AllocationFailuresDuringTheReadLeaveTheMatrix) {
    kvd_matrix *src = new_matrix("float32", 3, {5, 4, 2});
    Freer fs{src};
    fill_random(src, 11);
    ASSERT_EQ(save(scratch.path("f.kdm"), src), KVD_ERR_NONE);
    kvd_matrix *m = new_matrix("long", 2, {7, 3});
    Freer f{m};
    fill_random(m, 12);
    Snapshot before(m);
    int failures = 0;
    kvd_err e = KVD_ERR_GENERIC;
    for (long n = 1; n < 50 && e != KVD_ERR_NONE; n++) {
        zav_test_fail_allocation(n);
        e = load(scratch.path("f.kdm"), m);
        zav_test_fail_allocation(0);
        if (e != KVD_ERR_NONE) {
            failures++;
            EXPECT_TRUE(before.same(m)) << "allocation " << n;
        }
    }
    EXPECT_GT(failures, 0);
    ASSERT_EQ(e, KVD_ERR_NONE);
    EXPECT_EQ(packed_cells(m), packed_cells(src));
}

// A matrix whose memory is someone else's keeps it: a file of its shape is read into it, one of
// another shape is refused without changing it.
TEST_F(BinTest, ReferencedMemoryKeepsItsShape) {
    kvd_matrix *src = new_matrix("char", 1, {4, 2});
    Freer fs{src};
    fill_random(src, 3);
    ASSERT_EQ(save(scratch.path("c.kdm"), src), KVD_ERR_NONE);
    kvd_matrix *m = new_matrix("char", 1, {4, 2});
    Freer f{m};
    alignas(16) char memory[32] = {};
    kvd_matrix_info ref = m->info;
    ref.flags = KVD_MATRIX_DATA_REFERENCE;
    ASSERT_EQ(kvd_matrix_setinfo_ex(m, &ref), 0);
    ASSERT_EQ(kvd_matrix_data(m, memory), 0);
    ASSERT_EQ(load(scratch.path("c.kdm"), m), KVD_ERR_NONE);
    EXPECT_EQ(m->data, memory);
    EXPECT_EQ(packed_cells(m), packed_cells(src));

    kvd_matrix *other = new_matrix("char", 1, {3, 3});
    Freer fo{other};
    ASSERT_EQ(save(scratch.path("o.kdm"), other), KVD_ERR_NONE);
    Snapshot before(m);
    EXPECT_EQ(load(scratch.path("o.kdm"), m), KVD_ERR_GENERIC);
    EXPECT_TRUE(before.same(m));
}

}  // namespace
