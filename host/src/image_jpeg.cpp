// JPEG reading and writing. libjpeg reports errors through error_exit, which longjmps back to the
// setjmp in each function; the same holds as for PNG: no C++ objects with destructors here, and
// what is allocated after the setjmp is reached through a volatile pointer.

#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstring>

#include "image_internal.h"

namespace zav_image {
namespace {

struct jpeg_fail_mgr {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

[[noreturn]] void jpeg_fail(j_common_ptr c) { longjmp(reinterpret_cast<jpeg_fail_mgr *>(c->err)->jump, 1); }

// Warnings that mean the image data are damaged (a cut file included: the decoder would pad it
// with grey) end the read; harmless ones are ignored.
void jpeg_message(j_common_ptr c, int level) {
    if (level >= 0) return;
    switch (c->err->msg_code) {
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
        jpeg_fail(c);
    default:
        c->err->num_warnings++;
    }
}

void jpeg_quiet(j_common_ptr) {}

void install(jpeg_fail_mgr &err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = jpeg_fail;
    err.pub.emit_message = jpeg_message;
    err.pub.output_message = jpeg_quiet;
}

}  // namespace

zav_surface *read_jpeg(FILE *f) {
    jpeg_decompress_struct cinfo;
    jpeg_fail_mgr err;
    std::memset(&cinfo, 0, sizeof cinfo);
    install(err);
    cinfo.err = &err.pub;
    zav_surface *volatile surface = nullptr;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        jgraphics_surface_destroy(surface);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    // Refused on the header alone: the decoder's own buffers grow with the declared size.
    if (!size_allowed((long)cinfo.image_width, (long)cinfo.image_height)) jpeg_fail((j_common_ptr)&cinfo);

    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;  // BGRA output has alpha 255
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 4) jpeg_fail((j_common_ptr)&cinfo);

    surface = surface_alloc(ZAV_IMAGE_ARGB32, (long)cinfo.output_width, (long)cinfo.output_height, false);
    if (!surface) jpeg_fail((j_common_ptr)&cinfo);
    zav_surface *s = surface;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = s->data + (size_t)cinfo.output_scanline * s->stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    // CMYK files are stored inverted (0 = full ink) by the common writers.
    const bool inverted = cinfo.saw_Adobe_marker;
    jpeg_destroy_decompress(&cinfo);

    if (cmyk) {
        for (long y = 0; y < s->height; y++) {
            unsigned char *p = s->data + y * s->stride;
            for (long x = 0; x < s->width; x++, p += 4) {
                unsigned c = p[0], m = p[1], yl = p[2], k = p[3];
                if (!inverted) c = 255 - c, m = 255 - m, yl = 255 - yl, k = 255 - k;
                p[0] = (unsigned char)((yl * k + 127) / 255);
                p[1] = (unsigned char)((m * k + 127) / 255);
                p[2] = (unsigned char)((c * k + 127) / 255);
                p[3] = 255;
            }
        }
    }
    return s;
}

zav_err write_jpeg(zav_surface *s, FILE *f) {
    jpeg_compress_struct cinfo;
    jpeg_fail_mgr err;
    std::memset(&cinfo, 0, sizeof cinfo);
    install(err);
    cinfo.err = &err.pub;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return ZAV_ERR_GENERIC;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = (JDIMENSION)s->width;
    cinfo.image_height = (JDIMENSION)s->height;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;  // the fourth byte (alpha or unused) is skipped
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    cinfo.comp_info[0].h_samp_factor = 1;  // full-resolution colour: sharp coloured edges stay clean
    cinfo.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = s->data + (size_t)cinfo.next_scanline * s->stride;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return ZAV_ERR_NONE;
}

}  // namespace zav_image
