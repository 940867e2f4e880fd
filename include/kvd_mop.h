/* Matrix-operator input and output description. */
#ifndef KVD_MOP_H
#define KVD_MOP_H

#include "kvd_base.h"
#include "kvd_linklist.h"
#include "kvd_matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KVD_MOP_IO_MAXTYPES 16

struct kvd_mop;
struct kvd_mop_io;

/* An I/O procedure: (description, entry, incoming matrix); answers an error code. */
typedef kvd_err (*kvd_mop_ioproc_fn)(struct kvd_mop *mop, struct kvd_mop_io *io, void *matrix);

/* One input or output. Messages it lacks reach its matrix ("decorator"). */
typedef struct kvd_mop_io {
    kvd_object_header ob;
    void *special;                          /* kept for the host binding layer */
    zav_symbol *ioname;                     /* "in", "in2", ..., "out", "out2", ... */
    zav_symbol *matrixname;
    void *matrix;                           /* not owned */
    zav_symbol *types[KVD_MOP_IO_MAXTYPES]; /* allowed types; types[0] is the fallback */
    long mindim[KVD_MATRIX_MAXDIMCOUNT];    /* 0 = no bound */
    long maxdim[KVD_MATRIX_MAXDIMCOUNT];    /* 0 = no bound */
    long typecount;
    long mindimcount;                       /* 0 = no bound; also the count of mindim */
    long maxdimcount;                       /* 0 = no bound; also the count of maxdim */
    long minplanecount;
    long maxplanecount;
    unsigned char typelink;
    unsigned char dimlink;
    unsigned char planelink;
    kvd_mop_ioproc_fn ioproc;               /* null: none */
} kvd_mop_io;

/* The description of an operator's inputs and outputs. */
typedef struct kvd_mop {
    kvd_object_header ob;
    void *special;           /* kept for the host binding layer */
    long inputcount;         /* negative: a variable number of inputs */
    long outputcount;
    kvd_linklist *inputlist; /* owns its kvd_mop_io entries */
    kvd_linklist *outputlist;
    unsigned char caninplace;
    unsigned char adapt;
    unsigned char outputmode; /* 0 none, 1 calculate, 2 pass input, 3 pass output */
} kvd_mop;

KVD_EXPORT extern void *_kvd_mop_class;
KVD_EXPORT extern void *_kvd_mop_io_class;

/* Registers kvd_mop_io and kvd_mop; called once at start-up. */
KVD_EXPORT kvd_err kvd_mop_init(void);

/* ---- entries ---- */
KVD_EXPORT kvd_mop_io *kvd_mop_io_new(void);
KVD_EXPORT kvd_err kvd_mop_io_free(kvd_mop_io *x);  /* never frees the matrix */
KVD_EXPORT kvd_mop_io *kvd_mop_io_newcopy(kvd_mop_io *x);
/* Repair a record in place: 0 unchanged, 'EROR' changed, 'INVP' null entry or record. */
KVD_EXPORT kvd_err kvd_mop_io_restrict_type(kvd_mop_io *x, kvd_matrix_info *info);
KVD_EXPORT kvd_err kvd_mop_io_restrict_planecount(kvd_mop_io *x, kvd_matrix_info *info);
KVD_EXPORT kvd_err kvd_mop_io_restrict_dim(kvd_mop_io *x, kvd_matrix_info *info);
KVD_EXPORT kvd_err kvd_mop_io_special(kvd_mop_io *x, void *special);
KVD_EXPORT void *kvd_mop_io_getspecial(kvd_mop_io *x);
KVD_EXPORT void *kvd_mop_io_decorator(kvd_mop_io *x, zav_symbol *s);  /* the entry's matrix */
KVD_EXPORT kvd_err kvd_mop_io_matrix(kvd_mop_io *x, void *matrix);
KVD_EXPORT void *kvd_mop_io_getmatrix(kvd_mop_io *x);
KVD_EXPORT kvd_err kvd_mop_io_ioproc(kvd_mop_io *x, kvd_mop_ioproc_fn fn);
KVD_EXPORT kvd_mop_ioproc_fn kvd_mop_io_getioproc(kvd_mop_io *x);

/* ---- descriptions (indices from 1) ---- */
KVD_EXPORT kvd_mop *kvd_mop_new(long inputcount, long outputcount);
KVD_EXPORT kvd_err kvd_mop_free(kvd_mop *x);
KVD_EXPORT kvd_err kvd_mop_matrix_calc(kvd_mop *x, void *op);
KVD_EXPORT kvd_mop_io *kvd_mop_getinput(kvd_mop *x, long index);
KVD_EXPORT kvd_mop_io *kvd_mop_getoutput(kvd_mop *x, long index);
KVD_EXPORT kvd_linklist *kvd_mop_getinputlist(kvd_mop *x);
KVD_EXPORT kvd_linklist *kvd_mop_getoutputlist(kvd_mop *x);
KVD_EXPORT kvd_err kvd_mop_special(kvd_mop *x, void *special);
KVD_EXPORT void *kvd_mop_getspecial(kvd_mop *x);
KVD_EXPORT kvd_mop *kvd_mop_newcopy(kvd_mop *x);
KVD_EXPORT kvd_err kvd_mop_addinputs(kvd_mop *x, long n);
KVD_EXPORT kvd_err kvd_mop_addoutputs(kvd_mop *x, long n);
KVD_EXPORT kvd_err kvd_mop_input_deletetail(kvd_mop *x);
KVD_EXPORT kvd_err kvd_mop_output_deletetail(kvd_mop *x);
KVD_EXPORT kvd_err kvd_mop_single_type(kvd_mop *x, zav_symbol *type);
KVD_EXPORT kvd_err kvd_mop_single_planecount(kvd_mop *x, long planecount);
/* Sends s with up to 8 words to every input, then every output. */
KVD_EXPORT kvd_err kvd_mop_methodall_imp(kvd_mop *x, zav_symbol *s, void *p1, void *p2, void *p3,
                                         void *p4, void *p5, void *p6, void *p7, void *p8);
KVD_EXPORT kvd_err kvd_mop_methodall(kvd_mop *x, zav_symbol *s, ...);
#define kvd_mop_methodall(x, s, ...) kvd_mop_methodall_imp((x), (s), ZAV_PAD8(__VA_ARGS__))
KVD_EXPORT kvd_err kvd_mop_input_nolink(kvd_mop *x, long index);
KVD_EXPORT kvd_err kvd_mop_output_nolink(kvd_mop *x, long index);

/* ---- built-in I/O procedures; each answers 0 ---- */
KVD_EXPORT kvd_err kvd_mop_ioproc_copy_adapt(kvd_mop *x, kvd_mop_io *io, void *matrix);
KVD_EXPORT kvd_err kvd_mop_ioproc_copy_trunc(kvd_mop *x, kvd_mop_io *io, void *matrix);
KVD_EXPORT kvd_err kvd_mop_ioproc_copy_trunc_zero(kvd_mop *x, kvd_mop_io *io, void *matrix);
/* "resamp" (null), "adapt", "trunc", "trunc_zero", or "custom". */
KVD_EXPORT zav_symbol *kvd_mop_ioproc_tosym(kvd_mop_ioproc_fn fn);

#ifdef __cplusplus
}
#endif

#endif
