/* Noise functors (category "noise") and the tables they share.
 *
 * Randomness comes from two tables built from a seed with the library's generator: a
 * permutation table of n entries in [0, n) (random remainders, shuffled: values may repeat) and
 * a lattice table of n values in [0, 1) kept in the three number types. The lattice hash turns
 * the integer cell of a point into an index: h = c_0, then h = P[h AND mask] + h + c_i (32-bit,
 * wrapping), index h AND mask.
 *
 * Common fields and attributes: "abs" and "sign" (long; 1 for a value above 0), "seed" (long,
 * -1138; a change rebuilds the tables), "tablesize" (long, 1024; rounded up to a power of two,
 * a change rebuilds the tables; values below 1 or above 2^30 are ignored). sign 0 gives the
 * unsigned form (meant for [0, 1]), sign 1 the signed form ([-1, 1]); abs acts last. */
#ifndef KVD_FUNCTOR_NOISE_H
#define KVD_FUNCTOR_NOISE_H

#include <stdint.h>

#include "kvd_functor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Entry i of the three tables is the same value v_i: 16.16 truncated, float32 rounded. */
typedef struct kvd_functor_noise_lattice {
    int32_t *fixed;
    float *float32;
    double *float64;
} kvd_functor_noise_lattice;

/* One direction of gradient and simplex noise; only the first k components are filled, k the
 * coordinate count the table was built for. */
typedef struct kvd_functor_noise_dir {
    int32_t fixed[32];
    float float32[32];
    double float64[32];
} kvd_functor_noise_dir;

/* The setters of the common attributes of a noise class. */
#define KVD_FUNCTOR_NOISE_COMMON_SETTERS(n)                                                         \
    KVD_FUNCTOR_CLASS_SETTER(noise, n, abs)                                                         \
    KVD_FUNCTOR_CLASS_SETTER(noise, n, sign)                                                        \
    KVD_FUNCTOR_CLASS_SETTER(noise, n, seed)                                                        \
    KVD_FUNCTOR_CLASS_SETTER(noise, n, tablesize)

/* ---- tables ---- */

/* n entries from the seed (a first pass of remainders, eleven shuffle passes: 12 n draws) into
 * *out, the table there freed first. 'INVP' for a null out or a failed allocation (*out null). */
KVD_EXPORT kvd_err kvd_functor_noise_permutations_init(int32_t **out, long n, long seed);
/* The three lattice tables of n values (kvd_rand() mod n) / n from the seed, replacing the ones
 * there. 'INVP' for a null out or a failed allocation: the table that failed is absent, the
 * ones after it keep their contents. */
KVD_EXPORT kvd_err kvd_functor_noise_lattice_init(kvd_functor_noise_lattice *out, long n, long seed);
/* One table of n entries converted from the values, the table in *out freed first. */
KVD_EXPORT kvd_err kvd_functor_noise_lattice_fixed_init(const double *values, int32_t **out, long n);
KVD_EXPORT kvd_err kvd_functor_noise_lattice_float32_init(const double *values, float **out, long n);
KVD_EXPORT kvd_err kvd_functor_noise_lattice_float64_init(const double *values, double **out, long n);

/* The lattice hash of the point's cell (floor of each coordinate; 16.16: the arithmetic shift),
 * an index from 0 to mask. 0 for no coordinates or no table. */
KVD_EXPORT long kvd_functor_noise_hash_fixed_eval(long dimcount, const int32_t *coords,
                                                  const int32_t *permutations, long mask);
KVD_EXPORT long kvd_functor_noise_hash_float32_eval(long dimcount, const float *coords,
                                                    const int32_t *permutations, long mask);
KVD_EXPORT long kvd_functor_noise_hash_float64_eval(long dimcount, const double *coords,
                                                    const int32_t *permutations, long mask);
/* The lattice entry at the hash of the point. 0 for no coordinates or no table. */
KVD_EXPORT int32_t kvd_functor_noise_lattice_fixed_eval(long dimcount, const int32_t *coords,
                                                        const int32_t *permutations,
                                                        const int32_t *lattice, long mask);
KVD_EXPORT float kvd_functor_noise_lattice_float32_eval(long dimcount, const float *coords,
                                                        const int32_t *permutations,
                                                        const float *lattice, long mask);
KVD_EXPORT double kvd_functor_noise_lattice_float64_eval(long dimcount, const double *coords,
                                                         const int32_t *permutations,
                                                         const double *lattice, long mask);

/* (Re)creates the functor of the wrapper from the name (the category only names it in the
 * message): the old object freed, the wrapper filled, or left empty with "kvd.functor.noise:
 * unable to create evaluator object '<category>.<name>'." on the console. 'INVP' for a null
 * argument or a failed creation. */
KVD_EXPORT kvd_err kvd_functor_noise_evaluator_init(kvd_functor_wrapper *w, zav_symbol *category,
                                                    zav_symbol *name);

/* ---- cell and checker noise ----
 * Both take the cell c_i = floor(x_i + e), e being 1e-6 in float32, 1e-7 in float64 and none
 * in 16.16. Cell noise is the lattice value of the cell (signed: 2v - 1; 16.16 with its lowest
 * 9 bits cleared); no coordinates or an absent table give 0. Checker noise is +1 on even cells
 * (the exclusive or of the cells' lowest bits is 0) and -1 on odd ones (unsigned: 1 and 0); with
 * "smooth" each tile is a bump 0.5 +- W, W the product of a smooth pulse of each coordinate's
 * fraction. Checker reads no table. Neither has a "tablesize" attribute: their setter functions
 * are exported for code. */

typedef struct kvd_functor_noise_cell {
    kvd_object_header ob;
    int32_t *permutations;
    kvd_functor_noise_lattice lattice;
    int64_t tablesize;
    int32_t mask;
    int64_t seed;
    int64_t sign;
    int64_t abs;
} kvd_functor_noise_cell;

typedef struct kvd_functor_noise_checker {
    kvd_object_header ob;
    int32_t *permutations;
    int64_t tablesize;
    int32_t mask;
    int64_t seed;
    int64_t sign;
    int64_t abs;
    /* The smoothing half-width h: "smooth" is 2 h, 0 to 2 accepted; 0 switches it off. */
    int32_t smooth_fixed;
    float smooth_float32;
    double smooth;
} kvd_functor_noise_checker;

KVD_FUNCTOR_CLASS_FUNCTIONS(noise, cell)
KVD_FUNCTOR_NOISE_COMMON_SETTERS(cell)
KVD_FUNCTOR_CLASS_FUNCTIONS(noise, checker)
KVD_FUNCTOR_NOISE_COMMON_SETTERS(checker)
KVD_FUNCTOR_CLASS_SETTER(noise, checker, smooth)

/* 0 outside [a, d); rising smoothly from a to b, 1 from b to c, falling from c to d. */
KVD_EXPORT float smooth_pulse_float32(float a, float b, float c, float d, float x);
KVD_EXPORT double smooth_pulse_float64(double a, double b, double c, double d, double x);

/* ---- simplex noise ----
 * One to four coordinates (one is (x, 0)); the table size is twice the rounded "tablesize"
 * (2048 by default). The gradient table is built for the coordinate count at the evaluation that
 * needs it and depends on nothing else. Five or more coordinates and none give 0 with a console
 * message, once per object until a count that works. */

typedef struct kvd_functor_noise_simplex {
    kvd_object_header ob;
    int32_t *permutations;
    kvd_functor_noise_lattice lattice; /* built, not read */
    kvd_functor_noise_dir *dirs;       /* absent until an evaluation builds it */
    kvd_functor_triple skew;           /* F and G of the count the table was built for */
    kvd_functor_triple unskew;
    int32_t dircount;
    int64_t tablesize;
    int32_t mask;
    int64_t seed;
    int64_t sign;
    int64_t abs;
    uint32_t posted; /* the messages posted since the last usable count */
} kvd_functor_noise_simplex;

KVD_EXPORT extern const int32_t kvd_functor_noise_simplex_grad3[12][3];
KVD_EXPORT extern const int32_t kvd_functor_noise_simplex_grad4[32][4];

KVD_FUNCTOR_CLASS_FUNCTIONS(noise, simplex)
KVD_FUNCTOR_NOISE_COMMON_SETTERS(simplex)
/* Rebuilds the gradient table and factors for the object's dircount (reseeding the generator,
 * drawing nothing); other counts than 1 to 4 leave no table and post a message. 'INVP' for a
 * null object or a failed allocation. */
KVD_EXPORT kvd_err kvd_functor_noise_simplex_dir_init(kvd_functor_noise_simplex *x);
/* The raw signed value from the tables as they are; 1163022162 ('EROR', the float32 routines
 * 1163022208) for no object, too few coordinates or no table that fits. */
KVD_EXPORT float kvd_functor_noise_simplex_eval_float32_dim2(kvd_functor_noise_simplex *x, long count,
                                                             const float *coords);
KVD_EXPORT float kvd_functor_noise_simplex_eval_float32_dim3(kvd_functor_noise_simplex *x, long count,
                                                             const float *coords);
KVD_EXPORT float kvd_functor_noise_simplex_eval_float32_dim4(kvd_functor_noise_simplex *x, long count,
                                                             const float *coords);
KVD_EXPORT double kvd_functor_noise_simplex_eval_float64_dim2(kvd_functor_noise_simplex *x, long count,
                                                              const double *coords);
KVD_EXPORT double kvd_functor_noise_simplex_eval_float64_dim3(kvd_functor_noise_simplex *x, long count,
                                                              const double *coords);
KVD_EXPORT double kvd_functor_noise_simplex_eval_float64_dim4(kvd_functor_noise_simplex *x, long count,
                                                              const double *coords);

/* ---- gradient noise ----
 * Any count up to 16: each lattice corner has a seeded direction (the table is built for the
 * count evaluated, and dropped by "seed" and "tablesize"), the value interpolates the corners' dot
 * products with weights from the "filter" functor ("cubic" by default) at each fraction. No
 * coordinates give 0 (unsigned 0.5); more than 16, no filter or no direction table give 0. */

typedef struct kvd_functor_noise_gradient {
    kvd_object_header ob;
    zav_symbol *filter;
    int32_t *permutations;
    kvd_functor_noise_lattice lattice; /* built, not read */
    kvd_functor_noise_dir *dirs;       /* absent until an evaluation builds it */
    int32_t dircount;
    int64_t tablesize;
    int32_t mask;
    int64_t seed;
    int64_t sign;
    int64_t abs;
    kvd_functor_wrapper filter_functor;
    uint32_t posted;
} kvd_functor_noise_gradient;

KVD_FUNCTOR_CLASS_FUNCTIONS(noise, gradient)
KVD_FUNCTOR_NOISE_COMMON_SETTERS(gradient)
/* A new name replaces the filter functor; the creation's error (and a console message) when the
 * name makes none, the noise then giving 0. */
KVD_FUNCTOR_CLASS_SETTER(noise, gradient, filter)
/* The value from the tables as they are (0 when one is missing or was built for another
 * count). */
KVD_EXPORT int32_t kvd_functor_noise_gradient_eval_fixed_ndim(kvd_functor_noise_gradient *x, long count,
                                                              const int32_t *coords);
KVD_EXPORT float kvd_functor_noise_gradient_eval_float32_ndim(kvd_functor_noise_gradient *x, long count,
                                                              const float *coords);
KVD_EXPORT double kvd_functor_noise_gradient_eval_float64_ndim(kvd_functor_noise_gradient *x, long count,
                                                               const double *coords);
/* Rebuilds the direction table for the object's dircount from its seed. 'INVP' for a null object
 * or a failed allocation. */
KVD_EXPORT kvd_err kvd_functor_noise_gradient_dir_init(kvd_functor_noise_gradient *x);
/* The wrapper's functor replaced by the named one, or the wrapper left empty with
 * "kvd.functor.noise.gradient: unable to create filter object '<name>'.". */
KVD_EXPORT kvd_err kvd_functor_noise_gradient_evaluator_init(kvd_functor_wrapper *w, zav_symbol *name);

/* ---- distorted noise ----
 * The outer noise at the point moved by the inner noise's value times the distortion factor of
 * each coordinate, times "result". The two made at creation ("noise.gradient" outer,
 * "noise.simplex" inner) work unsigned, ones set later signed. */

typedef struct kvd_functor_noise_distorted {
    kvd_object_header ob;
    zav_symbol *outer;
    zav_symbol *inner;
    int32_t distortion_fixed[32];
    float distortion_float32[32];
    double distortion[32];
    int64_t distortioncount;
    kvd_functor_triple result;
    kvd_functor_wrapper outer_functor;
    kvd_functor_wrapper inner_functor;
} kvd_functor_noise_distorted;

KVD_FUNCTOR_CLASS_FUNCTIONS(noise, distorted)
/* "outer"/"inner": a new name replaces that functor and asks it for its signed form; the
 * creation's error when the name makes none (the noise then gives 0). */
KVD_FUNCTOR_CLASS_SETTER(noise, distorted, outer)
KVD_FUNCTOR_CLASS_SETTER(noise, distorted, inner)
/* The first 32 values; the count becomes the number taken when one of them changed. */
KVD_FUNCTOR_CLASS_SETTER(noise, distorted, distortion)
KVD_FUNCTOR_CLASS_SETTER(noise, distorted, result)

#ifdef __cplusplus
}
#endif

#endif
