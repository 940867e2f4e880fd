// A matrix as a host image surface and back: premultiplying, un-premultiplying, conversion of
// other matrices, the slice that is used, and matrices that give no surface.
#include "image_support.h"

namespace {

using imagetest::Cell;
using matrixtest::Freer;

// Turns matrices into ARGB32 surfaces and surfaces into matrices, and compares the pixels with
// worked values. Locked takes over a surface for the length of a scope: it locks all the pixels on
// construction, gives them out by position, and unlocks and destroys the surface at the end, so a
// surface handed to it must not be destroyed again by the test. Tests of the way back call
// kvd_matrix_from_image_surface or send the message of that kind, and listen for the notifications
// the matrix sends. The last test runs both directions over two memory layouts of the same cells.
struct Locked {
    zav_surface *s;
    // Stays null if the lock supplies no pixels, so tests assert on it before they read through
    // bgra().
    unsigned char *data = nullptr;
    long stride = 0;
    explicit Locked(zav_surface *surface) : s(surface) {
        // An EXPECT rather than an ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(jgraphics_image_surface_lockpixels_readonly(s, 0, 0, jgraphics_image_surface_get_width(s),
                                                              jgraphics_image_surface_get_height(s), &data, &stride),
                  0);
    }
    ~Locked() {
        // The unlock has to come first, since it needs the surface that the next call destroys.
        jgraphics_image_surface_unlockpixels_readonly(s, data);
        jgraphics_surface_destroy(s);
    }
    // The bytes lie as blue, green, red, alpha, the reverse of a matrix cell, which holds alpha in
    // plane 0. Expected values for the two sides are therefore written in opposite orders.
    Cell bgra(long x, long y) const {
        const unsigned char *p = imgtest::pixel(data, stride, x, y);
        return {p[0], p[1], p[2], p[3]};
    }
};

class Surface : public imagetest::ImageTest {};

TEST_F(Surface, ColoursArePremultipliedAndOpaqueOnesKept) {
    struct Case {
        // The matrix cell and the pixel expected from it. Opaque cells have to bypass the
        // multiplication, because 255 * 255 >> 8 is 254 and white would darken. With alpha 1 even
        // 255 falls to 255 * 1 >> 8 = 0.
        Cell argb, bgra;
    } cases[] = {
        {{255, 255, 255, 255}, {255, 255, 255, 255}},  // opaque white stays white
        {{255, 1, 128, 254}, {254, 128, 1, 255}},
        {{128, 200, 100, 50}, {25, 50, 100, 128}},  // c * a >> 8
        {{1, 255, 255, 255}, {0, 0, 0, 1}},
        {{0, 9, 99, 199}, {0, 0, 0, 0}},
    };
    const long n = long(std::size(cases));
    // One row with one cell for each case, so the column is also the case number.
    kvd_matrix *m = matrixtest::new_matrix("char", 4, {n, 1});
    Freer f{m};
    for (long i = 0; i < n; i++) imagetest::put(m, i, 0, cases[i].argb);
    Locked s(imagetest::surface_of(m));
    ASSERT_NE(s.data, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_format(s.s), ZAV_IMAGE_ARGB32);
    for (long i = 0; i < n; i++) EXPECT_EQ(s.bgra(i, 0), cases[i].bgra) << "case " << i;
}

TEST_F(Surface, HasTheMatrixSizeAndRowStride) {
    kvd_matrix *m = imagetest::argb(3, 5);
    Freer f{m};
    Locked s(imagetest::surface_of(m));
    EXPECT_EQ(jgraphics_image_surface_get_width(s.s), 3);
    EXPECT_EQ(jgraphics_image_surface_get_height(s.s), 5);
    EXPECT_EQ(s.stride, m->info.dimstride[1]);  // 12 bytes of cells padded to 16
    EXPECT_EQ(s.stride, 16);
    // Alpha is byte 3 of the pixel and plane 0 of the cell. Reading it in the last column of the
    // last row also shows that the padded stride is followed.
    EXPECT_EQ(s.bgra(2, 4)[3], imagetest::get(m, 2, 4)[0]);
}

TEST_F(Surface, OtherMatricesAreConvertedToArgbWithAlphaFromPlaneZero) {
    kvd_matrix *m = matrixtest::new_matrix("float32", 3, {2, 2});
    Freer f{m};
    for (long y = 0; y < 2; y++)
        for (long x = 0; x < 2; x++) {
            auto *c = reinterpret_cast<float *>(imagetest::cell(m, x, y));
            // With the plane order given below, 1, 0, 1 becomes alpha 255, red 0, green 255 and
            // blue 255, as 1.0 maps to 255. Blue repeats plane 0 because there is no fourth plane.
            c[0] = 1.0f;
            c[1] = 0.0f;
            c[2] = 1.0f;
        }
    // Planes a, r, g, b take source planes 0, 1, 2, 0.
    Locked s(imagetest::surface_of(m));
    ASSERT_NE(s.data, nullptr);
    EXPECT_EQ(s.bgra(1, 1), (Cell{255, 255, 0, 255}));
    EXPECT_EQ(m->info.type, gensym("float32"));  // the matrix itself is not changed
}

TEST_F(Surface, ThreeDimensionalMatrixGivesItsFirstSlice) {
    kvd_matrix *m = matrixtest::new_matrix("char", 4, {2, 2, 2});
    Freer f{m};
    for (long z = 0; z < 2; z++)
        for (long y = 0; y < 2; y++)
            for (long x = 0; x < 2; x++) {
                unsigned char *c = imagetest::cell(m, x, y, z);
                c[0] = 255;
                // The first slice holds 10, 20, 30 and 40, and the second holds 200 throughout, so
                // a pixel taken from the wrong slice stands out. Alpha is 255, which keeps the
                // values unmultiplied.
                c[1] = c[2] = c[3] = (unsigned char)(z ? 200 : 10 * (1 + x + 2 * y));
            }
    Locked s(imagetest::surface_of(m));
    EXPECT_EQ(jgraphics_image_surface_get_height(s.s), 2);
    EXPECT_EQ(s.bgra(0, 0), (Cell{10, 10, 10, 255}));
    EXPECT_EQ(s.bgra(1, 1), (Cell{40, 40, 40, 255}));
}

TEST_F(Surface, HandleStorageIsLockedForTheCopyAndLeftAsItWas) {
    kvd_matrix *m = matrixtest::new_matrix("char", 4, {4, 2}, KVD_MATRIX_DATA_HANDLE | KVD_MATRIX_DATA_FLAGS_USE);
    Freer f{m};
    ASSERT_EQ(m->data, nullptr);  // unlocked: no data pointer
    // Handle storage has no data pointer until it is locked, so the cell has to be written between
    // these two calls.
    kvd_matrix_lock(m, 1);
    imagetest::put(m, 3, 1, {255, 1, 2, 3});
    kvd_matrix_lock(m, 0);
    Locked s(imagetest::surface_of(m));
    ASSERT_NE(s.data, nullptr);
    EXPECT_EQ(s.bgra(3, 1), (Cell{3, 2, 1, 255}));
    // Making the surface needed the data, so the pointer being null again shows that the lock
    // taken for the copy was given back.
    EXPECT_EQ(m->data, nullptr);
    EXPECT_EQ(kvd_matrix_lock(m, 0), 0);  // still unlocked
}

TEST_F(Surface, NoSurfaceWithoutDataOrWithFewerThanTwoDimensions) {
    kvd_matrix *one = matrixtest::new_matrix("char", 4, {8});
    kvd_matrix *none = matrixtest::new_matrix("char", 4, {});
    // Reference storage gets its memory from the caller. None is given here, so the matrix has a
    // valid 8 by 8 shape but a null data pointer.
    kvd_matrix_info ref = matrixtest::shape("char", 4, {8, 8}, KVD_MATRIX_DATA_REFERENCE | KVD_MATRIX_DATA_FLAGS_USE);
    kvd_matrix *nodata = kvd_matrix_new(&ref);
    Freer f1{one}, f2{none}, f3{nodata};
    ASSERT_EQ(nodata->data, nullptr);
    for (kvd_matrix *m : {one, none, nodata}) EXPECT_EQ(imagetest::surface_of(m), nullptr);
}

// ---- surface to matrix ----

TEST_F(Surface, FromSurfaceUnpremultipliesAndClamps) {
    struct Case {
        // The pixel and the cell expected from it. The factor is f = 65536 / alpha and each colour
        // becomes c * f >> 8: for alpha 128, f is 512 and 64 turns into 128, while 200 would give
        // 400 and stops at 255. For alpha 3, the colour 2 gives 2 * 21845 >> 8 = 170. Alpha 0 has
        // to be handled apart, as it cannot be a divisor.
        Cell bgra, argb;
    } cases[] = {
        {{16, 32, 64, 128}, {128, 128, 64, 32}},    // 64 * (65536 / 128) >> 8
        {{0, 100, 200, 128}, {128, 255, 200, 0}},   // 400 is clamped
        {{5, 6, 7, 0}, {0, 7, 6, 5}},               // alpha 0 keeps the bytes
        {{254, 1, 0, 255}, {255, 0, 1, 254}},       // opaque unchanged
        {{1, 2, 3, 3}, {3, 255, 170, 85}},          // f = 21845
    };
    const long n = long(std::size(cases));
    std::vector<unsigned char> px(size_t(n) * 4);
    for (long i = 0; i < n; i++)
        for (int b = 0; b < 4; b++) px[size_t(i * 4 + b)] = cases[i].bgra[size_t(b)];
    // The pixels are packed in one row, hence the stride of n * 4 bytes. The vector px outlives
    // the surface, which is destroyed further down in the same scope.
    zav_surface *s = jgraphics_image_surface_create_for_data(px.data(), ZAV_IMAGE_ARGB32, n, 1, n * 4, nullptr, nullptr);
    // Type, plane count and dimensions all differ from the result, so each check of the info below
    // needs a real change.
    kvd_matrix *m = matrixtest::new_matrix("float64", 1, {3, 3, 3});
    Freer f{m};
    matrixtest::Listener heard(m);
    // Goes through the message name instead of the C function, so it also covers the method's
    // registration. The pointer-sized answer is cut down to an error code.
    ASSERT_EQ(kvd_err(intptr_t(kvd_object_method(m, gensym("from_image_surface"), s))), 0);
    jgraphics_surface_destroy(s);
    EXPECT_EQ(m->info.type, gensym("char"));
    EXPECT_EQ(m->info.planecount, 4);
    EXPECT_EQ(m->info.dimcount, 2);
    EXPECT_EQ(m->info.dim[0], n);
    EXPECT_EQ(m->info.dim[1], 1);
    // Only the last notification is compared, because the change of shape may send others before
    // it.
    EXPECT_EQ(heard.heard.back(), "setinfo");
    for (long i = 0; i < n; i++) EXPECT_EQ(imagetest::get(m, i, 0), cases[i].argb) << "case " << i;
}

TEST_F(Surface, FromSurfaceOfTheSameSizeStillNotifiesSetinfo) {
    kvd_matrix *m = imagetest::argb(2, 2);
    Freer f{m};
    zav_surface *s = jgraphics_image_surface_create(ZAV_IMAGE_ARGB32, 2, 2);
    matrixtest::Listener heard(m);
    EXPECT_EQ(kvd_matrix_from_image_surface(m, s), 0);
    jgraphics_surface_destroy(s);
    EXPECT_EQ(heard.heard, std::vector<std::string>{"setinfo"});  // no rebuild
    // The new surface is all zero, so the cells were copied even though the shape did not change.
    EXPECT_EQ(imagetest::get(m, 1, 1), (Cell{0, 0, 0, 0}));
}

TEST_F(Surface, FromSurfaceRefusesMissingMatrixOrSurface) {
    kvd_matrix *m = imagetest::argb(2, 2);
    Freer f{m};
    zav_surface *s = jgraphics_image_surface_create(ZAV_IMAGE_ARGB32, 2, 2);
    EXPECT_EQ(kvd_matrix_from_image_surface(nullptr, s), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_matrix_from_image_surface(m, nullptr), KVD_ERR_INVALID_PTR);
    jgraphics_surface_destroy(s);
}

TEST_F(Surface, OpaqueCellsSurviveTheRoundTripExactly) {
    kvd_matrix *m = imagetest::argb(37, 11);
    // A single plane and a single cell, so the copy has to reshape it. The comparison can be exact
    // because opaque colours are neither multiplied nor divided.
    kvd_matrix *back = matrixtest::new_matrix("char", 1, {1, 1});
    Freer f1{m}, f2{back};
    zav_surface *s = imagetest::surface_of(m);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(kvd_matrix_from_image_surface(back, s), 0);
    jgraphics_surface_destroy(s);
    for (long y = 0; y < 11; y++)
        for (long x = 0; x < 37; x++) ASSERT_EQ(imagetest::get(back, x, y), imagetest::get(m, x, y)) << x << "," << y;
}

// Matrices whose cells are 4 bytes apart take the block loops; others the cell-by-cell ones.
// Both must give the same bytes for every width, opaque rows and mixed ones.
TEST_F(Surface, BlockAndCellLoopsAgree) {
    // Widths up to 33 include rows that do not divide evenly into blocks, so the cells left at the
    // end of a row are compared too.
    for (long w = 1; w <= 33; w++) {
        const long h = 3;
        // Memory for the spaced matrix, which only refers to it. It is declared before the Freer
        // objects and so is destroyed after them, in reverse order of declaration.
        std::vector<unsigned char> wide(size_t(8 * w * h));
        kvd_matrix *spaced = kvd_matrix_new(nullptr);
        kvd_matrix_info in = matrixtest::shape("char", 4, {w, h}, KVD_MATRIX_DATA_REFERENCE);
        // Each cell takes 8 bytes, of which 4 are used. For w = 5 a row is 40 bytes and the three
        // rows 120.
        in.dimstride[0] = 8;
        in.dimstride[1] = 8 * w;
        in.size = 8 * w * h;
        ASSERT_EQ(kvd_matrix_setinfo_ex(spaced, &in), 0);
        ASSERT_EQ(kvd_matrix_data(spaced, wide.data()), 0);
        kvd_matrix *packed = imagetest::argb(w, h, -1, uint32_t(w));
        Freer f1{spaced}, f2{packed};
        for (long x = 0; x < w; x++) {
            Cell c = imagetest::get(packed, x, 0);
            c[0] = 255;  // row 0 opaque
            imagetest::put(packed, x, 0, c);
            if (x % 3 == 0) imagetest::put(packed, x, 2, {0, 9, 8, 7});  // row 2 has alpha 0 too
        }
        // Copied only after the alpha changes above, so both matrices hold equal cells and any
        // difference later comes from the loops.
        for (long y = 0; y < h; y++)
            for (long x = 0; x < w; x++) imagetest::put(spaced, x, y, imagetest::get(packed, x, y));

        // Declared after the Freer objects, so both surfaces are unlocked and destroyed before the
        // matrices are freed.
        Locked a(imagetest::surface_of(packed)), b(imagetest::surface_of(spaced));
        ASSERT_NE(a.data, nullptr);
        ASSERT_NE(b.data, nullptr);
        for (long y = 0; y < h; y++)
            for (long x = 0; x < w; x++) ASSERT_EQ(a.bgra(x, y), b.bgra(x, y)) << "width " << w << " at " << x << "," << y;

        // Both matrices are filled from the same surface, which leaves the loops that write the
        // cells as the one difference between them.
        ASSERT_EQ(kvd_matrix_from_image_surface(packed, a.s), 0);
        ASSERT_EQ(kvd_matrix_from_image_surface(spaced, a.s), 0);
        // If the layout were rebuilt with 4-byte steps, both matrices would take the block loops
        // and the comparison below would prove nothing.
        ASSERT_EQ(spaced->info.dimstride[0], 8);  // same shape: the spaced layout stays
        for (long y = 0; y < h; y++)
            for (long x = 0; x < w; x++)
                ASSERT_EQ(imagetest::get(packed, x, y), imagetest::get(spaced, x, y)) << "width " << w << " at " << x << "," << y;
    }
}

}  // namespace
