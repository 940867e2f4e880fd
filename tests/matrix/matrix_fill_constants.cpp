// Fills with constants: "setall", "fillplane", "clear_custom" and the fill walkers, over every
// element type, plane count and row width, owned, referenced and handle storage.
#include <cmath>

#include "matrix_cells_support.h"

using namespace matrixtest;

namespace {

const kvd_err OBND = KVD_ERR_OUT_OF_BOUNDS;

// Every byte of the block, 0xEE before the fill, so untouched bytes show.
std::vector<uint8_t> bytes_of(kvd_matrix *m) { return std::vector<uint8_t>(m->data, m->data + m->info.size); }

void mark(kvd_matrix *m) { std::memset(m->data, 0xEE, size_t(m->info.size)); }

template <class T> void expect_planes(kvd_matrix *m, std::initializer_list<T> want) {
    const long w = m->info.dim[0], h = m->info.dimcount > 1 ? m->info.dim[1] : 1;
    for (long y = 0; y < h; y++)
        for (long x = 0; x < w; x++) {
            long p = 0;
            for (T v : want) {
                ASSERT_EQ(get<T>(m, {x, y}, p), v) << "cell " << x << " " << y << " plane " << p;
                p++;
            }
        }
}

TEST_F(MatrixTest, SetallSpreadsOneValueOrOnePerPlane) {
    struct {
        std::vector<zav_atom> atoms;
        std::vector<uint8_t> planes;
    } cases[] = {
        {{L(9)}, {9, 9, 9, 9}},
        {{L(1), L(2)}, {1, 2, 0, 0}},
        {{L(1), L(2), L(3), L(4), L(5), L(6)}, {1, 2, 3, 4}},
        {{F(0.5)}, {127, 127, 127, 127}},
        {{L(-3), L(999)}, {0, 255, 0, 0}},
    };
    for (auto &c : cases) {
        kvd_matrix *m = new_matrix("char", 4, {5, 3});
        ASSERT_NE(m, nullptr);
        Freer f{m};
        mark(m);
        EXPECT_EQ(send(m, "setall", c.atoms), 0);
        for (long y = 0; y < 3; y++)
            for (long x = 0; x < 5; x++)
                for (long p = 0; p < 4; p++) ASSERT_EQ(get<uint8_t>(m, {x, y}, p), c.planes[size_t(p)]);
        // Row padding (bytes 20 to 31 of each row) is not a cell.
        for (long y = 0; y < 3; y++)
            for (long i = 20; i < 32; i++) ASSERT_EQ(uint8_t(m->data[y * 32 + i]), 0xEE);
    }
}

TEST_F(MatrixTest, FillplaneClampsThePlane) {
    struct {
        long plane;
        long filled;
    } cases[] = {{1, 1}, {9, 3}, {4, 3}, {0, 0}, {-2, 0}, {3, 3}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.plane);
        kvd_matrix *m = new_matrix("float32", 4, {3, 2});
        ASSERT_NE(m, nullptr);
        Freer f{m};
        EXPECT_EQ(send(m, "fillplane", {L(c.plane), F(5.5)}), 0);
        for (long y = 0; y < 2; y++)
            for (long x = 0; x < 3; x++)
                for (long p = 0; p < 4; p++) ASSERT_EQ(get<float>(m, {x, y}, p), p == c.filled ? 5.5f : 0.0f);
    }
    kvd_matrix *m = new_matrix("long", 2, {3});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    put<int32_t>(m, {0}, 1, 4);
    EXPECT_EQ(send(m, "fillplane", {L(1)}), 0);  // no value: 0
    EXPECT_EQ(get<int32_t>(m, {0}, 1), 0);
}

TEST_F(MatrixTest, FillsLeaveMatricesOfOtherTypesAlone) {
    for (const char *type : {"symbol", "object", "pointer"}) {
        SCOPED_TRACE(type);
        kvd_matrix *m = new_matrix(type, 2, {3, 3});
        ASSERT_NE(m, nullptr);
        Freer f{m};
        mark(m);
        const auto before = bytes_of(m);
        EXPECT_EQ(send(m, "setall", {L(1), L(2)}), 0);
        EXPECT_EQ(send(m, "fillplane", {L(1), L(2)}), 0);
        EXPECT_EQ(bytes_of(m), before);
    }
}

TEST_F(MatrixTest, FillErrors) {
    EXPECT_EQ(kvd_matrix_setall(nullptr, S("setall"), 0, nullptr), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_matrix_fillplane(nullptr, S("fillplane"), 0, nullptr), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_matrix_clear_custom(nullptr, 1), KVD_ERR_INVALID_PTR);

    // A referenced matrix before it is handed its memory.
    kvd_matrix *m = referenced(layout("char", 4, {2, 2}, {4, 8}, 16), nullptr);
    ASSERT_NE(m, nullptr);
    Freer f{m};
    EXPECT_EQ(send(m, "setall", {L(1)}), OBND);
    EXPECT_EQ(send(m, "fillplane", {L(0), L(1)}), OBND);
    EXPECT_EQ(kvd_matrix_clear_custom(m, 1), KVD_ERR_GENERIC);
    EXPECT_EQ(send(m, "setall", {}), 0);
}

// Every dimension count the walkers take apart: one, two, more, none.
TEST_F(MatrixTest, SetallFillsEveryCellOfEveryDimensionCount) {
    struct {
        std::vector<long> dims;
        bool filled;
    } cases[] = {{{10}, true}, {{5, 3}, true}, {{5, 3, 2}, true}, {{3, 2, 2, 3}, true}, {{}, false}};
    for (auto &c : cases) {
        kvd_matrix_info in = shape("char", 3, {});
        in.dimcount = long(c.dims.size());
        for (size_t i = 0; i < c.dims.size(); i++) in.dim[i] = c.dims[i];
        kvd_matrix *m = kvd_matrix_new(&in);
        ASSERT_NE(m, nullptr);
        Freer f{m};
        EXPECT_EQ(send(m, "setall", {L(7), L(8), L(9)}), 0);
        // Count the cells that hold 7 8 9, walking every index by the strides.
        long cells = 1, found = 0;
        for (long d = 0; d < in.dimcount; d++) cells *= c.dims[size_t(d)];
        for (long i = 0; i < cells; i++) {
            long rest = i;
            char *p = m->data;
            for (long d = 0; d < in.dimcount; d++) {
                p += (rest % c.dims[size_t(d)]) * m->info.dimstride[d];
                rest /= c.dims[size_t(d)];
            }
            found += p[0] == 7 && p[1] == 8 && p[2] == 9;
        }
        EXPECT_EQ(found, c.filled ? cells : 0) << c.dims.size() << " dimensions";
    }
}

// The walker's whole-cell pattern (cells side by side) against its plane-by-plane loop (cells
// apart), for every type, plane counts around the pattern sizes and widths 1 to 33 (and two long
// rows): equal cells, and no byte outside a cell written.
template <class T> void check_walker_paths(const char *type, T first) {
    const long esize = long(sizeof(T));
    std::vector<long> widths{257, 1031};
    for (long w = 1; w <= 33; w++) widths.push_back(w);
    for (long planes : {1L, 2L, 3L, 4L, 5L, 7L, 8L, 13L, 16L, 31L, 32L})
        for (long w : widths)
            for (long h : {1L, 3L}) {
                SCOPED_TRACE(::testing::Message() << type << " planes " << planes << " width " << w << " rows " << h);
                std::vector<T> values;
                for (long p = 0; p < planes; p++) values.push_back(T(first + T(p)));
                const long cell = planes * esize;
                // Packed rows (one run), padded rows, and cells one element apart.
                struct {
                    long cellstride, rowstride;
                } layouts[] = {{cell, cell * w}, {cell, cell * w + 16}, {cell + esize, (cell + esize) * w + 3}};
                for (auto &l : layouts) {
                    const long size = l.rowstride * h;
                    std::vector<uint8_t> buf(size_t(size + 32), 0xEE);
                    kvd_matrix_info in = layout(type, planes, {w, h}, {l.cellstride, l.rowstride}, size);
                    long dim[KVD_MATRIX_MAXDIMCOUNT] = {w, h};
                    kvd_matrix_setall_ndim(2, dim, planes, values.data(), &in, reinterpret_cast<char *>(buf.data()));
                    std::vector<bool> written(buf.size(), false);
                    for (long y = 0; y < h; y++)
                        for (long x = 0; x < w; x++)
                            for (long p = 0; p < planes; p++) {
                                const long off = y * l.rowstride + x * l.cellstride + p * esize;
                                T v;
                                std::memcpy(&v, &buf[size_t(off)], sizeof v);
                                ASSERT_EQ(v, values[size_t(p)]) << "cell " << x << " " << y << " plane " << p;
                                for (long b = 0; b < esize; b++) written[size_t(off + b)] = true;
                            }
                    for (size_t i = 0; i < buf.size(); i++) {
                        if (!written[i]) {
                            ASSERT_EQ(buf[i], 0xEE) << "byte " << i;
                        }
                    }
                }
            }
}

TEST_F(MatrixTest, WalkerPatternAndPlaneLoopsAgree) {
    check_walker_paths<uint8_t>("char", 1);
    check_walker_paths<int32_t>("long", -100000);
    check_walker_paths<float>("float32", 0.25f);
    check_walker_paths<double>("float64", 1.0 / 3.0);
}

// Fills past the size at which the walker streams its stores (16 MB), at starting addresses off
// every vector boundary and with periods of the pattern from 64 bytes up: every cell holds its
// values and no byte outside the cells changes.
TEST_F(MatrixTest, LargeFillsWriteEveryCellFromAnyStart) {
    struct Case {
        const char *type;
        long esize, planes, width, height, pad;
    } cases[] = {
        {"float32", 4, 4, 1920, 1100, 0},   // 16-byte cells, one run
        {"float32", 4, 3, 1500, 1900, 0},   // 12-byte cells: a 192-byte period
        {"float64", 8, 5, 700, 700, 24},    // 40-byte cells, padded rows
        {"char", 1, 3, 4000, 1500, 16},     // 3-byte cells, padded rows
        {"float64", 8, 4, 200, 100, 0},     // 32-byte cells below the streaming size
    };
    for (const Case &c : cases)
        for (long offset : {0L, 1L, 13L, 40L}) {
            SCOPED_TRACE(::testing::Message() << c.type << " planes " << c.planes << " offset " << offset);
            const long cell = c.planes * c.esize, rowstride = cell * c.width + c.pad, size = rowstride * c.height;
            std::vector<uint8_t> buf(size_t(size + offset + 64), 0xEE);
            uint8_t *base = buf.data() + offset;
            std::vector<uint8_t> value(static_cast<size_t>(cell));
            for (long i = 0; i < cell; i++) value[size_t(i)] = uint8_t(i * 7 + 1);
            kvd_matrix_info in = layout(c.type, c.planes, {c.width, c.height}, {cell, rowstride}, size);
            long dim[KVD_MATRIX_MAXDIMCOUNT] = {c.width, c.height};
            kvd_matrix_setall_ndim(2, dim, c.planes, value.data(), &in, reinterpret_cast<char *>(base));
            for (long i = 0; i < offset; i++) ASSERT_EQ(buf[size_t(i)], 0xEE) << "byte " << i << " before";
            for (long y = 0; y < c.height; y++) {
                const uint8_t *row = base + y * rowstride;
                for (long b = 0; b < cell * c.width; b++)
                    ASSERT_EQ(row[b], value[size_t(b % cell)]) << "row " << y << " byte " << b;
                for (long b = cell * c.width; b < rowstride; b++) ASSERT_EQ(row[b], 0xEE) << "row " << y << " pad";
            }
            for (size_t i = size_t(offset + size); i < buf.size(); i++) ASSERT_EQ(buf[i], 0xEE) << "byte " << i;
        }
}

TEST_F(MatrixTest, WalkerValueCountDecidesThePlanes) {
    struct {
        std::vector<uint8_t> values;
        std::vector<uint8_t> planes;  // 0xEE: untouched
    } cases[] = {
        {{1, 2}, {1, 2, 0xEE, 0xEE}},
        {{1, 2, 3, 4, 5, 6}, {5, 6, 3, 4}},  // value k into plane k mod 4
        {{}, {0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (auto &c : cases) {
        std::vector<uint8_t> buf(32, 0xEE);
        kvd_matrix_info in = layout("char", 4, {8}, {4}, 32);
        long dim[KVD_MATRIX_MAXDIMCOUNT] = {8};
        kvd_matrix_setall_ndim(1, dim, long(c.values.size()), c.values.data(), &in,
                               reinterpret_cast<char *>(buf.data()));
        for (size_t i = 0; i < buf.size(); i++) ASSERT_EQ(buf[i], c.planes[i % 4]) << "byte " << i;
        EXPECT_EQ(dim[1], 0);  // the caller's extents are left alone
    }
    // fillplane with a plane outside the cell writes nothing.
    std::vector<uint8_t> buf(32, 0xEE);
    kvd_matrix_info in = layout("char", 4, {8}, {4}, 32);
    long dim[KVD_MATRIX_MAXDIMCOUNT] = {8};
    uint8_t v = 1;
    kvd_matrix_fillplane_ndim(1, dim, 4, &v, &in, reinterpret_cast<char *>(buf.data()));
    kvd_matrix_fillplane_ndim(1, dim, -1, &v, &in, reinterpret_cast<char *>(buf.data()));
    for (uint8_t b : buf) ASSERT_EQ(b, 0xEE);
}

TEST_F(MatrixTest, FillsFollowReferencedStrides) {
    // 4-plane char cells 6 bytes apart, rows 20 bytes apart: bytes 4, 5 of a cell and 18, 19 of
    // a row are not cells.
    std::vector<uint8_t> buf(48, 0xEE);
    kvd_matrix *m = referenced(layout("char", 4, {3, 2}, {6, 20}, 40), buf.data());
    ASSERT_NE(m, nullptr);
    Freer f{m};
    EXPECT_EQ(send(m, "setall", {L(1), L(2), L(3), L(4)}), 0);
    EXPECT_EQ(send(m, "fillplane", {L(2), L(9)}), 0);
    for (long i = 0; i < 48; i++) {
        const long row = i / 20, in_row = i % 20, cell = in_row / 6, b = in_row % 6;
        const bool is_cell = row < 2 && cell < 3 && b < 4;
        const long want = !is_cell ? 0xEE : b == 2 ? 9 : b + 1;
        ASSERT_EQ(buf[size_t(i)], want) << "byte " << i;
    }
}

TEST_F(MatrixTest, FillsLockHandleStorageAndRestoreIt) {
    kvd_matrix *m = new_matrix("float64", 2, {4, 4}, KVD_MATRIX_DATA_HANDLE | KVD_MATRIX_DATA_FLAGS_USE);
    ASSERT_NE(m, nullptr);
    Freer f{m};
    EXPECT_EQ(send(m, "setall", {F(1.5), F(-2)}), 0);
    EXPECT_EQ(send(m, "fillplane", {L(1), F(4)}), 0);
    EXPECT_EQ(m->data, nullptr);
    EXPECT_EQ(kvd_matrix_clear_custom(m, 0), 0);  // zero bytes are 0.0
    EXPECT_EQ(m->data, nullptr);
    kvd_matrix_lock(m, 1);
    EXPECT_EQ(get<double>(m, {3, 3}, 0), 0.0);
    EXPECT_EQ(send(m, "setall", {F(1.5), F(-2)}), 0);
    EXPECT_NE(m->data, nullptr);
    expect_planes<double>(m, {1.5, -2.0});
    kvd_matrix_lock(m, 0);
}

TEST_F(MatrixTest, ClearCustomRepeatsTheWordMostSignificantByteFirst) {
    kvd_matrix *m = new_matrix("char", 4, {5, 2});  // rows of 20 bytes padded to 32
    ASSERT_NE(m, nullptr);
    Freer f{m};
    EXPECT_EQ(kvd_err(intptr_t(kvd_object_method(m, S("clear_custom"), 0x7f01020304L))), 0);
    expect_planes<uint8_t>(m, {1, 2, 3, 4});
    for (long i = 0; i < m->info.size; i++) ASSERT_EQ(m->data[i], i % 4 + 1) << "byte " << i;  // padding too

    // A size that is no multiple of 4: the bytes after the last word take the first byte.
    std::vector<uint8_t> buf(16, 0xEE);
    kvd_matrix *r = referenced(layout("char", 1, {10}, {1}, 10), buf.data());
    ASSERT_NE(r, nullptr);
    Freer fr{r};
    EXPECT_EQ(kvd_matrix_clear_custom(r, 0xA1B2C3D4), 0);
    const std::vector<uint8_t> want{0xA1, 0xB2, 0xC3, 0xD4, 0xA1, 0xB2, 0xC3, 0xD4, 0xA1, 0xA1,
                                    0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(buf, want);
}

}  // namespace
