// Cubic spline bases and the segment evaluators. The float evaluators fuse exactly where the
// stored curves expect it (the row sums and the Horner steps); the folder builds without
// contraction so nothing else is fused.
#include "kvd_cubicspline.h"

#include <cmath>
#include "functor/functor_internal.h"
#include "kvd_functor.h"

extern "C" {

// Evaluates piecewise cubic curves from a knot list and a 4x4 basis matrix. A fill function looks
// up a basis by its symbol and copies out the matrix and the step, the number of knots from one
// segment's start to the next. The caller hands both back to a general evaluator with its knots.
// That evaluator picks the segment for x, multiplies the matrix by four knots to get cubic
// coefficients, highest power first, and sums them by Horner's rule. Symbols are interned once
// before the first lookup, and the matrices are shared by all callers.
KVD_EXPORT double g_cubicspline_basismatrix_bezier[16] = {
    -1, 3, -3, 1,  //
    3, -6, 3, 0,   //
    -3, 3, 0, 0,   //
    1, 0, 0, 0,
};
// At the start of a segment only the last row counts, giving (p0 + 4 p1 + p2) / 6: the curve
// passes near its knots, not through them.
KVD_EXPORT double g_cubicspline_basismatrix_bspline[16] = {
    -1.0 / 6, 0.5, -0.5, 1.0 / 6,  //
    0.5, -1, 0.5, 0,               //
    -0.5, 0, 0.5, 0,               //
    1.0 / 6, 2.0 / 3, 1.0 / 6, 0,
};
// A segment runs from p1 to p2: the last row picks p1 at fraction 0, and the column sums 0, 0, 1,
// 0 pick p2 at fraction 1. The outer knots only shape the slopes.
KVD_EXPORT double g_cubicspline_basismatrix_catmullrom[16] = {
    -0.5, 1.5, -1.5, 0.5,  //
    1, -2.5, 2, -0.5,      //
    -0.5, 0, 0.5, 0,       //
    0, 1, 0, 0,
};
KVD_EXPORT double g_cubicspline_basismatrix_hermite[16] = {
    2, -2, 1, 1,    //
    -3, 3, -2, -1,  //
    0, 0, 1, 0,     //
    1, 0, 0, 0,
};
// The identity matrix makes the knots themselves the coefficients, cubic term first, so each
// segment has four knots of its own.
KVD_EXPORT double g_cubicspline_basismatrix_power[16] = {
    1, 0, 0, 0,  //
    0, 1, 0, 0,  //
    0, 0, 1, 0,  //
    0, 0, 0, 1,
};

// Null until intern_names has run. Code that reads these variables directly must call
// kvd_cubicspline_init first.
KVD_EXPORT zav_symbol *ps_kvd_cubicspline_basisname_bezier = nullptr;
KVD_EXPORT zav_symbol *ps_kvd_cubicspline_basisname_bspline = nullptr;
KVD_EXPORT zav_symbol *ps_kvd_cubicspline_basisname_catmullrom = nullptr;
KVD_EXPORT zav_symbol *ps_kvd_cubicspline_basisname_hermite = nullptr;
KVD_EXPORT zav_symbol *ps_kvd_cubicspline_basisname_power = nullptr;

}  // extern "C"

namespace {

// The name is held as the address of a symbol variable because the symbols do not exist yet when
// the table is initialized.
struct Basis {
    zav_symbol **name;
    const char *text;
    const double *matrix;
    int32_t step;
};
// A step of 3 lets neighbouring bezier segments share an end knot: 7 knots make segments 0 to 3
// and 3 to 6.
const Basis kBases[] = {
    {&ps_kvd_cubicspline_basisname_bezier, "bezier", g_cubicspline_basismatrix_bezier, 3},
    {&ps_kvd_cubicspline_basisname_bspline, "bspline", g_cubicspline_basismatrix_bspline, 1},
    {&ps_kvd_cubicspline_basisname_catmullrom, "catmullrom", g_cubicspline_basismatrix_catmullrom, 1},
    {&ps_kvd_cubicspline_basisname_hermite, "hermite", g_cubicspline_basismatrix_hermite, 2},
    {&ps_kvd_cubicspline_basisname_power, "power", g_cubicspline_basismatrix_power, 4},
};

// Fill functions may be called from outside code before the library starts, on any thread.
kvd::functor::Once g_names_once;

void intern_names() {
    g_names_once([] {
        for (const Basis &b : kBases) *b.name = gensym(b.text);
    });
}

// Compares symbol pointers, not text. This works because gensym returns the same symbol for the
// same string.
const Basis *find_basis(zav_symbol *name) {
    intern_names();
    for (const Basis &b : kBases)
        if (*b.name == name) return &b;
    return nullptr;
}

template <class T> T from_table(double v);
template <> double from_table<double>(double v) { return v; }
template <> float from_table<float>(double v) { return float(v); }
template <> int32_t from_table<int32_t>(double v) { return kvd_functor_float64_to_fixed(v); }

template <class T> kvd_err fill(zav_symbol *name, T *matrix, int32_t *step) {
    // Every check comes before the first write, so a failed fill leaves matrix and step as they
    // were. The curve's set_basis relies on this for unknown names.
    if (!name || !matrix || !step) return KVD_ERR_GENERIC;
    const Basis *b = find_basis(name);
    if (!b) return KVD_ERR_GENERIC;
    *step = b->step;
    for (int i = 0; i < 16; i++) matrix[i] = from_table<T>(b->matrix[i]);
    return KVD_ERR_NONE;
}

// The segment count, or 0 when the arguments hold no segment.
int32_t segment_count(int32_t step, int32_t count, const void *knots) {
    // The division drops knots that do not complete a segment: with step 3, 9 knots give 5 / 3 + 1
    // = 2 segments and the last two are unused. The highest knot read, (segments - 1) * step + 3,
    // therefore stays below count.
    if (step < 1 || !knots || count < 4) return 0;
    return (count - 4) / step + 1;
}

// The segment index of t = S * x clamped into 0..S-1 (NaN: 0).
template <class F> int32_t clamp_segment(F t, int32_t segments) {
    const F i = std::trunc(t);
    // The negated test also catches NaN. Both limits are compared as floating point, since
    // converting an out-of-range value to int32_t is undefined.
    if (!(i > F(0))) return 0;
    if (i >= F(segments - 1)) return segments - 1;
    return int32_t(i);
}

// Rounds once, where a * b + c would round the product and then the sum.
template <class F> F fused(F a, F b, F c) { return std::fma(a, b, c); }

template <class F>
F eval_float(F x, int32_t step, int32_t count, const F *knots, const F *basis) {
    const int32_t segments = segment_count(step, count, knots);
    if (!segments || !basis) return F(0);
    // clamp_segment alone would choose segment 0 for NaN, but the fraction f would still be NaN.
    if (std::isnan(x)) x = F(0);
    const F t = F(segments) * x;
    const int32_t i = clamp_segment(t, segments);
    // With 3 segments, x = 0.5 gives t = 1.5, segment 1 and f = 0.5; x = 1 gives segment 2 and f =
    // 1. Beyond [0, 1] the end segment's cubic is extended, as f is not clamped.
    const F f = t - F(i);
    const F *p = knots + long(i) * step;
    F c[4];
    for (int r = 0; r < 4; r++) {
        const F *w = basis + 4 * r;
        // The nesting order decides the rounding: the first product is rounded by itself, then
        // three fused steps follow. Regrouping would change the low bits.
        c[r] = fused(w[3], p[3], fused(w[2], p[2], fused(w[1], p[1], w[0] * p[0])));
    }
    return fused(fused(fused(c[0], f, c[1]), f, c[2]), f, c[3]);
}

// 16.16 products in 32 bits, wrapping like the rest of the library's fixed-point arithmetic.
inline int32_t mul_wrap(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

int32_t eval_fixed(int32_t x, int32_t step, int32_t count, const int32_t *knots,
                   const int32_t *basis) {
    const int32_t segments = segment_count(step, count, knots);
    if (!segments || !basis) return 0;
    // The constant is 1/65536. For x = 32768 and 3 segments, t is 1.5, or 98304 in 16.16, which
    // gives segment 1 and fraction 32768.
    const int32_t t = kvd_functor_float64_to_fixed(double(x) * 1.52587890625e-5 * double(segments));
    int32_t i = t / 65536;
    if (i < 0) i = 0;
    if (i > segments - 1) i = segments - 1;
    const int32_t f = int32_t(int64_t(t) - int64_t(i) * 65536);
    const int32_t *p = knots + long(i) * step;
    int32_t c[4];
    for (int r = 0; r < 4; r++) {
        const int32_t *w = basis + 4 * r;
        int32_t sum = 0;
        // Dropping 8 bits of the knot leaves a product with 24 fraction bits, and the second shift
        // returns it to 16. For 0.5 times 2.0, 32768 * 512 >> 8 is 65536, or 1.0. Products of
        // magnitude 128 or more wrap.
        for (int j = 0; j < 4; j++) sum = kvd_functor_fixed_add(sum, mul_wrap(w[j], p[j] >> 8) >> 8);
        c[r] = sum;
    }
    int32_t h = c[0];
    // Both factors lose 8 bits, so their product already has 16 fraction bits and needs no shift
    // after it: 1.0 times 0.5 is 256 * 128 = 32768.
    for (int r = 1; r < 4; r++) h = kvd_functor_fixed_add(mul_wrap(h >> 8, f >> 8), c[r]);
    return h;
}

}  // namespace

extern "C" {

// Needed only by code that reads the symbol variables itself, as the fill functions intern the
// names on their own.
KVD_EXPORT kvd_err kvd_cubicspline_init(void) {
    intern_names();
    return KVD_ERR_NONE;
}

// The matrix must have room for 16 values, written row by row in the layout the evaluators read.
KVD_EXPORT kvd_err kvd_cubicspline_fillbasis_fixed(zav_symbol *name, int32_t *matrix, int32_t *step) {
    return fill(name, matrix, step);
}
KVD_EXPORT kvd_err kvd_cubicspline_fillbasis_float32(zav_symbol *name, float *matrix, int32_t *step) {
    return fill(name, matrix, step);
}
KVD_EXPORT kvd_err kvd_cubicspline_fillbasis_float64(zav_symbol *name, double *matrix, int32_t *step) {
    return fill(name, matrix, step);
}

KVD_EXPORT int32_t kvd_cubicspline_general_eval_fixed(int32_t x, int32_t step, int32_t count,
                                                      const int32_t *knots, const int32_t *basis) {
    return eval_fixed(x, step, count, knots, basis);
}
KVD_EXPORT float kvd_cubicspline_general_eval_float32(float x, int32_t step, int32_t count,
                                                      const float *knots, const float *basis) {
    return eval_float(x, step, count, knots, basis);
}
KVD_EXPORT double kvd_cubicspline_general_eval_float64(double x, int32_t step, int32_t count,
                                                       const double *knots, const double *basis) {
    return eval_float(x, step, count, knots, basis);
}

}  // extern "C"
