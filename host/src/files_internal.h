// Private to the file family: folder names behind path ids, name checks and whole-file reads.
#ifndef ZAV_FILES_INTERNAL_H
#define ZAV_FILES_INTERNAL_H

#include <zav.h>

#include <string>

namespace zav_files {

// Lexically normalised absolute path: no "//", no "." segments, ".." resolved (never above "/"),
// no trailing '/' except for "/" itself. `p` must begin with '/'.
std::string normalize(const std::string &p);

// True when `name` may be looked up relative to a folder: not empty and no ".." segment.
bool relative_name_ok(const char *name);

// The folder of a path id (0: the default folder), false for an unknown id.
bool folder_of(short path, std::string &out);

// The id of a folder (interned on first use), 0 when the table is full.
short intern_folder(const std::string &normalized);

// The full path of `name` in folder `path`: a full path stands for itself, a relative name must
// pass relative_name_ok, and an empty or null name gives the folder. false when refused.
bool resolve(short path, const char *name, std::string &out);

// Copies s with its zero into buf of `size` bytes; false (buf untouched) when it does not fit.
bool copy_out(const std::string &s, char *buf, size_t size);

// Reads a whole regular file (at most max_bytes). false when it can't be opened or read.
bool read_whole_file(const std::string &fullpath, std::string &out, size_t max_bytes);

}  // namespace zav_files

#endif
