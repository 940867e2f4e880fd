// Keeping the user's file when a write fails.
#ifndef KVD_XML_SAVEFILE_H
#define KVD_XML_SAVEFILE_H

#include <functional>

#include "kvd_base.h"

namespace kvd::xml {

enum class Save { Done, NotOpened, NotWritten };

// Writes the file `name` of folder `path` through fill into a new file beside it and renames that
// over the target when fill and the close succeeded; otherwise the new file is removed and an
// existing target is as it was. NotOpened: nothing could be created (a refused name, a folder).
Save save_beside(const char *name, short path, const std::function<bool(zav_filehandle)> &fill);

}  // namespace kvd::xml

#endif
