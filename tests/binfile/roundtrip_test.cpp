// Round trips over every element type, plane count and 1 to 4 dimensions, and a corpus of
// corrupted and truncated files that must neither crash the reader nor touch the target unless
// the file is a valid one.
#include "binfile_support.h"

using namespace binfiletest;

namespace {

struct Shape {
    std::initializer_list<long> dims;
};

const Shape kShapes[] = {{{7}}, {{3, 5}}, {{5, 3, 2}}, {{3, 2, 3, 5}}, {{1, 1, 1, 1}}};
const char *const kTypes[] = {"char", "long", "float32", "float64"};

TEST_F(BinTest, EveryTypePlaneCountAndShapeRoundTripsBitForBit) {
    unsigned seed = 0;
    for (const char *type : kTypes)
        for (long planes = 1; planes <= 32; planes++)
            for (const Shape &shape : kShapes) {
                kvd_matrix *m = new_matrix(type, planes, shape.dims);
                ASSERT_NE(m, nullptr);
                Freer f{m};
                fill_random(m, ++seed);
                ASSERT_EQ(save(scratch.path("r.kdm"), m), KVD_ERR_NONE) << type << " " << planes;
                // The target starts with another shape and a different padding.
                kvd_matrix *r = new_matrix("char", 1, {1}, KVD_MATRIX_DATA_PACK_TIGHT);
                Freer g{r};
                ASSERT_EQ(load(scratch.path("r.kdm"), r), KVD_ERR_NONE) << type << " " << planes;
                ASSERT_EQ(r->info.type, m->info.type);
                ASSERT_EQ(r->info.planecount, planes);
                ASSERT_EQ(r->info.dimcount, m->info.dimcount);
                for (long d = 0; d < m->info.dimcount; d++) ASSERT_EQ(r->info.dim[d], m->info.dim[d]);
                ASSERT_EQ(packed_cells(r), packed_cells(m)) << type << " " << planes << " seed " << seed;
            }
}

// What a reader gets from a corrupted file: an error and the target untouched, or success and a
// target that holds exactly the shape the file describes.
void expect_sound_read(const Scratch &s, const std::string &file, const std::string &what) {
    s.put("c.kdm", file);
    kvd_matrix *m = new_matrix("float64", 2, {4, 4});
    Freer f{m};
    fill_random(m, 3);
    Snapshot before(m);
    kvd_err e = load(s.path("c.kdm"), m);
    if (e != KVD_ERR_NONE) {
        EXPECT_TRUE(before.same(m)) << what;
        return;
    }
    ASSERT_GE(file.size(), 48u) << what;
    auto word = [&](size_t at) {
        return uint32_t(uint8_t(file[at])) << 24 | uint32_t(uint8_t(file[at + 1])) << 16 |
               uint32_t(uint8_t(file[at + 2])) << 8 | uint32_t(uint8_t(file[at + 3]));
    };
    EXPECT_EQ(m->info.planecount, long(word(40))) << what;
    EXPECT_EQ(m->info.dimcount, long(word(44))) << what;
    for (long d = 0; d < m->info.dimcount; d++) EXPECT_EQ(m->info.dim[d], long(word(48 + 4 * size_t(d)))) << what;
}

TEST_F(BinTest, CorruptedAndTruncatedFilesNeverTouchTheTargetWhenRefused) {
    kvd_matrix *a = new_matrix("long", 1, {2, 1});
    kvd_matrix *b = new_matrix("float32", 2, {3, 2});
    kvd_matrix *c = new_matrix("char", 3, {2, 3, 2});
    Freer fa{a}, fb{b}, fc{c};
    std::vector<std::string> valid;
    for (kvd_matrix *m : {a, b, c}) {
        fill_random(m, 9);
        ASSERT_EQ(save(scratch.path("v.kdm"), m), KVD_ERR_NONE);
        valid.push_back(scratch.get("v.kdm"));
    }
    for (const std::string &file : valid) {
        for (size_t i = 0; i < file.size(); i++) {
            std::string flipped = file;
            flipped[i] = char(flipped[i] ^ 0xFF);
            expect_sound_read(scratch, flipped, "byte " + std::to_string(i) + " flipped");
            for (int bit = 0; bit < 8; bit++) {
                std::string one = file;
                one[i] = char(one[i] ^ (1 << bit));
                expect_sound_read(scratch, one, "byte " + std::to_string(i) + " bit " + std::to_string(bit));
            }
        }
        for (size_t len = 0; len < file.size(); len++) {
            scratch.put("t.kdm", file.substr(0, len));
            kvd_matrix *m = new_matrix("float64", 2, {4, 4});
            Freer f{m};
            fill_random(m, 4);
            Snapshot before(m);
            EXPECT_NE(load(scratch.path("t.kdm"), m), KVD_ERR_NONE) << "cut at " << len;
            EXPECT_TRUE(before.same(m)) << "cut at " << len;
        }
    }
}

}  // namespace
