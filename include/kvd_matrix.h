/* The matrix class, its info record, and the named-matrix wrapper. */
#ifndef KVD_MATRIX_H
#define KVD_MATRIX_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KVD_MATRIX_MAXDIMCOUNT 32
#define KVD_MATRIX_MAXPLANECOUNT 32

/* Storage flags of kvd_matrix_info.flags. */
enum {
    KVD_MATRIX_DATA_HANDLE = 0x2,      /* data in a host handle; valid only while locked */
    KVD_MATRIX_DATA_REFERENCE = 0x4,   /* memory belongs to someone else; never allocated or freed */
    KVD_MATRIX_DATA_PACK_TIGHT = 0x8,  /* no row padding after dimension 0 */
    KVD_MATRIX_DATA_FLAGS_USE = 0x8000 /* on creation: honour flags 2 and 4 of the record; not kept */
};

/* The shape of a matrix. Every field is one 64-bit word. */
typedef struct kvd_matrix_info {
    long size;                                /* bytes of data, row padding included */
    zav_symbol *type;                         /* char, long, float32, float64, symbol, object, pointer */
    long flags;                               /* storage flags */
    long dimcount;                            /* 0..32 */
    long dim[KVD_MATRIX_MAXDIMCOUNT];         /* extents, >= 1; 1 from dimcount on */
    long dimstride[KVD_MATRIX_MAXDIMCOUNT];   /* bytes; 0 from dimcount on */
    long planecount;                          /* 1..32 */
} kvd_matrix_info;

/* The matrix object. */
typedef struct kvd_matrix {
    kvd_object_header ob;
    kvd_matrix_info info;
    char *data;         /* first cell; null without data or while a handle is unlocked */
    zav_handle handle;  /* handle storage only */
    char *block;        /* allocator's address (owned) or the address given by "data" (referenced) */
    long blocksize;     /* bytes requested (size + 16), or size for referenced data */
    struct kvd_matrix_guard *guard; /* the matrix core's own: the lock of the record and storage,
                                       and the storage that running calculations still hold */
} kvd_matrix;

/* The class (set by kvd_matrix_init). */
KVD_EXPORT extern void *_kvd_matrix_class;

/* Char-to-float tables: entry c is c / 255. */
KVD_EXPORT extern float _c2ftab[256];
KVD_EXPORT extern double _c2dtab[256];

/* Register the matrix class / the named-matrix wrapper; called once at start-up. */
KVD_EXPORT kvd_err kvd_matrix_init(void);
KVD_EXPORT kvd_err kvd_matrix_wrapper_init(void);

/* ---- life cycle and shape ---- */
KVD_EXPORT kvd_matrix *kvd_matrix_new(kvd_matrix_info *info);  /* null record: defaults */
KVD_EXPORT kvd_err kvd_matrix_free(kvd_matrix *x);
KVD_EXPORT kvd_err kvd_matrix_rebuild(kvd_matrix *x);
KVD_EXPORT kvd_err kvd_matrix_dosetinfo(kvd_matrix *x, kvd_matrix_info *info);
KVD_EXPORT kvd_err kvd_matrix_info_default(kvd_matrix_info *info);
KVD_EXPORT long kvd_matrix_info_typesize(kvd_matrix_info *info);

/* Attribute setters (owner, attribute, count, atoms). */
KVD_EXPORT kvd_err kvd_matrix_type(kvd_matrix *x, void *attr, long argc, zav_atom *argv);
KVD_EXPORT kvd_err kvd_matrix_dimensions(kvd_matrix *x, void *attr, long argc, zav_atom *argv);
KVD_EXPORT kvd_err kvd_matrix_planecount(kvd_matrix *x, void *attr, long argc, zav_atom *argv);

/* ---- method functions ---- */
KVD_EXPORT void *kvd_matrix_getindex(kvd_matrix *x, long index);  /* x for 0, else null */
KVD_EXPORT kvd_matrix *kvd_matrix_newcopy(kvd_matrix *x);         /* shape only, no contents */
KVD_EXPORT kvd_err kvd_matrix_setinfo(kvd_matrix *x, kvd_matrix_info *info);
KVD_EXPORT kvd_err kvd_matrix_setinfo_ex(kvd_matrix *x, kvd_matrix_info *info);
KVD_EXPORT kvd_err kvd_matrix_getinfo(kvd_matrix *x, kvd_matrix_info *info);
KVD_EXPORT kvd_err kvd_matrix_getdata(kvd_matrix *x, char **data);
KVD_EXPORT kvd_err kvd_matrix_data(kvd_matrix *x, void *data);
KVD_EXPORT kvd_err kvd_matrix_data16(kvd_matrix *x, void *block, long blocksize);
KVD_EXPORT kvd_err kvd_matrix_freedata(kvd_matrix *x);
KVD_EXPORT long kvd_matrix_lock(kvd_matrix *x, long state);  /* the previous state */
KVD_EXPORT long kvd_matrix_is_valid(kvd_matrix *x);
KVD_EXPORT kvd_err kvd_matrix_clear(kvd_matrix *x);

/* Typed entry points (the class's typed wrappers). */
KVD_EXPORT kvd_matrix *kvd_matrix_new_typed(zav_symbol *s, long argc, zav_atom *argv);
KVD_EXPORT kvd_err kvd_matrix_setinfo_typed(kvd_matrix *x, zav_symbol *s, long argc, zav_atom *argv);
KVD_EXPORT kvd_err kvd_matrix_getcell_typed(kvd_matrix *x, zav_symbol *s, long argc, zav_atom *argv,
                                            zav_atom *rv);

/* ---- arrays of matrices; a count below 1 answers 0 at once ---- */
KVD_EXPORT kvd_err kvd_matrix_list_get_matrices(void *list, long count, void **matrices);
KVD_EXPORT kvd_err kvd_matrix_array_lock(void **matrices, long count, long *states);
KVD_EXPORT kvd_err kvd_matrix_array_get_matrix_info(void **matrices, long count, kvd_matrix_info *infos);
KVD_EXPORT kvd_err kvd_matrix_array_get_data(void **matrices, long count, char **data);
KVD_EXPORT kvd_err kvd_matrix_info_uniform_planecount(kvd_matrix_info *ref, long count, kvd_matrix_info *infos);
KVD_EXPORT kvd_err kvd_matrix_info_uniform_type(kvd_matrix_info *ref, long count, kvd_matrix_info *infos);
KVD_EXPORT kvd_err kvd_matrix_info_uniform_dim(kvd_matrix_info *ref, long count, kvd_matrix_info *infos);
KVD_EXPORT kvd_err kvd_matrix_array_unlock(void **matrices, long count, long *states);
KVD_EXPORT kvd_err kvd_matrix_info_equal_matrix_structure(kvd_matrix_info *a, kvd_matrix_info *b);

#ifdef __cplusplus
}
#endif

#endif
