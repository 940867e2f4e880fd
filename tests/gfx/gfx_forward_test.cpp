// Every forwarder, with the stand-in engine answering its name and not: the call arrives once
// with its words and doubles in order and its result comes back, or nothing is called and 0
// comes back.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "gfx/gfx_support.h"
#include "kvd_ob3d.h"

using namespace gfxtest;

namespace {

class Forwarding : public ::testing::Test {
  protected:
    void SetUp() override {
        kvd_gl_initialize();
        gfx_standin_answer_all(1);
        gfx_standin_clear();
    }
    // Runs even when an ASSERT ends a test early, so a name left switched off does not reach the
    // next test.
    void TearDown() override { gfx_standin_answer_all(1); }
};

// A distinct value in every place: the words and doubles of one call never repeat.
struct Args {
    void *words[6];
    double doubles[9];
    explicit Args(size_t k) {
        // Made-up pointers, compared here only as integers: k = 0 gives 0x1001 to 0x1006, k = 1
        // starts at 0x2001.
        for (int i = 0; i < 6; i++) words[i] = reinterpret_cast<void *>(uintptr_t(0x1000 * (k + 1) + i + 1));
        // Steps of an eighth are exact in binary, so the doubles can be compared with ==. For k =
        // 2 they run from 2.125 to 3.125.
        for (int i = 0; i < 9; i++) doubles[i] = double(k) + 0.125 * (i + 1);
    }
};

TEST_F(Forwarding, EachCallArrivesOnceWithItsArgumentsInOrder) {
    const auto &all = forwarders();
    for (size_t k = 0; k < all.size(); k++) {
        const Forwarder &f = all[k];
        SCOPED_TRACE(f.name);
        const Args a(k);
        gfx_standin_clear();
        // Each forwarder gets the full arrays; f.words and f.doubles say how many of each should
        // arrive.
        void *got = f.call(a.words, a.doubles);
        const auto calls = entries(GFX_STANDIN_CALL);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_STREQ(calls[0].name, f.name);
        // The counts are asserted before the loops below use them as bounds.
        ASSERT_EQ(calls[0].nwords, f.words);
        ASSERT_EQ(calls[0].ndoubles, f.doubles);
        for (int i = 0; i < f.words; i++) EXPECT_EQ(calls[0].words[i], uintptr_t(a.words[i])) << i;
        for (int i = 0; i < f.doubles; i++) EXPECT_EQ(calls[0].doubles[i], a.doubles[i]) << i;
        // The expected result is worked out again from the name and the logged arguments, so it is
        // tied to this very call.
        EXPECT_EQ(got, gfx_standin_result(f.name, calls[0].nwords, calls[0].words, calls[0].ndoubles,
                                          calls[0].doubles));
    }
}

TEST_F(Forwarding, AnAbsentFunctionAnswersZeroAndNothingIsCalled) {
    const auto &all = forwarders();
    for (size_t k = 0; k < all.size(); k++) {
        const Forwarder &f = all[k];
        SCOPED_TRACE(f.name);
        const Args a(k);
        // Only this one name is switched off, and it is switched on again at the end of the pass.
        gfx_standin_answer(f.name, 0);
        gfx_standin_clear();
        EXPECT_EQ(f.call(a.words, a.doubles), nullptr);
        EXPECT_TRUE(entries(GFX_STANDIN_CALL).empty());
        const auto lookups = entries(GFX_STANDIN_LOOKUP);
        // The engine is asked exactly once, under the forwarder's own name, even though the answer
        // is no.
        ASSERT_EQ(lookups.size(), 1u);
        EXPECT_STREQ(lookups[0].name, f.name);
        gfx_standin_answer(f.name, 1);
    }
}

TEST_F(Forwarding, OnlyTheAnsweredNameIsCalled) {
    gfx_standin_answer_all(0);
    gfx_standin_answer("kvd_gl_enable", 1);
    // An arbitrary non-null value passed through as a plain word.
    void *x = reinterpret_cast<void *>(uintptr_t(0xb71));
    EXPECT_NE(kvd_gl_enable(x), nullptr);
    EXPECT_EQ(kvd_gl_disable(x), nullptr);
    const auto calls = entries(GFX_STANDIN_CALL);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_STREQ(calls[0].name, "kvd_gl_enable");
}

// The widest shapes: nine doubles (the ninth on the stack), six words, and a mixed one.
TEST_F(Forwarding, WideShapesPassEveryArgument) {
    kvd_gl_look_at(1, 2, 3, 4, 5, 6, 7, 8, 9);
    // One word and two doubles in the same call: each kind must keep its own order.
    kvd_gl_texcoord2f(reinterpret_cast<void *>(uintptr_t(42)), 0.5, -0.25);
    void *w[6];
    for (int i = 0; i < 6; i++) w[i] = reinterpret_cast<void *>(uintptr_t(100 + i));
    kvd_gl_cache_replace(w[0], w[1], w[2], w[3], w[4], w[5]);
    const auto calls = entries(GFX_STANDIN_CALL);
    // The log keeps the calls in the order made, so the indexes 0 to 2 below match the three calls
    // above.
    ASSERT_EQ(calls.size(), 3u);
    ASSERT_EQ(calls[0].ndoubles, 9);
    for (int i = 0; i < 9; i++) EXPECT_EQ(calls[0].doubles[i], double(i + 1));
    ASSERT_EQ(calls[1].nwords, 1);
    EXPECT_EQ(calls[1].words[0], 42u);
    ASSERT_EQ(calls[1].ndoubles, 2);
    EXPECT_EQ(calls[1].doubles[0], 0.5);
    EXPECT_EQ(calls[1].doubles[1], -0.25);
    ASSERT_EQ(calls[2].nwords, 6);
    for (int i = 0; i < 6; i++) EXPECT_EQ(calls[2].words[i], uintptr_t(100 + i));
}

// No caching: a name the engine starts to answer is used from the next call on.
TEST_F(Forwarding, ANameSwitchedOnLaterIsUsedFromTheNextCall) {
    gfx_standin_answer("kvd_gl_push_matrix", 0);
    EXPECT_EQ(kvd_gl_push_matrix(), nullptr);
    gfx_standin_answer("kvd_gl_push_matrix", 1);
    EXPECT_NE(kvd_gl_push_matrix(), nullptr);
    EXPECT_EQ(entries(GFX_STANDIN_CALL).size(), 1u);
    // Two calls, two lookups: the first refusal was not remembered.
    EXPECT_EQ(entries(GFX_STANDIN_LOOKUP).size(), 2u);
}

TEST_F(Forwarding, WithoutALookupEveryForwarderAnswersZero) {
    // The current lookup function is taken from the symbol so that it can be put back at the end.
    void *lookup = gensym("gl2status_gl_function")->s_thing;
    zav_kvd_ob3d_init(nullptr);
    const auto &all = forwarders();
    for (size_t k = 0; k < all.size(); k++) {
        const Args a(k);
        // EXPECT rather than ASSERT: leaving early would skip the restore below and rob later
        // tests of the lookup.
        EXPECT_EQ(all[k].call(a.words, a.doubles), nullptr) << all[k].name;
    }
    // The log holds lookups as well as calls, so an empty one shows that the engine was not even
    // asked.
    EXPECT_TRUE(engine_log().empty());
    zav_kvd_ob3d_init(lookup);
}

// ---- the table itself ----

std::string canonical(const char *path) {
    // Resolves symbolic links, so two spellings of one file compare equal. With a null buffer
    // realpath allocates the result, which is freed here; free accepts the null of a failed call.
    char *p = realpath(path, nullptr);
    std::string s = p ? p : "";
    free(p);
    return s;
}

TEST(ForwarderTable, HoldsTheTenGroupsOfUniqueNames) {
    const auto &all = forwarders();
    EXPECT_EQ(all.size(), 153u);
    // Sets drop repeats, so a name count equal to the table size proves that no name occurs twice.
    std::set<std::string> names;
    std::set<std::pair<int, int>> shapes;
    long with_doubles = 0;
    for (const Forwarder &f : all) {
        names.insert(f.name);
        shapes.insert({f.words, f.doubles});
        with_doubles += f.doubles > 0;
    }
    EXPECT_EQ(names.size(), 153u);
    EXPECT_EQ(shapes.size(), 18u);
    EXPECT_EQ(with_doubles, 23);
}

TEST(ForwarderTable, EveryNameIsExportedByTheLibraryFile) {
    // RTLD_NOLOAD returns a handle only if the library is already in the process, so the test
    // looks at the copy in use and does not load another.
    void *lib = dlopen(KVD_LIBRARY_FILE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const Forwarder &f : forwarders()) {
        void *sym = dlsym(lib, f.name);
        ASSERT_NE(sym, nullptr) << f.name;
        Dl_info info;
        ASSERT_NE(dladdr(sym, &info), 0) << f.name;
        // dlsym on a handle also searches the library's dependencies, so a found name is not
        // enough; dladdr tells which file really holds it.
        EXPECT_EQ(canonical(info.dli_fname), canonical(KVD_LIBRARY_FILE)) << f.name;
    }
    // Gives back the reference that dlopen took, which it does even with RTLD_NOLOAD.
    dlclose(lib);
}

}  // namespace
