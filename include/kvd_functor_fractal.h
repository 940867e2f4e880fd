/* Fractal functors (category "fractal"): several octaves of a basis functor ("noise.gradient" by
 * default), the point multiplied by "lacunarity" from octave to octave (and, with "rotate", turned
 * by a seeded rotation), the octave values weighted by w_i = f_i^-(1 - roughness), f_i the octave's
 * frequency, and combined by the class's rule: mono sums, turbulence sums absolute values, multi
 * multiplies, hetero weights each octave by the value so far, multi.hybrid and multi.ridged feed
 * each octave back as the next one's weight. "detail" octaves, the fraction of the last one added
 * partially; the first 32 coordinates are used.
 *
 * Attributes: "type" and "basis" (symbol), "seed", "rotate" (long), "scale" and "offset" (float64
 * lists of at most 32, per coordinate), "roughness" (0.65), "lacunarity" (2.112, above 0; multi:
 * below 32), "detail" (3, above 0 and below 32; multi: up to 32), "level" (0), "gain" (1, hybrid
 * and ridged only), "result" (1). Values outside a range change nothing. Every float64 parameter
 * is kept in the three number types. */
#ifndef KVD_FUNCTOR_FRACTAL_H
#define KVD_FUNCTOR_FRACTAL_H

#include <stdint.h>

#include "kvd_functor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A square matrix in three precisions, rows of rows (each row its own allocation). */
typedef struct kvd_functor_fractal_rotation_matrix {
    int32_t **fixed;
    float **float32;
    double **float64;
    int32_t rows;
    int32_t columns;
} kvd_functor_fractal_rotation_matrix;

/* trunc(detail) equal matrices; matrix i - 1 turns the point after octave i. The array is the
 * set's own (kvd_functor_fractal_rotations_init makes it). */
typedef struct kvd_functor_fractal_rotations {
    kvd_functor_fractal_rotation_matrix *matrices;
    int32_t count;
} kvd_functor_fractal_rotations;

#define KVD_FUNCTOR_FRACTAL_HEAD                                                                   \
    kvd_object_header ob;                                                                          \
    zav_symbol *basis;                                                                             \
    int64_t seed;                                                                                  \
    int32_t rotdimcount; /* the coordinate count the rotation set was last built for */           \
    int64_t rotate;                                                                                \
    int32_t scale_fixed[32];                                                                       \
    float scale_float32[32];                                                                       \
    double scale[32];                                                                              \
    int64_t scalecount;                                                                            \
    int32_t offset_fixed[32];                                                                      \
    float offset_float32[32];                                                                      \
    double offset[32];                                                                             \
    int64_t offsetcount;                                                                           \
    kvd_functor_triple roughness, lacunarity, detail, level;
#define KVD_FUNCTOR_FRACTAL_TAIL                                                                   \
    kvd_functor_triple result;                                                                     \
    kvd_functor_combined_dynarray weights; /* w_0 .. w_trunc(detail) */                            \
    kvd_functor_fractal_rotations rotations;                                                       \
    kvd_functor_wrapper basis_functor;

typedef struct kvd_functor_fractal_mono {
    KVD_FUNCTOR_FRACTAL_HEAD
    KVD_FUNCTOR_FRACTAL_TAIL
} kvd_functor_fractal_mono;

typedef struct kvd_functor_fractal_multi {
    KVD_FUNCTOR_FRACTAL_HEAD
    KVD_FUNCTOR_FRACTAL_TAIL
} kvd_functor_fractal_multi;

typedef struct kvd_functor_fractal_hetero {
    KVD_FUNCTOR_FRACTAL_HEAD
    KVD_FUNCTOR_FRACTAL_TAIL
} kvd_functor_fractal_hetero;

typedef struct kvd_functor_fractal_multi_hybrid {
    KVD_FUNCTOR_FRACTAL_HEAD
    kvd_functor_triple gain;
    KVD_FUNCTOR_FRACTAL_TAIL
} kvd_functor_fractal_multi_hybrid;

typedef struct kvd_functor_fractal_multi_ridged {
    KVD_FUNCTOR_FRACTAL_HEAD
    kvd_functor_triple gain;
    KVD_FUNCTOR_FRACTAL_TAIL
} kvd_functor_fractal_multi_ridged;

typedef struct kvd_functor_fractal_turbulence {
    KVD_FUNCTOR_FRACTAL_HEAD
    KVD_FUNCTOR_FRACTAL_TAIL
} kvd_functor_fractal_turbulence;

/* The weight table of trunc(detail) + 1 entries, the frequencies a running product. */
KVD_EXPORT kvd_err kvd_functor_fractal_exponents_init(kvd_functor_combined_dynarray *weights, double detail,
                                                      double roughness, double lacunarity);
/* trunc(detail) equal matrices of the dimension from the seed (none below 1). 'INVP' for a null
 * set or a failed allocation, the set then empty. */
KVD_EXPORT kvd_err kvd_functor_fractal_rotations_init(kvd_functor_fractal_rotations *set, int32_t dimcount,
                                                      long seed, double detail);
KVD_EXPORT kvd_err kvd_functor_fractal_rotations_destroy(kvd_functor_fractal_rotations *set);
/* The orthogonal matrix of n - 1 seeded angles (draws mod 65535 / 65535, plus pi/2000); 1 x 1 is
 * [1]. 'INVP' for a null matrix or a failed allocation, the matrix then empty. */
KVD_EXPORT kvd_err kvd_functor_fractal_rotation_matrix_init(kvd_functor_fractal_rotation_matrix *m,
                                                            int32_t dimcount, long seed);
KVD_EXPORT kvd_err kvd_functor_fractal_rotation_matrix_destroy(kvd_functor_fractal_rotation_matrix *m);

/* The functions of each class: "basis" (also "type": a new name replaces the basis, asking it
 * for its signed form; the creation's error when it makes none, the fractal then giving 0),
 * "subfunctor" (the basis for "basis"), and the setters of the attributes. */
#define KVD_FUNCTOR_FRACTAL_CLASS(n)                                                               \
    KVD_FUNCTOR_CLASS_FUNCTIONS(fractal, n)                                                        \
    KVD_EXPORT void *kvd_functor_fractal_##n##_subfunctor(kvd_functor_fractal_##n *x, zav_symbol *name); \
    KVD_FUNCTOR_CLASS_SETTER(fractal, n, basis)                                                    \
    KVD_FUNCTOR_CLASS_SETTER(fractal, n, seed)                                                     \
    KVD_FUNCTOR_CLASS_SETTER(fractal, n, rotate)                                                   \
    KVD_FUNCTOR_CLASS_SETTER(fractal, n, scale)                                                    \
    KVD_FUNCTOR_CLASS_SETTER(fractal, n, offset)                                                   \
    KVD_FUNCTOR_CLASS_SETTER(fractal, n, roughness)                                                \
    KVD_FUNCTOR_CLASS_SETTER(fractal, n, lacunarity)                                               \
    KVD_FUNCTOR_CLASS_SETTER(fractal, n, detail)                                                   \
    KVD_FUNCTOR_CLASS_SETTER(fractal, n, level)                                                    \
    KVD_FUNCTOR_CLASS_SETTER(fractal, n, result)

KVD_FUNCTOR_FRACTAL_CLASS(mono)
KVD_FUNCTOR_FRACTAL_CLASS(multi)
KVD_FUNCTOR_FRACTAL_CLASS(hetero)
KVD_FUNCTOR_FRACTAL_CLASS(multi_hybrid)
KVD_FUNCTOR_FRACTAL_CLASS(multi_ridged)
KVD_FUNCTOR_FRACTAL_CLASS(turbulence)
KVD_FUNCTOR_CLASS_SETTER(fractal, multi_hybrid, gain)
KVD_FUNCTOR_CLASS_SETTER(fractal, multi_ridged, gain)

#ifdef __cplusplus
}
#endif

#endif
