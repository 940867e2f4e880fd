/* Voronoi noise (category "noise"): feature points scattered over the unit cells ("shape": seeded
 * random points, about "density" per cell, or fixed patterns of one or two), the nearest
 * "features" of them (at most 32 slots) found by visiting the point's cell and the neighbours
 * nearer than the farthest point kept, each measured by a distance functor ("distance",
 * "euclidean.squared" by default). Each kept point gives its distance ("metric" "distance",
 * square-rooted with "postsqrt") or a lattice value of its identifier ("id"); the values are
 * combined by "combiner" "add"/"+" (sum of weight x value^exp; exponent 0 adds 1) or "mult"/"*"
 * (product of value^exp x weight over the slots with an exponent). Evaluation runs in float64 on
 * up to 10 coordinates (above: 0 and one message); no coordinates give 0. */
#ifndef KVD_FUNCTOR_NOISE_VORONOI_H
#define KVD_FUNCTOR_NOISE_VORONOI_H

#include <stdint.h>

#include "kvd_functor_noise.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One kept point of an evaluation: id -1 and distance 99999999.0 while empty; position is the
 * vector from the evaluation point to the feature point on the evaluated axes. */
typedef struct kvd_functor_noise_voronoi_feature {
    int32_t id;
    double distance;
    double weight;
    double exponent;
    double position[32];
} kvd_functor_noise_voronoi_feature;

typedef struct kvd_functor_noise_voronoi {
    kvd_object_header ob;
    zav_symbol *distance;
    zav_symbol *combiner;
    zav_symbol *metric;
    zav_symbol *shape;
    int32_t *permutations;
    kvd_functor_noise_lattice lattice;
    int64_t tablesize;
    int32_t mask;
    int64_t seed;
    double density;
    int64_t features;
    double *exponents; /* min(features, 32) each, the slots an evaluation uses */
    double *weights;
    int64_t sign;
    int64_t abs;
    int64_t postsqrt;
    kvd_functor_wrapper distance_functor;
    uint32_t posted;
} kvd_functor_noise_voronoi;

/* The names "combiner", "metric" and "shape" are compared with, interned by the class initialiser. */
KVD_EXPORT extern zav_symbol *ps_kvd_functor_noise_voronoi_add;
KVD_EXPORT extern zav_symbol *ps_kvd_functor_noise_voronoi_plus;
KVD_EXPORT extern zav_symbol *ps_kvd_functor_noise_voronoi_mult;
KVD_EXPORT extern zav_symbol *ps_kvd_functor_noise_voronoi_star;
KVD_EXPORT extern zav_symbol *ps_kvd_functor_noise_voronoi_distance;
KVD_EXPORT extern zav_symbol *ps_kvd_functor_noise_voronoi_id;
KVD_EXPORT extern zav_symbol *ps_kvd_functor_noise_voronoi_random;
KVD_EXPORT extern zav_symbol *ps_kvd_functor_noise_voronoi_square;
KVD_EXPORT extern zav_symbol *ps_kvd_functor_noise_voronoi_triangle;
KVD_EXPORT extern zav_symbol *ps_kvd_functor_noise_voronoi_octagon;
KVD_EXPORT extern zav_symbol *ps_kvd_functor_noise_voronoi_hexagon;

KVD_FUNCTOR_CLASS_FUNCTIONS(noise, voronoi)
KVD_FUNCTOR_NOISE_COMMON_SETTERS(voronoi)
/* "weight", "exp": atom i to slot i, for the slots there are. */
KVD_FUNCTOR_CLASS_SETTER(noise, voronoi, weight)
KVD_FUNCTOR_CLASS_SETTER(noise, voronoi, exp)
KVD_FUNCTOR_CLASS_SETTER(noise, voronoi, distance)
/* 'EROR' and a console message for a name or count they do not take, the setting kept. */
KVD_FUNCTOR_CLASS_SETTER(noise, voronoi, combiner)
KVD_FUNCTOR_CLASS_SETTER(noise, voronoi, metric)
KVD_FUNCTOR_CLASS_SETTER(noise, voronoi, shape)
KVD_FUNCTOR_CLASS_SETTER(noise, voronoi, features)
KVD_FUNCTOR_CLASS_SETTER(noise, voronoi, density)
KVD_FUNCTOR_CLASS_SETTER(noise, voronoi, postsqrt)

/* The neighbour walk over the caller's slots (set up empty, with their weights and exponents),
 * then their combination. */
KVD_EXPORT double kvd_functor_noise_voronoi_eval_float64_ndim(kvd_functor_noise_voronoi *x, long count,
                                                              const double *coords, long slotcount,
                                                              kvd_functor_noise_voronoi_feature *slots);
/* The feature points of one cell (its coordinates; the point shifted as the walk shifts it) kept
 * in the slots when nearer than those there. */
KVD_EXPORT void kvd_noise_voronoi_fillcell_float64(kvd_functor_noise_voronoi *x, long count, const double *cell,
                                                   const double *point, long slotcount,
                                                   kvd_functor_noise_voronoi_feature *slots);
KVD_EXPORT double kvd_functor_noise_voronoi_combine_float64(kvd_functor_noise_voronoi *x, long slotcount,
                                                            const kvd_functor_noise_voronoi_feature *slots);
/* The named distance functor into the wrapper, or a console message and an empty wrapper. */
KVD_EXPORT kvd_err kvd_functor_noise_voronoi_evaluator_init(kvd_functor_wrapper *w, zav_symbol *name);

#ifdef __cplusplus
}
#endif

#endif
