/* Curve functors (category "curve"): each coordinate shaped by one user-set curve over [0, 1],
 * the value being the product over the coordinates (a count below 1: the curve at 0).
 * "cubicspline" is a piecewise cubic over knots with a named basis (kvd_cubicspline.h), kept in
 * three number types; "linear" interpolates its knots. Coordinates are clamped into [0, 1]. */
#ifndef KVD_FUNCTOR_CURVE_H
#define KVD_FUNCTOR_CURVE_H

#include <stdint.h>

#include "kvd_functor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One precision block of the cubic spline: the basis's knot step, the segment count
 * (count - 1) / step + 1, the knots (owned, null when none) and the basis matrix. */
typedef struct kvd_functor_curve_cubicspline_fixed {
    int32_t step;
    int32_t segments;
    int32_t count;
    int32_t *knots;
    int32_t basis[16];
} kvd_functor_curve_cubicspline_fixed;

typedef struct kvd_functor_curve_cubicspline_float32 {
    int32_t step;
    int32_t segments;
    int32_t count;
    float *knots;
    float basis[16];
} kvd_functor_curve_cubicspline_float32;

typedef struct kvd_functor_curve_cubicspline_float64 {
    int32_t step;
    int32_t segments;
    int32_t count;
    double *knots;
    double basis[16];
} kvd_functor_curve_cubicspline_float64;

/* "knots", "resize" and "setbasis" keep the three blocks alike; the single-knot setters change
 * one block. "basis" may hold a name that is no basis: the matrices then stay as they were. */
typedef struct kvd_functor_curve_cubicspline {
    kvd_object_header ob;
    zav_symbol *basis;
    kvd_functor_curve_cubicspline_fixed fixed;
    kvd_functor_curve_cubicspline_float32 float32;
    kvd_functor_curve_cubicspline_float64 float64;
} kvd_functor_curve_cubicspline;

typedef struct kvd_functor_curve_linear {
    kvd_object_header ob;
    double *knots; /* owned, null when none */
    int32_t count;
} kvd_functor_curve_linear;

/* "knots": the atoms as float64 knots in every block; none clears the curve; 'INVP' for a null
 * object or a failed allocation. */
KVD_FUNCTOR_CLASS_FUNCTIONS(curve, cubicspline)
KVD_FUNCTOR_CLASS_SCALARS(curve, cubicspline)
KVD_FUNCTOR_CLASS_SETTER(curve, cubicspline, setattr_knots)
KVD_FUNCTOR_CLASS_FUNCTIONS(curve, linear)
KVD_FUNCTOR_CLASS_SCALARS(curve, linear)
KVD_FUNCTOR_CLASS_SETTER(curve, linear, setattr_knots)

/* "basis": the first atom as a symbol through setbasis; answers 0 whatever setbasis did. */
KVD_EXPORT kvd_err kvd_functor_curve_cubicspline_setattr_basis(kvd_functor_curve_cubicspline *x, void *a,
                                                              long argc, zav_atom *argv);
/* Fills the three bases of the name (an unknown name is kept, the matrices stay). 'EROR' for a
 * null object or name. */
KVD_EXPORT kvd_err kvd_functor_curve_cubicspline_setbasis(kvd_functor_curve_cubicspline *x,
                                                          zav_symbol *name);
/* Every block (or one) to count knots: the first ones kept, new ones 0. 0 for a null object,
 * 'EROR' for a count below 0 or above the 32-bit range, 'INVP' when an array cannot be had. */
KVD_EXPORT kvd_err kvd_functor_curve_cubicspline_resize(kvd_functor_curve_cubicspline *x, long count);
KVD_EXPORT kvd_err kvd_functor_curve_cubicspline_resize_fixed(kvd_functor_curve_cubicspline *x,
                                                              long count);
KVD_EXPORT kvd_err kvd_functor_curve_cubicspline_resize_float32(kvd_functor_curve_cubicspline *x,
                                                                long count);
KVD_EXPORT kvd_err kvd_functor_curve_cubicspline_resize_float64(kvd_functor_curve_cubicspline *x,
                                                                long count);
/* One knot of one block, growing it with zeros. 'EROR' for a null object, a negative index or
 * one past the 32-bit count; 'INVP' when the array cannot grow. */
KVD_EXPORT kvd_err kvd_functor_curve_cubicspline_setknot_float32(kvd_functor_curve_cubicspline *x,
                                                                 long index, float value);
KVD_EXPORT kvd_err kvd_functor_curve_cubicspline_setknot_float64(kvd_functor_curve_cubicspline *x,
                                                                 long index, double value);

#ifdef __cplusplus
}
#endif

#endif
