// Matrices: storage and element access, arithmetic, the product, transposes and the 3 x 3
// determinant and inverse, each written once over the size and exported for both. The 4 x 4
// product and inverse are in mat4_fast.cpp.
#include <cmath>

#include "kvd_mat.h"
#include "spatial/mat_ops.h"

using namespace kvd::spatial;

namespace {

// Side length of the matrix; a type without exactly 9 elements is taken as 4 x 4.
template <class M>
constexpr unsigned long kN = kDim<M> == 9 ? 3 : 4;

// Elements are stored column by column, so row r, column c sits at e[r + n * c]: in a 3 x 3 matrix
// rows[0][1] goes to e[3]. Everything is gathered in e before m is written, so the rows may point
// into m itself.
template <class M>
M *from_rows(M *m, float *const *rows) {
    Comps<M> e;
    for (unsigned long r = 0; r < kN<M>; ++r)
        for (unsigned long c = 0; c < kN<M>; ++c) e[r + kN<M> * c] = rows[r][c];
    return store(m, e);
}

// The reverse of from_rows, reading from a copy, so writing through rows cannot disturb elements
// still to be read. The caller supplies n row pointers with room for n floats each.
template <class M>
const M *to_rows(const M *m, float *const *rows) {
    const Comps<M> e = load(m);
    for (unsigned long r = 0; r < kN<M>; ++r)
        for (unsigned long c = 0; c < kN<M>; ++c) rows[r][c] = e[r + kN<M> * c];
    return m;
}

// Rows and columns are stepped through with a stride: 1 along a column, n along a row.
template <class M, class V>
V *get_line(V *out, unsigned long i, const M *m, unsigned long first, unsigned long step) {
    // A negative index from the exported functions arrives here as a huge unsigned value, so this
    // one test covers both ends. The value of first is then meaningless but never used, and out
    // stays as it was.
    if (i >= kN<M>) return out;
    const Comps<M> e = load(m);
    Comps<V> v;
    // In a 3 x 3 matrix, row 1 has first = 1 and step = 3 and reads e[1], e[4], e[7]; column 1 has
    // first = 3 and step = 1 and reads e[3], e[4], e[5]. V must have as many components as the
    // matrix has rows.
    for (unsigned long k = 0; k < kN<M>; ++k) v[k] = e[first + step * k];
    return store(out, v);
}

template <class M, class V>
M *set_line(M *m, unsigned long i, const V *in, unsigned long first, unsigned long step) {
    if (i >= kN<M>) return m;
    // The whole matrix is loaded and stored back, so the elements off the line keep their values.
    // An index out of range returns earlier with m unchanged.
    Comps<M> e = load(m);
    const Comps<V> v = load(in);
    for (unsigned long k = 0; k < kN<M>; ++k) e[first + step * k] = v[k];
    return store(m, e);
}

template <class M>
float get_coord(const M *m, long row, long col) {
    // The casts turn negative indices into huge values, so one comparison each is enough. Row and
    // column are checked separately because a bad pair can still give a valid offset: row 3,
    // column 0 of a 3 x 3 matrix would read e[3], which is row 0, column 1. Out of range reads as
    // 0.
    const auto r = static_cast<unsigned long>(row), c = static_cast<unsigned long>(col);
    return r < kN<M> && c < kN<M> ? m->e[r + kN<M> * c] : 0.0f;
}

template <class M>
M *transposed(M *out, const M *m) {
    // The copy lets out be m itself, which the in-place transpose relies on; swapping directly in
    // m would overwrite elements before they were read.
    const Comps<M> e = load(m);
    Comps<M> t;
    for (unsigned long r = 0; r < kN<M>; ++r)
        for (unsigned long c = 0; c < kN<M>; ++c) t[c + kN<M> * r] = e[r + kN<M> * c];
    return store(out, t);
}

// (a b)[r + nc] = sum over k of a[r + nk] b[k + nc], in k order.
template <class M>
M *product(M *out, const M *a, const M *b) {
    constexpr unsigned long n = kN<M>;
    // Both operands are copied first, so out may be either of them: from_euler multiplies into its
    // own left operand. Column c of the result is a applied to column c of b, so on column vectors
    // b acts first.
    const Comps<M> x = load(a), y = load(b);
    Comps<M> p;
    for (unsigned long c = 0; c < n; ++c)
        for (unsigned long r = 0; r < n; ++r) {
            // Starting from the first term instead of 0 keeps a sum of negative zeros negative.
            float s = x[r] * y[n * c];
            for (unsigned long k = 1; k < n; ++k) s += x[r + n * k] * y[k + n * c];
            p[r + n * c] = s;
        }
    return store(out, p);
}

} // namespace

// Defines the functions both sizes share: P is the name prefix, M the matrix type, V the vector
// for one row or column and S the suffix of the row-pointer functions. V must match the side of M.
// The row and column functions pass i twice, once as the unsigned index that get_line and set_line
// check and once to work out the first element. The accumulating and in-place forms reuse the
// general ones with the result as an operand.
#define KVD_MAT_DEFINE_COMMON(P, M, V, S)                                                      \
    KVD_EXPORT M *P##_assign(M *dst, const M *src) {                                           \
        if (dst != src) *dst = *src;                                                            \
        return dst;                                                                             \
    }                                                                                           \
    KVD_EXPORT M *P##_from_array(M *m, const float *a) { return copy_from(m, a); }             \
    KVD_EXPORT const M *P##_to_array(const M *m, float *a) { return copy_to(m, a); }           \
    KVD_EXPORT M *P##_from_array##S(M *m, float *const *rows) { return from_rows(m, rows); }   \
    KVD_EXPORT const M *P##_to_array##S(const M *m, float *const *rows) {                      \
        return to_rows(m, rows);                                                                \
    }                                                                                           \
    KVD_EXPORT V *P##_get_row(V *out, long i, const M *m) {                                    \
        return get_line(out, static_cast<unsigned long>(i), m, i, kN<M>);                       \
    }                                                                                           \
    KVD_EXPORT M *P##_set_row(M *m, long i, const V *v) {                                      \
        return set_line(m, static_cast<unsigned long>(i), v, i, kN<M>);                         \
    }                                                                                           \
    KVD_EXPORT V *P##_get_col(V *out, long i, const M *m) {                                    \
        return get_line(out, static_cast<unsigned long>(i), m, kN<M> * i, 1);                   \
    }                                                                                           \
    KVD_EXPORT M *P##_set_col(M *m, long i, const V *v) {                                      \
        return set_line(m, static_cast<unsigned long>(i), v, kN<M> * i, 1);                     \
    }                                                                                           \
    KVD_EXPORT float P##_get_coord(const M *m, long row, long col) {                           \
        return get_coord(m, row, col);                                                          \
    }                                                                                           \
    KVD_EXPORT M *P##_add(M *out, const M *a, const M *b) {                                    \
        return zip(out, a, b, [](float x, float y) { return x + y; });                          \
    }                                                                                           \
    KVD_EXPORT M *P##_accum_add(M *a, const M *b) { return P##_add(a, a, b); }                 \
    KVD_EXPORT M *P##_negate(M *m) {                                                           \
        return map(m, m, [](float c) { return -c; });                                           \
    }                                                                                           \
    KVD_EXPORT M *P##_transpose(M *m) { return transposed(m, m); }                             \
    KVD_EXPORT M *P##_get_transpose(M *out, const M *m) { return transposed(out, m); }

extern "C" {

// S is pasted onto the name, giving for example kvd_mat3_from_array3x3.
KVD_MAT_DEFINE_COMMON(kvd_mat3, kvd_mat3, kvd_vec3, 3x3)
KVD_MAT_DEFINE_COMMON(kvd_mat4, kvd_mat4, kvd_vec4, 4x4)

KVD_EXPORT kvd_mat3 *kvd_mat3_mult(kvd_mat3 *out, const kvd_mat3 *a, const kvd_mat3 *b) {
    return product(out, a, b);
}

// The arguments follow storage order, so e0, e1, e2 are the first column, not the first row.
KVD_EXPORT void kvd_mat3_from_coords(kvd_mat3 *m, float e0, float e1, float e2, float e3, float e4,
                                     float e5, float e6, float e7, float e8) {
    *m = {{e0, e1, e2, e3, e4, e5, e6, e7, e8}};
}

KVD_EXPORT const kvd_mat3 *kvd_mat3_to_coords(const kvd_mat3 *m, float *e0, float *e1, float *e2,
                                              float *e3, float *e4, float *e5, float *e6,
                                              float *e7, float *e8) {
    // Every pointer is written through, so none may be null; if two are equal, the later element
    // stays.
    float *const p[] = {e0, e1, e2, e3, e4, e5, e6, e7, e8};
    for (int i = 0; i < 9; ++i) *p[i] = m->e[i];
    return m;
}

KVD_EXPORT kvd_mat3 *kvd_mat3_accum_sub(kvd_mat3 *a, const kvd_mat3 *b) {
    return zip(a, a, b, [](float x, float y) { return x - y; });
}

KVD_EXPORT kvd_mat3 *kvd_mat3_accum_scale(kvd_mat3 *m, float s) {
    return map(m, m, [s](float c) { return c * s; });
}

KVD_EXPORT float kvd_mat3_determinant(const kvd_mat3 *m) {
    const float *e = m->e;
    // Expanded along e[0], e[1], e[2], the first column in storage. Reading them as a row would
    // give the same value, since a transpose has the same determinant.
    return e[0] * (e[4] * e[8] - e[5] * e[7]) - e[1] * (e[3] * e[8] - e[5] * e[6]) +
           e[2] * (e[3] * e[7] - e[4] * e[6]);
}

KVD_EXPORT kvd_mat3 *kvd_mat3_get_inverse(kvd_mat3 *out, const kvd_mat3 *m) {
    const Mat9 e = load(m);
    // The adjugate, already transposed and in storage order, so it needs only a division by the
    // determinant.
    Mat9 adj = {e[4] * e[8] - e[5] * e[7], e[2] * e[7] - e[1] * e[8], e[1] * e[5] - e[2] * e[4],
                      e[5] * e[6] - e[3] * e[8], e[0] * e[8] - e[2] * e[6], e[2] * e[3] - e[0] * e[5],
                      e[3] * e[7] - e[4] * e[6], e[1] * e[6] - e[0] * e[7], e[0] * e[4] - e[1] * e[3]};
    // First row of m times first column of adj, which reuses the cofactors. For a diagonal of 2,
    // 4, 5, det = 2 * 20 = 40, and the adjugate's diagonal 20, 10, 8 becomes 0.5, 0.25, 0.2.
    const float det = e[0] * adj[0] + e[3] * adj[1] + e[6] * adj[2];
    // m must be invertible: unlike the 4 x 4 inverse, no substitute replaces a zero determinant,
    // and f becomes infinite.
    const float f = 1.0f / det;
    for (float &c : adj) c *= f;
    return store(out, adj);
}

KVD_EXPORT void kvd_mat4_identity(kvd_mat4 *m) { *m = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}; }

// Storage order again: e12 to e15 form the last column, where the look-at matrix keeps its
// translation.
KVD_EXPORT void kvd_mat4_from_coords(kvd_mat4 *m, float e0, float e1, float e2, float e3, float e4,
                                     float e5, float e6, float e7, float e8, float e9, float e10,
                                     float e11, float e12, float e13, float e14, float e15) {
    *m = {{e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15}};
}

KVD_EXPORT const kvd_mat4 *kvd_mat4_to_coords(const kvd_mat4 *m, float *e0, float *e1, float *e2,
                                              float *e3, float *e4, float *e5, float *e6,
                                              float *e7, float *e8, float *e9, float *e10,
                                              float *e11, float *e12, float *e13, float *e14,
                                              float *e15) {
    // The order of this table ties each argument to its element; all 16 pointers must be valid.
    float *const p[] = {e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15};
    for (int i = 0; i < 16; ++i) *p[i] = m->e[i];
    return m;
}

} // extern "C"
