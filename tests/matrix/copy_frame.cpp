// The copy frame: plane maps, source and destination ranges and their clamping, the walk over
// dimensions 2 and up, the overlap copy, the block-copy test, and the failures.
#include "copy_support.h"

using namespace matrixtest;

namespace {

constexpr long kSrc = KVD_FROMMATRIX_USESRCDIM;
constexpr long kDst = KVD_FROMMATRIX_USEDSTDIM;
constexpr long kInterp = KVD_FROMMATRIX_INTERP;

// Every cell of plane p holds 10 p + 1 (a char image of the given planes and extents).
kvd_matrix *planes(long count, long w, long h) {
    // The value names the source plane, so a plane map shows up directly in a result: reading 21
    // means the cell came from plane 2, wherever it was sampled.
    kvd_matrix *m = new_matrix("char", count, {w, h});
    for (long y = 0; y < h; y++)
        for (long x = 0; x < w; x++)
            for (long p = 0; p < count; p++) put(m, {x, y}, p, double(10 * p + 1));
    return m;
}

std::vector<double> cell(kvd_matrix *m, long x, long y) {
    std::vector<double> v;
    // The cell is read in plane order and widened to double, so the same expectation can be
    // compared for any element type.
    for (long p = 0; p < m->info.planecount; p++) v.push_back(get(m, {x, y}, p));
    return v;
}

// Fills info.size bytes, not just the cells, so the padding at the end of each row gets the value
// too. BlockCopyIncludesRowPadding depends on this.
void fill_all(kvd_matrix *m, uint8_t v) { memset(m->data, v, size_t(m->info.size)); }

using V = std::vector<double>;

TEST_F(MatrixTest, WithoutARecordPlanesWrapAroundTheSourceCount) {
    struct {
        long from, to;
        // Destination plane p reads source plane p modulo the source count. With 2 into 3, plane 2
        // reads 2 % 2 = 0 and holds 1 again; with 4 into 1, only plane 0 is read.
        V expected;
    } cases[] = {{1, 4, {1, 1, 1, 1}}, {4, 1, {1}}, {2, 3, {1, 11, 1}}, {4, 4, {1, 11, 21, 31}}};
    for (auto &c : cases) {
        kvd_matrix *src = planes(c.from, 3, 2);
        kvd_matrix *dst = new_matrix("char", c.to, {3, 2});
        Freer a{src}, b{dst};
        ASSERT_EQ(kvd_matrix_frommatrix(dst, src, nullptr), KVD_ERR_NONE);
        EXPECT_EQ(cell(dst, 2, 1), c.expected) << c.from << " into " << c.to;
    }
}

// Each sampling path honours the plane map: reversal, wrapping, and -1 leaving a plane alone.
TEST_F(MatrixTest, PlaneMapsOnEveryPath) {
    // The extents and the flag choose the sampling path. A source width of 8200 is above the 8096
    // limit for fixed point, so those rows run in double precision; 4x3 into 7x5 stays below it,
    // and equal extents need no scaling.
    struct Path {
        const char *name;
        long flags;
        long sw, sh, dw, dh;
        const char *to;
    } paths[] = {
        {"unit scale", 0, 4, 3, 4, 3, "char"},
        {"nearest fixed point", 0, 4, 3, 7, 5, "char"},
        {"nearest double", 0, 8200, 2, 3, 2, "char"},
        {"bilinear fixed point", kInterp, 4, 3, 7, 5, "char"},
        {"bilinear double", kInterp, 8200, 2, 3, 2, "char"},
        {"bilinear into float64", kInterp, 4, 3, 7, 5, "float64"},
    };
    struct Map {
        long map[4];
        // The marker must differ from every source value, which here are 1, 11, 21 and 31. In the
        // third map, 5 % 4 = 1 gives 11, 4 % 4 = 0 gives 1 and 11 % 4 = 3 gives 31.
        V expected;  // 99: the plane kept its value
    } maps[] = {
        {{3, 2, 1, 0}, {31, 21, 11, 1}},
        {{0, 1, -1, 3}, {1, 11, 99, 31}},
        {{5, 4, 11, 0}, {11, 1, 31, 1}},  // modulo the four source planes
        {{-1, -1, -1, -1}, {99, 99, 99, 99}},
        {{0, 1, 2, 3}, {1, 11, 21, 31}},
    };
    for (auto &path : paths) {
        for (auto &m : maps) {
            SCOPED_TRACE(std::string(path.name) + " map " + std::to_string(m.map[0]) + std::to_string(m.map[1]) +
                         std::to_string(m.map[2]) + std::to_string(m.map[3]));
            kvd_matrix *src = planes(4, path.sw, path.sh);
            kvd_matrix *dst = new_matrix(path.to, 4, {path.dw, path.dh});
            Freer a{src}, b{dst};
            // Without this prefill, a plane skipped by -1 could not be told from one that was
            // written.
            for (long y = 0; y < path.dh; y++)
                for (long x = 0; x < path.dw; x++)
                    for (long p = 0; p < 4; p++) put(dst, {x, y}, p, 99);
            kvd_matrix_frommatrix_info r = record(path.flags);
            // Only the first four entries change; record() has set the rest to the identity.
            for (long p = 0; p < 4; p++) r.planemap[p] = m.map[p];
            ASSERT_EQ(kvd_matrix_frommatrix(dst, src, &r), KVD_ERR_NONE);
            V want = m.expected;
            // A char read into float64 goes through _c2dtab, so 31 becomes _c2dtab[31]. The marker
            // was put straight into the float64 destination and never converted, so it stays 99.
            if (std::string(path.to) == "float64")
                for (double &v : want) v = v == 99 ? 99 : _c2dtab[long(v)];
            // Each source plane is constant, so every position must give the same values even when
            // interpolated. The corners and the middle column are enough to catch a path that
            // stops short of an edge.
            for (long y : {0L, path.dh - 1})
                for (long x : {0L, path.dw / 2, path.dw - 1}) EXPECT_EQ(cell(dst, x, y), want) << x << "," << y;
        }
    }
}

// The two destination bounds only delimit a span: 7 and 2 mean cells 2 to 7, filled in ascending
// order. Reversal comes from the source range instead, as the backwards slice case below shows.
TEST_F(MatrixTest, DestinationRangeRunsFromTheSmallerBound) {
    kvd_matrix *src = row("long", {10, 11, 12, 13, 14, 15});
    kvd_matrix *dst = row("long", V(10, -1));
    Freer a{src}, b{dst};
    // Only the destination flag is set, so the zeroed source range in the record is ignored and
    // all six source cells are used. Six cells into six gives a one to one copy.
    kvd_matrix_frommatrix_info r = record(kDst);
    r.dstdimstart[0] = 7;
    r.dstdimend[0] = 2;
    ASSERT_EQ(kvd_matrix_frommatrix(dst, src, &r), KVD_ERR_NONE);
    EXPECT_EQ(values(dst), (V{-1, -1, 10, 11, 12, 13, 14, 15, -1, -1}));
}

TEST_F(MatrixTest, RangesAreClampedIntoTheRecord) {
    kvd_matrix *src = row("long", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    kvd_matrix *dst = row("long", V(10, -1));
    Freer a{src}, b{dst};
    // Both flags are needed, since a range counts only when its flag is set. The bounds below lie
    // outside the matrices on purpose, some of them in dimensions a row does not have.
    kvd_matrix_frommatrix_info r = record(kSrc | kDst);
    r.srcdimstart[0] = -3;
    r.srcdimend[0] = 100;
    r.dstdimstart[0] = 12;
    r.dstdimend[0] = 8;
    r.srcdimstart[1] = 5;  // beyond the dimension count: 0..0
    r.dstdimend[5] = -4;
    ASSERT_EQ(kvd_matrix_frommatrix(dst, src, &r), KVD_ERR_NONE);
    // The copy writes the clamped bounds back into the caller's record, so a record reused for
    // another copy carries the adjusted ranges. Here -3 becomes 0, 100 becomes 9 and 12 becomes 9,
    // while 8 was already in range.
    EXPECT_EQ(r.srcdimstart[0], 0);
    EXPECT_EQ(r.srcdimend[0], 9);
    EXPECT_EQ(r.dstdimstart[0], 9);
    EXPECT_EQ(r.dstdimend[0], 8);
    EXPECT_EQ(r.srcdimstart[1], 0);
    EXPECT_EQ(r.dstdimend[5], 0);
    // Ten source cells into the two destination cells 8 and 9.
    EXPECT_EQ(values(dst), (V{-1, -1, -1, -1, -1, -1, -1, -1, 0, 5}));
}

// Slices of dimension 2 are taken by truncating the slice ratio, with or without interpolation.
TEST_F(MatrixTest, HigherDimensionsTakeTheNearestSlice) {
    // Each cell holds its own slice number, so a destination value tells which source slice was
    // read.
    auto volume = [](long w, long slices) {
        kvd_matrix *m = new_matrix("long", 1, {w, 1, slices});
        for (long z = 0; z < slices; z++)
            for (long x = 0; x < w; x++) put(m, {x, 0, z}, 0, double(z));
        return m;
    };
    auto slices = [](kvd_matrix *m) {
        V v;
        // One cell per slice is enough, since a slice is uniform; the last column also shows that
        // the row was filled to its end.
        for (long z = 0; z < m->info.dim[2]; z++) v.push_back(get(m, {m->info.dim[0] - 1, 0, z}));
        return v;
    };
    struct {
        const char *name;
        // The start and end bounds apply to dimension 2 and take effect only with kSrc. Going up
        // from 4 to 8 the ratio is 0.5, so slice 3 reads 1.5, cut to 1; a range of 6 to 6 repeats
        // that slice.
        long from, to, flags, start, end;
        V expected;
    } cases[] = {
        {"up", 4, 8, 0, 0, 0, {0, 0, 1, 1, 2, 2, 3, 3}},
        {"down", 4, 2, 0, 0, 0, {0, 2}},
        {"interpolation stays nearest", 4, 8, kInterp, 0, 0, {0, 0, 1, 1, 2, 2, 3, 3}},
        {"backwards", 10, 10, kSrc, 9, 0, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {"one slice of the range", 10, 3, kSrc, 6, 6, {6, 6, 6}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        kvd_matrix *src = volume(3, c.from);
        // The width differs from the source's 3, so the block-copy test cannot accept the pair and
        // the walk over the slices really runs, even for 10 into 10.
        kvd_matrix *dst = volume(5, c.to);
        Freer a{src}, b{dst};
        kvd_matrix_frommatrix_info r = record(c.flags);
        // With kSrc the record's ranges hold for every dimension, so dimension 0 must be given its
        // full extent too. Dimension 1 can stay at 0 to 0, since its extent is 1.
        r.srcdimend[0] = 2;
        r.srcdimstart[2] = c.start;
        r.srcdimend[2] = c.end;
        ASSERT_EQ(kvd_matrix_frommatrix(dst, src, &r), KVD_ERR_NONE);
        EXPECT_EQ(slices(dst), c.expected);
    }
}

TEST_F(MatrixTest, MissingDimensionsHaveExtentOne) {
    // Two dimensions into three: every slice gets the whole source.
    kvd_matrix *flat = new_matrix("char", 1, {2, 2});
    kvd_matrix *deep = new_matrix("char", 1, {2, 2, 3});
    Freer a{flat}, b{deep};
    put(flat, {1, 1}, 0, 7);
    // The flat source counts as having one slice, so all three destination slices map to slice 0
    // and repeat its 7.
    ASSERT_EQ(kvd_matrix_frommatrix(deep, flat, nullptr), KVD_ERR_NONE);
    for (long z = 0; z < 3; z++) EXPECT_EQ(get(deep, {1, 1, z}), 7) << z;
    // Three into two: slice 0 only.
    for (long z = 0; z < 3; z++) put(deep, {0, 0, z}, 0, double(20 + z));
    // The slices hold 20, 21 and 22 at this corner, so the result names the slice that was taken.
    ASSERT_EQ(kvd_matrix_frommatrix(flat, deep, nullptr), KVD_ERR_NONE);
    EXPECT_EQ(get(flat, {0, 0}), 20);
    // One dimension is a row.
    kvd_matrix *line = row("float32", {0.25, 0.5});
    kvd_matrix *line2 = row("float64", {0, 0, 0, 0});
    Freer c{line}, d{line2};
    ASSERT_EQ(kvd_matrix_frommatrix(line2, line, nullptr), KVD_ERR_NONE);
    // Two cells into four give a step of 0.5, so the columns read 0, 0.5, 1 and 1.5, cut to 0, 0,
    // 1 and 1.
    EXPECT_EQ(values(line2), (V{0.25, 0.25, 0.5, 0.5}));
}

TEST_F(MatrixTest, TruncCopiesTheCommonCorner) {
    auto numbered = [](long w, long h) {
        // The value encodes the coordinates: 11 can only come from row 1, column 1. A scaled copy
        // of 4x4 into 2x2 would read 0, 2, 20 and 22 instead of the corner.
        kvd_matrix *m = new_matrix("long", 1, {w, h});
        for (long y = 0; y < h; y++)
            for (long x = 0; x < w; x++) put(m, {x, y}, 0, double(10 * y + x));
        return m;
    };
    auto grid = [](kvd_matrix *m) {
        V v;
        for (long y = 0; y < m->info.dim[1]; y++)
            for (long x = 0; x < m->info.dim[0]; x++) v.push_back(get(m, {x, y}));
        return v;
    };
    kvd_matrix *big = numbered(4, 4);
    // The differing element type makes the corner copy convert as well as cut.
    kvd_matrix *small = new_matrix("float64", 1, {2, 2});
    Freer a{big}, b{small};
    ASSERT_EQ(kvd_matrix_frommatrix_trunc(small, big), KVD_ERR_NONE);
    EXPECT_EQ(grid(small), (V{0, 1, 10, 11}));

    kvd_matrix *target = new_matrix("long", 1, {4, 4});
    Freer c{target};
    // Cells outside the common 2x2 corner must keep this -1, since this copy neither scales nor
    // clears the rest.
    for (long y = 0; y < 4; y++)
        for (long x = 0; x < 4; x++) put(target, {x, y}, 0, -1);
    // Conversion from float64 to long drops the fraction, so 5.9 arrives as 5 and not 6.
    put(small, {1, 1}, 0, 5.9);
    ASSERT_EQ(kvd_matrix_frommatrix_trunc(target, small), KVD_ERR_NONE);
    EXPECT_EQ(grid(target), (V{0, 1, -1, -1, 10, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}));
    // The same through the method.
    kvd_matrix *other = new_matrix("long", 1, {2, 2});
    Freer d{other};
    // The method's result comes back in pointer form; the cast through intptr_t recovers the error
    // code before it is compared.
    EXPECT_EQ(long(intptr_t(kvd_object_method(other, S("frommatrix_trunc"), big))), KVD_ERR_NONE);
    EXPECT_EQ(grid(other), (V{0, 1, 10, 11}));
}

TEST_F(MatrixTest, CanFastCopyFollowsLayoutAndRecord) {
    kvd_matrix_info a = shape("char", 4, {5, 3}), b = a;
    kvd_matrix *m = kvd_matrix_new(&a);
    Freer f{m};
    // The descriptions are taken back from a created matrix, so size and strides are those of a
    // real allocation rather than of the request.
    a = b = m->info;
    kvd_matrix_frommatrix_info full = record(kSrc | kDst | kInterp);
    // Range ends are inclusive, so a full range over extents 5 and 3 ends at 4 and 2. Leaving them
    // at zero would select one cell and refuse the block copy.
    for (long d = 0; d < 2; d++) full.srcdimend[d] = full.dstdimend[d] = a.dim[d] - 1;
    struct {
        const char *name;
        // The lambdas capture nothing, which is what lets them convert to this plain function
        // pointer.
        void (*change)(kvd_matrix_info &, kvd_matrix_frommatrix_info &);
        bool with_record;
        long expected;
    } cases[] = {
        {"no record", [](kvd_matrix_info &, kvd_matrix_frommatrix_info &) {}, false, 1},
        {"identity record with full ranges", [](kvd_matrix_info &, kvd_matrix_frommatrix_info &) {}, true, 1},
        {"other type", [](kvd_matrix_info &i, kvd_matrix_frommatrix_info &) { i.type = gensym("long"); }, false, 0},
        {"other size", [](kvd_matrix_info &i, kvd_matrix_frommatrix_info &) { i.size += 16; }, false, 0},
        {"other planes", [](kvd_matrix_info &i, kvd_matrix_frommatrix_info &) { i.planecount = 3; }, false, 0},
        {"other stride", [](kvd_matrix_info &i, kvd_matrix_frommatrix_info &) { i.dimstride[1] += 16; }, false, 0},
        {"other extent", [](kvd_matrix_info &i, kvd_matrix_frommatrix_info &) { i.dim[1] = 2; }, false, 0},
        {"extent beyond the count", [](kvd_matrix_info &i, kvd_matrix_frommatrix_info &) { i.dim[5] = 7; }, false, 1},
        {"plane map changed", [](kvd_matrix_info &, kvd_matrix_frommatrix_info &r) { r.planemap[3] = 2; }, true, 0},
        {"plane map beyond the planes", [](kvd_matrix_info &, kvd_matrix_frommatrix_info &r) { r.planemap[4] = 9; },
         true, 1},
        {"source range short", [](kvd_matrix_info &, kvd_matrix_frommatrix_info &r) { r.srcdimend[1] = 1; }, true, 0},
        {"destination range shifted",
         [](kvd_matrix_info &, kvd_matrix_frommatrix_info &r) { r.dstdimstart[0] = 1; }, true, 0},
        {"ranges ignored without their flags",
         [](kvd_matrix_info &, kvd_matrix_frommatrix_info &r) {
             // With no flags, a range that covers only row 0 and a destination start of 3 carry no
             // weight. The identity plane map alone then decides.
             r.flags = 0;
             r.srcdimend[1] = 0;
             r.dstdimstart[0] = 3;
         },
         true, 1},
    };
    for (auto &c : cases) {
        // Fresh copies for each case keep one change from leaking into the next. Only the source
        // description is altered, while b keeps the original layout.
        kvd_matrix_info src = a;
        kvd_matrix_frommatrix_info r = full;
        c.change(src, r);
        EXPECT_EQ(kvd_matrix_canfastcopy(c.with_record ? &r : nullptr, &b, &src), c.expected) << c.name;
    }
}

// A block copy moves the row padding too; the kernels never touch it.
TEST_F(MatrixTest, BlockCopyIncludesRowPadding) {
    struct {
        const char *name;
        bool with_record;
        // One source plane makes entry 1 wrap to 1 % 1 = 0, so the cells come out the same. The
        // map is still not the identity, so the block copy is refused and the padding tells the
        // two routes apart.
        long map0;
        bool padding_copied;
    } cases[] = {{"no record", false, 0, true},
                 {"identity, interpolating", true, 0, true},
                 {"plane 1 of one, read as plane 0", true, 1, false}};
    for (auto &c : cases) {
        kvd_matrix *src = new_matrix("char", 1, {5, 2});  // rows of 16 bytes, 11 of them padding
        kvd_matrix *dst = new_matrix("char", 1, {5, 2});
        Freer a{src}, b{dst};
        fill_all(src, 0xab);
        kvd_matrix_frommatrix_info r = record(kInterp);
        r.planemap[0] = c.map0;
        ASSERT_EQ(kvd_matrix_frommatrix(dst, src, c.with_record ? &r : nullptr), KVD_ERR_NONE);
        EXPECT_EQ(get(dst, {4, 1}), 0xab) << c.name;
        // Byte 10 lies in row 0 behind its five one-byte cells, so it is padding and no cell
        // access reaches it.
        EXPECT_EQ(uint8_t(dst->data[10]), c.padding_copied ? 0xab : 0) << c.name;
    }
    // The same matrix on both sides: nothing to do.
    kvd_matrix *m = planes(4, 3, 3);
    Freer f{m};
    std::vector<uint8_t> before = bytes(m);
    EXPECT_EQ(kvd_matrix_frommatrix(m, m, nullptr), KVD_ERR_NONE);
    EXPECT_EQ(bytes(m), before);
}

TEST_F(MatrixTest, CopyFailures) {
    kvd_matrix *a = planes(4, 2, 2);
    kvd_matrix *b = new_matrix("char", 4, {2, 2});
    Freer fa{a}, fb{b};
    EXPECT_EQ(kvd_matrix_frommatrix(nullptr, a, nullptr), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_matrix_frommatrix(b, nullptr, nullptr), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_matrix_frommatrix_trunc(nullptr, a), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_matrix_frommatrix_trunc(b, nullptr), KVD_ERR_INVALID_PTR);

    // Without data: 'EROR', nothing written.
    kvd_matrix *empty = new_matrix("char", 4, {2, 2});
    Freer fe{empty};
    // The description still says char with four planes and 2x2 cells; only the storage is gone.
    // The failure therefore comes from the missing data and not from a mismatch in shape or type.
    kvd_matrix_freedata(empty);
    EXPECT_EQ(kvd_matrix_frommatrix(b, empty, nullptr), KVD_ERR_GENERIC);
    EXPECT_EQ(kvd_matrix_frommatrix(empty, a, nullptr), KVD_ERR_GENERIC);
    EXPECT_EQ(cell(b, 1, 1), (V{0, 0, 0, 0}));

    // A destination type without a kernel: 0 and nothing written.
    kvd_matrix *syms = new_matrix("symbol", 1, {2, 2});
    Freer fs{syms};
    std::vector<uint8_t> before = bytes(syms);
    EXPECT_EQ(kvd_matrix_frommatrix(syms, a, nullptr), KVD_ERR_NONE);
    EXPECT_EQ(bytes(syms), before);
    // ... nor a source type without a conversion.
    EXPECT_EQ(kvd_matrix_frommatrix(b, syms, nullptr), KVD_ERR_NONE);
    // No call in this test succeeds in writing to b, so it must still hold the zeros it started
    // with.
    EXPECT_EQ(cell(b, 1, 1), (V{0, 0, 0, 0}));
}

// Handle storage is locked for the copy and left as it was found.
TEST_F(MatrixTest, CopyRestoresLockStates) {
    kvd_matrix_info in = shape("char", 1, {4, 4}, KVD_MATRIX_DATA_HANDLE | KVD_MATRIX_DATA_FLAGS_USE);
    kvd_matrix *h = kvd_matrix_new(&in);
    kvd_matrix *src = planes(1, 4, 4);
    Freer a{h}, b{src};
    ASSERT_NE(h, nullptr);
    // Handle storage has no address while unlocked, so a null data pointer here means unlocked and
    // not a failed allocation.
    ASSERT_EQ(h->data, nullptr);
    ASSERT_EQ(kvd_matrix_frommatrix(h, src, nullptr), KVD_ERR_NONE);
    EXPECT_EQ(h->data, nullptr);
    // get reads through h->data, which is null until the handle is locked, so this must come
    // before the next check. It also sets up the locked case for the copy back.
    EXPECT_EQ(kvd_matrix_lock(h, 1), 0);
    EXPECT_EQ(get(h, {3, 3}), 1);
    ASSERT_EQ(kvd_matrix_frommatrix(src, h, nullptr), KVD_ERR_NONE);
    EXPECT_NE(h->data, nullptr);  // still locked
    // Balances the lock taken above before the matrices are released at the end of the test.
    kvd_matrix_lock(h, 0);
}

TEST_F(MatrixTest, FrommatrixIsAMatrixMethod) {
    kvd_matrix *src = planes(4, 2, 2);
    kvd_matrix *dst = new_matrix("float32", 4, {2, 2});
    Freer a{src}, b{dst};
    kvd_matrix_frommatrix_info r = record();
    // Only entry 0 is redirected: plane 0 reads source plane 3 and gets 31, while plane 1 keeps
    // its identity entry and gets 11. Seeing both proves that the record reached the method.
    r.planemap[0] = 3;
    EXPECT_EQ(long(intptr_t(kvd_object_method(dst, S("frommatrix"), src, &r))), KVD_ERR_NONE);
    EXPECT_EQ(get(dst, {1, 1}, 0), double(_c2ftab[31]));
    EXPECT_EQ(get(dst, {1, 1}, 1), double(_c2ftab[11]));
}

}  // namespace
