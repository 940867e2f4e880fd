/* The binary matrix file (".kdm") and the byte-order helpers it needs.
 *
 * Layout, big-endian throughout: a 24-byte header ("FORM", file size, "KVD!", "FVER", 12,
 * version), then one "MTRX" chunk: id, chunk size, data offset (24 + 4 x dimcount), type tag
 * ("CHAR", "LONG", "FL32", "FL64"), plane count, dimension count, the extents (32-bit each), and
 * the cells packed without row padding: planes of a cell side by side, dimension 0 fastest.
 *
 * Writing: kvd_bin_write_header(fh, 0), kvd_bin_write_matrix, then the position is the file size:
 * cut the file there and write the header again with it. Reading: kvd_bin_read_header, then
 * kvd_bin_read_matrix.
 *
 * Answers: 0, 'INVP' (null file or matrix), 'EROR' (unrecognised or inconsistent file, a matrix
 * that cannot be written, a short transfer), 'OMEM', the matrix's answer to "setinfo", or the
 * host's file status (negative) passed on as it is. */
#ifndef KVD_BIN_H
#define KVD_BIN_H

#include <stdint.h>

#include "kvd_base.h"
#include "kvd_memory.h" /* the kvd_file_* functions of the writing sequence */
#include "kvd_matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The version written into every header. */
#define KVD_BIN_VERSION 0x3C93DC80u
/* The Mac file type of ".kdm" files. */
#define KVD_BIN_FILETYPE ZAV_FOURCC('K', 'v', 'D', '!')

/* Moves to the start of the file and writes the 24-byte header with that file size. */
KVD_EXPORT kvd_err kvd_bin_write_header(zav_filehandle fh, uint32_t filesize);
/* Reads the header from the start of the file. Accepts "FORM" or the form type "KVD!", and
 * "FVER" or a version chunk size of 12; version and file size are handed back, not tested.
 * Both outputs (either may be null) are 0 until the header is read. */
KVD_EXPORT kvd_err kvd_bin_read_header(zav_filehandle fh, uint32_t *version, uint32_t *filesize);
/* The chunk id and size at the current position, which is left where it was. */
KVD_EXPORT kvd_err kvd_bin_read_chunk_info(zav_filehandle fh, uint32_t *ckid, uint32_t *cksize);

/* Writes the "MTRX" chunk of a char, long, float32 or float64 matrix of 1 to 32 dimensions at the
 * current position. Any other type, no data, or no dimension: 'EROR' before anything is written.
 * The matrix is reached by its "lock", "getinfo" and "getdata" messages; its lock state is as
 * before on return. */
KVD_EXPORT kvd_err kvd_bin_write_matrix(zav_filehandle fh, void *matrix);
/* Reads the "MTRX" chunk at the current position into the matrix, which takes the file's shape.
 * The chunk is checked before the matrix is touched: tag, 1..32 planes, 1..32 dimensions, every
 * extent >= 1, and enough bytes in the file for the cells. A chunk that fails leaves the matrix
 * as it was and answers 'EROR'. */
KVD_EXPORT kvd_err kvd_bin_read_matrix(zav_filehandle fh, void *matrix);

/* The cells of a matrix of that shape: dim holds dimcount extents (32-bit), info gives the type,
 * plane count and strides of the memory at data. Dimension 0 and 1 form rows; higher dimensions
 * are walked slice by slice. A type without a row function moves nothing and answers 0. */
KVD_EXPORT kvd_err kvd_bin_write_matrix_ndim(zav_filehandle fh, long dimcount, const int32_t *dim,
                                             kvd_matrix_info *info, char *data);
KVD_EXPORT kvd_err kvd_bin_read_matrix_ndim(zav_filehandle fh, long dimcount, const int32_t *dim,
                                            kvd_matrix_info *info, char *data);

/* The dim[1] rows of one two-dimensional slice, each dim[0] x planecount elements. */
KVD_EXPORT kvd_err kvd_bin_write_matrix_char(zav_filehandle fh, const int32_t *dim, kvd_matrix_info *info,
                                             char *data);
KVD_EXPORT kvd_err kvd_bin_write_matrix_long(zav_filehandle fh, const int32_t *dim, kvd_matrix_info *info,
                                             char *data);
KVD_EXPORT kvd_err kvd_bin_write_matrix_float32(zav_filehandle fh, const int32_t *dim, kvd_matrix_info *info,
                                                char *data);
KVD_EXPORT kvd_err kvd_bin_write_matrix_float64(zav_filehandle fh, const int32_t *dim, kvd_matrix_info *info,
                                                char *data);
KVD_EXPORT kvd_err kvd_bin_read_matrix_char(zav_filehandle fh, const int32_t *dim, kvd_matrix_info *info,
                                            char *data);
KVD_EXPORT kvd_err kvd_bin_read_matrix_long(zav_filehandle fh, const int32_t *dim, kvd_matrix_info *info,
                                            char *data);
KVD_EXPORT kvd_err kvd_bin_read_matrix_float32(zav_filehandle fh, const int32_t *dim, kvd_matrix_info *info,
                                               char *data);
KVD_EXPORT kvd_err kvd_bin_read_matrix_float64(zav_filehandle fh, const int32_t *dim, kvd_matrix_info *info,
                                               char *data);

/* ---- byte order: every function reverses the bytes; none tests its pointers ---- */
KVD_EXPORT float swapf32(float f);
KVD_EXPORT double swapf64(double f);
KVD_EXPORT void swap_pointer_16(void *p);
KVD_EXPORT void swap_pointer_32(void *p);
KVD_EXPORT void swap_pointer_64(void *p);
KVD_EXPORT void swap_pointer_16_copy(const void *src, void *dst);
KVD_EXPORT void swap_pointer_32_copy(const void *src, void *dst);
KVD_EXPORT void swap_pointer_64_copy(const void *src, void *dst);
KVD_EXPORT float swap_pointer_32_to_float32(const void *p);
KVD_EXPORT double swap_pointer_64_to_float64(const void *p);

#ifdef __cplusplus
}
#endif

#endif
