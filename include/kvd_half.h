/* Half-precision (IEEE binary16) floats carried as 16-bit integers. */
#ifndef KVD_HALF_H
#define KVD_HALF_H

#include <stdint.h>

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t kvd_half;

/* Builds the conversion tables; optional, the conversions build them on first use. */
KVD_EXPORT void kvd_half_init(void);
/* Round to nearest, ties away from zero; -0.0 gives +0. */
KVD_EXPORT kvd_half kvd_float_to_half(float f);
KVD_EXPORT float kvd_half_to_float(kvd_half h);
/* h rounded to n mantissa bits (h itself for n >= 10; n below 0 counts as 0). */
KVD_EXPORT kvd_half kvd_half_round(kvd_half h, long n);
KVD_EXPORT kvd_half kvd_half_negate(kvd_half h);

KVD_EXPORT kvd_half kvd_half_add(kvd_half a, kvd_half b);
KVD_EXPORT kvd_half kvd_half_sub(kvd_half a, kvd_half b);
KVD_EXPORT kvd_half kvd_half_mul(kvd_half a, kvd_half b);
KVD_EXPORT kvd_half kvd_half_div(kvd_half a, kvd_half b);
KVD_EXPORT kvd_half kvd_half_add_float(kvd_half a, float b);
KVD_EXPORT kvd_half kvd_half_sub_float(kvd_half a, float b);
KVD_EXPORT kvd_half kvd_half_mul_float(kvd_half a, float b);
KVD_EXPORT kvd_half kvd_half_div_float(kvd_half a, float b);

KVD_EXPORT long kvd_half_is_finite(kvd_half h);
KVD_EXPORT long kvd_half_is_normalized(kvd_half h);
KVD_EXPORT long kvd_half_is_denormalized(kvd_half h);
KVD_EXPORT long kvd_half_is_zero(kvd_half h);
KVD_EXPORT long kvd_half_is_negative(kvd_half h);
KVD_EXPORT long kvd_half_is_nan(kvd_half h);
KVD_EXPORT long kvd_half_is_inf(kvd_half h);

#ifdef __cplusplus
}
#endif

#endif
