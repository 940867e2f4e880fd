// Shared by the colour tests: the loops the kernels may take, a guard that picks one, and a scalar
// model of each row kernel written from the formulas pixel by pixel, cell by cell.
#ifndef KVD_TESTS_COLOUR_SUPPORT_H
#define KVD_TESTS_COLOUR_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kvd_uyvy.h"
#include "video/colour_formulas.h"

namespace colourtest {

using Bytes = std::vector<uint8_t>;
using namespace kvd::colour;

// Every path this processor can run, named for messages.
struct Path {
    long id;
    const char *name;
};
inline std::vector<Path> paths() {
    const long best = kvd_uyvy_kernel_path(-1);
    std::vector<Path> v{{KVD_UYVY_PATH_DEFINITION, "definition"}, {KVD_UYVY_PATH_SSE2, "sse2"}};
    if (best >= KVD_UYVY_PATH_AVX2) v.push_back({KVD_UYVY_PATH_AVX2, "avx2"});
    return v;
}

// Runs its scope on one path and gives the previous one back.
class OnPath {
  public:
    explicit OnPath(long path) : was_(kvd_uyvy_kernel_path(path)) {}
    ~OnPath() { kvd_uyvy_kernel_path(was_); }
    OnPath(const OnPath &) = delete;
    OnPath &operator=(const OnPath &) = delete;

  private:
    long was_;
};

// ---- the model: rows decoded into pixels, converted, encoded ----

inline Yuv yuv_from(const uint8_t *p) { return {p[0], p[1], p[2]}; }
inline Rgb rgb_from(const uint8_t *p) { return {p[0], p[1], p[2]}; }
inline Cell cell_from(const uint8_t *p) { return {p[0], p[1], p[2], p[3]}; }

inline void put_cell(uint8_t *q, Cell c) {
    const int32_t b[4] = {c.u, c.y0, c.v, c.y1};
    for (int k = 0; k < 4; k++) q[k] = uint8_t(b[k]);
}

// Layouts of a pixel as (alpha first or not, colour planes): the model writes them by plane.
enum class Layout { Argb, Rgb, Ayuv, Yuv, Luma };
inline int bytes_of(Layout l) { return l == Layout::Luma ? 1 : (l == Layout::Rgb || l == Layout::Yuv) ? 3 : 4; }

// The YUV of pixel i of a row in layout l (rgb layouts through formula 1, luma through formula 4).
inline Yuv pixel_yuv(Layout l, const uint8_t *row, long i) {
    const uint8_t *p = row + bytes_of(l) * i;
    switch (l) {
    case Layout::Ayuv: return yuv_from(p + 1);
    case Layout::Yuv: return yuv_from(p);
    case Layout::Luma: return {luma_to_y(p[0]), 128, 128};
    case Layout::Argb: return rgb_to_yuv(p[1], p[2], p[3]);
    case Layout::Rgb: return rgb_to_yuv(p[0], p[1], p[2]);
    }
    return {};
}

// Writes a YUV pixel in layout l (alpha 255; rgb layouts through formula 2, luma through 3).
inline void put_pixel(Layout l, uint8_t *q, Yuv p) {
    const Rgb c = yuv_to_rgb(p.y, p.u, p.v);
    switch (l) {
    case Layout::Argb: q[0] = 255, q[1] = uint8_t(c.r), q[2] = uint8_t(c.g), q[3] = uint8_t(c.b); break;
    case Layout::Rgb: q[0] = uint8_t(c.r), q[1] = uint8_t(c.g), q[2] = uint8_t(c.b); break;
    case Layout::Ayuv: q[0] = 255, q[1] = uint8_t(p.y), q[2] = uint8_t(p.u), q[3] = uint8_t(p.v); break;
    case Layout::Yuv: q[0] = uint8_t(p.y), q[1] = uint8_t(p.u), q[2] = uint8_t(p.v); break;
    case Layout::Luma: q[0] = uint8_t(y_to_luma(p.y)); break;
    }
}

enum class Kind { Pixel, Pack, Unpack, Swap };

struct Kernel {
    const char *name;
    kvd_uyvy_row_fn fn;
    Kind kind;
    Layout layout;  // the pixel side: input of Pixel and Pack, output of Unpack
    Layout out;     // output of Pixel kernels
    // Bytes per counted unit, in and out.
    long in_unit() const {
        switch (kind) {
        case Kind::Pixel: return bytes_of(layout);
        case Kind::Pack: return 2 * bytes_of(layout);
        default: return 4;
        }
    }
    long out_unit() const {
        switch (kind) {
        case Kind::Pixel: return bytes_of(out);
        case Kind::Unpack: return 2 * bytes_of(layout);
        default: return 4;
        }
    }
    bool in_place() const { return in_unit() == out_unit(); }
};

// The output of k over n units of in, from the formulas.
inline Bytes model(const Kernel &k, long n, const uint8_t *in) {
    Bytes out(size_t(n > 0 ? n : 0) * size_t(k.out_unit()));
    for (long i = 0; i < n; i++) {
        uint8_t *q = out.data() + i * k.out_unit();
        switch (k.kind) {
        case Kind::Pixel:
            if (k.layout == Layout::Argb && k.out == Layout::Ayuv) {
                put_pixel(Layout::Ayuv, q, pixel_yuv(Layout::Argb, in, i));
                q[0] = in[4 * i];
            } else if (k.layout == Layout::Ayuv && k.out == Layout::Argb) {
                put_pixel(Layout::Argb, q, pixel_yuv(Layout::Ayuv, in, i));
                q[0] = in[4 * i];
            } else {
                put_pixel(k.out, q, pixel_yuv(k.layout, in, i));
            }
            break;
        case Kind::Pack: {
            const uint8_t *p = in + i * k.in_unit();
            const int b = bytes_of(k.layout);
            const int first = b == 4 ? 1 : 0;
            Cell c;
            if (k.layout == Layout::Luma) c = pack_luma(p[0], p[1]);
            else if (k.layout == Layout::Argb || k.layout == Layout::Rgb)
                c = pack_rgb(rgb_from(p + first), rgb_from(p + b + first));
            else c = pack_yuv(yuv_from(p + first), yuv_from(p + b + first));
            put_cell(q, c);
            break;
        }
        case Kind::Unpack: {
            const Cell c = cell_from(in + 4 * i), prev = i ? cell_from(in + 4 * (i - 1)) : c;
            put_pixel(k.layout, q, left_pixel(prev, c));
            put_pixel(k.layout, q + bytes_of(k.layout), right_pixel(c));
            break;
        }
        case Kind::Swap: {
            const uint8_t *c = in + 4 * i;
            q[0] = c[1], q[1] = c[0], q[2] = c[3], q[3] = c[2];
            break;
        }
        }
    }
    return out;
}

// The fifteen kernels.
inline const std::vector<Kernel> &kernels() {
    using K = Kind;
    using L = Layout;
    static const std::vector<Kernel> v = {
        {"argb2ayuv", kvd_argb2ayuv_vector_char, K::Pixel, L::Argb, L::Ayuv},
        {"ayuv2argb", kvd_ayuv2argb_vector_char, K::Pixel, L::Ayuv, L::Argb},
        {"ayuv2luma", kvd_ayuv2luma_vector_char, K::Pixel, L::Ayuv, L::Luma},
        {"luma2ayuv", kvd_luma2ayuv_vector_char, K::Pixel, L::Luma, L::Ayuv},
        {"argb2uyvy", kvd_argb2uyvy_vector_char, K::Pack, L::Argb, L::Argb},
        {"rgb2uyvy", kvd_rgb2uyvy_vector_char, K::Pack, L::Rgb, L::Rgb},
        {"ayuv2uyvy", kvd_ayuv2uyvy_vector_char, K::Pack, L::Ayuv, L::Ayuv},
        {"yuv2uyvy", kvd_yuv2uyvy_vector_char, K::Pack, L::Yuv, L::Yuv},
        {"luma2uyvy", kvd_luma2uyvy_vector_char, K::Pack, L::Luma, L::Luma},
        {"uyvy2argb", kvd_uyvy2argb_vector_char, K::Unpack, L::Argb, L::Argb},
        {"uyvy2rgb", kvd_uyvy2rgb_vector_char, K::Unpack, L::Rgb, L::Rgb},
        {"uyvy2ayuv", kvd_uyvy2ayuv_vector_char, K::Unpack, L::Ayuv, L::Ayuv},
        {"uyvy2yuv", kvd_uyvy2yuv_vector_char, K::Unpack, L::Yuv, L::Yuv},
        {"uyvy2luma", kvd_uyvy2luma_vector_char, K::Unpack, L::Luma, L::Luma},
        {"uyvy2yuy2", kvd_uyvy2yuy2_vector_char, K::Swap, L::Argb, L::Argb},
    };
    return v;
}

inline const Kernel &kernel(const std::string &name) {
    for (const Kernel &k : kernels())
        if (name == k.name) return k;
    ADD_FAILURE() << "no kernel " << name;
    return kernels()[0];
}

inline std::string show(const Bytes &b) {
    std::string s;
    for (size_t i = 0; i < b.size(); i++) s += (i ? " " : "") + std::to_string(b[i]);
    return s;
}

}  // namespace colourtest

#endif
