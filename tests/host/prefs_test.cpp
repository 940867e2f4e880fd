// Preferences, quit tasks and the application object.
#include <stdlib.h>

#include "file_testutil.h"

using filetest::is_long;
using filetest::is_sym;
using filetest::S;
using filetest::Scratch;

namespace {

// Checks three pieces of process-wide state: preference values, the list of quit tasks, and the
// application object bound to the symbol zav. The preference tests set values or point ZAV_PREFS
// at a scratch file, reset, and read back through the long and symbol getters. The fixture removes
// the variable before its own reset, so a later test does not pick up a scratch file. Quit tasks
// append labels to one shared list that is compared after each run, and the application object's
// record is cleared around the messages it is sent.
class Prefs : public ::testing::Test {
protected:
    void TearDown() override {
        unsetenv("ZAV_PREFS");
        zav_preferences_reset();
    }
};

TEST_F(Prefs, DefaultsAndProgramValues) {
    zav_preferences_reset();
    EXPECT_EQ(preferences_getlong("export_dpi"), 72);
    EXPECT_EQ(preferences_getsym("videoengine"), S("avf"));
    EXPECT_EQ(preferences_getsym("gfxengine"), S(""));  // unset
    EXPECT_EQ(preferences_getlong("nothing_here"), 0);
    EXPECT_EQ(preferences_getsym(nullptr), S(""));

    zav_preferences_set_sym("gfxengine", "glcore");
    zav_preferences_set_long("export_dpi", 300);
    EXPECT_EQ(preferences_getsym("gfxengine"), S("glcore"));
    EXPECT_EQ(preferences_getlong("export_dpi"), 300);
    // Each kind read as the other: a long as its text, a number given as text as the number.
    EXPECT_EQ(preferences_getsym("export_dpi"), S("300"));
    zav_preferences_set_sym("export_dpi", "144");
    EXPECT_EQ(preferences_getlong("export_dpi"), 144);
    // The text glcore is not a number, so the long getter answers 0, the same as for an unknown
    // name.
    EXPECT_EQ(preferences_getlong("gfxengine"), 0);

    zav_preferences_reset();
    EXPECT_EQ(preferences_getsym("gfxengine"), S(""));
}

TEST_F(Prefs, FileNamedByTheEnvironment) {
    Scratch s;
    // Each line tries one parsing rule: a comment and a blank line are skipped, just the first
    // word after a name counts (150), quotes keep a space inside the value while the carriage
    // return is dropped, a name alone reads as the empty symbol, and 1.5 reads as the long 1.
    std::string file = s.write("prefs.txt",
                               "# comment line\n"
                               "gfxengine glcore\n"
                               "\n"
                               "export_dpi 150 extra words ignored\n"
                               "videoengine \"my engine\"\r\n"
                               "lonelyname\n"
                               "scale 1.5\n");
    // Has to come before the reset, after which lookups see the file's values.
    setenv("ZAV_PREFS", file.c_str(), 1);
    zav_preferences_reset();
    EXPECT_EQ(preferences_getsym("gfxengine"), S("glcore"));
    EXPECT_EQ(preferences_getlong("export_dpi"), 150);
    EXPECT_EQ(preferences_getsym("videoengine"), S("my engine"));
    EXPECT_EQ(preferences_getsym("lonelyname"), S(""));
    EXPECT_EQ(preferences_getlong("scale"), 1);
    // The program's values win over the file's.
    zav_preferences_set_long("export_dpi", 96);
    EXPECT_EQ(preferences_getlong("export_dpi"), 96);

    // A path with no file behind it is no error: the reset drops both the file's 150 and the
    // program's 96, and the default 72 shows again.
    setenv("ZAV_PREFS", s.path("missing.txt").c_str(), 1);
    zav_preferences_reset();
    EXPECT_EQ(preferences_getlong("export_dpi"), 72);
}

std::vector<std::string> g_ran;

void *task_a(void *arg) {
    g_ran.push_back(std::string("a:") + static_cast<const char *>(arg));
    return nullptr;
}
void *task_b(void *) {
    g_ran.push_back("b");
    return nullptr;
}
void *task_late(void *) {
    g_ran.push_back("late");
    return nullptr;
}
void *task_installer(void *) {
    // Logs first, then installs another task while the run is still going on.
    g_ran.push_back("installer");
    quittask_install(reinterpret_cast<zav_method>(reinterpret_cast<void (*)()>(&task_late)), nullptr);
    return nullptr;
}

// Turns a task function into the method type in two casts; the step through void (*)() is the
// usual way to keep compilers from warning about mismatched function types.
template <class F>
zav_method M(F *f) {
    return reinterpret_cast<zav_method>(reinterpret_cast<void (*)()>(f));
}

TEST(QuitTasks, LastInstalledRunsFirstAndEachOnce) {
    zav_run_quittasks();  // nothing left over from elsewhere
    g_ran.clear();
    // Writable arrays, because a task's argument is a void * and a string literal does not convert
    // to one.
    static char one[] = "1", two[] = "2";
    quittask_install(M(&task_a), one);
    quittask_install(M(&task_b), nullptr);
    quittask_install(M(&task_installer), nullptr);
    quittask_install(M(&task_a), two);
    zav_run_quittasks();
    // Newest first: a with "2", then installer, whose late task becomes the newest and so runs
    // before the older b, and last a with "1".
    EXPECT_EQ(g_ran, (std::vector<std::string>{"a:2", "installer", "late", "b", "a:1"}));
    g_ran.clear();
    zav_run_quittasks();
    EXPECT_TRUE(g_ran.empty());

    quittask_install(M(&task_a), one);
    quittask_install(M(&task_b), nullptr);
    quittask_install(M(&task_a), two);
    // Removal goes by function alone: both task_a entries go, although their arguments differ.
    quittask_remove(M(&task_a));
    quittask_install(nullptr, nullptr);
    zav_run_quittasks();
    EXPECT_EQ(g_ran, std::vector<std::string>{"b"});
}

TEST(AppObject, BoundToZavAndRecordsWhatItIsSent) {
    void *app = zav_app_object();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(S("zav")->s_thing, app);
    EXPECT_TRUE(object_valid(app));
    zav_app_clear();

    zav_atom a[2];
    atom_setlong(&a[0], 5);
    typedmess(S("zav")->s_thing, S("setpollthrottle"), 1, a);
    typedmess(app, S("hidemenubar"), 0, nullptr);
    atom_setsym(&a[0], S("__probe_window"));
    atom_setsym(&a[1], S("probe.zavpat"));
    typedmess(app, S("openfilefront"), 2, a);
    // Text sent to "zav" reaches it the same way.
    zav_binbuf *b = binbuf_new();
    binbuf_text(b, "zav launchbrowser http://example.invalid/ 1;", -1);
    binbuf_eval(b, 0, nullptr, nullptr);
    binbuf_free(b);

    ASSERT_EQ(zav_app_recorded_count(), 4);
    zav_symbol *name;
    long argc;
    const zav_atom *argv;
    ASSERT_EQ(zav_app_recorded(0, &name, &argc, &argv), 0);
    EXPECT_EQ(name, S("setpollthrottle"));
    ASSERT_EQ(argc, 1);
    EXPECT_TRUE(is_long(argv[0], 5));
    ASSERT_EQ(zav_app_recorded(1, &name, &argc, &argv), 0);
    EXPECT_EQ(name, S("hidemenubar"));
    EXPECT_EQ(argc, 0);
    ASSERT_EQ(zav_app_recorded(2, &name, &argc, &argv), 0);
    EXPECT_TRUE(is_sym(argv[1], "probe.zavpat"));
    ASSERT_EQ(zav_app_recorded(3, &name, &argc, &argv), 0);
    EXPECT_EQ(name, S("launchbrowser"));
    EXPECT_TRUE(is_sym(argv[0], "http://example.invalid/"));
    // Four messages make 0 to 3 the valid indexes; one step past either end answers an error.
    EXPECT_NE(zav_app_recorded(4, &name, &argc, &argv), 0);
    EXPECT_NE(zav_app_recorded(-1, &name, &argc, &argv), 0);

    zav_app_clear();
    EXPECT_EQ(zav_app_recorded_count(), 0);
}

TEST(AppObject, AttributesTheLibraryReads) {
    void *app = zav_app_object();
    EXPECT_EQ(object_attr_getlong(app, S("isruntime")), 0);
    long argc = 0;
    zav_atom *argv = nullptr;
    ASSERT_EQ(object_attr_attr_getvalueof(app, S("videoengine"), S("enumvals"), &argc, &argv), 0);
    ASSERT_EQ(argc, 3);
    EXPECT_TRUE(is_sym(argv[0], "avf"));
    EXPECT_TRUE(is_sym(argv[2], "vidlib"));
    // The values came back in memory allocated for the caller, who has to release it.
    sysmem_freeptr(argv);
}

}  // namespace
