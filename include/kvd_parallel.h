/* The parallel n-dimensional calculator: runs an operator's calculation function over a region of
 * up to 32 matrices, once on the calling thread or split along dimension 1 (rows) over up to 8
 * workers, the calling thread computing the last piece. */
#ifndef KVD_PARALLEL_H
#define KVD_PARALLEL_H

#include "kvd_base.h"
#include "kvd_matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KVD_PARALLEL_MAXIO 32
#define KVD_PARALLEL_MAXWORKERS 8

/* io flag: the matrix is handed whole to every piece (data pointer and dim[1] left alone). */
#define KVD_PARALLEL_IO_WHOLE 1

/* A calculation function, called once per piece with 4 + 2 * iocount + 1 words:
 *   (data, dimcount, long dim[32], planecount, info 1, data 1, ..., info n, data n, piece)
 * Declare it with exactly those parameters (word-sized: long or pointers) and pass it through
 * KVD_PARALLEL_CALC. Its result is not used. */
typedef void (*kvd_parallel_calc_fn)(void);
#define KVD_PARALLEL_CALC(f) ((kvd_parallel_calc_fn)(void (*)(void))(f))

typedef struct kvd_parallel_ndim_io {
    long flags;             /* KVD_PARALLEL_IO_WHOLE or 0 */
    kvd_matrix_info *info;
    char *data;             /* first cell */
} kvd_parallel_ndim_io;

/* One calculation. */
typedef struct kvd_parallel_ndim {
    long flags;             /* reserved: 0 */
    void *data;             /* first argument of every call of calc */
    long dimcount;          /* 1..32 */
    long *dim;              /* 32 extents */
    long planecount;
    long iocount;           /* 0..32 */
    kvd_parallel_ndim_io io[KVD_PARALLEL_MAXIO];
    kvd_parallel_calc_fn calc;
} kvd_parallel_ndim;

/* The last argument of calc. */
typedef struct kvd_parallel_piece {
    kvd_parallel_ndim *ndim;
    long worker_count;      /* 1 for a single run */
    long worker_index;
    long start[2];          /* 0, first row */
    long extent[2];         /* dim[0], rows */
} kvd_parallel_piece;

/* ---- settings (read at each calculation; change them through the setters below) ---- */
KVD_EXPORT extern long _kvd_parallel;        /* 1 on, 0 off */
KVD_EXPORT extern long _kvd_parallelthreads; /* requested workers; 0: the processor count */
KVD_EXPORT extern long _kvd_parallelthresh;  /* cells below which nothing is split; >= 1 */
KVD_EXPORT extern long _kvd_paralleldebug;   /* 1 posts a line per piece */
KVD_EXPORT extern void *_kvd_parallel_task;  /* the shared task; null until the first split */
KVD_EXPORT extern void *_parallel_task_class;
KVD_EXPORT extern void *_parallel_worker_class;

/* Registers the task and worker classes, sets up the pools and the defaults; once. */
KVD_EXPORT kvd_err kvd_parallel_utils_init(void);

/* Setters for the settings object: nonzero -> 1; threshold below 1 -> 1. */
KVD_EXPORT void kvd_parallel_enable_set(long on);
KVD_EXPORT void kvd_parallel_thresh_set(long cells);
KVD_EXPORT void kvd_parallel_debug_set(long on);
/* Clamps to 0..8 and drops the shared task so that the next split makes one with the new count.
 * Waits for a running split calculation; called from inside a piece, the task goes at the start
 * of the next split instead. */
KVD_EXPORT void kvd_parallel_threads_set(long count);

/* ---- calculation ---- */
/* Runs one calculation, single or split; the answer carries no status. */
KVD_EXPORT long kvd_parallel_ndim_calc(kvd_parallel_ndim *p);
KVD_EXPORT long kvd_parallel_ndim_single(kvd_parallel_ndim *p);
struct parallel_worker;
KVD_EXPORT long kvd_parallel_ndim_multi(struct parallel_worker *worker);

/* Fill a record for 1 to 4 matrices (flags 0) and run it: calc, data, dimcount, dim, planecount,
 * then info and data of each matrix, then the io flags of each matrix. */
KVD_EXPORT long kvd_parallel_ndim_simplecalc1(kvd_parallel_calc_fn calc, void *data, long dimcount,
                                              long *dim, long planecount, kvd_matrix_info *info1,
                                              char *data1, long flags1);
KVD_EXPORT long kvd_parallel_ndim_simplecalc2(kvd_parallel_calc_fn calc, void *data, long dimcount,
                                              long *dim, long planecount, kvd_matrix_info *info1,
                                              char *data1, kvd_matrix_info *info2, char *data2,
                                              long flags1, long flags2);
KVD_EXPORT long kvd_parallel_ndim_simplecalc3(kvd_parallel_calc_fn calc, void *data, long dimcount,
                                              long *dim, long planecount, kvd_matrix_info *info1,
                                              char *data1, kvd_matrix_info *info2, char *data2,
                                              kvd_matrix_info *info3, char *data3, long flags1,
                                              long flags2, long flags3);
KVD_EXPORT long kvd_parallel_ndim_simplecalc4(kvd_parallel_calc_fn calc, void *data, long dimcount,
                                              long *dim, long planecount, kvd_matrix_info *info1,
                                              char *data1, kvd_matrix_info *info2, char *data2,
                                              kvd_matrix_info *info3, char *data3,
                                              kvd_matrix_info *info4, char *data4, long flags1,
                                              long flags2, long flags3, long flags4);

/* ---- tasks and workers (classes "parallel_task" and "parallel_worker" in "nobox") ---- */
struct parallel_task;
typedef long (*parallel_workerproc_fn)(struct parallel_worker *worker);

typedef struct parallel_task {
    kvd_object_header ob;
    void *data;                     /* handed to every worker */
    parallel_workerproc_fn workerproc;
    long workercount;               /* 1..8 */
    zav_linklist *workers;          /* parallel_worker objects in index order; owned */
    unsigned char priority;         /* 4: second pool, 8: third, else the first */
    unsigned char benchmark;        /* nonzero: record the times */
    long iteration;
    double begintime;
    double endtime;
    long cancel;                    /* set by "cancel"; nothing reads it */
} parallel_task;

typedef struct parallel_worker {
    kvd_object_header ob;
    void *data;
    parallel_workerproc_fn workerproc;
    parallel_task *task;
    long id;                        /* index in the task */
    double begintime;
    double endtime;
} parallel_worker;

/* Worker count: the request, the processor count when below 1, at most 8. Null without a proc. */
KVD_EXPORT parallel_task *parallel_task_new(void *data, parallel_workerproc_fn workerproc,
                                            long workercount);
KVD_EXPORT void parallel_task_free(parallel_task *task);
KVD_EXPORT kvd_err parallel_task_data(parallel_task *task, void *data);
KVD_EXPORT kvd_err parallel_task_workerproc(parallel_task *task, parallel_workerproc_fn proc);
/* Runs workers 0..n-2 on the pool's threads and n-1 on the calling thread, then waits. When the
 * pool is already running another task, every worker runs on the calling thread in turn. */
KVD_EXPORT kvd_err parallel_task_execute(parallel_task *task);
KVD_EXPORT kvd_err parallel_task_cancel(parallel_task *task);
KVD_EXPORT void parallel_task_benchprint(parallel_task *task);

KVD_EXPORT parallel_worker *parallel_worker_new(void *data, parallel_workerproc_fn workerproc,
                                                parallel_task *task);
KVD_EXPORT void parallel_worker_free(parallel_worker *worker);
KVD_EXPORT kvd_err parallel_worker_execute(parallel_worker *worker);

KVD_EXPORT long parallel_processorcount(void);

#ifdef __cplusplus
}
#endif

#endif
