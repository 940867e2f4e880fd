#include "bridges/xml/xml_savefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

namespace kvd::xml {

namespace {

std::atomic<unsigned long> g_serial{0};

// A new, empty file in the target's folder, made with O_EXCL so that no other file is reused;
// the umask applies as it would to the target.
int create_beside(const std::string &full, std::string &tmp) {
    const size_t slash = full.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : full.substr(0, slash);
    const std::string file = slash == std::string::npos ? full : full.substr(slash + 1);
    for (int tries = 0; tries < 100; tries++) {
        tmp = dir + "/." + file + "." + std::to_string(getpid()) + "." + std::to_string(++g_serial) + ".tmp";
        if (tmp.size() >= ZAV_MAX_PATH_CHARS) return -1;
        const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

Save save_beside(const char *name, short path, const std::function<bool(zav_filehandle)> &fill) {
    char target[ZAV_MAX_PATH_CHARS];
    if (!name || !*name || path_topotentialname(path, name, target) != 0) return Save::NotOpened;
    const std::string full = target;
    struct stat st;
    const bool exists = stat(full.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return Save::NotOpened;
    std::string tmp;
    const int fd = create_beside(full, tmp);
    if (fd < 0) return Save::NotOpened;
    if (exists) fchmod(fd, st.st_mode & 07777);  // the replacement keeps the file's permissions
    close(fd);
    zav_filehandle fh = nullptr;
    if (path_createsysfile(tmp.c_str(), 0, 0, &fh) != 0 || !fh) {
        unlink(tmp.c_str());
        return Save::NotOpened;
    }
    bool ok = fill(fh);
    ok = sysfile_close(fh) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), full.c_str()) != 0) {
        unlink(tmp.c_str());
        return Save::NotWritten;
    }
    return Save::Done;
}

}  // namespace kvd::xml
