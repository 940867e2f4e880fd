// The 4 x 4 product and inverse on four-float vectors (the compiler's vector extensions: SSE on
// x86-64, NEON on arm64), for callers that hold their columns in registers: a matrix built from
// values just computed goes in without a round trip through memory.
//
// The product forms each column as a0 b0c + a1 b1c + a2 b2c + a3 b3c, the scalar sums in k order:
// the result is bit for bit the plain loop's. The inverse takes the cofactors from the 2 x 2
// minors of two rows at a time, which differs from expanding every 3 x 3 cofactor only in
// rounding.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstring>

#include "kvd_vecmath.h"

namespace kvd::spatial::simd {

typedef float v4 __attribute__((vector_size(16)));

// Four columns.
struct Cols {
    v4 c[4];
};

inline v4 load4(const float *p) {
    v4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(float *p, v4 v) { std::memcpy(p, &v, sizeof v); }

inline Cols load(const kvd_mat4 &m) { return {{load4(m.e), load4(m.e + 4), load4(m.e + 8), load4(m.e + 12)}}; }

inline void store(kvd_mat4 *out, const Cols &m) {
    for (int c = 0; c < 4; ++c) store4(out->e + 4 * c, m.c[c]);
}

#define KVD_SHUF(v, a, b, c, d) __builtin_shufflevector(v, v, a, b, c, d)

[[gnu::always_inline]] inline Cols mult(const Cols &a, const Cols &b) {
    Cols out;
    for (int c = 0; c < 4; ++c) {
        const v4 bc = b.c[c];
        out.c[c] = a.c[0] * KVD_SHUF(bc, 0, 0, 0, 0) + a.c[1] * KVD_SHUF(bc, 1, 1, 1, 1) +
                   a.c[2] * KVD_SHUF(bc, 2, 2, 2, 2) + a.c[3] * KVD_SHUF(bc, 3, 3, 3, 3);
    }
    return out;
}

struct Cofactors {
    v4 row[4]; // cofactors of row r of M: column r of the adjugate
    float det;
};

// The 2 x 2 minors K(i, j) = u[i] w[j] - u[j] w[i] of rows u and w, lane by lane in the order
// expand needs them.
struct Minors {
    v4 k1, k2, k3;
};

[[gnu::always_inline]] inline Minors minors(v4 u, v4 w) {
    return {KVD_SHUF(u, 2, 0, 0, 2) * KVD_SHUF(w, 3, 3, 1, 1) - KVD_SHUF(u, 3, 3, 1, 1) * KVD_SHUF(w, 2, 0, 0, 2),
            KVD_SHUF(u, 3, 2, 1, 0) * KVD_SHUF(w, 1, 0, 3, 2) - KVD_SHUF(u, 1, 0, 3, 2) * KVD_SHUF(w, 3, 2, 1, 0),
            KVD_SHUF(u, 1, 3, 3, 1) * KVD_SHUF(w, 2, 2, 0, 0) - KVD_SHUF(u, 2, 2, 0, 0) * KVD_SHUF(w, 1, 3, 3, 1)};
}

// Lane c: x[p] K(q, s) - x[q] K(p, s) + x[s] K(p, q) over the columns p < q < s other than c,
// with the sign (-1)^c folded into the order of each minor.
[[gnu::always_inline]] inline v4 expand(v4 x, const Minors &k) {
    return KVD_SHUF(x, 1, 2, 3, 0) * k.k1 + KVD_SHUF(x, 2, 3, 0, 1) * k.k2 + KVD_SHUF(x, 3, 0, 1, 2) * k.k3;
}

[[gnu::always_inline]] inline Cofactors cofactors(const Cols &m) {
    const v4 c0 = m.c[0], c1 = m.c[1], c2 = m.c[2], c3 = m.c[3];
    // Transpose: the rows of M as vectors, so that each row's cofactors come out as one column
    // of the inverse.
    const v4 t0 = __builtin_shufflevector(c0, c1, 0, 4, 1, 5), t1 = __builtin_shufflevector(c0, c1, 2, 6, 3, 7);
    const v4 t2 = __builtin_shufflevector(c2, c3, 0, 4, 1, 5), t3 = __builtin_shufflevector(c2, c3, 2, 6, 3, 7);
    const v4 r0 = __builtin_shufflevector(t0, t2, 0, 1, 4, 5), r1 = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    const v4 r2 = __builtin_shufflevector(t1, t3, 0, 1, 4, 5), r3 = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
    Cofactors c;
    const Minors low = minors(r2, r3), high = minors(r0, r1);
    c.row[0] = expand(r1, low);
    c.row[1] = -expand(r0, low);
    c.row[2] = expand(r3, high);
    c.row[3] = -expand(r2, high);
    // Expanded along the first row.
    const v4 p = r0 * c.row[0];
    c.det = p[0] + p[1] + p[2] + p[3];
    return c;
}

// Only a determinant that is not a normal float (zero included) is replaced by 1e-5: a singular
// matrix still gives a finite adjugate times 100000, and every invertible one, however small its
// scale, its true inverse.
[[gnu::always_inline]] inline Cols inverse(const Cols &m) {
    const Cofactors c = cofactors(m);
    const float det = std::fabs(c.det) < FLT_MIN ? 1e-5f : c.det;
    const float f = 1.0f / det;
    return {{c.row[0] * f, c.row[1] * f, c.row[2] * f, c.row[3] * f}};
}

#undef KVD_SHUF

} // namespace kvd::spatial::simd
