/* The named-matrix wrapper ("kvd.matrix"): one matrix registered under a name, so that everything
 * naming it shares one object, with binary file reading and writing, movie import and export, a
 * stored copy record for "frommatrix", the element-wise operator messages forwarded to the
 * matrix's "op", and a mirror of the matrix class's user attributes and methods.
 *
 * The class "kvd_matrix_wrapper" is made with the host's own class functions and registered in
 * "korvid"; it is created by name with [name] [planecount [type [dim ...]]].
 *
 * "read", "write", "importmovie" and "exportmovie" answer through their result atom an
 * "atomarray" of two atoms: the file name ("<none>" when none was named or found) and a status
 * long ("read"/"write": 1 success, -1 failure, 0 dialog cancelled). */
#ifndef KVD_MATRIX_WRAPPER_H
#define KVD_MATRIX_WRAPPER_H

#include "kvd_base.h"
#include "kvd_matrix.h"
#include "kvd_matrix_copy.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kvd_matrix_wrapper {
    kvd_object_header ob;
    void *obex;                      /* reserved for the host's extension slot */
    zav_symbol *name;                /* the matrix's name; the wrapper is attached to it */
    void *matrix;                    /* the held kvd_matrix; null after it was freed elsewhere */
    unsigned char adapt;             /* "frommatrix" and "importmovie" first take the source's shape */
    unsigned char interp;            /* copy flags added to the copy record */
    unsigned char usesrcdim;
    unsigned char usedstdim;
    kvd_matrix_frommatrix_info info; /* plane map and ranges; its flags stay 0 */
    short path;                      /* folder of named writes, fallback folder of reads */
} kvd_matrix_wrapper;

KVD_EXPORT extern void *_kvd_matrix_wrapper_class;

/* Makes and registers the class (once), mirroring the matrix class. */
KVD_EXPORT kvd_err kvd_matrix_wrapper_init(void);
KVD_EXPORT kvd_err kvd_matrix_wrapper_wrapit(void *c);

/* Creation and freeing; the new function takes the class name, count and atoms. */
KVD_EXPORT kvd_matrix_wrapper *kvd_matrix_wrapper_new(zav_symbol *s, long argc, zav_atom *argv);
KVD_EXPORT void kvd_matrix_wrapper_free(kvd_matrix_wrapper *x);

/* Setter of "name": moves the wrapper (and its matrix, when the new name is free) to the name. */
KVD_EXPORT kvd_err kvd_matrix_wrapper_name(kvd_matrix_wrapper *x, void *attr, long argc, zav_atom *argv);

/* List methods with a result atom. */
KVD_EXPORT kvd_err kvd_matrix_wrapper_read(kvd_matrix_wrapper *x, zav_symbol *s, long argc, zav_atom *argv,
                                           zav_atom *rv);
KVD_EXPORT kvd_err kvd_matrix_wrapper_write(kvd_matrix_wrapper *x, zav_symbol *s, long argc, zav_atom *argv,
                                            zav_atom *rv);
KVD_EXPORT kvd_err kvd_matrix_wrapper_export_movie(kvd_matrix_wrapper *x, zav_symbol *s, long argc,
                                                   zav_atom *argv, zav_atom *rv);
/* [file name [format]]: the matrix's "export_image_surface"; answers 0. */
KVD_EXPORT kvd_err kvd_matrix_wrapper_exportimage(kvd_matrix_wrapper *x, zav_symbol *s, long argc,
                                                  zav_atom *argv, zav_atom *rv);
KVD_EXPORT kvd_err kvd_matrix_wrapper_import_movie(kvd_matrix_wrapper *x, zav_symbol *s, long argc,
                                                   zav_atom *argv, zav_atom *rv);
/* argv[0]: another wrapper, or the name of a registered matrix. Answers 0. */
KVD_EXPORT kvd_err kvd_matrix_wrapper_frommatrix(kvd_matrix_wrapper *x, zav_symbol *s, long argc,
                                                 zav_atom *argv, zav_atom *rv);

/* Private methods. */
KVD_EXPORT void *kvd_matrix_wrapper_notify(kvd_matrix_wrapper *x, zav_symbol *name, zav_symbol *msg,
                                           void *sender, void *data);
KVD_EXPORT void *kvd_matrix_wrapper_getmatrix(kvd_matrix_wrapper *x);

/* Forwarders to the held matrix: mirrored attributes (-1 without a matrix), mirrored methods (-1
 * without a matrix) and operator messages (0 without a matrix), with wrapper arguments replaced by
 * their matrices. */
KVD_EXPORT kvd_err kvd_matrix_wrapper_attrwrap_get(kvd_matrix_wrapper *x, void *attr, long *argc,
                                                   zav_atom **argv);
KVD_EXPORT kvd_err kvd_matrix_wrapper_attrwrap_set(kvd_matrix_wrapper *x, void *attr, long argc, zav_atom *argv);
KVD_EXPORT kvd_err kvd_matrix_wrapper_methodwrap(kvd_matrix_wrapper *x, zav_symbol *s, long argc, zav_atom *argv,
                                                 zav_atom *rv);
KVD_EXPORT kvd_err kvd_matrix_wrapper_opwrap(kvd_matrix_wrapper *x, zav_symbol *s, long argc, zav_atom *argv,
                                             zav_atom *rv);

#ifdef __cplusplus
}
#endif

#endif
