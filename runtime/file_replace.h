// Writing a file so that a failed write never costs the file it would replace: every writer of the
// library (images, matrix files, documents, presets) goes through replace().
#ifndef KVD_RUNTIME_FILE_REPLACE_H
#define KVD_RUNTIME_FILE_REPLACE_H

#include <type_traits>

#include "kvd_base.h"

namespace kvd_files {

// The new file a writer fills. It lies in the target's folder, so that the rename that puts it in
// place is one step on one disk.
struct Temporary {
    short path;            // the folder (host path id), as the host's own writers take it
    const char *name;      // the temporary's name in that folder
    const char *fullpath;  // and its full path
    zav_filehandle fh;     // open for reading and writing, at position 0; replace() closes it
};

using Writer = kvd_err (*)(const Temporary &t, void *context);

// 'EROR' when name, taken in folder path as the host takes it, is empty or names a folder or
// anything else that is no plain file; else 0.
// Lets a caller refuse before doing any work; replace() checks the same itself.
kvd_err check_target(const char *name, short path);

// Writes the file `name` of folder `path`: makes a new temporary beside it (with the target's
// permissions when the target exists), lets write fill it and renames it over the target when
// write answered 0 and the file closed cleanly. On any failure the temporary is removed and the
// target stays as it was. Answers write's code, or 'EROR' when the target is refused or the
// temporary cannot be made, closed or renamed. A target that is a symbolic link is written
// through the link.
kvd_err replace(const char *name, short path, Writer write, void *context);

// The same with any callable taking the Temporary.
template <class F> kvd_err replace(const char *name, short path, F &&write) {
    using Fn = std::remove_reference_t<F>;
    return replace(
        name, path, [](const Temporary &t, void *c) -> kvd_err { return (*static_cast<Fn *>(c))(t); },
        const_cast<void *>(static_cast<const void *>(&write)));
}

}  // namespace kvd_files

#endif
