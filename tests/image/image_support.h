// Fixtures for the image tests: argb matrices with known cells, cell access, the image methods
// called by name, file signatures, and a folder of scratch files.
#ifndef IMAGE_SUPPORT_H
#define IMAGE_SUPPORT_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/image_testutil.h"
#include "kvd_matrix_image.h"
#include "matrix/matrix_support.h"

namespace imagetest {

using kvdsupport::Y;

using Cell = std::array<unsigned char, 4>;  // a, r, g, b

inline unsigned char *cell(kvd_matrix *m, long x, long y, long z = 0) {
    return reinterpret_cast<unsigned char *>(m->data) + x * m->info.dimstride[0] + y * m->info.dimstride[1] +
           z * m->info.dimstride[2];
}

inline Cell get(kvd_matrix *m, long x, long y) {
    const unsigned char *c = cell(m, x, y);
    return {c[0], c[1], c[2], c[3]};
}

inline void put(kvd_matrix *m, long x, long y, Cell v) {
    unsigned char *c = cell(m, x, y);
    for (int p = 0; p < 4; p++) c[p] = v[p];
}

// A char argb matrix whose cells follow a fixed pseudo-random sequence; alpha as given, or
// pseudo-random too when alpha is negative.
inline kvd_matrix *argb(long w, long h, int alpha = 255, uint32_t seed = 7) {
    kvd_matrix *m = matrixtest::new_matrix("char", 4, {w, h});
    uint32_t r = seed;
    for (long y = 0; y < h; y++)
        for (long x = 0; x < w; x++) {
            Cell v;
            for (auto &b : v) {
                r = r * 1664525u + 1013904223u;
                b = (unsigned char)(r >> 24);
            }
            if (alpha >= 0) v[0] = (unsigned char)alpha;
            put(m, x, y, v);
        }
    return m;
}


inline kvd_err export_image(void *m, std::vector<zav_atom> &args) {
    return kvd_err(intptr_t(kvd_object_method(m, gensym("export_image_surface"), long(args.size()),
                                              args.empty() ? nullptr : args.data())));
}

inline kvd_err import_image(void *m, std::vector<zav_atom> args, zav_atom *rv = nullptr) {
    return kvd_err(intptr_t(kvd_object_method(m, gensym("importmovie_as_surface"), long(args.size()),
                                              args.empty() ? nullptr : args.data(), rv)));
}

inline zav_surface *surface_of(void *m) {
    return static_cast<zav_surface *>(kvd_object_method(m, gensym("get_image_surface"), nullptr));
}

inline std::string sym_text(const zav_atom &a) {
    return a.a_type == A_SYM && a.a_w.w_sym ? a.a_w.w_sym->s_name : "<not a symbol>";
}

enum class Kind { None, Png, Jpeg, Tiff };

// What a file is by its first bytes.
inline Kind kind_of(const std::string &path) {
    imgtest::Bytes b = imgtest::read_bytes(path);
    if (b.size() >= 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return Kind::Png;
    if (b.size() >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff) return Kind::Jpeg;
    if (b.size() >= 4 && b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) return Kind::Tiff;
    if (b.size() >= 4 && b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42) return Kind::Tiff;
    return Kind::None;
}

class ImageTest : public matrixtest::MatrixTest {
  protected:
    void TearDown() override {
        zav_dialog_script_clear();
        zav_searchpath_set(nullptr);
        zav_preferences_reset();
    }
    std::string path(const std::string &name) const { return dir.path(name); }
    imgtest::ScratchDir dir;
};

}  // namespace imagetest

#endif
