// The older PNG pair (bytes copied as they are, no premultiplying) and its plane map.
#include "image_support.h"

namespace {

using imagetest::Cell;
using matrixtest::Freer;

// Writes matrices to PNG files, reads them back and compares the cells, and also checks the table
// that pairs matrix planes with image bytes. The fixture adds nothing to its base; the tests take
// file names from path() and give the read a target of another shape, which the read itself must
// reshape. One test writes with export_image and reads with the older call, to show which colours
// end up in the cells.
class Legacy : public imagetest::ImageTest {};

TEST(LegacyPlaneMap, ByPlaneCount) {
    struct Case {
        long planes;
        long map[4];
    } cases[] = {
        {1, {0, 0, 0, 0}}, {2, {0, 1, 1, 1}}, {3, {0, 1, 2, 9}}, {4, {3, 2, 1, 0}}, {7, {3, 2, 1, 0}},
    };
    for (const Case &c : cases) {
        kvd_matrix_frommatrix_info r = {};
        // Set to 9 beforehand so that an untouched entry shows: three planes fill entries 0 to 2
        // and leave the 9, while the other plane counts tested overwrite it.
        r.planemap[3] = 9;
        kvd_matrix_info info = matrixtest::shape("char", c.planes, {1, 1});
        kvd_jgraphics_set_planemap(&r, &info);
        for (int p = 0; p < 4; p++) EXPECT_EQ(r.planemap[p], c.map[p]) << c.planes << " planes, entry " << p;
    }
}

TEST_F(Legacy, OpaqueArgbRoundTrip) {
    kvd_matrix *m = imagetest::argb(7, 5);
    // Starts with another type, plane count and size, so the checks below hold only if the read
    // reshapes it.
    kvd_matrix *back = matrixtest::new_matrix("float32", 1, {1});
    Freer f1{m}, f2{back};
    ASSERT_EQ(kvd_jgraphics_matrix_writepng(m, path("old.png").c_str()), 0);
    EXPECT_EQ(imagetest::kind_of(path("old.png")), imagetest::Kind::Png);
    ASSERT_EQ(kvd_jgraphics_matrix_readpng(back, path("old.png").c_str()), 0);
    ASSERT_EQ(back->info.planecount, 4);
    ASSERT_EQ(back->info.dim[0], 7);
    for (long y = 0; y < 5; y++)
        for (long x = 0; x < 7; x++) EXPECT_EQ(imagetest::get(back, x, y), imagetest::get(m, x, y));
}

TEST_F(Legacy, ReadKeepsPremultipliedColours) {
    kvd_matrix *m = matrixtest::new_matrix("char", 4, {1, 1});
    kvd_matrix *back = matrixtest::new_matrix("char", 4, {1, 1});
    Freer f1{m}, f2{back};
    imagetest::put(m, 0, 0, {128, 200, 100, 50});
    std::vector<zav_atom> args = {imagetest::Y(path("half.png"))};
    ASSERT_EQ(imagetest::export_image(m, args), 0);
    ASSERT_EQ(kvd_jgraphics_matrix_readpng(back, path("half.png").c_str()), 0);
    // The colours come back multiplied by alpha 128: 200 * 128 >> 8 = 100, and likewise 50 and 25.
    // The read does not divide them back to 200, 100 and 50.
    EXPECT_EQ(imagetest::get(back, 0, 0), (Cell{128, 100, 50, 25}));
}

TEST_F(Legacy, ThreePlanesWriteAnRgbFile) {
    kvd_matrix *m = matrixtest::new_matrix("char", 3, {5, 2});
    kvd_matrix *back = matrixtest::new_matrix("char", 4, {1, 1});
    Freer f1{m}, f2{back};
    for (long y = 0; y < 2; y++)
        for (long x = 0; x < 5; x++) {
            unsigned char *c = imagetest::cell(m, x, y);
            // For x = 4 and y = 1 the cell is 14, 21, 30. Three planes carry no alpha, so the read
            // supplies 255.
            c[0] = (unsigned char)(10 + x);
            c[1] = (unsigned char)(20 + y);
            c[2] = 30;
        }
    ASSERT_EQ(kvd_jgraphics_matrix_writepng(m, path("rgb.png").c_str()), 0);
    imgtest::Bytes b = imgtest::read_bytes(path("rgb.png"));
    // Byte 25 comes after the 8-byte signature, the chunk's length and type, the width and height,
    // and the bit depth, so the size must be known before it is indexed.
    ASSERT_GT(b.size(), 26u);
    EXPECT_EQ(b[25], 2);  // colour type RGB
    ASSERT_EQ(kvd_jgraphics_matrix_readpng(back, path("rgb.png").c_str()), 0);
    // Planes 0, 1, 2 are the surface's bytes blue, green, red.
    EXPECT_EQ(imagetest::get(back, 4, 1), (Cell{255, 30, 21, 14}));
}

TEST_F(Legacy, FailuresAnswerCodes) {
    kvd_matrix *m = imagetest::argb(2, 2);
    Freer f{m};
    EXPECT_EQ(kvd_jgraphics_matrix_readpng(m, path("absent.png").c_str()), KVD_ERR_GENERIC);
    EXPECT_EQ(kvd_jgraphics_matrix_readpng(nullptr, "x.png"), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_jgraphics_matrix_writepng(m, path("no/folder.png").c_str()), KVD_ERR_GENERIC);
    EXPECT_EQ(kvd_jgraphics_matrix_writepng(m, nullptr), KVD_ERR_INVALID_PTR);
    // The failed read has not reshaped the matrix.
    EXPECT_EQ(m->info.dim[0], 2);
}

}  // namespace
