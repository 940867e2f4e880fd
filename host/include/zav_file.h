#ifndef ZAV_FILE_H
#define ZAV_FILE_H
/* Files, folders and dialogs.
 *
 * Folders are named by path ids (short). 0 is the default folder: the one set with
 * path_setdefault, else the current directory at the time of the call. Every other folder gets a
 * negative id the first time it is named; ids stay valid for the life of the process. (No id is
 * ever 1 or more: this host has no collectives.)
 *
 * A file name handed to these functions is either a full path ("/a/b/c.txt", which names the file
 * directly) or a name relative to a folder, which may go through subfolders ("sub/c.txt") but may
 * not hold a ".." segment; such names are refused.
 *
 * File types are four-character codes taken from the file name's extension (see
 * zav_filetype_from_name); a folder has the type 'fold'. Statuses: 0 success, nonzero failure;
 * dialogs answer 1 when cancelled. */

#include "zav.h" /* zav_err, zav_handle, ZAV_EXPORT; zav.h includes this header at its end */

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t zav_fourcc;
#define ZAV_FOURCC(a, b, c, d)                                                       \
    ((zav_fourcc)(((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | \
                  ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d)))
#define ZAV_FILETYPE_FOLDER ZAV_FOURCC('f', 'o', 'l', 'd')

/* Sizes of the buffers that receive names: full paths, and file names alone. */
enum { ZAV_MAX_PATH_CHARS = 2048, ZAV_MAX_FILENAME_CHARS = 512 };

/* The type of a file name from its extension, compared without regard to case:
 *   .kdm 'KvD!'; .txt .text .xml .html .htm .js .json .lua .kdv .fs .md 'TEXT'; .png 'PNG ';
 *   .jpg .jpeg 'JPEG'; .tif .tiff 'TIFF'; .gif 'GIFf'; .bmp 'BMPf'; .mov 'MooV'; .mp4 .m4v 'mpg4'.
 * 0 for any other name. */
ZAV_EXPORT zav_fourcc zav_filetype_from_name(const char *name);
/* The extension (with its dot) of a type, "" for an unknown one. */
ZAV_EXPORT const char *zav_filetype_extension(zav_fourcc type);

/* ---- the search path ----
 * The folders that locatefile_extended looks in, in order (their subfolders are not searched).
 * Until the program sets it, it comes from the environment variable ZAV_SEARCH_PATH
 * (colon-separated); once set or added to, the variable is no longer read. Relative folders are
 * taken from the current directory at the time of the call. */
ZAV_EXPORT void zav_searchpath_set(const char *folders); /* colon-separated; null or "" empties it */
ZAV_EXPORT zav_err zav_searchpath_add(const char *folder);

/* Finds a file (or, with 'fold' in the list, a folder) by name: a full path directly, any other
 * name in the folders of the search path. With numtypes 0 every file matches and no folder does;
 * with a list, a file matches when its type is in it or when its type is unknown (0). Answers 0
 * when found: *outvol is the id of the folder holding the file, *outtype its type, and `name` is
 * rewritten to the file's own name (its last segment). A folder found for 'fold' gives its own id
 * and type 'fold' and leaves `name` as it was. 1 when not found (also for a refused name), with
 * the outputs untouched; ZAV_ERR_INVALID_PTR for a null name. outvol and outtype may be null. */
ZAV_EXPORT zav_err locatefile_extended(char *name, short *outvol, zav_fourcc *outtype,
                                       const zav_fourcc *filetypelist, short numtypes);

/* ---- path ids and names ---- */
ZAV_EXPORT short path_getdefault(void); /* id of the default folder as it is now */
/* Makes a folder the default folder; 0 returns to the current directory. `recursive` is ignored. */
ZAV_EXPORT zav_err path_setdefault(short path, short recursive);
/* A full path: when it names a folder, *path is its id and filename ""; otherwise *path is the id of
 * its (existing) parent folder and filename (ZAV_MAX_FILENAME_CHARS) its last segment, which need
 * not exist. Anything but a full path fails. */
ZAV_EXPORT zav_err path_frompotentialpathname(const char *pathname, short *path, char *filename);
/* The full path of a file in a folder (the folder itself for a null or empty file) into `name`
 * (ZAV_MAX_PATH_CHARS). path_topathname fails unless the file exists; path_topotentialname only
 * needs a known folder id. */
ZAV_EXPORT zav_err path_topathname(short path, const char *file, char *name);
ZAV_EXPORT zav_err path_topotentialname(short path, const char *file, char *name);
/* Path styles and types: this host has one style, so every combination gives the normalised full
 * path (a relative source is taken from the default folder). src and dst may be the same buffer. */
enum { ZAV_PATH_STYLE_MAX = 0, ZAV_PATH_STYLE_NATIVE = 1, ZAV_PATH_STYLE_COLON = 2, ZAV_PATH_STYLE_SLASH = 3 };
enum { ZAV_PATH_TYPE_IGNORE = 0, ZAV_PATH_TYPE_ABSOLUTE = 1, ZAV_PATH_TYPE_RELATIVE = 2, ZAV_PATH_TYPE_BOOT = 3 };
ZAV_EXPORT zav_err path_nameconform(const char *src, char *dst, long style, long type);
/* Splits at the last '/': folder part (ZAV_MAX_PATH_CHARS; "" when there is none) and file part
 * (ZAV_MAX_FILENAME_CHARS). Either output may be null. */
ZAV_EXPORT zav_err path_splitnames(const char *pathname, char *foldername, char *filename);
/* A folder private to this process, made on first use and removed with its files at exit. */
ZAV_EXPORT short path_tempfolder(void);

/* ---- open files ---- */
typedef struct zav_sysfile *zav_filehandle;
enum { ZAV_READ_PERM = 1, ZAV_WRITE_PERM = 2, ZAV_READWRITE_PERM = 3 };

/* Opens an existing file (never a folder); *fh is null on failure. */
ZAV_EXPORT zav_err path_opensysfile(const char *name, short path, zav_filehandle *fh, short perm);
/* Creates a file for reading and writing, emptying one that exists. The type is not stored: a
 * file's type always comes from its name. */
ZAV_EXPORT zav_err path_createsysfile(const char *name, short path, zav_fourcc type,
                                      zav_filehandle *fh);

enum { ZAV_FILEINFO_ALIAS = 1, ZAV_FILEINFO_FOLDER = 2 };
typedef struct zav_fileinfo {
    zav_fourcc type;    /* from the name; 'fold' for a folder */
    zav_fourcc creator; /* always 0 */
    long flags;         /* ZAV_FILEINFO_ALIAS (a symbolic link), ZAV_FILEINFO_FOLDER */
    int64_t size;       /* bytes */
    int64_t modified;   /* seconds since 1970 */
} zav_fileinfo;
ZAV_EXPORT zav_err path_fileinfo(const char *name, short path, zav_fileinfo *info);

/* Reads or writes *count bytes at the current position; *count holds the bytes moved on return.
 * Reading at the end of the file is no error: it moves fewer bytes (0 at the end). */
ZAV_EXPORT zav_err sysfile_read(zav_filehandle fh, long *count, void *buf);
ZAV_EXPORT zav_err sysfile_write(zav_filehandle fh, long *count, const void *buf);
ZAV_EXPORT zav_err sysfile_geteof(zav_filehandle fh, long *length);
/* Cuts or extends (with zeros) the file; the position is left alone. A negative length fails. */
ZAV_EXPORT zav_err sysfile_seteof(zav_filehandle fh, long length);
ZAV_EXPORT zav_err sysfile_getpos(zav_filehandle fh, long *position);
/* Modes: the offset counts from the start, the current position or the end. A position before
 * the start fails and leaves the position unchanged; one past the end is allowed. */
enum { ZAV_SYSFILE_FROMSTART = 1, ZAV_SYSFILE_FROMMARK = 2, ZAV_SYSFILE_FROMEOF = 3 };
ZAV_EXPORT zav_err sysfile_setpos(zav_filehandle fh, long mode, long offset);
ZAV_EXPORT zav_err sysfile_close(zav_filehandle fh); /* also frees the handle */

/* Text files. Line-break flags: every \r\n, \r and \n is written as the break asked for (native is
 * \n here); without one the bytes are left as they are. */
enum {
    ZAV_TEXT_LB_NATIVE = 1,
    ZAV_TEXT_LB_MAC = 2,  /* \r */
    ZAV_TEXT_LB_PC = 4,   /* \r\n */
    ZAV_TEXT_LB_UNIX = 8, /* \n */
    ZAV_TEXT_NULL_TERMINATE = 16
};
/* Reads from the current position to the end (at most maxlen bytes of the file when maxlen > 0)
 * into the handle, which is resized to the text's length (plus a zero byte, counted in the size,
 * with ZAV_TEXT_NULL_TERMINATE). */
ZAV_EXPORT zav_err sysfile_readtextfile(zav_filehandle fh, zav_handle htext, long maxlen,
                                        long flags);
/* Writes the handle's text (up to its first zero byte) at the current position. */
ZAV_EXPORT zav_err sysfile_writetextfile(zav_filehandle fh, zav_handle htext, long flags);
/* Copies `size` bytes from src's position to dst's position; fails when src has fewer. */
ZAV_EXPORT zav_err sysfile_spoolcopy(zav_filehandle src, zav_filehandle dst, long size);

/* ---- dialogs ----
 * There is no user: each dialog takes the next scripted answer, and answers "cancelled" (1) when
 * none is queued. The open and save dialogs fill name (ZAV_MAX_FILENAME_CHARS), *path and *type;
 * the save dialog receives the proposed name in `name`. getfolder fills *path. */
ZAV_EXPORT zav_err open_dialog(char *name, short *path, zav_fourcc *type, const zav_fourcc *types,
                               short ntypes);
ZAV_EXPORT zav_err saveasdialog_extended(char *name, short *path, zav_fourcc *type,
                                         const zav_fourcc *types, short ntypes);
ZAV_EXPORT zav_err getfolder(short *path);
ZAV_EXPORT void dialog_setkey(long key); /* kept and shown in the dialog record */

/* Queues the answer of a later dialog (first queued, first used). result 0 chooses: `name` is the
 * file name in folder `path`, or a full path (then `path` is ignored); for getfolder `name` may be
 * null or a full folder path. type 0 gives the type of the name (open) or the first offered type
 * (save). A nonzero result is answered as it is (cancelled). */
ZAV_EXPORT void zav_dialog_script_next(zav_err result, const char *name, short path,
                                       zav_fourcc type);
ZAV_EXPORT void zav_dialog_script_clear(void); /* drops queued answers and the record */

enum { ZAV_DIALOG_NONE = 0, ZAV_DIALOG_OPEN = 1, ZAV_DIALOG_SAVE = 2, ZAV_DIALOG_FOLDER = 3 };
enum { ZAV_DIALOG_MAX_TYPES = 16 };
/* What the last dialog was asked. */
typedef struct zav_dialog_record {
    long kind;                          /* ZAV_DIALOG_*; NONE when no dialog ran since the clear */
    long count;                         /* dialogs run since the clear */
    char name[ZAV_MAX_FILENAME_CHARS];  /* the proposed name (save dialog) */
    long ntypes;                        /* offered types (at most ZAV_DIALOG_MAX_TYPES kept) */
    zav_fourcc types[ZAV_DIALOG_MAX_TYPES];
    long key;                           /* the dialog key in force */
} zav_dialog_record;
ZAV_EXPORT void zav_dialog_last(zav_dialog_record *out);

#ifdef __cplusplus
}
#endif

#endif
