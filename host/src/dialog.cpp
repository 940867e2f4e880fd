// Headless dialogs: each takes the next scripted answer, or is cancelled.
#include "files_internal.h"

#include <sys/stat.h>

#include <cstring>
#include <deque>
#include <mutex>

namespace {

// Answers file and folder dialogs from a queue filled ahead of time by zav_dialog_script_next, so
// no window is shown. A dialog call goes first to next_answer, which notes the request and pops
// the oldest answer under the lock. The callers then check that answer and turn it into a name,
// folder id and type. Queue, last request and current key live in one shared DialogState, and an
// answer must be queued before the call that is to use it.
struct Answer {
    zav_err result;
    std::string name;
    short path;
    zav_fourcc type;
};

struct DialogState {
    std::mutex lock;
    std::deque<Answer> queue;
    zav_dialog_record last{};
    long key = 0;
};

DialogState &state() {
    // Built on first use and never deleted, so calls made while the program exits still find a
    // live mutex.
    static DialogState *s = new DialogState;
    return *s;
}

constexpr zav_err kCancelled = 1;

// Records the request and takes the next answer; false when there is none (cancelled).
bool next_answer(long kind, const char *proposed, const zav_fourcc *types, short ntypes,
                 Answer &out) {
    DialogState &s = state();
    std::lock_guard g(s.lock);
    zav_dialog_record &r = s.last;
    r.kind = kind;
    // Counted before the queue is looked at, so a cancelled request is recorded too.
    r.count++;
    r.name[0] = 0;
    if (proposed) {
        // strncpy writes no zero when it fills the space, so the last byte is set by hand; a long
        // name is cut.
        std::strncpy(r.name, proposed, sizeof r.name - 1);
        r.name[sizeof r.name - 1] = 0;
    }
    r.ntypes = 0;
    for (short i = 0; types && i < ntypes && i < ZAV_DIALOG_MAX_TYPES; ++i) r.types[r.ntypes++] = types[i];
    r.key = s.key;
    if (s.queue.empty()) return false;
    out = s.queue.front();
    s.queue.pop_front();
    return true;
}

// A chosen file answer as (file name, folder id); false when it names nothing usable.
bool file_choice(const Answer &a, std::string &leaf, short &path) {
    if (a.name.empty()) return false;
    if (a.name[0] == '/') {
        char file[ZAV_MAX_FILENAME_CHARS];
        if (path_frompotentialpathname(a.name.c_str(), &path, file) != 0 || !file[0]) return false;
        leaf = file;
        return true;
    }
    std::string folder;
    if (!zav_files::relative_name_ok(a.name.c_str()) || !zav_files::folder_of(a.path, folder))
        return false;
    leaf = a.name;
    path = a.path;
    // Leaves room for the final zero, which file_dialog copies along with the name.
    return leaf.size() < ZAV_MAX_FILENAME_CHARS;
}

zav_err file_dialog(long kind, char *name, short *path, zav_fourcc *type, const zav_fourcc *types,
                    short ntypes) {
    if (!name || !path) return ZAV_ERR_INVALID_PTR;
    Answer a;
    // Only a save dialog reads name as input, as the proposed file name.
    if (!next_answer(kind, kind == ZAV_DIALOG_SAVE ? name : nullptr, types, ntypes, a))
        return kCancelled;
    if (a.result != 0) return a.result;
    std::string leaf;
    short p = 0;
    if (!file_choice(a, leaf, p)) return kCancelled;
    zav_fourcc t = a.type;
    // An answer without a type gets the first offered type when saving, otherwise the type told
    // from the file name.
    if (t == 0) {
        if (kind == ZAV_DIALOG_SAVE && types && ntypes > 0) t = types[0];
        else t = zav_filetype_from_name(leaf.c_str());
    }
    std::memcpy(name, leaf.c_str(), leaf.size() + 1);
    *path = p;
    if (type) *type = t;
    return ZAV_ERR_NONE;
}

}  // namespace

extern "C" {

zav_err open_dialog(char *name, short *path, zav_fourcc *type, const zav_fourcc *types,
                    short ntypes) {
    return file_dialog(ZAV_DIALOG_OPEN, name, path, type, types, ntypes);
}

zav_err saveasdialog_extended(char *name, short *path, zav_fourcc *type, const zav_fourcc *types,
                              short ntypes) {
    return file_dialog(ZAV_DIALOG_SAVE, name, path, type, types, ntypes);
}

zav_err getfolder(short *path) {
    if (!path) return ZAV_ERR_INVALID_PTR;
    Answer a;
    if (!next_answer(ZAV_DIALOG_FOLDER, nullptr, nullptr, 0, a)) return kCancelled;
    if (a.result != 0) return a.result;
    short p = a.path;
    if (!a.name.empty()) {
        struct stat st;
        if (a.name[0] != '/' || stat(a.name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return kCancelled;
        p = zav_files::intern_folder(zav_files::normalize(a.name));
        if (p == 0) return kCancelled;
    } else {
        std::string folder;
        if (!zav_files::folder_of(p, folder)) return kCancelled;
        // Id 0 becomes the actual default folder id here, while the file dialogs hand a 0 back
        // unchanged.
        if (p == 0) p = path_getdefault();
    }
    *path = p;
    return ZAV_ERR_NONE;
}

void dialog_setkey(long key) {
    DialogState &s = state();
    std::lock_guard g(s.lock);
    s.key = key;
}

void zav_dialog_script_next(zav_err result, const char *name, short path, zav_fourcc type) {
    DialogState &s = state();
    std::lock_guard g(s.lock);
    s.queue.push_back(Answer{result, name ? name : "", path, type});
}

void zav_dialog_script_clear(void) {
    DialogState &s = state();
    std::lock_guard g(s.lock);
    s.queue.clear();
    // The key from dialog_setkey survives; only the queue and the record, with its count, start
    // afresh.
    s.last = zav_dialog_record{};
}

void zav_dialog_last(zav_dialog_record *out) {
    if (!out) return;
    DialogState &s = state();
    std::lock_guard g(s.lock);
    *out = s.last;
}

}  // extern "C"
