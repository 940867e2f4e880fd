// What one expression text may cost: its length, the length of a word and its nesting, each
// refused past its bound with a message and an empty slot, never with a crash.
#include <pthread.h>

#include <functional>

#include "calc_support.h"

using namespace etest;

namespace {

// Runs f on a thread with a stack of the given size, as small as a host worker's may be.
void on_small_stack(size_t bytes, const std::function<void()> &f) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t t;
    auto run = [](void *p) -> void * {
        (*static_cast<const std::function<void()> *>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, run, const_cast<std::function<void()> *>(&f)), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
}

#if defined(__SANITIZE_THREAD__)
#define KVD_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KVD_TEST_TSAN 1
#endif
#endif
#ifdef KVD_TEST_TSAN
// Instrumented frames are several times larger; the bound itself is checked by the plain build.
constexpr size_t kSmallStack = 4 * 512 * 1024;
#else
constexpr size_t kSmallStack = 512 * 1024;
#endif

std::string nested(long levels, const std::string &open, const std::string &close) {
    std::string s;
    for (long i = 0; i < levels; i++) s += open;
    s += "a";
    for (long i = 0; i < levels; i++) s += close;
    return s;
}

std::string chain(long terms, const char *op = "+") {
    std::string s = "a";
    for (long i = 1; i < terms; i++) s += std::string(op) + "a";
    return s;
}

TEST(ExprBounds, TextLongerThan65536CharactersIsRefused) {
    initialize();
    Expr e;
    ConsoleCapture con;
    e.set("1" + std::string(65535, ' '));
    EXPECT_EQ(e.tree(), "1");
    EXPECT_TRUE(con.lines().empty());
    e.set("1" + std::string(65536, ' '));
    EXPECT_EQ(e.tree(), "EMPTY");
    EXPECT_EQ(con.texts(), (std::vector<std::string>{"kvd.expr: expression too long (65537 characters, at most 65536)"}));
}

TEST(ExprBounds, AWordTooLongForTheMatcherEndsTokenizing) {
    initialize();
    on_small_stack(kSmallStack, [] {
        Expr e;
        ConsoleCapture con;
        const std::string word(450, 'w');
        e.set(word + " + 1");
        EXPECT_EQ(e.tree(), "add(" + word + ", 1)");
        EXPECT_TRUE(con.lines().empty());

        e.set("b + " + std::string(60000, 'w'));
        EXPECT_EQ(e.tree(), "EMPTY");  // the tokens before it were kept: "b +" lacks an operand
        EXPECT_EQ(con.texts(), (std::vector<std::string>{"kvd.expr: PCRE error -21",
                                                         "kvd.expr: missing siblings converting infix to prefix (+)"}));
    });
}

TEST(ExprBounds, NestingDeeperThan256LevelsIsRefused) {
    initialize();
    struct Case {
        const char *what;
        std::string text;
        bool parses;
    };
    const Case cases[] = {
        {"256 parentheses", nested(256, "(", ")"), true},
        {"257 parentheses", nested(257, "(", ")"), false},
        {"256 calls", nested(256, "sin(", ")"), true},
        {"257 calls", nested(257, "abs(", ")"), false},
        {"a sum of 257 terms", chain(257), true},
        {"a sum of 258 terms", chain(258), false},
        {"a product of 258 terms", chain(258, "*"), false},
        {"128 groups around a sum of 129 terms", nested(128, "(", ")").replace(128, 1, chain(129)), true},
        {"128 groups around a sum of 130 terms", nested(128, "(", ")").replace(128, 1, chain(130)), false},
    };
    // Every pass after the bound recurses along paths: a small stack is enough.
    on_small_stack(kSmallStack, [&] {
        for (const Case &c : cases) {
            Expr e;
            ConsoleCapture con;
            e.set(c.text);
            if (c.parses) {
                EXPECT_NE(e.tree(), "EMPTY") << c.what;
                EXPECT_TRUE(con.lines().empty()) << c.what;
            } else {
                EXPECT_EQ(e.tree(), "EMPTY") << c.what;
                EXPECT_EQ(con.texts(), (std::vector<std::string>{
                                           "kvd.expr: expression nested too deeply (more than 256 levels): " + c.text}))
                    << c.what;
            }
        }
    });
    // The same bound with the dumps on, which recurse as well.
    on_small_stack(kSmallStack, [] {
        Expr e;
        e->verbose = 1;
        ConsoleCapture con;
        e.set(nested(256, "(", ")"));
        EXPECT_EQ(e.tree(), "a");
    });
}

// Preparation and evaluation recurse along the tree as well, planned or node by node (a class
// call makes its tree go node by node).
TEST(ExprBounds, ExpressionsOf256LevelsEvaluateOnASmallStack) {
    initialize();
    std::string right = "in[0]", left = "in[0]";
    for (int i = 0; i < 127; i++) right = "in[0] + (" + right + ")";
    for (int i = 0; i < 256; i++) left += "+in[0]";
    const std::string texts[] = {
        nested(256, "abs(", ")").replace(1024, 1, "in[0]"),
        left,
        right,
        "kvd.op(" + nested(255, "abs(", ")").replace(1020, 1, "in[0]") + ", in[0])",
    };
    const double want[] = {2, 2 * 257, 2 * 128, 2};
    kvd_matrix *in = kvdsupport::new_matrix("float32", 2, {3, 2});
    kvd_matrix *out = kvdsupport::new_matrix("float32", 2, {3, 2});
    kvdsupport::Freer f1{in}, f2{out};
    kvd_object_method(in, gensym("setall"), 1L, std::vector<zav_atom>{F(-2)}.data());
    for (size_t k = 0; k < std::size(texts); k++) {
        for (long cache : {1, 0}) {
            Expr e;
            ConsoleCapture con;
            e.set(texts[k]);
            ASSERT_NE(e.tree(), "EMPTY") << k;
            object_attr_setlong(e.get(), gensym("cache"), cache);
            on_small_stack(kSmallStack, [&] { EXPECT_EQ(calculate(e, in, out), KVD_ERR_NONE); });
            EXPECT_EQ(plane(out, 1), std::vector<double>(6, k == 1 || k == 2 ? -want[k] : want[k])) << k;
            EXPECT_TRUE(con.lines().empty()) << k;
        }
    }
}

TEST(ExprBounds, ChainsMadeByConversionAreRefusedWithoutRecursingAlongThem) {
    initialize();
    on_small_stack(kSmallStack, [] {
        Expr e;
        ConsoleCapture con;
        e.set(chain(30000, "-"));
        EXPECT_EQ(e.tree(), "EMPTY");
        EXPECT_EQ(con.lines().size(), 1u);
        std::string call = "add(";
        for (int i = 0; i < 30000; i++) call += i ? ",1" : "1";
        e.set(call + ")");
        EXPECT_EQ(e.tree(), "2");
    });
}

}  // namespace
