// Open files: a POSIX descriptor whose offset is the file position.
#include "files_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

// Wraps POSIX descriptors in heap-allocated handles for opening, reading, writing, seeking and
// copying files. The two open calls resolve a name, open it and pass the descriptor to wrap, and
// sysfile_close ends both descriptor and handle. The handle keeps no position of its own: reads
// and writes move the kernel's offset, so each transfer starts where the last one stopped.
// Transfers go through read_all and write_all, which hide short transfers and interrupted calls,
// and the permission stored at opening is checked before data moves.
struct zav_sysfile {
    int fd;
    short perm;
};

namespace {

bool can_read(zav_filehandle fh) { return fh && (fh->perm & ZAV_READ_PERM); }
bool can_write(zav_filehandle fh) { return fh && (fh->perm & ZAV_WRITE_PERM); }

// Reads up to n bytes; answers the bytes read, or -1 on an error after `got` bytes.
long read_all(int fd, char *buf, long n, long &got) {
    got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, buf + got, size_t(n - got));
        if (r < 0) {
            // A signal arrived before any byte was moved, so the same read is simply repeated.
            if (errno == EINTR) continue;
            return -1;
        }
        // End of file is not an error: the caller sees it as got being less than n.
        if (r == 0) break;
        got += r;
    }
    return got;
}

long write_all(int fd, const char *buf, long n, long &put) {
    put = 0;
    while (put < n) {
        ssize_t r = ::write(fd, buf + put, size_t(n - put));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // write may accept only part of the bytes; the next round goes on after them.
        put += r;
    }
    return put;
}

// Takes over fd: it is closed here if no handle can be made, so callers must not close it after
// this call.
zav_filehandle wrap(int fd, short perm) {
    auto *fh = new (std::nothrow) zav_sysfile{fd, perm};
    if (!fh) ::close(fd);
    return fh;
}

// The text with every \r\n, \r and \n turned into `lb` (empty: unchanged).
std::string convert_breaks(const char *p, size_t n, long flags) {
    const char *lb = nullptr;
    // The first match wins when several flags are set: native or Unix, then PC, then Mac.
    if (flags & (ZAV_TEXT_LB_NATIVE | ZAV_TEXT_LB_UNIX)) lb = "\n";
    else if (flags & ZAV_TEXT_LB_PC) lb = "\r\n";
    else if (flags & ZAV_TEXT_LB_MAC) lb = "\r";
    if (!lb) return std::string(p, n);
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == '\r') {
            // Skips the \n of a pair so that it counts as one break: a\r\nb becomes a\nb with the
            // Unix flag, not a\n\nb.
            if (i + 1 < n && p[i + 1] == '\n') ++i;
            out += lb;
        } else if (p[i] == '\n') {
            out += lb;
        } else {
            out += p[i];
        }
    }
    return out;
}

}  // namespace

namespace zav_files {

// Replaces out with the file's bytes. It fails for anything but a regular file and for one larger
// than max_bytes; out is untouched by those failures, but not by a failed read.
bool read_whole_file(const std::string &fullpath, std::string &out, size_t max_bytes) {
    int fd = ::open(fullpath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // Asks the open descriptor, not the path, so the type and size belong to the very file that is
    // read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > max_bytes) {
        ::close(fd);
        return false;
    }
    // The size is fixed here, so bytes appended to the file during the read are not picked up.
    out.assign(size_t(st.st_size), '\0');
    long got = 0;
    long r = read_all(fd, out.data(), long(out.size()), got);
    ::close(fd);
    if (r < 0) return false;
    out.resize(size_t(got));  // the file may have shrunk meanwhile
    return true;
}

}  // namespace zav_files

extern "C" {

// Opens an existing regular file at position 0 and never creates one. Past the first check, *fh is
// null after every failure. On success the caller owns the handle and ends it with sysfile_close.
zav_err path_opensysfile(const char *name, short path, zav_filehandle *fh, short perm) {
    if (!fh) return ZAV_ERR_INVALID_PTR;
    *fh = nullptr;
    if (!name) return ZAV_ERR_INVALID_PTR;
    int flags;
    // Only these three exact values are accepted; other bits mixed into perm make the call fail.
    switch (perm) {
        case ZAV_READ_PERM: flags = O_RDONLY; break;
        case ZAV_WRITE_PERM: flags = O_WRONLY; break;
        case ZAV_READWRITE_PERM: flags = O_RDWR; break;
        default: return ZAV_ERR_GENERIC;
    }
    std::string full;
    if (!*name || !zav_files::resolve(path, name, full)) return ZAV_ERR_GENERIC;
    int fd = ::open(full.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return ZAV_ERR_GENERIC;
    struct stat st;
    // A folder can be opened read-only on POSIX, so success of open alone does not prove there is
    // a file to read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ZAV_ERR_GENERIC;
    }
    *fh = wrap(fd, perm);
    return *fh ? ZAV_ERR_NONE : ZAV_ERR_OUT_OF_MEMORY;
}

// Creates the file or empties an existing one, and answers a handle that can both read and write.
// The type is ignored.
zav_err path_createsysfile(const char *name, short path, zav_fourcc type, zav_filehandle *fh) {
    (void)type;
    if (!fh) return ZAV_ERR_INVALID_PTR;
    *fh = nullptr;
    if (!name) return ZAV_ERR_INVALID_PTR;
    std::string full;
    if (!*name || !zav_files::resolve(path, name, full)) return ZAV_ERR_GENERIC;
    // The process umask takes bits away from 0666: with umask 022 a new file gets 0644.
    int fd = ::open(full.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return ZAV_ERR_GENERIC;
    *fh = wrap(fd, ZAV_READWRITE_PERM);
    return *fh ? ZAV_ERR_NONE : ZAV_ERR_OUT_OF_MEMORY;
}

zav_err path_fileinfo(const char *name, short path, zav_fileinfo *info) {
    if (!name || !info) return ZAV_ERR_INVALID_PTR;
    std::string full;
    if (!zav_files::resolve(path, name, full)) return ZAV_ERR_GENERIC;
    struct stat st, lst;
    // stat follows links, so size, time and folder state describe the target; a link whose target
    // is gone fails here. info is written only after this succeeds.
    if (stat(full.c_str(), &st) != 0) return ZAV_ERR_GENERIC;
    std::memset(info, 0, sizeof *info);
    // lstat looks at the link itself, so a link to a folder carries both the alias and the folder
    // flag.
    if (lstat(full.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) info->flags |= ZAV_FILEINFO_ALIAS;
    if (S_ISDIR(st.st_mode)) {
        info->flags |= ZAV_FILEINFO_FOLDER;
        info->type = ZAV_FILETYPE_FOLDER;
    } else {
        info->type = zav_filetype_from_name(full.c_str());
    }
    info->size = int64_t(st.st_size);
    info->modified = int64_t(st.st_mtime);
    return ZAV_ERR_NONE;
}

// *count is the wanted size going in and the bytes read coming out. With 30 bytes left, asking for
// 100 gives 30 and no error. After a failed read it still tells how many bytes arrived and how far
// the position moved.
zav_err sysfile_read(zav_filehandle fh, long *count, void *buf) {
    if (!fh || !count) return ZAV_ERR_INVALID_PTR;
    long n = *count;
    *count = 0;
    if (n < 0 || (n > 0 && !buf)) return ZAV_ERR_INVALID_PTR;
    if (!can_read(fh)) return ZAV_ERR_GENERIC;
    long got = 0;
    long r = read_all(fh->fd, static_cast<char *>(buf), n, got);
    *count = got;
    return r < 0 ? ZAV_ERR_GENERIC : ZAV_ERR_NONE;
}

// Works on *count as sysfile_read does: after an error it holds the bytes already written.
zav_err sysfile_write(zav_filehandle fh, long *count, const void *buf) {
    if (!fh || !count) return ZAV_ERR_INVALID_PTR;
    long n = *count;
    *count = 0;
    if (n < 0 || (n > 0 && !buf)) return ZAV_ERR_INVALID_PTR;
    if (!can_write(fh)) return ZAV_ERR_GENERIC;
    long put = 0;
    long r = write_all(fh->fd, static_cast<const char *>(buf), n, put);
    *count = put;
    return r < 0 ? ZAV_ERR_GENERIC : ZAV_ERR_NONE;
}

zav_err sysfile_geteof(zav_filehandle fh, long *length) {
    if (!fh || !length) return ZAV_ERR_INVALID_PTR;
    struct stat st;
    if (fstat(fh->fd, &st) != 0) return ZAV_ERR_GENERIC;
    *length = long(st.st_size);
    return ZAV_ERR_NONE;
}

// Cuts the file, or extends it with zero bytes, without moving the position, which may then lie
// past the end.
zav_err sysfile_seteof(zav_filehandle fh, long length) {
    if (!fh) return ZAV_ERR_INVALID_PTR;
    if (length < 0 || !can_write(fh)) return ZAV_ERR_GENERIC;
    for (;;) {
        if (ftruncate(fh->fd, off_t(length)) == 0) return ZAV_ERR_NONE;
        if (errno != EINTR) return ZAV_ERR_GENERIC;
    }
}

zav_err sysfile_getpos(zav_filehandle fh, long *position) {
    if (!fh || !position) return ZAV_ERR_INVALID_PTR;
    // A seek by 0 from the current place answers the offset and leaves it unchanged.
    off_t p = lseek(fh->fd, 0, SEEK_CUR);
    if (p < 0) return ZAV_ERR_GENERIC;
    *position = long(p);
    return ZAV_ERR_NONE;
}

zav_err sysfile_setpos(zav_filehandle fh, long mode, long offset) {
    if (!fh) return ZAV_ERR_INVALID_PTR;
    long base;
    switch (mode) {
        case ZAV_SYSFILE_FROMSTART: base = 0; break;
        case ZAV_SYSFILE_FROMMARK:
            if (sysfile_getpos(fh, &base) != 0) return ZAV_ERR_GENERIC;
            break;
        case ZAV_SYSFILE_FROMEOF:
            if (sysfile_geteof(fh, &base) != 0) return ZAV_ERR_GENERIC;
            break;
        default: return ZAV_ERR_GENERIC;
    }
    long target;
    // Rejects a sum that overflows or lies before the start: in a 100-byte file, -10 from the end
    // gives 90, while -101 fails. A target past the end is allowed.
    if (__builtin_add_overflow(base, offset, &target) || target < 0) return ZAV_ERR_GENERIC;
    return lseek(fh->fd, off_t(target), SEEK_SET) < 0 ? ZAV_ERR_GENERIC : ZAV_ERR_NONE;
}

zav_err sysfile_close(zav_filehandle fh) {
    if (!fh) return ZAV_ERR_INVALID_PTR;
    int r = ::close(fh->fd);
    // The handle is gone even when close reports an error, so fh must not be used or closed again.
    delete fh;
    return r == 0 ? ZAV_ERR_NONE : ZAV_ERR_GENERIC;
}

// Reads from the current position to the end of the file and resizes htext to exactly the
// converted text, plus a zero if asked for.
zav_err sysfile_readtextfile(zav_filehandle fh, zav_handle htext, long maxlen, long flags) {
    if (!fh || !htext) return ZAV_ERR_INVALID_PTR;
    if (!can_read(fh)) return ZAV_ERR_GENERIC;
    long pos = 0, eof = 0;
    if (sysfile_getpos(fh, &pos) != 0 || sysfile_geteof(fh, &eof) != 0) return ZAV_ERR_GENERIC;
    long n = eof > pos ? eof - pos : 0;
    // The limit counts bytes in the file, before conversion: the 3 bytes a\nb become 4 with PC
    // breaks, and 5 with the closing zero.
    if (maxlen > 0 && n > maxlen) n = maxlen;
    std::vector<char> raw(size_t(n) + 1);
    long got = 0;
    if (read_all(fh->fd, raw.data(), n, got) < 0) return ZAV_ERR_GENERIC;
    std::string text = convert_breaks(raw.data(), size_t(got), flags);
    if (flags & ZAV_TEXT_NULL_TERMINATE) text.push_back('\0');
    if (sysmem_resizehandle(htext, long(text.size())) != 0) return ZAV_ERR_OUT_OF_MEMORY;
    // *htext is read only after the resize, so the copy goes to the address the handle holds then.
    if (!text.empty()) std::memcpy(*htext, text.data(), text.size());
    return ZAV_ERR_NONE;
}

zav_err sysfile_writetextfile(zav_filehandle fh, zav_handle htext, long flags) {
    if (!fh || !htext) return ZAV_ERR_INVALID_PTR;
    if (!can_write(fh)) return ZAV_ERR_GENERIC;
    long size = sysmem_handlesize(htext);
    if (size < 0) return ZAV_ERR_INVALID_PTR;
    const char *p = *htext;
    // Stops at the first zero, so the terminator sysfile_readtextfile can add is not written to
    // the file.
    size_t n = p ? strnlen(p, size_t(size)) : 0;
    std::string text = convert_breaks(p, n, flags);
    long put = 0;
    // Writes at the current position and does not shorten the file; older bytes beyond the text
    // remain.
    return write_all(fh->fd, text.data(), long(text.size()), put) < 0 ? ZAV_ERR_GENERIC
                                                                      : ZAV_ERR_NONE;
}

// Copies size bytes from src's position to dst's position and moves both.
zav_err sysfile_spoolcopy(zav_filehandle src, zav_filehandle dst, long size) {
    if (!src || !dst) return ZAV_ERR_INVALID_PTR;
    if (size < 0 || !can_read(src) || !can_write(dst)) return ZAV_ERR_GENERIC;
    // The buffer holds 1 to 65536 bytes. A size of 150000 is copied as 65536, 65536 and 18928.
    std::vector<char> buf(size_t(size < 65536 ? (size > 0 ? size : 1) : 65536));
    long left = size;
    while (left > 0) {
        long chunk = left < long(buf.size()) ? left : long(buf.size());
        long got = 0, put = 0;
        if (read_all(src->fd, buf.data(), chunk, got) < 0) return ZAV_ERR_GENERIC;
        // Written before the check for a short read, so dst keeps what src did have even when the
        // call fails.
        if (write_all(dst->fd, buf.data(), got, put) < 0) return ZAV_ERR_GENERIC;
        if (got < chunk) return ZAV_ERR_GENERIC;  // src ended early
        left -= got;
    }
    return ZAV_ERR_NONE;
}

}  // extern "C"
