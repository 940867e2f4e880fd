// Shape changes: what clients hear and in which order, what is kept, and the attribute setters.
#include <cstring>

#include "kvd_attr.h"
#include "matrix_support.h"

using namespace matrixtest;

namespace {

using Heard = std::vector<std::string>;

// The marker byte and the saved pointer show together that no new block was made: a rebuild zeroes
// the data, so 42 would be lost even if the block came back at the same address.
TEST_F(MatrixTest, SameShapeSetinfoKeepsDataAndStillNotifies) {
    kvd_matrix *m = new_matrix("char", 4, {3, 3});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    m->data[0] = 42;
    char *before = m->data;
    // Attached once the matrix exists, so what creation sends is not in the list.
    Listener l(m);
    kvd_matrix_info same;
    kvd_matrix_getinfo(m, &same);
    same.size = 12345;  // size, flags and strides of the record are not looked at
    same.dimstride[0] = 99;
    // The message answers its error code cast to a pointer, so nullptr stands for KVD_ERR_NONE.
    EXPECT_EQ(kvd_object_method(m, S("setinfo"), &same), nullptr);
    EXPECT_EQ(l.heard, Heard{"setinfo"});
    EXPECT_EQ(m->data, before);
    EXPECT_EQ(m->data[0], 42);
    // Four planes of one byte give 4; the 99 from the record was not copied in.
    EXPECT_EQ(m->info.dimstride[0], 4);
}

// "setinfo" comes last because it is sent by kvd_matrix_setinfo after the work it shares with
// kvd_matrix_dosetinfo. The latter is heard through the rebuild alone: nothing for an equal shape,
// two messages for a changed one.
TEST_F(MatrixTest, NewShapeNotifiesRebuildModifiedSetinfo) {
    kvd_matrix *m = new_matrix("char", 4, {3, 3});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    Listener l(m);
    kvd_matrix_info in = shape("float32", 1, {10, 10});
    EXPECT_EQ(kvd_matrix_setinfo(m, &in), KVD_ERR_NONE);
    EXPECT_EQ(l.heard, (Heard{"rebuilding", "modified", "setinfo"}));
    l.heard.clear();
    EXPECT_EQ(kvd_matrix_dosetinfo(m, &in), KVD_ERR_NONE);  // no notification of its own
    EXPECT_TRUE(l.heard.empty());
    // One extent going from 10 to 11 is enough to count as a new shape.
    in.dim[1] = 11;
    EXPECT_EQ(kvd_matrix_dosetinfo(m, &in), KVD_ERR_NONE);
    EXPECT_EQ(l.heard, (Heard{"rebuilding", "modified"}));
}

// A client that refills the matrix when it hears "modified" keeps what it wrote.
TEST_F(MatrixTest, DataAreZeroedBeforeModifiedIsSent) {
    // The refill happens inside the notification, so zeroing the block after sending "modified"
    // would wipe the 9s. The 20 cells are padded to 32 bytes, and the listener and the final loop
    // both cover the padding too.
    kvd_matrix *m = new_matrix("char", 1, {4});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    Listener l(m);
    l.on_modified([](void *sender) {
        auto *x = static_cast<kvd_matrix *>(sender);
        // "modified" is also sent after a failed allocation, when data is null, so a client has to
        // test the pointer before writing.
        if (x->data) std::memset(x->data, 9, size_t(x->info.size));
    });
    kvd_matrix_info in = shape("char", 1, {20});
    ASSERT_EQ(kvd_matrix_setinfo(m, &in), KVD_ERR_NONE);
    for (long i = 0; i < m->info.size; i++) ASSERT_EQ(m->data[i], 9) << i;
}

// Extents below 1 become 1, while an empty list is a shape of its own: no dimensions and a single
// cell. Its size is the bare 2 bytes, as there is no row to pad to 16.
TEST_F(MatrixTest, DimAttributeRaisesExtentsAndAcceptsNoValues) {
    kvd_matrix *m = new_matrix("char", 2, {3, 3});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    zav_atom small[] = {L(0), L(-5)};
    EXPECT_EQ(object_attr_setvalueof(m, S("dim"), 2, small), 0);
    EXPECT_EQ(m->info.dimcount, 2);
    EXPECT_EQ(m->info.dim[0], 1);
    EXPECT_EQ(m->info.dim[1], 1);
    EXPECT_EQ(kvd_matrix_dimensions(m, nullptr, 0, nullptr), KVD_ERR_NONE);
    EXPECT_EQ(m->info.dimcount, 0);
    EXPECT_EQ(m->info.size, 2);  // one cell of two planes

    // The same extents again: nothing is rebuilt.
    zav_atom dims[] = {L(4), L(5)};
    // Sets 4 x 5 before the listener is attached; the rebuild it causes is therefore not recorded,
    // and the list stays empty if the second call does nothing.
    kvd_matrix_dimensions(m, nullptr, 2, dims);
    Listener l(m);
    EXPECT_EQ(kvd_matrix_dimensions(m, nullptr, 2, dims), KVD_ERR_NONE);
    EXPECT_TRUE(l.heard.empty());
    EXPECT_EQ(kvd_matrix_dimensions(nullptr, nullptr, 2, dims), KVD_ERR_INVALID_PTR);
}

// Both setters compare with the present value first. Setting "char" and 2 again is silent, and the
// two real changes send one pair of messages each, without the "setinfo" that kvd_matrix_setinfo
// adds.
TEST_F(MatrixTest, TypeAndPlanecountAttributesRebuildOnlyOnChange) {
    kvd_matrix *m = new_matrix("char", 2, {3});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    Listener l(m);
    zav_atom t = Y("char");
    EXPECT_EQ(kvd_matrix_type(m, nullptr, 1, &t), KVD_ERR_NONE);
    zav_atom p = L(2);
    EXPECT_EQ(kvd_matrix_planecount(m, nullptr, 1, &p), KVD_ERR_NONE);
    EXPECT_TRUE(l.heard.empty());

    t = Y("float64");
    EXPECT_EQ(object_attr_setvalueof(m, S("type"), 1, &t), 0);
    EXPECT_EQ(m->info.type, S("float64"));
    // Two planes of 8 bytes: the strides are worked out again for the new type.
    EXPECT_EQ(m->info.dimstride[0], 16);
    // Above the limit of 32 planes, so it is clamped and not refused.
    p = L(99);
    EXPECT_EQ(kvd_matrix_planecount(m, nullptr, 1, &p), KVD_ERR_NONE);
    EXPECT_EQ(m->info.planecount, 32);
    EXPECT_EQ(l.heard, (Heard{"rebuilding", "modified", "rebuilding", "modified"}));

    // An empty list is accepted for the type but is an error for the plane count.
    EXPECT_EQ(kvd_matrix_type(m, nullptr, 0, nullptr), KVD_ERR_NONE);
    EXPECT_EQ(kvd_matrix_planecount(m, nullptr, 0, nullptr), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_matrix_type(nullptr, nullptr, 1, &t), KVD_ERR_INVALID_PTR);
}

// The values follow from the shape: a cell is 3 planes of 4 bytes, 12; a row of 5 cells is 60,
// padded to 64; two rows make 128.
TEST_F(MatrixTest, ReadOnlyAttributesRefuseTheUser) {
    kvd_matrix *m = new_matrix("long", 3, {5, 2});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    int64_t strides[32] = {};
    // The answer is the number of strides written, one per dimension, though the array has room
    // for 32.
    EXPECT_EQ(object_attr_getlong_array(m, S("dimstride"), 32, strides), 2);
    EXPECT_EQ(strides[0], 12);
    EXPECT_EQ(strides[1], 64);
    EXPECT_EQ(object_attr_getlong(m, S("size")), 128);
    EXPECT_EQ(object_attr_usercanset(m, S("size")), 0);
    EXPECT_EQ(object_attr_usercanset(m, S("dimstride")), 0);
    EXPECT_EQ(object_attr_usercanget(m, S("flags")), 0);
    EXPECT_EQ(object_attr_usercanset(m, S("planecount")), 1);
    zav_atom a = L(7);
    // The refusal also holds for a set from code, and the size has to stay at 128, since it
    // describes the real block.
    EXPECT_NE(object_attr_setvalueof(m, S("size"), 1, &a), 0);
    EXPECT_EQ(m->info.size, 128);
}

// The flags are compared as a whole, so an extra bit fails as well as a missing one. A null label
// in the table means that no label is looked up.
TEST_F(MatrixTest, AttributesCarryTheirFlagsAndLabels) {
    void *c = kvd_class_findbyname(S("kvd_matrix"));
    ASSERT_NE(c, nullptr);
    struct {
        const char *name;
        long flags;
        const char *label;
    } cases[] = {{"type", KVD_ATTR_GET_DEFER_LOW | KVD_ATTR_SET_USURP_LOW, "Type"},
                 {"dim", KVD_ATTR_GET_DEFER_LOW | KVD_ATTR_SET_USURP_LOW, "Dim"},
                 {"planecount", KVD_ATTR_GET_DEFER_LOW | KVD_ATTR_SET_USURP_LOW, "Planecount"},
                 {"dimstride", KVD_ATTR_GET_DEFER_LOW | KVD_ATTR_USER_NO_SET, nullptr},
                 {"size", KVD_ATTR_GET_DEFER_LOW | KVD_ATTR_USER_NO_SET, nullptr},
                 {"flags", KVD_ATTR_USER_NO_GET | KVD_ATTR_USER_NO_SET, nullptr}};
    for (auto &k : cases) {
        auto *a = static_cast<kvd_attr_offset *>(kvd_class_attr_get(c, S(k.name)));
        ASSERT_NE(a, nullptr) << k.name;
        EXPECT_EQ(a->common.flags, k.flags) << k.name;
        if (k.label) {
            EXPECT_EQ(object_attr_getsym(a, S("label")), S(k.label)) << k.name;
        }
    }
    void *type = kvd_class_attr_get(c, S("type"));
    EXPECT_EQ(object_attr_getsym(type, S("style")), S("enum"));
    zav_symbol *choices[8] = {};
    // The answer is the number of choices, 4, which leaves the other entries of the array null;
    // index 3 is thus the last type offered.
    EXPECT_EQ(object_attr_getsym_array(type, S("enumvals"), 8, choices), 4);
    EXPECT_EQ(choices[3], S("float64"));
}

}  // namespace
