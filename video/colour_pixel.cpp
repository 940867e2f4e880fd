// The per-pixel row kernels: argb and ayuv both ways, ayuv to luma and luma to ayuv. Also the
// choice of loops shared by every colour kernel.
#include "video/colour_kernels.h"

namespace kvd::colour {

// Shared by the whole process; in this file only kvd_uyvy_kernel_path writes it.
std::atomic<int> g_path{-1};

namespace {

// Alpha copied; the three colour planes converted by Convert (formula 1 or 2).
struct Three {
    int32_t p1, p2, p3;
};
// The two overloads bring Yuv and Rgb to one form, so that AlphaKept can take either conversion as
// its Convert.
[[gnu::always_inline]] constexpr Three three(Yuv c) { return {c.y, c.u, c.v}; }
[[gnu::always_inline]] constexpr Three three(Rgb c) { return {c.r, c.g, c.b}; }

template <auto Convert> struct AlphaKept {
    // Sizes are in bytes per pixel, kBlock in pixels: a block reads and writes 64 bytes. kHead is
    // 0 because no pixel needs its neighbour.
    static constexpr long kIn = 4, kOut = 4, kHead = 0, kBlock = 16;
    [[gnu::always_inline]] static uint32_t convert(uint32_t p) {
        const Three c = three(Convert(byte_of(p, 1), byte_of(p, 2), byte_of(p, 3)));
        return word_of(byte_of(p, 0), c.p1, c.p2, c.p3);
    }
    static void unit(const uint8_t *in, uint8_t *out, long i) {
        // All four bytes are read before the first is written, so in and out may be the same
        // buffer.
        const uint8_t *p = in + 4 * i;
        const uint8_t a = p[0];
        const Three c = three(Convert(p[1], p[2], p[3]));
        uint8_t *q = out + 4 * i;
        q[0] = a;
        q[1] = uint8_t(c.p1);
        q[2] = uint8_t(c.p2);
        q[3] = uint8_t(c.p3);
    }
    template <class Isa>
    [[gnu::always_inline]] static void block(Isa, const uint8_t *in, uint8_t *out) {
        const word *a = reinterpret_cast<const word *>(in);
        word *o = reinterpret_cast<word *>(out);
        // Iteration j reads and writes only pixel j, so this also holds in place; buffers
        // overlapping at an offset would break it.
        KVD_OP_IVDEP
        for (long j = 0; j < kBlock; ++j) o[j] = convert(a[j]);
    }
};

using Argb2Ayuv = AlphaKept<rgb_to_yuv>;
using Ayuv2Argb = AlphaKept<yuv_to_rgb>;

struct Ayuv2Luma {
    static constexpr long kIn = 4, kOut = 1, kHead = 0, kBlock = 32;
    static void unit(const uint8_t *in, uint8_t *out, long i) {
        // Only byte 1, the luma plane, is used: pixel 3 reads in[13] and writes out[3].
        out[i] = uint8_t(y_to_luma(in[4 * i + 1]));
    }
    template <class Isa>
    [[gnu::always_inline]] static void block(Isa, const uint8_t *in, uint8_t *out) {
        const word *a = reinterpret_cast<const word *>(in);
        KVD_OP_IVDEP
        for (long j = 0; j < kBlock; ++j) out[j] = uint8_t(y_to_luma(byte_of(a[j], 1)));
    }
};

struct Luma2Ayuv {
    static constexpr long kIn = 1, kOut = 4, kHead = 0, kBlock = 32;
    static void unit(const uint8_t *in, uint8_t *out, long i) {
        // Output is four times as wide as input, so this cannot run in place: pixel 0 would
        // overwrite in[1] to in[3].
        uint8_t *q = out + 4 * i;
        const int32_t y = luma_to_y(in[i]);
        q[0] = 255;
        q[1] = uint8_t(y);
        // 128 is zero chroma, which makes the pixel grey.
        q[2] = 128;
        q[3] = 128;
    }
    template <class Isa>
    [[gnu::always_inline]] static void block(Isa, const uint8_t *in, uint8_t *out) {
        word *o = reinterpret_cast<word *>(out);
        KVD_OP_IVDEP
        for (long j = 0; j < kBlock; ++j) o[j] = word_of(255, luma_to_y(in[j]), 128, 128);
    }
};

}  // namespace
}  // namespace kvd::colour

using namespace kvd::colour;

KVD_UYVY_KERNEL(kvd_argb2ayuv_vector_char, Argb2Ayuv)
KVD_UYVY_KERNEL(kvd_ayuv2argb_vector_char, Ayuv2Argb)
KVD_UYVY_KERNEL(kvd_ayuv2luma_vector_char, Ayuv2Luma)
KVD_UYVY_KERNEL(kvd_luma2ayuv_vector_char, Luma2Ayuv)

long kvd_uyvy_kernel_path(long path) {
    const long was = current_path();
    // A negative path only asks for the current one.
    if (path < 0) return was;
    const long best = best_path();
    // Clamped before the cast, so a huge request cannot overflow int: with best 2, a path of 7
    // stores 2.
    g_path.store(int(path < best ? path : best));
    return was;
}
