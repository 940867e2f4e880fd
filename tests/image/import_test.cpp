// Still-image import: finding the file, the names it accepts, one-plane matrices, damaged files,
// the open dialog, and copies out of collectives.
#include <algorithm>
#include <filesystem>

#include "image_support.h"

namespace {

using imagetest::Cell;
using matrixtest::Freer;

// Imports still images into matrices of various types and shapes and checks the return code, the
// path answered in the result atom, and the matrix itself. sample() writes a small PNG through the
// export, and original() rebuilds the same cells from the same fixed sequence, so expected values
// need no second reader. Failing imports start from a 3x3 matrix, while the sample is 6x4, so the
// first dimension alone tells whether anything was loaded. Dialog answers and the search path are
// set before the import and cleared by the inherited TearDown.
class Import : public imagetest::ImageTest {
  protected:
    // A 6x4 PNG of distinct opaque cells, written through the export; answers its full path.
    std::string sample(const std::string &name) {
        kvd_matrix *m = imagetest::argb(6, 4);
        Freer f{m};
        std::vector<zav_atom> args = {imagetest::Y(path(name))};
        EXPECT_EQ(imagetest::export_image(m, args), 0);
        std::filesystem::path written = path(imagetest::sym_text(args[0]));
        // The export may have added an extension; moving the file back lets a test use exactly the
        // name it asked for.
        if (written.filename() != name) std::filesystem::rename(written, path(name));
        return path(name);
    }
    kvd_matrix *original() { return imagetest::argb(6, 4); }
};

TEST_F(Import, FindsTheFileOnTheSearchPathAndAnswersItsFullPath) {
    sample("found.png");
    zav_searchpath_set(dir.dir().c_str());
    // Type, plane count and dimensions all differ from the image's, so each has to be changed by
    // the import.
    kvd_matrix *m = matrixtest::new_matrix("long", 2, {1});
    kvd_matrix *want = original();
    Freer f1{m}, f2{want};
    zav_atom rv = {};
    ASSERT_EQ(imagetest::import_image(m, {matrixtest::Y("found.png")}, &rv), 0);
    // Only the bare name was given; the full path comes from the search.
    EXPECT_EQ(imagetest::sym_text(rv), path("found.png"));
    ASSERT_EQ(m->info.type, gensym("char"));
    ASSERT_EQ(m->info.planecount, 4);
    ASSERT_EQ(m->info.dim[0], 6);
    ASSERT_EQ(m->info.dim[1], 4);
    for (long y = 0; y < 4; y++)
        for (long x = 0; x < 6; x++) EXPECT_EQ(imagetest::get(m, x, y), imagetest::get(want, x, y));
}

TEST_F(Import, OnePlaneMatrixKeepsOnePlaneOfBlue) {
    const std::string file = sample("blue.png");
    kvd_matrix *m = matrixtest::new_matrix("float32", 1, {2, 2});
    kvd_matrix *want = original();
    Freer f1{m}, f2{want};
    ASSERT_EQ(imagetest::import_image(m, {imagetest::Y(file)}), 0);
    EXPECT_EQ(m->info.type, gensym("char"));
    EXPECT_EQ(m->info.planecount, 1);
    ASSERT_EQ(m->info.dim[0], 6);
    ASSERT_EQ(m->info.dim[1], 4);
    // Cells are ordered alpha, red, green, blue, so index 3 is blue.
    for (long y = 0; y < 4; y++)
        for (long x = 0; x < 6; x++) EXPECT_EQ(*imagetest::cell(m, x, y), imagetest::get(want, x, y)[3]);
}

TEST_F(Import, ThreePlaneMatrixBecomesArgb) {
    const std::string file = sample("three.png");
    // Only a one-plane matrix keeps its plane count; three planes become four.
    kvd_matrix *m = matrixtest::new_matrix("float64", 3, {9, 9});
    Freer f{m};
    ASSERT_EQ(imagetest::import_image(m, {imagetest::Y(file)}), 0);
    EXPECT_EQ(m->info.type, gensym("char"));
    EXPECT_EQ(m->info.planecount, 4);
    EXPECT_EQ(m->info.dim[0], 6);
}

TEST_F(Import, JpegImportsOpaque) {
    kvd_matrix *src = imagetest::argb(6, 4);
    Freer f0{src};
    std::vector<zav_atom> args = {imagetest::Y(path("pic")), matrixtest::Y("jpeg")};
    ASSERT_EQ(imagetest::export_image(src, args), 0);
    kvd_matrix *m = matrixtest::new_matrix("char", 4, {1, 1});
    Freer f{m};
    ASSERT_EQ(imagetest::import_image(m, {imagetest::Y(path("pic.jpg"))}), 0);
    EXPECT_EQ(m->info.dim[0], 6);
    // JPEG stores no alpha, so the import fills in 255.
    EXPECT_EQ(imagetest::get(m, 5, 3)[0], 255);
}

TEST(SupportedImageNames, EndingsAndCase) {
    // An ending counts in all lower or all upper case, never mixed, and needs something before it,
    // so ".png" is refused. Only the end of the name matters: "a.png.gz" is refused and
    // "/d/b.jpeg" accepted.
    struct Case {
        const char *name;
        long supported;
    } cases[] = {
        {"a.png", 1}, {"a.PNG", 1},  {"a.jpg", 1},   {"a.JPG", 1},   {"a.jpeg", 1},  {"a.JPEG", 1},
        {".png", 0},  {".jpeg", 0},  {"a.Png", 0},   {"a.jPG", 0},   {"a.Jpeg", 0},  {"a.tif", 0},
        {"a.tiff", 0}, {"png", 0},   {"a.png.gz", 0}, {"/d/b.jpeg", 1}, {"", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(test_if_supported_image(c.name), c.supported) << c.name;
    EXPECT_EQ(test_if_supported_image(nullptr), 0);
}

TEST_F(Import, FoundButRefusedNamesAnswerErrorWithTheirPath) {
    const std::string png = sample("mixed.png");
    // The content stays a valid PNG, so only the mixed-case ending can be the reason for the
    // refusal.
    std::filesystem::rename(png, path("mixed.Png"));
    kvd_matrix *tif = imagetest::argb(2, 2);
    Freer f0{tif};
    std::vector<zav_atom> args = {imagetest::Y(path("pic.tiff")), matrixtest::Y("tiff")};
    ASSERT_EQ(imagetest::export_image(tif, args), 0);

    for (const char *name : {"mixed.Png", "pic.tiff"}) {
        kvd_matrix *m = imagetest::argb(3, 3);
        // Built from the same sequence as m, it shows what an untouched matrix holds.
        kvd_matrix *before = imagetest::argb(3, 3);
        Freer f1{m}, f2{before};
        zav_atom rv = {};
        EXPECT_EQ(imagetest::import_image(m, {imagetest::Y(path(name))}, &rv), KVD_ERR_GENERIC);
        // The file was found, so its path is answered even though the import is refused.
        EXPECT_EQ(imagetest::sym_text(rv), path(name));
        EXPECT_EQ(m->info.dim[0], 3);
        EXPECT_EQ(imagetest::get(m, 2, 2), imagetest::get(before, 2, 2));
    }
}

TEST_F(Import, ResolveOnlyAnswersThePathAndImportsNothing) {
    const std::string file = sample("resolve.png");
    kvd_matrix *m = imagetest::argb(3, 3);
    Freer f{m};
    zav_atom rv = {};
    // The low 8 bits of 0x101 are 1, which asks for the path alone. The return is still an error,
    // so a caller has to look at the result atom; 0x100 below has 0 there and imports.
    EXPECT_EQ(imagetest::import_image(m, {imagetest::Y(file), matrixtest::L(0x101)}, &rv), KVD_ERR_GENERIC);
    EXPECT_EQ(imagetest::sym_text(rv), file);
    EXPECT_EQ(m->info.dim[0], 3);
    // Only the low 8 bits are the flag.
    EXPECT_EQ(imagetest::import_image(m, {imagetest::Y(file), matrixtest::L(0x100)}, &rv), 0);
    EXPECT_EQ(m->info.dim[0], 6);
}

TEST_F(Import, MissingFileIsReportedAndClearsTheResult) {
    matrixtest::Console console;
    kvd_matrix *m = imagetest::argb(3, 3);
    Freer f{m};
    // Holds an old value to show that a failed search replaces it with an empty symbol.
    zav_atom rv = matrixtest::Y("stale");
    EXPECT_EQ(imagetest::import_image(m, {matrixtest::Y("nowhere.png")}, &rv), KVD_ERR_GENERIC);
    EXPECT_EQ(imagetest::sym_text(rv), "");
    EXPECT_EQ(console.lines(), std::vector<std::string>{"can't find file nowhere.png"});
    EXPECT_EQ(m->info.dim[0], 3);
    // Without a result atom the same happens.
    EXPECT_EQ(imagetest::import_image(m, {imagetest::Y(path("gone.jpg"))}), KVD_ERR_GENERIC);
}

TEST_F(Import, DamagedFilesAnswerErrorAndLeaveTheMatrix) {
    const std::string good = sample("good.png");
    imgtest::Bytes png = imgtest::read_bytes(good);
    kvd_matrix *src = imagetest::argb(6, 4);
    Freer f0{src};
    std::vector<zav_atom> args = {imagetest::Y(path("good.jpg")), matrixtest::Y("jpeg")};
    ASSERT_EQ(imagetest::export_image(src, args), 0);
    imgtest::Bytes jpg = imgtest::read_bytes(path("good.jpg"));

    imgtest::Bytes flipped = png;
    const unsigned char idat[] = {'I', 'D', 'A', 'T'};
    auto data = std::search(flipped.begin(), flipped.end(), std::begin(idat), std::end(idat));
    ASSERT_NE(data, flipped.end());
    // The first four bytes found are the chunk type, so index 6 is the third byte of its data. The
    // exclusive or with a nonzero value always changes it.
    data[6] ^= 0x55;  // inside the image data: the chunk's check fails
    // "noend.png" loses its last 12 bytes, which are the whole closing chunk: 4 of length, 4 of
    // type, no data and 4 of checksum. The image data before it is complete, yet the file must be
    // refused.
    const std::pair<const char *, imgtest::Bytes> files[] = {
        {"empty.png", {}},
        {"text.jpg", imgtest::Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"half.png", imgtest::Bytes(png.begin(), png.begin() + long(png.size() / 2))},
        {"noend.png", imgtest::Bytes(png.begin(), png.end() - 12)},
        {"flipped.png", flipped},
        {"half.jpg", imgtest::Bytes(jpg.begin(), jpg.begin() + long(jpg.size() / 2))},
        {"header.jpg", imgtest::Bytes(jpg.begin(), jpg.begin() + 20)},
        {"jpeg.png", jpg},  // the content decides, not the name
    };
    matrixtest::Console console;
    for (const auto &[name, bytes] : files) {
        imgtest::write_bytes(path(name), bytes);
        kvd_matrix *m = imagetest::argb(3, 3);
        Freer f{m};
        // The one file here that must load: JPEG content under a png name.
        const bool readable = std::string(name) == "jpeg.png";
        EXPECT_EQ(imagetest::import_image(m, {imagetest::Y(path(name))}), readable ? 0 : KVD_ERR_GENERIC) << name;
        EXPECT_EQ(m->info.dim[0], readable ? 6 : 3) << name;
    }
}

TEST_F(Import, WithoutANameTheOpenDialogChooses) {
    const std::string file = sample("chosen.png");
    kvd_matrix *m = imagetest::argb(3, 3);
    Freer f{m};
    zav_atom rv = {};
    // Scripts one answer only, so the second import below finds the dialog cancelled.
    zav_dialog_script_next(0, file.c_str(), 0, 0);
    EXPECT_EQ(imagetest::import_image(m, {}, &rv), 0);
    EXPECT_EQ(imagetest::sym_text(rv), file);
    EXPECT_EQ(m->info.dim[0], 6);
    zav_dialog_record rec;
    zav_dialog_last(&rec);
    EXPECT_EQ(rec.kind, ZAV_DIALOG_OPEN);
    // No file types are passed to the open dialog, unlike the save dialog of the export.
    EXPECT_EQ(rec.ntypes, 0);
    // Cancelled: nothing found, nothing posted.
    matrixtest::Console console;
    EXPECT_EQ(imagetest::import_image(m, {matrixtest::Y("")}, &rv), KVD_ERR_GENERIC);
    // The atom still held the path from the first import, so the empty text shows that cancelling
    // clears it.
    EXPECT_EQ(imagetest::sym_text(rv), "");
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(Import, CopyFromCollectiveCopiesIntoTheTemporaryFolder) {
    const std::string file = sample("packed.png");
    short folder = 0;
    char leaf[ZAV_MAX_FILENAME_CHARS];
    ASSERT_EQ(path_frompotentialpathname(file.c_str(), &folder, leaf), 0);
    char copied[ZAV_MAX_PATH_CHARS] = "";
    // Goes in as the folder that holds the file and comes back as the folder of the copy, so it is
    // set again before each call.
    short path_id = folder;
    ASSERT_EQ(kvd_matrix_copyfromcollective("packed.png", copied, &path_id), 1);
    EXPECT_EQ(path_id, path_tempfolder());
    // Reading through copied also proves that it was filled with a usable path.
    EXPECT_EQ(imgtest::read_bytes(copied), imgtest::read_bytes(file));
    // A second call finds the copy and keeps it.
    path_id = folder;
    EXPECT_EQ(kvd_matrix_copyfromcollective("packed.png", copied, &path_id), 1);
    // The copy lies outside the scratch folder, so the test removes it itself. Left there, it
    // would be found and kept by the next run, which would then copy nothing.
    std::filesystem::remove(copied);

    path_id = folder;
    EXPECT_EQ(kvd_matrix_copyfromcollective("absent.png", copied, &path_id), 0);
    // A failed copy leaves the caller's folder as it was.
    EXPECT_EQ(path_id, folder);
}

}  // namespace
