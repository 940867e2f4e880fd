// Damaged, truncated and foreign files load as no surface, never as a crash or a leak (these tests
// are meant for the sanitizer and memcheck runs as much as for their assertions).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "image_testutil.h"

namespace {

using imgtest::Bytes;

// A valid file of the given kind with some entropy, so that cuts land inside the image data.
Bytes valid_file(const imgtest::ScratchDir &dir, bool png) {
    zav_surface *s = jgraphics_image_surface_create(ZAV_IMAGE_ARGB32, 48, 40);
    unsigned char *d;
    long stride;
    EXPECT_EQ(jgraphics_image_surface_lockpixels(s, 0, 0, 48, 40, &d, &stride), 0);
    uint32_t seed = 7;
    for (long i = 0; i < 40 * stride; i++) {
        seed = seed * 1664525u + 1013904223u;
        // Each fourth byte is alpha and stays 255. The others are at most 47 * 5 = 235 plus four
        // generator bits (0 to 15), so 250 at most and no wrap. The fixed seed gives the same
        // pixels on every run.
        d[i] = i % 4 == 3 ? 255 : (unsigned char)((i / 4 % 48) * 5 + (seed >> 28));
    }
    // The lock has to be given back before the surface is written out below.
    jgraphics_image_surface_unlockpixels(s, d);
    const std::string file = dir.path(png ? "valid.png" : "valid.jpg");
    EXPECT_EQ(png ? jgraphics_image_surface_writepng_filepath(s, file.c_str(), 72)
                  : jgraphics_image_surface_writejpeg_filepath(s, file.c_str()),
              0);
    jgraphics_surface_destroy(s);
    return imgtest::read_bytes(file);
}

// The same seed gives the same bytes, so a failing case can be repeated exactly.
Bytes noise(size_t n, uint32_t seed) {
    Bytes b(n);
    for (auto &c : b) c = (unsigned char)((seed = seed * 1103515245u + 12345u) >> 16);
    return b;
}

// The length is clamped to the size of the file, so a large `n` gives the whole file instead of
// running past its end.
Bytes head(const Bytes &b, size_t n) { return Bytes(b.begin(), b.begin() + (long)std::min(n, b.size())); }

Bytes concat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ImageCorrupt, DamagedFilesGiveNoSurface) {
    imgtest::ScratchDir dir;
    const Bytes png = valid_file(dir, true), jpg = valid_file(dir, false);
    // Keeps the cuts below meaningful: above 200 bytes, the fixed cuts at 20, 33 and 40 are real
    // truncations, and half of the PNG lies well past its 33-byte start.
    ASSERT_GT(png.size(), 200u);
    ASSERT_GT(jpg.size(), 200u);
    const Bytes png_sig(png.begin(), png.begin() + 8), soi = {0xff, 0xd8, 0xff};

    Bytes png_bad_crc = png;
    // One flipped bit leaves the length alone and the stored checksum as it was, so the two no
    // longer agree.
    png_bad_crc[png.size() / 2] ^= 0x40;  // inside the image data
    Bytes png_bad_ihdr = png;
    // The 8-byte signature, 4-byte chunk length and 4-byte type put the header data at 16; width
    // and height take 8 more, so bit depth is at 24.
    png_bad_ihdr[16 + 8] = 3;  // bit depth 3 does not exist (CRC fixed below)
    {
        // A PNG checksum covers type and data, here 4 + 13 = 17 bytes from offset 12, and is
        // stored high byte first at 12 + 17 = 29. With it corrected, the bit depth is the only
        // thing left to refuse.
        const uint32_t crc = imgtest::crc32(&png_bad_ihdr[12], 17);
        for (int k = 0; k < 4; k++) png_bad_ihdr[29 + k] = (unsigned char)(crc >> (24 - 8 * k));
    }

    // The PNG header chunk ends at 8 + 25 = 33, and the closing chunk is the last 12 bytes. A
    // JPEG's end marker is its last 2 bytes, so even files that lack only their ending must be
    // refused.
    const struct {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"zero length", {}},
        {"random bytes", noise(1000, 1)},
        {"text", {'h', 'e', 'l', 'l', 'o', '\n'}},
        {"png signature only", png_sig},
        {"png signature then noise", concat(png_sig, noise(500, 2))},
        {"png cut in the header", head(png, 20)},
        {"png cut after the header", head(png, 33)},
        {"png cut in the image data", head(png, png.size() / 2)},
        {"png without its end chunk", head(png, png.size() - 12)},
        {"png cut by one byte", head(png, png.size() - 1)},
        {"png with a damaged data chunk", png_bad_crc},
        {"png with an impossible bit depth", png_bad_ihdr},
        {"jpeg start marker only", soi},
        {"jpeg start then noise", concat(soi, noise(500, 3))},
        {"jpeg cut in the headers", head(jpg, 40)},
        {"jpeg cut in the scan", head(jpg, jpg.size() / 2)},
        {"jpeg cut before its end marker", head(jpg, jpg.size() - 2)},
        {"jpeg cut by one byte", head(jpg, jpg.size() - 1)},
    };
    for (const auto &c : cases) {
        // The extension names neither format, so it gives the loader no hint.
        const std::string file = dir.path("bad.img");
        imgtest::write_bytes(file, c.bytes);
        EXPECT_EQ(jgraphics_image_surface_create_from_filepath(file.c_str()), nullptr) << c.name;
    }

    EXPECT_EQ(jgraphics_image_surface_create_from_filepath(dir.path("missing.png").c_str()), nullptr);
    EXPECT_EQ(jgraphics_image_surface_create_from_filepath(dir.dir().c_str()), nullptr);  // a folder
    EXPECT_EQ(jgraphics_image_surface_create_from_filepath(""), nullptr);
    EXPECT_EQ(jgraphics_image_surface_create_from_filepath(nullptr), nullptr);
}

TEST(ImageCorrupt, ContentDecidesTheFormatNotTheName) {
    imgtest::ScratchDir dir;
    const Bytes png = valid_file(dir, true), jpg = valid_file(dir, false);
    for (const auto &[name, bytes] : {std::pair{"really_png.jpg", png}, std::pair{"really_jpeg.png", jpg},
                                      std::pair{"no_extension", png}}) {
        const std::string file = dir.path(name);
        imgtest::write_bytes(file, bytes);
        zav_surface *s = jgraphics_image_surface_create_from_filepath(file.c_str());
        EXPECT_NE(s, nullptr) << name;
        // 48 is the width set in `valid_file`, so the image was really decoded under its
        // misleading name.
        EXPECT_EQ(jgraphics_image_surface_get_width(s), 48);
        jgraphics_surface_destroy(s);
    }
}

}  // namespace
