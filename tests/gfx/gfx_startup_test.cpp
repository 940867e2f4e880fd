// The engine binding at start-up, each case in a process of its own: the preference picks the
// status symbols, the start function runs once with 0, the lookup is the chosen engine's.
#include <gtest/gtest.h>

#include "gfx/gfx_support.h"
#include "kvd_ob3d.h"
#include "kvd_startup.h"

using namespace gfxtest;

namespace {

// Start-up runs once per process: ctest runs every test in a process of its own.
#define REQUIRE_FRESH_PROCESS()                                                              \
    do {                                                                                     \
        if (_kvd_initialized) GTEST_SKIP() << "the library already started in this process"; \
    } while (0)

struct PrefCase {
    const char *gfxengine;  // null: unset
    int engine;
};

void PrintTo(const PrefCase &c, std::ostream *os) { *os << (c.gfxengine ? c.gfxengine : "(unset)"); }

class EngineChoice : public ::testing::TestWithParam<PrefCase> {};

TEST_P(EngineChoice, ThePreferencePicksTheStatusSymbols) {
    REQUIRE_FRESH_PROCESS();
    const PrefCase &c = GetParam();
    if (c.gfxengine) zav_preferences_set_sym("gfxengine", c.gfxengine);
    EXPECT_EQ(kvd_gl_initialize(), KVD_ERR_NONE);
    const auto starts = entries(GFX_STANDIN_START);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].engine, c.engine);
    EXPECT_EQ(starts[0].arg, nullptr);
    gfx_standin_clear();
    kvd_gl_enable(nullptr);
    const auto lookups = entries(GFX_STANDIN_LOOKUP);
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].engine, c.engine);
    EXPECT_STREQ(lookups[0].name, "kvd_gl_enable");
}

INSTANTIATE_TEST_SUITE_P(Table, EngineChoice,
                         ::testing::Values(PrefCase{"glcore", 3}, PrefCase{nullptr, 2},
                                           PrefCase{"gl2", 2}, PrefCase{"metal", 2}));

TEST(EngineStartup, InitializeStartsTheLibraryOnce) {
    REQUIRE_FRESH_PROCESS();
    EXPECT_EQ(kvd_gl_initialize(), KVD_ERR_NONE);
    EXPECT_EQ(kvd_gl_initialize(), KVD_ERR_NONE);
    EXPECT_EQ(entries(GFX_STANDIN_START).size(), 1u);
}

// kvd_ob3d_setup starts the library before it asks the engine, answered or not.
class SetupStarts : public ::testing::TestWithParam<int> {};

TEST_P(SetupStarts, TheStartFunctionRunsBeforeTheLookup) {
    REQUIRE_FRESH_PROCESS();
    gfx_standin_answer("kvd_ob3d_setup", GetParam());
    void *got = kvd_ob3d_setup(nullptr, nullptr, nullptr);
    EXPECT_EQ(got != nullptr, GetParam() == 1);
    const auto log = engine_log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].kind, GFX_STANDIN_START);
    EXPECT_EQ(log[1].kind, GFX_STANDIN_LOOKUP);
    EXPECT_STREQ(log[1].name, "kvd_ob3d_setup");
}

INSTANTIATE_TEST_SUITE_P(AnsweredOrNot, SetupStarts, ::testing::Values(1, 0));

// An engine that bound nothing: no start function runs and every forwarder answers 0.
TEST(EngineStartup, NothingBoundLeavesEveryForwarderAtZero) {
    REQUIRE_FRESH_PROCESS();
    for (const char *s : {"gl2status_initgl", "gl2status_gl_function"}) gensym(s)->s_thing = nullptr;
    kvd_gl_initialize();
    for (const Forwarder &f : forwarders()) {
        void *w[6] = {};
        double d[9] = {};
        EXPECT_EQ(f.call(w, d), nullptr) << f.name;
    }
    EXPECT_TRUE(engine_log().empty());
}

}  // namespace
