/* The element-wise operator: two input matrices, one output, and for each output plane a named
 * operation from the operator registry applied cell by cell. */
#ifndef KVD_OP_H
#define KVD_OP_H

#include "kvd_base.h"
#include "kvd_matrix.h"
#include "kvd_op_fn.h"
#include "kvd_parallel.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KVD_OP_MAXOPS 32

typedef struct kvd_op {
    kvd_object_header ob;
    long opcount;                    /* 0..32; 0 is restored to one "pass" at the next calculation */
    zav_symbol *op[KVD_OP_MAXOPS];   /* output plane p uses op[p mod opcount] */
} kvd_op;

KVD_EXPORT extern void *_kvd_op_class;

/* Registers kvd_op, then kvd_op_fn and the operator registry; called once at start-up. */
KVD_EXPORT kvd_err kvd_op_init(void);

KVD_EXPORT kvd_op *kvd_op_new(void);
KVD_EXPORT void kvd_op_free(kvd_op *x);

/* "matrix_calc": entries 0 and 1 of inputs and entry 0 of outputs (lists answering "getindex").
 * 'INVP' for a missing matrix, 'INVI' / 'INVO' for an input / the output without data, 'MSTP'
 * when the three element types differ; else 0. */
KVD_EXPORT kvd_err kvd_op_matrix_calc(kvd_op *x, void *inputs, void *outputs);

/* The walker, in the shape of a calculation function of the parallel calculator: table holds one
 * kernel per output plane; the piece is not read. */
KVD_EXPORT void kvd_op_calculate_ndim(kvd_op_vector_fn *table, long dimcount, long *dim,
                                      long planecount, kvd_matrix_info *in1info, char *in1data,
                                      kvd_matrix_info *in2info, char *in2data,
                                      kvd_matrix_info *outinfo, char *outdata,
                                      kvd_parallel_piece *piece);

#ifdef __cplusplus
}
#endif

#endif
