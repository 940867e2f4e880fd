#ifndef ZAV_IMAGE_H
#define ZAV_IMAGE_H
/* Image surfaces: a pixel buffer with width, height and row stride, made from memory or from a PNG
 * or JPEG file, locked for access and written to PNG or JPEG files; and the image object
 * "sketch_image" (name space "nobox"), which loads a file and answers "get_image_surface".
 *
 * Pixel layout, both formats: 4 bytes per pixel, rows `stride` bytes apart (top row first).
 *   ZAV_IMAGE_ARGB32 (0): bytes B, G, R, A in memory (a little-endian uint32 0xAARRGGBB),
 *                         colours premultiplied by alpha.
 *   ZAV_IMAGE_RGB24  (1): bytes B, G, R, X; X is ignored.
 * Loaders always make ARGB32 surfaces. */

#include "zav.h"  /* zav_err, ZAV_EXPORT; zav.h includes this header at its end */

#ifdef __cplusplus
extern "C" {
#endif

enum { ZAV_IMAGE_ARGB32 = 0, ZAV_IMAGE_RGB24 = 1 };

#define ZAV_IMAGE_PIXEL_STRIDE 4
/* Surfaces that allocate their pixels (create, loaders) refuse more pixel bytes (4 a pixel) than
 * this, before allocating: a decompression bomb is refused on its header, while an image of any
 * shape within the budget (a long thin one too) loads. */
#define ZAV_IMAGE_MAX_BYTES (1L << 28)

typedef struct zav_surface zav_surface;
typedef void (*zav_image_freefun)(void *arg);

/* A surface over the caller's pixels (not copied). stride >= 4 * width; width and height >= 1.
 * Destroying the surface calls freefun(freearg) when freefun is given. On failure (null answer)
 * nothing is freed: the data stay the caller's. */
ZAV_EXPORT zav_surface *jgraphics_image_surface_create_for_data(unsigned char *data, long format,
                                                                long width, long height,
                                                                long stride,
                                                                zav_image_freefun freefun,
                                                                void *freearg);
/* A surface owning zeroed pixels, stride 4 * width. */
ZAV_EXPORT zav_surface *jgraphics_image_surface_create(long format, long width, long height);
/* Load a PNG or JPEG file (told apart by content, not by name) as an ARGB32 surface: PNG alpha is
 * premultiplied, JPEG is opaque. Null for a missing, unreadable, truncated, corrupt or oversized
 * file; never posts. The (name, path) form resolves the name in the host folder `path`. */
ZAV_EXPORT zav_surface *jgraphics_image_surface_create_from_filepath(const char *fullpath);
ZAV_EXPORT zav_surface *jgraphics_image_surface_create_from_file(const char *filename, short path);

ZAV_EXPORT long jgraphics_image_surface_get_width(zav_surface *s);   /* 0 for null */
ZAV_EXPORT long jgraphics_image_surface_get_height(zav_surface *s);  /* 0 for null */
ZAV_EXPORT long jgraphics_image_surface_get_format(zav_surface *s);  /* -1 for null */

/* Lock the rectangle (x, y, w, h), which must lie inside the surface: *data receives the address of
 * pixel (x, y), *linestride the row stride in bytes. Read locks nest; the writable lock excludes
 * every other lock. Each successful lock needs its unlock. 0 on success; on failure *data is null. */
ZAV_EXPORT zav_err jgraphics_image_surface_lockpixels_readonly(zav_surface *s, long x, long y,
                                                               long w, long h,
                                                               unsigned char **data,
                                                               long *linestride);
ZAV_EXPORT zav_err jgraphics_image_surface_unlockpixels_readonly(zav_surface *s,
                                                                 unsigned char *data);
ZAV_EXPORT zav_err jgraphics_image_surface_lockpixels(zav_surface *s, long x, long y, long w, long h,
                                                      unsigned char **data, long *linestride);
ZAV_EXPORT zav_err jgraphics_image_surface_unlockpixels(zav_surface *s, unsigned char *data);

/* Write 8-bit PNG: ARGB32 as RGBA with colours un-premultiplied, RGB24 as RGB. dpi > 0 records the
 * resolution (pHYs). JPEG: quality 90 without colour subsampling, colours as stored (ARGB32 thus
 * appears over black). A failed write removes the partial file (regular files only). 0 on success,
 * ZAV_ERR_INVALID_PTR for a null surface or name, ZAV_ERR_GENERIC when the file can't be made or
 * written (for the (name, path) forms also when the folder is unknown). */
ZAV_EXPORT zav_err jgraphics_image_surface_writepng_filepath(zav_surface *s, const char *fullpath,
                                                             long dpi);
ZAV_EXPORT zav_err jgraphics_image_surface_writepng(zav_surface *s, const char *filename, short path,
                                                    long dpi);
ZAV_EXPORT zav_err jgraphics_image_surface_writejpeg_filepath(zav_surface *s, const char *fullpath);
ZAV_EXPORT zav_err jgraphics_image_surface_writejpeg(zav_surface *s, const char *filename,
                                                     short path);

/* Frees the surface (and its pixels as created). Null is ignored. */
ZAV_EXPORT void jgraphics_surface_destroy(zav_surface *s);

/* Registers the class "sketch_image" in "nobox"; safe to call any number of times. Must run before
 * object_new / object_new_typed name the class. The object takes one symbol, the full path of a
 * PNG or JPEG file; "get_image_surface" answers its surface (null when the file couldn't be read),
 * which the object owns: it is valid until the object is freed and must not be destroyed. */
ZAV_EXPORT zav_err zav_image_class_init(void);

#ifdef __cplusplus
}
#endif

#endif
