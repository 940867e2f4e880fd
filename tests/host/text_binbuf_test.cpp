// Message buffers: parsing text into messages and sending each to the object bound to its first
// word.
#include <cstring>
#include <random>

#include "file_testutil.h"

using filetest::Got;
using filetest::is_float;
using filetest::is_long;
using filetest::is_sym;
using filetest::Receivers;
using filetest::S;
using filetest::Scratch;

namespace {

std::vector<Got> eval_text(const std::string &text, long argc = 0, zav_atom *argv = nullptr,
                           void *target = nullptr) {
    // The log is shared by the receivers and outlives a single call, so it is emptied first to
    // hold this text's messages alone. The checks below use EXPECT because ASSERT needs a function
    // that returns void.
    Receivers::log().clear();
    zav_binbuf *b = binbuf_new();
    EXPECT_NE(b, nullptr);
    // The length is passed explicitly so that zero bytes inside the text are parsed too.
    EXPECT_EQ(binbuf_text(b, text.data(), long(text.size())), 0);
    EXPECT_EQ(binbuf_eval(b, argc, argv, target), 0);
    binbuf_free(b);
    return Receivers::log();
}

// The first word picks the object, the second names the message, and the rest arrive as typed
// atoms.
TEST(Binbuf, MessageGoesToTheObjectBoundToItsFirstWord) {
    Receivers r;
    void *rcv = r.bind("h3rcv");
    auto got = eval_text("h3rcv foo 3 2.5 bar;");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].to, rcv);
    EXPECT_EQ(got[0].name, "foo");
    ASSERT_EQ(got[0].atoms.size(), 3u);
    EXPECT_TRUE(is_long(got[0].atoms[0], 3));
    EXPECT_TRUE(is_float(got[0].atoms[1], 2.5));
    EXPECT_TRUE(is_sym(got[0].atoms[2], "bar"));
}

TEST(Binbuf, SeveralMessagesAndLayouts) {
    Receivers r;
    void *one = r.bind("h3one");
    void *two = r.bind("h3two");
    // Line breaks are blanks; ';' may touch a word; the last message needs no ';'.
    auto got = eval_text("h3one foo;h3two\nbar 1\n\n;;  h3one foo -1 1e3\th3two; h3two bar \"a b\"");
    // The text holds five stretches between semicolons, but the one between the doubled ;; is
    // empty and sends nothing.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].to, one);
    EXPECT_TRUE(got[0].atoms.empty());
    EXPECT_EQ(got[1].to, two);
    EXPECT_EQ(got[1].name, "bar");
    EXPECT_TRUE(is_long(got[1].atoms[0], 1));
    EXPECT_EQ(got[2].to, one);
    ASSERT_EQ(got[2].atoms.size(), 3u);
    EXPECT_TRUE(is_long(got[2].atoms[0], -1));
    EXPECT_TRUE(is_float(got[2].atoms[1], 1000.0));
    // A bound name in the middle of a message is an ordinary argument; only the first word selects
    // a receiver.
    EXPECT_TRUE(is_sym(got[2].atoms[2], "h3two"));
    EXPECT_EQ(got[3].to, two);
    ASSERT_EQ(got[3].atoms.size(), 1u);
    EXPECT_TRUE(is_sym(got[3].atoms[0], "a b"));
}

TEST(Binbuf, MessagesWithoutALiveReceiverAreSkipped) {
    Receivers r;
    r.bind("h3live");
    void *gone = r.bind("h3gone");
    object_free(gone);                          // bound to a freed object
    static int not_an_object = 0;
    S("h3data")->s_thing = &not_an_object;      // bound to plain data
    // Five of the six messages are dropped without stopping the run: an unbound name, a freed
    // object, plain data, a number in first place and a receiver with no message after it.
    auto got = eval_text(
        "h3nobody foo 1; h3gone foo 2; h3data foo 3; 42 foo 4; h3live; h3live foo 5;");
    // The symbol outlives this test, so the binding to plain data is removed by hand.
    S("h3data")->s_thing = nullptr;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(is_long(got[0].atoms[0], 5));
}

// With a number where the message name would be, the message becomes "list" and that number stays
// as its first atom.
TEST(Binbuf, NumberAfterTheReceiverSendsAList) {
    Receivers r;
    r.bind("h3list");
    auto got = eval_text("h3list 1 2.5 x;");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, "list");
    ASSERT_EQ(got[0].atoms.size(), 3u);
    EXPECT_TRUE(is_long(got[0].atoms[0], 1));
}

TEST(Binbuf, DollarArgumentsAndTarget) {
    Receivers r;
    void *rcv = r.bind("h3dollar");
    zav_atom args[2];
    atom_setsym(&args[0], S("first"));
    atom_setfloat(&args[1], 0.5);
    // $2 and $1 pick arguments counted from 1. $3 lies beyond the two given and becomes the long
    // 0, and $x has no number after the dollar, so it stays a symbol.
    auto got = eval_text("h3dollar foo $2 $1 $3 $x;", 2, args);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].atoms.size(), 4u);
    EXPECT_TRUE(is_float(got[0].atoms[0], 0.5));
    EXPECT_TRUE(is_sym(got[0].atoms[1], "first"));
    EXPECT_TRUE(is_long(got[0].atoms[2], 0));
    EXPECT_TRUE(is_sym(got[0].atoms[3], "$x"));

    // With a target the first word is the message name.
    void *target = r.bind("h3target");
    // Every message goes to the target without a lookup of its first word. The last one starts
    // with a number, so it arrives as "list".
    got = eval_text("foo 1; bar; 7 8", 0, nullptr, target);
    ASSERT_EQ(got.size(), 3u);
    for (auto &g : got) EXPECT_EQ(g.to, target);
    EXPECT_EQ(got[0].name, "foo");
    EXPECT_EQ(got[1].name, "bar");
    EXPECT_EQ(got[2].name, "list");
    EXPECT_NE(got[0].to, rcv);
}

// A receiver that frees the buffer being evaluated.
zav_binbuf *g_self_freeing = nullptr;
void *free_the_buffer(void *, zav_symbol *, long, zav_atom *) {
    // Runs while binbuf_eval is still working through this same buffer.
    binbuf_free(g_self_freeing);
    return nullptr;
}

// The first message frees the buffer and the second must still be delivered, so the memory has to
// last until binbuf_eval returns; after that the pointer is no longer a valid object.
TEST(Binbuf, ReceiverMayFreeTheBufferWhileItRuns) {
    Receivers r;
    r.add("killer");
    r.bind("h3self");
    zav_class *c = class_new("h3_killer_class", nullptr, nullptr, long(sizeof(zav_object)), nullptr, 0);
    class_addmethod(c, reinterpret_cast<zav_method>(reinterpret_cast<void (*)()>(&free_the_buffer)),
                    "kill", A_GIMME, 0);
    void *killer = object_alloc(c);
    // Bound by hand, so the end of the test has to clear the binding before it frees the object.
    S("h3killer")->s_thing = killer;
    Receivers::log().clear();
    g_self_freeing = binbuf_new();
    const char *text = "h3killer kill; h3self foo 1;";
    // A length of -1 takes the text up to its terminating zero.
    ASSERT_EQ(binbuf_text(g_self_freeing, text, -1), 0);
    EXPECT_EQ(binbuf_eval(g_self_freeing, 0, nullptr, nullptr), 0);
    // The killer's method logs nothing, so the one entry is the message sent after the free.
    EXPECT_EQ(Receivers::log().size(), 1u);
    EXPECT_FALSE(object_valid(g_self_freeing));
    EXPECT_EQ(binbuf_eval(g_self_freeing, 0, nullptr, nullptr), ZAV_ERR_INVALID_PTR);
    S("h3killer")->s_thing = nullptr;
    object_free(killer);
}

TEST(Binbuf, ReadsTextFiles) {
    Receivers r;
    r.bind("h3file");
    Scratch s;
    // The first line ends in CR LF, whose CR must count as a blank, and the quoted semicolon must
    // not end the second message.
    s.write("config.txt", "h3file foo 1;\r\nh3file bar \"x;y\";\n");
    zav_binbuf *b = binbuf_new();
    ASSERT_EQ(binbuf_read(b, "config.txt", s.id(), 0), 0);
    EXPECT_EQ(binbuf_messagecount(b), 2);
    Receivers::log().clear();
    binbuf_eval(b, 0, nullptr, nullptr);
    ASSERT_EQ(Receivers::log().size(), 2u);
    EXPECT_TRUE(is_sym(Receivers::log()[1].atoms[0], "x;y"));

    // A failed read leaves the buffer as it was.
    s.mkdir("sub");
    // The failures are a missing file, a path that climbs out of its folder though the file there
    // exists, a folder in place of a file, and this text file read with a last argument of 1.
    EXPECT_NE(binbuf_read(b, "missing.txt", s.id(), 0), 0);
    EXPECT_NE(binbuf_read(b, "../config.txt", s.id("sub"), 0), 0);
    EXPECT_NE(binbuf_read(b, "sub", s.id(), 0), 0);
    EXPECT_NE(binbuf_read(b, "config.txt", s.id(), 1), 0);
    EXPECT_EQ(binbuf_messagecount(b), 2);
    // With a folder id of 0 the file is found by the path itself.
    ASSERT_EQ(binbuf_read(b, s.path("config.txt").c_str(), 0, 0), 0);

    EXPECT_EQ(object_free(b), 0);  // a buffer is an object
    EXPECT_NE(binbuf_text(nullptr, "x", 1), 0);
    EXPECT_NE(binbuf_read(nullptr, "x", 0, 0), 0);
    EXPECT_EQ(binbuf_messagecount(nullptr), 0);
}

// Odd and corrupt text: quotes left open, lone escapes, zero bytes, long words, random bytes.
template <size_t N>
std::string bytes(const char (&lit)[N]) {
    // Building from the array length keeps zero bytes inside the literal, where a plain char
    // pointer would stop at the first one; N - 1 leaves out the terminator.
    return std::string(lit, N - 1);
}

// A console hook that discards what it is given.
void quiet(int, void *, const char *, void *) {}

// An open quote swallows the rest of the text, semicolons included, so the first case gives one
// message. Zero bytes separate words as blanks do, so the third gives two.
TEST(Binbuf, OddTextNeverBreaksTheParser) {
    Receivers r;
    r.add("anything");
    r.bind("h3odd");
    struct Case {
        std::string text;
        size_t messages;
    } cases[] = {
        {"h3odd foo \"never closed; h3odd foo 2;", 1},
        {"h3odd foo trailing\\", 1},
        {bytes("h3odd foo 1;\0h3odd\0foo\0" "2;"), 2},
        {";;;;", 0},
        {"", 0},
        {"\"\" \"\" ;", 0},
        {"h3odd foo " + std::string(100000, 'w') + ";", 1},
        {"h3odd foo \xff\xfe\x80 \xc3;", 1},
        {"h3odd foo \\;\\\"\\\\;", 1},
    };
    for (const auto &c : cases) {
        auto got = eval_text(c.text);
        EXPECT_EQ(got.size(), c.messages) << c.text.substr(0, 40);
    }
    // Sent again to check the content: the escaped semicolon, quote and backslash form one symbol
    // of three characters.
    auto got = eval_text("h3odd foo \\;\\\"\\\\;");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(is_sym(got[0].atoms[0], ";\"\\"));

    zav_console_set_hook(quiet, nullptr);  // random words may name methods nobody has
    // The fixed seed gives the same texts on each run, so a failing round can be repeated.
    std::mt19937 rng(1234);
    const char alphabet[] = "h3odd foo\"\\; \n\t0123456789.e-+$\x80\xff";
    // Even rounds draw from characters that matter to the parser and odd rounds from all 256 byte
    // values. No message count is predicted; eval_text itself checks that parsing and evaluating
    // return 0.
    for (int round = 0; round < 2000; ++round) {
        std::string text = "h3odd foo ";
        size_t n = rng() % 200;
        for (size_t i = 0; i < n; ++i)
            text += (round % 2) ? char(rng() & 0xff) : alphabet[rng() % (sizeof alphabet - 1)];
        eval_text(text);
    }
    // Removes the hook so that later tests get their console output again.
    zav_console_set_hook(nullptr, nullptr);
}

}  // namespace
