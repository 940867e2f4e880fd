/* Distance functors (category "distance"): the length of the vector of the coordinates under one
 * metric. No coordinates give 0. The weighted metrics hold 32 weights and ignore coordinates
 * after the 32nd. */
#ifndef KVD_FUNCTOR_DISTANCE_H
#define KVD_FUNCTOR_DISTANCE_H

#include <stdint.h>

#include "kvd_functor.h"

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

KVD_FUNCTOR_CLASS_FUNCTIONS(distance, chebychev)
KVD_FUNCTOR_CLASS_FUNCTIONS(distance, euclidean)
KVD_FUNCTOR_CLASS_FUNCTIONS(distance, euclidean_squared)
KVD_FUNCTOR_CLASS_FUNCTIONS(distance, manhattan)
KVD_FUNCTOR_CLASS_FUNCTIONS(distance, manhattan_radial)
KVD_FUNCTOR_CLASS_FUNCTIONS(distance, minkovsky)
KVD_FUNCTOR_CLASS_FUNCTIONS(distance, superquadratic)
/* Not set up at start-up: "radial" and "squared" exist once a host calls their initialisers. */
KVD_FUNCTOR_CLASS_FUNCTIONS(distance, radial)
KVD_FUNCTOR_CLASS_FUNCTIONS(distance, squared)

/* "radius"/"coefficients": entries 1 to min(argc, 32) from the atoms, the others kept.
 * "exponent": p, with 1/p stored beside it. */
KVD_FUNCTOR_CLASS_SETTER(distance, manhattan_radial, radius)
KVD_FUNCTOR_CLASS_SETTER(distance, radial, radius)
KVD_FUNCTOR_CLASS_SETTER(distance, superquadratic, coefficients)
KVD_FUNCTOR_CLASS_SETTER(distance, minkovsky, exponent)

#ifdef __cplusplus
}
#endif

#endif
