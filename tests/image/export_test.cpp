// Export of matrices as PNG, JPEG and TIFF files: round trips, the name and extension rules, the
// save dialog, the resolution preference, and failures.
#include <dlfcn.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "image_support.h"

namespace {

using imagetest::Cell;
using imagetest::Kind;
using matrixtest::Freer;

// Exports matrices with known cells and checks the results by importing them again, by reading the
// file's bytes, or through libtiff. The argument vector goes in and out: the export replaces its
// first atom with the final file name, which many tests read back to learn the extension that was
// chosen. Where no usable name is given, a save dialog scripted beforehand supplies it, and the
// record of that dialog is examined afterwards. The inherited TearDown clears the dialog script
// and the preferences, so neither carries over to the next test.
class Export : public imagetest::ImageTest {};

TEST_F(Export, PngRoundTripKeepsEveryOpaqueCell) {
    kvd_matrix *m = imagetest::argb(320, 240);
    // Starts as 1x1, so the dimensions checked below can only come from the import.
    kvd_matrix *back = matrixtest::new_matrix("char", 4, {1, 1});
    Freer f1{m}, f2{back};
    std::vector<zav_atom> args = {imagetest::Y(path("round.png"))};
    ASSERT_EQ(imagetest::export_image(m, args), 0);
    ASSERT_EQ(imagetest::import_image(back, {imagetest::Y(path("round.png"))}), 0);
    ASSERT_EQ(back->info.dim[0], 320);
    ASSERT_EQ(back->info.dim[1], 240);
    // Counts mismatches over the 76800 cells, so a broken round trip reports one number and not
    // thousands of failures.
    long differing = 0;
    for (long y = 0; y < 240; y++)
        for (long x = 0; x < 320; x++) differing += imagetest::get(back, x, y) != imagetest::get(m, x, y);
    EXPECT_EQ(differing, 0);
}

TEST_F(Export, TranslucentCellsComeBackThroughThePremultipliedForm) {
    kvd_matrix *m = matrixtest::new_matrix("char", 4, {2, 1});
    kvd_matrix *back = matrixtest::new_matrix("char", 4, {1, 1});
    Freer f1{m}, f2{back};
    // At alpha 128 the other two colours premultiply to 100 * 128 >> 8 = 50 and 50 * 128 >> 8 =
    // 25, and both must come back as they were.
    imagetest::put(m, 0, 0, {128, 200, 100, 50});
    imagetest::put(m, 1, 0, {0, 200, 100, 50});
    std::vector<zav_atom> args = {imagetest::Y(path("half.png"))};
    ASSERT_EQ(imagetest::export_image(m, args), 0);
    ASSERT_EQ(imagetest::import_image(back, {imagetest::Y(path("half.png"))}), 0);
    // 200 * 128 >> 8 = 100 in the surface; the file holds 199, which loads as 100 again.
    EXPECT_EQ(imagetest::get(back, 0, 0), (Cell{128, 200, 100, 50}));
    // At alpha 0 the premultiplied colours are all 0, so 200, 100, 50 can't be recovered.
    EXPECT_EQ(imagetest::get(back, 1, 0), (Cell{0, 0, 0, 0}));
}

TEST_F(Export, JpegRoundTripIsCloseAndOpaque) {
    kvd_matrix *m = matrixtest::new_matrix("char", 4, {64, 48});
    kvd_matrix *back = matrixtest::new_matrix("char", 4, {1, 1});
    Freer f1{m}, f2{back};
    // A smooth gradient keeps the JPEG error small, where noise would not. The largest values, 4 *
    // 63 = 252 and 5 * 47 = 235, still fit a byte.
    for (long y = 0; y < 48; y++)
        for (long x = 0; x < 64; x++) imagetest::put(m, x, y, {255, (unsigned char)(4 * x), (unsigned char)(5 * y), 90});
    std::vector<zav_atom> args = {imagetest::Y(path("smooth")), matrixtest::Y("jpeg")};
    ASSERT_EQ(imagetest::export_image(m, args), 0);
    // The name atom now holds the file name without its folder, with the extension added.
    EXPECT_EQ(imagetest::sym_text(args[0]), "smooth.jpg");
    ASSERT_EQ(imagetest::import_image(back, {imagetest::Y(path("smooth.jpg"))}), 0);
    ASSERT_EQ(back->info.dim[0], 64);
    long worst = 0;
    for (long y = 0; y < 48; y++)
        for (long x = 0; x < 64; x++) {
            Cell a = imagetest::get(m, x, y), b = imagetest::get(back, x, y);
            EXPECT_EQ(b[0], 255);
            // Covers the three colours only, since alpha is checked exactly above. The casts to
            // long let the difference go negative before labs.
            for (int p = 1; p < 4; p++) worst = std::max(worst, std::labs(long(a[size_t(p)]) - long(b[size_t(p)])));
        }
    // JPEG is lossy, so each colour may be off by up to 8 of 255.
    EXPECT_LE(worst, 8);
}

// ---- names, extensions and formats ----

struct NameCase {
    std::vector<std::string> args;  // a leading "@" stands for the scratch folder
    const char *written;            // the final file name
    Kind kind;
};

// Each case is exported, then checked twice: the name put back into the first atom, and the kind
// told by the file's first bytes. An extension that fits the format is kept in whatever case it
// was typed, as in "f.JPEG"; any other stays part of the name and gets the right one after it, so
// "h.png" as jpeg becomes "h.png.jpg".
TEST_F(Export, ExtensionRulesAndFormats) {
    const NameCase cases[] = {
        {{"@x.jpg"}, "x.jpg.png", Kind::Png},  // the extension never chooses the format
        {{"@a.tiff"}, "a.tiff.png", Kind::Png},
        {{"@b.png"}, "b.png", Kind::Png},
        {{"@c.PNG"}, "c.PNG", Kind::Png},
        {{"@d"}, "d.png", Kind::Png},
        {{"@e", "jpeg"}, "e.jpg", Kind::Jpeg},
        {{"@f.JPEG", "jpeg"}, "f.JPEG", Kind::Jpeg},
        {{"@g.Jpg", "jpeg"}, "g.Jpg", Kind::Jpeg},
        {{"@h.png", "jpeg"}, "h.png.jpg", Kind::Jpeg},
        {{"@i.TIF", "tiff"}, "i.TIF", Kind::Tiff},
        {{"@j", "tiff"}, "j.tiff", Kind::Tiff},
        {{"@k.tif", "tiff"}, "k.tif", Kind::Tiff},
        {{"@l.jpg", "bmp"}, "l.jpg.png", Kind::Png},  // an unknown format is png
        {{"@m.v2", "png"}, "m.v2.png", Kind::Png},
    };
    kvd_matrix *m = imagetest::argb(4, 3);
    Freer f{m};
    for (const NameCase &c : cases) {
        std::vector<zav_atom> args;
        // "@x.jpg" becomes the full path of x.jpg in the scratch folder, while a format such as
        // "jpeg" passes unchanged.
        for (const std::string &a : c.args) args.push_back(imagetest::Y(a[0] == '@' ? path(a.substr(1)) : a));
        EXPECT_EQ(imagetest::export_image(m, args), 0) << c.args[0];
        EXPECT_EQ(imagetest::sym_text(args[0]), c.written);
        EXPECT_EQ(imagetest::kind_of(path(c.written)), c.kind) << c.written;
    }
}

TEST_F(Export, RelativeNamesGoToTheDefaultFolder) {
    kvd_matrix *m = imagetest::argb(4, 3);
    Freer f{m};
    short folder = 0;
    char leaf[ZAV_MAX_FILENAME_CHARS];
    // Turns the scratch folder's path into the folder number that path_setdefault takes.
    ASSERT_EQ(path_frompotentialpathname(dir.dir().c_str(), &folder, leaf), 0);
    ASSERT_EQ(path_setdefault(folder, 0), 0);
    std::vector<zav_atom> args = {matrixtest::Y("plain")};
    EXPECT_EQ(imagetest::export_image(m, args), 0);
    // TearDown does not restore the default folder, so the test does it here.
    path_setdefault(0, 0);
    EXPECT_EQ(imagetest::sym_text(args[0]), "plain.png");
    EXPECT_EQ(imagetest::kind_of(path("plain.png")), Kind::Png);
}

TEST_F(Export, ResolutionPreferenceReachesThePngFile) {
    kvd_matrix *m = imagetest::argb(4, 3);
    Freer f{m};
    zav_preferences_set_long("export_dpi", 300);
    std::vector<zav_atom> args = {imagetest::Y(path("dpi.png"))};
    ASSERT_EQ(imagetest::export_image(m, args), 0);
    imgtest::Bytes b = imgtest::read_bytes(path("dpi.png"));
    const unsigned char phys[] = {'p', 'H', 'Y', 's'};
    // Finds the type of the PNG chunk that holds the resolution. Its data follows the four type
    // bytes, beginning with the horizontal pixels per unit as a 32-bit number.
    auto at = std::search(b.begin(), b.end(), std::begin(phys), std::end(phys));
    ASSERT_NE(at, b.end());
    // 300 / 0.0254 = 11811.02, stored as a whole number.
    EXPECT_EQ(imgtest::get32(&*(at + 4)), 11811u);  // 300 dpi in pixels per metre
}

// ---- the save dialog ----

TEST_F(Export, FormatAloneAsksWithTheSaveDialog) {
    kvd_matrix *m = imagetest::argb(4, 3);
    Freer f{m};
    // Scripts the answer before the export, which would otherwise find the dialog cancelled. The
    // path has no extension, so the export must add one.
    zav_dialog_script_next(0, path("shot").c_str(), 0, 0);
    // A lone format word is taken as the format, not as a file called "jpeg".
    std::vector<zav_atom> args = {matrixtest::Y("jpeg")};
    ASSERT_EQ(imagetest::export_image(m, args), 0);
    zav_dialog_record rec;
    zav_dialog_last(&rec);
    EXPECT_EQ(rec.kind, ZAV_DIALOG_SAVE);
    EXPECT_STREQ(rec.name, "export");
    ASSERT_EQ(rec.ntypes, 1);
    EXPECT_EQ(rec.types[0], ZAV_FOURCC('J', 'P', 'E', 'G'));
    EXPECT_EQ(rec.key, long(ZAV_FOURCC('e', 'x', 'p', 'i')));
    // The atom that held the format now holds the file name.
    EXPECT_EQ(imagetest::sym_text(args[0]), "shot.jpg");
    EXPECT_EQ(imagetest::kind_of(path("shot.jpg")), Kind::Jpeg);
}

TEST_F(Export, MissingOrEmptyNameAsksForAPngFile) {
    kvd_matrix *m = imagetest::argb(4, 3);
    Freer f{m};
    // Four ways to give no usable name: no arguments, an empty symbol, a number, and an empty
    // symbol followed by a format. The last must still be honoured as tiff.
    std::vector<std::vector<zav_atom>> forms = {{}, {matrixtest::Y("")}, {matrixtest::L(5)}, {matrixtest::Y(""), matrixtest::Y("tiff")}};
    int i = 0;
    for (auto &args : forms) {
        // A new name for each form, so no check can pass on a file written by an earlier one.
        const std::string name = "asked" + std::to_string(i++);
        zav_dialog_script_next(0, path(name).c_str(), 0, 0);
        ASSERT_EQ(imagetest::export_image(m, args), 0) << name;
        zav_dialog_record rec;
        zav_dialog_last(&rec);
        // Only the last form has two arguments. The export gets a pointer to the atoms and can't
        // change the vector's size, so this still holds after the call.
        const bool tiff = args.size() == 2;
        EXPECT_EQ(rec.types[0], tiff ? ZAV_FOURCC('T', 'I', 'F', 'F') : ZAV_FOURCC('P', 'N', 'G', ' '));
        EXPECT_EQ(imagetest::kind_of(path(name + (tiff ? ".tiff" : ".png"))), tiff ? Kind::Tiff : Kind::Png);
    }
}

TEST_F(Export, CancelledDialogAnswersItsResultAndWritesNothing) {
    kvd_matrix *m = imagetest::argb(4, 3);
    Freer f{m};
    std::vector<zav_atom> args = {matrixtest::Y("png")};
    // No answer was scripted, so the dialog counts as cancelled and its result 1 comes back as it
    // is. The argument keeps its format word.
    EXPECT_EQ(imagetest::export_image(m, args), 1);
    EXPECT_EQ(imagetest::sym_text(args[0]), "png");
    EXPECT_TRUE(std::filesystem::is_empty(dir.dir()));
}

// ---- failures ----

TEST_F(Export, NoSurfaceIsAnErrorBeforeAnythingElse) {
    // A matrix with one dimension gives no surface to export.
    kvd_matrix *row = matrixtest::new_matrix("char", 4, {16});
    Freer f{row};
    std::vector<zav_atom> args = {imagetest::Y(path("never"))};
    EXPECT_EQ(imagetest::export_image(row, args), KVD_ERR_GENERIC);
    // The name has no extension added, which shows that the export stopped before it worked on the
    // name.
    EXPECT_EQ(imagetest::sym_text(args[0]), path("never"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.dir()));
}

TEST_F(Export, UnwritableFileIsAnErrorAndStillNamed) {
    kvd_matrix *m = imagetest::argb(4, 3);
    Freer f{m};
    for (const char *format : {"png", "jpeg", "tiff"}) {
        std::vector<zav_atom> args = {imagetest::Y(path("missing/folder/x")), matrixtest::Y(format)};
        EXPECT_EQ(imagetest::export_image(m, args), KVD_ERR_GENERIC) << format;
        // The dot after x shows that the extension was added before the write failed.
        EXPECT_NE(imagetest::sym_text(args[0]).find("missing/folder/x."), std::string::npos);
    }
    // The export doesn't create the folders missing from a path.
    EXPECT_FALSE(std::filesystem::exists(path("missing")));
}

// ---- TIFF as libtiff sees it ----

// libtiff is already loaded with the library; its functions are taken from the process.
struct LibTiff {
    // decltype takes only the function's type from the header, so the test needs no link to
    // libtiff. dlsym answers null for a name it can't find, so check ok() before calling through
    // any of these.
    decltype(&TIFFOpen) open = reinterpret_cast<decltype(&TIFFOpen)>(dlsym(RTLD_DEFAULT, "TIFFOpen"));
    decltype(&TIFFClose) close = reinterpret_cast<decltype(&TIFFClose)>(dlsym(RTLD_DEFAULT, "TIFFClose"));
    decltype(&TIFFGetField) field = reinterpret_cast<decltype(&TIFFGetField)>(dlsym(RTLD_DEFAULT, "TIFFGetField"));
    decltype(&TIFFReadScanline) scanline =
        reinterpret_cast<decltype(&TIFFReadScanline)>(dlsym(RTLD_DEFAULT, "TIFFReadScanline"));
    bool ok() const { return open && close && field && scanline; }
};

// Answers what the command prints on standard output, or an empty string if it can't be started.
// The unique_ptr closes the pipe on return; the exit status is dropped.
std::string run(const std::string &command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE *)> p(popen(command.c_str(), "r"), pclose);
    if (!p) return out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p.get())) out.append(buf, n);
    return out;
}

TEST_F(Export, TiffIsRgbaWithAssociatedAlphaAndLzw) {
    // A negative alpha makes argb vary alpha from cell to cell, so the premultiplied samples are
    // tested over many alpha values.
    kvd_matrix *m = imagetest::argb(320, 240, -1);
    Freer f{m};
    std::vector<zav_atom> args = {imagetest::Y(path("lzw")), matrixtest::Y("tiff")};
    ASSERT_EQ(imagetest::export_image(m, args), 0);
    const std::string file = path("lzw.tiff");

    LibTiff lib;
    ASSERT_TRUE(lib.ok());
    TIFF *t = lib.open(file.c_str(), "r");
    ASSERT_NE(t, nullptr);
    uint32_t w = 0, h = 0;
    // TIFFGetField takes variable arguments, so the compiler can't check these types: width and
    // length need 32 bits, the rest 16. The extra array belongs to libtiff and must be read before
    // the file is closed.
    uint16_t bits = 0, spp = 0, compression = 0, photometric = 0, nextra = 0, *extra = nullptr;
    lib.field(t, TIFFTAG_IMAGEWIDTH, &w);
    lib.field(t, TIFFTAG_IMAGELENGTH, &h);
    lib.field(t, TIFFTAG_BITSPERSAMPLE, &bits);
    lib.field(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    lib.field(t, TIFFTAG_COMPRESSION, &compression);
    lib.field(t, TIFFTAG_PHOTOMETRIC, &photometric);
    lib.field(t, TIFFTAG_EXTRASAMPLES, &nextra, &extra);
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 240u);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(spp, 4);
    EXPECT_EQ(compression, COMPRESSION_LZW);
    EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
    ASSERT_EQ(nextra, 1);
    EXPECT_EQ(extra[0], EXTRASAMPLE_ASSOCALPHA);
    // Samples are the surface's premultiplied colours, as red, green, blue, alpha.
    std::vector<unsigned char> row(320 * 4);
    long differing = 0;
    for (uint32_t y = 0; y < h; y++) {
        ASSERT_EQ(lib.scanline(t, row.data(), y, 0), 1);
        for (long x = 0; x < 320; x++) {
            Cell c = imagetest::get(m, x, long(y));
            const unsigned a = c[0];
            // Full alpha is a case of its own because the shift would darken it: 200 * 255 >> 8 =
            // 199, not 200.
            auto pm = [a](unsigned v) { return (unsigned char)(a == 255 ? v : v * a >> 8); };
            Cell want = {pm(c[1]), pm(c[2]), pm(c[3]), c[0]};
            // Compares the four bytes of pixel x, which start at 4 * x in the row.
            differing += !std::equal(want.begin(), want.end(), row.begin() + 4 * x);
        }
    }
    EXPECT_EQ(differing, 0);
    lib.close(t);

    // A second opinion from the command-line tool. Its error output is merged in, so a missing
    // tool gives text without "Image Width" and the test is skipped, after the checks above have
    // already run.
    const std::string info = run("tiffinfo '" + file + "' 2>&1");
    if (info.find("Image Width") == std::string::npos) GTEST_SKIP() << "tiffinfo is not installed";
    for (const char *line : {"Image Width: 320 Image Length: 240", "Bits/Sample: 8", "Samples/Pixel: 4",
                             "Compression Scheme: LZW", "Photometric Interpretation: RGB color",
                             "Extra Samples: 1<assoc-alpha>"})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
}

TEST_F(Export, TiffWriterRefusesWhatItCannotWrite) {
    // One surface serves the whole test: it is refused while locked and accepted once unlocked, so
    // the refusal comes from the lock and not from the surface.
    zav_surface *s = jgraphics_image_surface_create(ZAV_IMAGE_ARGB32, 2, 2);
    EXPECT_EQ(kvd_matrix_export_tiff(nullptr, "x.tiff", 0), KVD_ERR_GENERIC);
    EXPECT_EQ(kvd_matrix_export_tiff(s, nullptr, 0), KVD_ERR_GENERIC);
    EXPECT_EQ(kvd_matrix_export_tiff(s, path("no/such/folder.tiff").c_str(), 0), KVD_ERR_GENERIC);
    // A surface locked for writing can't be read.
    unsigned char *d;
    long stride;
    ASSERT_EQ(jgraphics_image_surface_lockpixels(s, 0, 0, 2, 2, &d, &stride), 0);
    EXPECT_EQ(kvd_matrix_export_tiff(s, path("busy.tiff").c_str(), 0), KVD_ERR_GENERIC);
    jgraphics_image_surface_unlockpixels(s, d);
    EXPECT_EQ(kvd_matrix_export_tiff(s, path("fine.tiff").c_str(), 0), 0);
    jgraphics_surface_destroy(s);
    // The refused write must not leave even an empty file.
    EXPECT_FALSE(std::filesystem::exists(path("busy.tiff")));
    EXPECT_EQ(imagetest::kind_of(path("fine.tiff")), Kind::Tiff);
}

}  // namespace
