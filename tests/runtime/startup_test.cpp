// Start-up on first use, configuration and shut-down. Each test that needs the first start of
// the library skips when the process has already started it.
#include "runtime_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kvd_linklist.h"
#include "kvd_memory.h"
#include "kvd_symbols.h"

using runtimetest::ConsoleCapture;
using runtimetest::StartupRecorder;

namespace {

// Serves as both filter and expected order. A family added to start-up must be entered at its
// place here, or families_of drops it and no test checks it.
const std::vector<std::string> kFamilies = {
    "kvd_vecmath_init",        "kvd_attr_init",           "kvd_zav_init",
    "kvd_matrix_init",         "kvd_matrix_wrapper_init", "kvd_mop_init",
    "kvd_kernel_init",         "kvd_la_mult_init",        "kvd_la_uppertri_init",
    "kvd_la_trace_init",       "kvd_la_diagproduct_init", "kvd_la_determinant_init",
    "kvd_la_inverse_init",     "kvd_parallel_utils_init", "kvd_op_init",
    "kvd_tree_init",           "kvd_expr_init",           "kvd_zund_interface_init",
    "kvd_zund_init",           "kvd_functor_init",        "kvd_listener_init",
    "kvd_charset_init",        "kvd_xml_init",            "kvd_uyvy_init",
    "kvd_quat_interface_init", "kvd_anim_node_init",
};

// Answers the first position, or -1 when the step did not run. Since -1 is less than any real
// position, a "less than" check alone does not prove that its left side ran.
long index_of(const std::vector<std::string> &v, const std::string &s) {
    auto it = std::find(v.begin(), v.end(), s);
    return it == v.end() ? -1 : long(it - v.begin());
}

// The recorded family start-up functions, in the order they ran.
std::vector<std::string> families_of(const std::vector<std::string> &steps) {
    std::vector<std::string> out;
    // Repeats are kept, so a family that ran twice makes the list differ from kFamilies.
    for (auto &s : steps)
        if (index_of(kFamilies, s) >= 0) out.push_back(s);
    return out;
}

// A folder of its own on the search path, removed afterwards.
class SearchFolder {
  public:
    SearchFolder() {
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/kvd_startup_XXXXXX";
        dir_ = mkdtemp(tmpl);
        zav_searchpath_set(dir_.c_str());
    }
    ~SearchFolder() {
        // The search path is cleared before the folder it points to is deleted.
        zav_searchpath_set(nullptr);
        std::filesystem::remove_all(dir_);
    }
    void write(const char *name, const std::string &text) {
        // The temporary stream is flushed and closed at the end of the statement, so the text is
        // on disk before start-up looks for it.
        std::ofstream(dir_ + "/" + name) << text;
    }

  private:
    std::string dir_;
};

void expect_full_start(const std::vector<std::string> &steps) {
    EXPECT_EQ(families_of(steps), kFamilies);
    // initialize's own steps surround the families; the video layer comes last of them.
    long syms = index_of(steps, "kvd_symbols_init"), objinit = index_of(steps, "kvd_object_init"),
         first = index_of(steps, kFamilies.front()), last = index_of(steps, kFamilies.back()),
         gl = index_of(steps, "zav_kvd_ob3d_init"), video = index_of(steps, "kvd_video_init"),
         config = index_of(steps, "kvd_load_config"), quit = index_of(steps, "quittask_install");
    // With the first position known to be at least 0, the strictly rising chain below also proves
    // that each later step was recorded, as a missing one would be -1.
    EXPECT_GE(syms, 0);
    EXPECT_LT(syms, objinit);
    EXPECT_LT(objinit, first);
    EXPECT_LT(last, gl);
    EXPECT_LT(gl, video);
    EXPECT_LT(video, config);
    EXPECT_LT(config, quit);
}

TEST(Startup, FirstClassCreationStartsTheLibraryInOrder) {
    KVD_REQUIRE_FRESH_PROCESS();
    // Set up before the call that triggers start-up, otherwise the steps would be missed.
    StartupRecorder rec;
    void *c = kvd_class_new("t_startup_first", nullptr, nullptr, (long)sizeof(kvd_object_header),
                            A_CANT, 0);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(_kvd_initialized, 1);
    auto steps = rec.recorded();
    expect_full_start(steps);
    // Classes made during start-up (the settings object's, the class of classes) start nothing
    // again.
    EXPECT_EQ(rec.count("kvd_object_init"), 1);
    EXPECT_EQ(rec.count("kvd_symbols_init"), 1);
    EXPECT_NE(ps_korvid, nullptr);
    EXPECT_EQ(ps_korvid, gensym("korvid"));
    EXPECT_EQ(ps_korvidCFM, gensym("korvidCFM"));
    EXPECT_EQ(_cfm_in_ub, 0);
    EXPECT_EQ(_kvd_mess_nonmethod.m_sym, gensym("nonmethod"));
    EXPECT_EQ(_kvd_mess_freemethod.m_sym, gensym("free"));
    // Two classes made during start-up itself, found in the library's name space.
    EXPECT_NE(kvd_class_findbyname(gensym("kvd_class")), nullptr);
    EXPECT_NE(kvd_class_findbyname(gensym("kvd_linklist")), nullptr);
    // This one is looked up in the host's "nobox" name space instead.
    EXPECT_NE(class_findbyname(gensym("nobox"), gensym("kvd_kernel")), nullptr);
}

TEST(Startup, FirstObjectCreationStartsTheLibrary) {
    KVD_REQUIRE_FRESH_PROCESS();
    StartupRecorder rec;
    EXPECT_EQ(_initlate, 0);
    // The class is created by start-up, so the call has to start the library before it looks the
    // name up.
    void *list = kvd_object_new(gensym("kvd_linklist"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(kvd_linklist_getsize((kvd_linklist *)list), 0);
    // The flag was 0 above and is 1 once start-up has been triggered by making an object.
    EXPECT_EQ(_initlate, 1);
    expect_full_start(rec.recorded());
    kvd_object_free(list);
}

TEST(Startup, LaterCallsRunNothing) {
    // Makes the start happen before the recorder exists, so this test needs no fresh process.
    initialize();
    StartupRecorder rec;
    EXPECT_EQ(initialize(), 0);
    kvd_class_new("t_startup_later", nullptr, nullptr, (long)sizeof(kvd_object_header), A_CANT, 0);
    EXPECT_TRUE(rec.recorded().empty());
}

TEST(Startup, AfterShutdownInitializeRunsNoStep) {
    initialize();
    EXPECT_EQ(kvd_shutdown(), 0);
    StartupRecorder rec;
    EXPECT_EQ(initialize(), 0);
    EXPECT_TRUE(rec.recorded().empty());
    // Shut-down leaves this flag at 1, which fits initialize() running nothing afterwards.
    EXPECT_EQ(_kvd_initialized, 1);
    // Only an explicit call sets the families up again.
    EXPECT_EQ(kvd_object_init(), 0);
    EXPECT_EQ(families_of(rec.recorded()), kFamilies);
}

TEST(Startup, AFamilyThatFailsSaysWhichAndTheOthersStillStart) {
    // The name must be taken before the families register, which is possible only ahead of the
    // first start.
    KVD_REQUIRE_FRESH_PROCESS();
    // A host class holds the name in "korvid" already, so the trace operator cannot register.
    zav_class *taken =
        class_new("kvd_la_trace", nullptr, nullptr, (long)sizeof(zav_object), nullptr, A_CANT, 0);
    ASSERT_NE(taken, nullptr);
    ASSERT_EQ(class_register(gensym("korvid"), taken), ZAV_ERR_NONE);
    ConsoleCapture console;
    initialize();
    // Exactly one line is allowed, so no other family may fail as a consequence. 'DUPL' is the
    // spelling of KVD_ERR_DUPLICATE.
    EXPECT_EQ(console.texts(), std::vector<std::string>{"kvd_la_trace_init failed: 'DUPL' (duplicate)"});
    // kvd_la_inverse_init comes after the trace family in kFamilies, so finding its class shows
    // that start-up went on past the failure. The same goes for kvd_op below.
    EXPECT_NE(kvd_class_findbyname(gensym("kvd_la_inverse")), nullptr);
    void *op = kvd_object_new(gensym("kvd_op"));
    EXPECT_NE(op, nullptr);
    if (op) kvd_object_free(op);
}

TEST(Startup, SettingUpTheFamiliesAgainReportsNoFailure) {
    initialize();
    kvd_shutdown();
    // Opened after the first start and the shut-down, so it holds the messages of the second
    // set-up alone.
    ConsoleCapture console;
    EXPECT_EQ(kvd_object_init(), 0);
    EXPECT_EQ(console.texts(), std::vector<std::string>{});
}

TEST(Startup, ShutdownIsInstalledAsTheQuitTask) {
    initialize();
    // Runs the tasks registered with the host, among them the one installed by the last start-up
    // step.
    zav_run_quittasks();
    // The quit task cleared the built-in flag: an explicit set-up runs the families again.
    StartupRecorder rec;
    kvd_object_init();
    EXPECT_EQ(families_of(rec.recorded()), kFamilies);
    EXPECT_EQ(initialize(), 0);
}

struct NotifyRecord {
    std::vector<std::string> messages;
};
// A global, because the notify method is given no pointer to the test's own data.
NotifyRecord g_notified;

void *record_notify(void *, zav_symbol *, zav_symbol *msg, void *, void *) {
    // A null message is recorded as an empty string, so it still counts as a notification.
    g_notified.messages.push_back(msg ? msg->s_name : "");
    return nullptr;
}

TEST(Startup, ShutdownNotifiesTheSharedGraphicsContext) {
    initialize();
    void *c = kvd_class_new("t_startup_client", nullptr, nullptr, (long)sizeof(kvd_object_header),
                            A_CANT, 0);
    ASSERT_NE(c, nullptr);
    kvd_class_addmethod(c, KVD_METHOD(record_notify), "notify", A_CANT, 0);
    void *client = kvd_object_alloc(c);
    // A plain object takes the place of a graphics context: shut-down reaches it by its registered
    // name, not by its class.
    void *ctx = runtimetest::plain_object("t_startup_context");
    zav_symbol *name = gensym(KVD_GL_SHARED_CONTEXT_NAME);
    ASSERT_EQ(kvd_object_register(ctx, name), ctx);
    kvd_object_attach(name, client);
    // Drops whatever attaching or registering may have sent, so that just the notifications from
    // shut-down remain.
    g_notified.messages.clear();
    EXPECT_EQ(kvd_shutdown(), 0);
    // Counts one message instead of comparing the list, which leaves room for other notifications
    // during shut-down.
    EXPECT_EQ(std::count(g_notified.messages.begin(), g_notified.messages.end(), "shutdown"), 1);
    // The client is detached and the name released before either object is freed, so no
    // registration is left pointing at freed memory.
    kvd_object_detach(name, client);
    kvd_object_unregister(ctx);
    kvd_object_free(ctx);
    kvd_object_free(client);
}

TEST(Startup, RacingFirstCallsStartOnceAndBothSeeAStartedLibrary) {
    KVD_REQUIRE_FRESH_PROCESS();
    StartupRecorder rec;
    // Holds both threads in a loop until they exist, which makes their first calls likely to
    // overlap.
    std::atomic<int> go{0};
    std::atomic<int> saw_symbols{0};
    auto first_call = [&] {
        while (!go.load()) std::this_thread::yield();
        initialize();
        // Checked straight after initialize() returns. A thread let through while the other was
        // still starting the library could find this symbol unset.
        if (_kvd_sym_getinfo == gensym("getinfo")) saw_symbols++;
    };
    std::thread a(first_call), b(first_call);
    go = 1;
    a.join();
    b.join();
    // Both threads must have seen the symbol; one alone would mean the other returned too early.
    EXPECT_EQ(saw_symbols.load(), 2);
    EXPECT_EQ(rec.count("kvd_object_init"), 1);
    EXPECT_EQ(families_of(rec.recorded()), kFamilies);
}

TEST(Startup, ConfigurationMessagesReachTheSettingsObject) {
    KVD_REQUIRE_FRESH_PROCESS();
    SearchFolder folder;
    // The second message goes to a name with no object behind it. It must not stop the file, or
    // the java line after it would have no effect.
    folder.write("korvid-config.txt",
                 "korvid memdebug 1;\n"
                 "nobody_is_bound_here hello 1;\n"
                 "korvid java 1;\n");
    StartupRecorder rec;
    initialize();
    EXPECT_EQ(_kvd_memreg, 1);
    EXPECT_EQ(_kvd_javaload, 1);
    // The bridge starts after the configuration, once every class exists.
    auto steps = rec.recorded();
    // The java step runs because the file asked for it; without a configuration, the next test
    // counts 0 of them.
    long config = index_of(steps, "kvd_load_config"), java = index_of(steps, "kvd_java_init");
    EXPECT_GE(java, 0);
    EXPECT_LT(config, java);
    EXPECT_LT(index_of(steps, kFamilies.back()), java);
    EXPECT_LT(java, index_of(steps, "quittask_install"));
    // Switches the registry off again, since the setting would outlast the test.
    _kvd_memreg = 0;
}

TEST(Startup, MissingConfigurationIsSilent) {
    KVD_REQUIRE_FRESH_PROCESS();
    // An empty folder on the search path, so there is no configuration file in it to find.
    SearchFolder folder;
    ConsoleCapture console;
    StartupRecorder rec;
    initialize();
    EXPECT_TRUE(console.texts().empty());
    EXPECT_EQ(rec.count("kvd_java_init"), 0);
    EXPECT_EQ(_kvd_javaload, 0);
    EXPECT_EQ(_kvd_memreg, 0);
}

std::atomic<int> g_gl2_calls{0}, g_gl3_calls{0};
// Starts at -1 so that the 0 expected later proves an engine function ran and was passed a null
// argument.
std::atomic<long> g_gl_arg{-1};
void *gl2_initgl(void *arg) {
    g_gl2_calls++;
    g_gl_arg = (long)(intptr_t)arg;
    return nullptr;
}
void *gl3_initgl(void *arg) {
    g_gl3_calls++;
    g_gl_arg = (long)(intptr_t)arg;
    return nullptr;
}

struct EngineCase {
    const char *pref;  // null: unset
    int gl3, gl2;
};

// Found by the test library through its argument type, so a failing case prints its preference and
// not raw bytes.
void PrintTo(const EngineCase &c, std::ostream *os) { *os << (c.pref ? c.pref : "unset"); }

class StartupGraphicsEngine : public ::testing::TestWithParam<EngineCase> {};

TEST_P(StartupGraphicsEngine, ConsultsOnlyTheChosenEnginesSymbols) {
    KVD_REQUIRE_FRESH_PROCESS();
    const EngineCase &c = GetParam();
    // Must be stored before initialize(), which reads the preference while starting. A null
    // preference leaves it unset, and the table then expects the gl2 function.
    if (c.pref) zav_preferences_set_sym("gfxengine", c.pref);
    // Start-up finds an engine's function through the s_thing of a symbol. Both are offered, so
    // the counts show which one was picked: "glcore" gives 1 for gl3 and 0 for gl2.
    gensym("gl3status_initgl")->s_thing = (void *)&gl3_initgl;
    gensym("gl2status_initgl")->s_thing = (void *)&gl2_initgl;
    initialize();
    EXPECT_EQ(g_gl3_calls.load(), c.gl3);
    EXPECT_EQ(g_gl2_calls.load(), c.gl2);
    EXPECT_EQ(g_gl_arg.load(), 0);
    // Symbols live on after the test, so the pointers are taken back out.
    gensym("gl3status_initgl")->s_thing = nullptr;
    gensym("gl2status_initgl")->s_thing = nullptr;
    zav_preferences_reset();
}

INSTANTIATE_TEST_SUITE_P(Engines, StartupGraphicsEngine,
                         ::testing::Values(EngineCase{"glcore", 1, 0}, EngineCase{"gl2", 0, 1},
                                           EngineCase{nullptr, 0, 1}),
                         [](const ::testing::TestParamInfo<EngineCase> &i) {
                             // The case name becomes part of the test name and may not be empty,
                             // so the null preference needs a word of its own.
                             return std::string(i.param.pref ? i.param.pref : "unset");
                         });

}  // namespace
