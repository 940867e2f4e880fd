// Single cells: "setcell" in its two forms, "getcell", the coordinate wrappers and the typed
// "getcell", over owned, handle and referenced storage.
#include <cmath>

#include "kvd_memory.h"
#include "matrix_cells_support.h"

using namespace matrixtest;

namespace {

const kvd_err OBND = KVD_ERR_OUT_OF_BOUNDS;

// A 4-plane char matrix of 4 x 4 whose every byte is 0xEE, so untouched bytes show.
kvd_matrix *marked_char4() {
    kvd_matrix *m = new_matrix("char", 4, {4, 4});
    if (m) std::memset(m->data, 0xEE, size_t(m->info.size));
    return m;
}

std::vector<uint8_t> bytes_of(kvd_matrix *m) {
    // The copy covers info.size bytes, padding between rows included. m->data must not be null, so
    // a handle matrix would have to be locked first.
    return std::vector<uint8_t>(m->data, m->data + m->info.size);
}

TEST_F(MatrixTest, SetcellWritesTheCellItNames) {
    // The val form writes the whole cell: planes without a value become 0, and a fifth value for
    // four planes is dropped. The plane form touches one plane, and without a value it succeeds
    // and changes nothing.
    struct {
        const char *what;
        std::vector<zav_atom> atoms;
        kvd_err result;
        long x, y;                    // the cell expected to change
        std::vector<long> planes;     // its planes afterwards (-1: still 0xEE)
    } cases[] = {
        {"val with one value zeroes the other planes", {L(1), L(2), Y("val"), L(255)}, 0, 1, 2, {255, 0, 0, 0}},
        {"val with every plane", {L(3), L(3), Y("val"), L(1), L(2), L(3), L(4), L(5)}, 0, 3, 3, {1, 2, 3, 4}},
        {"plane form changes one plane", {L(1), L(2), Y("plane"), L(2), Y("val"), L(7)}, 0, 1, 2, {-1, -1, 7, -1}},
        {"a missing coordinate is 0", {L(1), Y("val"), L(3)}, 0, 1, 0, {3, 0, 0, 0}},
        {"plane form without a value", {L(0), L(0), Y("plane"), L(1)}, 0, 0, 0, {-1, -1, -1, -1}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        kvd_matrix *m = marked_char4();
        ASSERT_NE(m, nullptr);
        Freer f{m};
        EXPECT_EQ(send(m, "setcell", c.atoms), c.result);
        for (long y = 0; y < 4; y++)
            for (long x = 0; x < 4; x++)
                for (long p = 0; p < 4; p++) {
                    // Outside the named cell, and in planes marked -1, the byte must still be
                    // 0xEE, so a write to the wrong place fails too. In the plane row, cell (1, 2)
                    // holds 7 in plane 2 and 0xEE in its other three planes.
                    long want = (x == c.x && y == c.y && c.planes[p] >= 0) ? c.planes[p] : 0xEE;
                    ASSERT_EQ(get<uint8_t>(m, {x, y}, p), want) << x << " " << y << " plane " << p;
                }
    }
}

TEST_F(MatrixTest, SetcellOutsideTheMatrixWritesNothing) {
    // A bad coordinate or plane has its own error code, a message with neither keyword is a
    // generic error, and an empty message succeeds. In all six rows the matrix must stay as it
    // was.
    struct {
        const char *what;
        std::vector<zav_atom> atoms;
        kvd_err result;
    } cases[] = {
        {"coordinate at the extent", {L(5), L(0), Y("val"), L(1)}, OBND},
        {"negative coordinate", {L(0), L(-1), Y("val"), L(1)}, OBND},
        {"plane past the last", {L(0), L(0), Y("plane"), L(4), Y("val"), L(1)}, OBND},
        {"negative plane", {L(3), L(3), Y("plane"), L(-1), Y("val"), L(1)}, OBND},
        {"neither val nor plane", {L(1), L(1), L(9)}, KVD_ERR_GENERIC},
        {"no atoms", {}, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        kvd_matrix *m = marked_char4();
        ASSERT_NE(m, nullptr);
        Freer f{m};
        const auto before = bytes_of(m);
        EXPECT_EQ(send(m, "setcell", c.atoms), c.result);
        EXPECT_EQ(bytes_of(m), before);
    }
    // The null matrix is reported even with no atoms, although an empty message to a real matrix
    // succeeds.
    EXPECT_EQ(kvd_matrix_setcell(nullptr, S("setcell"), 0, nullptr), KVD_ERR_INVALID_PTR);
}

TEST_F(MatrixTest, SetcellKeepsAtMostThirtyTwoCoordinates) {
    kvd_matrix *m = marked_char4();
    ASSERT_NE(m, nullptr);
    Freer f{m};
    std::vector<zav_atom> atoms{L(2), L(1)};
    // This makes 2 + 40 = 42 coordinates. 99 is far outside the extent of 4, so success means that
    // coordinates past the second are not checked against anything. The keyword must still be
    // found behind the ones that were dropped.
    for (int i = 0; i < 40; i++) atoms.push_back(L(99));  // past the 32 kept, and past dimcount
    atoms.push_back(Y("val"));
    atoms.push_back(L(42));
    EXPECT_EQ(send(m, "setcell", atoms), 0);
    EXPECT_EQ(get<uint8_t>(m, {2, 1}, 0), 42);
}

// Atom to element and back, by the type table.
TEST_F(MatrixTest, CellValuesConvertByElementType) {
    kvd_matrix *other = new_matrix("char", 1, {1});
    ASSERT_NE(other, nullptr);
    Freer fo{other};
    // Integers are clamped to 0..255 for char, while floats are scaled first: 0.5 * 255 = 127.5,
    // cut to 127. A long element keeps the low 32 bits, so 2^32 + 5 reads back as 5, and 3.75
    // loses its fraction. A float32 element returns 1/3 at single precision, hence the double cast
    // in the expected value.
    struct {
        const char *type;
        zav_atom in;
        zav_atom out;
    } cases[] = {
        {"char", L(300), L(255)},
        {"char", L(-4), L(0)},
        {"char", F(0.5), L(127)},
        {"long", L((int64_t(1) << 32) + 5), L(5)},
        {"long", L(-7), L(-7)},
        {"long", F(3.75), L(3)},
        {"float32", F(1.0 / 3.0), F(double(float(1.0 / 3.0)))},
        {"float32", L(6), F(6.0)},
        {"float64", F(1.0 / 3.0), F(1.0 / 3.0)},
        {"symbol", Y("mtest_word"), Y("mtest_word")},
        {"symbol", L(3), Y("")},
        {"object", O(other), O(other)},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.type);
        kvd_matrix *m = new_matrix(c.type, 1, {2, 2});
        ASSERT_NE(m, nullptr);
        Freer f{m};
        EXPECT_EQ(send(m, "setcell", {L(1), L(1), Y("val"), c.in}), 0);
        long n = 0;
        zav_atom *out = nullptr;
        std::vector<zav_atom> coords{L(1), L(1)};
        ASSERT_EQ(kvd_matrix_getcell(m, S("getcell"), 2, coords.data(), &n, &out), 0);
        // Two coordinates, the word "val" and one plane make four atoms, so the value is at index
        // 3.
        ASSERT_EQ(n, 4);
        EXPECT_EQ(out[3].a_type, c.out.a_type);
        if (c.out.a_type == A_FLOAT)
            EXPECT_EQ(out[3].a_w.w_float, c.out.a_w.w_float);
        else
            EXPECT_EQ(out[3].a_w.w_long, c.out.a_w.w_long);  // the word: long, symbol or object
        // getcell allocates the answer and the caller has to release it.
        kvd_disposeptr(out);
    }
}

TEST_F(MatrixTest, SetcellZeroesPlanesThatGetNoValue) {
    kvd_matrix *m = new_matrix("float64", 3, {2});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    // Filling all three planes with 9.5 first proves that the zeros below were written by setcell
    // and were not there from creation.
    for (long p = 0; p < 3; p++) put<double>(m, {1}, p, 9.5);
    EXPECT_EQ(send(m, "setcell", {L(1), Y("val"), F(-2.25)}), 0);
    EXPECT_EQ(get<double>(m, {1}, 0), -2.25);
    EXPECT_EQ(get<double>(m, {1}, 1), 0.0);
    EXPECT_EQ(get<double>(m, {1}, 2), 0.0);
}

TEST_F(MatrixTest, GetcellAnswersCoordinatesValAndPlanes) {
    kvd_matrix *m = new_matrix("char", 4, {4, 4});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    for (long p = 0; p < 4; p++) put<uint8_t>(m, {1, 2}, p, uint8_t(10 * (p + 1)));
    long n = -1;
    // The pointer starts as a non-null address that cannot be used. getcell has to ignore it and
    // store its own allocation, since treating it as a caller's buffer would crash.
    zav_atom *out = reinterpret_cast<zav_atom *>(1);
    std::vector<zav_atom> coords{L(1), L(2)};
    ASSERT_EQ(kvd_matrix_getcell(m, S("getcell"), 2, coords.data(), &n, &out), 0);
    // Two coordinates, "val" and four planes make 7 atoms, so plane p is at index 3 + p.
    ASSERT_EQ(n, 7);
    EXPECT_EQ(atom_getlong(&out[0]), 1);
    EXPECT_EQ(atom_getlong(&out[1]), 2);
    EXPECT_EQ(atom_getsym(&out[2]), S("val"));
    for (long p = 0; p < 4; p++) {
        EXPECT_EQ(out[3 + p].a_type, A_LONG);
        EXPECT_EQ(atom_getlong(&out[3 + p]), 10 * (p + 1));
    }
    kvd_disposeptr(out);

    // Out of bounds: no answer at all.
    coords = {L(4), L(0)};
    // n is still 7 and out still holds the released address, so 0 and null show that the failing
    // call resets both. A caller may therefore test out alone before releasing it.
    EXPECT_EQ(kvd_matrix_getcell(m, S("getcell"), 2, coords.data(), &n, &out), OBND);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(out, nullptr);
    // Without coordinates there is no cell to report; the call succeeds with an empty answer.
    EXPECT_EQ(kvd_matrix_getcell(m, S("getcell"), 0, nullptr, &n, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(kvd_matrix_getcell(nullptr, S("getcell"), 2, coords.data(), &n, &out), KVD_ERR_INVALID_PTR);
}

TEST_F(MatrixTest, GetcellAnswerThatCannotBeAllocatedIsOutOfBounds) {
    kvd_matrix *m = new_matrix("char", 4, {2, 2});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    long n = -1;
    zav_atom *out = nullptr;
    std::vector<zav_atom> coords{L(0), L(0)};
    // The failure is armed only after the matrix and the coordinates exist, so that it hits the
    // allocation inside getcell. It is switched off before the checks, or it could spoil a later
    // allocation. The caller sees the same error code as for a bad coordinate, with no answer to
    // release.
    zav_test_fail_allocation(1);
    kvd_err e = kvd_matrix_getcell(m, S("getcell"), 2, coords.data(), &n, &out);
    zav_test_fail_allocation(0);
    EXPECT_EQ(e, OBND);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(out, nullptr);
}

TEST_F(MatrixTest, TypedGetcellOfAFloatMatrixAnswersFloats) {
    kvd_matrix *m = new_matrix("float32", 3, {4, 4});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    EXPECT_EQ(send(m, "setcell", {L(2), L(3), Y("val"), F(0.5), F(-1), F(8)}), 0);
    std::vector<zav_atom> coords{L(2), L(3)};
    zav_atom rv{};
    ASSERT_EQ(kvd_object_method_typed(m, S("getcell"), 2, coords.data(), &rv), 0);
    // The typed call returns an atom array object in rv. It holds the plane values alone, three
    // here, without the coordinates and the "val" of the list form.
    auto *values = static_cast<zav_atomarray *>(atom_getobj(&rv));
    ASSERT_NE(values, nullptr);
    long n = 0;
    zav_atom *v = nullptr;
    atomarray_getatoms(values, &n, &v);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(atom_getfloat(&v[0]), 0.5);
    EXPECT_EQ(atom_getfloat(&v[1]), -1.0);
    EXPECT_EQ(atom_getfloat(&v[2]), 8.0);
    // The array belongs to the caller, who has to free it.
    object_free(values);

    coords = {L(9), L(0)};
    EXPECT_NE(kvd_object_method_typed(m, S("getcell"), 2, coords.data(), &rv), 0);
}

TEST_F(MatrixTest, CoordinateWrappersBuildSetcellMessages) {
    // The number in the message name says how many leading atoms are coordinates. For setcell the
    // rest are values; for setplane the next atom is the plane and the values follow. A float
    // coordinate is truncated, so 1.9 means 1. In setcell3d the third coordinate is passed on
    // although the matrix has two dimensions.
    struct {
        const char *msg;
        std::vector<zav_atom> atoms;
        std::vector<zav_atom> same_as;  // the "setcell" message it stands for
    } cases[] = {
        {"setcell1d", {L(3), L(10), L(20)}, {L(3), Y("val"), L(10), L(20)}},
        {"setcell2d", {L(3), L(4), L(10), L(20)}, {L(3), L(4), Y("val"), L(10), L(20)}},
        {"setcell2d", {F(1.9), L(2)}, {L(1), L(2), Y("val")}},
        {"setcell3d", {L(1), L(2), L(0), L(5)}, {L(1), L(2), L(0), Y("val"), L(5)}},
        {"setplane1d", {L(3), L(1), L(9)}, {L(3), Y("plane"), L(1), Y("val"), L(9)}},
        {"setplane2d", {L(3), L(4), L(1), L(9)}, {L(3), L(4), Y("plane"), L(1), Y("val"), L(9)}},
        {"setplane3d", {L(3), L(4), L(0), L(2), L(9)}, {L(3), L(4), L(0), Y("plane"), L(2), Y("val"), L(9)}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.msg);
        // One matrix receives the wrapper message and the other the setcell message it stands for.
        // Equal bytes then prove the translation without spelling out the resulting cells.
        kvd_matrix *a = new_matrix("char", 4, {6, 6});
        kvd_matrix *b = new_matrix("char", 4, {6, 6});
        ASSERT_TRUE(a && b);
        Freer fa{a}, fb{b};
        // Both matrices start from the same bytes, so the comparison also covers padding and
        // planes that neither message writes.
        std::memset(a->data, 0xEE, size_t(a->info.size));
        std::memset(b->data, 0xEE, size_t(b->info.size));
        EXPECT_EQ(send(a, c.msg, c.atoms), 0);
        EXPECT_EQ(send(b, "setcell", c.same_as), 0);
        EXPECT_EQ(bytes_of(a), bytes_of(b));
    }
}

TEST_F(MatrixTest, CoordinateWrappersAlwaysAnswerZero) {
    kvd_matrix *m = marked_char4();
    ASSERT_NE(m, nullptr);
    Freer f{m};
    const auto before = bytes_of(m);
    // Setcell itself reports a cell outside the matrix as an error, but the wrappers drop that
    // result. With 0 as the answer in every row, the unchanged bytes are the only sign that
    // nothing was written.
    struct {
        const char *msg;
        std::vector<zav_atom> atoms;
    } cases[] = {
        {"setcell2d", {L(1)}},                    // too few atoms
        {"setplane2d", {L(1), L(1)}},             // no plane
        {"setcell2d", {L(9), L(9), L(1)}},        // outside
        {"setplane2d", {L(1), L(1), L(7), L(1)}}, // plane outside
        {"setplane1d", {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.msg);
        EXPECT_EQ(send(m, c.msg, c.atoms), 0);
    }
    EXPECT_EQ(bytes_of(m), before);

    // A long message is cut, not copied past the wrapper's buffer.
    std::vector<zav_atom> many{L(1)};
    // One coordinate and 300 values are sent. The first four values are 1 to 4 and land in planes
    // 0 to 3, which is the p + 1 expected below.
    for (int i = 0; i < 300; i++) many.push_back(L(i + 1));
    EXPECT_EQ(send(m, "setcell1d", many), 0);
    for (long p = 0; p < 4; p++) EXPECT_EQ(get<uint8_t>(m, {1, 0}, p), p + 1);
}

// The handle is locked for the access and left as it was found.
TEST_F(MatrixTest, CellAccessLocksHandleStorageAndRestoresIt) {
    kvd_matrix *m = new_matrix("long", 2, {3, 3}, KVD_MATRIX_DATA_HANDLE | KVD_MATRIX_DATA_FLAGS_USE);
    ASSERT_NE(m, nullptr);
    Freer f{m};
    // The data pointer of an unlocked handle matrix is null, and the checks after each call rely
    // on starting from that state.
    ASSERT_EQ(m->data, nullptr);
    EXPECT_EQ(send(m, "setcell", {L(2), L(1), Y("val"), L(-5), L(6)}), 0);
    EXPECT_EQ(m->data, nullptr);
    // With an extent of 3, the coordinate 3 is the first one outside. The error path has to unlock
    // as well, or data would stay set.
    EXPECT_EQ(send(m, "setcell", {L(3), L(1), Y("val"), L(1)}), OBND);
    EXPECT_EQ(m->data, nullptr);

    long n = 0;
    zav_atom *out = nullptr;
    std::vector<zav_atom> coords{L(2), L(1)};
    ASSERT_EQ(kvd_matrix_getcell(m, S("getcell"), 2, coords.data(), &n, &out), 0);
    EXPECT_EQ(m->data, nullptr);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(atom_getlong(&out[3]), -5);
    EXPECT_EQ(atom_getlong(&out[4]), 6);
    kvd_disposeptr(out);

    // get reads through m->data, so the test has to hold the lock itself while it looks at the
    // cells.
    kvd_matrix_lock(m, 1);
    EXPECT_EQ(get<int32_t>(m, {2, 1}, 0), -5);
    // This write arrives while the matrix is already locked. It must put back the state it found
    // and not simply unlock, or the read of plane 1 below would go through a null pointer.
    EXPECT_EQ(send(m, "setplane2d", {L(0), L(0), L(1), L(8)}), 0);
    EXPECT_NE(m->data, nullptr);  // still locked
    EXPECT_EQ(get<int32_t>(m, {0, 0}, 1), 8);
    kvd_matrix_lock(m, 0);
}

// Cells of a referenced matrix lie where its strides say, with gaps between them.
TEST_F(MatrixTest, CellAccessFollowsReferencedStrides) {
    std::vector<uint8_t> buf(64, 0xEE);
    // A cell takes 4 bytes of a 6-byte stride, and a row 18 bytes of a 20-byte stride, so gaps lie
    // between cells and between rows. The record covers 40 bytes of a 64-byte buffer, which leaves
    // room to see a write past its end.
    kvd_matrix *m = referenced(layout("char", 4, {3, 2}, {6, 20}, 40), buf.data());
    ASSERT_NE(m, nullptr);
    Freer f{m};
    EXPECT_EQ(send(m, "setcell", {L(2), L(1), Y("val"), L(1), L(2), L(3), L(4)}), 0);
    for (long i = 0; i < 64; i++) {
        // Cell (2, 1) starts at 2 * 6 + 1 * 20 = 32, so its planes are bytes 32 to 35 and hold 1
        // to 4, which is i - 31. All other bytes, gaps included, keep 0xEE.
        long want = i >= 32 && i < 36 ? i - 31 : 0xEE;
        ASSERT_EQ(buf[size_t(i)], want) << "byte " << i;
    }
    long n = 0;
    zav_atom *out = nullptr;
    std::vector<zav_atom> coords{L(2), L(1)};
    ASSERT_EQ(kvd_matrix_getcell(m, S("getcell"), 2, coords.data(), &n, &out), 0);
    ASSERT_EQ(n, 7);
    EXPECT_EQ(atom_getlong(&out[6]), 4);
    kvd_disposeptr(out);

    // Without data nothing is located.
    kvd_matrix_data(m, nullptr);
    // Cell (0, 0) is inside the extents, so the error comes from the missing data. It has the same
    // code as a bad coordinate, and a caller cannot tell the two apart.
    EXPECT_EQ(send(m, "setcell", {L(0), L(0), Y("val"), L(1)}), OBND);
    EXPECT_EQ(kvd_matrix_getcell(m, S("getcell"), 2, coords.data(), &n, &out), OBND);
}

}  // namespace
