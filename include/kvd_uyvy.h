/* Colour-space conversion: the row kernels between argb, rgb, ayuv, yuv, luma and the 4:2:2 layouts
 * uyvy and yuy2, and the twelve conversion operators built on them.
 *
 * Pixel layouts of char rows (planes in order): argb (alpha, red, green, blue), rgb, ayuv (alpha,
 * Y, U, V), yuv, luma (one full-range plane). A uyvy cell is U, Y of the left pixel, V, Y of the
 * right pixel; a yuy2 cell is Y left, U, Y right, V. */
#ifndef KVD_UYVY_H
#define KVD_UYVY_H

#include "kvd_base.h"
#include "kvd_matrix.h"
#include "kvd_parallel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- row kernels: (count, packed input row, packed output row) ----
 * The per-pixel kernels count pixels; the 4:2:2 kernels count cells (a packing kernel reads
 * 2 x count pixels, an unpacking kernel writes 2 x count pixels). A count below 1 writes nothing
 * and nothing is kept between calls. argb2ayuv, ayuv2argb and uyvy2yuy2 may run with the output
 * at the input's address. */
#define KVD_UYVY_KERNELS(X)                                                                     \
    X(kvd_argb2ayuv_vector_char)                                                                \
    X(kvd_ayuv2argb_vector_char)                                                                \
    X(kvd_ayuv2luma_vector_char)                                                                \
    X(kvd_luma2ayuv_vector_char)                                                                \
    X(kvd_argb2uyvy_vector_char)                                                                \
    X(kvd_rgb2uyvy_vector_char)                                                                 \
    X(kvd_ayuv2uyvy_vector_char)                                                                \
    X(kvd_yuv2uyvy_vector_char)                                                                 \
    X(kvd_luma2uyvy_vector_char)                                                                \
    X(kvd_uyvy2argb_vector_char)                                                                \
    X(kvd_uyvy2rgb_vector_char)                                                                 \
    X(kvd_uyvy2ayuv_vector_char)                                                                \
    X(kvd_uyvy2yuv_vector_char)                                                                 \
    X(kvd_uyvy2luma_vector_char)                                                                \
    X(kvd_uyvy2yuy2_vector_char)

typedef void (*kvd_uyvy_row_fn)(long count, const unsigned char *in, unsigned char *out);

#define KVD_UYVY_KERNEL_DECL_(name) \
    KVD_EXPORT void name(long count, const unsigned char *in, unsigned char *out);
KVD_UYVY_KERNELS(KVD_UYVY_KERNEL_DECL_)
#undef KVD_UYVY_KERNEL_DECL_

/* Which loops the row kernels take: KVD_UYVY_PATH_DEFINITION (one pixel or cell at a time),
 * KVD_UYVY_PATH_SSE2 or KVD_UYVY_PATH_AVX2 (the best the processor has, the default). Every path
 * gives the same bytes; tests use this to check each. A request above what the processor has
 * takes the best it has; a negative one only asks. Answers the path in use before the call. */
enum { KVD_UYVY_PATH_DEFINITION = 0, KVD_UYVY_PATH_SSE2 = 1, KVD_UYVY_PATH_AVX2 = 2 };
KVD_EXPORT long kvd_uyvy_kernel_path(long path);

/* ---- conversion operators ----
 * Each class x of the list exports kvd_x_init (creates and registers the class), kvd_x_new,
 * kvd_x_free, kvd_x_matrix_calc (the private method "matrix_calc": object, input list, output
 * list), kvd_x_calculate_ndim (the walk the parallel calculator runs) and the class _kvd_x_class.
 * kvd_yuy22yuvy turns yuy2 into uyvy. */
#define KVD_UYVY_CLASSES(X)                                                                     \
    X(argb2ayuv)                                                                                \
    X(argb2uyvy)                                                                                \
    X(ayuv2argb)                                                                                \
    X(ayuv2luma)                                                                                \
    X(ayuv2uyvy)                                                                                \
    X(luma2ayuv)                                                                                \
    X(luma2uyvy)                                                                                \
    X(uyvy2argb)                                                                                \
    X(uyvy2ayuv)                                                                                \
    X(uyvy2luma)                                                                                \
    X(uyvy2yuy2)                                                                                \
    X(yuy22yuvy)

/* A converter: the object header; uyvy2argb and uyvy2ayuv add the attribute "noalpha" (nonzero:
 * three output planes, rgb or yuv). */
typedef struct kvd_uyvy_converter {
    kvd_object_header ob;
} kvd_uyvy_converter;

typedef struct kvd_uyvy_converter_noalpha {
    kvd_object_header ob;
    long noalpha;
} kvd_uyvy_converter_noalpha;

#define KVD_UYVY_CLASS_DECL_(c)                                                                 \
    KVD_EXPORT extern void *_kvd_##c##_class;                                                   \
    KVD_EXPORT kvd_err kvd_##c##_init(void);                                                    \
    KVD_EXPORT void *kvd_##c##_new(void);                                                       \
    KVD_EXPORT void kvd_##c##_free(void *x);                                                    \
    KVD_EXPORT kvd_err kvd_##c##_matrix_calc(void *x, void *inputs, void *outputs);             \
    KVD_EXPORT void kvd_##c##_calculate_ndim(void *x, long dimcount, long *dim, long planecount, \
                                             kvd_matrix_info *ininfo, char *indata,           \
                                             kvd_matrix_info *outinfo, char *outdata,         \
                                             kvd_parallel_piece *piece);
KVD_UYVY_CLASSES(KVD_UYVY_CLASS_DECL_)
#undef KVD_UYVY_CLASS_DECL_

/* Registers the twelve classes; called once at start-up. */
KVD_EXPORT kvd_err kvd_uyvy_init(void);

#ifdef __cplusplus
}
#endif

#endif
