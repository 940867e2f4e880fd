/* The functor matrix operators: kvd_functor_evaluate fills a matrix with a functor's values over a
 * regular (optionally rotated) grid or at the coordinates an input matrix holds;
 * kvd_functor_sampler_regular writes the grid's coordinates themselves; kvd_functor_eval is the
 * older grid evaluator, whose class exists once a host calls kvd_functor_eval_init.
 *
 * Each operator runs one calculation at a time (a second caller waits) and holds the functor guard
 * shared for the whole of it; its setters hold the guard exclusively, so a setter never changes
 * what a running calculation reads. A calculation that changes nothing since the last one, on the
 * same output matrix with the same element type, data and shape, writes nothing. */
#ifndef KVD_FUNCTOR_OPS_H
#define KVD_FUNCTOR_OPS_H

#include <stdint.h>

#include "kvd_functor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What every operator keeps beside its own fields: its calculation lock and the output of its
 * last calculation, for the rule that skips an unchanged output. */
typedef struct kvd_functor_op_state {
    zav_systhread_mutex calc; /* one calculation at a time; null when none could be made */
    void *last_output;        /* null: the next calculation computes */
    zav_symbol *last_type;
    char *last_data;
} kvd_functor_op_state;

/* ---- kvd_functor_evaluate ("kvd.functor.evaluate"; 1 input, 1 output) ---- */

/* The n x n rotation in three number types, each row and each row array a kvd_newptr block. */
typedef struct kvd_functor_evaluate_rotation {
    int32_t **fixed;
    float **float32;
    double **float64;
    int32_t rows;
    int32_t cols;
} kvd_functor_evaluate_rotation;

typedef struct kvd_functor_evaluate {
    kvd_object_header ob;
    zav_symbol *category;
    zav_symbol *classname;
    zav_symbol *precision;               /* "fixed", "float32" or "float64"; "float" and "double"
                                            act as the last two, anything else as "float32" */
    double table[32][32];                /* [coordinate][plane]: align * (r + 0.5) * 2^-32 */
    double origin[32];
    double effective_origin[32];         /* of the last generator calculation */
    double offset[32];
    double scale[32];
    double rotation[32];
    double step[32];
    double weight[32];
    double align;
    int64_t seed;                        /* a signed 32-bit value */
    int64_t autocenter;
    int64_t recalc;
    int32_t coordcount;                  /* coordinates of the last calculation */
    int32_t planecount;
    int64_t prev_dim[32];
    kvd_functor_evaluate_rotation rotation_table;
    int64_t rotate;
    kvd_functor_wrapper functor;
    kvd_functor_op_state op;
} kvd_functor_evaluate;

KVD_EXPORT extern void *_kvd_functor_evaluate_class;

KVD_EXPORT kvd_err kvd_functor_evaluate_init(void);
KVD_EXPORT kvd_functor_evaluate *kvd_functor_evaluate_new(void);
/* The result of freeing the functor object (0 without one). */
KVD_EXPORT kvd_err kvd_functor_evaluate_free(kvd_functor_evaluate *x);
KVD_EXPORT kvd_err kvd_functor_evaluate_matrix_calc(kvd_functor_evaluate *x, void *inputs,
                                                    void *outputs);
/* "setattr" <any> <attribute> <values...>: the atoms after the first go to the functor's
 * "setattr"; the next calculation computes. */
KVD_EXPORT kvd_err kvd_functor_evaluate_setattr(kvd_functor_evaluate *x, zav_symbol *s, long argc,
                                                zav_atom *argv);
/* The functor for "functor" and "basis", else null. */
KVD_EXPORT void *kvd_functor_evaluate_subfunctor(kvd_functor_evaluate *x, zav_symbol *name);
/* "basis" and "classname": <name> or <category> <name>. */
KVD_EXPORT kvd_err kvd_functor_evaluate_setattr_classname(kvd_functor_evaluate *x, void *attr,
                                                          long argc, zav_atom *argv);
KVD_EXPORT kvd_err kvd_functor_evaluate_setattr_category(kvd_functor_evaluate *x, void *attr,
                                                         long argc, zav_atom *argv);
KVD_EXPORT kvd_err kvd_functor_evaluate_recalc(kvd_functor_evaluate *x);
/* Takes the category and name and makes the functor from them. */
KVD_EXPORT kvd_err kvd_functor_evaluate_functor_init(kvd_functor_evaluate *x, zav_symbol *category,
                                                     zav_symbol *name);
/* Builds the n x n rotation from the first n - 1 angles (each + pi/2000); 'INVP' when an
 * allocation fails (the table is then empty). n below 1 leaves it empty. */
KVD_EXPORT kvd_err kvd_functor_evaluate_rotation_matrix_init(kvd_functor_evaluate_rotation *t,
                                                             long n, const double *angles);
KVD_EXPORT kvd_err kvd_functor_evaluate_rotation_matrix_destroy(kvd_functor_evaluate_rotation *t);

/* ---- kvd_functor_sampler_regular (0 inputs, 1 output) ---- */

typedef struct kvd_functor_sampler_regular {
    kvd_object_header ob;
    double offset[32];
    double scale[32];
    double step[32];
    int32_t dimcount;
    int32_t planecount;
    int32_t recalc;
    int64_t prev_dim[32];
    kvd_functor_op_state op;
} kvd_functor_sampler_regular;

KVD_EXPORT extern void *_kvd_functor_sampler_regular_class;

KVD_EXPORT kvd_err kvd_functor_sampler_regular_init(void);
KVD_EXPORT kvd_functor_sampler_regular *kvd_functor_sampler_regular_new(void);
KVD_EXPORT kvd_err kvd_functor_sampler_regular_free(kvd_functor_sampler_regular *x);
KVD_EXPORT kvd_err kvd_functor_sampler_regular_matrix_calc(kvd_functor_sampler_regular *x,
                                                           void *inputs, void *outputs);
KVD_EXPORT kvd_err kvd_functor_sampler_regular_recalc(kvd_functor_sampler_regular *x);
KVD_EXPORT kvd_err kvd_functor_sampler_regular_setattr_offset(kvd_functor_sampler_regular *x,
                                                              void *attr, long argc, zav_atom *argv);
KVD_EXPORT kvd_err kvd_functor_sampler_regular_setattr_scale(kvd_functor_sampler_regular *x,
                                                             void *attr, long argc, zav_atom *argv);

/* ---- kvd_functor_eval ("kvd.functor.eval"; 0 inputs, 1 output) ---- */

typedef struct kvd_functor_eval {
    kvd_object_header ob;
    zav_symbol *category;
    zav_symbol *classname;
    int32_t table[32][32]; /* [plane][coordinate]; row 0 zero, the others kvd_rand draws */
    double offset[32];
    double scale[32];
    double step[32];
    int64_t align;
    int64_t seed; /* a signed 32-bit value */
    int32_t dimcount;
    int32_t planecount;
    int32_t recalc;
    kvd_functor_wrapper functor;
    int64_t prev_dim[32];
    kvd_functor_op_state op;
} kvd_functor_eval;

KVD_EXPORT extern void *_kvd_functor_eval_class;

/* Not called at start-up: the class exists once a host calls it. */
KVD_EXPORT kvd_err kvd_functor_eval_init(void);
KVD_EXPORT kvd_functor_eval *kvd_functor_eval_new(void);
KVD_EXPORT kvd_err kvd_functor_eval_free(kvd_functor_eval *x);
KVD_EXPORT kvd_err kvd_functor_eval_matrix_calc(kvd_functor_eval *x, void *inputs, void *outputs);
KVD_EXPORT kvd_err kvd_functor_eval_setattr(kvd_functor_eval *x, zav_symbol *s, long argc,
                                            zav_atom *argv);
/* The functor for "functor", "basis" and "method", else null. */
KVD_EXPORT void *kvd_functor_eval_subfunctor(kvd_functor_eval *x, zav_symbol *name);
/* "method", "basis" and "classname": <name> or <category> <name>. */
KVD_EXPORT kvd_err kvd_functor_eval_setattr_classname(kvd_functor_eval *x, void *attr, long argc,
                                                      zav_atom *argv);
KVD_EXPORT kvd_err kvd_functor_eval_setattr_category(kvd_functor_eval *x, void *attr, long argc,
                                                     zav_atom *argv);
KVD_EXPORT kvd_err kvd_functor_eval_recalc(kvd_functor_eval *x);
KVD_EXPORT kvd_err kvd_functor_eval_functor_init(kvd_functor_eval *x, zav_symbol *category,
                                                 zav_symbol *name);

#ifdef __cplusplus
}
#endif

#endif
