/*
 * Hands the caller's fill a temporary file's handle through kvd_files::replace, and uses whether
 * fill was reached to tell a failed write from a failed open.
 */
#include "bridges/xml/xml_savefile.h"

#include "runtime/file_replace.h"

namespace kvd::xml {

Save save_beside(const char *name, short path, const std::function<bool(zav_filehandle)> &fill) {
    bool filled = false;
    const kvd_err e = kvd_files::replace(name, path, [&](const kvd_files::Temporary &t) -> kvd_err {
        filled = true;
        return fill(t.fh) ? kvd_err(KVD_ERR_NONE) : kvd_err(KVD_ERR_GENERIC);
    });
    return e == KVD_ERR_NONE ? Save::Done : filled ? Save::NotWritten : Save::NotOpened;
}

}  // namespace kvd::xml
