// The bytes of the file: the exact example, the order and packing of cells, the lenient header,
// the chunk checks that keep a matrix as it was, the chunk info and the byte-order helpers.
#include <utility>

#include "binfile_support.h"

using namespace binfiletest;

namespace {

// Checks the file format byte for byte in both directions: matrices are saved and their files
// compared with bytes built by hand, and files altered at known offsets are read back. kExample is
// the reference: a 24-byte header, a 32-byte chunk header and 8 bytes of cells make its 64. The
// tests that alter it rely on those offsets, so a change to its layout must be carried into their
// case tables. BinTest supplies start-up and a scratch folder to the matrix tests, while the
// byte-order helpers are tested on plain arrays.
const std::string kExample = std::string("FORM") + be32(64) + "KVD!" + "FVER" + be32(12) + be32(0x3C93DC80) +
                             "MTRX" + be32(40) + be32(32) + "LONG" + be32(1) + be32(2) + be32(2) + be32(1) +
                             be32(0xFFFFFFFF) + be32(2);

kvd_matrix *example_matrix() {
    kvd_matrix *m = new_matrix("long", 1, {2, 1});
    int32_t v[2] = {-1, 2};
    std::memcpy(m->data, v, sizeof v);
    return m;
}

TEST_F(BinTest, ExampleIsWrittenAsExactly64BytesAndReadBack) {
    kvd_matrix *m = example_matrix();
    Freer f{m};
    ASSERT_EQ(save(scratch.path("ex.kdm"), m), KVD_ERR_NONE);
    // The chunk says 40 bytes, its own 32-byte header plus two 4-byte cells; with the 24 bytes
    // before it that is 64.
    EXPECT_EQ(scratch.get("ex.kdm"), kExample);

    // The target starts with another type, plane count and shape, so the checks below pass only if
    // the load takes all three from the file.
    kvd_matrix *r = new_matrix("char", 4, {3, 3});
    Freer g{r};
    ASSERT_EQ(load(scratch.path("ex.kdm"), r), KVD_ERR_NONE);
    EXPECT_EQ(r->info.type, gensym("long"));
    EXPECT_EQ(r->info.planecount, 1);
    EXPECT_EQ(r->info.dimcount, 2);
    EXPECT_EQ(r->info.dim[0], 2);
    EXPECT_EQ(r->info.dim[1], 1);
    int32_t v[2];
    std::memcpy(v, r->data, sizeof v);
    EXPECT_EQ(v[0], -1);
    EXPECT_EQ(v[1], 2);
}

TEST_F(BinTest, RowPaddingNeverReachesTheFile) {
    // 3 planes x 5 cells = 15 bytes a row, padded to 16 in memory.
    kvd_matrix *m = new_matrix("char", 3, {5, 2});
    Freer f{m};
    // Guards the test itself: without a padding byte at the end of each row there would be nothing
    // to leave out.
    ASSERT_EQ(m->info.dimstride[1], 16);
    fill_random(m, 1);
    ASSERT_EQ(save(scratch.path("p.kdm"), m), KVD_ERR_NONE);
    std::string file = scratch.get("p.kdm");
    // 24 header bytes, a 32-byte chunk header and 2 rows of 15 bytes; the total of 86 is also the
    // size field at offset 4.
    ASSERT_EQ(file.size(), 24u + 32u + 30u);
    EXPECT_EQ(file.substr(4, 4), be32(86));
    EXPECT_EQ(file.substr(28, 8), be32(62) + be32(32));  // chunk size, data offset
    EXPECT_EQ(file.substr(56), packed_cells(m));
}

TEST_F(BinTest, ThreeDimensionsAreWrittenWithDimensionOneFastest) {
    kvd_matrix *m = new_matrix("long", 1, {2, 2, 2});
    Freer f{m};
    for (int c2 = 0; c2 < 2; c2++)
        for (int c1 = 0; c1 < 2; c1++)
            for (int c0 = 0; c0 < 2; c0++) {
                // The value spells its own coordinates: 110 sits at c0 = 0, c1 = 1, c2 = 1.
                int32_t v = c0 + 10 * c1 + 100 * c2;
                std::memcpy(m->data + c0 * m->info.dimstride[0] + c1 * m->info.dimstride[1] + c2 * m->info.dimstride[2],
                            &v, 4);
            }
    ASSERT_EQ(save(scratch.path("3d.kdm"), m), KVD_ERR_NONE);
    std::string file = scratch.get("3d.kdm");
    std::string cells;
    for (uint32_t v : {0u, 1u, 10u, 11u, 100u, 101u, 110u, 111u}) cells += be32(v);
    // Each dimension has a 4-byte extent, so three make the chunk header 36 bytes and the cells
    // start at 24 + 36 = 60.
    ASSERT_EQ(file.size(), 24u + 36u + 32u);
    EXPECT_EQ(file.substr(60), cells);
}

// Every run length, so that each step of the reversal (wide blocks, narrow blocks, single
// elements) is seen against the plain definition: each element's bytes in the other order.
TEST_F(BinTest, CellsAreBigEndianAtEveryRowLength) {
    for (const char *type : {"long", "float32", "float64"})
        for (long n = 1; n <= 80; n++) {
            // Two rows, so that the reversal has to start afresh at the second, after any padding.
            kvd_matrix *m = new_matrix(type, 1, {n, 2});
            Freer f{m};
            fill_random(m, unsigned(n));
            ASSERT_EQ(save(scratch.path("e.kdm"), m), KVD_ERR_NONE);
            const std::string cells = packed_cells(m);
            const size_t w = std::string(type) == "float64" ? 8 : 4;
            std::string expected(cells.size(), '\0');
            // Reverses the bytes within each element and keeps the elements in order: with w = 4
            // and i = 4, output bytes 4 to 7 take input bytes 7, 6, 5, 4. This expects a
            // little-endian host, whose memory order is the opposite of the file's.
            for (size_t i = 0; i < cells.size(); i += w)
                for (size_t b = 0; b < w; b++) expected[i + b] = cells[i + w - 1 - b];
            ASSERT_EQ(scratch.get("e.kdm").substr(56), expected) << type << " " << n;
        }
}

TEST_F(BinTest, FloatsKeepNaNPayloadsAndNegativeZero) {
    // Negative zero, a signalling NaN, a negative quiet NaN with a payload and 1.0, given as
    // integers because passing a signalling NaN through a float can quiet it.
    const uint32_t f32[] = {0x80000000u, 0x7f800001u, 0xffc12345u, 0x3f800000u};
    const uint64_t f64[] = {0x8000000000000000ull, 0x7ff0000000000001ull, 0xfff8123456789abcull};
    kvd_matrix *a = new_matrix("float32", 1, {4});
    kvd_matrix *b = new_matrix("float64", 1, {3});
    Freer fa{a}, fb{b};
    std::memcpy(a->data, f32, sizeof f32);
    std::memcpy(b->data, f64, sizeof f64);
    ASSERT_EQ(save(scratch.path("a.kdm"), a), KVD_ERR_NONE);
    ASSERT_EQ(save(scratch.path("b.kdm"), b), KVD_ERR_NONE);
    // One dimension makes the chunk header 28 bytes, so the cells start at 52.
    EXPECT_EQ(scratch.get("a.kdm").substr(52), be32(f32[0]) + be32(f32[1]) + be32(f32[2]) + be32(f32[3]));

    kvd_matrix *ra = new_matrix("char", 1, {1});
    kvd_matrix *rb = new_matrix("char", 1, {1});
    Freer fra{ra}, frb{rb};
    ASSERT_EQ(load(scratch.path("a.kdm"), ra), KVD_ERR_NONE);
    ASSERT_EQ(load(scratch.path("b.kdm"), rb), KVD_ERR_NONE);
    // Bytes are compared because NaN is unequal to itself and -0.0 equals 0.0.
    EXPECT_EQ(std::memcmp(ra->data, f32, sizeof f32), 0);
    EXPECT_EQ(std::memcmp(rb->data, f64, sizeof f64), 0);
}

// Matrices held in a handle are reached only while locked; the file functions lock and put the
// state back.
TEST_F(BinTest, HandleMatricesAreLockedOnlyForTheTransfer) {
    kvd_matrix *m = new_matrix("long", 1, {2, 1}, KVD_MATRIX_DATA_HANDLE | KVD_MATRIX_DATA_FLAGS_USE);
    Freer f{m};
    ASSERT_EQ(m->data, nullptr);
    kvd_matrix_lock(m, 1);
    int32_t v[2] = {-1, 2};
    std::memcpy(m->data, v, sizeof v);
    // Unlocked before the save, so the save succeeds only if the writer takes the lock itself.
    kvd_matrix_lock(m, 0);
    ASSERT_EQ(save(scratch.path("h.kdm"), m), KVD_ERR_NONE);
    EXPECT_EQ(m->data, nullptr);
    EXPECT_EQ(scratch.get("h.kdm"), kExample);

    // The target is a handle too and has to be reshaped from one char to two longs; its data is
    // null again after the load, so the test locks it to look.
    kvd_matrix *r = new_matrix("char", 1, {1}, KVD_MATRIX_DATA_HANDLE | KVD_MATRIX_DATA_FLAGS_USE);
    Freer g{r};
    ASSERT_EQ(load(scratch.path("h.kdm"), r), KVD_ERR_NONE);
    EXPECT_EQ(r->data, nullptr);
    kvd_matrix_lock(r, 1);
    EXPECT_EQ(std::memcmp(r->data, v, sizeof v), 0);
    kvd_matrix_lock(r, 0);
}

TEST_F(BinTest, UnwritableMatricesAreRefusedBeforeAnyByte) {
    kvd_matrix *sym = new_matrix("symbol", 1, {2}, KVD_MATRIX_DATA_HANDLE | KVD_MATRIX_DATA_FLAGS_USE);
    kvd_matrix *flat = new_matrix("char", 1, {2});
    Freer fs{sym}, ff{flat};
    ASSERT_EQ(kvd_matrix_dimensions(flat, nullptr, 0, nullptr), KVD_ERR_NONE);  // no dimension, one cell
    for (kvd_matrix *m : {sym, flat}) {
        zav_filehandle fh = nullptr;
        ASSERT_EQ(path_createsysfile(scratch.path("u.kdm").c_str(), 0, KVD_BIN_FILETYPE, &fh), 0);
        // Called without the header, so a single byte written before the refusal would make the
        // file longer than 0.
        EXPECT_EQ(kvd_bin_write_matrix(fh, m), KVD_ERR_GENERIC);
        long eof = -1;
        kvd_file_geteof(fh, &eof);
        EXPECT_EQ(eof, 0);
        kvd_file_fsclose(fh);
    }
    EXPECT_EQ(sym->data, nullptr);  // unlocked, as it was
}

// Each case overwrites one 4-byte field of kExample, which keeps the length at 64 and the other
// offsets in place. The header counts as good when one marker of each pair stands: FORM or KVD!,
// and FVER or the chunk size 12. The version and file size may hold other values.
TEST_F(BinTest, HeaderMarkersAreAcceptedEitherWay) {
    struct Case {
        const char *what;
        size_t offset;
        std::string bytes;
        bool accepted;
    } cases[] = {
        {"no FORM, form type KVD!", 0, "RIFF", true},
        {"FORM, other form type", 8, "AIFF", true},
        {"other version", 20, be32(7), true},
        {"no FVER, chunk size 12", 12, "XVER", true},
        {"FVER, other chunk size", 16, be32(13), true},
        {"other file size", 4, be32(5), true},
    };
    for (const Case &c : cases) {
        std::string file = kExample;
        file.replace(c.offset, c.bytes.size(), c.bytes);
        scratch.put("h.kdm", file);
        kvd_matrix *m = new_matrix("char", 1, {1});
        Freer f{m};
        EXPECT_EQ(load(scratch.path("h.kdm"), m), c.accepted ? KVD_ERR_NONE : KVD_ERR_GENERIC) << c.what;
    }
    // Both markers of a pair missing.
    for (auto [a, b] : {std::pair<size_t, size_t>{0, 8}, {12, 16}}) {
        std::string file = kExample;
        file.replace(a, 4, "XXXX");
        file.replace(b, 4, "XXXX");
        scratch.put("h.kdm", file);
        zav_filehandle fh = nullptr;
        ASSERT_EQ(path_opensysfile(scratch.path("h.kdm").c_str(), 0, &fh, ZAV_READ_PERM), 0);
        uint32_t version = 1, size = 1;
        // The header is read directly, since load would give the same error for a bad chunk.
        EXPECT_EQ(kvd_bin_read_header(fh, &version, &size), KVD_ERR_GENERIC) << a;
        EXPECT_EQ(version, 0u);
        kvd_file_fsclose(fh);
    }
}

TEST_F(BinTest, HeaderHandsBackVersionAndFileSize) {
    scratch.put("e.kdm", kExample);
    zav_filehandle fh = nullptr;
    ASSERT_EQ(path_opensysfile(scratch.path("e.kdm").c_str(), 0, &fh, ZAV_READ_PERM), 0);
    kvd_file_setfpos(fh, ZAV_SYSFILE_FROMSTART, 30);  // read from the start wherever it is
    uint32_t version = 0, size = 0;
    EXPECT_EQ(kvd_bin_read_header(fh, &version, &size), KVD_ERR_NONE);
    EXPECT_EQ(version, KVD_BIN_VERSION);
    EXPECT_EQ(size, 64u);

    // The chunk info leaves the position where it was, also at the end of the file.
    uint32_t id = 0, cksize = 0;
    // Reads from the current position, which the header read left at 24, the start of the chunk.
    EXPECT_EQ(kvd_bin_read_chunk_info(fh, &id, &cksize), KVD_ERR_NONE);
    EXPECT_EQ(id, uint32_t(ZAV_FOURCC('M', 'T', 'R', 'X')));
    EXPECT_EQ(cksize, 40u);
    long pos = 0;
    kvd_file_getfpos(fh, &pos);
    EXPECT_EQ(pos, 24);
    // Only 4 of the 64 bytes are left here, too few for the id and size together; the call has to
    // fail, clear id and go back to 60.
    kvd_file_setfpos(fh, ZAV_SYSFILE_FROMSTART, 60);
    EXPECT_EQ(kvd_bin_read_chunk_info(fh, &id, &cksize), KVD_ERR_GENERIC);
    EXPECT_EQ(id, 0u);
    kvd_file_getfpos(fh, &pos);
    EXPECT_EQ(pos, 60);
    kvd_file_fsclose(fh);
}

// Every refusal leaves the target exactly as it was: shape, data pointer and contents.
TEST_F(BinTest, BadChunksAreRefusedAndLeaveTheMatrixAlone) {
    // Offsets count from the start of kExample: 36 is the type tag, 40 the planes, 44 the
    // dimension count, 48 and 52 the extents. In the last case extent 3 asks for 3 x 1 x 4 = 12
    // bytes of cells where 8 follow.
    struct Case {
        const char *what;
        size_t offset;
        std::string bytes;
    } cases[] = {
        {"other chunk id", 24, "LIST"}, {"unknown tag", 36, "FL16"},     {"no plane", 40, be32(0)},
        {"33 planes", 40, be32(33)},    {"no dimension", 44, be32(0)},   {"40 dimensions", 44, be32(40)},
        {"negative dimension count", 44, be32(0xFFFFFFFF)},              {"extent 0", 48, be32(0)},
        {"negative extent", 52, be32(0x80000000)},                       {"more cells than bytes", 48, be32(3)},
    };
    for (const Case &c : cases) {
        std::string file = kExample;
        file.replace(c.offset, c.bytes.size(), c.bytes);
        scratch.put("bad.kdm", file);
        // Unlike the file in type, planes and shape, so a refusal that came after a partial change
        // would show.
        kvd_matrix *m = new_matrix("float32", 3, {4, 3});
        Freer f{m};
        fill_random(m, 7);
        Snapshot before(m);
        EXPECT_EQ(load(scratch.path("bad.kdm"), m), KVD_ERR_GENERIC) << c.what;
        EXPECT_TRUE(before.same(m)) << c.what;
    }
}

TEST_F(BinTest, NullArgumentsAnswerInvalidPointer) {
    kvd_matrix *m = new_matrix("char", 1, {1});
    Freer f{m};
    scratch.put("e.kdm", kExample);
    zav_filehandle fh = nullptr;
    ASSERT_EQ(path_opensysfile(scratch.path("e.kdm").c_str(), 0, &fh, ZAV_READ_PERM), 0);
    // Set to 5 so that the check on a shows the header read cleared it even with a null file.
    uint32_t a = 5, b = 5;
    EXPECT_EQ(kvd_bin_write_header(nullptr, 0), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_bin_read_header(nullptr, &a, &b), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(kvd_bin_read_chunk_info(nullptr, &a, &b), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_bin_write_matrix(nullptr, m), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_bin_write_matrix(fh, nullptr), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_bin_read_matrix(nullptr, m), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_bin_read_matrix(fh, nullptr), KVD_ERR_INVALID_PTR);
    kvd_file_fsclose(fh);
}

TEST(ByteOrder, HelpersReverseTheBytes) {
    unsigned char b2[2] = {1, 2}, b4[4] = {1, 2, 3, 4}, b8[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    swap_pointer_16(b2);
    swap_pointer_32(b4);
    swap_pointer_64(b8);
    EXPECT_EQ(std::memcmp(b2, "\2\1", 2), 0);
    EXPECT_EQ(std::memcmp(b4, "\4\3\2\1", 4), 0);
    EXPECT_EQ(std::memcmp(b8, "\10\7\6\5\4\3\2\1", 8), 0);
    unsigned char c2[2], c4[4], c8[8];
    // The sources are already reversed in place, so the copies must give the original order back.
    swap_pointer_16_copy(b2, c2);
    swap_pointer_32_copy(b4, c4);
    swap_pointer_64_copy(b8, c8);
    EXPECT_EQ(std::memcmp(c2, "\1\2", 2), 0);
    EXPECT_EQ(std::memcmp(c4, "\1\2\3\4", 4), 0);
    EXPECT_EQ(std::memcmp(c8, "\1\2\3\4\5\6\7\10", 8), 0);

    // Big-endian 1.0 read as a native float, and a native float turned round.
    const unsigned char one32[4] = {0x3f, 0x80, 0, 0}, one64[8] = {0x3f, 0xf0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(swap_pointer_32_to_float32(one32), 1.0f);
    EXPECT_EQ(swap_pointer_64_to_float64(one64), 1.0);
    // Turned round, 1.0f is the bit pattern 0x0000803f, a tiny subnormal as a value, so the bytes
    // are compared instead.
    float f = swapf32(1.0f);
    double d = swapf64(1.0);
    EXPECT_EQ(std::memcmp(&f, one32, 4), 0);
    EXPECT_EQ(std::memcmp(&d, one64, 8), 0);
}

}  // namespace
