// Surface creation, ownership of caller data, and pixel locking.
#include <gtest/gtest.h>

#include <vector>

#include "zav.h"

namespace {

// Exercises image surfaces from creation to destruction: zeroed pixels, refused arguments, pixels
// owned by the caller, and locks. A lock returns 0 and hands out the address of the rectangle's
// first pixel with the stride, and the tests find other pixels from these two. FreeCount, filled
// in by count_free, shows how often and with what argument the surface releases the caller's data.
// Locks have to be given back in balance, which the last test checks step by step.
struct FreeCount {
    int calls = 0;
    void *last = nullptr;
};

void count_free(void *arg) {
    // Valid only because the tests pass the address of a FreeCount as the argument for the free
    // function.
    auto *fc = static_cast<FreeCount *>(arg);
    fc->calls++;
    fc->last = arg;
}

TEST(ImageSurface, CreateGivesZeroedPixelsOfTheGivenSize) {
    for (long format : {(long)ZAV_IMAGE_ARGB32, (long)ZAV_IMAGE_RGB24}) {
        zav_surface *s = jgraphics_image_surface_create(format, 7, 3);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(jgraphics_image_surface_get_width(s), 7);
        EXPECT_EQ(jgraphics_image_surface_get_height(s), 3);
        EXPECT_EQ(jgraphics_image_surface_get_format(s), format);
        unsigned char *data = nullptr;
        long stride = 0;
        ASSERT_EQ(jgraphics_image_surface_lockpixels_readonly(s, 0, 0, 7, 3, &data, &stride), 0);
        // Rows carry no padding in either format, so the loop below can treat the 3 rows of 28
        // bytes as one block of 84.
        EXPECT_EQ(stride, 7 * 4);
        for (long i = 0; i < 7 * 4 * 3; i++) ASSERT_EQ(data[i], 0) << i;
        jgraphics_image_surface_unlockpixels_readonly(s, data);
        jgraphics_surface_destroy(s);
    }
}

TEST(ImageSurface, CreateRefusesBadArguments) {
    // Formats 2 and -1 are unknown. ZAV_IMAGE_MAX_BYTES / 4 + 1 pixels is the first count over the
    // limit, tried along each side. 32768 x 32768 pixels take 4 GiB. 2^40 x 2^40 is 2^80, which 64
    // bits can't hold, so a check on the wrapped product could let it through.
    struct Case {
        long format, width, height;
    } cases[] = {
        {2, 4, 4},
        {-1, 4, 4},
        {ZAV_IMAGE_ARGB32, 0, 4},
        {ZAV_IMAGE_ARGB32, 4, -1},
        {ZAV_IMAGE_ARGB32, ZAV_IMAGE_MAX_BYTES / 4 + 1, 1},
        {ZAV_IMAGE_ARGB32, 1, ZAV_IMAGE_MAX_BYTES / 4 + 1},
        {ZAV_IMAGE_ARGB32, 32768, 32768},  // each side fine, too many bytes
        {ZAV_IMAGE_ARGB32, 1L << 40, 1L << 40},                      // product would overflow
    };
    for (const Case &c : cases)
        EXPECT_EQ(jgraphics_image_surface_create(c.format, c.width, c.height), nullptr)
            << c.format << " " << c.width << "x" << c.height;
    // A null surface has size 0, and destroying it must do nothing.
    EXPECT_EQ(jgraphics_image_surface_get_width(nullptr), 0);
    EXPECT_EQ(jgraphics_image_surface_get_height(nullptr), 0);
    jgraphics_surface_destroy(nullptr);
}

TEST(ImageSurface, ForDataUsesTheCallersPixelsAndFreesOnDestroyOnly) {
    // Two rows of 20 bytes: 12 for the three pixels and 8 of padding.
    std::vector<unsigned char> pixels(20 * 2, 0);
    pixels[20 + 4] = 0x5a;  // row 1, pixel 1, blue
    FreeCount fc;
    zav_surface *s = jgraphics_image_surface_create_for_data(pixels.data(), ZAV_IMAGE_ARGB32, 3, 2, 20,
                                                             count_free, &fc);
    ASSERT_NE(s, nullptr);
    unsigned char *data = nullptr;
    long stride = 0;
    ASSERT_EQ(jgraphics_image_surface_lockpixels_readonly(s, 1, 1, 1, 1, &data, &stride), 0);
    // The address lies in the caller's own vector, at 1 * 20 + 1 * 4 = 24, so the pixels were not
    // copied and the caller's stride is kept.
    EXPECT_EQ(data, pixels.data() + 24);
    EXPECT_EQ(stride, 20);
    EXPECT_EQ(*data, 0x5a);
    jgraphics_image_surface_unlockpixels_readonly(s, data);
    // Unlocking must not release the data. Destroying does so once, and passes the given argument,
    // not the pixel address.
    EXPECT_EQ(fc.calls, 0);
    jgraphics_surface_destroy(s);
    EXPECT_EQ(fc.calls, 1);
    EXPECT_EQ(fc.last, &fc);

    // A refused surface leaves the data with the caller.
    struct Case {
        unsigned char *data;
        long format, width, height, stride;
    } bad[] = {
        {nullptr, ZAV_IMAGE_ARGB32, 3, 2, 20},
        {pixels.data(), 5, 3, 2, 20},
        {pixels.data(), ZAV_IMAGE_ARGB32, 3, 2, 11},   // stride below 4 * width
        {pixels.data(), ZAV_IMAGE_ARGB32, 3, 2, -20},
        {pixels.data(), ZAV_IMAGE_ARGB32, 0, 2, 20},
        {pixels.data(), ZAV_IMAGE_RGB24, 3, 0, 20},
        {pixels.data(), ZAV_IMAGE_ARGB32, 3, 1L << 62, 20},  // stride * height overflows
    };
    for (const Case &c : bad)
        EXPECT_EQ(jgraphics_image_surface_create_for_data(c.data, c.format, c.width, c.height, c.stride,
                                                          count_free, &fc),
                  nullptr)
            << c.width << "x" << c.height << " stride " << c.stride;
    // Still the one call from the destroy above: a refused creation that ran count_free would free
    // memory the caller still owns.
    EXPECT_EQ(fc.calls, 1);

    // Without a free function nothing is freed (the vector owns the bytes).
    s = jgraphics_image_surface_create_for_data(pixels.data(), ZAV_IMAGE_RGB24, 5, 2, 20, nullptr, nullptr);
    // Five pixels fill the stride of 20 exactly, so the smallest permitted stride is accepted.
    ASSERT_NE(s, nullptr);
    jgraphics_surface_destroy(s);
}

TEST(ImageSurface, LockRectangleMustLieInside) {
    zav_surface *s = jgraphics_image_surface_create(ZAV_IMAGE_ARGB32, 4, 3);
    ASSERT_NE(s, nullptr);
    // A rectangle fits when no value is negative, x + w <= 4 and y + h <= 3. An empty one may
    // therefore sit at the far corner (4, 3). The width 2^62 times four bytes would wrap to 0, so
    // testing the byte size alone would miss it.
    struct Case {
        long x, y, w, h;
        bool ok;
    } cases[] = {
        {0, 0, 4, 3, true}, {3, 2, 1, 1, true}, {4, 3, 0, 0, true}, {1, 1, 3, 2, true},
        {1, 0, 4, 3, false}, {0, 1, 4, 3, false}, {-1, 0, 1, 1, false}, {0, -1, 1, 1, false},
        {0, 0, -1, 1, false}, {0, 0, 5, 1, false}, {2, 0, 1L << 62, 1, false},
    };
    unsigned char *base = nullptr;
    long stride = 0;
    // The pixels stay in place between locks, so base can still serve for address arithmetic after
    // the unlock.
    ASSERT_EQ(jgraphics_image_surface_lockpixels_readonly(s, 0, 0, 4, 3, &base, &stride), 0);
    jgraphics_image_surface_unlockpixels_readonly(s, base);
    for (const Case &c : cases) {
        // Starts as a non-null value, so that null after a refused lock proves the call cleared
        // it.
        unsigned char *data = reinterpret_cast<unsigned char *>(1);
        zav_err err = jgraphics_image_surface_lockpixels_readonly(s, c.x, c.y, c.w, c.h, &data, &stride);
        EXPECT_EQ(err == 0, c.ok) << c.x << "," << c.y << " " << c.w << "x" << c.h;
        if (err == 0) {
            // With a stride of 16, the rectangle at (3, 2) starts at 2 * 16 + 3 * 4 = 44.
            EXPECT_EQ(data, base + c.y * stride + c.x * 4);
            jgraphics_image_surface_unlockpixels_readonly(s, data);
        } else {
            EXPECT_EQ(data, nullptr);
        }
    }
    EXPECT_NE(jgraphics_image_surface_lockpixels_readonly(nullptr, 0, 0, 1, 1, &base, &stride), 0);
    EXPECT_NE(jgraphics_image_surface_lockpixels_readonly(s, 0, 0, 1, 1, nullptr, &stride), 0);
    jgraphics_surface_destroy(s);
}

TEST(ImageSurface, ReadLocksNestAndExcludeTheWritableLock) {
    zav_surface *s = jgraphics_image_surface_create(ZAV_IMAGE_ARGB32, 2, 2);
    ASSERT_NE(s, nullptr);
    unsigned char *r1 = nullptr, *r2 = nullptr, *w = nullptr;
    long stride = 0;
    ASSERT_EQ(jgraphics_image_surface_lockpixels_readonly(s, 0, 0, 2, 2, &r1, &stride), 0);
    ASSERT_EQ(jgraphics_image_surface_lockpixels_readonly(s, 0, 0, 2, 2, &r2, &stride), 0);
    EXPECT_NE(jgraphics_image_surface_lockpixels(s, 0, 0, 2, 2, &w, &stride), 0);
    EXPECT_EQ(jgraphics_image_surface_unlockpixels_readonly(s, r1), 0);
    // One reader is left, so the lock must count its readers; a plain flag would have been cleared
    // by the first unlock.
    EXPECT_NE(jgraphics_image_surface_lockpixels(s, 0, 0, 2, 2, &w, &stride), 0);
    EXPECT_EQ(jgraphics_image_surface_unlockpixels_readonly(s, r2), 0);
    EXPECT_NE(jgraphics_image_surface_unlockpixels_readonly(s, r2), 0);  // unbalanced

    ASSERT_EQ(jgraphics_image_surface_lockpixels(s, 0, 0, 2, 2, &w, &stride), 0);
    w[0] = 9;
    // The attempts that must fail write to r1, because a refused lock sets its pointer to null and
    // w is still needed for the unlock.
    EXPECT_NE(jgraphics_image_surface_lockpixels(s, 0, 0, 2, 2, &r1, &stride), 0);
    EXPECT_NE(jgraphics_image_surface_lockpixels_readonly(s, 0, 0, 2, 2, &r1, &stride), 0);
    EXPECT_EQ(jgraphics_image_surface_unlockpixels(s, w), 0);
    EXPECT_NE(jgraphics_image_surface_unlockpixels(s, w), 0);
    ASSERT_EQ(jgraphics_image_surface_lockpixels_readonly(s, 0, 0, 1, 1, &r1, &stride), 0);
    // Reads the byte stored under the writable lock, so both kinds of lock reach the same pixels.
    EXPECT_EQ(r1[0], 9);
    jgraphics_image_surface_unlockpixels_readonly(s, r1);
    jgraphics_surface_destroy(s);
}

}  // namespace
