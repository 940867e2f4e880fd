// The image object "sketch_image" and the folder-and-name forms of the loader and writers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_testutil.h"

namespace {

// Checks that an image object gives out one surface for its file, and that the folder-and-name
// calls reach the same files as full paths. The tests write a small PNG with write_sample, load it
// through an object or the loader, and compare its size and one known byte. Console catches posted
// lines for as long as it lives, so a test can count what one object creation reports. The
// ImageObject tests need the class registered first, which SetUp does; the folder test works on
// surfaces alone.
struct Console {
    Console() { zav_console_set_hook(&Console::hook, this); }
    // Unhooks before the member lines is destroyed; a later post would otherwise write into a dead
    // vector.
    ~Console() { zav_console_set_hook(nullptr, nullptr); }
    static void hook(int kind, void *, const char *text, void *data) {
        // The hook is a plain function, so the object comes back through data. The text is copied
        // into a string and outlives the caller's buffer.
        static_cast<Console *>(data)->lines.push_back({kind, text});
    }
    std::vector<std::pair<int, std::string>> lines;
};

// A 5x3 opaque image with distinct pixels, written as PNG into the folder.
std::string write_sample(const imgtest::ScratchDir &dir, const char *name) {
    zav_surface *s = jgraphics_image_surface_create(ZAV_IMAGE_ARGB32, 5, 3);
    unsigned char *d;
    long stride;
    EXPECT_EQ(jgraphics_image_surface_lockpixels(s, 0, 0, 5, 3, &d, &stride), 0);
    // Alpha 255 keeps the colours the same whether stored straight or premultiplied. The other
    // bytes follow from their offset alone: byte 57 is 57 * 7 = 399, which wraps to 143.
    for (long i = 0; i < 3 * stride; i++) d[i] = i % 4 == 3 ? 255 : (unsigned char)(i * 7);
    jgraphics_image_surface_unlockpixels(s, d);
    const std::string file = dir.path(name);
    EXPECT_EQ(jgraphics_image_surface_writepng_filepath(s, file.c_str(), 72), 0);
    jgraphics_surface_destroy(s);
    return file;
}

class ImageObject : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so it relies on a repeated init returning 0. A failure
    // here skips the test body.
    void SetUp() override { ASSERT_EQ(zav_image_class_init(), 0); }
    zav_symbol *nobox = gensym("nobox");
    zav_symbol *cls = gensym("sketch_image");
    zav_symbol *get = gensym("get_image_surface");
};

TEST_F(ImageObject, ClassInitIsIdempotentAndRegistersInNobox) {
    zav_class *c = class_findbyname(nobox, cls);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(zav_image_class_init(), 0);
    // The same pointer shows that the second init did not replace the class.
    EXPECT_EQ(class_findbyname(nobox, cls), c);
}

TEST_F(ImageObject, AnswersTheSurfaceOfItsFileFromWordsOrAtoms) {
    imgtest::ScratchDir dir;
    const std::string file = write_sample(dir, "sample.png");
    zav_symbol *path = gensym(file.c_str());

    zav_atom arg;
    atom_setsym(&arg, path);
    // One object gets the symbol as a plain argument, the other as an atom list; both must load
    // the file.
    void *objects[] = {object_new(nobox, cls, path), object_new_typed(nobox, cls, 1, &arg)};
    for (void *o : objects) {
        ASSERT_NE(o, nullptr);
        auto *s = static_cast<zav_surface *>(object_method(o, get));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(object_method(o, get), s);  // the object keeps one surface
        EXPECT_EQ(jgraphics_image_surface_get_width(s), 5);
        EXPECT_EQ(jgraphics_image_surface_get_height(s), 3);
        unsigned char *d;
        long stride;
        ASSERT_EQ(jgraphics_image_surface_lockpixels_readonly(s, 0, 0, 5, 3, &d, &stride), 0);
        // Green of the last pixel (4, 2): with a stride of 20 this is byte 57, so 143. The formula
        // of write_sample can be reused because both surfaces are 5 wide and share that stride.
        EXPECT_EQ(d[2 * stride + 4 * 4 + 1], (unsigned char)((2 * stride + 17) * 7));
        jgraphics_image_surface_unlockpixels_readonly(s, d);
        EXPECT_EQ(object_free(o), 0);  // frees the surface too (the leak checkers see it)
    }
}

TEST_F(ImageObject, UnreadableFileGivesAnObjectWithoutSurface) {
    imgtest::ScratchDir dir;
    const std::string missing = dir.path("missing.png");
    imgtest::write_bytes(dir.path("junk.png"), {1, 2, 3});
    const struct {
        std::string path;
        bool posts;
    } cases[] = {{missing, true}, {dir.path("junk.png"), true}, {"", false}};
    for (const auto &c : cases) {
        // A new Console per case starts the line count at zero.
        Console console;
        zav_atom arg;
        atom_setsym(&arg, gensym(c.path.c_str()));
        void *o = object_new_typed(nobox, cls, 1, &arg);
        ASSERT_NE(o, nullptr) << c.path;
        EXPECT_EQ(object_method(o, get), nullptr);
        // Must be an ASSERT, since lines[0] is read next.
        ASSERT_EQ(console.lines.size(), c.posts ? 1u : 0u) << c.path;
        if (c.posts) {
            EXPECT_EQ(console.lines[0].first, ZAV_POST_ERROR);
            EXPECT_NE(console.lines[0].second.find("can't read image " + c.path), std::string::npos)
                << console.lines[0].second;
        }
        object_free(o);
    }
    // No argument at all is the empty name.
    void *o = object_new_typed(nobox, cls, 0, nullptr);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(object_method(o, get), nullptr);
    object_free(o);
}

TEST(ImageFolderForms, NameAndFolderReachTheSameFiles) {
    imgtest::ScratchDir dir;
    write_sample(dir, "in.png");
    short folder = 0;
    char name[ZAV_MAX_FILENAME_CHARS];
    // Splits the full path into a folder number and a bare name; the calls below find the scratch
    // folder by that number only.
    ASSERT_EQ(path_frompotentialpathname(dir.path("in.png").c_str(), &folder, name), 0);
    ASSERT_STREQ(name, "in.png");

    zav_surface *s = jgraphics_image_surface_create_from_file("in.png", folder);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(s), 5);
    EXPECT_EQ(jgraphics_image_surface_create_from_file("absent.png", folder), nullptr);
    EXPECT_EQ(jgraphics_image_surface_create_from_file("", folder), nullptr);
    EXPECT_EQ(jgraphics_image_surface_create_from_file(nullptr, folder), nullptr);

    ASSERT_EQ(jgraphics_image_surface_writepng(s, "out.png", folder, 300), 0);
    ASSERT_EQ(jgraphics_image_surface_writejpeg(s, "out.jpg", folder), 0);
    for (const char *written : {"out.png", "out.jpg"}) {
        // Reading back by full path proves where the files landed. Only the size is compared, as
        // JPEG does not keep exact pixels.
        zav_surface *back = jgraphics_image_surface_create_from_filepath(dir.path(written).c_str());
        EXPECT_NE(back, nullptr) << written;
        EXPECT_EQ(jgraphics_image_surface_get_height(back), 3);
        jgraphics_surface_destroy(back);
    }
    EXPECT_EQ(jgraphics_image_surface_writepng(s, "x.png", 12345, 72), ZAV_ERR_GENERIC);  // unknown folder
    EXPECT_EQ(jgraphics_image_surface_writejpeg(nullptr, "x.jpg", folder), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(jgraphics_image_surface_writepng(s, "", folder, 72), ZAV_ERR_INVALID_PTR);
    jgraphics_surface_destroy(s);
}

}  // namespace
