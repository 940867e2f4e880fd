// "read", "write", "importmovie" and "exportmovie": the result lists, the console texts and the
// files they leave.
#include "kvd_bin.h"
#include "wrapper_support.h"

using namespace wrappertest;

namespace {

// Sends file, movie and image messages to wrappers and checks what they answer, along with the
// console lines and the files on disk. be32 builds the reference file kExample, and set_example
// puts the matching cells into a matrix, so a written file can be compared byte for byte. The
// fixture's scratch folder and console capture last for a whole test, so the console is cleared
// wherever only later lines should count.
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// The file expected for a long matrix of one plane and 2 x 1 cells. The sizes count their own
// headers: the matrix chunk is eight 4-byte fields (32) plus 8 bytes of cells, so 40, and with the
// 24 bytes before it the file comes to 64. The leading std::string and those from be32 carry their
// length, so zero bytes are kept.
const std::string kExample = std::string("FORM") + be32(64) + "KVD!" + "FVER" + be32(12) + be32(0x3C93DC80) +
                             "MTRX" + be32(40) + be32(32) + "LONG" + be32(1) + be32(2) + be32(2) + be32(1) +
                             be32(0xFFFFFFFF) + be32(2);

class WrapperFiles : public WrapperTest {
  protected:
    Scratch scratch;
    Console console;
};

// Needs at least 8 bytes of cells, as in a long matrix of one plane and 2 x 1. The values go in
// with the machine's own byte order, not the file's.
void set_example(kvd_matrix *m) {
    int32_t v[2] = {-1, 2};
    std::memcpy(m->data, v, sizeof v);
}

TEST_F(WrapperFiles, WriteThenReadByFullPath) {
    Wrapper out({Y("files_out"), L(1), Y("long"), L(2), L(1)});
    set_example(out.matrix());
    const std::string file = scratch.path("ex.kdm");
    Reply w = call(out.get(), "write", {Y(file)});
    EXPECT_EQ(w.method, 0);
    ASSERT_TRUE(w.list);
    EXPECT_EQ(w.name, file);
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(scratch.get("ex.kdm"), kExample);

    // Made without arguments, so the type and extent checked below have to come from the file.
    Wrapper in;
    Reply r = call(in.get(), "read", {Y(file)});
    EXPECT_EQ(r.method, 0);
    ASSERT_TRUE(r.list);
    EXPECT_EQ(r.name, file);
    EXPECT_EQ(r.status, 1);
    kvd_matrix *m = in.matrix();
    ASSERT_EQ(m->info.type, S("long"));
    ASSERT_EQ(m->info.dim[0], 2);
    EXPECT_EQ(std::memcmp(m->data, out.matrix()->data, 8), 0);
    EXPECT_TRUE(console.lines().empty());
}

// A plain name is written into the folder that was the default when the wrapper was made, and
// read back from there when the search path does not have it.
TEST_F(WrapperFiles, PlainNamesUseTheWrappersFolder) {
    // The scratch folder is the default only while the wrapper is made. It is set back before
    // "write", so the file can land there only through the folder the wrapper kept.
    ASSERT_EQ(path_setdefault(scratch.id(), 0), 0);
    Wrapper w({Y("files_plain"), L(1), Y("long"), L(2), L(1)});
    path_setdefault(0, 0);
    set_example(w.matrix());
    EXPECT_EQ(call(w.get(), "write", {Y("plain.kdm")}).status, 1);
    EXPECT_EQ(scratch.get("plain.kdm"), kExample);
    // Wipes the cells, so that the 2 found below can only come from the file.
    std::memset(w.matrix()->data, 0, 8);
    Reply r = call(w.get(), "read", {Y("plain.kdm")});
    EXPECT_EQ(r.name, "plain.kdm");
    EXPECT_EQ(r.status, 1);
    int32_t v[2];
    std::memcpy(v, w.matrix()->data, 8);
    EXPECT_EQ(v[1], 2);
}

TEST_F(WrapperFiles, ReadFailuresAnswerTheNameAndMinusOne) {
    scratch.put("junk.kdm", "this is no matrix file at all, not even close....");
    Wrapper w({Y("files_fail"), L(1), Y("char"), L(4)});
    kvd_matrix *m = w.matrix();
    // A mark in the first cell: after each failed read it must still be 9, and the extent still 4.
    m->data[0] = 9;
    struct Case {
        std::string name;
        std::string line;
    } cases[] = {
        {scratch.path("nothere.kdm"), "kvd.matrix: can't find file " + scratch.path("nothere.kdm")},
        {"nothere_either.kdm", "kvd.matrix: can't find file nothere_either.kdm"},
        {scratch.path("junk.kdm"), "kvd.matrix: improper file format " + scratch.path("junk.kdm")},
    };
    for (const Case &c : cases) {
        console.clear();
        Reply r = call(w.get(), "read", {Y(c.name)});
        EXPECT_EQ(r.method, 0);
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(console.lines(), Lines{c.line});
        EXPECT_EQ(m->info.dim[0], 4);
        EXPECT_EQ(m->data[0], 9);
    }
}

TEST_F(WrapperFiles, DialogsCancelledAnswerNoneAndZeroQuietly) {
    Wrapper w;
    // No choice is scripted, so both dialogs count as cancelled. "write" goes last because the
    // record fetched below must be the save dialog's.
    for (const char *msg : {"read", "write"}) {
        Reply r = call(w.get(), msg);
        EXPECT_TRUE(r.list) << msg;
        EXPECT_EQ(r.name, "<none>") << msg;
        EXPECT_EQ(r.status, 0) << msg;
    }
    zav_dialog_record rec;
    zav_dialog_last(&rec);
    EXPECT_EQ(rec.kind, ZAV_DIALOG_SAVE);
    EXPECT_STREQ(rec.name, "matrix.kdm");
    ASSERT_EQ(rec.ntypes, 1);
    EXPECT_EQ(rec.types[0], KVD_BIN_FILETYPE);
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(WrapperFiles, DialogChoicesAreWrittenAndRead) {
    Wrapper out({Y("files_dialog"), L(1), Y("long"), L(2), L(1)});
    set_example(out.matrix());
    // The save choice is scripted as a full path with folder 0, the open choice below as a plain
    // name with the folder's id. Both answers carry the name without its folder.
    zav_dialog_script_next(0, scratch.path("chosen.kdm").c_str(), 0, 0);
    Reply w = call(out.get(), "write");
    EXPECT_EQ(w.name, "chosen.kdm");
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(scratch.get("chosen.kdm"), kExample);

    Wrapper in;
    zav_dialog_script_next(0, "chosen.kdm", scratch.id(), 0);
    Reply r = call(in.get(), "read");
    EXPECT_EQ(r.name, "chosen.kdm");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(in.matrix()->info.type, S("long"));
}

TEST_F(WrapperFiles, WriteFailuresAnswerTheNameAndMinusOne) {
    Wrapper flat({Y("files_flat")});
    zav_atom none;
    ASSERT_EQ(object_attr_setvalueof(flat.get(), S("dim"), 0, &none), 0);
    ASSERT_EQ(flat.matrix()->info.dimcount, 0);
    Wrapper syms({Y("files_symbols"), L(1), Y("symbol"), L(2)});
    Wrapper good({Y("files_good"), L(1), Y("char"), L(2)});
    // A matrix the file cannot hold is refused before any file is made.
    struct Case {
        Wrapper *w;
        std::string name;
        std::string line;
        bool created;
    } cases[] = {
        {&flat, scratch.path("flat.kdm"), "kvd.matrix: could not write matrix " + scratch.path("flat.kdm"), false},
        {&syms, scratch.path("syms.kdm"), "kvd.matrix: could not write matrix " + scratch.path("syms.kdm"), false},
        {&flat, scratch.path("no/such/folder.kdm"),
         "kvd.matrix: could not write matrix " + scratch.path("no/such/folder.kdm"), false},
        {&good, scratch.path("no/such/folder.kdm"),
         "kvd.matrix: could not create file " + scratch.path("no/such/folder.kdm"), false},
    };
    // The third case has both an unwritable matrix and a missing folder, and expects the matrix
    // message: the matrix is judged before the file is created. Only the last, whose matrix can be
    // written, gets as far as the file.
    for (const Case &c : cases) {
        console.clear();
        Reply r = call(c.w->get(), "write", {Y(c.name)});
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(console.lines(), Lines{c.line});
        EXPECT_EQ(std::filesystem::exists(c.name), c.created) << c.name;
    }
}

TEST_F(WrapperFiles, WithoutAMatrixNothingIsReadOrWritten) {
    scratch.put("any.kdm", kExample);
    // Both wrappers use one name, and freeing the first leaves the second without a matrix. The
    // file put above is a valid one, so the failed read comes from the missing matrix.
    Wrapper a({Y("files_orphan")}), b({Y("files_orphan")});
    a.reset();
    console.clear();
    Reply r = call(b.get(), "read", {Y(scratch.path("any.kdm"))});
    EXPECT_EQ(r.status, -1);
    Reply w = call(b.get(), "write", {Y(scratch.path("empty.kdm"))});
    EXPECT_EQ(w.status, -1);
    EXPECT_EQ(console.lines(), (Lines{"kvd.matrix: error reading file", "kvd.matrix: error writing file"}));
    EXPECT_FALSE(scratch.exists("empty.kdm"));  // refused before a file is made
    console.clear();
    for (const char *msg : {"importmovie", "exportmovie"}) {
        Reply m = call(b.get(), msg, {Y("clip.mov")});
        EXPECT_EQ(m.method, 0);
        EXPECT_EQ(m.name, "<none>");
        EXPECT_EQ(m.status, 0);
    }
    EXPECT_TRUE(console.lines().empty());
}

// Until a video engine is there, the movie classes cannot be made.
TEST_F(WrapperFiles, MoviesWithoutAVideoEngineAnswerNoneAndZero) {
    Wrapper w({Y("files_movie"), L(4), Y("char"), L(8), L(6)});
    Reply in = call(w.get(), "importmovie", {Y("clip.mov"), L(3)});
    Reply out = call(w.get(), "exportmovie", {Y("clip.mov")});
    for (const Reply &r : {in, out}) {
        EXPECT_TRUE(r.list);
        EXPECT_EQ(r.name, "<none>");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.method, 0);
    }
    EXPECT_EQ(console.lines(),
              (Lines{"kvd.movie: could not load avf video engine", "kvd.record: could not load avf video engine"}));
    EXPECT_EQ(w.matrix()->info.dim[0], 8);
}

}  // namespace

namespace {

// "exportimage" hands its arguments to the matrix's image export: the written file's name (without
// its folder) and 1, or
// "<none>" and 0 when nothing was written (here: a cancelled save dialog).
TEST_F(WrapperFiles, ExportImageAnswersTheWrittenNameOrNone) {
    Wrapper w({Y("files_image"), L(4), Y("char"), L(4), L(3)});
    std::memset(w.matrix()->data, 255, size_t(w.matrix()->info.size));
    const std::string file = scratch.path("shot.png");
    Reply ok = call(w.get(), "exportimage", {Y(file)});
    EXPECT_EQ(ok.method, 0);
    ASSERT_TRUE(ok.list);
    EXPECT_EQ(ok.status, 1);
    EXPECT_EQ(ok.name, "shot.png");
    EXPECT_TRUE(std::filesystem::exists(file));

    // No path and no scripted choice, so the save dialog counts as cancelled.
    Reply cancelled = call(w.get(), "exportimage", {});
    EXPECT_EQ(cancelled.method, 0);
    ASSERT_TRUE(cancelled.list);
    EXPECT_EQ(cancelled.name, "<none>");
    EXPECT_EQ(cancelled.status, 0);
}

}  // namespace
