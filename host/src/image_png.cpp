// PNG reading and writing. libpng reports errors by longjmp to the setjmp in each function, so
// these functions hold no C++ objects with destructors, and everything they allocate after the
// setjmp lives in a volatile pointer that the error branch frees.

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>

#include "image_internal.h"

namespace zav_image {
namespace {

// Converts between PNG files and surfaces of four-byte pixels stored blue, green, red, alpha, with
// colour premultiplied by alpha. Reading lets libpng turn each kind of PNG into that layout and
// then premultiplies in place; writing undoes the premultiplication one row at a time. png_fail
// must not return, so it jumps to the setjmp branch of the running function, the single cleanup
// path for libpng failures and for the checks that call png_error. The FILE stays open in both
// directions and belongs to the caller.
[[noreturn]] void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet(png_structp, png_const_charp) {}

// Adding 127 rounds to the nearest value: c 200 with a 128 gives 25727 / 255 = 100.
inline unsigned char premultiply(unsigned c, unsigned a) { return (unsigned char)((c * a + 127) / 255); }

// Approximate inverse of premultiply: 100 with a 128 gives 25564 / 128 = 199, so a round trip can
// lose a step. The clamp matters when a colour exceeds its alpha, as 200 with a 100 would give
// 510.
inline unsigned char unpremultiply(unsigned c, unsigned a) {
    if (a == 0) return 0;
    unsigned v = (c * 255 + a / 2) / a;
    return (unsigned char)(v > 255 ? 255 : v);
}

}  // namespace

zav_surface *read_png(FILE *f) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    if (!png) return nullptr;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    zav_surface *volatile surface = nullptr;
    png_bytep *volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(rows);
        jgraphics_surface_destroy(surface);
        return nullptr;
    }
    png_init_io(png, f);
    // The pixel budget decides, not libpng's own cap on a side (a million by default).
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    // Checked before anything is sized from the header, so an oversized image costs no pixel
    // memory.
    if (!size_allowed((long)width, (long)height)) png_error(png, "image too large");

    png_set_expand(png);  // palette to RGB, gray below 8 bits to 8, tRNS to alpha
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);  // no-op when alpha is present
    // Must be requested before png_read_update_info settles the transformations. png_read_image
    // runs the interlace passes itself, so the returned pass count is not needed.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The rows below have room for four bytes a pixel, so any other layout has to stop here.
    if (png_get_rowbytes(png, info) != (size_t)width * 4) png_error(png, "unexpected row layout");

    surface = surface_alloc(ZAV_IMAGE_ARGB32, (long)width, (long)height, false);
    if (!surface) png_error(png, "out of memory");
    rows = (png_bytep *)std::malloc(sizeof(png_bytep) * height);
    if (!rows) png_error(png, "out of memory");
    // Rows are placed by stride, which need not equal width * 4.
    for (png_uint_32 y = 0; y < height; y++) rows[y] = surface->data + (size_t)y * surface->stride;
    png_read_image(png, rows);
    png_read_end(png, nullptr);  // a file cut before its end is an error too
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(rows);

    // No libpng call follows, so no jump can happen and a plain pointer will do.
    zav_surface *s = surface;
    for (long y = 0; y < s->height; y++) {
        unsigned char *p = s->data + y * s->stride;
        for (long x = 0; x < s->width; x++, p += 4) {
            unsigned a = p[3];
            // Opaque pixels would come out unchanged. Alpha 0 is not skipped and turns the colour
            // to zero.
            if (a == 255) continue;
            p[0] = premultiply(p[0], a);
            p[1] = premultiply(p[1], a);
            p[2] = premultiply(p[2], a);
        }
    }
    return s;
}

zav_err write_png(zav_surface *s, FILE *f, long dpi) {
    const bool alpha = s->format == ZAV_IMAGE_ARGB32;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    if (!png) return ZAV_ERR_GENERIC;
    png_infop info = png_create_info_struct(png);
    // Sized for four bytes a pixel; without alpha only three are used. It is set before setjmp and
    // not changed later, so it needs no volatile.
    unsigned char *row = (unsigned char *)std::malloc((size_t)s->width * 4);
    if (!info || !row) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::free(row);
        return ZAV_ERR_GENERIC;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::free(row);
        return ZAV_ERR_GENERIC;
    }
    png_init_io(png, f);
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);  // whatever is written can be read
    png_set_IHDR(png, info, (png_uint_32)s->width, (png_uint_32)s->height, 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (dpi > 0) {
        // For example, 72 dpi gives 2834.6, stored as 2835. With dpi zero or negative no
        // resolution is written.
        double ppm = std::round((double)dpi / 0.0254);  // pixels per metre
        // PNG integers stop at 2^31 - 1, and the cap also keeps the cast in range.
        if (ppm > 2147483647.0) ppm = 2147483647.0;
        png_set_pHYs(png, info, (png_uint_32)ppm, (png_uint_32)ppm, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    for (long y = 0; y < s->height; y++) {
        const unsigned char *p = s->data + y * s->stride;
        unsigned char *o = row;
        for (long x = 0; x < s->width; x++, p += 4) {
            if (alpha) {
                unsigned a = p[3];
                *o++ = unpremultiply(p[2], a);
                *o++ = unpremultiply(p[1], a);
                *o++ = unpremultiply(p[0], a);
                *o++ = (unsigned char)a;
            } else {
                *o++ = p[2];
                *o++ = p[1];
                *o++ = p[0];
            }
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::free(row);
    return ZAV_ERR_NONE;
}

}  // namespace zav_image
