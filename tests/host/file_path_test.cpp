// Search path, path ids and path names.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "file_testutil.h"

using filetest::Scratch;

namespace {

// Checks how file names are turned into folder ids and back, and which files a bare name can
// reach. The search path tests build a real folder tree, put two of its folders on the path and
// look names up through one helper, which presets the outputs so that an untouched one can be
// recognised. The remaining tests call the conversion functions directly. The search path and the
// default folder belong to the whole process, so tests that change them in this process set them
// back.
const zav_fourcc kKdm = ZAV_FOURCC('K', 'v', 'D', '!');
const zav_fourcc kText = ZAV_FOURCC('T', 'E', 'X', 'T');
const zav_fourcc kPng = ZAV_FOURCC('P', 'N', 'G', ' ');

// A search path of two folders, "a" and "b", with "outside" beside them and not on the path.
class SearchPath : public ::testing::Test {
protected:
    void SetUp() override {
        a = s.mkdir("a");
        b = s.mkdir("b");
        s.mkdir("outside");
        s.mkdir("a/sub");
        // Folders are separated by colons and searched in this order, so a comes before b.
        zav_searchpath_set((a + ":" + b).c_str());
    }
    void TearDown() override { zav_searchpath_set(nullptr); }

    // locatefile on a copy of the name; answers the status and fills the outputs.
    zav_err locate(const std::string &name, std::string *leaf = nullptr, short *vol = nullptr,
                   zav_fourcc *type = nullptr, const zav_fourcc *types = nullptr,
                   short ntypes = 0) {
        // locatefile_extended writes the bare file name back into its argument, so it needs a
        // writable buffer.
        char buf[ZAV_MAX_PATH_CHARS];
        std::snprintf(buf, sizeof buf, "%s", name.c_str());
        // Folder ids are negative, so 12345 cannot be mistaken for a real result.
        short v = 12345;
        zav_fourcc t = 0xdeadbeef;
        zav_err r = locatefile_extended(buf, &v, &t, types, ntypes);
        // Copied on failure as well, which lets a test see that the name was left alone.
        if (leaf) *leaf = buf;
        if (vol) *vol = v;
        if (type) *type = t;
        return r;
    }

    Scratch s;
    std::string a, b;
};

TEST_F(SearchPath, FindsOnlyFilesInTheSearchFolders) {
    s.write("a/one.txt", "1");
    s.write("b/two.kdm", "2");
    s.write("outside/three.txt", "3");
    s.write("a/sub/four.txt", "4");

    short vol;
    zav_fourcc type;
    ASSERT_EQ(locate("one.txt", nullptr, &vol, &type), 0);
    EXPECT_EQ(vol, s.id("a"));
    EXPECT_EQ(type, kText);
    ASSERT_EQ(locate("two.kdm", nullptr, &vol, &type), 0);
    EXPECT_EQ(vol, s.id("b"));
    EXPECT_EQ(type, kKdm);

    // Not on the path, and the path's subfolders are not searched.
    EXPECT_NE(locate("three.txt"), 0);
    EXPECT_NE(locate("four.txt"), 0);
    EXPECT_NE(locate("missing.txt"), 0);

    // A name through a subfolder finds it, and gives that subfolder and the bare name.
    std::string leaf;
    ASSERT_EQ(locate("sub/four.txt", &leaf, &vol), 0);
    EXPECT_EQ(leaf, "four.txt");
    EXPECT_EQ(vol, s.id("a/sub"));
}

TEST_F(SearchPath, EarlierFolderWinsAndAddAppends) {
    s.write("a/same.txt", "a");
    s.write("b/same.txt", "b");
    s.write("outside/late.txt", "x");
    short vol;
    // Both folders hold same.txt, and the first one listed decides.
    ASSERT_EQ(locate("same.txt", nullptr, &vol), 0);
    EXPECT_EQ(vol, s.id("a"));

    EXPECT_NE(locate("late.txt"), 0);
    ASSERT_EQ(zav_searchpath_add(s.path("outside").c_str()), 0);
    ASSERT_EQ(locate("late.txt", nullptr, &vol), 0);
    EXPECT_EQ(vol, s.id("outside"));

    // An empty string leaves no folders to search, so same.txt is no longer found although it is
    // still on disk.
    zav_searchpath_set("");
    EXPECT_NE(locate("same.txt"), 0);
}

TEST_F(SearchPath, NamesMayNotClimbOutOfTheirFolder) {
    s.write("outside/secret.txt", "x");
    s.write("a/sub/in.txt", "x");
    // The secret file exists, so its refusal comes from the climbing and not from a missing file.
    // The second name starts inside sub, but its two ".." steps lead above the search folder.
    for (const char *name : {"../outside/secret.txt", "sub/../../outside/secret.txt", "..",
                             "sub/..", ""}) {
        EXPECT_NE(locate(name), 0) << name;
    }
    // "." segments and doubled slashes stay inside.
    EXPECT_EQ(locate("./sub//in.txt"), 0);
}

TEST_F(SearchPath, FullPathNamesTheFileDirectly) {
    std::string full = s.write("outside/direct.png", "x");
    std::string leaf;
    short vol;
    zav_fourcc type;
    // The folder is not on the search path, yet a full path reaches it and still yields a bare
    // name and a folder id.
    ASSERT_EQ(locate(full, &leaf, &vol, &type), 0);
    EXPECT_EQ(leaf, "direct.png");
    EXPECT_EQ(vol, s.id("outside"));
    EXPECT_EQ(type, kPng);
    // A full path may go through "..": it names its file by design.
    ASSERT_EQ(locate(s.path("a/../outside/direct.png"), nullptr, &vol), 0);
    EXPECT_EQ(vol, s.id("outside"));
    EXPECT_NE(locate(s.path("outside/none.png")), 0);
}

TEST_F(SearchPath, TypeListFiltersFilesAndFindsFolders) {
    s.write("a/m.kdm", "x");
    s.write("a/m.png", "x");
    s.write("a/plain", "x");
    const zav_fourcc kdm[] = {kKdm};
    const zav_fourcc fold[] = {ZAV_FILETYPE_FOLDER};

    EXPECT_EQ(locate("m.kdm", nullptr, nullptr, nullptr, kdm, 1), 0);
    EXPECT_NE(locate("m.png", nullptr, nullptr, nullptr, kdm, 1), 0);
    // Without an extension there is no type to exclude it.
    zav_fourcc type;
    // The type comes out as 0, and the list only rejects files whose type is known and different,
    // as with m.png above.
    ASSERT_EQ(locate("plain", nullptr, nullptr, &type, kdm, 1), 0);
    EXPECT_EQ(type, 0u);

    // Folders only for 'fold', which gives the folder's own id and leaves the name alone.
    EXPECT_NE(locate("sub"), 0);
    // The filter works in both directions: asking for folders does not return a file.
    EXPECT_NE(locate("m.kdm", nullptr, nullptr, nullptr, fold, 1), 0);
    std::string leaf;
    short vol;
    ASSERT_EQ(locate("sub", &leaf, &vol, &type, fold, 1), 0);
    // For a file the id is that of the containing folder, but here it is the id of sub itself and
    // not of a.
    EXPECT_EQ(vol, s.id("a/sub"));
    EXPECT_EQ(type, ZAV_FILETYPE_FOLDER);
    EXPECT_EQ(leaf, "sub");
    ASSERT_EQ(locate(s.path("outside"), nullptr, &vol, nullptr, fold, 1), 0);
    EXPECT_EQ(vol, s.id("outside"));
}

TEST_F(SearchPath, NotFoundLeavesOutputsAndNullOutputsAreAllowed) {
    s.write("a/x.txt", "x");
    std::string leaf;
    short vol;
    zav_fourcc type;
    EXPECT_NE(locate("nope.txt", &leaf, &vol, &type), 0);
    EXPECT_EQ(leaf, "nope.txt");
    EXPECT_EQ(vol, 12345);
    EXPECT_EQ(type, 0xdeadbeefu);
    char name[] = "x.txt";
    EXPECT_EQ(locatefile_extended(name, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_NE(locatefile_extended(nullptr, nullptr, nullptr, nullptr, 0), 0);
}

TEST(SearchPathEnvironment, ReadUntilTheProgramSetsIt) {
    // A fresh process, in which nothing has set the search path yet.
    std::string style = ::testing::FLAGS_gtest_death_test_style;
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    Scratch s;
    s.write("envfile.txt", "x");
    // The child exits with 0 only if the file is found through the variable and then no longer
    // found once the path is set. Both changes stay in the child process.
    EXPECT_EXIT(
        {
            setenv("ZAV_SEARCH_PATH", ("/nonexistent:" + s.dir()).c_str(), 1);
            char name[64] = "envfile.txt";
            bool found = locatefile_extended(name, nullptr, nullptr, nullptr, 0) == 0;
            zav_searchpath_set("/nonexistent");
            bool after = locatefile_extended(name, nullptr, nullptr, nullptr, 0) == 0;
            std::exit(found && !after ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    ::testing::FLAGS_gtest_death_test_style = style;
}

TEST(PathIds, FoldersKeepOneNegativeIdAndZeroIsTheDefault) {
    Scratch s;
    s.mkdir("x");
    short x = s.id("x");
    EXPECT_LT(x, 0);
    EXPECT_EQ(s.id("x"), x);
    EXPECT_NE(s.id(), x);

    char out[ZAV_MAX_PATH_CHARS];
    short before = path_getdefault();
    ASSERT_EQ(path_setdefault(x, 0), 0);
    EXPECT_EQ(path_getdefault(), x);
    // Id 0 is resolved through the current default, so the name lands in x.
    ASSERT_EQ(path_topotentialname(0, "f.txt", out), 0);
    EXPECT_EQ(std::string(out), s.path("x/f.txt"));
    ASSERT_EQ(path_setdefault(0, 0), 0);  // back to the current directory
    // An empty name gives the folder itself, without a trailing slash.
    ASSERT_EQ(path_topotentialname(0, "", out), 0);
    EXPECT_EQ(std::string(out), std::filesystem::current_path().string());
    // Holds because nothing else has left a different default behind: 0 restores the state the
    // test started from.
    EXPECT_EQ(path_getdefault(), before);

    // An id that was never handed out is refused, and so is 5, since positive numbers are not
    // folder ids.
    EXPECT_NE(path_setdefault(-30000, 0), 0);
    EXPECT_NE(path_setdefault(5, 0), 0);
    EXPECT_NE(path_topotentialname(-30000, "f", out), 0);
}

TEST(PathNames, ToAndFromFullPaths) {
    Scratch s;
    s.mkdir("d");
    s.write("d/here.txt", "x");
    short d = s.id("d");
    char out[ZAV_MAX_PATH_CHARS];

    ASSERT_EQ(path_topathname(d, "here.txt", out), 0);
    EXPECT_EQ(std::string(out), s.path("d/here.txt"));
    EXPECT_NE(path_topathname(d, "absent.txt", out), 0);  // must exist
    // Unlike path_topathname, this call accepts a file that does not exist yet, which is what
    // saving a new file needs.
    ASSERT_EQ(path_topotentialname(d, "absent.txt", out), 0);
    EXPECT_EQ(std::string(out), s.path("d/absent.txt"));
    ASSERT_EQ(path_topathname(d, nullptr, out), 0);
    EXPECT_EQ(std::string(out), s.path("d"));
    // Not requiring the file to exist does not relax the rule against climbing out of the folder.
    EXPECT_NE(path_topotentialname(d, "../escape", out), 0);

    short p = 0;
    char file[ZAV_MAX_FILENAME_CHARS];
    // The folder must exist but the file need not, so new.kdm resolves to the id of d plus its
    // name.
    ASSERT_EQ(path_frompotentialpathname(s.path("d/new.kdm").c_str(), &p, file), 0);
    EXPECT_EQ(p, d);
    EXPECT_STREQ(file, "new.kdm");
    // With a trailing slash the whole text is the folder and the file part comes back empty.
    ASSERT_EQ(path_frompotentialpathname((s.path("d") + "/").c_str(), &p, file), 0);
    EXPECT_EQ(p, d);
    EXPECT_STREQ(file, "");
    // Only full paths with an existing folder resolve.
    EXPECT_NE(path_frompotentialpathname("new.kdm", &p, file), 0);
    EXPECT_NE(path_frompotentialpathname("d/new.kdm", &p, file), 0);
    EXPECT_NE(path_frompotentialpathname(s.path("nofolder/new.kdm").c_str(), &p, file), 0);
    // The folder exists here, so it is the 600-character file name that gets refused.
    std::string longname = s.path(std::string(600, 'n'));
    EXPECT_NE(path_frompotentialpathname(longname.c_str(), &p, file), 0);
}

TEST(PathNames, SplitAndConform) {
    struct Case {
        const char *in, *folder, *file;
    } cases[] = {
        {"/a/b/c.txt", "/a/b", "c.txt"},
        {"c.txt", "", "c.txt"},
        {"/c.txt", "/", "c.txt"},
        {"/a/b/", "/a/b", ""},
    };
    for (const auto &c : cases) {
        char folder[ZAV_MAX_PATH_CHARS], file[ZAV_MAX_FILENAME_CHARS];
        // The split is made on the text alone, at the last slash; /a/b need not exist. The slash
        // is dropped from the folder except for the root, where "/c.txt" gives "/".
        ASSERT_EQ(path_splitnames(c.in, folder, file), 0) << c.in;
        EXPECT_STREQ(folder, c.folder) << c.in;
        EXPECT_STREQ(file, c.file) << c.in;
    }

    char out[ZAV_MAX_PATH_CHARS];
    // The doubled slash collapses, "." disappears and "c/.." cancels out, which leaves /a/b/d.txt.
    ASSERT_EQ(path_nameconform("/a//b/./c/../d.txt", out, ZAV_PATH_STYLE_SLASH, ZAV_PATH_TYPE_BOOT), 0);
    EXPECT_STREQ(out, "/a/b/d.txt");
    std::strcpy(out, "/x/./y");
    // Input and output are the same buffer, so conforming a name in place must work.
    ASSERT_EQ(path_nameconform(out, out, ZAV_PATH_STYLE_NATIVE, ZAV_PATH_TYPE_ABSOLUTE), 0);
    EXPECT_STREQ(out, "/x/y");
    // A relative name is completed with the current directory.
    ASSERT_EQ(path_nameconform("rel.txt", out, ZAV_PATH_STYLE_SLASH, ZAV_PATH_TYPE_BOOT), 0);
    EXPECT_EQ(std::string(out), (std::filesystem::current_path() / "rel.txt").string());
}

TEST(PathNames, FileTypesFollowExtensions) {
    struct Case {
        const char *name;
        zav_fourcc type;
    } cases[] = {
        {"m.kdm", kKdm}, {"M.KDM", kKdm}, {"a.txt", kText}, {"doc.xml", kText},
        {"p.png", kPng}, {"p.jpeg", ZAV_FOURCC('J', 'P', 'E', 'G')}, {"p.JPG", ZAV_FOURCC('J', 'P', 'E', 'G')},
        {"t.tiff", ZAV_FOURCC('T', 'I', 'F', 'F')}, {"noext", 0}, {"dir.png/file", 0}, {"x.unknown", 0},
    };
    // Case does not matter, and only the last path component counts: "dir.png/file" has no
    // extension and gives 0.
    for (const auto &c : cases) EXPECT_EQ(zav_filetype_from_name(c.name), c.type) << c.name;
    EXPECT_STREQ(zav_filetype_extension(kKdm), ".kdm");
    // Both .jpeg and .jpg map to this type, so the way back has to settle on one of them.
    EXPECT_STREQ(zav_filetype_extension(ZAV_FOURCC('J', 'P', 'E', 'G')), ".jpg");
    // An unknown type gives an empty string and not null, so the result can be used as text
    // directly.
    EXPECT_STREQ(zav_filetype_extension(ZAV_FOURCC('?', '?', '?', '?')), "");
}

TEST(PathIds, TempFolderIsPrivateAndStable) {
    short t = path_tempfolder();
    ASSERT_NE(t, 0);
    // Asking again returns the same id, so callers can fetch it each time without making another
    // folder.
    EXPECT_EQ(path_tempfolder(), t);
    char out[ZAV_MAX_PATH_CHARS];
    ASSERT_EQ(path_topathname(t, "", out), 0);
    struct stat st;
    ASSERT_EQ(stat(out, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask 077 covers the group and other bits: mode 0700 leaves 0, while 0755 would leave 055
    // and fail.
    EXPECT_EQ(st.st_mode & 077, 0u);  // not open to other users
}

}  // namespace
