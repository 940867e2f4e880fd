// The named-matrix wrapper's files and movies: "read" and "write" of binary matrix files, and
// "importmovie" / "exportmovie" through the video layer's movie and recorder classes.
#include <stdint.h>
#include <string.h>

#include "binfile_internal.h"
#include "kvd_attr.h"
#include "kvd_bin.h"
#include "kvd_error.h"
#include "kvd_matrix_image.h"
#include "kvd_memory.h"
#include "kvd_object.h"
#include "matrix_internal.h"
#include "runtime/file_replace.h"
#include "wrapper_internal.h"

using namespace kvd_wrapper_detail;

namespace {

// Carries a wrapper's matrix to and from disk and the video layer. A read finds the named file or
// asks by dialog, opens it and fills the matrix; a write goes to a temporary file that takes the
// target's place once complete. The movie methods create a movie or recorder sized to the matrix,
// drive it by messages and free it again. Outcomes leave as a name and status pair through answer:
// for read and write 1 is success, 0 a cancelled dialog and -1 a failure, while the movie methods
// start from 0.
const zav_fourcc kFileTypes[] = {KVD_BIN_FILETYPE};
constexpr size_t kMaxReadName = 2047;
constexpr size_t kMaxWriteName = 255;

// The file name argument, or null when there is none (an empty symbol is none).
zav_symbol *name_argument(long argc, const zav_atom *argv) {
    // A first argument that is not a symbol counts as no name, so a read or write given the number
    // 12 opens the dialog.
    if (argc < 1 || !argv || argv[0].a_type != A_SYM) return nullptr;
    zav_symbol *s = argv[0].a_w.w_sym;
    return s && s != _kvd_sym_nothing ? s : nullptr;
}

bool readable_type(const char *name) {
    zav_fourcc t = zav_filetype_from_name(name);
    return t == 0 || t == KVD_BIN_FILETYPE;
}

// Finds a file named by the user: a full path directly, any other name on the search path and
// then in the wrapper's folder. file receives the name to open in *path.
bool locate(kvd_matrix_wrapper *x, const char *name, char *file, short *path) {
    // The length is tested first because strcpy has no bound of its own.
    if (strlen(name) > kMaxReadName) return false;
    char buf[ZAV_MAX_PATH_CHARS];
    strcpy(buf, name);
    short vol = 0;
    zav_fourcc type = 0;
    // The search works on the copy in buf, and what it leaves there is the name to open; name
    // stays as typed for the fallback below.
    if (locatefile_extended(buf, &vol, &type, kFileTypes, 1) == ZAV_ERR_NONE) {
        strcpy(file, buf);
        *path = vol;
        return true;
    }
    short folder = 0;
    char last[ZAV_MAX_FILENAME_CHARS];
    // folder and last are not used; success alone shows that name held a full path. Without this
    // return such a path would be tried again in x->path.
    if (path_frompotentialpathname(name, &folder, last) == ZAV_ERR_NONE) return false;  // a full path, not there
    zav_fileinfo fi;
    // The search above filters by kFileTypes but this lookup does not, so folders and names of
    // another type are turned away here. A type of 0 still passes.
    if (path_fileinfo(name, x->path, &fi) != ZAV_ERR_NONE || (fi.flags & ZAV_FILEINFO_FOLDER) ||
        !readable_type(name))
        return false;
    strcpy(file, name);
    *path = x->path;
    return true;
}

// The write sequence: header with size 0, the chunk, then the header again with the final size.
// *failed receives the message for the step that failed.
kvd_err write_file(zav_filehandle fh, void *matrix, const char **failed) {
    *failed = "kvd.matrix: could not write header %s";
    // The size is not known until the chunk is written, so 0 holds its place.
    if (kvd_err e = kvd_bin_write_header(fh, 0)) return e;
    *failed = "kvd.matrix: could not write matrix %s";
    if (kvd_err e = kvd_bin_write_matrix(fh, matrix)) return e;
    *failed = "kvd.matrix: could not write header %s";
    // Taken right after the chunk, the position is the length of the whole file; the end of file
    // is set there so that nothing follows the chunk.
    long end = 0;
    if (kvd_err e = kvd_file_getfpos(fh, &end)) return e;
    if (kvd_err e = kvd_file_seteof(fh, end)) return e;
    if (kvd_err e = kvd_bin_write_header(fh, uint32_t(end))) return e;
    *failed = nullptr;
    return KVD_ERR_NONE;
}

// Reads the two-atom answer of a movie or recorder: the name from the first atom and, when
// asked, the status from the second. The answer is freed.
void take_answer(zav_atom *a, zav_symbol **name, long *count, zav_atom *second) {
    *count = 0;
    // Without a live object in the atom, *count stays 0 and *name and *second are left as they
    // were, so callers must test the count before they read second.
    if (a->a_type != A_OBJ || !a->a_w.w_obj || !object_valid(a->a_w.w_obj)) return;
    auto *list = static_cast<zav_atomarray *>(a->a_w.w_obj);
    long n = 0;
    zav_atom *atoms = nullptr;
    if (atomarray_getatoms(list, &n, &atoms) == ZAV_ERR_NONE && atoms && n > 0) {
        if (zav_symbol *s = atom_getsym(&atoms[0])) *name = s;
        if (n > 1) *second = atoms[1];
        *count = n;
    }
    // The second atom was copied out by value before this. Clearing the type keeps the caller's
    // atom from pointing at the freed list.
    object_free(list);
    a->a_type = A_NOTHING;
}

// An object of the video layer's class, or null (posting the layer's message when the class
// itself is missing).
void *engine_object(kvd_matrix_wrapper *x, const char *classname, const char *kind, long width, long height) {
    zav_symbol *cls = gensym(classname);
    // The class is looked up first so that a missing engine gets a message naming it, with avf
    // used for an empty or missing preference. kvd_object_new may still answer null, which posts
    // nothing here; callers skip their work on either null.
    if (!kvd_class_findbyname(cls)) {
        zav_symbol *engine = preferences_getsym("videoengine");
        kvd_object_error(x, "kvd.%s: could not load %s video engine", kind,
                         engine && engine->s_name[0] ? engine->s_name : "avf");
        return nullptr;
    }
    return kvd_object_new(cls, width, height);
}

}  // namespace

kvd_err kvd_matrix_wrapper_read(kvd_matrix_wrapper *x, zav_symbol *, long argc, zav_atom *argv, zav_atom *rv) {
    if (!x) {
        answer(x, rv, _kvd_sym__none_, -1);
        return KVD_ERR_NONE;
    }
    zav_symbol *name = name_argument(argc, argv);
    char file[ZAV_MAX_PATH_CHARS];
    short path = 0;
    if (!name) {
        zav_fourcc type = 0;
        file[0] = 0;
        // A dialog that gives no file is not an error: the status is 0 and nothing is posted.
        if (open_dialog(file, &path, &type, kFileTypes, 1) != ZAV_ERR_NONE) {
            answer(x, rv, _kvd_sym__none_, 0);
            return KVD_ERR_NONE;
        }
        name = gensym(file);
    } else if (!locate(x, name->s_name, file, &path)) {
        kvd_object_error(x, "kvd.matrix: can't find file %s", name->s_name);
        answer(x, rv, name, -1);
        return KVD_ERR_NONE;
    }

    zav_filehandle fh = nullptr;
    if (path_opensysfile(file, path, &fh, ZAV_READ_PERM) != ZAV_ERR_NONE || !fh) {
        kvd_object_error(x, "kvd.matrix: can't open file %s", name->s_name);
        answer(x, rv, name, -1);
        return KVD_ERR_NONE;
    }
    // The status becomes 1 only when both header and matrix are read. The branches meet again at
    // the close, so an opened file is closed whatever happened.
    long status = -1;
    if (!x->matrix) {
        kvd_object_error(x, "kvd.matrix: error reading file");
    } else {
        uint32_t version = 0, size = 0;
        if (kvd_bin_read_header(fh, &version, &size) == KVD_ERR_NONE &&
            kvd_bin_read_matrix(fh, x->matrix) == KVD_ERR_NONE)
            status = 1;
        else
            kvd_object_error(x, "kvd.matrix: improper file format %s", name->s_name);
    }
    kvd_file_fsclose(fh);
    answer(x, rv, name, status);
    return KVD_ERR_NONE;
}

kvd_err kvd_matrix_wrapper_write(kvd_matrix_wrapper *x, zav_symbol *, long argc, zav_atom *argv, zav_atom *rv) {
    if (!x) {
        answer(x, rv, _kvd_sym__none_, -1);
        return KVD_ERR_NONE;
    }
    zav_symbol *name = name_argument(argc, argv);
    char file[ZAV_MAX_PATH_CHARS];
    short path = x->path;
    if (name) {
        // A name of 255 characters passes and one of 256 is refused, before the unbounded copy
        // below.
        if (strlen(name->s_name) > kMaxWriteName) {
            kvd_object_error(x, "kvd.matrix: could not create file %s", name->s_name);
            answer(x, rv, name, -1);
            return KVD_ERR_NONE;
        }
        strcpy(file, name->s_name);
    } else {
        strcpy(file, "matrix.kdm");
        zav_fourcc type = 0;
        if (saveasdialog_extended(file, &path, &type, kFileTypes, 1) != ZAV_ERR_NONE) {
            answer(x, rv, _kvd_sym__none_, 0);
            return KVD_ERR_NONE;
        }
        name = gensym(file);
    }

    // What is refused is refused before any file is made, and the new file replaces the old one
    // only when it was written whole.
    if (!x->matrix) {
        kvd_object_error(x, "kvd.matrix: error writing file");
        answer(x, rv, name, -1);
        return KVD_ERR_NONE;
    }
    if (kvd_bin_detail::check_writable(x->matrix) != KVD_ERR_NONE) {
        kvd_object_error(x, "kvd.matrix: could not write matrix %s", name->s_name);
        answer(x, rv, name, -1);
        return KVD_ERR_NONE;
    }
    // Stays null unless write_file stops at a step. A null after an error therefore means that the
    // file could not be made or put in place, and the message about creating it is used.
    const char *failed = nullptr;
    void *matrix = x->matrix;
    const kvd_err e = kvd_files::replace(file, path, [&](const kvd_files::Temporary &t) {
        return write_file(t.fh, matrix, &failed);
    });
    if (e != KVD_ERR_NONE) kvd_object_error(x, failed ? failed : "kvd.matrix: could not create file %s", name->s_name);
    answer(x, rv, name, e == KVD_ERR_NONE ? 1 : -1);
    return KVD_ERR_NONE;
}

// Records the matrix as a single frame: write starts with the user's arguments, matrix_calc hands
// over the frame and stop ends the recording. Nothing is checked between these steps; name and
// status come from the answer to stop and keep their defaults without a matrix or a recorder.
kvd_err kvd_matrix_wrapper_export_movie(kvd_matrix_wrapper *x, zav_symbol *, long argc, zav_atom *argv,
                                        zav_atom *rv) {
    zav_symbol *name = _kvd_sym__none_;
    long status = 0;
    kvd_matrix_info info;
    if (held_info(x, &info)) {
        if (void *rec = engine_object(x, "kvd_qt_record", "record", info.dim[0], info.dim[1])) {
            object_method_typed(rec, _kvd_sym_write, argc, argv, nullptr);
            kvd_object_method(rec, _kvd_sym_matrix_calc, x->matrix);
            zav_atom stopped;
            stopped.a_type = A_NOTHING;
            object_method_typed(rec, _kvd_sym_stop, 0, nullptr, &stopped);
            long n = 0;
            zav_atom second;
            take_answer(&stopped, &name, &n, &second);
            if (n > 1) status = long(atom_getlong(&second));
            kvd_object_free(rec);
        }
    }
    answer(x, rv, name, status);
    return KVD_ERR_NONE;
}

// Loads a movie, moves it to the wanted time and renders that frame into the matrix. Unlike the
// other methods here, it returns the result of the read, or of the render once that is reached, so
// a caller can see an error next to a status of 0.
kvd_err kvd_matrix_wrapper_import_movie(kvd_matrix_wrapper *x, zav_symbol *, long argc, zav_atom *argv,
                                        zav_atom *rv) {
    zav_symbol *name = _kvd_sym__none_;
    long status = 0;
    kvd_err result = KVD_ERR_NONE;
    // The second argument is the time, so the arguments clip.mov 24 render time 24; without it
    // time 0 is used.
    const int64_t frame = argc > 1 && argv ? atom_getlong(&argv[1]) : 0;
    kvd_matrix_info info;
    if (held_info(x, &info)) {
        if (void *movie = engine_object(x, "kvd_qt_movie", "movie", info.dim[0], info.dim[1])) {
            // A rate of 0, set before the read, keeps the movie's time still, so that the frame
            // asked for is the one rendered.
            kvd_attr_setfloat(movie, _kvd_sym_rate, 0.0);
            zav_atom read;
            read.a_type = A_NOTHING;
            result = object_method_typed(movie, _kvd_sym_read, argc > 0 && argv ? 1 : 0, argv, &read);
            long n = 0;
            zav_atom loaded;
            take_answer(&read, &name, &n, &loaded);
            if (n > 1 && atom_getlong(&loaded)) {
                kvd_attr_setlong(movie, _kvd_sym_time, frame);
                // With adapt the matrix takes the movie's shape before the render: a 640 by 480
                // movie makes it 4-plane char with dims 640 and 480. Without it the matrix keeps
                // its shape, and the movie was created with its dims.
                if (x->adapt) {
                    int64_t size[2] = {1, 1};
                    kvd_attr_getlong_array(movie, _kvd_sym_movie_dim, 2, size);
                    zav_atom dims[2];
                    atom_setlong(&dims[0], size[0]);
                    atom_setlong(&dims[1], size[1]);
                    object_method_typed(movie, _kvd_sym_dim, 2, dims, nullptr);
                    kvd_matrix_info frameinfo;
                    kvd_matrix_info_default(&frameinfo);
                    frameinfo.type = _kvd_sym_char;
                    frameinfo.planecount = 4;
                    frameinfo.dimcount = 2;
                    frameinfo.dim[0] = long(size[0]);
                    frameinfo.dim[1] = long(size[1]);
                    kvd_object_method(x->matrix, _kvd_sym_setinfo, &frameinfo);
                }
                // The matrix goes second, as output; the recorder in the export gets it first, as
                // input.
                result = kvd_err(kvd_object_method(movie, _kvd_sym_matrix_calc, nullptr, x->matrix));
                if (result == KVD_ERR_NONE) status = 1;
            }
            kvd_object_free(movie);
        }
    }
    answer(x, rv, name, status);
    return result;
}

kvd_err kvd_matrix_wrapper_exportimage(kvd_matrix_wrapper *x, zav_symbol *, long argc, zav_atom *argv,
                                       zav_atom *rv) {
    zav_atom name;
    long status = 0;
    // A null x is handled as a null matrix, so an outcome is still made and answered.
    kvd_matrix_detail::exportimage_outcome(x ? x->matrix : nullptr, argc, argv, &name, &status);
    answer(x, rv, atom_getsym(&name), status);
    return KVD_ERR_NONE;
}
