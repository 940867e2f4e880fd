// The conversion operators: the output each class makes of an input (shape, planes, bytes row by
// row), noalpha, one and three dimensions, a second call of the same size, and what the classes
// declare to the host binding.
#include "kvd_attr.h"
#include "kvd_mop.h"
#include "ops_support.h"

namespace colourtest {
namespace {

// Runs the conversion operators on random matrices and compares each output row with what the
// matching row kernel makes of the same input row when called directly. Data goes from
// random_matrix through calc, which wraps input and output in lists, into an output the operator
// reshapes, then to expect_rows, which walks rows and slices. The fixture keeps the converters and
// matrices a test makes and frees them afterwards; its boolean parameter selects single or split
// runs. ConvClasses works without the fixture: it reads the declarations attached to the classes
// and frees its own objects.
class ConvShapes : public ConvFixture {};
INSTANTIATE_TEST_SUITE_P(Runs, ConvShapes, ::testing::Bool(), split_name);

// inw and outw are dim[0], counted in cells. A uyvy cell carries two pixels in four bytes, so
// packing halves the width and unpacking doubles it.
struct ShapeCase {
    const char *cls;
    long inplanes, inw;
    long outplanes, outw;
    const char *kernel;  // the row kernel that must have made each row
};

TEST_P(ConvShapes, EachClassSizesItsOutputAndConvertsEveryRow) {
    // The kernel depends on the plane count as well as the class: argb2uyvy with 3 planes must use
    // rgb2uyvy, and ayuv2uyvy with 3 planes yuv2uyvy. The widths of 641 check that an odd pixel
    // count rounds down to 320 cells.
    const ShapeCase cases[] = {
        {"argb2ayuv", 4, 640, 4, 640, "argb2ayuv"},
        {"ayuv2argb", 4, 640, 4, 640, "ayuv2argb"},
        {"ayuv2luma", 4, 640, 1, 640, "ayuv2luma"},
        {"luma2ayuv", 1, 640, 4, 640, "luma2ayuv"},
        {"argb2uyvy", 4, 640, 4, 320, "argb2uyvy"},
        {"argb2uyvy", 3, 640, 4, 320, "rgb2uyvy"},
        {"argb2uyvy", 4, 641, 4, 320, "argb2uyvy"},
        {"ayuv2uyvy", 4, 641, 4, 320, "ayuv2uyvy"},
        {"ayuv2uyvy", 3, 640, 4, 320, "yuv2uyvy"},
        {"luma2uyvy", 1, 641, 4, 320, "luma2uyvy"},
        {"uyvy2argb", 4, 320, 4, 640, "uyvy2argb"},
        {"uyvy2ayuv", 4, 320, 4, 640, "uyvy2ayuv"},
        {"uyvy2luma", 4, 320, 1, 640, "uyvy2luma"},
        {"uyvy2yuy2", 4, 320, 4, 320, "uyvy2yuy2"},
        {"yuy22yuvy", 4, 320, 4, 320, "uyvy2yuy2"},
    };
    for (const ShapeCase &c : cases) {
        const std::string what = std::string(c.cls) + " from " + std::to_string(c.inplanes) +
                                 " x " + std::to_string(c.inw);
        void *x = converter(c.cls);
        kvd_matrix *in = random_matrix(c.inplanes, {c.inw, 480});
        // Starts as a single one-plane cell, so the planes and extents checked below can only come
        // from the calculation.
        kvd_matrix *out = matrix("char", 1, {1});
        ASSERT_EQ(calc(x, in, out), KVD_ERR_NONE) << what;
        EXPECT_EQ(out->info.planecount, c.outplanes) << what;
        EXPECT_EQ(out->info.dimcount, 2) << what;
        EXPECT_EQ(out->info.dim[0], c.outw) << what;
        EXPECT_EQ(out->info.dim[1], 480) << what;
        // Kernels count two-pixel cells where one side is packed, so the smaller width is right in
        // both directions: 640 to 320 and 320 to 640 both give 320.
        const long count = c.outw < c.inw ? c.outw : c.inw;
        expect_rows(in, out, kernel(c.kernel).fn, count, what);
    }
}

// The last pixel of an odd row is not read.
TEST_P(ConvShapes, OddWidthsDropTheLastPixel) {
    for (auto [cls, planes] : {std::pair{"argb2uyvy", 4L}, {"ayuv2uyvy", 4L}, {"luma2uyvy", 1L}}) {
        void *x = converter(cls);
        kvd_matrix *in = random_matrix(planes, {641, 3});
        kvd_matrix *a = matrix("char", 4, {1}), *b = matrix("char", 4, {1});
        ASSERT_EQ(calc(x, in, a), KVD_ERR_NONE);
        // Changes each plane of pixel 640, the one left over after 320 pairs. XOR with a nonzero
        // value alters a byte whatever it held, so an operator that read the pixel would be given
        // different input.
        for (long y = 0; y < 3; y++)
            for (long p = 0; p < planes; p++) in->data[y * in->info.dimstride[1] + 640 * planes + p] ^= 0x5a;
        ASSERT_EQ(calc(x, in, b), KVD_ERR_NONE);
        for (long y = 0; y < 3; y++) EXPECT_EQ(row_bytes(a, y), row_bytes(b, y)) << cls;
    }
}

TEST_P(ConvShapes, KnownRowThroughTheOperators) {
    kvd_matrix *argb = matrix("char", 4, {6});
    const uint8_t pixels[] = {255, 255, 0,   0,   255, 0,   0,   255, 255, 255, 255, 255,
                              255, 0,   0,   0,   255, 128, 128, 128, 255, 0,   255, 0};
    std::memcpy(argb->data, pixels, sizeof pixels);
    kvd_matrix *uyvy = matrix("char", 4, {1}), *back = matrix("char", 4, {1});
    ASSERT_EQ(calc(converter("argb2uyvy"), argb, uyvy), KVD_ERR_NONE);
    EXPECT_EQ(show(row_bytes(uyvy)), "170 81 181 40 128 235 128 16 85 126 74 145");
    ASSERT_EQ(calc(converter("uyvy2argb"), uyvy, back), KVD_ERR_NONE);
    // The round trip loses colour because the two pixels of a cell share one pair of chroma bytes:
    // the first pixel goes in as 255 0 0 after its alpha and comes back as 149 23 149.
    EXPECT_EQ(show(row_bytes(back)), "255 149 23 149 255 102 0 102 255 255 228 255 255 0 0 0 "
                                     "255 89 154 88 255 73 202 73");
}

TEST_P(ConvShapes, NoalphaDropsTheAlphaPlaneAndBack) {
    for (auto [cls, four, three] : {std::tuple{"uyvy2argb", "uyvy2argb", "uyvy2rgb"},
                                    std::tuple{"uyvy2ayuv", "uyvy2ayuv", "uyvy2yuv"}}) {
        void *x = converter(cls);
        EXPECT_EQ(kvd_attr_getlong(x, _kvd_sym_noalpha), 0) << cls;
        kvd_matrix *in = random_matrix(4, {33, 4});
        kvd_matrix *out = matrix("char", 4, {1});
        // One output serves all three rounds, so its plane count has to go 3, 4, 3. The 7 checks
        // that a nonzero value other than 1 also drops alpha.
        for (long noalpha : {1L, 0L, 7L}) {
            ASSERT_EQ(kvd_attr_setlong(x, _kvd_sym_noalpha, noalpha), KVD_ERR_NONE);
            ASSERT_EQ(calc(x, in, out), KVD_ERR_NONE) << cls << " noalpha " << noalpha;
            EXPECT_EQ(out->info.planecount, noalpha ? 3 : 4) << cls;
            EXPECT_EQ(out->info.dim[0], 66) << cls;
            expect_rows(in, out, kernel(noalpha ? three : four).fn, 33, cls);
        }
    }
}

TEST_P(ConvShapes, OneDimensionIsOneRowAndThreeGoSliceBySlice) {
    void *x = converter("argb2uyvy");
    kvd_matrix *line = random_matrix(4, {50});
    kvd_matrix *out = matrix("char", 4, {1});
    ASSERT_EQ(calc(x, line, out), KVD_ERR_NONE);
    ASSERT_EQ(out->info.dimcount, 1);
    EXPECT_EQ(out->info.dim[0], 25);
    expect_rows(line, out, kvd_argb2uyvy_vector_char, 25, "one dimension");

    kvd_matrix *cube = random_matrix(4, {20, 5, 3});
    ASSERT_EQ(calc(x, cube, out), KVD_ERR_NONE);
    ASSERT_EQ(out->info.dimcount, 3);
    EXPECT_EQ(out->info.dim[2], 3);
    expect_rows(cube, out, kvd_argb2uyvy_vector_char, 10, "three dimensions");

    // The unpacking direction: 7 cells a row become 14 pixels, and the count handed to the kernel
    // stays 7.
    void *u = converter("uyvy2luma");
    kvd_matrix *cells = random_matrix(4, {7, 4, 2});
    ASSERT_EQ(calc(u, cells, out), KVD_ERR_NONE);
    expect_rows(cells, out, kvd_uyvy2luma_vector_char, 7, "three dimensions unpacked");
}

// Same size and type: the output keeps its storage and whatever lies outside the cells.
TEST_P(ConvShapes, ASecondInputOfTheSameSizeKeepsTheOutput) {
    void *x = converter("argb2uyvy");
    kvd_matrix *in = random_matrix(4, {6, 3}), *out = matrix("char", 1, {1});
    ASSERT_EQ(calc(x, in, out), KVD_ERR_NONE);
    ASSERT_EQ(out->info.dimstride[1], 16);  // 3 cells of 4 bytes, padded
    char *storage = out->data;
    out->data[12] = 77;  // padding after row 0
    // A seed other than the default 5 gives new input, so a result left over from the first call
    // would fail expect_rows.
    fill_random(in, 9);
    ASSERT_EQ(calc(x, in, out), KVD_ERR_NONE);
    // The same pointer means no new storage was made; the surviving 77 means the second call
    // neither cleared the buffer nor wrote past the cells of row 0.
    EXPECT_EQ(out->data, storage);
    EXPECT_EQ(out->data[12], 77);
    expect_rows(in, out, kvd_argb2uyvy_vector_char, 3, "second call");
}

// What outside video engines do: the exported calculation with single matrices for the lists.
TEST_P(ConvShapes, SingleMatricesStandForTheLists) {
    kvd_matrix *in = random_matrix(4, {8, 2}), *out = matrix("char", 4, {1});
    void *x = converter("argb2uyvy");
    ASSERT_EQ(kvd_argb2uyvy_matrix_calc(x, in, out), KVD_ERR_NONE);
    expect_rows(in, out, kvd_argb2uyvy_vector_char, 4, "single matrices");
}

struct IoCase {
    const char *cls;
    long in_min, in_max, out_min, out_max, planelink;
};

TEST(ConvClasses, DescribeTheirInputAndOutput) {
    initialize();
    // These are the declared ranges, which can be narrower than what the calculation takes:
    // argb2uyvy declares exactly 4 input planes, yet the shape table above also feeds it 3. The 3
    // to 4 output planes of uyvy2argb and uyvy2ayuv match the two states of noalpha.
    const IoCase cases[] = {
        {"argb2ayuv", 4, 4, 4, 4, 1}, {"argb2uyvy", 4, 4, 4, 4, 1}, {"ayuv2argb", 4, 4, 4, 4, 1},
        {"ayuv2luma", 1, 32, 1, 1, 0}, {"ayuv2uyvy", 4, 4, 4, 4, 1}, {"luma2ayuv", 1, 32, 4, 4, 0},
        {"luma2uyvy", 1, 32, 4, 4, 0}, {"uyvy2argb", 1, 32, 3, 4, 1}, {"uyvy2ayuv", 1, 32, 3, 4, 1},
        {"uyvy2luma", 1, 32, 1, 1, 0}, {"uyvy2yuy2", 4, 4, 4, 4, 1}, {"yuy22yuvy", 4, 4, 4, 4, 1},
    };
    for (const IoCase &c : cases) {
        void *cls = kvd_class_findbyname(gensym((std::string("kvd_") + c.cls).c_str()));
        ASSERT_NE(cls, nullptr) << c.cls;
        auto *mop = static_cast<kvd_mop *>(kvd_class_adornment_get(cls, _kvd_sym_kvd_mop));
        ASSERT_NE(mop, nullptr) << c.cls;
        EXPECT_EQ(mop->inputcount, 1) << c.cls;
        EXPECT_EQ(mop->outputcount, 1) << c.cls;
        kvd_mop_io *in = kvd_mop_getinput(mop, 1), *out = kvd_mop_getoutput(mop, 1);
        ASSERT_TRUE(in && out) << c.cls;
        for (kvd_mop_io *io : {in, out}) {
            EXPECT_EQ(io->typecount, 1) << c.cls;
            EXPECT_EQ(io->types[0], _kvd_sym_char) << c.cls;
        }
        EXPECT_EQ(in->minplanecount, c.in_min) << c.cls;
        EXPECT_EQ(in->maxplanecount, c.in_max) << c.cls;
        EXPECT_EQ(out->minplanecount, c.out_min) << c.cls;
        EXPECT_EQ(out->maxplanecount, c.out_max) << c.cls;
        EXPECT_EQ(out->dimlink, 0) << c.cls;
        EXPECT_EQ(out->planelink, c.planelink) << c.cls;
        EXPECT_EQ(in->dimlink, 1) << c.cls;

        void *x = kvd_object_new(gensym((std::string("kvd_") + c.cls).c_str()));
        ASSERT_NE(x, nullptr) << c.cls;
        void *attr = kvd_object_attr_get(x, _kvd_sym_noalpha);
        // Only the two classes that can leave alpha out carry the noalpha attribute; for the
        // others the lookup must give null.
        const bool alpha = std::string(c.cls) == "uyvy2argb" || std::string(c.cls) == "uyvy2ayuv";
        EXPECT_EQ(attr != nullptr, alpha) << c.cls;
        if (attr) {
            EXPECT_EQ(static_cast<kvd_attr_offset *>(attr)->common.flags, 0x08040000) << c.cls;
            EXPECT_EQ(kvd_attr_gettype(attr), _kvd_sym_long) << c.cls;
        }
        kvd_object_free(x);
    }
}

}  // namespace
}  // namespace colourtest
