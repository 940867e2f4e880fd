// Open files: round trips, positions, truncation, text files and copying, on real files.
#include <unistd.h>

#include <cstring>

#include "file_testutil.h"

using filetest::Scratch;

namespace {

// Runs the sysfile and path calls against real files in a scratch folder that each test gets for
// itself. The fixture turns that folder into the short id the path calls take, and its helpers
// create, open, read, write and query through a handle while checking the result codes. The tests
// compare what the handle reports with the bytes on disk, read back through plain streams that
// don't depend on the calls under test. Each such read comes after the handle is closed, so the
// order of close and compare matters.
const zav_fourcc kText = ZAV_FOURCC('T', 'E', 'X', 'T');

class Files : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so the folder starts empty and the id belongs to
    // this test alone.
    void SetUp() override { dir = s.id(); }
    // A failed create is reported but doesn't stop the test, so a caller that can't go on without
    // a handle has to assert it itself.
    zav_filehandle create(const char *name) {
        zav_filehandle fh = nullptr;
        EXPECT_EQ(path_createsysfile(name, dir, kText, &fh), 0) << name;
        return fh;
    }
    zav_filehandle open(const char *name, short perm) {
        zav_filehandle fh = nullptr;
        EXPECT_EQ(path_opensysfile(name, dir, &fh, perm), 0) << name;
        return fh;
    }
    // Starting from -1 keeps a call that fails without storing anything from looking like a valid
    // position 0.
    static long pos(zav_filehandle fh) {
        long p = -1;
        EXPECT_EQ(sysfile_getpos(fh, &p), 0);
        return p;
    }
    static long eof(zav_filehandle fh) {
        long n = -1;
        EXPECT_EQ(sysfile_geteof(fh, &n), 0);
        return n;
    }
    // The count goes in as the bytes offered and comes back as the bytes moved, so both it and the
    // result code are checked. A failed ASSERT leaves only this function; the calling test carries
    // on.
    static void put(zav_filehandle fh, const std::string &bytes) {
        long n = long(bytes.size());
        ASSERT_EQ(sysfile_write(fh, &n, bytes.data()), 0);
        ASSERT_EQ(n, long(bytes.size()));
    }
    // Gives back just the bytes that were moved: the buffer is made for `want` and then cut to the
    // returned count. With `err` the code is passed on unchecked, for reads that are meant to
    // fail; without it the code must be 0. The count has to come back as 0 or more even on
    // failure, since it becomes the new size.
    static std::string get(zav_filehandle fh, long want, zav_err *err = nullptr) {
        std::string buf(size_t(want), '\0');
        long n = want;
        zav_err e = sysfile_read(fh, &n, buf.data());
        if (err) *err = e;
        else EXPECT_EQ(e, 0);
        buf.resize(size_t(n));
        return buf;
    }

    Scratch s;
    short dir = 0;
};

TEST_F(Files, WriteReadRoundTripWithBinaryBytes) {
    std::string bytes;
    // 7 is odd, so the low byte runs through all 256 values before repeating; carriage returns and
    // line feeds are among them, and a stray text conversion would show.
    for (int i = 0; i < 70000; ++i) bytes += char(i * 7);  // zeros included, more than one block
    zav_filehandle fh = create("data.kdm");
    ASSERT_NE(fh, nullptr);
    put(fh, bytes);
    EXPECT_EQ(pos(fh), 70000);
    EXPECT_EQ(eof(fh), 70000);
    ASSERT_EQ(sysfile_close(fh), 0);
    EXPECT_EQ(s.read("data.kdm"), bytes);

    fh = open("data.kdm", ZAV_READ_PERM);
    ASSERT_NE(fh, nullptr);
    EXPECT_EQ(get(fh, 70000), bytes);
    // At the end a read moves nothing and is no error; a short read says how much it moved.
    EXPECT_EQ(get(fh, 10), "");
    // Three before the end of 70000 is 69997, so a read of 10 gets the last 3 bytes and still
    // succeeds.
    ASSERT_EQ(sysfile_setpos(fh, ZAV_SYSFILE_FROMEOF, -3), 0);
    EXPECT_EQ(get(fh, 10), bytes.substr(69997));
    EXPECT_EQ(sysfile_close(fh), 0);
}

TEST_F(Files, PositionsFromStartMarkAndEnd) {
    zav_filehandle fh = create("pos.txt");
    put(fh, "0123456789");
    // The rows share one handle and depend on their order, each mark-relative row starting where
    // the row before it stopped: 4, then 4 + 3 = 7, then 7 - 2 = 5. The end-relative rows count
    // from 10, giving 9 and 15.
    struct Case {
        long mode, offset, expect;
        bool ok;
    } cases[] = {
        {ZAV_SYSFILE_FROMSTART, 4, 4, true},  {ZAV_SYSFILE_FROMMARK, 3, 7, true},
        {ZAV_SYSFILE_FROMMARK, -2, 5, true},  {ZAV_SYSFILE_FROMEOF, -1, 9, true},
        {ZAV_SYSFILE_FROMEOF, 5, 15, true},   // past the end is allowed
        {ZAV_SYSFILE_FROMSTART, -1, 15, false}, {ZAV_SYSFILE_FROMMARK, -100, 15, false},
        {0, 0, 15, false},                    // no such mode
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sysfile_setpos(fh, c.mode, c.offset) == 0, c.ok) << c.mode << " " << c.offset;
        // Checked for refused rows too: a refused move must leave the position at 15.
        EXPECT_EQ(pos(fh), c.expect) << c.mode << " " << c.offset;
    }
    // Writing past the end fills the gap with zeros.
    put(fh, "X");
    EXPECT_EQ(eof(fh), 16);
    sysfile_close(fh);
    // Ten digits, five filler zeros and the X at offset 15 make 16 bytes. The explicit length is
    // needed because the literal contains zeros.
    EXPECT_EQ(s.read("pos.txt"), std::string("0123456789\0\0\0\0\0X", 16));
}

TEST_F(Files, SetEofCutsAndExtendsWithoutMovingThePosition) {
    zav_filehandle fh = create("cut.txt");
    put(fh, "a long old text");
    ASSERT_EQ(sysfile_seteof(fh, 6), 0);
    EXPECT_EQ(eof(fh), 6);
    // The 15 bytes written left the position at 15, and it stays there although the file now ends
    // at 6.
    EXPECT_EQ(pos(fh), 15);
    EXPECT_NE(sysfile_seteof(fh, -5), 0);
    EXPECT_EQ(eof(fh), 6);
    // Growing from 6 to 8 adds two zero bytes, not the old text that was cut off.
    ASSERT_EQ(sysfile_seteof(fh, 8), 0);
    sysfile_close(fh);
    EXPECT_EQ(s.read("cut.txt"), std::string("a long\0\0", 8));

    // The writer's pattern: write, take the position as the end, so an older longer file is cut.
    s.write("again.txt", "0123456789abcdef");
    fh = open("again.txt", ZAV_READWRITE_PERM);
    put(fh, "new");
    // Opening for read and write keeps the old 16 bytes, so without this cut at position 3 the
    // file would read "new3456789abcdef".
    ASSERT_EQ(sysfile_seteof(fh, pos(fh)), 0);
    sysfile_close(fh);
    EXPECT_EQ(s.read("again.txt"), "new");
}

TEST_F(Files, CreateEmptiesAnExistingFile) {
    s.write("old.txt", "previous contents");
    zav_filehandle fh = create("old.txt");
    EXPECT_EQ(eof(fh), 0);
    put(fh, "x");
    sysfile_close(fh);
    EXPECT_EQ(s.read("old.txt"), "x");
}

TEST_F(Files, PermissionsAndRefusedOpens) {
    s.write("ro.txt", "abc");
    s.mkdir("folder");
    zav_filehandle fh = open("ro.txt", ZAV_READ_PERM);
    long n = 1;
    EXPECT_NE(sysfile_write(fh, &n, "z"), 0);
    // A refused write also has to set the count to 0, so a caller that looks only at the count
    // isn't misled.
    EXPECT_EQ(n, 0);
    EXPECT_NE(sysfile_seteof(fh, 0), 0);
    sysfile_close(fh);
    EXPECT_EQ(s.read("ro.txt"), "abc");

    fh = open("ro.txt", ZAV_WRITE_PERM);
    zav_err err;
    // Passing `err` keeps the helper from failing the test; the empty result shows that the count
    // came back as 0.
    EXPECT_EQ(get(fh, 3, &err), "");
    EXPECT_NE(err, 0);
    sysfile_close(fh);

    // "../ro.txt" and the last row both point at a file that exists, so they are refused for
    // climbing out of the folder and for the bad id, not because the file is missing.
    struct Case {
        const char *name;
        short path;
    } refused[] = {
        {"missing.txt", dir}, {"folder", dir}, {"", dir}, {"../ro.txt", s.id("folder")},
        {"ro.txt", -30000},
    };
    for (const auto &c : refused) {
        // Starts as a non-null dummy, so the null check below proves that the refused open stored
        // null itself.
        zav_filehandle bad = reinterpret_cast<zav_filehandle>(1);
        EXPECT_NE(path_opensysfile(c.name, c.path, &bad, ZAV_READ_PERM), 0) << c.name;
        EXPECT_EQ(bad, nullptr) << c.name;
    }
    zav_filehandle bad = nullptr;
    // Creating a file doesn't create the folders on the way to it.
    EXPECT_NE(path_createsysfile("nofolder/new.txt", dir, kText, &bad), 0);
    EXPECT_NE(path_createsysfile("../escape.txt", s.id("folder"), kText, &bad), 0);
    EXPECT_NE(path_opensysfile("ro.txt", dir, &bad, 7), 0);
    EXPECT_EQ(bad, nullptr);

    // A full path names its file whatever the folder.
    fh = nullptr;
    // Uses the same id that was refused above, so success shows the id is not consulted for a full
    // path.
    ASSERT_EQ(path_opensysfile(s.path("ro.txt").c_str(), -30000, &fh, ZAV_READ_PERM), 0);
    sysfile_close(fh);
}

TEST_F(Files, NullArgumentsAreRefused) {
    long n = 0;
    char c;
    // The other arguments are valid in this group, so the null handle alone has to cause the
    // error.
    EXPECT_NE(sysfile_read(nullptr, &n, &c), 0);
    EXPECT_NE(sysfile_write(nullptr, &n, &c), 0);
    EXPECT_NE(sysfile_geteof(nullptr, &n), 0);
    EXPECT_NE(sysfile_seteof(nullptr, 0), 0);
    EXPECT_NE(sysfile_getpos(nullptr, &n), 0);
    EXPECT_NE(sysfile_setpos(nullptr, ZAV_SYSFILE_FROMSTART, 0), 0);
    EXPECT_NE(sysfile_close(nullptr), 0);
    zav_filehandle fh = create("n.txt");
    n = 4;
    EXPECT_NE(sysfile_read(fh, &n, nullptr), 0);
    // A negative count must be refused before the buffer is touched, as it is a single byte.
    n = -1;
    EXPECT_NE(sysfile_write(fh, &n, &c), 0);
    EXPECT_NE(sysfile_read(fh, nullptr, &c), 0);
    sysfile_close(fh);
}

TEST_F(Files, TextFilesConvertLineBreaks) {
    // Holds one break of each kind. The "\r\n" pair has to count as one break, or the converted
    // text would gain an empty line.
    const std::string mixed = "a\r\nb\rc\nd";
    struct Case {
        long flags;
        std::string text;
    } cases[] = {
        {0, mixed},
        {ZAV_TEXT_LB_NATIVE, "a\nb\nc\nd"},
        {ZAV_TEXT_LB_UNIX, "a\nb\nc\nd"},
        {ZAV_TEXT_LB_MAC, "a\rb\rc\rd"},
        {ZAV_TEXT_LB_PC, "a\r\nb\r\nc\r\nd"},
        {ZAV_TEXT_LB_UNIX | ZAV_TEXT_NULL_TERMINATE, std::string("a\nb\nc\nd\0", 8)},
    };
    s.write("in.txt", mixed);
    for (const auto &c : cases) {
        zav_filehandle fh = open("in.txt", ZAV_READ_PERM);
        // Starts with no bytes, so the read has to size the handle itself. The size is compared as
        // well, which is how the terminating zero gets counted: 7 characters plus 1 is 8.
        zav_handle h = sysmem_newhandle(0);
        ASSERT_EQ(sysfile_readtextfile(fh, h, 0, c.flags), 0);
        EXPECT_EQ(std::string(*h, size_t(sysmem_handlesize(h))), c.text) << c.flags;
        sysmem_freehandle(h);
        sysfile_close(fh);

        // Writing converts the same way; the handle's text ends at its first zero byte.
        fh = create("out.txt");
        h = sysmem_newhandle(long(mixed.size() + 4));
        // Puts 8 bytes of text, a zero and "zz" into a 12-byte handle; "zz" in the output would
        // mean the handle's size was taken as the text length.
        std::memcpy(*h, (mixed + std::string("\0zz", 3)).data(), mixed.size() + 3);
        ASSERT_EQ(sysfile_writetextfile(fh, h, c.flags & ~long(ZAV_TEXT_NULL_TERMINATE)), 0);
        sysmem_freehandle(h);
        sysfile_close(fh);
        std::string expect = c.text;
        // The terminate flag is masked out of the write above, so the zero this row expects from
        // reading is dropped here.
        if (c.flags & ZAV_TEXT_NULL_TERMINATE) expect.pop_back();
        EXPECT_EQ(s.read("out.txt"), expect) << c.flags;
    }
}

TEST_F(Files, TextReadStartsAtThePositionAndHonoursMaxlen) {
    s.write("t.txt", "header|body text");
    zav_filehandle fh = open("t.txt", ZAV_READ_PERM);
    // "header|" is 7 bytes long, so offset 7 is the "b" of "body".
    ASSERT_EQ(sysfile_setpos(fh, ZAV_SYSFILE_FROMSTART, 7), 0);
    // Deliberately larger than the text: the read must shrink the handle to 4 bytes.
    zav_handle h = sysmem_newhandle(100);
    ASSERT_EQ(sysfile_readtextfile(fh, h, 4, 0), 0);
    EXPECT_EQ(std::string(*h, size_t(sysmem_handlesize(h))), "body");
    // A maxlen of 0 means no limit. The limited read stopped at offset 11, so this one takes the
    // rest from there.
    ASSERT_EQ(sysfile_readtextfile(fh, h, 0, 0), 0);
    EXPECT_EQ(std::string(*h, size_t(sysmem_handlesize(h))), " text");
    ASSERT_EQ(sysfile_readtextfile(fh, h, 0, 0), 0);  // at the end: an empty text
    EXPECT_EQ(sysmem_handlesize(h), 0);
    sysmem_freehandle(h);
    sysfile_close(fh);
}

TEST_F(Files, SpoolcopyCopiesFromPositionToPosition) {
    s.write("src.bin", "0123456789");
    zav_filehandle src = open("src.bin", ZAV_READ_PERM);
    zav_filehandle dst = create("dst.bin");
    put(dst, "==");
    ASSERT_EQ(sysfile_setpos(src, ZAV_SYSFILE_FROMSTART, 2), 0);
    // Copies "23456" from offset 2 to just after the "==", and both positions move on by 5.
    ASSERT_EQ(sysfile_spoolcopy(src, dst, 5), 0);
    EXPECT_EQ(pos(src), 7);
    // Fewer bytes than asked: what there is gets copied, and the copy fails.
    EXPECT_NE(sysfile_spoolcopy(src, dst, 10), 0);
    EXPECT_NE(sysfile_spoolcopy(src, dst, -1), 0);
    EXPECT_NE(sysfile_spoolcopy(dst, src, 1), 0);  // src is read-only
    sysfile_close(src);
    sysfile_close(dst);
    EXPECT_EQ(s.read("dst.bin"), "==23456789");
}

TEST_F(Files, FileInfoGivesTypeSizeAndKind) {
    s.write("pic.png", "12345");
    s.mkdir("sub");
    ASSERT_EQ(symlink(s.path("pic.png").c_str(), s.path("link.png").c_str()), 0);
    zav_fileinfo info;
    ASSERT_EQ(path_fileinfo("pic.png", dir, &info), 0);
    // The content isn't PNG data, so the type can come only from the extension, padded with a
    // space to four characters.
    EXPECT_EQ(info.type, ZAV_FOURCC('P', 'N', 'G', ' '));
    EXPECT_EQ(info.size, 5);
    EXPECT_EQ(info.flags, 0);
    EXPECT_GT(info.modified, 0);
    ASSERT_EQ(path_fileinfo("sub", dir, &info), 0);
    EXPECT_EQ(info.type, ZAV_FILETYPE_FOLDER);
    EXPECT_EQ(info.flags, ZAV_FILEINFO_FOLDER);
    ASSERT_EQ(path_fileinfo("link.png", dir, &info), 0);
    EXPECT_EQ(info.flags, ZAV_FILEINFO_ALIAS);
    EXPECT_NE(path_fileinfo("none.png", dir, &info), 0);
    EXPECT_NE(path_fileinfo("../x", s.id("sub"), &info), 0);
}

// The collective copy pattern: open, read the type, create in the temp folder, copy, close.
TEST_F(Files, CopyIntoTheTempFolder) {
    s.write("still.png", "PNGDATA");
    zav_filehandle src = open("still.png", ZAV_READ_PERM);
    zav_fileinfo info;
    ASSERT_EQ(path_fileinfo("still.png", dir, &info), 0);
    short tmp = path_tempfolder();
    zav_filehandle dst = nullptr;
    ASSERT_EQ(path_createsysfile("still.png", tmp, info.type, &dst), 0);
    long size = 0;
    ASSERT_EQ(sysfile_geteof(src, &size), 0);
    // The source hasn't been read yet, so its position is 0 and its full size of 7 covers the
    // whole file.
    ASSERT_EQ(sysfile_spoolcopy(src, dst, size), 0);
    sysfile_close(src);
    sysfile_close(dst);
    char full[ZAV_MAX_PATH_CHARS];
    ASSERT_EQ(path_topathname(tmp, "still.png", full), 0);
    std::ifstream f(full, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "PNGDATA");
}

}  // namespace
