// Images and matrices. Everything goes through a host image surface: a matrix becomes a surface
// (premultiplied BGRA) that the host writes as PNG or JPEG and our TIFF layer writes as TIFF, and
// a still image that the host loads becomes a matrix again. The older PNG pair at the end copies
// bytes without premultiplying.
#include "kvd_matrix_image.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <optional>

#include "kvd_error.h"
#include "kvd_object.h"
#include "kvd_symbols.h"
#include "matrix_internal.h"
#include "matrix/kit_locked.h"
#include "matrix_pin.h"
#include "runtime/kit_class.h"
#include "runtime/file_replace.h"
#include "tiff_writer.h"

// The block loops below never see overlapping memory.
#if defined(__GNUC__) && !defined(__clang__)
#define KVD_IMAGE_IVDEP _Pragma("GCC ivdep")
#else
#define KVD_IMAGE_IVDEP
#endif

namespace {

using kvd::kit::LockedMatrix;
using kvd::kit::record_of;

kvd_err setinfo(void *m, kvd_matrix_info *info) {
    return kvd_err(intptr_t(kvd_object_method(m, _kvd_sym_setinfo, info)));
}

kvd_err frommatrix(void *dst, void *src, kvd_matrix_frommatrix_info *r) {
    return kvd_err(intptr_t(kvd_object_method(dst, _kvd_sym_frommatrix, src, r)));
}

using kvd::kit::Owned;

void argb_shape(kvd_matrix_info *info, long width, long height) {
    info->type = _kvd_sym_char;
    info->planecount = 4;
    info->dimcount = 2;
    info->dim[0] = width > 1 ? width : 1;
    info->dim[1] = height > 1 ? height : 1;
}

// ---- pixels ----

// Colour times alpha over 256; an alpha of 255 multiplies by 256 instead, so opaque colours stay
// exactly as they are (255 would otherwise come back as 254 after every round trip).
inline unsigned char premultiply(unsigned c, unsigned a) { return (unsigned char)((c * (a + (a == 255))) >> 8); }

void premultiply_row(unsigned char *dst, const unsigned char *cell, long width, long cellstride) {
    for (long x = 0; x < width; x++, cell += cellstride, dst += 4) {
        const unsigned a = cell[0];
        dst[0] = premultiply(cell[3], a);
        dst[1] = premultiply(cell[2], a);
        dst[2] = premultiply(cell[1], a);
        dst[3] = (unsigned char)a;
    }
}

// Cells 4 bytes apart, as whole words: the same formula in blocks of a fixed size, which the
// compiler turns into vector instructions even under its cheapest cost model (the surface's
// buffer is new, so it never overlaps the matrix). On a little-endian machine a cell's word holds
// a, r, g, b from the low byte up.
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
constexpr long kBlock = 16;  // pixels: 64 bytes

inline uint32_t load32(const unsigned char *p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
inline void store32(unsigned char *p, uint32_t v) { memcpy(p, &v, 4); }

void premultiply_row_packed(unsigned char *dst, const unsigned char *cell, long width) {
    long x = 0;
    for (; x + kBlock <= width; x += kBlock) {
        KVD_IMAGE_IVDEP
        for (long i = 0; i < kBlock; i++) {
            const uint32_t v = load32(cell + 4 * (x + i));
            const uint32_t a = v & 0xff, m = a + (a == 255);
            const uint32_t r = ((v >> 8 & 0xff) * m) >> 8, g = ((v >> 16 & 0xff) * m) >> 8, b = ((v >> 24) * m) >> 8;
            store32(dst + 4 * (x + i), b | g << 8 | r << 16 | a << 24);
        }
    }
    premultiply_row(dst + 4 * x, cell + 4 * x, width - x, 4);
}

// 65536 / alpha; 256 (colours unchanged) for alpha 0 and 255.
struct Reciprocals {
    unsigned f[256];
    constexpr Reciprocals() : f() {
        for (unsigned a = 0; a < 256; a++) f[a] = (a == 0 || a == 255) ? 256u : 65536u / a;
    }
};
constexpr Reciprocals kReciprocal;

inline unsigned char unpremultiply(unsigned c, unsigned f) {
    const unsigned v = (c * f) >> 8;
    return (unsigned char)(v > 255 ? 255 : v);
}

void unpremultiply_row(unsigned char *cell, const unsigned char *px, long width, long cellstride) {
    for (long x = 0; x < width; x++, cell += cellstride, px += 4) {
        const unsigned a = px[3], f = kReciprocal.f[a];
        cell[0] = (unsigned char)a;
        cell[1] = unpremultiply(px[2], f);
        cell[2] = unpremultiply(px[1], f);
        cell[3] = unpremultiply(px[0], f);
    }
}

// An opaque row needs no arithmetic: each pixel's bytes b, g, r, a reversed are the cell. Surface
// and matrix never share memory.
bool row_opaque(const unsigned char *px, long width) {
    uint32_t all = 0xffffffffu;
    long x = 0;
    for (; x + kBlock <= width; x += kBlock)
        for (long i = 0; i < kBlock; i++) all &= load32(px + 4 * (x + i));
    for (; x < width; x++) all &= load32(px + 4 * x);
    return (all >> 24) == 255;
}

// Byte by byte: a byte-swap instruction has no vector form before SSSE3, this has.
void reverse_row_packed(unsigned char *cell, const unsigned char *px, long width) {
    long x = 0;
    for (; x + kBlock <= width; x += kBlock) {
        unsigned char *c = cell + 4 * x;
        const unsigned char *p = px + 4 * x;
        KVD_IMAGE_IVDEP
        for (long i = 0; i < 4 * kBlock; i += 4) {
            c[i + 0] = p[i + 3];
            c[i + 1] = p[i + 2];
            c[i + 2] = p[i + 1];
            c[i + 3] = p[i + 0];
        }
    }
    unpremultiply_row(cell + 4 * x, px + 4 * x, width - x, 4);
}

// The matrix, pinned: char argb pixels into a new surface.
zav_surface *surface_from(void *x) {
    LockedMatrix m(x);
    kvd_matrix_info info = m.info();
    char *data = m.data();
    if (!data || info.dimcount < 2) return nullptr;

    // Other types and plane counts are converted into a char argb matrix first.
    Owned<kvd_matrix> tmp;
    std::optional<LockedMatrix> converted;
    if (info.type != _kvd_sym_char || info.planecount != 4) {
        kvd_matrix_info t = info;
        argb_shape(&t, info.dim[0], info.dim[1]);
        tmp.reset(kvd_matrix_new(&t));
        if (!tmp.get()) return nullptr;
        converted.emplace(tmp.get());
        info = converted->info();
        data = converted->data();
        if (!data || frommatrix(tmp.get(), x, nullptr) != KVD_ERR_NONE) return nullptr;
    }

    const long width = info.dim[0], height = info.dim[1], rowstride = info.dimstride[1];
    long rowbytes = rowstride < 0 ? -rowstride : rowstride;
    if (rowbytes < 4 * width) rowbytes = 4 * width;
    zav_surface *s = nullptr;
    if (height <= 0x7fffffffL / rowbytes) {
        auto *buf = static_cast<unsigned char *>(sysmem_newptr(rowbytes * height));
        if (buf) {
            const bool packed = kLittleEndian && info.dimstride[0] == 4;
            for (long y = 0; y < height; y++) {
                const auto *row = reinterpret_cast<const unsigned char *>(data) + y * rowstride;
                if (packed)
                    premultiply_row_packed(buf + y * rowbytes, row, width);
                else
                    premultiply_row(buf + y * rowbytes, row, width, info.dimstride[0]);
            }
            s = jgraphics_image_surface_create_for_data(buf, ZAV_IMAGE_ARGB32, width, height, rowbytes,
                                                        sysmem_freeptr, buf);
            if (!s) sysmem_freeptr(buf);
        }
    }
    return s;
}

// ---- formats ----

// Each writer fills the temporary that kvd_files::replace puts in place of the target.
using writer_fn = kvd_err (*)(zav_surface *s, const kvd_files::Temporary &t, long dpi);

kvd_err write_png(zav_surface *s, const kvd_files::Temporary &t, long dpi) {
    return kvd_err_from_zav_err(jgraphics_image_surface_writepng(s, t.name, t.path, dpi));
}
kvd_err write_jpeg(zav_surface *s, const kvd_files::Temporary &t, long) {
    return kvd_err_from_zav_err(jgraphics_image_surface_writejpeg(s, t.name, t.path));
}
kvd_err write_tiff(zav_surface *s, const kvd_files::Temporary &t, long) {
    if (!s) return KVD_ERR_GENERIC;
    const long width = jgraphics_image_surface_get_width(s), height = jgraphics_image_surface_get_height(s);
    unsigned char *pixels = nullptr;
    long linestride = 0;
    if (jgraphics_image_surface_lockpixels_readonly(s, 0, 0, width, height, &pixels, &linestride) != ZAV_ERR_NONE)
        return KVD_ERR_GENERIC;
    const bool ok = kvd_tiff::write_premultiplied_bgra(t.fullpath, pixels, width, height, linestride);
    jgraphics_image_surface_unlockpixels_readonly(s, pixels);
    return ok ? KVD_ERR_NONE : KVD_ERR_GENERIC;
}

kvd_err write_replacing(writer_fn write, zav_surface *s, const char *filename, short path, long dpi) {
    return kvd_files::replace(filename, path, [&](const kvd_files::Temporary &t) { return write(s, t, dpi); });
}

struct Format {
    zav_symbol *const *name;
    zav_fourcc type;
    const char *ext[2];  // accepted extensions, any case
    const char *append;  // appended when the name has none of them
    writer_fn write;
};
const Format kFormats[] = {
    {&_kvd_sym_png, ZAV_FOURCC('P', 'N', 'G', ' '), {".png", nullptr}, ".png", write_png},
    {&_kvd_sym_jpeg, ZAV_FOURCC('J', 'P', 'E', 'G'), {".jpg", ".jpeg"}, ".jpg", write_jpeg},
    {&_kvd_sym_tiff, ZAV_FOURCC('T', 'I', 'F', 'F'), {".tif", ".tiff"}, ".tiff", write_tiff},
};
const Format &kPng = kFormats[0];

// The format a symbol names, or null.
const Format *format_named(zav_symbol *s) {
    for (const Format &f : kFormats)
        if (s && s == *f.name) return &f;
    return nullptr;
}

bool has_extension(const char *name, const Format &f) {
    const char *dot = strrchr(name, '.');
    if (!dot) return false;
    for (const char *e : f.ext)
        if (e && strcasecmp(dot, e) == 0) return true;
    return false;
}

zav_symbol *symbol_arg(long argc, zav_atom *argv, long i) {
    return i < argc && argv[i].a_type == A_SYM ? argv[i].a_w.w_sym : nullptr;
}

bool copy_text(char *dst, size_t size, const char *src) {
    const size_t n = strlen(src);
    if (n >= size) return false;
    memcpy(dst, src, n + 1);
    return true;
}

// The name given, split into folder and file name within the folder; the extension rule applied.
// The text is at most 2047 characters with its extension.
bool name_in_folder(const char *given, char *file, short *path) {
    char leaf[ZAV_MAX_FILENAME_CHARS];
    if (path_frompotentialpathname(given, path, leaf) == ZAV_ERR_NONE) return copy_text(file, ZAV_MAX_PATH_CHARS, leaf);
    *path = path_getdefault();
    return copy_text(file, ZAV_MAX_PATH_CHARS, given);
}

bool add_extension(char *file, const Format &f) {
    if (has_extension(file, f)) return true;
    const size_t n = strlen(file), e = strlen(f.append);
    if (n + e >= ZAV_MAX_PATH_CHARS) return false;
    memcpy(file + n, f.append, e + 1);
    return true;
}

void set_result(zav_atom *rv, zav_symbol *s) {
    if (rv) atom_setsym(rv, s);
}

// Made by "importmovie_as_surface", freed whatever happens.
struct Import {
    void *image = nullptr;
    void *tmp = nullptr;
    ~Import() {
        if (tmp) kvd_object_free(tmp);
        if (image) object_free(image);
    }
};

// The full path of the still to read, or false; a name that finds no file posts "can't find file".
bool resolve_still(void *x, zav_symbol *name, char *full) {
    char file[ZAV_MAX_PATH_CHARS];
    short path = 0;
    zav_fourcc type = 0;
    if (name) {
        if (!copy_text(file, ZAV_MAX_FILENAME_CHARS, name->s_name) ||
            locatefile_extended(file, &path, &type, nullptr, 0) != ZAV_ERR_NONE) {
            kvd_object_error(x, "can't find file %s", name->s_name);
            return false;
        }
    } else {
        file[0] = '\0';
        if (open_dialog(file, &path, &type, nullptr, 0) != ZAV_ERR_NONE) return false;
    }
    if (path >= 1) {
        // A folder inside a collective can't be read in place.
        char copied[ZAV_MAX_PATH_CHARS];
        if (!kvd_matrix_copyfromcollective(file, copied, &path)) {
            kvd_object_error(x, "can't find file %s", file);
            return false;
        }
    }
    return path_topathname(path, file, full) == ZAV_ERR_NONE;
}

}  // namespace

// ---- matrix to surface and back ----

zav_surface *kvd_matrix_get_image_surface(void *x, void *) {
    if (!x) return nullptr;
    return surface_from(x);
}

namespace {

// The surface's pixels into the matrix, which must already have its shape; only cells it has are
// written (whatever it became: storage may have failed).
kvd_err fill_from_pixels(void *x, const unsigned char *pixels, long linestride, long width, long height) {
    LockedMatrix m(x);
    const kvd_matrix_info &info = m.info();
    char *data = m.data();
    if (!data || info.type != _kvd_sym_char || info.planecount < 4 || info.dimcount < 2) return KVD_ERR_GENERIC;
    const long w = width < info.dim[0] ? width : info.dim[0], h = height < info.dim[1] ? height : info.dim[1];
    const bool packed = info.dimstride[0] == 4;
    for (long y = 0; y < h; y++) {
        auto *row = reinterpret_cast<unsigned char *>(data) + y * info.dimstride[1];
        const unsigned char *px = pixels + y * linestride;
        if (packed && row_opaque(px, w))
            reverse_row_packed(row, px, w);
        else
            unpremultiply_row(row, px, w, info.dimstride[0]);
    }
    return KVD_ERR_NONE;
}

}  // namespace

kvd_err kvd_matrix_from_image_surface(void *x, zav_surface *s) {
    if (!x || !s) return KVD_ERR_INVALID_PTR;
    kvd_matrix_info info = record_of(x);
    const long width = jgraphics_image_surface_get_width(s), height = jgraphics_image_surface_get_height(s);
    unsigned char *pixels = nullptr;
    long linestride = 0;
    if (jgraphics_image_surface_lockpixels_readonly(s, 0, 0, width, height, &pixels, &linestride) != ZAV_ERR_NONE)
        return KVD_ERR_GENERIC;
    argb_shape(&info, width, height);
    kvd_err e;
    if (kvd_matrix *target = kvd_matrix_detail::as_matrix(x)) {
        // A matrix takes the image over whole or not at all: out of memory leaves it as it was.
        kvd_matrix *staged = kvd_matrix_detail::stage(target, info);
        e = staged ? fill_from_pixels(staged, pixels, linestride, width, height) : kvd_err(KVD_ERR_OUT_OF_MEMORY);
        if (e == KVD_ERR_NONE)
            e = kvd_matrix_detail::take_over(target, staged);
        else if (staged)
            kvd_object_free(staged);
    } else {
        setinfo(x, &info);
        e = fill_from_pixels(x, pixels, linestride, width, height);
    }
    jgraphics_image_surface_unlockpixels_readonly(s, pixels);
    return e;
}

// ---- export ----

kvd_err kvd_matrix_export_image_surface(void *x, long argc, zav_atom *argv) {
    if (!argv) argc = 0;
    zav_surface *s = x ? static_cast<zav_surface *>(
                             kvd_object_method(x, _kvd_sym_get_image_surface, nullptr))
                       : nullptr;
    if (!s) return KVD_ERR_GENERIC;
    const long dpi = preferences_getlong("export_dpi");
    dialog_setkey(long(ZAV_FOURCC('e', 'x', 'p', 'i')));

    const Format *format = &kPng;
    zav_symbol *name = symbol_arg(argc, argv, 0);
    if (argc >= 2) {
        zav_symbol *f = symbol_arg(argc, argv, 1);
        if (f == _kvd_sym_jpeg || f == _kvd_sym_tiff) format = format_named(f);
    } else if (name) {
        // A lone format name (or the empty symbol) asks for the file; any other symbol is the file.
        if (*name->s_name == '\0' || format_named(name)) {
            if (const Format *f = format_named(name)) format = f;
            name = nullptr;
        }
    }
    if (name && *name->s_name == '\0') name = nullptr;

    char file[ZAV_MAX_PATH_CHARS];
    short path = 0;
    if (!name) {
        zav_fourcc type = format->type;
        copy_text(file, ZAV_MAX_FILENAME_CHARS, "export");
        zav_err answer = saveasdialog_extended(file, &path, &type, &format->type, 1);
        if (answer != ZAV_ERR_NONE) {
            jgraphics_surface_destroy(s);
            return answer;
        }
    } else if (!name_in_folder(name->s_name, file, &path)) {
        jgraphics_surface_destroy(s);
        return KVD_ERR_GENERIC;
    }
    kvd_err e = KVD_ERR_GENERIC;
    // A name that is a folder's (or ends in one) is refused: appending the extension to it would
    // write a hidden file inside the folder.
    const bool named = *file != '\0';
    if (!named || !add_extension(file, *format) || kvd_files::check_target(file, path) != KVD_ERR_NONE)
        kvd_object_error(x, "kvd.matrix: could not write matrix %s", name ? name->s_name : file);
    else
        e = write_replacing(format->write, s, file, path, dpi);
    if (argc > 0) atom_setsym(&argv[0], gensym(file));
    jgraphics_surface_destroy(s);
    return e;
}

kvd_err kvd_matrix_export_tiff(zav_surface *s, const char *filename, short path) {
    if (!s || !filename) return KVD_ERR_GENERIC;
    return write_replacing(write_tiff, s, filename, path, 0);
}

void kvd_matrix_detail::exportimage_outcome(void *matrix, long argc, zav_atom *argv, zav_atom *name, long *status) {
    atom_setsym(name, _kvd_sym__none_);
    *status = 0;
    if (!matrix) return;
    const long n = argc > 0 && argv ? argc : 0;
    auto *block = static_cast<zav_atom *>(sysmem_newptrclear(long(sizeof(zav_atom)) * (n > 0 ? n : 1)));
    if (!block) return;
    if (n > 0) memcpy(block, argv, sizeof(zav_atom) * size_t(n));
    const kvd_err e =
        kvd_err(intptr_t(kvd_object_method(matrix, _kvd_sym_export_image_surface, n > 0 ? n : 1L, block)));
    if (e == KVD_ERR_NONE) {
        *name = block[0];
        *status = 1;
    }
    sysmem_freeptr(block);
}

kvd_err kvd_matrix_exportimage_result(void *matrix, long argc, zav_atom *argv, zav_atom *rv) {
    zav_atom result[2];
    long status = 0;
    kvd_matrix_detail::exportimage_outcome(matrix, argc, argv, &result[0], &status);
    atom_setlong(&result[1], status);
    if (!rv) return KVD_ERR_NONE;
    zav_atomarray *list = atomarray_new(2, result);
    if (list) {
        atom_setobj(rv, list);
        return KVD_ERR_NONE;
    }
    rv->a_type = A_NOTHING;
    if (matrix) kvd_error_code(matrix, KVD_ERR_OUT_OF_MEMORY);  // the image may have been written
    return KVD_ERR_NONE;
}

// ---- still-image import ----

long test_if_supported_image(const char *name) {
    if (!name) return 0;
    const size_t n = strlen(name);
    static const char *const four[] = {".png", ".PNG", ".jpg", ".JPG"};
    static const char *const five[] = {".jpeg", ".JPEG"};
    if (n >= 5)
        for (const char *e : four)
            if (memcmp(name + n - 4, e, 4) == 0) return 1;
    if (n >= 6)
        for (const char *e : five)
            if (memcmp(name + n - 5, e, 5) == 0) return 1;
    return 0;
}

kvd_err kvd_matrix_importmovie_as_surface(void *x, long argc, zav_atom *argv, zav_atom *rv) {
    if (!x) return KVD_ERR_INVALID_PTR;
    if (!argv) argc = 0;
    zav_symbol *name = symbol_arg(argc, argv, 0);
    if (name && *name->s_name == '\0') name = nullptr;
    const bool resolve_only = argc > 1 && (atom_getlong(&argv[1]) & 0xff) != 0;

    char full[ZAV_MAX_PATH_CHARS];
    if (!resolve_still(x, name, full)) {
        set_result(rv, _kvd_sym_nothing);
        return KVD_ERR_GENERIC;
    }
    zav_symbol *fullsym = gensym(full);
    set_result(rv, fullsym);
    if (resolve_only || !test_if_supported_image(full)) return KVD_ERR_GENERIC;

    Import work;
    zav_atom arg;
    atom_setsym(&arg, fullsym);
    work.image = object_new_typed(_kvd_sym_nobox, _kvd_sym_sketch_image, 1, &arg);
    auto *s = work.image ? static_cast<zav_surface *>(object_method(work.image, _kvd_sym_get_image_surface))
                         : nullptr;
    if (!s) return KVD_ERR_GENERIC;

    kvd_matrix_info info = record_of(x);
    if (info.planecount != 1) return kvd_matrix_from_image_surface(x, s);

    // One plane stays one plane: the blue channel.
    work.tmp = kvd_matrix_new(&info);
    if (!work.tmp || kvd_matrix_from_image_surface(work.tmp, s) != KVD_ERR_NONE) return KVD_ERR_GENERIC;
    info = record_of(work.tmp);
    info.planecount = 1;
    kvd_matrix_frommatrix_info r = {};
    r.planemap[0] = 3;
    kvd_matrix *target = kvd_matrix_detail::as_matrix(x);
    if (!target) {
        setinfo(x, &info);
        return frommatrix(x, work.tmp, &r);
    }
    kvd_matrix *staged = kvd_matrix_detail::stage(target, info);
    const kvd_err e = staged ? frommatrix(staged, work.tmp, &r) : kvd_err(KVD_ERR_OUT_OF_MEMORY);
    if (e != KVD_ERR_NONE) {
        if (staged) kvd_object_free(staged);
        return e;
    }
    return kvd_matrix_detail::take_over(target, staged);
}

long kvd_matrix_copyfromcollective(const char *filename, char *pathname, short *path) {
    if (!filename || !path) return 0;
    char local[ZAV_MAX_PATH_CHARS];
    char *out = pathname ? pathname : local;
    const short temp = path_tempfolder();
    if (path_topathname(temp, filename, out) != ZAV_ERR_NONE) {
        zav_filehandle src = nullptr, dst = nullptr;
        if (path_opensysfile(filename, *path, &src, ZAV_READ_PERM) != ZAV_ERR_NONE || !src) return 0;
        zav_fileinfo fi = {};
        path_fileinfo(filename, *path, &fi);
        if (path_createsysfile(filename, temp, fi.type, &dst) != ZAV_ERR_NONE || !dst) {
            sysfile_close(src);
            return 0;
        }
        long length = 0;
        const bool copied = sysfile_geteof(src, &length) == ZAV_ERR_NONE && sysfile_spoolcopy(src, dst, length) == ZAV_ERR_NONE;
        sysfile_close(src);
        sysfile_close(dst);
        if (!copied || path_topathname(temp, filename, out) != ZAV_ERR_NONE) return 0;
    }
    *path = temp;
    return 1;
}

// ---- the older PNG pair ----

void kvd_jgraphics_set_planemap(kvd_matrix_frommatrix_info *r, kvd_matrix_info *info) {
    if (!r || !info) return;
    static const long maps[4][4] = {{0, 0, 0, 0}, {0, 1, 1, 1}, {0, 1, 2, -1}, {3, 2, 1, 0}};
    const long *m = maps[info->planecount >= 1 && info->planecount <= 3 ? info->planecount - 1 : 3];
    for (int p = 0; p < 4; p++)
        if (m[p] >= 0) r->planemap[p] = m[p];
}

namespace {

// Folder and file of a path name; a name the host can't split is a file of the default folder.
bool split_pathname(const char *pathname, short *path, char *file) {
    *path = 0;
    if (path_frompotentialpathname(pathname, path, file) == ZAV_ERR_NONE) return true;
    *path = 0;
    return copy_text(file, ZAV_MAX_FILENAME_CHARS, pathname);
}

}  // namespace

kvd_err kvd_jgraphics_matrix_writepng(void *x, const char *pathname) {
    if (!x || !pathname) return KVD_ERR_INVALID_PTR;
    short path;
    char file[ZAV_MAX_FILENAME_CHARS];
    if (!split_pathname(pathname, &path, file)) return KVD_ERR_GENERIC;
    kvd_matrix_info si = record_of(x);
    // Always 4 bytes a cell, as a surface's pixels are; a 3-plane matrix leaves the fourth unread.
    kvd_matrix_info ti = si;
    argb_shape(&ti, si.dim[0], si.dim[1]);
    ti.flags = 0;
    Owned<kvd_matrix> tmp(kvd_matrix_new(&ti));
    if (!tmp.get()) return KVD_ERR_OUT_OF_MEMORY;
    kvd_matrix_frommatrix_info r = {};
    for (long p = 0; p < KVD_MATRIX_MAXPLANECOUNT; p++) r.planemap[p] = p;
    kvd_jgraphics_set_planemap(&r, &si);
    kvd_err e = frommatrix(tmp.get(), x, &r);
    if (e == KVD_ERR_NONE) {
        LockedMatrix t(tmp.get());
        zav_surface *s = jgraphics_image_surface_create_for_data(
            reinterpret_cast<unsigned char *>(t.data()), si.planecount == 3 ? ZAV_IMAGE_RGB24 : ZAV_IMAGE_ARGB32,
            t.info().dim[0], t.info().dim[1], t.info().dimstride[1], nullptr, nullptr);
        e = kvd_err_from_zav_err(jgraphics_image_surface_writepng(s, file, path, 72));
        jgraphics_surface_destroy(s);
    }
    return e;
}

kvd_err kvd_jgraphics_matrix_readpng(void *x, const char *pathname) {
    if (!x || !pathname) return KVD_ERR_INVALID_PTR;
    short path;
    char file[ZAV_MAX_FILENAME_CHARS];
    if (!split_pathname(pathname, &path, file)) return KVD_ERR_GENERIC;
    zav_surface *s = jgraphics_image_surface_create_from_file(file, path);
    if (!s) return KVD_ERR_GENERIC;
    const long width = jgraphics_image_surface_get_width(s), height = jgraphics_image_surface_get_height(s);
    unsigned char *pixels = nullptr;
    long linestride = 0;
    kvd_err e = KVD_ERR_GENERIC;
    if (jgraphics_image_surface_lockpixels_readonly(s, 0, 0, width, height, &pixels, &linestride) == ZAV_ERR_NONE) {
        kvd_matrix_info shape = record_of(x);
        argb_shape(&shape, width, height);
        setinfo(x, &shape);
        LockedMatrix m(x);
        const kvd_matrix_info &info = m.info();
        char *data = m.data();
        if (data && info.type == _kvd_sym_char && info.planecount >= 4 && info.dim[0] == width &&
            info.dim[1] == height) {
            for (long y = 0; y < height; y++) {
                auto *cell = reinterpret_cast<unsigned char *>(data) + y * info.dimstride[1];
                const unsigned char *px = pixels + y * linestride;
                for (long i = 0; i < width; i++, cell += info.dimstride[0], px += ZAV_IMAGE_PIXEL_STRIDE) {
                    cell[0] = px[3];
                    cell[1] = px[2];
                    cell[2] = px[1];
                    cell[3] = px[0];
                }
            }
            e = KVD_ERR_NONE;
        }
        jgraphics_image_surface_unlockpixels_readonly(s, pixels);
    }
    jgraphics_surface_destroy(s);
    return e;
}

// The image methods, in the class's method order.
std::span<const kvd::kit::Method> kvd_matrix_detail::image_methods() {
    using kvd::kit::method;
    static const kvd::kit::Method rows[] = {
        {"export_image_surface", method(kvd_matrix_export_image_surface), {A_CANT}},
        {"get_image_surface", method(kvd_matrix_get_image_surface), {A_CANT}},
        {"from_image_surface", method(kvd_matrix_from_image_surface), {A_CANT}},
        {"importmovie_as_surface", method(kvd_matrix_importmovie_as_surface), {A_CANT}},
    };
    return rows;
}
