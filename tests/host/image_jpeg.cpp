// JPEG writing and reading: lossy but close round trips, opacity, and refused headers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "image_testutil.h"

namespace {

using imgtest::Bytes;

// Writes surfaces as JPEG, loads them back and measures how far the colours have drifted, since a
// lossy format can't be compared byte for byte. Surfaces are built from a function of position and
// channel, and a mean error over the colour bytes is held against a limit for each case. Further
// tests patch the size fields of a written file to see it refused, and load two stored fixtures of
// kinds the writer doesn't produce. Pixels are reached only between a lock and its matching
// unlock.
struct Image {
    zav_surface *s = nullptr;
    unsigned char *data = nullptr;
    long stride = 0;
};

// Fills a writable lock with f(x, y, channel) and unlocks it.
template <class F> zav_surface *make(long format, long w, long h, F f) {
    zav_surface *s = jgraphics_image_surface_create(format, w, h);
    unsigned char *d = nullptr;
    long stride = 0;
    EXPECT_EQ(jgraphics_image_surface_lockpixels(s, 0, 0, w, h, &d, &stride), 0);
    // Rows are found through the stride the lock returned, not through w * 4, because a row may be
    // longer than its pixels. Both formats used here take 4 bytes a pixel, in the order blue,
    // green, red, alpha.
    for (long y = 0; y < h; y++)
        for (long x = 0; x < w; x++)
            for (int c = 0; c < 4; c++) d[y * stride + x * 4 + c] = (unsigned char)f(x, y, c);
    jgraphics_image_surface_unlockpixels(s, d);
    return s;
}

// Mean absolute difference of the colour bytes; the loaded image's alpha must be 255 throughout.
double colour_error(zav_surface *expected, zav_surface *loaded) {
    const long w = jgraphics_image_surface_get_width(expected), h = jgraphics_image_surface_get_height(expected);
    EXPECT_EQ(jgraphics_image_surface_get_width(loaded), w);
    EXPECT_EQ(jgraphics_image_surface_get_height(loaded), h);
    unsigned char *a, *b;
    // The two surfaces may have different strides, so each is indexed with its own.
    long sa, sb;
    EXPECT_EQ(jgraphics_image_surface_lockpixels_readonly(expected, 0, 0, w, h, &a, &sa), 0);
    EXPECT_EQ(jgraphics_image_surface_lockpixels_readonly(loaded, 0, 0, w, h, &b, &sb), 0);
    double sum = 0;
    long opaque = 0;
    for (long y = 0; y < h; y++)
        for (long x = 0; x < w; x++) {
            for (int c = 0; c < 3; c++) sum += std::abs(a[y * sa + x * 4 + c] - b[y * sb + x * 4 + c]);
            // Counted here and compared once after the loop, so a wrong alpha gives one failure
            // instead of one for each pixel.
            opaque += b[y * sb + x * 4 + 3] == 255;
        }
    EXPECT_EQ(opaque, w * h);
    jgraphics_image_surface_unlockpixels_readonly(expected, a);
    jgraphics_image_surface_unlockpixels_readonly(loaded, b);
    // The mean is per colour byte, so an error in one channel alone counts for a third: 6 off in
    // blue only gives 2.0.
    return sum / (double)(w * h * 3);
}

TEST(ImageJpeg, RoundTripStaysWithinJpegError) {
    imgtest::ScratchDir dir;
    // The builders capture nothing, which is what lets these lambdas convert to plain function
    // pointers.
    const struct {
        const char *name;
        long format;
        zav_surface *(*build)(long format);
        double max_error;
    } cases[] = {
        {"gradient argb", ZAV_IMAGE_ARGB32,
         [](long f) { return make(f, 40, 24, [](long x, long y, int c) {
             // The factors keep each channel within a byte: at 40 by 24, blue reaches 234, green
             // 230, and red stays between 82 and 206. A wrap would add a sharp edge, and with it a
             // larger JPEG error.
             const int bgr[3] = {(int)x * 6, (int)y * 10, 128 + (int)(x - y) * 2};
             return c == 3 ? 255 : bgr[c];
         }); },
         2.0},
        {"gradient rgb24, junk fourth byte", ZAV_IMAGE_RGB24,
         [](long f) { return make(f, 33, 17, [](long x, long y, int c) {
             const int bgr[3] = {255 - (int)y * 14, 40 + (int)x * 5, 200 - (int)(x + y) * 3};
             // The fourth byte carries no alpha in this format; 17 must not come back, as
             // `colour_error` insists on 255.
             return c == 3 ? 17 : bgr[c];
         }); },
         2.0},
        {"flat blocks", ZAV_IMAGE_ARGB32,
         [](long f) {
             return make(f, 32, 32, [](long x, long y, int c) {
                 // Colours are blue, green, red, so the first entry is red. Pixel (20, 5) gives 1
                 // + 2 * 0 = 1, green. The 16-pixel squares are multiples of JPEG's 8-pixel
                 // blocks, so no block straddles a colour edge.
                 static const int colours[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {40, 90, 160}};
                 return c == 3 ? 255 : colours[(x / 16) + 2 * (y / 16)][c];
             });
         },
         3.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        zav_surface *s = c.build(c.format);
        ASSERT_NE(s, nullptr);
        const std::string file = dir.path("round.jpg");
        ASSERT_EQ(jgraphics_image_surface_writejpeg_filepath(s, file.c_str()), 0);
        zav_surface *back = jgraphics_image_surface_create_from_filepath(file.c_str());
        ASSERT_NE(back, nullptr);
        // Loading gives this format whatever was written, including for the RGB24 case.
        EXPECT_EQ(jgraphics_image_surface_get_format(back), ZAV_IMAGE_ARGB32);
        EXPECT_LT(colour_error(s, back), c.max_error);
        jgraphics_surface_destroy(back);
        jgraphics_surface_destroy(s);
    }
}

TEST(ImageJpeg, TranslucentPixelsAreWrittenOverBlack) {
    imgtest::ScratchDir dir;
    // Premultiplied half-transparent white: the stored colours are what the file shows.
    zav_surface *s = make(ZAV_IMAGE_ARGB32, 16, 16, [](long, long, int) { return 128; });
    const std::string file = dir.path("half.jpg");
    ASSERT_EQ(jgraphics_image_surface_writejpeg_filepath(s, file.c_str()), 0);
    zav_surface *back = jgraphics_image_surface_create_from_filepath(file.c_str());
    ASSERT_NE(back, nullptr);
    zav_surface *expected = make(ZAV_IMAGE_ARGB32, 16, 16, [](long, long, int c) { return c == 3 ? 255 : 128; });
    EXPECT_LT(colour_error(expected, back), 1.5);
    jgraphics_surface_destroy(expected);
    jgraphics_surface_destroy(back);
    jgraphics_surface_destroy(s);
}

// Offset of the frame header's height field (SOF0..SOF2), or 0.
size_t sof_size_offset(const Bytes &jpg) {
    // Starts after the 2-byte start marker and takes the first match. The marker (2), segment
    // length (2) and precision (1) come before the height, hence i + 5; the bound keeps the two
    // height and two width bytes inside the file.
    for (size_t i = 2; i + 9 < jpg.size(); i++)
        if (jpg[i] == 0xff && jpg[i + 1] >= 0xc0 && jpg[i + 1] <= 0xc2) return i + 5;
    return 0;
}

TEST(ImageJpeg, HeadersBeyondTheLimitsAreRefused) {
    imgtest::ScratchDir dir;
    zav_surface *s = make(ZAV_IMAGE_ARGB32, 8, 8, [](long x, long, int) { return (int)x * 30; });
    const std::string file = dir.path("small.jpg");
    ASSERT_EQ(jgraphics_image_surface_writejpeg_filepath(s, file.c_str()), 0);
    jgraphics_surface_destroy(s);
    const Bytes good = imgtest::read_bytes(file);
    const size_t at = sof_size_offset(good);
    // 0 means no frame header was found, and patching at that offset would overwrite the start of
    // the file instead.
    ASSERT_GT(at, 0u);
    // Covers an overlong side in each direction, a huge area with both sides at 30000, and a zero
    // width. The values must fit the 16-bit fields.
    const struct {
        unsigned w, h;
    } cases[] = {{65500, 2000}, {8, 65500}, {30000, 30000}, {0, 8}};
    for (const auto &c : cases) {
        Bytes b = good;
        // Height comes before width in the header, each high byte first: 2000 is stored as 7, 208
        // and 65500 as 255, 220.
        b[at] = (unsigned char)(c.h >> 8), b[at + 1] = (unsigned char)c.h;
        b[at + 2] = (unsigned char)(c.w >> 8), b[at + 3] = (unsigned char)c.w;
        const std::string big = dir.path("big.jpg");
        imgtest::write_bytes(big, b);
        EXPECT_EQ(jgraphics_image_surface_create_from_filepath(big.c_str()), nullptr) << c.w << "x" << c.h;
    }
}

// Grey and CMYK files can't come from the writer; these two 8x8 fixtures were made with libjpeg:
// a grey ramp of 32 per column, and Adobe-style (inverted) CMYK, red on the left, white on the right.
TEST(ImageJpeg, GreyAndCmykFilesLoadAsOpaqueBgra) {
    // Expected values depend only on column and channel. The grey ramp runs from 0 to 224 alike in
    // all three colours; in the CMYK file columns 0 to 3 have only channel 2, red, at 255.
    const struct {
        const char *file;
        int (*expected)(long x, int channel);
    } cases[] = {
        {"image_gray.jpg", [](long x, int) { return (int)x * 32; }},
        {"image_cmyk.jpg", [](long x, int c) { return x >= 4 || c == 2 ? 255 : 0; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = std::string(KVD_TEST_DATA) + "/" + c.file;
        zav_surface *s = jgraphics_image_surface_create_from_filepath(file.c_str());
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(jgraphics_image_surface_get_width(s), 8);
        ASSERT_EQ(jgraphics_image_surface_get_height(s), 8);
        unsigned char *d;
        long stride;
        ASSERT_EQ(jgraphics_image_surface_lockpixels_readonly(s, 0, 0, 8, 8, &d, &stride), 0);
        for (long y = 0; y < 8; y++)
            for (long x = 0; x < 8; x++) {
                // Colours may be off by 6 because the files are lossy, but alpha is set by the
                // loader and has to be exactly 255.
                for (int ch = 0; ch < 3; ch++)
                    EXPECT_NEAR(d[y * stride + x * 4 + ch], c.expected(x, ch), 6) << x << "," << y;
                EXPECT_EQ(d[y * stride + x * 4 + 3], 255);
            }
        jgraphics_image_surface_unlockpixels_readonly(s, d);
        jgraphics_surface_destroy(s);
    }
}

}  // namespace
