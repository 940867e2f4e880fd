// "write" over a file that is there: a refused or failed write leaves that file as it was.
#include <filesystem>
#include <set>

#include "kvd_bin.h"
#include "support/file_limit.h"
#include "wrapper_support.h"

using namespace wrappertest;

namespace {

// Checks what a "write" over an existing file leaves behind. SetUp puts a good file into the
// scratch folder; the tests then make a write fail part way, have it refused, let it succeed or
// aim it at a folder, and look at the files afterwards. The last test instead fails allocations
// one by one, to see that an answer which cannot be made is reported on the console.
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// The long 1-plane 2 x 1 matrix of -1, 2.
const std::string kGood = std::string("FORM") + be32(64) + "KVD!" + "FVER" + be32(12) + be32(0x3C93DC80) + "MTRX" +
                          be32(40) + be32(32) + "LONG" + be32(1) + be32(2) + be32(2) + be32(1) + be32(0xFFFFFFFF) +
                          be32(2);

class WrapperKeeps : public WrapperTest {
  protected:
    void SetUp() override {
        WrapperTest::SetUp();
        scratch.put("good.kdm", kGood);
    }
    // The listing also catches a temporary left beside the intact file, so this fits only tests
    // that put nothing else into the folder.
    void expect_untouched() {
        EXPECT_EQ(scratch.get("good.kdm"), kGood);
        EXPECT_EQ(kvdsupport::folder_names(scratch.dir()), std::set<std::string>{"good.kdm"});
    }
    std::string good() const { return scratch.path("good.kdm"); }
    Scratch scratch;
    Console console;
};

TEST_F(WrapperKeeps, FailedWriteLeavesTheGoodFileByteForByte) {
    Wrapper w({Y("keep_big"), L(4), Y("float32"), L(64), L(64)});  // 64 KB of cells
    {
        // 4096 bytes have room for the 56 bytes of header but not for the 65536 of cells, so the
        // write fails part way. The limit holds for the whole process, hence the block that lifts
        // it before the checks.
        kvdsupport::FileSizeLimit limit(4096);
        Reply r = call(w.get(), "write", {Y(good())});
        EXPECT_EQ(r.status, -1);
    }
    EXPECT_EQ(console.lines(), Lines{"kvd.matrix: could not write matrix " + good()});
    expect_untouched();
}

TEST_F(WrapperKeeps, RefusalsTouchNothing) {
    Wrapper symbols({Y("keep_symbols"), L(1), Y("symbol"), L(2)});
    Wrapper dataless({Y("keep_dataless"), L(1), Y("long"), L(2)});
    // A copy with only the flags changed keeps the type and extents, so the missing data is what
    // gets this matrix refused.
    kvd_matrix_info referenced = dataless.matrix()->info;
    referenced.flags = KVD_MATRIX_DATA_REFERENCE;
    ASSERT_EQ(kvd_matrix_setinfo_ex(dataless.matrix(), &referenced), 0);
    ASSERT_EQ(dataless.matrix()->data, nullptr);
    Wrapper gone({Y("keep_gone")}), other({Y("keep_gone")});
    gone.reset();
    console.clear();
    struct Case {
        Wrapper *w;
        std::string line;
    } cases[] = {
        {&symbols, "kvd.matrix: could not write matrix " + good()},
        {&dataless, "kvd.matrix: could not write matrix " + good()},
        {&other, "kvd.matrix: error writing file"},
    };
    for (const Case &c : cases) {
        console.clear();
        Reply r = call(c.w->get(), "write", {Y(good())});
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(console.lines(), Lines{c.line});
        expect_untouched();
    }
}

TEST_F(WrapperKeeps, SuccessfulWriteReplacesTheFileWhole) {
    Wrapper w({Y("keep_char"), L(1), Y("char"), L(3)});
    Reply r = call(w.get(), "write", {Y(good())});
    EXPECT_EQ(r.status, 1);
    const std::string now = scratch.get("good.kdm");
    // 24 bytes of leading chunks, 28 of matrix header (seven 4-byte fields, with one dimension)
    // and 3 of cells make 55. The old file had 64, so a leftover tail of it would show.
    EXPECT_EQ(now.size(), 24u + 28u + 3u);
    EXPECT_EQ(now.substr(36, 4), "CHAR");
    EXPECT_EQ(kvdsupport::folder_names(scratch.dir()), std::set<std::string>{"good.kdm"});
}

TEST_F(WrapperKeeps, AFolderIsNoTarget) {
    std::filesystem::create_directory(scratch.path("sub"));
    Wrapper w({Y("keep_folder"), L(1), Y("char"), L(3)});
    for (const std::string &name : {scratch.path("sub"), scratch.path("sub/")}) {
        console.clear();
        Reply r = call(w.get(), "write", {Y(name)});
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(console.lines(), Lines{"kvd.matrix: could not create file " + name});
    }
    EXPECT_EQ(kvdsupport::folder_names(scratch.path("sub")), std::set<std::string>{});
}

}  // namespace

namespace {

// When the two-atom answer cannot be made, the outcome is not silent: the memory message is posted
// (the operation itself may have succeeded).
TEST_F(WrapperKeeps, AnAnswerThatCannotBeMadeIsReported) {
    Wrapper w({Y("keep_answer"), L(4), Y("char"), L(3), L(2)});
    const std::string kdm = scratch.path("a.kdm"), png = scratch.path("a.png");
    ASSERT_EQ(call(w.get(), "write", {Y(kdm)}).status, 1);
    const struct {
        const char *msg;
        std::string file;
        std::vector<zav_atom> args;
    } cases[] = {{"write", kdm, {Y(kdm)}}, {"read", kdm, {Y(kdm)}}, {"exportimage", png, {Y(png), Y("png")}}};
    for (const auto &c : cases) {
        int silent = 0, reported = 0;
        Reply r;
        // Every allocation fails in turn, until the operation goes through with its answer.
        for (long n = 1; n < 400 && !(r.list && r.status == 1); n++) {
            console.clear();
            // Armed for this one call and switched off right after it, so the checks and the next
            // round run with allocation working.
            zav_test_fail_allocation(n);
            r = call(w.get(), c.msg, c.args);
            zav_test_fail_allocation(0);
            // A list that came back has told the outcome, whatever its status. Without one, the
            // memory line on its own counts as reported, other lines pass as the operation's own
            // failure, and an empty console counts as silent.
            if (r.list) continue;
            const bool said = console.lines() == Lines{"kvd_matrix_wrapper: out of memory"};
            reported += said;
            // Nothing said is only right when the operation itself failed and said so.
            if (!said) silent += console.lines().empty();
        }
        EXPECT_TRUE(r.list && r.status == 1) << c.msg;
        EXPECT_GT(reported, 0) << c.msg;
        EXPECT_EQ(silent, 0) << c.msg;
    }
}

}  // namespace
