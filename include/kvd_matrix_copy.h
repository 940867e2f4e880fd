/* Copying one matrix into another: type conversion, plane maps, source and destination regions,
 * mirroring, and nearest or bilinear resampling in dimensions 0 and 1. */
#ifndef KVD_MATRIX_COPY_H
#define KVD_MATRIX_COPY_H

#include "kvd_base.h"
#include "kvd_matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Flags of kvd_matrix_frommatrix_info.flags; other bits are ignored. */
enum {
    KVD_FROMMATRIX_INTERP = 0x2,     /* bilinear in dimensions 0 and 1 (else nearest) */
    KVD_FROMMATRIX_USESRCDIM = 0x4,  /* read only srcdimstart..srcdimend (end below start: backwards) */
    KVD_FROMMATRIX_USEDSTDIM = 0x8   /* write only between dstdimstart and dstdimend (either order) */
};

/* The copy record; every field is one signed 64-bit word. The plane map is always used: entry p
 * names the source plane of destination plane p (taken modulo the source's plane count); a
 * negative entry leaves destination plane p untouched. Ranges are inclusive. kvd_matrix_frommatrix
 * clamps the ranges that its flags use into the extents and writes them back. */
typedef struct kvd_matrix_frommatrix_info {
    long flags;
    long planemap[KVD_MATRIX_MAXPLANECOUNT];
    long srcdimstart[KVD_MATRIX_MAXDIMCOUNT];
    long srcdimend[KVD_MATRIX_MAXDIMCOUNT];
    long dstdimstart[KVD_MATRIX_MAXDIMCOUNT];
    long dstdimend[KVD_MATRIX_MAXDIMCOUNT];
} kvd_matrix_frommatrix_info;

/* Copies source into destination (both reached by their "lock", "getinfo" and "getdata"
 * messages). A null record: plane p from source plane p modulo its count, whole extents, nearest.
 * 'INVP' for a null matrix, 'EROR' when either has no data; 0 otherwise, also when the
 * destination's type has no kernel and nothing is written. Method "frommatrix" (source, record). */
KVD_EXPORT kvd_err kvd_matrix_frommatrix(void *dst, void *src, kvd_matrix_frommatrix_info *info);
/* Copies the region both have in common, anchored at 0 in every dimension, without scaling; the
 * rest of the destination keeps its cells. Method "frommatrix_trunc" (source). */
KVD_EXPORT kvd_err kvd_matrix_frommatrix_trunc(void *dst, void *src);

/* 1 when the copy is one block copy of the whole data: equal layouts, and a record (if any) with
 * full ranges for the flags it sets and the identity plane map. */
KVD_EXPORT long kvd_matrix_canfastcopy(kvd_matrix_frommatrix_info *info, kvd_matrix_info *dstinfo,
                                       kvd_matrix_info *srcinfo);
/* Copies bytes unless the two pointers are equal; answers 0. */
KVD_EXPORT kvd_err kvd_matrix_fastcopy(long bytes, void *dst, void *src);
/* The walk over dimensions n-1 down to 2 (nearest slice), handing each slice of dimensions 0 and 1
 * to the kernel of the destination's type. The ranges must lie within the extents. */
KVD_EXPORT kvd_err kvd_matrix_frommatrix_calculate_ndim(long n, kvd_matrix_frommatrix_info *info,
                                                        kvd_matrix_info *dstinfo, char *dst,
                                                        kvd_matrix_info *srcinfo, char *src);

/* One slice of dimensions 0 and 1, into a destination of the kernel's type from a source of char,
 * long, float32 or float64 (any other source writes nothing). The pointers address the slice;
 * the record's ranges of dimensions 0 and 1 are applied here. Answer 0 ('INVP' for a null info or
 * pointer). */
KVD_EXPORT kvd_err kvd_matrix_frommatrix_2d_char(kvd_matrix_frommatrix_info *info, kvd_matrix_info *dstinfo,
                                                 char *dst, kvd_matrix_info *srcinfo, char *src);
KVD_EXPORT kvd_err kvd_matrix_frommatrix_2d_long(kvd_matrix_frommatrix_info *info, kvd_matrix_info *dstinfo,
                                                 char *dst, kvd_matrix_info *srcinfo, char *src);
KVD_EXPORT kvd_err kvd_matrix_frommatrix_2d_float32(kvd_matrix_frommatrix_info *info,
                                                    kvd_matrix_info *dstinfo, char *dst,
                                                    kvd_matrix_info *srcinfo, char *src);
KVD_EXPORT kvd_err kvd_matrix_frommatrix_2d_float64(kvd_matrix_frommatrix_info *info,
                                                    kvd_matrix_info *dstinfo, char *dst,
                                                    kvd_matrix_info *srcinfo, char *src);

#ifdef __cplusplus
}
#endif

#endif
