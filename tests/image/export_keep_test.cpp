// An export that fails, or that names what is no file, leaves the folder as it was.
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "image_support.h"
#include "support/console.h"
#include "support/file_limit.h"

namespace {

using matrixtest::Freer;

// Checks that an export over an existing image either replaces it or leaves it untouched, and
// leaves no extra file behind. The fixture's write() exports into the scratch folder and names()
// lists that folder, so tests can compare the bytes of the target and the set of files around it.
// One test forces a failure with a file size limit, one overwrites a file whose permissions were
// changed, and one aims at a folder and also checks the console message.
class ExportKeeps : public imagetest::ImageTest {
  protected:
    std::set<std::string> names() const { return kvdsupport::folder_names(dir.dir()); }
    kvd_err write(kvd_matrix *m, const std::string &file, const char *format) {
        std::vector<zav_atom> args = {imagetest::Y(path(file)), matrixtest::Y(format)};
        return imagetest::export_image(m, args);
    }
};

struct Target {
    const char *format;
    const char *file;
};
// Each name already ends in an extension its format accepts, so the export appends nothing and the
// second write hits the same file.
const Target kTargets[] = {{"png", "old.png"}, {"jpeg", "old.jpg"}, {"tiff", "old.tiff"}};

TEST_F(ExportKeeps, FailedWriteLeavesThePreviousImageByteForByte) {
    // The noise image holds 256 * 256 * 4 = 262144 bytes of pseudo-random cells, which compress
    // badly, so its file can't fit under the limit.
    kvd_matrix *small = imagetest::argb(4, 4, 255, 1), *noise = imagetest::argb(256, 256, 200, 2);
    Freer f{small}, g{noise};
    for (const Target &t : kTargets) {
        ASSERT_EQ(write(small, t.file, t.format), KVD_ERR_NONE) << t.format;
        const imgtest::Bytes before = imgtest::read_bytes(path(t.file));
        {
            // The inner block ends the limit before the next format writes its small image.
            kvdsupport::FileSizeLimit limit(1024);  // the noise image needs far more
            EXPECT_NE(write(noise, t.file, t.format), KVD_ERR_NONE) << t.format;
        }
        EXPECT_EQ(imgtest::read_bytes(path(t.file)), before) << t.format;
    }
    // The exact set also catches a temporary file left by a failed write.
    EXPECT_EQ(names(), (std::set<std::string>{"old.png", "old.jpg", "old.tiff"}));
}

TEST_F(ExportKeeps, SuccessfulWriteReplacesTheImageAndKeepsItsPermissions) {
    kvd_matrix *small = imagetest::argb(4, 4, 255, 1), *other = imagetest::argb(6, 5, 255, 3);
    Freer f{small}, g{other};
    for (const Target &t : kTargets) {
        ASSERT_EQ(write(small, t.file, t.format), KVD_ERR_NONE);
        // 0640 differs from the 0644 that a new file gets under the common umask 022, so a file
        // made afresh with default permissions would be noticed.
        ASSERT_EQ(chmod(path(t.file).c_str(), 0640), 0);
        const imgtest::Bytes before = imgtest::read_bytes(path(t.file));
        ASSERT_EQ(write(other, t.file, t.format), KVD_ERR_NONE);
        // Proves that the second write took place; otherwise the permissions would hold trivially.
        EXPECT_NE(imgtest::read_bytes(path(t.file)), before) << t.format;
        struct stat st;
        ASSERT_EQ(stat(path(t.file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << t.format;
    }
    EXPECT_EQ(names(), (std::set<std::string>{"old.png", "old.jpg", "old.tiff"}));
}

// The name of a folder, with or without the extension the format adds, writes nothing anywhere.
TEST_F(ExportKeeps, AFolderIsNoTarget) {
    kvd_matrix *m = imagetest::argb(4, 4);
    Freer f{m};
    std::filesystem::create_directory(path("shots.png"));
    kvdsupport::ConsoleCapture console;
    // "shots" turns into "shots.png" once the extension is added, so it meets the same folder. The
    // message still quotes the name as it was given.
    for (const char *name : {"shots.png", "shots", "shots.png/"}) {
        console.clear();
        EXPECT_EQ(write(m, name, "png"), KVD_ERR_GENERIC) << name;
        EXPECT_EQ(console.texts(), std::vector<std::string>{"kvd.matrix: could not write matrix " + path(name)});
    }
    EXPECT_EQ(kvdsupport::folder_names(path("shots.png")), std::set<std::string>{});
    EXPECT_EQ(names(), std::set<std::string>{"shots.png"});
}

}  // namespace
