// TIFF output through libtiff: RGBA with associated alpha, which is what the premultiplied
// pixels of a host surface are, so no colour is recomputed on the way out.
#include "tiff_writer.h"

#include <sys/stat.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>

namespace kvd_tiff {

namespace {

// libtiff 4.5 takes handlers per file; older versions only have the process-wide ones, which
// other users of libtiff in the process may rely on, so those stay untouched.
#if TIFFLIB_VERSION >= 20221213
int quiet(TIFF *, void *, const char *, const char *, va_list) { return 1; }

TIFF *open_for_writing(const char *path) {
    TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
    if (!opts) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, quiet, nullptr);
    TIFF *t = TIFFOpenExt(path, "w", opts);
    TIFFOpenOptionsFree(opts);
    return t;
}
#else
TIFF *open_for_writing(const char *path) { return TIFFOpen(path, "w"); }
#endif

bool write_image(TIFF *t, const unsigned char *pixels, long width, long height, long stride) {
    const uint16_t extra[1] = {EXTRASAMPLE_ASSOCALPHA};
    bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width)) &&
              TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(height)) &&
              TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8)) &&
              TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(4)) &&
              TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra) &&
              TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB)) &&
              TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG)) &&
              TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT)) &&
              TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW)) &&
              TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    if (!ok) return false;
    unsigned char *row = static_cast<unsigned char *>(std::malloc(size_t(width) * 4));
    if (!row) return false;
    for (long y = 0; y < height && ok; y++) {
        const unsigned char *p = pixels + y * stride;
        for (long x = 0; x < width; x++, p += 4) {
            row[4 * x + 0] = p[2];
            row[4 * x + 1] = p[1];
            row[4 * x + 2] = p[0];
            row[4 * x + 3] = p[3];
        }
        ok = TIFFWriteScanline(t, row, uint32_t(y), 0) == 1;
    }
    std::free(row);
    return ok;
}

}  // namespace

bool write_premultiplied_bgra(const char *path, const unsigned char *pixels, long width, long height,
                              long stride) {
    if (!path || !*path || !pixels || width < 1 || height < 1 || width > 0xffffffffL / 4 ||
        height > 0xffffffffL || stride < 4 * width)
        return false;
    TIFF *t = open_for_writing(path);
    if (!t) return false;
    bool ok = write_image(t, pixels, width, height, stride);
    // The directory and the last strip reach the file only here.
    ok = TIFFFlush(t) == 1 && ok;
    TIFFClose(t);
    struct stat st;
    if (!ok && stat(path, &st) == 0 && S_ISREG(st.st_mode)) std::remove(path);
    return ok;
}

}  // namespace kvd_tiff
