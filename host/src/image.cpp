// Image surfaces: creation, locking, file front ends, and the image object "sketch_image".

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "image_internal.h"

namespace zav_image {

namespace {
// Makes, reads, writes and locks pixel surfaces of four bytes per pixel, and wraps one in an
// object. Files are recognised by their first bytes and passed to the PNG or JPEG codec, while
// writing goes through one shared routine that takes the codec as a function pointer. Each surface
// carries its own release function, so jgraphics_surface_destroy works the same for pixels
// allocated here and for a caller's memory. Access to pixels goes through a lock and unlock pair
// counted in the surface. The image class must be set up with zav_image_class_init before its
// objects are made.
void free_pixels(void *p) { std::free(p); }
}  // namespace

// Each side is bounded before the two are multiplied, so huge sides are turned away without
// forming their product. The limit is divided by 4 because it counts bytes, not pixels.
bool size_allowed(long width, long height) {
    return width >= 1 && height >= 1 && width <= ZAV_IMAGE_MAX_BYTES / 4 && height <= ZAV_IMAGE_MAX_BYTES / 4 &&
           width * height <= ZAV_IMAGE_MAX_BYTES / 4;
}

zav_surface *surface_alloc(long format, long width, long height, bool clear) {
    if ((format != ZAV_IMAGE_ARGB32 && format != ZAV_IMAGE_RGB24) || !size_allowed(width, height))
        return nullptr;
    // A 100 by 50 surface has a stride of 400 and takes 20000 bytes. The widening comes first, so
    // the product is formed in size_t.
    const size_t bytes = (size_t)width * 4 * (size_t)height;
    // With clear unset the pixels hold leftovers, so the caller must write each one before use.
    void *data = clear ? std::calloc(bytes, 1) : std::malloc(bytes);
    if (!data) return nullptr;
    zav_surface *s = new (std::nothrow) zav_surface;
    if (!s) {
        std::free(data);
        return nullptr;
    }
    s->data = (unsigned char *)data;
    s->format = format;
    s->width = width;
    s->height = height;
    s->stride = width * 4;
    // Paired with the calloc or malloc above: destroying the surface passes data to free.
    s->freefun = free_pixels;
    s->freearg = data;
    return s;
}

}  // namespace zav_image

using namespace zav_image;

namespace {

// The two leading signatures; anything else is refused.
zav_surface *read_sniffed(FILE *f) {
    unsigned char head[8];
    const size_t n = std::fread(head, 1, sizeof head, f);
    // The codecs expect the start of the data, so the bytes read for the test are given back. A
    // stream that cannot seek is refused.
    if (std::fseek(f, 0, SEEK_SET) != 0) return nullptr;
    static const unsigned char png_sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (n == 8 && std::memcmp(head, png_sig, 8) == 0) return read_png(f);
    // Three bytes decide here, so a file shorter than the eight-byte PNG signature can still reach
    // the JPEG reader.
    if (n >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff) return read_jpeg(f);
    return nullptr;
}

using writer_fn = zav_err (*)(zav_surface *, FILE *, long);

zav_err write_file(zav_surface *s, const char *fullpath, writer_fn write, long dpi) {
    if (!s || !fullpath || !*fullpath) return ZAV_ERR_INVALID_PTR;
    FILE *f = std::fopen(fullpath, "wb");
    if (!f) return ZAV_ERR_GENERIC;
    zav_err err = write(s, f, dpi);
    // Buffered writes may fail without the codec noticing, so the stream's error flag is checked
    // as well.
    if (std::ferror(f)) err = ZAV_ERR_GENERIC;
    // Closing flushes the last buffer, and a full disk may show up only now. It must also come
    // before the file is removed.
    if (std::fclose(f) != 0) err = ZAV_ERR_GENERIC;
    // No half-written image left behind; a device or pipe written to is not ours to remove.
    struct stat st;
    if (err != ZAV_ERR_NONE && stat(fullpath, &st) == 0 && S_ISREG(st.st_mode)) std::remove(fullpath);
    return err;
}

zav_err png_writer(zav_surface *s, FILE *f, long dpi) { return write_png(s, f, dpi); }
// Drops the dpi argument so that write_jpeg fits writer_fn.
zav_err jpeg_writer(zav_surface *s, FILE *f, long) { return write_jpeg(s, f); }

// Subtracts instead of adding x and w, which could overflow. At width 100 with w 30, x may be at
// most 70; a w above the width makes the bound negative and fails. Empty rectangles pass.
bool rect_inside(const zav_surface *s, long x, long y, long w, long h) {
    return x >= 0 && y >= 0 && w >= 0 && h >= 0 && x <= s->width - w && y <= s->height - h;
}

// Allows many readers or a single writer and never waits for either: a clash returns
// ZAV_ERR_GENERIC. The lock covers the whole surface, while the rectangle only chooses where *data
// points. With a stride of 400, x 3 and y 2 give offset 812.
zav_err lock(zav_surface *s, long x, long y, long w, long h, unsigned char **data, long *linestride,
             bool writable) {
    if (data) *data = nullptr;
    if (!s || !data) return ZAV_ERR_INVALID_PTR;
    if (!rect_inside(s, x, y, w, h)) return ZAV_ERR_GENERIC;
    {
        // The mutex guards the counters only and is released on return; the pixels stay locked
        // through readers or writer until the matching unlock.
        std::lock_guard<std::mutex> g(s->lock);
        if (s->writer || (writable && s->readers > 0)) return ZAV_ERR_GENERIC;
        if (writable)
            s->writer = true;
        else
            s->readers++;
    }
    *data = s->data + y * s->stride + x * 4;
    if (linestride) *linestride = s->stride;
    return ZAV_ERR_NONE;
}

}  // namespace

extern "C" {

// Wraps the caller's pixels without copying them, so they must outlive the surface. When null is
// returned freefun has not been called, and the memory is still the caller's to release.
zav_surface *jgraphics_image_surface_create_for_data(unsigned char *data, long format, long width,
                                                     long height, long stride,
                                                     zav_image_freefun freefun, void *freearg) {
    if (!data || (format != ZAV_IMAGE_ARGB32 && format != ZAV_IMAGE_RGB24)) return nullptr;
    // The width test comes first so that width * 4 cannot overflow. A stride larger than that is
    // fine and means padded rows.
    if (width < 1 || height < 1 || width > PTRDIFF_MAX / 4 || stride < width * 4) return nullptr;
    // Keeps height * stride within what a pointer offset can hold, as lock computes such offsets.
    if (height > PTRDIFF_MAX / stride) return nullptr;
    zav_surface *s = new (std::nothrow) zav_surface;
    if (!s) return nullptr;
    s->data = data;
    s->format = format;
    s->width = width;
    s->height = height;
    s->stride = stride;
    s->freefun = freefun;
    s->freearg = freearg;
    return s;
}

zav_surface *jgraphics_image_surface_create(long format, long width, long height) {
    return surface_alloc(format, width, height, true);
}

zav_surface *jgraphics_image_surface_create_from_filepath(const char *fullpath) {
    if (!fullpath || !*fullpath) return nullptr;
    FILE *f = std::fopen(fullpath, "rb");
    if (!f) return nullptr;
    zav_surface *s = read_sniffed(f);
    std::fclose(f);
    return s;
}

zav_surface *jgraphics_image_surface_create_from_file(const char *filename, short path) {
    char full[ZAV_MAX_PATH_CHARS];
    if (!filename || !*filename || path_topathname(path, filename, full) != ZAV_ERR_NONE) return nullptr;
    return jgraphics_image_surface_create_from_filepath(full);
}

long jgraphics_image_surface_get_width(zav_surface *s) { return s ? s->width : 0; }
long jgraphics_image_surface_get_height(zav_surface *s) { return s ? s->height : 0; }
long jgraphics_image_surface_get_format(zav_surface *s) { return s ? s->format : -1; }

zav_err jgraphics_image_surface_lockpixels_readonly(zav_surface *s, long x, long y, long w, long h,
                                                    unsigned char **data, long *linestride) {
    return lock(s, x, y, w, h, data, linestride, false);
}

// The pointer is ignored; each call undoes one read lock, whichever rectangle it was for.
zav_err jgraphics_image_surface_unlockpixels_readonly(zav_surface *s, unsigned char *) {
    if (!s) return ZAV_ERR_INVALID_PTR;
    std::lock_guard<std::mutex> g(s->lock);
    if (s->readers == 0) return ZAV_ERR_GENERIC;
    s->readers--;
    return ZAV_ERR_NONE;
}

zav_err jgraphics_image_surface_lockpixels(zav_surface *s, long x, long y, long w, long h,
                                           unsigned char **data, long *linestride) {
    return lock(s, x, y, w, h, data, linestride, true);
}

zav_err jgraphics_image_surface_unlockpixels(zav_surface *s, unsigned char *) {
    if (!s) return ZAV_ERR_INVALID_PTR;
    std::lock_guard<std::mutex> g(s->lock);
    // An unlock without a write lock is reported and changes nothing.
    if (!s->writer) return ZAV_ERR_GENERIC;
    s->writer = false;
    return ZAV_ERR_NONE;
}

zav_err jgraphics_image_surface_writepng_filepath(zav_surface *s, const char *fullpath, long dpi) {
    return write_file(s, fullpath, png_writer, dpi);
}

zav_err jgraphics_image_surface_writejpeg_filepath(zav_surface *s, const char *fullpath) {
    return write_file(s, fullpath, jpeg_writer, 0);
}

zav_err jgraphics_image_surface_writepng(zav_surface *s, const char *filename, short path, long dpi) {
    char full[ZAV_MAX_PATH_CHARS];
    if (!s || !filename || !*filename) return ZAV_ERR_INVALID_PTR;
    // The name is resolved before write_file opens anything, so a refused name touches no file.
    if (path_topotentialname(path, filename, full) != ZAV_ERR_NONE) return ZAV_ERR_GENERIC;
    return write_file(s, full, png_writer, dpi);
}

zav_err jgraphics_image_surface_writejpeg(zav_surface *s, const char *filename, short path) {
    char full[ZAV_MAX_PATH_CHARS];
    if (!s || !filename || !*filename) return ZAV_ERR_INVALID_PTR;
    if (path_topotentialname(path, filename, full) != ZAV_ERR_NONE) return ZAV_ERR_GENERIC;
    return write_file(s, full, jpeg_writer, 0);
}

void jgraphics_surface_destroy(zav_surface *s) {
    // Null is accepted, which read_jpeg relies on when it fails before it has a surface.
    if (!s) return;
    // Only a message: the surface goes all the same, and pointers from an earlier lock are dead
    // afterwards.
    if (s->readers > 0 || s->writer) post("jgraphics_surface_destroy: surface destroyed while locked");
    // A null freefun leaves the pixels with whoever supplied them.
    if (s->freefun) s->freefun(s->freearg);
    delete s;
}

}  // extern "C"

// ---- the image object ----

namespace {

struct sketch_image {
    zav_object ob;
    zav_surface *surface;
    zav_symbol *path;
};

zav_class *sketch_image_class = nullptr;

// Methods are stored untyped; the host calls them back with the types registered beside them.
template <class F> zav_method as_method(F *f) { return (zav_method)(void (*)(void))f; }

void *sketch_image_new(zav_symbol *path) {
    auto *x = (sketch_image *)object_alloc(sketch_image_class);
    if (!x) return nullptr;
    x->path = path;
    x->surface = nullptr;
    if (path && path->s_name && *path->s_name) {
        x->surface = jgraphics_image_surface_create_from_filepath(path->s_name);
        // The object is still returned with a null surface, so users of get_image_surface must
        // expect null.
        if (!x->surface) object_error(x, "can't read image %s", path->s_name);
    }
    return x;
}

// The object owns its surface, so one obtained through get_image_surface is lent and must not be
// used after this.
void sketch_image_free(sketch_image *x) {
    jgraphics_surface_destroy(x->surface);
    x->surface = nullptr;
}

void *sketch_image_get_image_surface(sketch_image *x) { return x->surface; }

}  // namespace

// May be called repeatedly and from several threads: the mutex lets one caller register the class,
// and later calls find it set and return success.
extern "C" zav_err zav_image_class_init(void) {
    static std::mutex once;
    std::lock_guard<std::mutex> g(once);
    zav_symbol *nobox = gensym("nobox");
    if (sketch_image_class) return ZAV_ERR_NONE;
    zav_class *c = class_new("sketch_image", as_method(sketch_image_new), as_method(sketch_image_free),
                             (long)sizeof(sketch_image), nullptr, A_DEFSYM, 0);
    if (!c) return ZAV_ERR_OUT_OF_MEMORY;
    class_addmethod(c, as_method(sketch_image_get_image_surface), "get_image_surface", A_CANT, 0);
    zav_err err = class_register(nobox, c);
    if (err != ZAV_ERR_NONE) {
        class_free(c);
        return err;
    }
    // Set only after registration succeeds, so a failed attempt leaves it null and can be tried
    // again.
    sketch_image_class = c;
    return ZAV_ERR_NONE;
}
