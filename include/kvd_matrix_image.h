/* Images and matrices: PNG, JPEG and TIFF export, still-image import, and the host image surface
 * that both go through.
 *
 * Image matrices are char with 4 planes alpha, red, green, blue; dimension 0 is the width and
 * dimension 1 the height. A surface holds 4 bytes per pixel, blue, green, red, alpha, colours
 * premultiplied by alpha. Opaque pixels cross unchanged in both directions. */
#ifndef KVD_MATRIX_IMAGE_H
#define KVD_MATRIX_IMAGE_H

#include "kvd_base.h"
#include "kvd_matrix.h"
#include "kvd_matrix_copy.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Method "export_image_surface" (matrix, count, atoms): atoms [file name [format]] or [format],
 * format "png" (the default), "jpeg" or "tiff". Without a file name the save dialog asks for one
 * (proposing "export"). The format's extension is appended unless the name has one of its own
 * (.png; .jpg .jpeg; .tif .tiff, in any case). When atoms are given the first receives the final
 * file name. Answers 0, 'EROR' (no surface, writer failure), or the dialog's result when it was
 * cancelled. */
KVD_EXPORT kvd_err kvd_matrix_export_image_surface(void *x, long argc, zav_atom *argv);
/* Method "get_image_surface" (matrix, unused): a new ARGB32 surface owning its pixels, made from
 * the first slice of dimensions 0 and 1 (other types and plane counts are converted to char argb
 * first), or null for a matrix without data or with fewer than 2 dimensions. Destroy it with
 * jgraphics_surface_destroy. */
KVD_EXPORT zav_surface *kvd_matrix_get_image_surface(void *x, void *unused);
/* Method "from_image_surface" (matrix, surface): the matrix becomes char argb of the surface's
 * size, colours un-premultiplied. 'INVP' for a null matrix or surface, 'EROR' without data. */
KVD_EXPORT kvd_err kvd_matrix_from_image_surface(void *x, zav_surface *s);
/* Method "importmovie_as_surface" (matrix, count, atoms, result atom or null): atoms [file name
 * [resolve-only flag]]. Finds the file on the search path (or asks with the open dialog), puts its
 * full path into the result atom and, unless only resolving, reads a PNG or JPEG still into the
 * matrix: char argb of the image's size, or for a one-plane matrix a one-plane char matrix of the
 * blue channel. 'EROR' when the file is not found, not a still image, or unreadable (the matrix
 * is then untouched). */
KVD_EXPORT kvd_err kvd_matrix_importmovie_as_surface(void *x, long argc, zav_atom *argv, zav_atom *rv);
/* Writes the surface as a TIFF file (8-bit RGBA, associated alpha, LZW) named filename in the
 * folder path. 0 or 'EROR'. */
KVD_EXPORT kvd_err kvd_matrix_export_tiff(zav_surface *s, const char *filename, short path);
/* 1 when the name ends in .png, .PNG, .jpg, .JPG, .jpeg or .JPEG (and has more before it). */
KVD_EXPORT long test_if_supported_image(const char *name);
/* Copies the file filename of folder *path into the host's temporary folder unless it is there
 * already; pathname (ZAV_MAX_PATH_CHARS) receives the copy's full name and *path the temporary
 * folder. 1 on success, 0 when a file can't be opened or created. */
KVD_EXPORT long kvd_matrix_copyfromcollective(const char *filename, char *pathname, short *path);

/* What the named-matrix wrapper answers for "exportimage" with the matrix it holds (null when it
 * holds none): the atoms (none stand for one empty atom) go to "export_image_surface" on a copy,
 * and *rv (when given) receives an atom array of the file name written and 1, or "<none>" and 0.
 * Always answers 0. */
KVD_EXPORT kvd_err kvd_matrix_exportimage_result(void *matrix, long argc, zav_atom *argv, zav_atom *rv);

/* ---- the older PNG pair: no premultiplying, so only opaque images keep their colours ---- */
/* Plane map for the older writer by info->planecount: 1 plane 0 0 0 0; 2 planes 0 1 1 1;
 * 3 planes 0 1 2 (entry 3 untouched); others 3 2 1 0. */
KVD_EXPORT void kvd_jgraphics_set_planemap(kvd_matrix_frommatrix_info *r, kvd_matrix_info *info);
/* Writes the matrix as PNG at 72 dpi (a 3-plane matrix without alpha). A host status mapped to a
 * library code. */
KVD_EXPORT kvd_err kvd_jgraphics_matrix_writepng(void *x, const char *pathname);
/* Reads a PNG or JPEG file into the matrix as char argb, colours as stored. 0 or 'EROR'. */
KVD_EXPORT kvd_err kvd_jgraphics_matrix_readpng(void *x, const char *pathname);

#ifdef __cplusplus
}
#endif

#endif
