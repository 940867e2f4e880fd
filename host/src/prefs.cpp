// Preferences and quit tasks.
#include "files_internal.h"
#include "text_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Limit handed to read_whole_file for the preferences file: 1 << 20 is 1048576 bytes.
constexpr size_t kMaxPrefsFile = size_t(1) << 20;

// The lock guards both fields; the first lookup or store fills the map and sets loaded.
struct Prefs {
    std::mutex lock;
    bool loaded = false;
    std::map<std::string, zav_atom> values;
};

// Never deleted, so preferences can still be read while static destructors run.
Prefs &prefs() {
    static Prefs *p = new Prefs;
    return *p;
}

// The caller holds p.lock. Built-in values go in first and the file's lines overwrite them, so a
// line "export_dpi 144" replaces 72.
void load_defaults_locked(Prefs &p) {
    p.values.clear();
    zav_atom a{};
    atom_setlong(&a, 72);
    p.values["export_dpi"] = a;
    atom_setsym(&a, gensym("avf"));
    p.values["videoengine"] = a;
    const char *file = std::getenv("ZAV_PREFS");
    std::string text;
    if (file && *file && zav_files::read_whole_file(file, text, kMaxPrefsFile)) {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            // A last line without a newline still counts: for "a 1", end is 3 and start becomes 4,
            // which ends the loop.
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            start = end + 1;
            long pos = 0, len = long(line.size());
            zav_atom name{}, value{};
            std::string key;
            if (zav_text::read_word(line.data(), pos, len, &name, &key) != zav_text::Word::Atom)
                continue;
            if (key.empty() || key[0] == '#') continue;
            // Reading goes on from where the key ended. A key without a value is skipped, and text
            // after the value is ignored.
            if (zav_text::read_word(line.data(), pos, len, &value, nullptr) != zav_text::Word::Atom)
                continue;
            p.values[key] = value;
        }
    }
    // Set even when the file could not be read, so it is not tried again until a reset.
    p.loaded = true;
}

// The value of a preference, false when unset.
bool lookup(const char *name, zav_atom &out) {
    if (!name) return false;
    Prefs &p = prefs();
    std::lock_guard g(p.lock);
    if (!p.loaded) load_defaults_locked(p);
    auto it = p.values.find(name);
    if (it == p.values.end()) return false;
    out = it->second;
    return true;
}

void store(const char *name, const zav_atom &a) {
    if (!name || !*name) return;
    Prefs &p = prefs();
    std::lock_guard g(p.lock);
    // Load before writing: a later first load would clear the map and lose this value.
    if (!p.loaded) load_defaults_locked(p);
    p.values[name] = a;
}

struct QuitTask {
    zav_method fn;
    void *arg;
};

struct QuitTasks {
    std::mutex lock;
    std::vector<QuitTask> tasks;
};

QuitTasks &quittasks() {
    static QuitTasks *q = new QuitTasks;
    return *q;
}

}  // namespace

extern "C" {

long preferences_getlong(const char *name) {
    zav_atom a{};
    if (!lookup(name, a)) return 0;
    // The whole text must be one word: "96" can give 96, but "96 dpi" leaves pos short of len and
    // gives 0.
    if (a.a_type == A_SYM && a.a_w.w_sym) {  // a number set as text
        const char *t = a.a_w.w_sym->s_name;
        long pos = 0, len = long(std::strlen(t));
        zav_text::read_word(t, pos, len, &a, nullptr);
        if (pos < len) return 0;
    }
    switch (a.a_type) {
        case A_LONG: return long(a.a_w.w_long);
        case A_FLOAT: {
            double d = a.a_w.w_float;
            // The negated test also catches NaN, and the bound stays under 2^63 so the cast fits a
            // 64-bit long. Fractions are cut toward zero: -2.9 gives -2.
            if (!(std::fabs(d) < 9.2e18)) return 0;
            return long(d);
        }
        default: return 0;
    }
}

zav_symbol *preferences_getsym(const char *name) {
    zav_atom a{};
    if (!lookup(name, a)) return gensym("");
    if (a.a_type == A_SYM && a.a_w.w_sym) return a.a_w.w_sym;
    std::string text;
    zav_text::append_atom(text, a, ZAV_ATOM_GETTEXT_SYM_NO_QUOTE);
    return gensym(text.c_str());
}

void zav_preferences_set_long(const char *name, long value) {
    zav_atom a{};
    atom_setlong(&a, value);
    store(name, a);
}

// A null value is stored as empty text; the preference is not removed.
void zav_preferences_set_sym(const char *name, const char *value) {
    zav_atom a{};
    atom_setsym(&a, gensym(value ? value : ""));
    store(name, a);
}

// Drops values set at run time and reads the environment variable and file again.
void zav_preferences_reset(void) {
    Prefs &p = prefs();
    std::lock_guard g(p.lock);
    load_defaults_locked(p);
}

void quittask_install(zav_method fn, void *arg) {
    if (!fn) return;
    QuitTasks &q = quittasks();
    std::lock_guard g(q.lock);
    q.tasks.push_back(QuitTask{fn, arg});
}

// Removes each entry with this function, whatever its argument.
void quittask_remove(zav_method fn) {
    QuitTasks &q = quittasks();
    std::lock_guard g(q.lock);
    std::erase_if(q.tasks, [fn](const QuitTask &t) { return t.fn == fn; });
}

// Runs the newest task first and removes it before the call. With A then B installed, B runs
// first; if B installs C, C runs before A.
void zav_run_quittasks(void) {
    QuitTasks &q = quittasks();
    for (;;) {
        QuitTask t;
        {
            std::lock_guard g(q.lock);
            if (q.tasks.empty()) return;
            t = q.tasks.back();
            q.tasks.pop_back();
        }
        // Run unlocked: a task may install or remove tasks.
        reinterpret_cast<void *(*)(void *)>(reinterpret_cast<void (*)()>(t.fn))(t.arg);
    }
}

}  // extern "C"
