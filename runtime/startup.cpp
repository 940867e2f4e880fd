// Start-up on first use, configuration and shut-down.
#include "kvd_startup.h"

#include "kvd_anim.h"
#include "kvd_attr.h"
#include "kvd_charset.h"
#include "kvd_error.h"
#include "kvd_expr.h"
#include "kvd_functor.h"
#include "kvd_java.h"
#include "kvd_kernel.h"
#include "kvd_la.h"
#include "kvd_linklist.h"
#include "kvd_listener.h"
#include "kvd_matrix.h"
#include "kvd_mop.h"
#include "kvd_ob3d.h"
#include "kvd_object.h"
#include "kvd_op.h"
#include "kvd_parallel.h"
#include "kvd_quat.h"
#include "kvd_rand.h"
#include "kvd_symbols.h"
#include "kvd_tree.h"
#include "kvd_uyvy.h"
#include "kvd_vecmath.h"
#include "kvd_video.h"
#include "kvd_xml.h"
#include "kvd_zav.h"
#include "kvd_zund.h"

#include <string.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

// Brings the library up once, on the first call that needs it, and takes it down at quit.
// initialize lets one thread through, interns the symbols and calls kvd_object_init, which makes
// the class of classes, runs the family table and starts graphics and video; the config file, Java
// and the quit task follow. g_start_state covers that whole sequence, while g_builtin covers
// kvd_object_init alone. kvd_shutdown clears only the second, so a later initialize still returns
// at once. Named steps are announced to the observer just before they run.
char _kvd_initialized = 0;
long _initlate = 0;
long _kvd_javaload = 0;
long _cfm_in_ub = 0;
zav_symbol *ps_korvid = nullptr;
zav_symbol *ps_korvidCFM = nullptr;
zav_messlist _kvd_mess_nonmethod = {};
zav_messlist _kvd_mess_freemethod = {};
zav_common_symbols *_common_symbols = nullptr;
zav_symbol *ps_dirty = nullptr, *ps_move = nullptr, *ps_mousewheel = nullptr,
           *ps_message = nullptr;

namespace {

std::atomic<kvd_startup_observer> g_observer{nullptr};

// Reads the pointer once, so the test and the call use the same observer even when another thread
// replaces it in between.
void step(const char *name) {
    if (kvd_startup_observer fn = g_observer.load(std::memory_order_acquire)) fn(name);
}

// Bit 0: the built-in families are set up.
std::atomic<long> g_builtin{0};

// The class of classes.
void *g_kvd_class = nullptr;

// Host patcher-scripting names, interned once for the code that sends them.
zav_symbol *g_patcher_syms[8];
constexpr const char *kPatcherNames[] = {"set",     "alpha",   "apply",      "dirty",
                                         "move",    "message", "mousewheel", "zorder"};
static_assert(sizeof kPatcherNames / sizeof *kPatcherNames ==
              sizeof g_patcher_syms / sizeof *g_patcher_syms);

void intern_patcher_symbols() {
    for (size_t i = 0; i < sizeof kPatcherNames / sizeof *kPatcherNames; i++)
        g_patcher_syms[i] = gensym(kPatcherNames[i]);
    ps_dirty = gensym("dirty");
    ps_move = gensym("move");
    ps_mousewheel = gensym("mousewheel");
    ps_message = gensym("message");
}

struct Family {
    const char *name;
    kvd_err (*start)();
};

// The start-up functions of the built-in families, in the order they must run. This is the one
// place that knows every family: each lives in its own folder, and none calls another's.
#define KVD_FAMILY(fn) {#fn, fn}
constexpr Family kFamilies[] = {
    KVD_FAMILY(kvd_vecmath_init),
    KVD_FAMILY(kvd_attr_init),
    KVD_FAMILY(kvd_zav_init),
    KVD_FAMILY(kvd_matrix_init),
    KVD_FAMILY(kvd_matrix_wrapper_init),
    KVD_FAMILY(kvd_mop_init),
    KVD_FAMILY(kvd_kernel_init),
    KVD_FAMILY(kvd_la_mult_init),
    KVD_FAMILY(kvd_la_uppertri_init),
    KVD_FAMILY(kvd_la_trace_init),
    KVD_FAMILY(kvd_la_diagproduct_init),
    KVD_FAMILY(kvd_la_determinant_init),
    KVD_FAMILY(kvd_la_inverse_init),
    KVD_FAMILY(kvd_parallel_utils_init),
    KVD_FAMILY(kvd_op_init),
    KVD_FAMILY(kvd_tree_init),
    KVD_FAMILY(kvd_expr_init),
    KVD_FAMILY(kvd_zund_interface_init),
    KVD_FAMILY(kvd_zund_init),
    KVD_FAMILY(kvd_functor_init),
    KVD_FAMILY(kvd_listener_init),
    KVD_FAMILY(kvd_charset_init),
    KVD_FAMILY(kvd_xml_init),
    KVD_FAMILY(kvd_uyvy_init),
    KVD_FAMILY(kvd_quat_interface_init),
    KVD_FAMILY(kvd_anim_node_init),
};
#undef KVD_FAMILY
static_assert(sizeof kFamilies / sizeof *kFamilies == 26);

// kvd_class's new and free functions: its objects are classes, made from the words that
// kvd_object_new hands over (name, new, free, size, first type, further types).
void *class_new_method(void *name, void *mnew, void *mfree, void *size, void *type, void *t1,
                       void *t2, void *t3) {
    // Numbers arrive as pointer-sized words and pass through intptr_t before they narrow to long
    // or int. The closing 0 ends the type list, so a class made this way has at most four argument
    // types.
    return kvd_class_new((const char *)name, (zav_method)mnew, (zav_method)mfree,
                         (long)(intptr_t)size, (long)(intptr_t)type, (int)(intptr_t)t1,
                         (int)(intptr_t)t2, (int)(intptr_t)t3, 0);
}

void *class_free_method(void *c) {
    kvd_class_free(c);
    return nullptr;
}

void *make_kvd_class() {
    return kvd_class_new("kvd_class", KVD_METHOD(class_new_method), KVD_METHOD(class_free_method),
                         (long)sizeof(kvd_object_header), A_CANT, 0);
}

// "kvd_op_init failed: 'OMEM' (out of memory)".
void report_failure(const char *family, kvd_err e) {
    const uint32_t v = uint32_t(e);
    char code[8];
    // Zero, a negative code or one with a byte outside ' ' to '~' is printed as a number instead.
    bool printable = e > 0 && v <= 0xffffffffu;
    for (int i = 0; i < 4; i++) {
        // Takes the high byte first: 0x4f4d454d gives 'O' (0x4f) at shift 24, then 'M', 'E' and
        // 'M' at 16, 8 and 0.
        const char c = char(v >> (24 - 8 * i));
        printable = printable && c >= ' ' && c <= '~';
        code[i] = c;
    }
    code[4] = 0;
    const char *text = kvd_error_text(e);
    if (printable)
        object_error(nullptr, "%s failed: '%s'%s%s%s", family, code, text ? " (" : "", text ? text : "",
                     text ? ")" : "");
    else
        object_error(nullptr, "%s failed: %ld", family, long(e));
}

void *shutdown_task(void *) {
    kvd_shutdown();
    return nullptr;
}

typedef void *(*gl_initgl_fn)(void *);

// Any preference but glcore takes the gl2 pair. The engine is reached through what is bound to the
// symbols: an unbound init function is skipped, while the lookup function is passed on even when
// null. The preference is compared by symbol pointer, so kvd_symbols_init must have run.
void start_graphics_engine() {
    step("gfxengine");
    bool core = preferences_getsym("gfxengine") == _kvd_sym_glcore;
    zav_symbol *initgl = gensym(core ? "gl3status_initgl" : "gl2status_initgl");
    zav_symbol *lookup = gensym(core ? "gl3status_gl_function" : "gl2status_gl_function");
    if (void *fn = initgl->s_thing) ((gl_initgl_fn)fn)(nullptr);
    step("zav_kvd_ob3d_init");
    zav_kvd_ob3d_init(lookup->s_thing);
}

// Two first calls racing on different threads: one starts the library, the other waits for it.
// A nested call on the starting thread returns at once.
std::mutex g_start_mutex;
std::condition_variable g_start_cv;
// Changes of state happen under g_start_mutex, so a waiter cannot miss the last one; the atomic
// lets calls after the start skip the lock.
std::atomic<int> g_start_state{0};  // 0 not begun, 1 running, 2 done
// Without this flag a nested call would find state 1 and wait for its own thread for ever.
thread_local bool t_starting = false;

}  // namespace

kvd_err initialize(void) {
    if (g_start_state.load(std::memory_order_acquire) == 2 || t_starting) return KVD_ERR_NONE;
    {
        std::unique_lock<std::mutex> lk(g_start_mutex);
        if (g_start_state.load() == 1) {
            g_start_cv.wait(lk, [] { return g_start_state.load() == 2; });
            return KVD_ERR_NONE;
        }
        // A flag already raised while the state is 0 counts as a finished start, and no step runs.
        if (g_start_state.load() == 2 || __atomic_load_n(&_kvd_initialized, __ATOMIC_ACQUIRE)) {
            g_start_state.store(2, std::memory_order_release);
            return KVD_ERR_NONE;
        }
        g_start_state.store(1);
        t_starting = true;
    }
    // Raised before the work, so it says that start-up has begun; state 2 is what says that it has
    // ended.
    __atomic_store_n(&_kvd_initialized, 1, __ATOMIC_RELEASE);

    step("common_symbols_gettable");
    _common_symbols = common_symbols_gettable();
    step("patcher_symbols");
    intern_patcher_symbols();
    step("kvd_symbols_init");
    // Must precede kvd_object_init, which copies two of these symbols into message entries and
    // compares another.
    kvd_symbols_init();
    ps_korvid = gensym("korvid");
    ps_korvidCFM = gensym("korvidCFM");
    step("kvd_object_init");
    kvd_object_init();
    step("kvd_load_config");
    // Runs with the classes in place, and before _kvd_javaload is read, so a flag raised during
    // the evaluation still counts.
    kvd_load_config();
    if (__atomic_load_n(&_kvd_javaload, __ATOMIC_RELAXED)) {
        step("kvd_java_init");
        kvd_java_init();
    }
    step("quittask_install");
    quittask_install(KVD_METHOD(shutdown_task), nullptr);

    {
        std::lock_guard<std::mutex> lk(g_start_mutex);
        t_starting = false;
        g_start_state.store(2, std::memory_order_release);
    }
    g_start_cv.notify_all();
    return KVD_ERR_NONE;
}

kvd_err kvd_object_init(void) {
    // fetch_or returns the old bits: the first caller gets 0 and goes on, a later one gets 1 and
    // leaves, even if the first has not finished.
    if (g_builtin.fetch_or(1) & 1) return KVD_ERR_NONE;

    step("kvd_rand_setseed");
    kvd_rand_setseed(0);
    kvd_rand();

    _kvd_mess_nonmethod.m_sym = _kvd_sym_nonmethod;
    _kvd_mess_nonmethod.m_fun = KVD_METHOD(kvd_method_false);
    _kvd_mess_freemethod.m_sym = _kvd_sym_free;
    _kvd_mess_freemethod.m_fun = KVD_METHOD(kvd_object_free);

    step("kvd_class_new");
    g_kvd_class = make_kvd_class();
    if (!g_kvd_class) object_error(nullptr, "couldn't allocate memory for class kvd_class");
    step("kvd_linklist_init");
    kvd_linklist_init();
    if (g_kvd_class) class_register(ps_korvid, (zav_class *)g_kvd_class);

    // A family that fails says so; the others still start.
    for (const Family &f : kFamilies) {
        // Announced before the call, so if a family never returns, the last name the observer got
        // is its own.
        step(f.name);
        if (kvd_err e = f.start()) report_failure(f.name, e);
    }

    start_graphics_engine();
    step("kvd_video_init");
    kvd_video_init();
    return KVD_ERR_NONE;
}

kvd_err kvd_class_init(void) {
    if (!g_kvd_class) g_kvd_class = make_kvd_class();
    return KVD_ERR_NONE;
}

// A missing or unreadable file is no error: each path returns KVD_ERR_NONE. locatefile_extended
// gets a writable copy of the name, and binbuf_read uses that buffer afterwards with the path it
// filled in.
kvd_err kvd_load_config(void) {
    char name[ZAV_MAX_PATH_CHARS];
    strcpy(name, "korvid-config.txt");
    short path = 0;
    zav_fourcc type = 0;
    if (locatefile_extended(name, &path, &type, nullptr, 0) != ZAV_ERR_NONE) return KVD_ERR_NONE;
    zav_binbuf *b = binbuf_new();
    if (!b) return KVD_ERR_NONE;
    if (binbuf_read(b, name, path, 0) == ZAV_ERR_NONE) binbuf_eval(b, 0, nullptr, nullptr);
    binbuf_free(b);
    return KVD_ERR_NONE;
}

void init_late(void) {
    long zero = 0;
    __atomic_compare_exchange_n(&_initlate, &zero, 1, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
}

kvd_err kvd_shutdown(void) {
    kvd_symbols_init();  // shut-down may come before any start-up
    // The shared GL context, when one is registered, hears of the shut-down before video ends; the
    // result returned is the video's alone.
    if (void *ctx = kvd_object_findregistered(gensym(KVD_GL_SHARED_CONTEXT_NAME)))
        object_notify(ctx, _kvd_sym_shutdown, nullptr);
    kvd_err e = kvd_video_terminate();
    g_builtin.fetch_and(~1L);
    return e;
}

void kvd_startup_set_observer(kvd_startup_observer fn) {
    g_observer.store(fn, std::memory_order_release);
}
