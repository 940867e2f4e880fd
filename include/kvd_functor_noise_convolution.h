/* Convolution and value noises (category "noise"), built on the tables of kvd_functor_noise.h.
 *
 * Sparse convolution noise sums impulses scattered over the lattice: each unit cell draws
 * "density" impulses from one seeded pool through the lattice hash, and every impulse of the 5^N
 * cells around the point adds its value times a filter kernel of its squared distance.
 * Value convolution noise sums the lattice values of the 4^N points around the point times the
 * same kernel (unnormalised). The kernel is a functor made by name ("filter", "lanczossinc" by
 * default), read from a table by squared distance ("kernel" 1, "samplerate" entries per unit up to
 * a squared distance of 4) or evaluated at the distance ("kernel" 0; "fastsqrt" takes the
 * table-driven square root).
 * Value cubic-spline noise splines the 4^N lattice values axis by axis with a cubic-spline basis
 * ("basis", "catmullrom" by default).
 *
 * Counts: sparse convolution takes at most 6 coordinates, the value noises 8 (above: 0 and one
 * message); no coordinates give 0. The value is 0, without sign and abs, only when no kernel value
 * can be formed (no table and no filter to build it, or no filter with "kernel" 0) or there is no
 * impulse pool. */
#ifndef KVD_FUNCTOR_NOISE_CONVOLUTION_H
#define KVD_FUNCTOR_NOISE_CONVOLUTION_H

#include <stdint.h>

#include "kvd_functor_noise.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One impulse in the three number types: its index + 1, its value and its position inside a cell
 * on all 32 axes, each a multiple of 1 / the pool's size in [0, 1). */
typedef struct kvd_functor_noise_impulse {
    struct {
        int32_t id;
        int32_t value;
        int32_t coords[32];
    } fixed;
    struct {
        int32_t id;
        float value;
        float coords[32];
    } float32;
    struct {
        int32_t id;
        double value;
        double coords[32];
    } float64;
} kvd_functor_noise_impulse;

typedef struct kvd_functor_noise_sparse_convolution {
    kvd_object_header ob;
    int32_t *permutations;
    kvd_functor_combined_dynarray filtertable; /* kernel values by squared distance */
    int64_t density;                           /* impulses per cell */
    int32_t impulsecount;                      /* density x tablesize */
    kvd_functor_noise_impulse *impulses;
    int64_t samplerate;
    int32_t tablelength; /* 4 samplerate + 1 */
    int64_t seed;
    int64_t tablesize;
    int32_t mask;
    zav_symbol *filter;
    double width;
    int64_t kernel;
    int64_t fastsqrt;
    int64_t sign;
    int64_t abs;
    kvd_functor_wrapper filter_functor;
    uint32_t posted;
} kvd_functor_noise_sparse_convolution;

typedef struct kvd_functor_noise_value_convolution {
    kvd_object_header ob;
    int32_t *permutations;
    kvd_functor_noise_lattice lattice;
    kvd_functor_combined_dynarray filtertable;
    int64_t seed;
    int64_t tablesize;
    int32_t mask;
    zav_symbol *filter;
    double width;
    int64_t kernel;
    int64_t fastsqrt;
    int32_t tablelength;
    int64_t samplerate;
    int64_t sign;
    int64_t abs;
    kvd_functor_wrapper filter_functor;
    uint32_t posted;
} kvd_functor_noise_value_convolution;

typedef struct kvd_functor_noise_value_cubicspline {
    kvd_object_header ob;
    zav_symbol *basis;
    int32_t *permutations;
    kvd_functor_noise_lattice lattice;
    int64_t tablesize;
    int32_t mask;
    int64_t seed;
    int64_t sign;
    int64_t abs;
    int32_t step_fixed;
    int32_t basis_fixed[16];
    int32_t step_float32;
    float basis_float32[16];
    int32_t step_float64;
    double basis_float64[16];
    uint32_t posted;
} kvd_functor_noise_value_cubicspline;

/* "filter", interned by the class initialisers: "subfunctor" answers the kernel functor for it. */
KVD_EXPORT extern zav_symbol *ps_kvd_functor_noise_sparse_convolution_filter;
KVD_EXPORT extern zav_symbol *ps_kvd_functor_noise_value_convolution_filter;

/* ---- what the two convolutions have in common, declared for each ---- */
#define KVD_FUNCTOR_NOISE_CONVOLUTION(n)                                                            \
    KVD_FUNCTOR_CLASS_FUNCTIONS(noise, n)                                                           \
    KVD_FUNCTOR_NOISE_COMMON_SETTERS(n)                                                             \
    KVD_FUNCTOR_CLASS_SETTER(noise, n, filter)                                                      \
    KVD_FUNCTOR_CLASS_SETTER(noise, n, samplerate)                                                  \
    KVD_FUNCTOR_CLASS_SETTER(noise, n, kernel)                                                      \
    KVD_FUNCTOR_CLASS_SETTER(noise, n, fastsqrt)                                                    \
    KVD_FUNCTOR_CLASS_SETTER(noise, n, width)                                                       \
    /* The value with the tables as they are. */                                                    \
    KVD_EXPORT float kvd_functor_noise_##n##_eval_float32_ndim(kvd_functor_noise_##n *x, long count,   \
                                                              const float *coords);                 \
    KVD_EXPORT double kvd_functor_noise_##n##_eval_float64_ndim(kvd_functor_noise_##n *x, long count,  \
                                                               const double *coords);               \
    /* Rebuilds the kernel table from the filter ('INVP' when none is held). */                      \
    KVD_EXPORT kvd_err kvd_functor_noise_##n##_weights_init(kvd_functor_noise_##n *x);               \
    /* The named functor into the wrapper, or a console message and an empty wrapper. */            \
    KVD_EXPORT kvd_err kvd_functor_noise_##n##_init_filter(kvd_functor_wrapper *w, zav_symbol *name); \
    /* The kernel value at a squared distance, from the table or the filter as they are (0 when     \
     * neither can give one). */                                                                     \
    KVD_EXPORT int32_t kvd_functor_noise_##n##_kernel_fixed(kvd_functor_noise_##n *x, int32_t s);    \
    KVD_EXPORT float kvd_functor_noise_##n##_kernel_float32(kvd_functor_noise_##n *x, float s);      \
    KVD_EXPORT double kvd_functor_noise_##n##_kernel_float64(kvd_functor_noise_##n *x, double s);    \
    /* An attribute of the filter set by its name, the table then rebuilt; its "get" message. */     \
    KVD_EXPORT kvd_err kvd_functor_noise_##n##_setattr_delegate(kvd_functor_noise_##n *x, void *attr, \
                                                               long argc, zav_atom *argv);          \
    KVD_EXPORT kvd_err kvd_functor_noise_##n##_getattr_delegate(kvd_functor_noise_##n *x, void *attr, \
                                                               long *argc, zav_atom **argv);

KVD_FUNCTOR_NOISE_CONVOLUTION(sparse_convolution)
KVD_FUNCTOR_NOISE_CONVOLUTION(value_convolution)

/* "density": the atom read as a float and truncated; below 1, equal, or a pool past 2^31 - 1
 * impulses change nothing. */
KVD_FUNCTOR_CLASS_SETTER(noise, sparse_convolution, impulses)
/* count impulses from the seed into *out (33 draws each), the pool there freed first. 'INVP' for
 * a null out or a failed allocation (*out null). */
KVD_EXPORT kvd_err kvd_functor_noise_sparse_convolution_impulses_init(kvd_functor_noise_impulse **out, long count,
                                                                      long seed);

KVD_FUNCTOR_CLASS_FUNCTIONS(noise, value_cubicspline)
KVD_FUNCTOR_NOISE_COMMON_SETTERS(value_cubicspline)
/* A name that is no basis is kept while the curve stays as it was. */
KVD_FUNCTOR_CLASS_SETTER(noise, value_cubicspline, basis)
KVD_EXPORT int32_t kvd_functor_noise_value_cubicspline_eval_fixed_ndim(kvd_functor_noise_value_cubicspline *x,
                                                                       long count, const int32_t *coords);
KVD_EXPORT float kvd_functor_noise_value_cubicspline_eval_float32_ndim(kvd_functor_noise_value_cubicspline *x,
                                                                       long count, const float *coords);
KVD_EXPORT double kvd_functor_noise_value_cubicspline_eval_float64_ndim(kvd_functor_noise_value_cubicspline *x,
                                                                        long count, const double *coords);

#ifdef __cplusplus
}
#endif

#endif
