// The library's colour arithmetic: four fixed-point formulas and the pairing rules of the 4:2:2
// layouts. Every result is defined bit for bit by these integer steps, in this order, with
// arithmetic shifts; stored frames and capture paths rely on them, quirks included (white comes
// back as 253, chroma means truncate). The row kernels, their tests and their fast loops all use
// these functions, so the loops differ only in how they move the bytes.
#ifndef KVD_VIDEO_COLOUR_FORMULAS_H
#define KVD_VIDEO_COLOUR_FORMULAS_H

#include <stdint.h>

namespace kvd::colour {

struct Yuv {
    int32_t y, u, v;
};
struct Rgb {
    int32_t r, g, b;
};

// Weighted sum of the three colours; the weights add up to 1023.
[[gnu::always_inline]] constexpr int32_t luminance(int32_t r, int32_t g, int32_t b) {
    return 306 * r + 601 * g + 116 * b;
}
// Y from a luminance sum: 16 to 235.
[[gnu::always_inline]] constexpr int32_t y_of(int32_t l) { return ((l * 883) >> 20) + 16; }

[[gnu::always_inline]] constexpr int32_t min_i(int32_t a, int32_t b) { return a < b ? a : b; }
[[gnu::always_inline]] constexpr int32_t clamp_byte(int32_t v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}
// An offset chroma value -128..127 as its stored byte.
[[gnu::always_inline]] constexpr int32_t chroma_byte(int32_t t) { return (t + 128) & 255; }

// Formula 1, RGB to YUV. tU is held at 127: pure blue alone reaches 128, which would wrap to the
// opposite chroma (U 0) and turn blue into dark green on the way back.
[[gnu::always_inline]] constexpr Yuv rgb_to_yuv(int32_t r, int32_t g, int32_t b) {
    const int32_t l = luminance(r, g, b);
    const int32_t yf = l >> 10;
    const int32_t tu = min_i(((b - yf) * 37027) >> 16, 127);
    const int32_t tv = ((r - yf) * 46727) >> 16;
    return {y_of(l), chroma_byte(tu), chroma_byte(tv)};
}

// (Y - 16) x 75962, the common term of formulas 2 and 3.
[[gnu::always_inline]] constexpr int32_t y_term(int32_t y) { return y * 75962 - 1215392; }

// Formula 2, YUV to RGB, each colour clamped to 0..255.
[[gnu::always_inline]] constexpr Rgb yuv_to_rgb(int32_t y, int32_t u, int32_t v) {
    const int32_t c = y_term(y), d = u - 128, e = v - 128;
    return {clamp_byte((c + 91947 * e) >> 16), clamp_byte((c - 22544 * d - 46792 * e) >> 16),
            clamp_byte((c + 115998 * d) >> 16)};
}

// Formula 3, YUV to luma: Y 16 or less gives 0, 237 and more 255.
[[gnu::always_inline]] constexpr int32_t y_to_luma(int32_t y) { return clamp_byte(y_term(y) >> 16); }

// Formula 4, luma to Y (16..235); U and V are 128.
[[gnu::always_inline]] constexpr int32_t luma_to_y(int32_t luma) {
    return ((luma * 56540) >> 16) + 16;
}

// ---- 4:2:2 ----

// A uyvy cell as its four bytes.
struct Cell {
    int32_t u, y0, v, y1;
};

// Two RGB pixels into one cell: the pair's luminance sum is shifted once and the chroma of the
// pair is halved by the shift of 17; a pair never leaves -128..127, not even two pure blues.
[[gnu::always_inline]] constexpr Cell pack_rgb(Rgb a, Rgb b) {
    const int32_t la = luminance(a.r, a.g, a.b), lb = luminance(b.r, b.g, b.b);
    const int32_t s = (la + lb) >> 10;
    const int32_t tu = ((a.b + b.b - s) * 37027) >> 17;
    const int32_t tv = ((a.r + b.r - s) * 46727) >> 17;
    return {chroma_byte(tu), y_of(la), chroma_byte(tv), y_of(lb)};
}

// Two YUV pixels into one cell: truncated chroma means.
[[gnu::always_inline]] constexpr Cell pack_yuv(Yuv a, Yuv b) {
    return {(a.u + b.u) >> 1, a.y, (a.v + b.v) >> 1, b.y};
}

[[gnu::always_inline]] constexpr Cell pack_luma(int32_t a, int32_t b) {
    return {128, luma_to_y(a), 128, luma_to_y(b)};
}

// The two pixels of a cell: the right one has the cell's chroma, the left one the truncated mean
// of the previous cell's and its own (the first cell of a row is its own predecessor).
[[gnu::always_inline]] constexpr Yuv left_pixel(Cell prev, Cell c) {
    return {c.y0, (prev.u + c.u) >> 1, (prev.v + c.v) >> 1};
}
[[gnu::always_inline]] constexpr Yuv right_pixel(Cell c) { return {c.y1, c.u, c.v}; }

}  // namespace kvd::colour

#endif
