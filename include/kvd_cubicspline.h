/* Piecewise cubics over flat knot arrays: five named 4x4 basis matrices with their knot steps,
 * copied into a caller's matrix in one of the three number types, and a segment evaluator per
 * number type. */
#ifndef KVD_CUBICSPLINE_H
#define KVD_CUBICSPLINE_H

#include <stdint.h>

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Row-major: row r weighs a segment's four knots into the coefficient of f^(3-r). */
KVD_EXPORT extern double g_cubicspline_basismatrix_bezier[16];
KVD_EXPORT extern double g_cubicspline_basismatrix_bspline[16];
KVD_EXPORT extern double g_cubicspline_basismatrix_catmullrom[16];
KVD_EXPORT extern double g_cubicspline_basismatrix_hermite[16];
KVD_EXPORT extern double g_cubicspline_basismatrix_power[16];

/* "bezier", "bspline", "catmullrom", "hermite", "power"; null until kvd_cubicspline_init or the
 * first fill. */
KVD_EXPORT extern zav_symbol *ps_kvd_cubicspline_basisname_bezier;
KVD_EXPORT extern zav_symbol *ps_kvd_cubicspline_basisname_bspline;
KVD_EXPORT extern zav_symbol *ps_kvd_cubicspline_basisname_catmullrom;
KVD_EXPORT extern zav_symbol *ps_kvd_cubicspline_basisname_hermite;
KVD_EXPORT extern zav_symbol *ps_kvd_cubicspline_basisname_power;

KVD_EXPORT kvd_err kvd_cubicspline_init(void);

/* The named basis and its knot step (segment s starts at knot s * step). 'EROR' for a null
 * argument or an unknown name, nothing written. */
KVD_EXPORT kvd_err kvd_cubicspline_fillbasis_fixed(zav_symbol *name, int32_t *matrix, int32_t *step);
KVD_EXPORT kvd_err kvd_cubicspline_fillbasis_float32(zav_symbol *name, float *matrix, int32_t *step);
KVD_EXPORT kvd_err kvd_cubicspline_fillbasis_float64(zav_symbol *name, double *matrix, int32_t *step);

/* The piecewise cubic at x in [0, 1] over count knots: segment i = trunc(S * x) of the
 * S = (count - 4) / step + 1 segments, at f = S * x - i. The index is clamped into 0..S-1
 * (f follows), so x = 1 gives the end of the last segment and no x reads outside the knots; NaN
 * evaluates at 0. 0 for a step below 1, null knots or fewer than 4 knots. */
KVD_EXPORT int32_t kvd_cubicspline_general_eval_fixed(int32_t x, int32_t step, int32_t count,
                                                      const int32_t *knots, const int32_t *basis);
KVD_EXPORT float kvd_cubicspline_general_eval_float32(float x, int32_t step, int32_t count,
                                                      const float *knots, const float *basis);
KVD_EXPORT double kvd_cubicspline_general_eval_float64(double x, int32_t step, int32_t count,
                                                       const double *knots, const double *basis);

#ifdef __cplusplus
}
#endif

#endif
