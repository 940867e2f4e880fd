// Error codes and console reporting: texts, routing to boxes, deferred posts.
#include "runtime_support.h"

#include <string>
#include <thread>

#include "kvd_error.h"
#include "kvd_zav.h"
#include "support/boxes.h"

using runtimetest::ConsoleCapture;
using runtimetest::ConsoleLine;

namespace {

// Gives each test a fresh plain object. A test that frees it early must set obj to null, or
// TearDown would free it twice.
class Reporting : public ::testing::Test {
  protected:
    void SetUp() override {
        initialize();
        obj = runtimetest::plain_object("t_errclass");
        // If this fails the test body is skipped but TearDown still runs, which is another reason
        // for its null check.
        ASSERT_NE(obj, nullptr);
    }
    void TearDown() override {
        if (obj) kvd_object_free(obj);
    }
    // Runs deferred work (this test thread is the host's main thread).
    void drain() { zav_run_main_queue(); }
    void *obj = nullptr;
};

TEST_F(Reporting, EachCodePostsItsText) {
    const struct {
        kvd_err code;
        const char *text;
    } cases[] = {
        {KVD_ERR_DUPLICATE, "duplicate"},
        {KVD_ERR_DATA_UNAVAILABLE, "data unavailable for request"},
        {KVD_ERR_GENERIC, "error type unspecified"},
        {KVD_ERR_HW_UNAVAILABLE, "hardware unavailable for request"},
        {KVD_ERR_INVALID_OBJECT, "invalid object"},
        {KVD_ERR_INVALID_INPUT, "invalid input"},
        {KVD_ERR_INVALID_OUTPUT, "invalid output"},
        {KVD_ERR_INVALID_PTR, "invalid pointer"},
        {KVD_ERR_MISMATCH_DIM, "mismatch dim"},
        {KVD_ERR_MISMATCH_PLANE, "mismatch plane"},
        {KVD_ERR_MISMATCH_TYPE, "mismatch type"},
        {KVD_ERR_MATRIX_UNKNOWN, "matrix unknown"},
        {KVD_ERR_OUT_OF_BOUNDS, "out of bounds"},
        {KVD_ERR_OBJECT_BUSY, "object busy"},
        {KVD_ERR_OUT_OF_MEMORY, "out of memory"},
    };
    for (auto &c : cases) {
        // A new capture for each case keeps the count at exactly one line per code.
        ConsoleCapture console;
        kvd_error_code(obj, c.code);
        // Any deferred post must be printed before the lines are read.
        drain();
        auto lines = console.lines();
        ASSERT_EQ(lines.size(), 1u) << c.text;
        EXPECT_EQ(lines[0].kind, ZAV_POST_ERROR);
        // The object is in no box, so there is no owner to show and the class name stays in the
        // text.
        EXPECT_EQ(lines[0].owner, nullptr);
        EXPECT_EQ(lines[0].text, std::string("t_errclass: ") + c.text);
    }
}

TEST_F(Reporting, SilentAndUnknownCodes) {
    ConsoleCapture console;
    // Zero and the suppress code post nothing. The same capture then goes on to collect the
    // unknown codes.
    kvd_error_code(obj, 0);
    kvd_error_code(obj, KVD_ERR_SUPPRESS_OUTPUT);
    drain();
    EXPECT_TRUE(console.lines().empty());
    kvd_error_code(obj, KVD_FOURCC('A', 'B', 'C', 'D'));
    kvd_error_code(obj, (kvd_err)0xC1424344);  // high bit set: printed as a negative value
    drain();
    // An unknown code is shown as four characters and as a signed number: 0x41424344 is
    // 1094861636, and 0xC1424344 is 3242345284 - 4294967296 = -1052622012. The literal is split
    // after \xC1 because B, C and D are hex digits and would be read as part of the escape.
    EXPECT_EQ(console.texts(),
              (std::vector<std::string>{"t_errclass: 'ABCD' (1094861636)",
                                        "t_errclass: '\xC1" "BCD' (-1052622012)"}));
}

TEST_F(Reporting, SymbolPostsAreErrorsOrNormalText) {
    ConsoleCapture console;
    kvd_error_sym(obj, gensym("went wrong"));
    kvd_post_sym(obj, gensym("all fine"));
    drain();
    auto lines = console.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].kind, ZAV_POST_ERROR);
    EXPECT_EQ(lines[0].text, "t_errclass: went wrong");
    EXPECT_EQ(lines[1].kind, ZAV_POST_NORMAL);
    EXPECT_EQ(lines[1].text, "t_errclass: all fine");
}

TEST_F(Reporting, AnObjectInABoxIsNamedByItsBox) {
    void *box = runtimetest::plain_object("t_errbox");
    // Stored as not owned, so freeing the object leaves the box alone; the test frees it at the
    // end.
    ASSERT_EQ(object_obex_storeflags(obj, gensym("#B"), box, ZAV_OBEX_NOT_OWNED), 0);
    // Everything up to and including the class name is cut, then one colon and one blank if
    // present. That is why two blanks leave one, and why "t_errclassX" leaves "X".
    const struct {
        const char *in, *out;
    } cases[] = {
        {"t_errclass: invalid pointer", "invalid pointer"},
        {"t_errclass:invalid pointer", "invalid pointer"},
        {"t_errclass  two blanks", " two blanks"},
        {"t_errclassX", "X"},
        // Only the first occurrence counts, wherever it stands.
        {"in t_errclass: and t_errclass: again", "and t_errclass: again"},
        {"no class name here", "no class name here"},
    };
    for (auto &c : cases) {
        ConsoleCapture console;
        kvd_object_error(obj, "%s", c.in);
        auto lines = console.lines();
        ASSERT_EQ(lines.size(), 1u);
        // The owner is the object itself, although the box is what makes the name redundant.
        EXPECT_EQ(lines[0].owner, obj) << c.in;
        EXPECT_EQ(lines[0].text, c.out) << c.in;
        EXPECT_EQ(lines[0].kind, ZAV_POST_ERROR);
    }
    ConsoleCapture console;
    // The cut works on the finished text, not on the format: "t_errclass: 5" is built first and
    // then becomes "5".
    kvd_object_post(obj, "%s: %d", "t_errclass", 5);
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_EQ(console.lines()[0].kind, ZAV_POST_NORMAL);
    EXPECT_EQ(console.lines()[0].text, "5");
    EXPECT_STREQ(post_class_stroffset(obj, "nothing"), "nothing");
    kvd_object_free(box);
}

TEST_F(Reporting, AWrapperBoxStripsItsOwnClassName) {
    void *wrapper = kvdsupport::layer_box_new();
    ASSERT_EQ(zav_kvd_obex_kvdob_set(wrapper, obj), 0);
    ConsoleCapture console;
    kvd_object_error(obj, "kvdtest_layerbox: t_errclass: bad");
    auto lines = console.lines();
    ASSERT_EQ(lines.size(), 1u);
    // With a wrapper box the owner is the wrapper, and its class name is the one cut. The inner
    // object's name stays.
    EXPECT_EQ(lines[0].owner, wrapper);
    EXPECT_EQ(lines[0].text, "t_errclass: bad");
    object_free(wrapper);
}

// An inner object that outlives its box is no longer shown at it.
TEST_F(Reporting, AFreedWrapperBoxIsNotNamed) {
    void *wrapper = kvdsupport::layer_box_new();
    ASSERT_EQ(zav_kvd_obex_kvdob_set(wrapper, obj), 0);
    // Freed before the report, so the inner object must no longer lead to it. The text then keeps
    // its class name and has no owner.
    object_free(wrapper);
    ConsoleCapture console;
    kvd_object_error(obj, "t_errclass: bad");
    auto lines = console.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].owner, nullptr);
    EXPECT_EQ(lines[0].text, "t_errclass: bad");
}

TEST_F(Reporting, WithoutABoxOrAValidObjectTheTextIsPrintedWhole) {
    kvd_object_header fake = {};  // no validity mark
    // A valid object without a box, no object at all, and a zeroed header that fails the validity
    // check must all be handled alike.
    void *targets[] = {obj, nullptr, &fake};
    for (void *t : targets) {
        ConsoleCapture console;
        kvd_object_error(t, "t_errclass: invalid pointer");
        auto lines = console.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].owner, nullptr);
        EXPECT_EQ(lines[0].text, "t_errclass: invalid pointer");
    }
}

TEST_F(Reporting, LongMessagesAreCutTo2047Characters) {
    // Longer than the limit, so the last 953 characters are lost.
    std::string big(3000, 'a');
    ConsoleCapture console;
    kvd_object_post(nullptr, "%s", big.c_str());
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_EQ(console.lines()[0].text, std::string(2047, 'a'));
}

TEST_F(Reporting, DeferredPostsUseTheirObjectOnlyWhileItLives) {
    void *box = runtimetest::plain_object("t_errbox");
    object_obex_storeflags(obj, gensym("#B"), box, ZAV_OBEX_NOT_OWNED);
    // A copy of the pointer, since obj is set to null below. After the free it serves only as an
    // address to compare.
    void *o = obj;
    ConsoleCapture console;
    // Off the main thread a post waits in the main queue.
    std::thread([o] { kvd_error_code(o, KVD_ERR_MISMATCH_TYPE); }).join();
    // The join guarantees that the post has been queued, yet nothing is printed until the main
    // queue runs.
    EXPECT_TRUE(console.lines().empty());
    zav_run_main_queue();
    std::thread([o] { kvd_error_code(o, KVD_ERR_OUT_OF_BOUNDS); }).join();
    // Freed between queueing and printing, which is the case the second post is about.
    kvd_object_free(obj);
    // Keeps TearDown from freeing the object again.
    obj = nullptr;
    zav_run_main_queue();
    auto lines = console.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].owner, o);
    EXPECT_EQ(lines[0].text, "mismatch type");
    // Formed when asked, printed without an owner once the object is gone.
    EXPECT_EQ(lines[1].owner, nullptr);
    EXPECT_EQ(lines[1].text, "t_errclass: out of bounds");
    kvd_object_free(box);
}

TEST(PlainConsole, CpostAppendsTheLineBreak) {
    initialize();
    ConsoleCapture console;
    kvd_cpost("value %d of %s", 3, "three");
    // Long enough to show that 1500 characters come through whole as a single line.
    std::string big(1500, 'b');
    kvd_cpost("%s", big.c_str());
    EXPECT_EQ(console.texts(), (std::vector<std::string>{"value 3 of three", big}));
}

}  // namespace
