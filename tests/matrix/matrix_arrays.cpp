// The record helpers, the char-to-float tables and the array utilities of calculations.
#include <cstring>

#include "kvd_linklist.h"
#include "kvd_symbols.h"
#include "matrix_support.h"

using namespace matrixtest;

namespace {

TEST_F(MatrixTest, ElementSizes) {
    struct {
        const char *type;
        long size;
    } cases[] = {{"char", 1}, {"long", 4}, {"float32", 4}, {"float64", 8},
                 {"symbol", 8}, {"object", 8}, {"pointer", 8}, {"int16", 4}};
    for (auto &c : cases) {
        kvd_matrix_info in = shape(c.type, 1, {1});
        EXPECT_EQ(kvd_matrix_info_typesize(&in), c.size) << c.type;
    }
}

TEST_F(MatrixTest, DefaultRecord) {
    kvd_matrix_info in;
    // Setting every byte to 0xFF first makes any field that the call leaves alone read as -1 or as
    // a wild pointer.
    std::memset(&in, 0xff, sizeof in);
    ASSERT_EQ(kvd_matrix_info_default(&in), KVD_ERR_NONE);
    EXPECT_EQ(in.size, 0);
    EXPECT_EQ(in.type, S("char"));
    EXPECT_EQ(in.flags, 0);
    EXPECT_EQ(in.dimcount, 2);
    EXPECT_EQ(in.planecount, 4);
    // All 32 slots are reset, including the 30 past the dimension count of 2.
    for (int i = 0; i < 32; i++) {
        EXPECT_EQ(in.dim[i], 1);
        EXPECT_EQ(in.dimstride[i], 0);
    }
    // size, type, flags, dimcount and planecount make 5 words, and dim and dimstride add 32 each:
    // 5 + 64 = 69. A new field stops the build here.
    static_assert(sizeof(kvd_matrix_info) == 69 * 8, "every field is one 64-bit word");
}

TEST_F(MatrixTest, CharToFloatTables) {
    EXPECT_EQ(_c2dtab[0], 0.0);
    EXPECT_EQ(_c2dtab[255], 1.0);
    EXPECT_EQ(_c2dtab[51], 51.0 / 255.0);
    // The float table holds the double quotient narrowed once. 51 / 255 is 0.2, which has no exact
    // binary form, so the exact comparison also fixes the rounding.
    EXPECT_EQ(_c2ftab[51], float(51.0 / 255.0));
    EXPECT_EQ(_c2ftab[255], 1.0f);
}

TEST_F(MatrixTest, EqualStructureIgnoresExtents) {
    kvd_matrix_info a = shape("char", 4, {320, 240});
    kvd_matrix_info b = shape("char", 4, {640, 480});
    EXPECT_EQ(kvd_matrix_info_equal_matrix_structure(&a, &b), KVD_ERR_NONE);
    b.type = S("long");
    EXPECT_EQ(kvd_matrix_info_equal_matrix_structure(&a, &b), KVD_ERR_GENERIC);
    // Starting again from a fresh record restores the char type, so the dimension count is the one
    // difference left.
    b = shape("char", 4, {640, 480, 2});
    EXPECT_EQ(kvd_matrix_info_equal_matrix_structure(&a, &b), KVD_ERR_GENERIC);
}

TEST_F(MatrixTest, UniformChecks) {
    kvd_matrix_info ref = shape("float32", 2, {8, 6});
    // Each array starts with a copy of the reference; the second entry is equal or differs in one
    // property. A check has to look past the first entry to find it.
    kvd_matrix_info same[2] = {ref, ref};
    kvd_matrix_info planes[2] = {ref, shape("float32", 3, {8, 6})};
    kvd_matrix_info types[2] = {ref, shape("long", 2, {8, 6})};
    kvd_matrix_info dims[2] = {ref, shape("float32", 2, {8, 7})};
    kvd_matrix_info beyond[2] = {ref, ref};
    beyond[1].dim[5] = 9;  // past the dimension count: not compared

    using Check = kvd_err (*)(kvd_matrix_info *, long, kvd_matrix_info *);
    // The rows also pair a check with a difference it must ignore: the plane count check accepts
    // the array of mixed types.
    struct {
        Check check;
        kvd_matrix_info *infos;
        kvd_err want;
    } cases[] = {
        {kvd_matrix_info_uniform_planecount, same, 0},    {kvd_matrix_info_uniform_planecount, planes, KVD_ERR_GENERIC},
        {kvd_matrix_info_uniform_planecount, types, 0},   {kvd_matrix_info_uniform_type, same, 0},
        {kvd_matrix_info_uniform_type, types, KVD_ERR_GENERIC}, {kvd_matrix_info_uniform_dim, same, 0},
        {kvd_matrix_info_uniform_dim, dims, KVD_ERR_GENERIC},   {kvd_matrix_info_uniform_dim, beyond, 0},
    };
    for (auto &c : cases) EXPECT_EQ(c.check(&ref, 2, c.infos), c.want);
    // A count of 0 succeeds without reading the array, so the array may be null.
    EXPECT_EQ(kvd_matrix_info_uniform_dim(&ref, 0, nullptr), KVD_ERR_NONE);
}

class MatrixArrays : public MatrixTest {
  protected:
    void SetUp() override {
        MatrixTest::SetUp();
        a = new_matrix("char", 4, {4, 4});
        // b lives in handle memory, so its data pointer is null until it is locked, while a has
        // its data at once. The lock test needs one of each kind.
        b = new_matrix("float32", 1, {3}, KVD_MATRIX_DATA_HANDLE | KVD_MATRIX_DATA_FLAGS_USE);
        ASSERT_TRUE(a && b);
        list = static_cast<kvd_linklist *>(kvd_object_new(S("kvd_linklist")));
        ASSERT_NE(list, nullptr);
        // The list must not own its entries: TearDown frees a and b itself, and a list that freed
        // them as well would free them twice.
        linklist_flags(list, ZAV_OBEX_NOT_OWNED);
        kvd_linklist_append(list, a);
        kvd_linklist_append(list, b);
    }
    void TearDown() override {
        // A failed ASSERT in SetUp skips the test body but still runs TearDown, so any of the
        // three may be null. The list goes first, as it refers to the matrices.
        if (list) kvd_object_free(list);
        if (a) kvd_object_free(a);
        if (b) kvd_object_free(b);
    }
    kvd_matrix *a = nullptr, *b = nullptr;
    kvd_linklist *list = nullptr;
};

TEST_F(MatrixArrays, ListToArrayChecksSizeAndEntries) {
    void *m[3] = {};
    EXPECT_EQ(kvd_matrix_list_get_matrices(list, 2, m), KVD_ERR_NONE);
    EXPECT_EQ(m[0], a);
    EXPECT_EQ(m[1], b);
    // The count must match the list: three matrices asked of a list of two is an error.
    EXPECT_EQ(kvd_matrix_list_get_matrices(list, 3, m), KVD_ERR_GENERIC);
    EXPECT_EQ(kvd_matrix_list_get_matrices(nullptr, 0, nullptr), KVD_ERR_NONE);
}

TEST_F(MatrixArrays, LockInfoDataUnlock) {
    void *m[2] = {a, b};
    // Starting at -1 shows that the lock call stores the earlier state, 0 for unlocked, in each
    // slot. The unlock call takes the same array to put those states back.
    long states[2] = {-1, -1};
    kvd_matrix_info infos[2];
    char *data[2] = {};
    EXPECT_EQ(kvd_matrix_array_lock(m, 2, states), KVD_ERR_NONE);
    EXPECT_EQ(states[0], 0);
    EXPECT_EQ(states[1], 0);
    EXPECT_NE(b->data, nullptr);  // the handle is pinned now
    EXPECT_EQ(kvd_matrix_array_get_matrix_info(m, 2, infos), KVD_ERR_NONE);
    EXPECT_EQ(infos[0].planecount, 4);
    EXPECT_EQ(infos[1].type, S("float32"));
    EXPECT_EQ(kvd_matrix_array_get_data(m, 2, data), KVD_ERR_NONE);
    EXPECT_EQ(data[0], a->data);
    EXPECT_EQ(data[1], b->data);
    EXPECT_EQ(kvd_matrix_array_unlock(m, 2, states), KVD_ERR_NONE);
    EXPECT_EQ(b->data, nullptr);

    // A matrix without data stops the data array.
    EXPECT_EQ(kvd_matrix_array_get_data(m, 2, data), KVD_ERR_GENERIC);
    // The slot held b's address from the successful call above, so null here means that the
    // failing call overwrote it.
    EXPECT_EQ(data[1], nullptr);
    EXPECT_EQ(kvd_matrix_array_lock(m, 0, nullptr), KVD_ERR_NONE);
}

}  // namespace
