// The packing row kernels: pairs of argb, rgb, ayuv, yuv or luma pixels into uyvy cells. The count
// is in cells; cell k takes pixels 2k and 2k + 1.
#include <type_traits>

#include "video/colour_kernels.h"

namespace kvd::colour {
namespace {

// Pairs of pixels of `Bytes` bytes (4: alpha first, skipped; 3: no alpha) packed by `Pack`.
template <int Bytes, class Px, Cell (*Pack)(Px, Px)> struct Packer {
    static constexpr long kIn = 2 * Bytes, kOut = 4, kHead = 0, kBlock = 16;

    [[gnu::always_inline]] static Px at(const uint8_t *p) { return Px{p[0], p[1], p[2]}; }
    [[gnu::always_inline]] static Px at(uint32_t w, int first) {
        return Px{byte_of(w, first), byte_of(w, first + 1), byte_of(w, first + 2)};
    }

    static void unit(const uint8_t *in, uint8_t *out, long i) {
        const uint8_t *p = in + kIn * i + (Bytes - 3);
        put(out + 4 * i, Pack(at(p), at(p + Bytes)));
    }
    // kBlock cells from 2 x kBlock pixel words, colour planes from byte `first`.
    [[gnu::always_inline]] static void pack(const word *a, word *o, int first) {
        KVD_OP_IVDEP
        for (long j = 0; j < kBlock; ++j)
            o[j] = word_of(Pack(at(a[2 * j], first), at(a[2 * j + 1], first)));
    }
    // Two cells from the three words of four 3-byte pixels: the AVX2 build interleaves these
    // groups itself, faster than through the buffer.
    [[gnu::always_inline]] static void pack3(const word *a, word *o) {
        KVD_OP_IVDEP
        for (long j = 0; j < kBlock / 2; ++j) {
            const uint32_t w0 = a[3 * j], w1 = a[3 * j + 1], w2 = a[3 * j + 2];
            o[2 * j] = word_of(Pack(at(w0, 0), at(w0 >> 24 | w1 << 8, 0)));
            o[2 * j + 1] = word_of(Pack(at(w1 >> 16 | w2 << 16, 0), at(w2 >> 8, 0)));
        }
    }
    template <class Isa>
    [[gnu::always_inline]] static void block(Isa, const uint8_t *in, uint8_t *out) {
        const word *a = reinterpret_cast<const word *>(in);
        word *o = reinterpret_cast<word *>(out);
        if constexpr (Bytes == 4) {
            pack(a, o, 1);
        } else if constexpr (std::is_same_v<Isa, Avx2>) {
            pack3(a, o);
        } else {
            alignas(32) uint32_t w[2 * kBlock];
            for (long k = 0; k < 2 * kBlock; k += 16) expand16(in + 3 * k, w + k);
            pack(w, o, 0);
        }
    }
};

using Argb2Uyvy = Packer<4, Rgb, pack_rgb>;
using Rgb2Uyvy = Packer<3, Rgb, pack_rgb>;
using Ayuv2Uyvy = Packer<4, Yuv, pack_yuv>;
using Yuv2Uyvy = Packer<3, Yuv, pack_yuv>;

struct Luma2Uyvy {
    static constexpr long kIn = 2, kOut = 4, kHead = 0, kBlock = 32;
    static void unit(const uint8_t *in, uint8_t *out, long i) {
        put(out + 4 * i, pack_luma(in[2 * i], in[2 * i + 1]));
    }
    template <class Isa>
    [[gnu::always_inline]] static void block(Isa, const uint8_t *in, uint8_t *out) {
        const half *a = reinterpret_cast<const half *>(in);
        word *o = reinterpret_cast<word *>(out);
        KVD_OP_IVDEP
        for (long j = 0; j < kBlock; ++j) o[j] = word_of(pack_luma(a[j] & 255, a[j] >> 8));
    }
};

}  // namespace
}  // namespace kvd::colour

using namespace kvd::colour;

KVD_UYVY_KERNEL(kvd_argb2uyvy_vector_char, Argb2Uyvy)
KVD_UYVY_KERNEL(kvd_rgb2uyvy_vector_char, Rgb2Uyvy)
KVD_UYVY_KERNEL(kvd_ayuv2uyvy_vector_char, Ayuv2Uyvy)
KVD_UYVY_KERNEL(kvd_yuv2uyvy_vector_char, Yuv2Uyvy)
KVD_UYVY_KERNEL(kvd_luma2uyvy_vector_char, Luma2Uyvy)
