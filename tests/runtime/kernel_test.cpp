// The global settings object: settings, requests passed to the application object, graphics
// messages, the exported functions and the undocumented marks.
#include "runtime_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kvd_memory.h"
#include "kvd_mop.h"
#include "kvd_parallel.h"
#include "kvd_zav.h"
#include "kvd_zav_attr.h"
#include "support/atoms.h"

using runtimetest::ConsoleCapture;

namespace {

// The settings object is whatever the symbol "korvid" is bound to, so initialize() has to run
// before the symbol is read. Callers borrow the pointer; the tests here do not free it.
void *settings() {
    initialize();
    return gensym("korvid")->s_thing;
}

// Sends a message as the configuration file and the host do: by name, with atoms.
void send(const char *msg, std::vector<zav_atom> atoms = {}) {
    // The atoms come in by value, so the receiver gets a writable array that stays alive until the
    // call returns. An empty list goes out as count 0 with a null pointer.
    typedmess(settings(), gensym(msg), (long)atoms.size(), atoms.empty() ? nullptr : atoms.data());
}

using kvdsupport::L;
using kvdsupport::Y;

// The settings are plain longs that other threads may read or write, so they are read with an
// atomic builtin. Relaxed order gives a whole value but orders no other memory access.
long load(const long &v) { return __atomic_load_n(&v, __ATOMIC_RELAXED); }

// A split calculation that counts the rows its pieces cover.
struct RowCount {
    // Atomic because pieces may run at the same time on several threads and add to the same
    // counter.
    std::atomic<long> rows{0};
};
void count_rows(void *data, long, long *, long, kvd_parallel_piece *piece) {
    // Adds up the piece's size along dimension 1. Two pieces of 5 rows give 10, so a lost or
    // repeated piece shows in the sum. Pieces that also cut dimension 0 would count the same rows
    // twice.
    static_cast<RowCount *>(data)->rows += piece->extent[1];
}
// Runs one calculation over a 200 by rows matrix and returns the rows its pieces reported. The
// counter and the dimension array live on this stack frame, so the result depends on the
// calculation call returning after the last piece is done.
long run_split(long rows) {
    RowCount count;
    long dim[32] = {200, rows};
    kvd_parallel_ndim p{};
    p.data = &count;
    p.dimcount = 2;
    p.dim = dim;
    p.planecount = 1;
    p.calc = KVD_PARALLEL_CALC(count_rows);
    kvd_parallel_ndim_calc(&p);
    return count.rows.load();
}

// Keeps the parallel settings of the process around a test.
class Settings : public ::testing::Test {
  protected:
    // settings() comes first so that start-up is over before the four values are saved. The
    // application recorder is emptied so that a test counts its own messages from zero.
    void SetUp() override {
        settings();
        on_ = load(_kvd_parallel);
        threads_ = load(_kvd_parallelthreads);
        thresh_ = load(_kvd_parallelthresh);
        debug_ = load(_kvd_paralleldebug);
        zav_app_clear();
    }
    // These values belong to the whole process. Without the restore, a test that ends with a
    // thread count of 0 or a threshold of 1 would hand that on to the next test.
    void TearDown() override {
        kvd_parallel_enable_set(on_);
        kvd_parallel_threads_set(threads_);
        kvd_parallel_thresh_set(thresh_);
        kvd_parallel_debug_set(debug_);
        zav_app_clear();
    }
    long on_, threads_, thresh_, debug_;
};

// The symbols "korvid" and "kvd" must hold the same pointer, not two objects of one class. The
// casts to void pointers let the two class handles, which come from different lookups, be
// compared.
TEST_F(Settings, OneObjectAnswersToBothNames) {
    void *k = settings();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(gensym("kvd")->s_thing, k);
    EXPECT_EQ(kvd_object_classname(k), gensym("kvd_kernel"));
    EXPECT_EQ((void *)kvd_object_class(k), (void *)class_findbyname(gensym("nobox"), gensym("kvd_kernel")));
}

// The stored count is held to the range 0 to 8: 12 becomes 8 and -3 becomes 0, while 0, 3 and 8
// pass unchanged. Sending the message must also clear the shared task, even when the value needed
// no clamping.
TEST_F(Settings, ThreadCountIsClampedAndDropsTheSharedTask) {
    kvd_parallel_enable_set(1);
    kvd_parallel_thresh_set(1);
    struct Case {
        long sent, stored;
    } cases[] = {{12, 8}, {-3, 0}, {3, 3}, {8, 8}, {0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sent);
        // This split runs with the count the previous round stored. The third round therefore
        // works with 0 and must still cover its 10 rows and leave a task behind.
        EXPECT_EQ(run_split(10), 10);
        // Proves there was a task to drop; otherwise the null check after the message would pass
        // without showing anything.
        ASSERT_NE(_kvd_parallel_task, nullptr);
        send("parallelthreads", {L(c.sent)});
        EXPECT_EQ(load(_kvd_parallelthreads), c.stored);
        EXPECT_EQ(_kvd_parallel_task, nullptr);
    }
    // The next split makes a task with the new count.
    send("parallelthreads", {L(3)});
    EXPECT_EQ(run_split(10), 10);
    ASSERT_NE(_kvd_parallel_task, nullptr);
    EXPECT_EQ(static_cast<parallel_task *>(_kvd_parallel_task)->workercount, 3);
}

// The two switches fold any non-zero value in the table to 1, so 5 and 3 are both stored as 1. The
// threshold has a floor instead: 0 and -7 become 1, and 500 is kept.
TEST_F(Settings, SwitchesAndThresholdAreNormalised) {
    struct Case {
        const char *msg;
        long sent;
        // Holds the variable's address, not its value, so the check reads what the message has
        // just stored.
        const long *var;
        long stored;
    } cases[] = {
        {"parallel", 5, &_kvd_parallel, 1},          {"parallel", 0, &_kvd_parallel, 0},
        {"parallelthreshold", 0, &_kvd_parallelthresh, 1},
        {"parallelthreshold", -7, &_kvd_parallelthresh, 1},
        {"parallelthreshold", 500, &_kvd_parallelthresh, 500},
        {"paralleldebug", 3, &_kvd_paralleldebug, 1}, {"paralleldebug", 0, &_kvd_paralleldebug, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.msg) + " " + std::to_string(c.sent));
        send(c.msg, {L(c.sent)});
        EXPECT_EQ(load(*c.var), c.stored);
    }
}

// The level is stored as sent: 2 stays 2 and is not folded to 1 like the switches. The fixture
// does not save this variable, so the closing 0 also leaves the registry level at zero for later
// tests.
TEST_F(Settings, MemoryRegistryLevel) {
    send("memdebug", {L(2)});
    EXPECT_EQ(load(_kvd_memreg), 2);
    send("memdebug", {L(0)});
    EXPECT_EQ(load(_kvd_memreg), 0);
}

// An owned copy of one message to the application object, still valid after the recorder is
// cleared. Numbers are kept as decimal text, so symbols and numbers fit one list and compare with
// plain strings.
struct Recorded {
    std::string name;
    std::vector<std::string> atoms;
};

// Walks the recorder by index and copies the messages out in that order. An entry that cannot be
// read is skipped, so the result can be shorter than the recorded count; a message without a name
// gets an empty one.
std::vector<Recorded> app_messages() {
    std::vector<Recorded> out;
    for (long i = 0; i < zav_app_recorded_count(); i++) {
        zav_symbol *name = nullptr;
        long argc = 0;
        const zav_atom *argv = nullptr;
        if (zav_app_recorded(i, &name, &argc, &argv) != ZAV_ERR_NONE) continue;
        Recorded r{name ? name->s_name : "", {}};
        for (long k = 0; k < argc; k++)
            r.atoms.push_back(argv[k].a_type == A_SYM ? argv[k].a_w.w_sym->s_name
                                                      : std::to_string(atom_getlong(&argv[k])));
        out.push_back(r);
    }
    return out;
}

// The table covers three kinds of translation. The throttles have a floor of 1, so 0 and -2 both
// arrive as 1. The menubar and cursor messages turn their number into a show or hide message
// without atoms. The browser and reference requests pass their atoms on, including an empty list.
TEST_F(Settings, RequestsReachTheApplicationObject) {
    struct Case {
        const char *msg;
        std::vector<zav_atom> args;
        const char *app_msg;
        std::vector<std::string> app_atoms;
    } cases[] = {
        {"pollthrottle", {L(0)}, "setpollthrottle", {"1"}},
        {"pollthrottle", {L(7)}, "setpollthrottle", {"7"}},
        {"queuethrottle", {L(-2)}, "setqueuethrottle", {"1"}},
        {"queuethrottle", {L(20)}, "setqueuethrottle", {"20"}},
        {"menubar", {L(1)}, "showmenubar", {}},
        {"menubar", {L(0)}, "hidemenubar", {}},
        {"cursor", {L(2)}, "showcursor", {}},
        {"cursor", {L(0)}, "hidecursor", {}},
        {"launch_browser", {Y("https://example.org/a b")}, "launchbrowser", {"https://example.org/a b"}},
        {"html_ref", {Y("kvd.matrix"), L(3)}, "html_ref", {"kvd.matrix", "3"}},
        {"launch_browser", {}, "launchbrowser", {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.msg);
        // Emptied for each case, so a size of 1 below means that this request produced exactly one
        // message.
        zav_app_clear();
        send(c.msg, c.args);
        auto got = app_messages();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].name, c.app_msg);
        EXPECT_EQ(got[0].atoms, c.app_atoms);
    }
}

TEST_F(Settings, AcceptedMessagesDoNothing) {
    // The capture has to exist before the first send. Together with the application recorder it
    // covers both places where these messages could leave a visible trace.
    ConsoleCapture console;
    for (const char *m : {"altivec", "nosplash", "glerrorcheck", "glattribpush"}) send(m, {L(1)});
    for (const char *m : {"about", "postversion", "endprobe"}) send(m);
    send("glreadback", {Y("fbo")});
    EXPECT_TRUE(console.texts().empty());
    EXPECT_EQ(zav_app_recorded_count(), 0);
}

TEST_F(Settings, GlReadbackIsAlwaysFbo) {
    // The method answers with the symbol pointer itself, so the symbol is cast for the comparison
    // and no atom is involved.
    EXPECT_EQ(kvd_object_method(settings(), gensym("getglreadback")), (void *)gensym("fbo"));
}

// ---- glstatus ----

struct Window {
    // The header stands first so that one pointer serves both as the window and as the object.
    kvd_object_header ob;
    long fronted;
};
std::atomic<long> g_show_arg{0};
// Owned by the GlStatus fixture: allocated in its SetUp, freed and set to null in its TearDown.
Window *g_window = nullptr;

void *window_front(Window *w) {
    w->fronted++;
    return nullptr;
}
// Plays the window function that the tests bind to a status symbol. It notes the argument it was
// called with and hands back the window that should then receive the message.
void *show_status(long arg) {
    g_show_arg = arg;
    return g_window;
}

class GlStatus : public Settings {
  protected:
    void SetUp() override {
        Settings::SetUp();
        // The class is built once per process, on the first run of this fixture, and reused
        // afterwards. The window is new for each test; nothing here sets its counter, so counting
        // from 0 rests on the allocation giving zeroed memory.
        static void *c = [] {
            void *k = kvd_class_new("t_kernel_window", nullptr, nullptr, (long)sizeof(Window), A_CANT, 0);
            kvd_class_addmethod(k, KVD_METHOD(window_front), "front", 0);
            return k;
        }();
        g_window = (Window *)kvd_object_alloc(c);
        g_show_arg = 0;
    }
    // Both symbols are unbound before the window is freed, so that a later glstatus cannot reach
    // it through show_status. The preferences are reset because one test switches the graphics
    // engine.
    void TearDown() override {
        gensym("gl2status_show")->s_thing = nullptr;
        gensym("gl3status_show")->s_thing = nullptr;
        zav_preferences_reset();
        kvd_object_free(g_window);
        g_window = nullptr;
        Settings::TearDown();
    }
};

TEST_F(GlStatus, WithoutAWindowFunctionSaysSo) {
    ConsoleCapture console;
    send("glstatus");
    auto lines = console.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "no glstatus window found");
    EXPECT_EQ(lines[0].kind, ZAV_POST_ERROR);
    // The error is posted without an owner, so the line is not tied to the settings object.
    EXPECT_EQ(lines[0].owner, nullptr);
}

TEST_F(GlStatus, ShowsTheWindowAndSendsItTheMessage) {
    gensym("gl2status_show")->s_thing = (void *)show_status;
    send("glstatus", {Y("front")});
    // The window function is expected to be called with 1, and the symbol atom then goes to the
    // returned window as a message, which window_front counts.
    EXPECT_EQ(g_show_arg.load(), 1);
    EXPECT_EQ(g_window->fronted, 1);
    // Without atoms, or with a number, the window is only shown.
    send("glstatus");
    send("glstatus", {L(4)});
    EXPECT_EQ(g_window->fronted, 1);
}

TEST_F(GlStatus, TheCoreEngineHasItsOwnWindowFunction) {
    zav_preferences_set_sym("gfxengine", "glcore");
    // The other engine's function is bound on purpose: with "glcore" set it must not serve as a
    // fallback, so the first send still reports that no window was found.
    gensym("gl2status_show")->s_thing = (void *)show_status;
    ConsoleCapture console;
    send("glstatus", {Y("front")});
    EXPECT_EQ(g_window->fronted, 0);
    EXPECT_EQ(console.texts(), std::vector<std::string>{"no glstatus window found"});
    gensym("gl3status_show")->s_thing = (void *)show_status;
    send("glstatus", {Y("front")});
    EXPECT_EQ(g_window->fronted, 1);
}

// ---- sendproperty ----

struct Receiver {
    kvd_object_header ob;
    // The fields from here on describe the last message received; the first atom means something
    // only when argc is above 0.
    long calls;
    zav_symbol *msg;
    long argc;
    zav_atom first;
};

void *receiver_any(Receiver *r, zav_symbol *s, long argc, zav_atom *argv) {
    r->calls++;
    r->msg = s;
    r->argc = argc;
    // The atom is copied because the array belongs to the sender and need not outlive the call.
    if (argc > 0) r->first = argv[0];
    return nullptr;
}

// One handler serves both names, and A_GIMME hands it the message symbol and the atom count. The
// receiver accepts "colormode" as well, so when that call does not arrive, the sender held it back
// rather than the receiver refusing it.
Receiver *new_receiver() {
    static void *c = [] {
        void *k = kvd_class_new("t_kernel_receiver", nullptr, nullptr, (long)sizeof(Receiver), A_CANT, 0);
        kvd_class_addmethod(k, KVD_METHOD(receiver_any), "glreadback", A_GIMME, 0);
        kvd_class_addmethod(k, KVD_METHOD(receiver_any), "colormode", A_GIMME, 0);
        return k;
    }();
    return (Receiver *)kvd_object_alloc(c);
}

// The first atom names the property, the second the receiver, which is found through what its
// symbol is bound to. The receiver gets a message named after the property with the value as its
// single atom.
TEST_F(Settings, SendPropertyGivesTheReadbackMode) {
    Receiver *r = new_receiver();
    gensym("t_kernel_r")->s_thing = r;
    send("sendproperty", {Y("glreadback"), Y("t_kernel_r")});
    EXPECT_EQ(r->calls, 1);
    EXPECT_EQ(r->msg, gensym("glreadback"));
    ASSERT_EQ(r->argc, 1);
    EXPECT_EQ(atom_getsym(&r->first), gensym("fbo"));
    // The settings object has no other properties: nothing is sent for them.
    send("sendproperty", {Y("colormode"), Y("t_kernel_r")});
    EXPECT_EQ(r->calls, 1);
    // Unbound before the free, since the symbol outlives the test and would otherwise keep a
    // dangling pointer.
    gensym("t_kernel_r")->s_thing = nullptr;
    kvd_object_free(r);
}

// Neither an unbound name nor one bound to something that is not an object may cause a call or a
// console line. The second case matters because the binding is not null, so a null check alone
// would let it through.
TEST_F(Settings, SendPropertyToNobodySendsNothing) {
    ConsoleCapture console;
    send("sendproperty", {Y("glreadback"), Y("t_kernel_nobody")});
    // A receiver name bound to a function, not an object.
    gensym("t_kernel_fn")->s_thing = (void *)show_status;
    send("sendproperty", {Y("glreadback"), Y("t_kernel_fn")});
    gensym("t_kernel_fn")->s_thing = nullptr;
    EXPECT_TRUE(console.texts().empty());
}

// ---- exported functions and marks ----

TEST_F(Settings, ExportedFunctionsAreFoundByName) {
    void *k = settings();
    struct Case {
        const char *name;
        zav_method fn;
    } cases[] = {
        {"exp_kvd_object_getmethod", KVD_METHOD(kvd_object_getmethod)},
        {"exp_kvd_object_findregistered", KVD_METHOD(kvd_object_findregistered)},
        {"exp_zav_kvd_obex_kvdob_get", KVD_METHOD(zav_kvd_obex_kvdob_get)},
        {"exp_zav_kvd_method_is_attr", KVD_METHOD(zav_kvd_method_is_attr)},
        {"exp_zav_kvd_method_is_undocumented", KVD_METHOD(zav_kvd_method_is_undocumented)},
        {"exp_zav_kvd_method_is_groupreference", KVD_METHOD(zav_kvd_method_is_groupreference)},
        {"exp_zav_kvd_obex_attrlist_get", KVD_METHOD(zav_kvd_obex_attrlist_get)},
        {"exp_kvd_mop_ioproc_tosym", KVD_METHOD(kvd_mop_ioproc_tosym)},
        {"exp_zav_kvd_classex_get", KVD_METHOD(zav_kvd_classex_get)},
        {"exp_zav_kvd_usurp_method", KVD_METHOD(zav_kvd_usurp_method)},
        {"exp_zav_defer_method", KVD_METHOD(zav_defer_method)},
    };
    // In their documented order, one after the other.
    std::vector<std::string> order;
    // The list ends at an entry without a symbol. Names without the prefix are passed over, so it
    // is the relative order of the exported functions that is compared with the table.
    for (const zav_messlist *e = class_messlist(object_class(k)); e && e->m_sym; e++)
        if (std::strncmp(e->m_sym->s_name, "exp_", 4) == 0) order.push_back(e->m_sym->s_name);
    std::vector<std::string> documented;
    for (const Case &c : cases) documented.push_back(c.name);
    EXPECT_EQ(order, documented);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kvd_object_getmethod(k, gensym(c.name)), c.fn);
        // Private: the name is no message a user can send.
        zav_messlist *e = (zav_messlist *)object_mess(k, gensym(c.name));
        ASSERT_NE(e, nullptr);
        // A_CANT as the first argument type keeps a method from being called as an ordinary typed
        // message, while code can still fetch its pointer by name.
        EXPECT_EQ(e->m_type[0], A_CANT);
    }
    // Host-side code calls what it got with the function's own arguments.
    void *o = runtimetest::plain_object("t_kernel_plain");
    kvd_object_register(o, gensym("t_kernel_registered"));
    // The pointer goes through the neutral type void(*)(void) and then to the function's real
    // signature. The last cast must match that signature, because calling a function through
    // another type is undefined.
    auto find = (void *(*)(zav_symbol *))(void (*)(void))kvd_object_getmethod(
        k, gensym("exp_kvd_object_findregistered"));
    EXPECT_EQ(find(gensym("t_kernel_registered")), o);
    kvd_object_free(o);
}

TEST_F(Settings, InternalMessagesAreMarkedUndocumented) {
    void *k = settings();
    zav_hashtab *methods = (zav_hashtab *)class_extra_lookup(object_class(k), gensym("methods"));
    ASSERT_NE(methods, nullptr);
    // Answers 1 or 0 for a method in the class table and -1 for a name that is not there. A
    // misspelt or removed name therefore fails in both loops instead of passing as unmarked.
    auto mark = [&](const char *name) -> long {
        void *entry = nullptr;
        if (hashtab_lookup(methods, gensym(name), &entry) != ZAV_ERR_NONE || !entry) return -1;
        return object_refpage_method_is_undocumented(k, entry);
    };
    for (const char *m : {"about", "altivec", "glerrorcheck", "glattribpush", "postversion", "nosplash",
                          "paralleldebug", "javainit", "memdebug", "glreadback", "getglreadback",
                          "sendproperty", "endprobe"})
        EXPECT_EQ(mark(m), 1) << m;
    // The exported function is in this list because being private and being undocumented are
    // separate: A_CANT does not set the mark.
    for (const char *m : {"menubar", "pollthrottle", "queuethrottle", "launch_browser", "html_ref", "cursor",
                          "parallel", "parallelthreads", "parallelthreshold", "java", "glstatus",
                          "exp_kvd_object_getmethod"})
        EXPECT_EQ(mark(m), 0) << m;
    // The mark is visible through the method object too.
    void *mo = object_getmethod_object(k, gensym("about"));
    EXPECT_EQ(object_attr_getlong(mo, gensym("undocumented")), 1);
}

// ---- the worker count changes while other threads calculate ----

TEST_F(Settings, ThreadCountChangesWaitForRunningCalculations) {
    kvd_parallel_enable_set(1);
    kvd_parallel_thresh_set(1);
    std::atomic<bool> stop{false};
    // The calculating thread only counts its failures, and the main thread checks the total after
    // the join.
    std::atomic<long> wrong{0}, runs{0};
    std::thread calc([&] {
        while (!stop) {
            // No count from 2 to 8 divides 37, so the pieces cannot all be the same size and the
            // remainder has to be covered too.
            if (run_split(37) != 37) wrong++;
            runs++;
        }
    });
    // Sends at least 200 changes and goes on until 50 calculations have finished, so a slow start
    // of the other thread cannot leave the test without overlap. The remainder by 9 runs through
    // the whole stored range, 0 to 8.
    for (long i = 0; i < 200 || runs < 50; i++) send("parallelthreads", {L(i % 9)});
    stop = true;
    // The thread uses locals of this test by reference, so it must end before they go away and
    // before the failures are read.
    calc.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ---- configuration at start-up ----

TEST(SettingsStartup, ConfigurationSwitchesParallelProcessingOff) {
    // A plain test rather than one of the Settings fixture, whose SetUp would run initialize()
    // before the configuration file exists.
    KVD_REQUIRE_FRESH_PROCESS();
    if (sysparallel_processorcount() < 2) GTEST_SKIP() << "parallel processing starts off here";
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/kvd_kernel_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // initialize() looks for it. The two lines use one name of the settings object each.
    std::ofstream(dir + "/korvid-config.txt") << "korvid parallel 0;\nkvd parallelthreads 3;\n";
    zav_searchpath_set(dir.c_str());
    initialize();
    zav_searchpath_set(nullptr);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(load(_kvd_parallel), 0);
    EXPECT_EQ(load(_kvd_parallelthreads), 3);
}

}  // namespace
