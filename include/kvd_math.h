/* Scalar math shared by the kernels, functors and generated code. */
#ifndef KVD_MATH_H
#define KVD_MATH_H

#include <stdint.h>

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* x wrapped into [lo, hi) and reflected between lo and hi; the bounds may come in either order. */
KVD_EXPORT double kvd_math_wrap(double x, double a, double b);
KVD_EXPORT double kvd_math_fold(double x, double a, double b);
/* x modulo |y| with the sign of x; 0 when y is 0. */
KVD_EXPORT double kvd_math_fmod(double x, double y);

KVD_EXPORT double kvd_math_trunc(double x);
KVD_EXPORT double kvd_math_floor(double x);
KVD_EXPORT double kvd_math_ceil(double x);
KVD_EXPORT double kvd_math_round(double x); /* halves away from zero */
KVD_EXPORT double kvd_math_sqrt(double x);

/* The C math library's functions of the same names. */
KVD_EXPORT double kvd_math_sin(double x);
KVD_EXPORT double kvd_math_cos(double x);
KVD_EXPORT double kvd_math_tan(double x);
KVD_EXPORT double kvd_math_asin(double x);
KVD_EXPORT double kvd_math_acos(double x);
KVD_EXPORT double kvd_math_atan(double x);
KVD_EXPORT double kvd_math_atan2(double y, double x);
KVD_EXPORT double kvd_math_sinh(double x);
KVD_EXPORT double kvd_math_cosh(double x);
KVD_EXPORT double kvd_math_tanh(double x);
KVD_EXPORT double kvd_math_asinh(double x);
KVD_EXPORT double kvd_math_acosh(double x);
KVD_EXPORT double kvd_math_atanh(double x);
KVD_EXPORT double kvd_math_exp(double x);
KVD_EXPORT double kvd_math_exp2(double x);
KVD_EXPORT double kvd_math_expm1(double x);
KVD_EXPORT double kvd_math_log(double x);
KVD_EXPORT double kvd_math_log2(double x);
KVD_EXPORT double kvd_math_log10(double x);
KVD_EXPORT double kvd_math_hypot(double x, double y);
KVD_EXPORT double kvd_math_pow(double x, double y);

/* Bessel function J1; 0 below -8. The three series it combines: */
KVD_EXPORT double kvd_math_j1(double x);
KVD_EXPORT double kvd_math_j1_0(double x); /* |x| <= 8 */
KVD_EXPORT double kvd_math_p1(double x);   /* x > 8 */
KVD_EXPORT double kvd_math_q1(double x);   /* x > 8 */

/* Single-precision approximations. */
KVD_EXPORT void kvd_math_fast_sqrt_table_init(void);
KVD_EXPORT float kvd_math_fast_sqrt(float x); /* about 15 bits */
KVD_EXPORT float kvd_math_fast_invsqrt(float x);
KVD_EXPORT float kvd_math_fast_sin(float x);
KVD_EXPORT float kvd_math_fast_cos(float x);
KVD_EXPORT float kvd_math_fast_tan(float x);
KVD_EXPORT float kvd_math_fast_atan(float x);
KVD_EXPORT float kvd_math_fast_acos(float x);
KVD_EXPORT float kvd_math_fast_asin(float x);
/* Height of (x, y) on a sphere of radius r, continued by a hyperbola outside. */
KVD_EXPORT float kvd_math_project_to_sphere(float r, float x, float y);

KVD_EXPORT long kvd_math_is_finite(float x); /* 1 unless an infinity (NaN answers 1) */
KVD_EXPORT long kvd_math_is_nan(float x);
KVD_EXPORT long kvd_math_is_valid(float x);  /* neither NaN nor infinity */

/* The smallest power of two >= n; 0 for 0 and above 2^63. */
KVD_EXPORT uint64_t kvd_math_roundup_poweroftwo(uint64_t n);
KVD_EXPORT long kvd_math_is_poweroftwo(uint64_t n); /* also 1 for 0 */

#ifdef __cplusplus
}
#endif

#endif
