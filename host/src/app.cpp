// The application object bound to "zav": it records what it is asked and does nothing else.
#include <zav.h>

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Recorded {
    zav_symbol *name;
    std::vector<zav_atom> atoms;
};

struct AppState {
    std::mutex lock;
    std::deque<Recorded> messages;  // a deque keeps earlier records in place as it grows
};

AppState &app_state() {
    static AppState *s = new AppState;
    return *s;
}

void *app_record(void *, zav_symbol *s, long argc, zav_atom *argv) {
    AppState &st = app_state();
    std::lock_guard g(st.lock);
    Recorded r{s, {}};
    if (argc > 0 && argv) r.atoms.assign(argv, argv + argc);
    st.messages.push_back(std::move(r));
    return nullptr;
}

const char *const kMessages[] = {
    "showmenubar", "hidemenubar", "setpollthrottle", "setqueuethrottle", "launchbrowser",
    "html_ref",    "showcursor",  "hidecursor",      "openfilefront",
};

void *make_app() {
    zav_class *c = class_new("zav_application", nullptr, nullptr, long(sizeof(zav_object)),
                             nullptr, 0);
    if (!c) return nullptr;
    for (const char *m : kMessages)
        class_addmethod(c, reinterpret_cast<zav_method>(reinterpret_cast<void (*)()>(app_record)), m, A_GIMME, 0);
    class_register(gensym("nobox"), c);
    void *o = object_alloc(c);
    if (!o) return nullptr;
    // Read by the library: the video engines to start, and whether this is a runtime-only host.
    object_addattr_parse(o, "videoengine", gensym("symbol"), 0, "avf");
    object_attr_addattr_parse(o, "videoengine", "enumvals", gensym("atom"), 0, "avf qt vidlib");
    object_addattr_parse(o, "isruntime", gensym("char"), 0, "0");
    gensym("zav")->s_thing = o;
    return o;
}

void *app() {
    static void *o = make_app();
    return o;
}

// Bound as the library loads, before anything can send to "zav".
__attribute__((constructor)) void bind_app() { app(); }

}  // namespace

extern "C" {

void *zav_app_object(void) { return app(); }

long zav_app_recorded_count(void) {
    app();
    AppState &st = app_state();
    std::lock_guard g(st.lock);
    return long(st.messages.size());
}

zav_err zav_app_recorded(long index, zav_symbol **name, long *argc, const zav_atom **argv) {
    AppState &st = app_state();
    std::lock_guard g(st.lock);
    if (index < 0 || size_t(index) >= st.messages.size()) return ZAV_ERR_GENERIC;
    const Recorded &r = st.messages[size_t(index)];
    if (name) *name = r.name;
    if (argc) *argc = long(r.atoms.size());
    if (argv) *argv = r.atoms.empty() ? nullptr : r.atoms.data();
    return ZAV_ERR_NONE;
}

void zav_app_clear(void) {
    app();
    AppState &st = app_state();
    std::lock_guard g(st.lock);
    st.messages.clear();
}

}  // extern "C"
