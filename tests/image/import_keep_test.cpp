// An import that fails for want of memory leaves the matrix as it was: shape, data pointer and
// contents, for the four-plane and the one-plane forms.
#include <cstring>
#include <string>

#include "image_support.h"

namespace {

using matrixtest::Freer;

// Checks that an import changes a matrix completely or not at all, and that very long images
// survive a round trip. Before takes a snapshot of a matrix, and same() compares a later state
// with it. The allocation test makes an import fail at one allocation after another and compares
// after each failure, until an import gets through. The last test exports thin images and reads
// them back into a matrix that starts as 1x1.
struct Before {
    kvd_matrix_info info;
    const char *data;
    std::string bytes;
    explicit Before(const kvd_matrix *m)
        : info(m->info), data(m->data), bytes(m->data, size_t(m->info.size)) {}
    bool same(const kvd_matrix *m) const {
        // Comparing the pointer as well rejects a matrix that was reallocated and refilled with
        // equal bytes. A changed info ends the comparison before its size is used to read the
        // data.
        return std::memcmp(&info, &m->info, sizeof info) == 0 && m->data == data &&
               bytes == std::string(m->data, size_t(m->info.size));
    }
};

class ImportKeeps : public imagetest::ImageTest {};

TEST_F(ImportKeeps, AllocationFailuresLeaveTheMatrix) {
    kvd_matrix *image = imagetest::argb(9, 7);
    Freer fi{image};
    std::vector<zav_atom> args = {imagetest::Y(path("in.png"))};
    ASSERT_EQ(imagetest::export_image(image, args), 0);
    for (long planes : {4L, 1L}) {
        kvd_matrix *m = matrixtest::new_matrix("char", planes, {5, 3});
        Freer f{m};
        // A known pattern in place of whatever the new matrix holds, so an overwritten byte shows.
        std::memset(m->data, 0x5a, size_t(m->info.size));
        const Before before(m);
        int failures = 0;
        kvd_err e = KVD_ERR_GENERIC;
        // Fails the first allocation, then the second, and so on. If an import makes five, n = 1
        // to 5 fail and n = 6 succeeds, which ends the loop; 200 is only a bound.
        for (long n = 1; n < 200 && e != KVD_ERR_NONE; n++) {
            zav_test_fail_allocation(n);
            e = imagetest::import_image(m, {imagetest::Y(path("in.png"))});
            // Switched off at once, so that the checks below and the test's own allocations are
            // not hit.
            zav_test_fail_allocation(0);
            if (e != KVD_ERR_NONE) {
                failures++;
                EXPECT_TRUE(before.same(m)) << planes << " planes, allocation " << n;
            }
        }
        // Without at least one failure the loop would have tested nothing, and without a final
        // success it would have run into its bound.
        EXPECT_GT(failures, 0);
        ASSERT_EQ(e, KVD_ERR_NONE) << planes << " planes";
        EXPECT_EQ(m->info.planecount, planes);
        EXPECT_EQ(m->info.dim[0], 9);
        EXPECT_EQ(m->info.dim[1], 7);
    }
}

}  // namespace

namespace {

// What the library writes, it reads back, whatever the shape within the pixel budget.
TEST_F(ImportKeeps, LongThinImagesRoundTrip) {
    // 40000 is below the 65535 that JPEG allows for a side.
    const struct {
        long w, h;
        const char *format, *ext;
    } cases[] = {{40000, 1, "png", ".png"}, {1, 40000, "png", ".png"}, {40000, 1, "jpeg", ".jpg"}};
    for (const auto &c : cases) {
        kvd_matrix *m = imagetest::argb(c.w, c.h);
        Freer f{m};
        const std::string name = path(std::string("thin_") + std::to_string(c.w) + "x" + std::to_string(c.h));
        std::vector<zav_atom> args = {imagetest::Y(name), matrixtest::Y(c.format)};
        ASSERT_EQ(imagetest::export_image(m, args), 0) << c.w << " x " << c.h;
        kvd_matrix *back = matrixtest::new_matrix("char", 4, {1, 1});
        Freer g{back};
        ASSERT_EQ(imagetest::import_image(back, {imagetest::Y(name + c.ext)}), 0) << c.w << " x " << c.h;
        EXPECT_EQ(back->info.dim[0], c.w);
        EXPECT_EQ(back->info.dim[1], c.h);
        // JPEG changes cell values, so only PNG is compared. A step of 997 samples 41 of the 40000
        // cells.
        if (std::string(c.format) == "png")
            for (long i = 0; i < c.w * c.h; i += 997) {
                // Runs i along the long side, whichever that is, and keeps the other coordinate at
                // 0.
                const long x = c.w > 1 ? i : 0, y = c.w > 1 ? 0 : i;
                EXPECT_EQ(imagetest::get(back, x, y), imagetest::get(m, x, y)) << x << ", " << y;
            }
    }
}

}  // namespace
