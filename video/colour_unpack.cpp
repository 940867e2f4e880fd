// The unpacking row kernels: uyvy cells into argb, rgb, ayuv, yuv or luma pixels, and the byte-order
// exchange between uyvy and yuy2. The count is in cells; cell k gives pixels 2k and 2k + 1.
#include "video/colour_kernels.h"

namespace kvd::colour {
namespace {

// A pixel as the word of its output layout: alpha 255 first for the 4-byte layouts, the three
// planes in the low 24 bits for the 3-byte ones.
struct ToArgb {
    static constexpr int kBytes = 4;
    [[gnu::always_inline]] static uint32_t of(Yuv p) {
        const Rgb c = yuv_to_rgb(p.y, p.u, p.v);
        return word_of(255, c.r, c.g, c.b);
    }
};
struct ToRgb {
    static constexpr int kBytes = 3;
    [[gnu::always_inline]] static uint32_t of(Yuv p) {
        const Rgb c = yuv_to_rgb(p.y, p.u, p.v);
        return word_of(c.r, c.g, c.b, 0);
    }
};
struct ToAyuv {
    static constexpr int kBytes = 4;
    [[gnu::always_inline]] static uint32_t of(Yuv p) { return word_of(255, p.y, p.u, p.v); }
};
struct ToYuv {
    static constexpr int kBytes = 3;
    [[gnu::always_inline]] static uint32_t of(Yuv p) { return word_of(p.y, p.u, p.v, 0); }
};

template <class To> struct Unpacker {
    static constexpr long kIn = 4, kOut = 2 * To::kBytes, kHead = 1, kBlock = 16;

    static void put_pixel(uint8_t *q, Yuv p) {
        const uint32_t w = To::of(p);
        for (int k = 0; k < To::kBytes; ++k) q[k] = uint8_t(byte_of(w, k));
    }
    static void unit(const uint8_t *in, uint8_t *out, long i) {
        const Cell c = cell_at(in + 4 * i), prev = i ? cell_at(in + 4 * (i - 1)) : c;
        uint8_t *q = out + kOut * i;
        put_pixel(q, left_pixel(prev, c));
        put_pixel(q + To::kBytes, right_pixel(c));
    }
    // The cell before the block is read: blocks start from cell 1.
    [[gnu::always_inline]] static void unpack(const word *a, word *o) {
        KVD_OP_IVDEP
        for (long j = 0; j < kBlock; ++j) {
            const Cell c = cell_of(a[j]), prev = cell_of(a[j - 1]);
            o[2 * j] = To::of(left_pixel(prev, c));
            o[2 * j + 1] = To::of(right_pixel(c));
        }
    }
    template <class Isa>
    [[gnu::always_inline]] static void block(Isa, const uint8_t *in, uint8_t *out) {
        const word *a = reinterpret_cast<const word *>(in);
        if constexpr (To::kBytes == 4) {
            unpack(a, reinterpret_cast<word *>(out));
        } else {
            alignas(32) uint32_t w[2 * kBlock];
            unpack(a, w);
            for (long k = 0; k < 2 * kBlock; k += 16) compact16(w + k, out + 3 * k);
        }
    }
};

using Uyvy2Argb = Unpacker<ToArgb>;
using Uyvy2Rgb = Unpacker<ToRgb>;
using Uyvy2Ayuv = Unpacker<ToAyuv>;
using Uyvy2Yuv = Unpacker<ToYuv>;

struct Uyvy2Luma {
    static constexpr long kIn = 4, kOut = 2, kHead = 0, kBlock = 32;
    static void unit(const uint8_t *in, uint8_t *out, long i) {
        const uint8_t *c = in + 4 * i;
        const uint8_t l0 = uint8_t(y_to_luma(c[1])), l1 = uint8_t(y_to_luma(c[3]));
        out[2 * i] = l0;
        out[2 * i + 1] = l1;
    }
    template <class Isa>
    [[gnu::always_inline]] static void block(Isa, const uint8_t *in, uint8_t *out) {
        const word *a = reinterpret_cast<const word *>(in);
        half *o = reinterpret_cast<half *>(out);
        KVD_OP_IVDEP
        for (long j = 0; j < kBlock; ++j)
            o[j] = uint16_t(y_to_luma(byte_of(a[j], 1)) | y_to_luma(byte_of(a[j], 3)) << 8);
    }
};

// Either way round: bytes 0 and 1 trade places, and bytes 2 and 3.
struct Uyvy2Yuy2 {
    static constexpr long kIn = 4, kOut = 4, kHead = 0, kBlock = 32;
    [[gnu::always_inline]] static uint32_t swap(uint32_t w) {
        return (w & 0x00ff00ffu) << 8 | (w >> 8 & 0x00ff00ffu);
    }
    static void unit(const uint8_t *in, uint8_t *out, long i) {
        const uint8_t *c = in + 4 * i;
        const uint8_t b0 = c[0], b1 = c[1], b2 = c[2], b3 = c[3];
        uint8_t *q = out + 4 * i;
        q[0] = b1;
        q[1] = b0;
        q[2] = b3;
        q[3] = b2;
    }
    template <class Isa>
    [[gnu::always_inline]] static void block(Isa, const uint8_t *in, uint8_t *out) {
        const word *a = reinterpret_cast<const word *>(in);
        word *o = reinterpret_cast<word *>(out);
        KVD_OP_IVDEP
        for (long j = 0; j < kBlock; ++j) o[j] = swap(a[j]);
    }
};

}  // namespace
}  // namespace kvd::colour

using namespace kvd::colour;

KVD_UYVY_KERNEL(kvd_uyvy2argb_vector_char, Uyvy2Argb)
KVD_UYVY_KERNEL(kvd_uyvy2rgb_vector_char, Uyvy2Rgb)
KVD_UYVY_KERNEL(kvd_uyvy2ayuv_vector_char, Uyvy2Ayuv)
KVD_UYVY_KERNEL(kvd_uyvy2yuv_vector_char, Uyvy2Yuv)
KVD_UYVY_KERNEL(kvd_uyvy2luma_vector_char, Uyvy2Luma)
KVD_UYVY_KERNEL(kvd_uyvy2yuy2_vector_char, Uyvy2Yuy2)
