/* Transfer functors (category "transfer"): one-dimensional shaping curves g applied to every
 * coordinate, the value being the product g(x_1) × ... × g(x_n); a count below 1 gives g(0).
 * Parameters are float64 attributes; the float32 and 16.16 copies follow them. */
#ifndef KVD_FUNCTOR_TRANSFER_H
#define KVD_FUNCTOR_TRANSFER_H

#include <stdint.h>

#include "kvd_base.h"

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

/* Every class: its initialiser, new and free functions, recalc and the three evaluators. */
#define KVD_FUNCTOR_TRANSFER_FUNCTIONS(n)                                                          \
    KVD_EXPORT kvd_err kvd_functor_transfer_##n##_init(void);                                     \
    KVD_EXPORT kvd_functor_transfer_##n *kvd_functor_transfer_##n##_new(void);                    \
    KVD_EXPORT kvd_err kvd_functor_transfer_##n##_free(kvd_functor_transfer_##n *x);              \
    KVD_EXPORT kvd_err kvd_functor_transfer_##n##_recalc(kvd_functor_transfer_##n *x);            \
    KVD_EXPORT int32_t kvd_functor_transfer_##n##_eval_fixed(kvd_functor_transfer_##n *x,         \
                                                             long count, const int32_t *coords);  \
    KVD_EXPORT float kvd_functor_transfer_##n##_eval_float32(kvd_functor_transfer_##n *x,         \
                                                             long count, const float *coords);    \
    KVD_EXPORT double kvd_functor_transfer_##n##_eval_float64(kvd_functor_transfer_##n *x,        \
                                                              long count, const double *coords);
/* Every class but sine: g at one value. The 16.16 one computes in float32 (gain divides in
 * float64). */
#define KVD_FUNCTOR_TRANSFER_SCALARS(n)                                                            \
    KVD_EXPORT double kvd_functor_transfer_##n##_eval_float64_scalar(kvd_functor_transfer_##n *x, \
                                                                     double v);                   \
    KVD_EXPORT float kvd_functor_transfer_##n##_eval_float32_scalar(kvd_functor_transfer_##n *x,  \
                                                                    float v);                     \
    KVD_EXPORT int32_t kvd_functor_transfer_##n##_eval_fixed_scalar(kvd_functor_transfer_##n *x,  \
                                                                    int32_t v);
/* An attribute setter: 'INVP' for a null object, 'EROR' inside an evaluation, else 0. */
#define KVD_FUNCTOR_TRANSFER_SETTER(n, attr)                                                       \
    KVD_EXPORT kvd_err kvd_functor_transfer_##n##_##attr(kvd_functor_transfer_##n *x, void *a,    \
                                                         long argc, zav_atom *argv);

#define KVD_FUNCTOR_TRANSFER_CLASS(n) KVD_FUNCTOR_TRANSFER_FUNCTIONS(n) KVD_FUNCTOR_TRANSFER_SCALARS(n)

KVD_FUNCTOR_TRANSFER_CLASS(bias)
KVD_FUNCTOR_TRANSFER_CLASS(cubic)
KVD_FUNCTOR_TRANSFER_CLASS(gain)
KVD_FUNCTOR_TRANSFER_CLASS(linear)
KVD_FUNCTOR_TRANSFER_CLASS(pulse)
KVD_FUNCTOR_TRANSFER_CLASS(quintic)
KVD_FUNCTOR_TRANSFER_CLASS(saw)
KVD_FUNCTOR_TRANSFER_FUNCTIONS(sine)
KVD_FUNCTOR_TRANSFER_CLASS(smoothstep)
KVD_FUNCTOR_TRANSFER_CLASS(smoothpulse)
KVD_FUNCTOR_TRANSFER_CLASS(step)
KVD_FUNCTOR_TRANSFER_CLASS(solarize)

KVD_FUNCTOR_TRANSFER_SETTER(bias, setattr_beta)
KVD_FUNCTOR_TRANSFER_SETTER(gain, setattr_beta)
KVD_FUNCTOR_TRANSFER_SETTER(cubic, a)
KVD_FUNCTOR_TRANSFER_SETTER(cubic, b)
KVD_FUNCTOR_TRANSFER_SETTER(cubic, c)
KVD_FUNCTOR_TRANSFER_SETTER(cubic, d)
KVD_FUNCTOR_TRANSFER_SETTER(quintic, a)
KVD_FUNCTOR_TRANSFER_SETTER(quintic, b)
KVD_FUNCTOR_TRANSFER_SETTER(quintic, c)
KVD_FUNCTOR_TRANSFER_SETTER(quintic, d)
KVD_FUNCTOR_TRANSFER_SETTER(quintic, e)
KVD_FUNCTOR_TRANSFER_SETTER(quintic, f)
KVD_FUNCTOR_TRANSFER_SETTER(linear, low)
KVD_FUNCTOR_TRANSFER_SETTER(linear, high)
KVD_FUNCTOR_TRANSFER_SETTER(pulse, low)
KVD_FUNCTOR_TRANSFER_SETTER(pulse, high)
KVD_FUNCTOR_TRANSFER_SETTER(smoothstep, low)
KVD_FUNCTOR_TRANSFER_SETTER(smoothstep, high)
KVD_FUNCTOR_TRANSFER_SETTER(smoothpulse, startlow)
KVD_FUNCTOR_TRANSFER_SETTER(smoothpulse, starthigh)
KVD_FUNCTOR_TRANSFER_SETTER(smoothpulse, endlow)
KVD_FUNCTOR_TRANSFER_SETTER(smoothpulse, endhigh)
KVD_FUNCTOR_TRANSFER_SETTER(step, threshold)
KVD_FUNCTOR_TRANSFER_SETTER(solarize, threshold)
KVD_FUNCTOR_TRANSFER_SETTER(solarize, scale)

/* The shared table of 65536 16.16 sines behind the sine's "evalfixed": filled once (by the first
 * 16.16 sine evaluation or by this call); a filled table stays as it is. */
KVD_EXPORT void kvd_functor_transfer_sine_fixlut_init(void);

#ifdef __cplusplus
}
#endif

#endif
