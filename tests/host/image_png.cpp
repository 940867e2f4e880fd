// PNG writing and reading: exact opaque round trips, premultiplication both ways, the colour types
// the loader expands, the resolution chunk, refused headers and write failures.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "image_testutil.h"

namespace {

using imgtest::Bytes;

// Writes surfaces as PNG, reads them back and compares pixels, then gives the loader hand-built
// files for layouts and headers the writer does not make. A surface from writable is still locked,
// so a test fills the bytes and unlocks before it writes the file. Locked then holds a read lock
// over a whole surface for one scope, which has to close before the surface is destroyed. The last
// test makes writes fail through bad paths, a full device and a file-size limit, and checks both
// the error and that no partial file stays.
struct Locked {
    explicit Locked(zav_surface *s) : s(s) {
        // The default values of data and stride are set before this body runs, so they don't
        // overwrite what the lock returns. EXPECT is used because a constructor can't contain
        // ASSERT.
        EXPECT_EQ(jgraphics_image_surface_lockpixels_readonly(s, 0, 0, jgraphics_image_surface_get_width(s),
                                                              jgraphics_image_surface_get_height(s), &data,
                                                              &stride),
                  0);
    }
    // Gives back the pointer the lock returned. The tests put Locked in inner braces so that this
    // runs before the surface is destroyed.
    ~Locked() { jgraphics_image_surface_unlockpixels_readonly(s, data); }
    const unsigned char *at(long x, long y) const { return imgtest::pixel(data, stride, x, y); }
    zav_surface *s;
    unsigned char *data = nullptr;
    long stride = 0;
};

// Returns with the writable lock held. The caller must unlock with *data first, since a read lock
// is refused until then.
zav_surface *writable(long format, long w, long h, unsigned char **data, long *stride) {
    zav_surface *s = jgraphics_image_surface_create(format, w, h);
    EXPECT_NE(s, nullptr);
    EXPECT_EQ(jgraphics_image_surface_lockpixels(s, 0, 0, w, h, data, stride), 0);
    return s;
}

TEST(ImagePng, OpaqueArgbRoundTripIsExact) {
    imgtest::ScratchDir dir;
    const long w = 17, h = 5;
    unsigned char *d;
    long stride;
    // With alpha 255 throughout, premultiplying changes nothing, so the test can demand equal
    // bytes instead of a tolerance.
    zav_surface *s = writable(ZAV_IMAGE_ARGB32, w, h, &d, &stride);
    for (long y = 0; y < h; y++)
        for (long x = 0; x < w; x++) {
            unsigned char *p = d + y * stride + x * 4;
            // Each channel has its own gradient, so swapped channels or rows would show. The first
            // stays at or below 240 and the second at or above 15; the third reaches 636 and is
            // masked to a byte.
            p[0] = (unsigned char)(x * 15);
            p[1] = (unsigned char)(255 - y * 60);
            p[2] = (unsigned char)((x * 37 + y * 11) & 0xff);
            p[3] = 255;
        }
    jgraphics_image_surface_unlockpixels(s, d);
    const std::string file = dir.path("opaque.png");
    ASSERT_EQ(jgraphics_image_surface_writepng_filepath(s, file.c_str(), 72), 0);

    zav_surface *back = jgraphics_image_surface_create_from_filepath(file.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(back), w);
    EXPECT_EQ(jgraphics_image_surface_get_height(back), h);
    EXPECT_EQ(jgraphics_image_surface_get_format(back), ZAV_IMAGE_ARGB32);
    {
        Locked a(s), b(back);
        for (long y = 0; y < h; y++)
            for (long x = 0; x < w; x++)
                for (int c = 0; c < 4; c++) ASSERT_EQ(b.at(x, y)[c], a.at(x, y)[c]) << x << "," << y << " " << c;
    }
    jgraphics_surface_destroy(back);
    jgraphics_surface_destroy(s);
}

TEST(ImagePng, Rgb24IgnoresTheFourthByteAndReadsBackOpaque) {
    imgtest::ScratchDir dir;
    unsigned char *d;
    long stride;
    zav_surface *s = writable(ZAV_IMAGE_RGB24, 3, 1, &d, &stride);
    // The fourth bytes 0, 7 and 128 would make the pixels translucent if the writer took them for
    // alpha. Instead {10, 20, 30, 0} has to come back as {10, 20, 30, 255}.
    const unsigned char px[3][4] = {{10, 20, 30, 0}, {200, 100, 0, 7}, {255, 255, 255, 128}};
    for (int x = 0; x < 3; x++) std::copy(px[x], px[x] + 4, d + x * 4);
    jgraphics_image_surface_unlockpixels(s, d);
    const std::string file = dir.path("rgb.png");
    ASSERT_EQ(jgraphics_image_surface_writepng_filepath(s, file.c_str(), 0), 0);
    zav_surface *back = jgraphics_image_surface_create_from_filepath(file.c_str());
    ASSERT_NE(back, nullptr);
    {
        Locked b(back);
        for (int x = 0; x < 3; x++) {
            EXPECT_EQ(b.at(x, 0)[0], px[x][0]);
            EXPECT_EQ(b.at(x, 0)[1], px[x][1]);
            EXPECT_EQ(b.at(x, 0)[2], px[x][2]);
            EXPECT_EQ(b.at(x, 0)[3], 255);
        }
    }
    jgraphics_surface_destroy(back);
    jgraphics_surface_destroy(s);
}

// Stored un-premultiplied, loaded premultiplied: a writer or reader that skipped its half would
// apply alpha twice or not at all.
TEST(ImagePng, TranslucentRoundTripIsAlphaCorrectWithinRounding) {
    imgtest::ScratchDir dir;
    const long w = 256, h = 1;
    unsigned char *d;
    long stride;
    zav_surface *s = writable(ZAV_IMAGE_ARGB32, w, h, &d, &stride);
    for (long x = 0; x < w; x++) {  // every alpha, colours at several fractions of it
        // The column is the alpha, and no colour exceeds it, as premultiplied data requires.
        // Column 128 holds 128, 64, 25 with alpha 128.
        unsigned a = (unsigned)x;
        d[x * 4 + 0] = (unsigned char)a;
        d[x * 4 + 1] = (unsigned char)(a / 2);
        d[x * 4 + 2] = (unsigned char)(a / 5);
        d[x * 4 + 3] = (unsigned char)a;
    }
    jgraphics_image_surface_unlockpixels(s, d);
    const std::string file = dir.path("alpha.png");
    ASSERT_EQ(jgraphics_image_surface_writepng_filepath(s, file.c_str(), 72), 0);
    zav_surface *back = jgraphics_image_surface_create_from_filepath(file.c_str());
    ASSERT_NE(back, nullptr);
    {
        Locked a(s), b(back);
        for (long x = 0; x < w; x++) {
            // Alpha is stored as it is and must match exactly. Colours are rounded to a byte
            // twice, once when divided by alpha and once when multiplied again, so they may be off
            // by one. Alpha 200 with colour 40 is stored as 40 * 255 / 200 = 51 and loads as 51 *
            // 200 / 255 = 40.
            EXPECT_EQ(b.at(x, 0)[3], a.at(x, 0)[3]);
            for (int c = 0; c < 3; c++) EXPECT_NEAR(b.at(x, 0)[c], a.at(x, 0)[c], 1) << "alpha " << x << " c " << c;
        }
    }
    jgraphics_surface_destroy(back);
    jgraphics_surface_destroy(s);
}

struct ColourCase {
    const char *name;
    imgtest::PngSpec spec;
    // One entry per pixel, row by row. PNG samples come as R, G, B, so the expected colours stand
    // in reverse order to those in spec.
    std::vector<std::array<int, 4>> bgra;  // expected, premultiplied
};

TEST(ImagePng, LoaderExpandsEveryColourType) {
    imgtest::ScratchDir dir;
    // In gray1, 0xa0 starts with the bits 101, giving white, black, white. In rgb16 the sample
    // 0x1234 becomes 0x12, or 18. The first straight rgba pixel has red 200 * 128 / 255, about
    // 100, and the second has alpha 0, so its white turns into zeros. In the palette case the
    // indices are 1, 0: entry 1 is (250, 128, 60) with alpha 51, a fifth of 255, which gives 50,
    // 26 and 12, stored as {12, 26, 50, 51}.
    const ColourCase cases[] = {
        {"gray8", {2, 1, 8, 0, {0, 0, 200}}, {{0, 0, 0, 255}, {200, 200, 200, 255}}},
        {"gray1", {3, 1, 1, 0, {0, 0xa0}}, {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}}},
        {"gray+alpha", {1, 1, 8, 4, {0, 200, 128}}, {{100, 100, 100, 128}}},
        {"rgb16", {1, 1, 16, 2, {0, 0x12, 0x34, 0x80, 0x00, 0xff, 0xff}}, {{255, 128, 18, 255}}},
        {"rgba straight", {2, 1, 8, 6, {0, 200, 100, 50, 128, 255, 255, 255, 0}},
         {{25, 50, 100, 128}, {0, 0, 0, 0}}},
        {"palette+tRNS", {2, 1, 8, 3, {0, 1, 0}, {10, 20, 30, 250, 128, 60}, {255, 51}},
         {{12, 26, 50, 51}, {30, 20, 10, 255}}},
        {"two rows", {1, 2, 8, 2, {0, 1, 2, 3, 0, 4, 5, 6}}, {{3, 2, 1, 255}, {6, 5, 4, 255}}},
    };
    for (const ColourCase &c : cases) {
        // Adds the case name to any failure inside the loop body.
        SCOPED_TRACE(c.name);
        const std::string file = dir.path(std::string(c.name) + ".png");
        imgtest::write_bytes(file, imgtest::make_png(c.spec));
        zav_surface *s = jgraphics_image_surface_create_from_filepath(file.c_str());
        ASSERT_NE(s, nullptr);
        const long w = (long)c.spec.width;
        ASSERT_EQ(jgraphics_image_surface_get_width(s) * jgraphics_image_surface_get_height(s),
                  (long)c.bgra.size());
        {
            Locked l(s);
            // Index i is column i % w of row i / w; in "two rows", with w = 1, pixel 1 is at (0,
            // 1).
            for (size_t i = 0; i < c.bgra.size(); i++)
                for (int k = 0; k < 4; k++)
                    EXPECT_NEAR(l.at((long)i % w, (long)i / w)[k], c.bgra[i][k], 1) << "pixel " << i << " byte " << k;
        }
        jgraphics_surface_destroy(s);
    }
}

// The pHYs chunk of a written file, or {0, 0, -1} when there is none.
std::array<long, 3> phys_of(const Bytes &png) {
    // Starts after the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the data and a
    // 4-byte CRC, so the next one begins 12 + len further on. The bound keeps the length and type
    // inside the file.
    for (size_t pos = 8; pos + 12 <= png.size();) {
        const uint32_t len = imgtest::get32(&png[pos]);
        // The data of pHYs is 9 bytes: two 32-bit densities at pos + 8 and pos + 12, then the unit
        // byte at pos + 16.
        if (std::string(png.begin() + (long)pos + 4, png.begin() + (long)pos + 8) == "pHYs" && len == 9)
            return {(long)imgtest::get32(&png[pos + 8]), (long)imgtest::get32(&png[pos + 12]), png[pos + 16]};
        pos += 12 + len;
    }
    // A unit byte is never negative, so -1 can only mean that no chunk was found.
    return {0, 0, -1};
}

TEST(ImagePng, DpiIsRecordedInPixelsPerMetre) {
    imgtest::ScratchDir dir;
    zav_surface *s = jgraphics_image_surface_create(ZAV_IMAGE_ARGB32, 2, 2);
    // An inch is 0.0254 m: 72 / 0.0254 = 2834.6 rounds to 2835, and 300 / 0.0254 gives 11811. Unit
    // 1 is the metre. Zero or a negative dpi leaves the chunk out.
    const struct {
        long dpi;
        std::array<long, 3> phys;
    } cases[] = {{72, {2835, 2835, 1}}, {300, {11811, 11811, 1}}, {0, {0, 0, -1}}, {-5, {0, 0, -1}}};
    for (const auto &c : cases) {
        const std::string file = dir.path("dpi.png");
        ASSERT_EQ(jgraphics_image_surface_writepng_filepath(s, file.c_str(), c.dpi), 0);
        EXPECT_EQ(phys_of(imgtest::read_bytes(file)), c.phys) << c.dpi;
    }
    jgraphics_surface_destroy(s);
}

TEST(ImagePng, HeadersBeyondTheLimitsOrInvalidAreRefused) {
    imgtest::ScratchDir dir;
    // The first width needs four bytes more than the budget at four bytes per pixel, and 20000 x
    // 20000 needs 1,600,000,000. 0x7fffffff is the largest side PNG permits, and zero is not a
    // valid side.
    const struct {
        const char *name;
        uint32_t w, h;
    } cases[] = {
        {"one row past the budget", (uint32_t)(ZAV_IMAGE_MAX_BYTES / 4 + 1), 1},
        {"many pixels", 20000, 20000},
        {"at the format maximum", 0x7fffffffu, 0x7fffffffu},
        {"zero width", 0, 1},
    };
    for (const auto &c : cases) {
        const std::string file = dir.path("big.png");
        // Only one short row of data: a reader that trusted the header would allocate first.
        imgtest::write_bytes(file, imgtest::make_png({c.w, c.h, 8, 0, {0, 1, 2, 3}}));
        EXPECT_EQ(jgraphics_image_surface_create_from_filepath(file.c_str()), nullptr) << c.name;
    }
}

TEST(ImagePng, WriteFailuresAreReportedAndLeaveNoFile) {
    imgtest::ScratchDir dir;
    zav_surface *s = jgraphics_image_surface_create(ZAV_IMAGE_ARGB32, 64, 64);
    ASSERT_NE(s, nullptr);
    // A null surface and a null or empty path are argument errors; a folder that doesn't exist
    // only shows up on opening the file, hence the other code.
    EXPECT_EQ(jgraphics_image_surface_writepng_filepath(nullptr, dir.path("x.png").c_str(), 72), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(jgraphics_image_surface_writepng_filepath(s, nullptr, 72), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(jgraphics_image_surface_writepng_filepath(s, "", 72), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(jgraphics_image_surface_writepng_filepath(s, dir.path("no/such/dir.png").c_str(), 72), ZAV_ERR_GENERIC);
    EXPECT_EQ(jgraphics_image_surface_writejpeg_filepath(s, dir.path("no/such/dir.jpg").c_str()), ZAV_ERR_GENERIC);

    if (std::filesystem::is_character_file("/dev/full")) {  // every write fails; the device must stay
        EXPECT_EQ(jgraphics_image_surface_writepng_filepath(s, "/dev/full", 72), ZAV_ERR_GENERIC);
        EXPECT_EQ(jgraphics_image_surface_writejpeg_filepath(s, "/dev/full"), ZAV_ERR_GENERIC);
        // The writers remove a partial regular file, as checked below, but a device node must
        // survive the same failure.
        EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    }

    // A file-size limit makes the write fail half-way on a regular file.
    unsigned char *d;
    long stride;
    ASSERT_EQ(jgraphics_image_surface_lockpixels(s, 0, 0, 64, 64, &d, &stride), 0);
    // Noise hardly compresses, so the 16384 pixel bytes stay well above the 4096-byte limit; a
    // plain image could fit under it and the write would succeed. The top byte is taken because
    // the low bits of such a generator repeat quickly.
    uint32_t seed = 12345;
    for (long i = 0; i < 64 * stride; i++) d[i] = (unsigned char)((seed = seed * 1664525u + 1013904223u) >> 24);
    jgraphics_image_surface_unlockpixels(s, d);
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Passing the limit raises SIGXFSZ, which ends the process by default. When it is ignored, the
    // write returns an error instead.
    void (*oldsig)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string png = dir.path("cut.png"), jpg = dir.path("cut.jpg");
    // The results are kept and checked only after the limit and the signal handler are restored,
    // because both apply to the whole process, including the test runner's own output.
    const zav_err png_err = jgraphics_image_surface_writepng_filepath(s, png.c_str(), 72);
    const zav_err jpg_err = jgraphics_image_surface_writejpeg_filepath(s, jpg.c_str());
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldsig);
    EXPECT_EQ(png_err, ZAV_ERR_GENERIC);
    EXPECT_EQ(jpg_err, ZAV_ERR_GENERIC);
    EXPECT_FALSE(std::filesystem::exists(png));
    EXPECT_FALSE(std::filesystem::exists(jpg));
    jgraphics_surface_destroy(s);
}

}  // namespace
