/* Distance functors (category "distance"): the length of the vector of the coordinates under one
 * metric. No coordinates give 0. The weighted metrics hold 32 weights and ignore coordinates
 * after the 32nd. */
#ifndef KVD_FUNCTOR_DISTANCE_H
#define KVD_FUNCTOR_DISTANCE_H

#include <stdint.h>

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kvd_functor_distance_chebychev {
    kvd_object_header ob;
} kvd_functor_distance_chebychev;

typedef struct kvd_functor_distance_euclidean {
    kvd_object_header ob;
} kvd_functor_distance_euclidean;

typedef struct kvd_functor_distance_euclidean_squared {
    kvd_object_header ob;
} kvd_functor_distance_euclidean_squared;

typedef struct kvd_functor_distance_manhattan {
    kvd_object_header ob;
} kvd_functor_distance_manhattan;

/* Σ radius_i |x_i|. */
typedef struct kvd_functor_distance_manhattan_radial {
    kvd_object_header ob;
    double radius[32];
} kvd_functor_distance_manhattan_radial;

/* (Σ |x_i|^p)^(1/p). */
typedef struct kvd_functor_distance_minkovsky {
    kvd_object_header ob;
    double exponent;
    double invexponent;
} kvd_functor_distance_minkovsky;

/* Σ |x_i|^coefficients_i. */
typedef struct kvd_functor_distance_superquadratic {
    kvd_object_header ob;
    double coefficients[32];
} kvd_functor_distance_superquadratic;

typedef struct kvd_functor_distance_radial {
    kvd_object_header ob;
    double radius[32];
} kvd_functor_distance_radial;

typedef struct kvd_functor_distance_squared {
    kvd_object_header ob;
} kvd_functor_distance_squared;

#define KVD_FUNCTOR_DISTANCE_CLASS(n)                                                              \
    KVD_EXPORT kvd_err kvd_functor_distance_##n##_init(void);                                     \
    KVD_EXPORT kvd_functor_distance_##n *kvd_functor_distance_##n##_new(void);                    \
    KVD_EXPORT kvd_err kvd_functor_distance_##n##_free(kvd_functor_distance_##n *x);              \
    KVD_EXPORT kvd_err kvd_functor_distance_##n##_recalc(kvd_functor_distance_##n *x);            \
    KVD_EXPORT int32_t kvd_functor_distance_##n##_eval_fixed(kvd_functor_distance_##n *x,         \
                                                             long count, const int32_t *coords);  \
    KVD_EXPORT float kvd_functor_distance_##n##_eval_float32(kvd_functor_distance_##n *x,         \
                                                             long count, const float *coords);    \
    KVD_EXPORT double kvd_functor_distance_##n##_eval_float64(kvd_functor_distance_##n *x,        \
                                                              long count, const double *coords);
/* An attribute setter: 'INVP' for a null object, 'EROR' inside an evaluation, else 0. */
#define KVD_FUNCTOR_DISTANCE_SETTER(n, attr)                                                       \
    KVD_EXPORT kvd_err kvd_functor_distance_##n##_##attr(kvd_functor_distance_##n *x, void *a,    \
                                                         long argc, zav_atom *argv);

KVD_FUNCTOR_DISTANCE_CLASS(chebychev)
KVD_FUNCTOR_DISTANCE_CLASS(euclidean)
KVD_FUNCTOR_DISTANCE_CLASS(euclidean_squared)
KVD_FUNCTOR_DISTANCE_CLASS(manhattan)
KVD_FUNCTOR_DISTANCE_CLASS(manhattan_radial)
KVD_FUNCTOR_DISTANCE_CLASS(minkovsky)
KVD_FUNCTOR_DISTANCE_CLASS(superquadratic)
/* Not set up at start-up: "radial" and "squared" exist once a host calls their initialisers. */
KVD_FUNCTOR_DISTANCE_CLASS(radial)
KVD_FUNCTOR_DISTANCE_CLASS(squared)

/* "radius"/"coefficients": entries 1 to min(argc, 32) from the atoms, the others kept.
 * "exponent": p, with 1/p stored beside it. */
KVD_FUNCTOR_DISTANCE_SETTER(manhattan_radial, radius)
KVD_FUNCTOR_DISTANCE_SETTER(radial, radius)
KVD_FUNCTOR_DISTANCE_SETTER(superquadratic, coefficients)
KVD_FUNCTOR_DISTANCE_SETTER(minkovsky, exponent)

#ifdef __cplusplus
}
#endif

#endif
