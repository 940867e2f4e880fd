// The loops every colour row kernel shares. A kernel family is a struct that says how many bytes
// one unit (a pixel or a cell) takes in and out, converts unit i with `unit` (the definition, one
// unit at a time, byte by byte) and converts kBlock units with `block`, whose inner loop works on
// whole 32-bit pixels and cells so that the compiler turns it into vector instructions (once for
// SSE2 and once for AVX2, chosen at run time). Both use the formulas of colour_formulas.h, so
// they give the same bytes; the tests check every path against the definition.
#ifndef KVD_VIDEO_COLOUR_KERNELS_H
#define KVD_VIDEO_COLOUR_KERNELS_H

#include <atomic>
#include <bit>
#include <stdint.h>

#include "arith/kernel_util.h"
#include "kvd_uyvy.h"
#include "video/colour_formulas.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#ifdef KVD_OP_AVX2
#include <immintrin.h>
#endif

// The blocks read pixels and cells as little-endian words: byte 0 is the low byte.
static_assert(std::endian::native == std::endian::little, "colour blocks assume little endian");

namespace kvd::colour {

// Words and half-words at any address, which may alias the byte rows.
typedef uint32_t __attribute__((may_alias, aligned(1))) word;
typedef uint16_t __attribute__((may_alias, aligned(1))) half;

[[gnu::always_inline]] constexpr int32_t byte_of(uint32_t w, int k) {
    return int32_t((w >> (8 * k)) & 255);
}
[[gnu::always_inline]] constexpr uint32_t word_of(int32_t b0, int32_t b1, int32_t b2, int32_t b3) {
    return uint32_t(b0) | uint32_t(b1) << 8 | uint32_t(b2) << 16 | uint32_t(b3) << 24;
}
[[gnu::always_inline]] constexpr Cell cell_of(uint32_t w) {
    return {byte_of(w, 0), byte_of(w, 1), byte_of(w, 2), byte_of(w, 3)};
}
[[gnu::always_inline]] constexpr uint32_t word_of(Cell c) { return word_of(c.u, c.y0, c.v, c.y1); }

[[gnu::always_inline]] inline Cell cell_at(const uint8_t *p) { return {p[0], p[1], p[2], p[3]}; }
[[gnu::always_inline]] inline void put(uint8_t *p, Cell c) {
    p[0] = uint8_t(c.u);
    p[1] = uint8_t(c.y0);
    p[2] = uint8_t(c.v);
    p[3] = uint8_t(c.y1);
}

inline int best_path() {
#ifdef KVD_OP_AVX2
    return kvd_op_kernel::has_avx2 ? KVD_UYVY_PATH_AVX2 : KVD_UYVY_PATH_SSE2;
#else
    return KVD_UYVY_PATH_SSE2;
#endif
}

// The path in use (KVD_UYVY_PATH_*), -1 until the first call: the best the processor has unless a
// test asks for another.
extern std::atomic<int> g_path;
inline int current_path() {
    int p = g_path.load(std::memory_order_relaxed);
    if (p < 0) {
        p = best_path();
        g_path.store(p, std::memory_order_relaxed);  // every thread stores the same value
    }
    return p;
}

template <class F> void definition(long n, const uint8_t *in, uint8_t *out) {
    for (long i = 0; i < n; ++i) F::unit(in, out, i);
}

// The instruction set a block is compiled for, handed to F::block so that a family can take
// another loop for one of them.
struct Sse2 {};
struct Avx2 {};

// kHead units go one at a time first (the unpacking blocks read the cell before theirs).
template <class F, class Isa>
[[gnu::always_inline]] inline void blocks(long n, const uint8_t *in, uint8_t *out) {
    long i = 0;
    for (; i < F::kHead && i < n; ++i) F::unit(in, out, i);
    for (; i + F::kBlock <= n; i += F::kBlock) F::block(Isa{}, in + i * F::kIn, out + i * F::kOut);
    for (; i < n; ++i) F::unit(in, out, i);
}

template <class F> [[gnu::noinline]] void blocks_sse2(long n, const uint8_t *in, uint8_t *out) {
    blocks<F, Sse2>(n, in, out);
}
#ifdef KVD_OP_AVX2
template <class F>
[[gnu::noinline, gnu::target("avx2")]] void blocks_avx2(long n, const uint8_t *in, uint8_t *out) {
    blocks<F, Avx2>(n, in, out);
}
#endif

// ---- 3-byte pixels: the compiler does not interleave groups of three without byte shuffles, so
// these rows pass through a buffer of one word per pixel (colour planes in bytes 0 to 2, byte 3
// zero) and the word blocks do the arithmetic. Moves of 16 pixels, 48 bytes. ----

#if defined(__SSE2__)
// Bytes 0..11 of v (four pixels) as four words.
[[gnu::always_inline]] inline __m128i spread4(__m128i v) {
    const __m128i pairs = _mm_unpacklo_epi64(v, _mm_srli_si128(v, 6));  // pixels 0 1 | 2 3
    const __m128i lo = _mm_set1_epi64x(0x0000000000ffffffLL), hi = _mm_set1_epi64x(0x00ffffff00000000LL);
    return _mm_or_si128(_mm_and_si128(pairs, lo), _mm_and_si128(_mm_slli_epi64(pairs, 8), hi));
}
// Four words as bytes 0..11 (bytes 12..15 zero).
[[gnu::always_inline]] inline __m128i gather4(__m128i w) {
    const __m128i lo = _mm_set1_epi64x(0x0000000000ffffffLL), hi = _mm_set1_epi64x(0x0000ffffff000000LL);
    const __m128i pairs = _mm_or_si128(_mm_and_si128(w, lo), _mm_and_si128(_mm_srli_epi64(w, 8), hi));
    return _mm_or_si128(_mm_move_epi64(pairs), _mm_slli_si128(_mm_srli_si128(pairs, 8), 6));
}
#endif

#if defined(__SSE2__)
// 16 pixels of 3 bytes as four vectors of four words.
struct Spread16 {
    __m128i q0, q1, q2, q3;
};
[[gnu::always_inline]] inline Spread16 spread16(const uint8_t *in) {
    const __m128i *p = reinterpret_cast<const __m128i *>(in);
    const __m128i v0 = _mm_loadu_si128(p), v1 = _mm_loadu_si128(p + 1), v2 = _mm_loadu_si128(p + 2);
    return {spread4(v0), spread4(_mm_or_si128(_mm_srli_si128(v0, 12), _mm_slli_si128(v1, 4))),
            spread4(_mm_or_si128(_mm_srli_si128(v1, 8), _mm_slli_si128(v2, 8))),
            spread4(_mm_srli_si128(v2, 4))};
}
#endif

// 16 pixels of 3 bytes into 16 words at w (16-byte aligned).
[[gnu::always_inline]] inline void expand16(const uint8_t *in, uint32_t *w) {
#if defined(__SSE2__)
    const Spread16 s = spread16(in);
    __m128i *o = reinterpret_cast<__m128i *>(w);
    _mm_store_si128(o, s.q0);
    _mm_store_si128(o + 1, s.q1);
    _mm_store_si128(o + 2, s.q2);
    _mm_store_si128(o + 3, s.q3);
#else
    for (int i = 0; i < 16; ++i) w[i] = word_of(in[3 * i], in[3 * i + 1], in[3 * i + 2], 0);
#endif
}

// 16 words at w (16-byte aligned) into 16 pixels of 3 bytes.
[[gnu::always_inline]] inline void compact16(const uint32_t *w, uint8_t *out) {
#if defined(__SSE2__)
    const __m128i *p = reinterpret_cast<const __m128i *>(w);
    const __m128i r0 = gather4(_mm_load_si128(p)), r1 = gather4(_mm_load_si128(p + 1));
    const __m128i r2 = gather4(_mm_load_si128(p + 2)), r3 = gather4(_mm_load_si128(p + 3));
    __m128i *o = reinterpret_cast<__m128i *>(out);
    _mm_storeu_si128(o, _mm_or_si128(r0, _mm_slli_si128(r1, 12)));
    _mm_storeu_si128(o + 1, _mm_or_si128(_mm_srli_si128(r1, 4), _mm_slli_si128(r2, 8)));
    _mm_storeu_si128(o + 2, _mm_or_si128(_mm_srli_si128(r2, 8), _mm_slli_si128(r3, 4)));
#else
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 3; ++k) out[3 * i + k] = uint8_t(byte_of(w[i], k));
#endif
}

// The blocks read ahead of what they write: they run on rows that share no byte, and on one row
// converted in place when the unit keeps its size.
template <class F> bool blocks_allowed(long n, const uint8_t *in, const uint8_t *out) {
    const uintptr_t a = uintptr_t(in), b = uintptr_t(out);
    if (a == b) return F::kIn == F::kOut;
    return a + uintptr_t(n) * F::kIn <= b || b + uintptr_t(n) * F::kOut <= a;
}

template <class F> void run(long n, const unsigned char *in, unsigned char *out) {
    if (n < 1 || !in || !out) return;
    const int path = blocks_allowed<F>(n, in, out) ? current_path() : KVD_UYVY_PATH_DEFINITION;
#ifdef KVD_OP_AVX2
    if (path == KVD_UYVY_PATH_AVX2) return blocks_avx2<F>(n, in, out);
#endif
    if (path == KVD_UYVY_PATH_SSE2) return blocks_sse2<F>(n, in, out);
    definition<F>(n, in, out);
}

}  // namespace kvd::colour

#define KVD_UYVY_KERNEL(name, Family)                                                          \
    extern "C" KVD_EXPORT void name(long n, const unsigned char *in, unsigned char *out) {     \
        kvd::colour::run<Family>(n, in, out);                                                  \
    }

#endif
