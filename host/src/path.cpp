// Path ids, the search path and file names.
#include "files_internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Gives folders small negative ids, so that a short and a file name together stand for a path, and
// turns such pairs back into full paths. Folder names are made absolute and normalised, then
// interned in one shared table whose entries stay for the life of the process. locatefile_extended
// tries the search folders in order and answers the id of the folder that holds the first match.
// The shared state sits behind one mutex that is not recursive: functions ending in _locked expect
// it held, while folder_of, intern_folder and resolve take it themselves.
struct PathState {
    std::mutex lock;
    std::vector<std::string> folders;  // id -(i + 1) is folders[i]
    // The reverse of folders, keyed by the exact string, so one folder keeps one id only if it is
    // normalised before it is looked up.
    std::unordered_map<std::string, short> ids;
    short default_id = 0;  // 0: the current directory
    std::vector<std::string> search;
    bool search_set = false;  // set by the program: the environment is no longer read
    short temp_id = 0;
    std::string temp_dir;
    // The process that made temp_dir. A forked child inherits these fields, and the pid tells it
    // that the folder is not its own.
    pid_t temp_owner = 0;
};

// Never destroyed, so other families may name files during static destruction.
PathState &state() {
    static PathState *s = new PathState;
    return *s;
}

// Ids run from -1 to -32767, which a short can hold; 0 stays free for the default folder and for
// failure.
constexpr size_t kMaxFolders = 32767;

// Doubles the buffer while getcwd says it is too small, from 4096 bytes up to 2 MiB, and falls
// back to "/" on any other error or beyond that size.
std::string current_dir() {
    std::vector<char> buf(4096);
    for (;;) {
        if (getcwd(buf.data(), buf.size())) return buf.data();
        if (errno != ERANGE || buf.size() > (1u << 20)) return "/";
        buf.resize(buf.size() * 2);
    }
}

// A folder from the program or the environment, made absolute and normalised.
std::string absolute_folder(const std::string &f) {
    if (!f.empty() && f[0] == '/') return zav_files::normalize(f);
    return zav_files::normalize(current_dir() + "/" + f);
}

// The first folder gets -1, the second -2, and a known folder gets its old id back. Answers 0 when
// the table is full, which callers must treat as failure.
short intern_locked(PathState &s, const std::string &folder) {
    auto it = s.ids.find(folder);
    if (it != s.ids.end()) return it->second;
    if (s.folders.size() >= kMaxFolders) return 0;
    s.folders.push_back(folder);
    short id = short(-long(s.folders.size()));
    s.ids.emplace(folder, id);
    return id;
}

bool folder_locked(PathState &s, short path, std::string &out) {
    // Id 0 follows the default folder, and with no default set it follows the current directory as
    // it is at the time of the call.
    if (path == 0) {
        if (s.default_id == 0) {
            out = zav_files::normalize(current_dir());
            return true;
        }
        path = s.default_id;
    }
    if (path > 0) return false;
    // Id -1 gives index 0. The widening to long comes before the sign change, so even the lowest
    // short turns into a valid index, which the size check then judges.
    size_t i = size_t(-long(path)) - 1;
    if (i >= s.folders.size()) return false;
    out = s.folders[i];
    return true;
}

// Empty parts are dropped: with the current directory /w, "/x::y" gives /x and /w/y. The ending 0
// is handled like a ':', so the last part is added too.
void split_list(const char *list, std::vector<std::string> &out) {
    out.clear();
    if (!list) return;
    std::string cur;
    for (const char *p = list;; ++p) {
        if (*p == ':' || *p == 0) {
            if (!cur.empty()) out.push_back(absolute_folder(cur));
            cur.clear();
            if (*p == 0) break;
        } else {
            cur += *p;
        }
    }
}

std::vector<std::string> search_folders() {
    PathState &s = state();
    std::lock_guard g(s.lock);
    // Until the program sets a search path, the environment variable is read again on each call,
    // so later changes to it are seen.
    if (!s.search_set) {
        split_list(std::getenv("ZAV_SEARCH_PATH"), s.search);
    }
    // Returns a copy, so the caller can walk the folders and touch the disk without holding the
    // lock.
    return s.search;
}

bool is_dir(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// How a found entry matches a type list: 0 no, 1 a file, 2 a folder.
int match_entry(const std::string &full, const zav_fourcc *types, short ntypes) {
    struct stat st;
    if (stat(full.c_str(), &st) != 0) return 0;
    bool want_folder = false, want_file_type = false;
    for (short i = 0; types && i < ntypes; ++i) {
        if (types[i] == ZAV_FILETYPE_FOLDER) want_folder = true;
        else want_file_type = true;
    }
    if (S_ISDIR(st.st_mode)) return want_folder ? 2 : 0;
    if (!S_ISREG(st.st_mode)) return 0;
    if (!types || ntypes <= 0) return 1;
    zav_fourcc t = zav_filetype_from_name(full.c_str());
    // A name whose type is unknown matches if the list holds at least one file type; a list of
    // only the folder type turns it away.
    if (t == 0) return want_file_type ? 1 : 0;  // no extension to tell: not excluded
    for (short i = 0; i < ntypes; ++i)
        if (types[i] == t) return 1;
    return 0;
}

// "/a/b" gives "/a", and "/a" gives "/" rather than an empty string.
std::string parent_of(const std::string &full) {
    size_t slash = full.rfind('/');
    if (slash == 0 || slash == std::string::npos) return "/";
    return full.substr(0, slash);
}

std::string leaf_of(const std::string &full) {
    size_t slash = full.rfind('/');
    return slash == std::string::npos ? full : full.substr(slash + 1);
}

struct TypeExt {
    zav_fourcc type;
    const char *ext;
};

// Order matters for types with several extensions: zav_filetype_extension answers the first, so
// 'TEXT' gives ".txt" and 'JPEG' gives ".jpg". Extensions must be lower case, as names are lowered
// before they are compared.
const TypeExt kTypes[] = {
    {ZAV_FOURCC('K', 'v', 'D', '!'), ".kdm"}, {ZAV_FOURCC('T', 'E', 'X', 'T'), ".txt"},
    {ZAV_FOURCC('T', 'E', 'X', 'T'), ".text"}, {ZAV_FOURCC('T', 'E', 'X', 'T'), ".xml"},
    {ZAV_FOURCC('T', 'E', 'X', 'T'), ".html"}, {ZAV_FOURCC('T', 'E', 'X', 'T'), ".htm"},
    {ZAV_FOURCC('T', 'E', 'X', 'T'), ".js"},   {ZAV_FOURCC('T', 'E', 'X', 'T'), ".json"},
    {ZAV_FOURCC('T', 'E', 'X', 'T'), ".lua"},  {ZAV_FOURCC('T', 'E', 'X', 'T'), ".kdv"},
    {ZAV_FOURCC('T', 'E', 'X', 'T'), ".fs"},   {ZAV_FOURCC('T', 'E', 'X', 'T'), ".md"},
    {ZAV_FOURCC('P', 'N', 'G', ' '), ".png"},  {ZAV_FOURCC('J', 'P', 'E', 'G'), ".jpg"},
    {ZAV_FOURCC('J', 'P', 'E', 'G'), ".jpeg"}, {ZAV_FOURCC('T', 'I', 'F', 'F'), ".tif"},
    {ZAV_FOURCC('T', 'I', 'F', 'F'), ".tiff"}, {ZAV_FOURCC('G', 'I', 'F', 'f'), ".gif"},
    {ZAV_FOURCC('B', 'M', 'P', 'f'), ".bmp"},  {ZAV_FOURCC('M', 'o', 'o', 'V'), ".mov"},
    {ZAV_FOURCC('m', 'p', 'g', '4'), ".mp4"},  {ZAV_FOURCC('m', 'p', 'g', '4'), ".m4v"},
};

// Runs at exit. The error_code form is used so that a folder that cannot be removed throws
// nothing.
void remove_temp_folder() {
    PathState &s = state();
    // A forked child (such as a death test) must not take the parent's folder away.
    if (s.temp_dir.empty() || s.temp_owner != getpid()) return;
    std::error_code ec;
    std::filesystem::remove_all(s.temp_dir, ec);
}

}  // namespace

namespace zav_files {

// Works on the text alone, without looking at the disk, so links are not followed. "/a/./b//../c"
// becomes "/a/c": "." and empty parts are dropped, and ".." takes away "b". A ".." at the root is
// ignored, and the result starts with '/' even when the input did not.
std::string normalize(const std::string &p) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string seg = p.substr(i, j - i);
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(std::move(seg));
        }
        i = j + 1;
    }
    std::string out;
    for (auto &s : parts) out += "/" + s;
    return out.empty() ? "/" : out;
}

bool relative_name_ok(const char *name) {
    if (!name || !*name) return false;
    const char *seg = name;
    for (const char *p = name;; ++p) {
        if (*p == '/' || *p == 0) {
            // Only a whole part equal to ".." is refused: "a/../b" fails, while "a..b" passes. A
            // leading '/' is not refused here, so callers test for it beforehand.
            if (p - seg == 2 && seg[0] == '.' && seg[1] == '.') return false;
            if (*p == 0) break;
            seg = p + 1;
        }
    }
    return true;
}

bool folder_of(short path, std::string &out) {
    PathState &s = state();
    std::lock_guard g(s.lock);
    return folder_locked(s, path, out);
}

// The caller must pass a normalised name; the string is stored as given. Answers 0 when no id is
// left.
short intern_folder(const std::string &normalized) {
    PathState &s = state();
    std::lock_guard g(s.lock);
    return intern_locked(s, normalized);
}

// An absolute name wins over the id, which is then not even checked. An empty or null name means
// the folder itself, and a relative name with a ".." part is refused so that it stays below the
// folder.
bool resolve(short path, const char *name, std::string &out) {
    if (name && name[0] == '/') {
        out = normalize(name);
        return true;
    }
    std::string folder;
    if (!folder_of(path, folder)) return false;
    if (!name || !*name) {
        out = folder;
        return true;
    }
    if (!relative_name_ok(name)) return false;
    out = normalize(folder + "/" + name);
    return true;
}

bool copy_out(const std::string &s, char *buf, size_t size) {
    // All or nothing: a text that does not fit with its ending 0 leaves the buffer untouched
    // instead of being cut short.
    if (!buf || s.size() + 1 > size) return false;
    std::memcpy(buf, s.c_str(), s.size() + 1);
    return true;
}

}  // namespace zav_files

using zav_files::copy_out;

extern "C" {

zav_fourcc zav_filetype_from_name(const char *name) {
    if (!name) return 0;
    const char *dot = std::strrchr(name, '.');
    const char *slash = std::strrchr(name, '/');
    // The dot must belong to the last part: "/a.b/c" has no extension, though it contains a dot.
    if (!dot || (slash && dot < slash)) return 0;
    std::string ext(dot);
    for (auto &c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const auto &t : kTypes)
        if (ext == t.ext) return t.type;
    return 0;
}

const char *zav_filetype_extension(zav_fourcc type) {
    for (const auto &t : kTypes)
        if (t.type == type) return t.ext;
    // An unknown type gives an empty string, not null, so the result can be appended to a name as
    // it is.
    return "";
}

void zav_searchpath_set(const char *folders) {
    PathState &s = state();
    std::lock_guard g(s.lock);
    // Null or an empty list leaves no search folders at all, and the environment is not read again
    // after this.
    split_list(folders, s.search);
    s.search_set = true;
}

zav_err zav_searchpath_add(const char *folder) {
    if (!folder || !*folder) return ZAV_ERR_INVALID_PTR;
    std::string f = absolute_folder(folder);
    PathState &s = state();
    std::lock_guard g(s.lock);
    // The first addition starts from the environment's folders, so adding one does not lose them;
    // from then on the list belongs to the program.
    if (!s.search_set) split_list(std::getenv("ZAV_SEARCH_PATH"), s.search);
    s.search_set = true;
    s.search.push_back(f);
    return ZAV_ERR_NONE;
}

// `name` is both input and output: when a file is found it is replaced by the bare file name, and
// outvol gets its folder's id. Answers 0 when found and 1 when not. outvol and outtype may be
// null.
zav_err locatefile_extended(char *name, short *outvol, zav_fourcc *outtype,
                            const zav_fourcc *filetypelist, short numtypes) {
    if (!name) return ZAV_ERR_INVALID_PTR;
    size_t len = strnlen(name, ZAV_MAX_PATH_CHARS);
    if (len == 0 || len >= ZAV_MAX_PATH_CHARS) return 1;
    std::vector<std::string> candidates;
    // An absolute name is the only candidate; the search path is not used for it.
    if (name[0] == '/') {
        candidates.push_back(zav_files::normalize(name));
    } else {
        if (!zav_files::relative_name_ok(name)) return 1;
        for (const auto &folder : search_folders())
            candidates.push_back(zav_files::normalize(folder + "/" + name));
    }
    for (const auto &full : candidates) {
        int m = match_entry(full, filetypelist, numtypes);
        if (m == 0) continue;
        // A found folder gets an id of its own, not that of its parent, and name is left as it
        // was.
        if (m == 2) {
            short id = zav_files::intern_folder(full);
            if (id == 0) return 1;
            if (outvol) *outvol = id;
            if (outtype) *outtype = ZAV_FILETYPE_FOLDER;
            return 0;
        }
        short id = zav_files::intern_folder(parent_of(full));
        if (id == 0) return 1;
        std::string leaf = leaf_of(full);
        // The caller's buffer is known to hold only len characters and the ending 0, so a longer
        // name is not written back.
        if (leaf.size() > len) return 1;
        if (outvol) *outvol = id;
        if (outtype) *outtype = zav_filetype_from_name(leaf.c_str());
        std::memcpy(name, leaf.c_str(), leaf.size() + 1);
        return 0;
    }
    return 1;
}

short path_getdefault(void) {
    PathState &s = state();
    std::lock_guard g(s.lock);
    if (s.default_id != 0) return s.default_id;
    // Without a default the current directory gets an id of its own. That id keeps naming this
    // folder if the program later changes directory, whereas id 0 would follow it.
    return intern_locked(s, zav_files::normalize(current_dir()));
}

zav_err path_setdefault(short path, short recursive) {
    (void)recursive;
    PathState &s = state();
    std::lock_guard g(s.lock);
    // Setting 0 clears the default, so id 0 means the current directory again.
    if (path == 0) {
        s.default_id = 0;
        return ZAV_ERR_NONE;
    }
    std::string f;
    // An id that names no folder is refused and the old default stays.
    if (!folder_locked(s, path, f)) return ZAV_ERR_GENERIC;
    s.default_id = path;
    return ZAV_ERR_NONE;
}

zav_err path_frompotentialpathname(const char *pathname, short *path, char *filename) {
    if (!pathname || !path || !filename) return ZAV_ERR_INVALID_PTR;
    if (pathname[0] != '/' || strnlen(pathname, ZAV_MAX_PATH_CHARS) >= ZAV_MAX_PATH_CHARS)
        return ZAV_ERR_GENERIC;
    std::string full = zav_files::normalize(pathname);
    std::string folder = full, leaf;
    // An existing folder is returned as a whole, with an empty file name. Otherwise only the
    // parent has to exist: "/tmp/new.txt" gives the id of /tmp and "new.txt", whether or not the
    // file is there.
    if (!is_dir(full)) {
        folder = parent_of(full);
        leaf = leaf_of(full);
        if (!is_dir(folder)) return ZAV_ERR_GENERIC;
    }
    // Checked before the folder is interned, so a name that is too long uses up no id and the copy
    // below has room.
    if (leaf.size() + 1 > ZAV_MAX_FILENAME_CHARS) return ZAV_ERR_GENERIC;
    short id = zav_files::intern_folder(folder);
    if (id == 0) return ZAV_ERR_GENERIC;
    *path = id;
    copy_out(leaf, filename, ZAV_MAX_FILENAME_CHARS);
    return ZAV_ERR_NONE;
}

// Builds the name without asking whether anything exists there, so it suits files about to be
// made; path_topathname fails for those.
zav_err path_topotentialname(short path, const char *file, char *name) {
    if (!name) return ZAV_ERR_INVALID_PTR;
    std::string full;
    if (!zav_files::resolve(path, file, full)) return ZAV_ERR_GENERIC;
    return copy_out(full, name, ZAV_MAX_PATH_CHARS) ? ZAV_ERR_NONE : ZAV_ERR_GENERIC;
}

zav_err path_topathname(short path, const char *file, char *name) {
    if (!name) return ZAV_ERR_INVALID_PTR;
    std::string full;
    if (!zav_files::resolve(path, file, full)) return ZAV_ERR_GENERIC;
    struct stat st;
    // The only difference from path_topotentialname: the file or folder must exist at the time of
    // the call.
    if (stat(full.c_str(), &st) != 0) return ZAV_ERR_GENERIC;
    return copy_out(full, name, ZAV_MAX_PATH_CHARS) ? ZAV_ERR_NONE : ZAV_ERR_GENERIC;
}

zav_err path_nameconform(const char *src, char *dst, long style, long type) {
    (void)style;
    (void)type;
    if (!src || !dst) return ZAV_ERR_INVALID_PTR;
    std::string full;
    if (src[0] == '/') {
        full = zav_files::normalize(src);
    } else {
        std::string folder;
        if (!zav_files::folder_of(0, folder)) return ZAV_ERR_GENERIC;
        // Relative names are joined to the default folder and ".." is folded rather than refused:
        // with the default /a/b, "../c" becomes "/a/c".
        full = zav_files::normalize(folder + "/" + src);
    }
    return copy_out(full, dst, ZAV_MAX_PATH_CHARS) ? ZAV_ERR_NONE : ZAV_ERR_GENERIC;
}

// Splits at the last '/' without normalising: "/a/b/" gives "/a/b" and "", "/f" gives "/" and "f",
// and "f" gives "" and "f".
zav_err path_splitnames(const char *pathname, char *foldername, char *filename) {
    if (!pathname) return ZAV_ERR_INVALID_PTR;
    std::string p(pathname);
    size_t slash = p.rfind('/');
    std::string folder, file = p;
    if (slash != std::string::npos) {
        folder = slash == 0 ? "/" : p.substr(0, slash);
        file = p.substr(slash + 1);
    }
    // Both lengths are tested before either copy, so on failure neither buffer is changed. Either
    // output may be null.
    if (folder.size() + 1 > ZAV_MAX_PATH_CHARS || file.size() + 1 > ZAV_MAX_FILENAME_CHARS)
        return ZAV_ERR_GENERIC;
    if (foldername) copy_out(folder, foldername, ZAV_MAX_PATH_CHARS);
    if (filename) copy_out(file, filename, ZAV_MAX_FILENAME_CHARS);
    return ZAV_ERR_NONE;
}

short path_tempfolder(void) {
    PathState &s = state();
    std::lock_guard g(s.lock);
    // One folder per process: later calls answer the same id, but a forked child sees another pid
    // and goes on to make its own.
    if (s.temp_id != 0 && s.temp_owner == getpid()) return s.temp_id;
    const char *base = std::getenv("TMPDIR");
    // TMPDIR counts only when it is absolute; otherwise /tmp is used.
    std::string tmpl = std::string(base && base[0] == '/' ? base : "/tmp") + "/zav-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable copy with its ending 0.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) return 0;
    bool first = s.temp_owner == 0;
    s.temp_dir = zav_files::normalize(buf.data());
    s.temp_owner = getpid();
    s.temp_id = intern_locked(s, s.temp_dir);
    // Registered once. A forked child inherits the registration along with temp_owner, so it does
    // not register the function again.
    if (first) std::atexit(remove_temp_folder);
    return s.temp_id;
}

}  // extern "C"
