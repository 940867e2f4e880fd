/* Transfer functors (category "transfer"): one-dimensional shaping curves g applied to every
 * coordinate, the value being the product g(x_1) × ... × g(x_n); a count below 1 gives g(0).
 * Parameters are float64 attributes; the float32 and 16.16 copies follow them. */
#ifndef KVD_FUNCTOR_TRANSFER_H
#define KVD_FUNCTOR_TRANSFER_H

#include <stdint.h>

#include "kvd_functor.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kvd_functor_transfer_bias {
    kvd_object_header ob;
    double beta;
    double k; /* 1 / beta - 2 */
} kvd_functor_transfer_bias;

typedef struct kvd_functor_transfer_gain {
    kvd_object_header ob;
    double beta;
    double k; /* 1 / beta - 2 */
} kvd_functor_transfer_gain;

/* a + b x + c x^2 + d x^3; the coefficients hold float32 precision in both copies. */
typedef struct kvd_functor_transfer_cubic {
    kvd_object_header ob;
    float a32, b32, c32, d32;
    double a, b, c, d;
} kvd_functor_transfer_cubic;

typedef struct kvd_functor_transfer_quintic {
    kvd_object_header ob;
    float a32, b32, c32, d32, e32, f32;
    double a, b, c, d, e, f;
} kvd_functor_transfer_quintic;

/* low <= high always. */
typedef struct kvd_functor_transfer_linear {
    kvd_object_header ob;
    double low, high;
} kvd_functor_transfer_linear;

typedef struct kvd_functor_transfer_pulse {
    kvd_object_header ob;
    double low, high;
} kvd_functor_transfer_pulse;

typedef struct kvd_functor_transfer_smoothstep {
    kvd_object_header ob;
    double low, high;
} kvd_functor_transfer_smoothstep;

/* Each pair ordered; the pairs are not ordered against each other. */
typedef struct kvd_functor_transfer_smoothpulse {
    kvd_object_header ob;
    double startlow, starthigh, endlow, endhigh;
} kvd_functor_transfer_smoothpulse;

typedef struct kvd_functor_transfer_step {
    kvd_object_header ob;
    double threshold;
} kvd_functor_transfer_step;

typedef struct kvd_functor_transfer_solarize {
    kvd_object_header ob;
    int32_t threshold_fixed;
    float threshold32;
    double threshold;
    int32_t scale_fixed;
    float scale32;
    double scale;
} kvd_functor_transfer_solarize;

typedef struct kvd_functor_transfer_saw {
    kvd_object_header ob;
} kvd_functor_transfer_saw;

typedef struct kvd_functor_transfer_sine {
    kvd_object_header ob;
} kvd_functor_transfer_sine;

/* Every class but sine has the scalars: g at one value; the 16.16 one computes in float32 (gain
 * divides in float64). */
KVD_FUNCTOR_CLASS_FUNCTIONS(transfer, bias)
KVD_FUNCTOR_CLASS_SCALARS(transfer, bias)
KVD_FUNCTOR_CLASS_FUNCTIONS(transfer, cubic)
KVD_FUNCTOR_CLASS_SCALARS(transfer, cubic)
KVD_FUNCTOR_CLASS_FUNCTIONS(transfer, gain)
KVD_FUNCTOR_CLASS_SCALARS(transfer, gain)
KVD_FUNCTOR_CLASS_FUNCTIONS(transfer, linear)
KVD_FUNCTOR_CLASS_SCALARS(transfer, linear)
KVD_FUNCTOR_CLASS_FUNCTIONS(transfer, pulse)
KVD_FUNCTOR_CLASS_SCALARS(transfer, pulse)
KVD_FUNCTOR_CLASS_FUNCTIONS(transfer, quintic)
KVD_FUNCTOR_CLASS_SCALARS(transfer, quintic)
KVD_FUNCTOR_CLASS_FUNCTIONS(transfer, saw)
KVD_FUNCTOR_CLASS_SCALARS(transfer, saw)
KVD_FUNCTOR_CLASS_FUNCTIONS(transfer, sine)
KVD_FUNCTOR_CLASS_FUNCTIONS(transfer, smoothstep)
KVD_FUNCTOR_CLASS_SCALARS(transfer, smoothstep)
KVD_FUNCTOR_CLASS_FUNCTIONS(transfer, smoothpulse)
KVD_FUNCTOR_CLASS_SCALARS(transfer, smoothpulse)
KVD_FUNCTOR_CLASS_FUNCTIONS(transfer, step)
KVD_FUNCTOR_CLASS_SCALARS(transfer, step)
KVD_FUNCTOR_CLASS_FUNCTIONS(transfer, solarize)
KVD_FUNCTOR_CLASS_SCALARS(transfer, solarize)

KVD_FUNCTOR_CLASS_SETTER(transfer, bias, setattr_beta)
KVD_FUNCTOR_CLASS_SETTER(transfer, gain, setattr_beta)
KVD_FUNCTOR_CLASS_SETTER(transfer, cubic, a)
KVD_FUNCTOR_CLASS_SETTER(transfer, cubic, b)
KVD_FUNCTOR_CLASS_SETTER(transfer, cubic, c)
KVD_FUNCTOR_CLASS_SETTER(transfer, cubic, d)
KVD_FUNCTOR_CLASS_SETTER(transfer, quintic, a)
KVD_FUNCTOR_CLASS_SETTER(transfer, quintic, b)
KVD_FUNCTOR_CLASS_SETTER(transfer, quintic, c)
KVD_FUNCTOR_CLASS_SETTER(transfer, quintic, d)
KVD_FUNCTOR_CLASS_SETTER(transfer, quintic, e)
KVD_FUNCTOR_CLASS_SETTER(transfer, quintic, f)
KVD_FUNCTOR_CLASS_SETTER(transfer, linear, low)
KVD_FUNCTOR_CLASS_SETTER(transfer, linear, high)
KVD_FUNCTOR_CLASS_SETTER(transfer, pulse, low)
KVD_FUNCTOR_CLASS_SETTER(transfer, pulse, high)
KVD_FUNCTOR_CLASS_SETTER(transfer, smoothstep, low)
KVD_FUNCTOR_CLASS_SETTER(transfer, smoothstep, high)
KVD_FUNCTOR_CLASS_SETTER(transfer, smoothpulse, startlow)
KVD_FUNCTOR_CLASS_SETTER(transfer, smoothpulse, starthigh)
KVD_FUNCTOR_CLASS_SETTER(transfer, smoothpulse, endlow)
KVD_FUNCTOR_CLASS_SETTER(transfer, smoothpulse, endhigh)
KVD_FUNCTOR_CLASS_SETTER(transfer, step, threshold)
KVD_FUNCTOR_CLASS_SETTER(transfer, solarize, threshold)
KVD_FUNCTOR_CLASS_SETTER(transfer, solarize, scale)

/* The shared table of 65536 16.16 sines behind the sine's "evalfixed": filled once (by the first
 * 16.16 sine evaluation or by this call); a filled table stays as it is. */
KVD_EXPORT void kvd_functor_transfer_sine_fixlut_init(void);

#ifdef __cplusplus
}
#endif

#endif
