/* Filter functors (category "filter"): the weight of a reconstruction or convolution filter at
 * the offset given by the coordinates. bessel, disk and gaussian are radial, catmullrom combines
 * two norms of the offset, the others are separable (the product, for the box the minimum, of a
 * one-dimensional kernel per coordinate). Derived fields follow the attributes. */
#ifndef KVD_FUNCTOR_FILTER_H
#define KVD_FUNCTOR_FILTER_H

#include <stdint.h>

#include "kvd_functor.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kvd_functor_filter_bessel {
    kvd_object_header ob;
    double width;
    double h; /* (width / 2)^2 */
} kvd_functor_filter_bessel;

typedef struct kvd_functor_filter_box {
    kvd_object_header ob;
    double width;
    double halfwidth;
    int32_t halfwidth_fixed;
} kvd_functor_filter_box;

typedef struct kvd_functor_filter_catmullrom {
    kvd_object_header ob;
    double width;
    double invwidth;
} kvd_functor_filter_catmullrom;

typedef struct kvd_functor_filter_disk {
    kvd_object_header ob;
    double width;
    double invradius2; /* 1 / (width / 2)^2 */
} kvd_functor_filter_disk;

typedef struct kvd_functor_filter_gaussian {
    kvd_object_header ob;
    double width;
    double alpha;
    double floor; /* e^(-alpha width^2) */
} kvd_functor_filter_gaussian;

typedef struct kvd_functor_filter_lanczossinc {
    kvd_object_header ob;
    double width;
    double alpha;
    double invwidth;
} kvd_functor_filter_lanczossinc;

/* The Mitchell-Netravali cubic of b and c: outer o3 u^3 + o2 u^2 + o1 u + o0 for u > 1, inner
 * i3 u^3 + i2 u^2 + i0, each times its scale. */
typedef struct kvd_functor_filter_mitchell {
    kvd_object_header ob;
    double width;
    double invwidth;
    double b;
    double c;
    double o3, o2, o1, o0;
    double outerscale;
    double i3, i2, i0;
    double innerscale;
} kvd_functor_filter_mitchell;

typedef struct kvd_functor_filter_sinc {
    kvd_object_header ob;
    double alpha;
    double width;
    double invwidth;
} kvd_functor_filter_sinc;

typedef struct kvd_functor_filter_triangle {
    kvd_object_header ob;
    double width;
    int32_t width_fixed;
} kvd_functor_filter_triangle;

KVD_FUNCTOR_CLASS_FUNCTIONS(filter, bessel)
KVD_FUNCTOR_CLASS_FUNCTIONS(filter, box)
KVD_FUNCTOR_CLASS_FUNCTIONS(filter, catmullrom)
KVD_FUNCTOR_CLASS_FUNCTIONS(filter, disk)
KVD_FUNCTOR_CLASS_FUNCTIONS(filter, gaussian)
KVD_FUNCTOR_CLASS_FUNCTIONS(filter, lanczossinc)
KVD_FUNCTOR_CLASS_FUNCTIONS(filter, mitchell)
KVD_FUNCTOR_CLASS_FUNCTIONS(filter, sinc)
KVD_FUNCTOR_CLASS_FUNCTIONS(filter, triangle)

/* Every member but the box has the scalars: its one-dimensional kernel at one coordinate. */
KVD_FUNCTOR_CLASS_SCALARS(filter, bessel)
KVD_FUNCTOR_CLASS_SCALARS(filter, catmullrom)
KVD_FUNCTOR_CLASS_SCALARS(filter, disk)
KVD_FUNCTOR_CLASS_SCALARS(filter, gaussian)
KVD_FUNCTOR_CLASS_SCALARS(filter, lanczossinc)
KVD_FUNCTOR_CLASS_SCALARS(filter, mitchell)
KVD_FUNCTOR_CLASS_SCALARS(filter, sinc)
KVD_FUNCTOR_CLASS_SCALARS(filter, triangle)

/* A changed value recomputes what recalc does; nothing is refused. */
KVD_FUNCTOR_CLASS_SETTER(filter, bessel, width)
KVD_FUNCTOR_CLASS_SETTER(filter, box, width)
KVD_FUNCTOR_CLASS_SETTER(filter, catmullrom, width)
KVD_FUNCTOR_CLASS_SETTER(filter, disk, width)
KVD_FUNCTOR_CLASS_SETTER(filter, gaussian, width)
KVD_FUNCTOR_CLASS_SETTER(filter, gaussian, alpha)
KVD_FUNCTOR_CLASS_SETTER(filter, lanczossinc, width)
KVD_FUNCTOR_CLASS_SETTER(filter, lanczossinc, alpha)
KVD_FUNCTOR_CLASS_SETTER(filter, mitchell, width)
KVD_FUNCTOR_CLASS_SETTER(filter, mitchell, b)
KVD_FUNCTOR_CLASS_SETTER(filter, mitchell, c)
KVD_FUNCTOR_CLASS_SETTER(filter, sinc, width)
KVD_FUNCTOR_CLASS_SETTER(filter, sinc, alpha)
KVD_FUNCTOR_CLASS_SETTER(filter, triangle, width)

/* The bessel weight from q = Σ x² / h and r2 = Σ x²: 0 unless q < 1, π at r = 0, else
 * 2 cos(π/2 √q) J1(π r) / r. */
KVD_EXPORT double kvd_functor_filter_bessel_calc_float64_scalar(double q, double r2);

#ifdef __cplusplus
}
#endif

#endif
