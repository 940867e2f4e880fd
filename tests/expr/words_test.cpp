// The word predicates: operators, functors, extra operators, class words and constants. A box
// class whose creation registers a library class stands for a module the host loads.
#include <cstring>

#include "expr/expr_internal.h"
#include "expr_support.h"
#include "kvd_functor.h"
#include "kvd_symbols.h"

using namespace etest;

namespace {

// Both box creation functions add to this, and SetUp sets it back to 0, so a test reads it as the
// number of boxes created since it began.
long g_loads = 0;

struct Box {
    zav_object ob;
};

// Making a "kvd.etest_op" box registers the library class kvd_etest_op, as loading its module
// would.
void *box_new(zav_symbol *name, long, zav_atom *) {
    g_loads++;
    // The library class outlives the box, so a second creation must find it and skip the
    // registration.
    if (!kvd_class_findbyname(gensym("kvd_etest_op"))) {
        void *c = kvd_class_new("kvd_etest_op", nullptr, nullptr, long(sizeof(kvd_object_header)), A_CANT, 0);
        kvd_class_register(c);
    }
    return object_alloc(class_findbyname(gensym("box"), name));
}

// A box class whose creation loads nothing.
void *empty_box_new(zav_symbol *name, long, zav_atom *) {
    g_loads++;
    return object_alloc(class_findbyname(gensym("box"), name));
}

void box_classes() {
    using New = void *(*)(zav_symbol *, long, zav_atom *);
    const std::pair<const char *, New> boxes[] = {{"kvd.etest_op", box_new}, {"kvd.etest_nothing", empty_box_new}};
    for (auto [name, fn] : boxes) {
        // SetUp runs before each test, while a registered class stays for the whole process, so
        // names already present are skipped.
        if (class_findbyname(gensym("box"), gensym(name))) continue;
        zav_class *c = class_new(name, ZAV_METHOD(fn), nullptr, sizeof(Box), nullptr, A_GIMME, 0);
        class_register(gensym("box"), c);
    }
}

double wave_eval64(void *, long, const double *) { return 0; }

// A functor class of its own category, registered as "etest.wave" and "wave".
void wave_class() {
    // As with the boxes, only the first test in the process gets past this check.
    if (kvd_class_findbyname(gensym("kvd_functor_etest_wave"))) return;
    void *c = kvd_class_new("kvd_functor_etest_wave", nullptr, nullptr, long(sizeof(kvd_object_header)), A_CANT, 0);
    kvd_class_addmethod(c, KVD_METHOD(wave_eval64), "evalfloat64", A_CANT, 0);
    kvd_functor_setup_class(c, "etest", "wave");
    kvd_class_register(c);
}

// SetUp calls initialize() first because the steps after it create symbols and register classes.
class WordsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        initialize();
        g_loads = 0;
        box_classes();
        wave_class();
    }
    Expr e;
};

// The count of 1 needs kvd_etest_op to be unregistered when the test starts. The class stays
// registered once a box has been made, so this test has to run before any other that uses the word
// "kvd.etest_op".
TEST_F(WordsTest, ClassWordsLoadTheirClassOnce) {
    void *loaded = kvd_expr_wordisclass(e.get(), gensym("kvd.etest_op"));
    EXPECT_NE(loaded, nullptr);
    EXPECT_EQ(loaded, kvd_class_findbyname(gensym("kvd_etest_op")));
    EXPECT_EQ(g_loads, 1);
    EXPECT_NE(kvd_expr_wordisclass(e.get(), gensym("kvd.etest_op")), nullptr);
    EXPECT_EQ(g_loads, 1);  // found now without loading
    EXPECT_EQ(kvd_expr_wordisclass(e.get(), gensym("kvd.op")), kvd_class_findbyname(gensym("kvd_op")));
    EXPECT_EQ(g_loads, 1);

    const std::string too_long = "kvd." + std::string(252, 'x');  // 256 characters
    // These words have no "kvd." prefix, a different prefix, no dot, or too many characters. They
    // are turned down before a box is created, which the unchanged count below shows.
    for (const char *word : {"etest_op", "kvdx.op", "kvd", too_long.c_str()})
        EXPECT_EQ(kvd_expr_wordisclass(e.get(), gensym(word)), nullptr) << word;
    EXPECT_EQ(g_loads, 1);
    // A box that registers no class, and a word without a box class.
    EXPECT_EQ(kvd_expr_wordisclass(e.get(), gensym("kvd.etest_nothing")), nullptr);
    // The box was created, but the class lookup after it still found nothing, so the answer is
    // null although the count rose.
    EXPECT_EQ(g_loads, 2);
    EXPECT_EQ(kvd_expr_wordisclass(e.get(), gensym("kvd.etest_nobox")), nullptr);
    EXPECT_EQ(g_loads, 2);
}

TEST_F(WordsTest, FunctorAndClassCallsStayUnfolded) {
    const std::pair<const char *, const char *> cases[] = {
        {"etest.wave(1, 2)", "etest.wave(1, 2)"},
        {"wave(-1)", "wave(-1)"},
        {"smoothstep(0.5)", "smoothstep(0.5)"},
        {"distance.euclidean(1, 2)", "distance.euclidean(1, 2)"},
        {"kvd.etest_op(1 + 1, @scale 2)", "kvd.etest_op(2, @scale, 2)"},
        {"kvd.op(3)", "kvd.op(3)"},
        {"kvd.etest_nothing(1)", "kvd.etest_nothing, 1"},
        {"sin(etest.wave(0))", "sin(etest.wave(0))"},
    };
    // Constant arguments are folded but the call around them is kept: 1 + 1 becomes 2 inside
    // kvd.etest_op(...), and sin stays because its argument is a call. "kvd.etest_nothing" names
    // no class, so the word and the 1 end up as two separate items instead of a call.
    for (auto [text, tree] : cases) {
        e.set(text);
        EXPECT_EQ(e.tree(), tree) << text;
    }
    // The capture starts after the loop and the whole list is compared, so exactly one message may
    // come from the bare functor name.
    ConsoleCapture con;
    e.set("etest.wave");
    EXPECT_EQ(con.texts(), (std::vector<std::string>{"kvd.expr: operator expects parentheses: etest.wave"}));
}

TEST_F(WordsTest, PredicatesOfTheOtherKinds) {
    EXPECT_EQ(kvd_expr_wordisoperator(e.get(), gensym("sin")), 1);
    EXPECT_EQ(kvd_expr_wordisoperator(e.get(), gensym("sine")), 0);
    EXPECT_EQ(kvd_expr_wordisfunctor(e.get(), gensym("etest.wave")), 1);
    EXPECT_EQ(kvd_expr_wordisfunctor(e.get(), gensym("wave")), 1);
    EXPECT_EQ(kvd_expr_wordisfunctor(e.get(), gensym("euclidean")), 1);
    // A functor is found by its bare name or with its own category, but a wrong category is not
    // ignored.
    EXPECT_EQ(kvd_expr_wordisfunctor(e.get(), gensym("other.wave")), 0);
    EXPECT_EQ(kvd_expr_wordisfunctor(e.get(), gensym("sin")), 0);
    EXPECT_EQ(kvd_expr_specialisinfix(e.get(), gensym("&")), 1);
    EXPECT_EQ(kvd_expr_specialisinfix(e.get(), gensym("=")), 0);
    // The symbol returned is the name without the "@".
    EXPECT_EQ(kvd_expr_wordisattribute(e.get(), gensym("@seed")), gensym("seed"));
    EXPECT_EQ(kvd_expr_wordisattribute(e.get(), gensym("seed")), nullptr);
    double *pi = nullptr;
    EXPECT_EQ(kvd_expr_wordisconstant(e.get(), gensym("PI"), &pi), 1);
    EXPECT_EQ(*pi, 3.141592653589793);
    // Constant names are case sensitive.
    EXPECT_EQ(kvd_expr_wordisconstant(e.get(), gensym("pi"), &pi), 0);
    EXPECT_EQ(kvd_expr_wordisexprop(e.get(), gensym("sin")), nullptr);
}

TEST_F(WordsTest, ExtraTablesAreConsultedAfterTheBuiltInOnes) {
    // The tables hold the address of k, not its value, and the fixture's Expr outlives the test
    // body, hence static.
    static double k = 42;
    e->extraconstants = hashtab_new(0);
    hashtab_store_safe(e->extraconstants, gensym("K"), &k);
    hashtab_store_safe(e->extraconstants, gensym("PI"), &k);  // the built-in one comes first
    e->extraops = hashtab_new(0);
    hashtab_store_safe(e->extraops, gensym("etest_extra"), &k);
    EXPECT_EQ(kvd_expr_wordisexprop(e.get(), gensym("etest_extra")), &k);
    // 42 + 3.14159... gives 45.14159...; had the extra PI won, the sum would be 84.
    e.set("K + PI");
    EXPECT_EQ(e.tree(), "45.141592653589797");
    e.set("etest_extra(1)");
    EXPECT_EQ(e.tree(), "etest_extra(1)");
}

}  // namespace
