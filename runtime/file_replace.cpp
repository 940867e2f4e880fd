// Write beside, rename on success. The rename replaces the target in one step, so at every moment
// the target is either the old file, whole, or the new one, whole; a full disk, a file-size limit
// or a writer that gives up leaves the old file and no temporary behind.
#include "file_replace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace kvd_files {

namespace {

// The target's full path as the host resolves the name in the folder; false for an empty name or
// one the host refuses.
bool target_path(const char *name, short path, std::string &full) {
    if (!name || !*name) return false;
    char buf[ZAV_MAX_PATH_CHARS];
    if (path_topotentialname(path, name, buf) != ZAV_ERR_NONE || !*buf) return false;
    full = buf;
    return true;
}

// A folder, or anything else that is there and is no plain file (a device, a pipe), is no target.
bool refused(const std::string &full) {
    struct stat st;
    return full.empty() || full.back() == '/' || (stat(full.c_str(), &st) == 0 && !S_ISREG(st.st_mode));
}

// A link is followed, so that the file it points to is replaced and the link stays a link.
std::string through_links(const std::string &full) {
    struct stat st;
    if (lstat(full.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return full;
    char *real = realpath(full.c_str(), nullptr);
    if (!real) return full;  // a dangling link is replaced by the file
    std::string out = real;
    free(real);
    return out;
}

// A fresh name beside the target: hidden, unique within the process and, through O_EXCL, never a
// file that exists. The target's name is shortened so the whole stays within a file name's limit.
int make_temporary(const std::string &target, std::string &temp) {
    static std::atomic<unsigned long> counter{0};
    const size_t slash = target.rfind('/');
    const std::string folder = target.substr(0, slash + 1);
    const std::string leaf = target.substr(slash + 1, 200);
    for (int attempt = 0; attempt < 64; attempt++) {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        char suffix[64];
        snprintf(suffix, sizeof suffix, ".%ld-%lx%lx.part", long(getpid()), counter.fetch_add(1),
                 (unsigned long)(ts.tv_nsec & 0xfff));
        temp = folder + "." + leaf + suffix;
        const int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

}  // namespace

kvd_err check_target(const char *name, short path) {
    std::string full;
    return target_path(name, path, full) && !refused(full) ? KVD_ERR_NONE : KVD_ERR_GENERIC;
}

kvd_err replace(const char *name, short path, Writer write, void *context) {
    std::string full;
    if (!write || !target_path(name, path, full) || refused(full)) return KVD_ERR_GENERIC;
    const std::string target = through_links(full);
    std::string temp;
    const int fd = make_temporary(target, temp);
    if (fd < 0) return KVD_ERR_GENERIC;
    // The new file keeps the old one's permissions; a new target gets the usual ones (the mask
    // applied by open).
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode & 07777);
    close(fd);

    char leaf[ZAV_MAX_FILENAME_CHARS];
    short folder = 0;
    zav_filehandle fh = nullptr;
    kvd_err e = KVD_ERR_GENERIC;
    if (path_frompotentialpathname(temp.c_str(), &folder, leaf) == ZAV_ERR_NONE &&
        path_opensysfile(temp.c_str(), 0, &fh, ZAV_READWRITE_PERM) == ZAV_ERR_NONE && fh) {
        const Temporary t{folder, leaf, temp.c_str(), fh};
        e = write(t, context);
        // Data the system could not write may first show as a failing close.
        if (sysfile_close(fh) != ZAV_ERR_NONE && e == KVD_ERR_NONE) e = KVD_ERR_GENERIC;
    }
    if (e == KVD_ERR_NONE && rename(temp.c_str(), target.c_str()) != 0) e = KVD_ERR_GENERIC;
    if (e != KVD_ERR_NONE) unlink(temp.c_str());
    return e;
}

}  // namespace kvd_files
