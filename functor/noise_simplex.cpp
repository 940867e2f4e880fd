// Simplex noise for one to four coordinates: the skewed lattice's simplex around the point, a
// radial kernel times the dot product of each corner's gradient with the offset to it.
#include <cmath>

#include "functor/noise_internal.h"
#include "kvd_error.h"
#include "kvd_rand.h"

extern "C" {

// Each direction has one zero and two components of 1 or -1. build_dirs copies only the first two
// components for one or two coordinates, so there the first eight rows become the four axis
// directions, each twice, and the last four the diagonals.
const int32_t kvd_functor_noise_simplex_grad3[12][3] = {
    {0, 1, 1}, {0, 1, -1}, {0, -1, 1}, {0, -1, -1}, {1, 0, 1}, {1, 0, -1},
    {-1, 0, 1}, {-1, 0, -1}, {1, 1, 0}, {1, -1, 0}, {-1, 1, 0}, {-1, -1, 0},
};

// One zero and three components of 1 or -1: four places for the zero times eight sign patterns
// makes 32 rows, which is why dim4 takes its hash modulo 32 and not 12.
const int32_t kvd_functor_noise_simplex_grad4[32][4] = {
    {0, 1, 1, 1},   {0, 1, 1, -1},   {0, 1, -1, 1},   {0, 1, -1, -1},  {0, -1, 1, 1},   {0, -1, 1, -1},
    {0, -1, -1, 1}, {0, -1, -1, -1}, {1, 0, 1, 1},    {1, 0, 1, -1},   {1, 0, -1, 1},   {1, 0, -1, -1},
    {-1, 0, 1, 1},  {-1, 0, 1, -1},  {-1, 0, -1, 1},  {-1, 0, -1, -1}, {1, 1, 0, 1},    {1, 1, 0, -1},
    {1, -1, 0, 1},  {1, -1, 0, -1},  {-1, 1, 0, 1},   {-1, 1, 0, -1},  {-1, -1, 0, 1},  {-1, -1, 0, -1},
    {1, 1, 1, 0},   {1, 1, -1, 0},   {1, -1, 1, 0},   {1, -1, -1, 0},  {-1, 1, 1, 0},   {-1, 1, -1, 0},
    {-1, -1, 1, 0}, {-1, -1, -1, 0},
};

}  // extern "C"

namespace {

using namespace kvd::functor;
using namespace kvd::functor::noise;
namespace kit = kvd::kit;
using X = kvd_functor_noise_simplex;

// The class registration at the end and object_alloc in the constructor are given the same
// address, so both work on this one pointer.
void *g_class_simplex = nullptr;

// The answer of the raw routines when they cannot evaluate: the code 'EROR' as a number.
constexpr double kNoValue = 1163022162.0;

// Bits of x->posted, one per message, so that reporting one does not silence the other. A usable
// count clears both.
constexpr uint32_t kPostedTooMany = 1;
constexpr uint32_t kPostedNone = 2;

template <class F> F factor(const kvd_functor_triple &t) {
    if constexpr (std::is_same_v<F, float>) return t.float32;
    else return t.float64;
}

// One evaluation's view of the tables. P entries are non-negative, so the sums of a masked
// index and an entry stay below twice the size.
template <class F> struct Simplex {
    const int32_t *P;
    uint32_t mask;
    const F *g;  // the packed components, stride per direction
    uint32_t stride;
    F skew, unskew;

    // Masking inside the lookup lets callers add corner steps and earlier entries to an index
    // without wrapping it themselves. It needs a power-of-two table size with mask one less.
    uint32_t at(uint32_t i) const { return uint32_t(P[i & mask]); }
    // i must already be reduced modulo the record count (12 or 32); nothing is checked here.
    const F *dir(uint32_t i) const { return g + i * stride; }

    // t^4 (t squared, then squared again) times the dot product; nothing beyond the kernel.
    static F corner(F t, F dot) {
        if (t < F(0)) return F(0);
        const F t2 = t * t;
        return t2 * t2 * dot;
    }

    // Skews the point to find its cell, then sums the three corners of the triangle holding it.
    // For (1.2, 0.6), s is about 0.659, so the cell is (1, 1), t is about 0.423 and the offset
    // from the first corner is about (0.623, 0.023). x0 is the larger, so the middle corner is one
    // step along x.
    [[gnu::always_inline]] F dim2(F x, F y) const {
        const F G = unskew;
        const F s = (x + y) * skew;
        const int32_t i = floor_cell(x + s), j = floor_cell(y + s);
        // The sum is taken in 64 bits because floor_cell can return values near either end of the
        // 32-bit range, where adding two of them would overflow.
        const F t = F(int64_t(i) + j) * G;
        const F x0 = x - (F(i) - t), y0 = y - (F(j) - t);
        // A tie takes the step along y. On that diagonal both candidate middle corners lie at
        // squared distance 0.5 or more, where the kernel has reached zero, so the choice does not
        // show in the result.
        const int i1 = x0 > y0, j1 = !(x0 > y0);
        // A unit step in the skewed lattice moves the real offset by the step less G on every
        // axis. A corner m steps from the first therefore adds m times G, as the factor 2 below
        // does for the last corner.
        const F x1 = x0 - F(i1) + G, y1 = y0 - F(j1) + G;
        const F x2 = x0 - F(1) + F(2) * G, y2 = y0 - F(1) + F(2) * G;
        // The conversion to unsigned keeps the low bits of negative cells, so cell -1 with a mask
        // of 2047 becomes 2047 and the pattern continues across zero.
        const uint32_t ii = uint32_t(i) & mask, jj = uint32_t(j) & mask;
        // Gradients are picked by nested lookups, the last coordinate innermost. Each corner adds
        // its own step to the masked cell before the lookup, so neighbouring cells agree on the
        // gradient of a corner they share.
        const F *g0 = dir(at(ii + at(jj)) % 12);
        const F *g1 = dir(at(ii + i1 + at(jj + j1)) % 12);
        const F *g2 = dir(at(ii + 1 + at(jj + 1)) % 12);
        const F n0 = corner(F(0.5) - (x0 * x0 + y0 * y0), g0[0] * x0 + g0[1] * y0);
        const F n1 = corner(F(0.5) - (x1 * x1 + y1 * y1), g1[0] * x1 + g1[1] * y1);
        const F n2 = corner(F(0.5) - (x2 * x2 + y2 * y2), g2[0] * x2 + g2[1] * y2);
        // The factor stretches the small kernel sums to roughly -1 to 1; dim3 and dim4 have their
        // own factors for the same purpose.
        return F(70) * (n0 + n1 + n2);
    }

    [[gnu::always_inline]] F dim3(F x, F y, F z) const {
        const F G = unskew;
        const F s = (x + y + z) * skew;
        const int32_t i = floor_cell(x + s), j = floor_cell(y + s), k = floor_cell(z + s);
        const F t = F(int64_t(i) + j + k) * G;
        const F x0 = x - (F(i) - t), y0 = y - (F(j) - t), z0 = z - (F(k) - t);
        int i1, j1, k1, i2, j2, k2;
        // Sorts the offsets to find the path from the first corner to the last: the second corner
        // steps along the largest offset, the third along the two largest. Offsets (0.3, 0.1, 0.2)
        // reach the second case, giving (1, 0, 0) and then (1, 0, 1).
        if (x0 >= y0) {
            if (y0 >= z0) i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
            else if (x0 >= z0) i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 0, k2 = 1;
            else i1 = 0, j1 = 0, k1 = 1, i2 = 1, j2 = 0, k2 = 1;
        } else {
            if (y0 < z0) i1 = 0, j1 = 0, k1 = 1, i2 = 0, j2 = 1, k2 = 1;
            else if (x0 < z0) i1 = 0, j1 = 1, k1 = 0, i2 = 0, j2 = 1, k2 = 1;
            else i1 = 0, j1 = 1, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
        }
        const F x1 = x0 - F(i1) + G, y1 = y0 - F(j1) + G, z1 = z0 - F(k1) + G;
        const F x2 = x0 - F(i2) + F(2) * G, y2 = y0 - F(j2) + F(2) * G, z2 = z0 - F(k2) + F(2) * G;
        const F x3 = x0 - F(1) + F(3) * G, y3 = y0 - F(1) + F(3) * G, z3 = z0 - F(1) + F(3) * G;
        const uint32_t ii = uint32_t(i) & mask, jj = uint32_t(j) & mask, kk = uint32_t(k) & mask;
        auto grad = [&](int a, int b, int c) { return dir(at(ii + a + at(jj + b + at(kk + c))) % 12); };
        const F *g0 = grad(0, 0, 0), *g1 = grad(i1, j1, k1), *g2 = grad(i2, j2, k2), *g3 = grad(1, 1, 1);
        auto n = [](F dx, F dy, F dz, const F *gr) {
            return corner(F(0.6) - (dx * dx + dy * dy + dz * dz), gr[0] * dx + gr[1] * dy + gr[2] * dz);
        };
        return F(32) * (n(x0, y0, z0, g0) + n(x1, y1, z1, g1) + n(x2, y2, z2, g2) + n(x3, y3, z3, g3));
    }

    [[gnu::always_inline]] F dim4(F x, F y, F z, F w) const {
        const F G = unskew;
        const F s = (x + y + z + w) * skew;
        const int32_t i = floor_cell(x + s), j = floor_cell(y + s), k = floor_cell(z + s), l = floor_cell(w + s);
        const F t = F(int64_t(i) + j + k + l) * G;
        const F p0[4] = {x - (F(i) - t), y - (F(j) - t), z - (F(k) - t), w - (F(l) - t)};
        // The corner order from the six comparisons, without a table of the 24 cases.
        const int xy = p0[0] > p0[1], xz = p0[0] > p0[2], xw = p0[0] > p0[3];
        const int yz = p0[1] > p0[2], yw = p0[1] > p0[3], zw = p0[2] > p0[3];
        // Each score counts the coordinates this one outranks. The comparisons are strict and
        // their negations serve the other side, so on a tie the later coordinate ranks higher and
        // ordered values get 0 to 3 once each. Offsets (0.4, 0.1, 0.3, 0.2) score 3, 0, 2, 1.
        const int score[4] = {xy + xz + xw, !xy + yz + yw, !xz + !yz + zw, !xw + !yw + !zw};
        const uint32_t base[4] = {uint32_t(i) & mask, uint32_t(j) & mask, uint32_t(k) & mask, uint32_t(l) & mask};
        F sum = F(0);
        for (int m = 0; m <= 4; m++) {
            int o[4];
            F d[4];
            for (int a = 0; a < 4; a++) {
                // Corner m has stepped along its m highest-ranked coordinates. With scores 3, 0,
                // 2, 1, corner 1 steps along x, corner 2 along x and z, and corner 3 along x, z
                // and w.
                o[a] = m == 0 ? 0 : m == 4 ? 1 : score[a] >= 4 - m;
                d[a] = p0[a] - F(o[a]) + F(m) * G;
            }
            const F *gr = dir(at(base[0] + o[0] + at(base[1] + o[1] + at(base[2] + o[2] + at(base[3] + o[3])))) % 32);
            const F r = F(0.6) - (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3]);
            sum += corner(r, gr[0] * d[0] + gr[1] * d[1] + gr[2] * d[2] + gr[3] * d[3]);
        }
        return F(27) * sum;
    }
};

// The view from the object's fields, for the raw routines; null when no table fits the routine
// (four coordinates index 32 records).
template <class F> bool view(const X *x, long count, long dim, const void *coords, Simplex<F> *out) {
    // More coordinates than dim are accepted and the extra ones ignored. Nothing is built here:
    // until an evaluation or dir_init has made a direction table, the raw routines have no view.
    if (!x || !coords || count < dim) return false;
    const kvd_functor_noise_dir *g = acquire(x->dirs);
    const int32_t *P = acquire(x->permutations);
    // A table of fewer components than the routine reads, or of 12 records for four
    // coordinates, does not fit.
    if (!g || !P || header_of(g).stride < dim || (dim == 4 && header_of(g).records < 32)) return false;
    const DirHeader &h = header_of(g);
    *out = {P, uint32_t(x->mask), packed<F>(h), uint32_t(h.stride), factor<F>(x->skew), factor<F>(x->unskew)};
    return true;
}

// ---- the gradient table ----

struct Factors {
    double skew, unskew;
};
// For k coordinates the skew is (sqrt(k+1) - 1) / k and the unskew (k + 1 - sqrt(k+1)) / (k(k+1));
// k = 3 gives 1/3 and 2/12. One coordinate gets the factors for two, because dim2 evaluates it.
Factors factors_for(long k) {
    if (k == 3) return {1.0 / 3.0, 1.0 / 6.0};
    if (k == 4) return {(std::sqrt(5.0) - 1.0) / 4.0, (5.0 - std::sqrt(5.0)) / 20.0};
    return {(std::sqrt(3.0) - 1.0) / 2.0, (3.0 - std::sqrt(3.0)) / 6.0};
}

kvd_functor_triple triple(double v) { return {kvd_functor_float64_to_fixed(v), float(v), v}; }

// Under the build lock: the old table is dropped and the generator reseeded first, whatever the
// count; counts other than 1 to 4 leave no table.
kvd_err build_dirs(X *x) {
    // build_dirs_for already holds the lock when it calls this and dir_init does not, so the hold
    // here has to nest.
    kvd::RandBuild hold;
    // free_dirs must be passed, since the block starts at the header in front of the records and
    // the default would free the wrong address.
    replace(x->dirs, static_cast<kvd_functor_noise_dir *>(nullptr), free_dirs);
    kvd_rand_setseed(x->seed);
    const long k = x->dircount;
    if (k < 1 || k > 4) {
        if (first_post(x->posted, kPostedNone))
            kvd_object_error(x, "kvd.noise.simplex: dimcount too high -- max dimcount is 4");
        // No error is returned, so a caller has to look at x->dirs to learn that there is no
        // table.
        return KVD_ERR_NONE;
    }
    const int records = k == 4 ? 32 : 12;
    // dim2 reads two components even for a single coordinate.
    const long used = k == 1 ? 2 : k;
    kvd_functor_noise_dir *d = make_dirs(records, int32_t(k), int32_t(used));
    // x->dirs stays null, so the next evaluation tries the build again.
    if (!d) return KVD_ERR_INVALID_PTR;
    const Factors f = factors_for(k);
    DirHeader &h = header_of(d);
    // Evaluations take the factors from the header, where they always belong to the records beside
    // them. The copies in the object serve the raw routines.
    h.skew = triple(f.skew);
    h.unskew = triple(f.unskew);
    x->skew = h.skew;
    x->unskew = h.unskew;
    for (int r = 0; r < records; r++) {
        for (long j = 0; j < used; j++)
            d[r].float64[j] = k == 4 ? kvd_functor_noise_simplex_grad4[r][j] : kvd_functor_noise_simplex_grad3[r][j];
        copy_components(d[r], used);
    }
    pack_dirs(d);
    // Comes last, so that a reader who sees the pointer also sees finished records, factors and
    // packed copies. The slot was emptied above, which leaves nothing to retire.
    publish(x->dirs, d);
    return KVD_ERR_NONE;
}


// ---- the entry ----

[[gnu::noinline]] void post_count(X *x, long n) {
    // usable_count calls this only for counts outside 1 to 4, so the second branch handles counts
    // below 1.
    if (n >= 5) {
        if (first_post(x->posted, kPostedTooMany))
            kvd_object_error(x, "kvd.noise.simplex: input planecount too high -- max is 4");
    } else if (first_post(x->posted, kPostedNone)) {
        kvd_object_error(x, "kvd.noise.simplex: dimcount too high -- max dimcount is 4");
    }
}
inline bool usable_count(X *x, long n) {
    if (n < 1 || n > 4) {
        post_count(x, n);
        return false;
    }
    clear_posts(x->posted);
    return true;
}

template <class F> [[gnu::always_inline]] inline F simplex_value(X *x, long n, const F *c) {
    // The count is tested first, so a bad one is reported even when c is null.
    if (!usable_count(x, n) || !c) return F(0);
    // ensure_tables also wants the lattice of type F, so an evaluation yields 0 while that table
    // cannot be allocated.
    const int32_t *P = ensure_tables<F>(x);
    if (!P) return F(0);
    // The object holds one direction table at a time: calls that alternate between coordinate
    // counts rebuild it at each change.
    const kvd_functor_noise_dir *g = dirs_for(x, n, build_dirs);
    if (!g) return F(0);
    const DirHeader &h = header_of(g);
    const Simplex<F> s{P, uint32_t(x->mask), packed<F>(h), uint32_t(h.stride), factor<F>(h.skew), factor<F>(h.unskew)};
    F v;
    switch (n) {
    case 1:
    // A single coordinate is evaluated along the line y = 0 of the two-coordinate noise.
    case 2: v = s.dim2(c[0], n == 2 ? c[1] : F(0)); break;
    case 3: v = s.dim3(c[0], c[1], c[2]); break;
    default: v = s.dim4(c[0], c[1], c[2], c[3]); break;
    }
    // v * 0.5 is exact, so this is the fused v * 0.5 + 0.5 without a call to fma.
    if (!x->sign) v = v * F(0.5) + F(0.5);
    // Applied after the mapping: -0.4 becomes 0.4 with sign and abs both set, but 0.3 with sign
    // off, where abs has nothing left to flip.
    return absolute(v, x->abs);
}

}  // namespace

extern "C" {

KVD_EXPORT X *kvd_functor_noise_simplex_new(void) {
    auto *x = static_cast<X *>(kit::object_alloc(&g_class_simplex));
    if (!x) return nullptr;
    // The factor doubles the default, giving 2048 entries and a mask of 2047.
    set_defaults(x, 2);
    // A failed allocation does not fail creation; the evaluators retry the absent tables. The
    // direction table waits for the first coordinate count.
    rebuild_tables(x);
    return x;
}

KVD_EXPORT kvd_err kvd_functor_noise_simplex_free(X *x) {
    if (!x) return KVD_ERR_NONE;
    free_tables(x);
    // Freed at once and not retired, so no evaluation may still be running on this object.
    free_dirs(x->dirs);
    x->dirs = nullptr;
    return KVD_ERR_NONE;
}

KVD_EXPORT kvd_err kvd_functor_noise_simplex_recalc(X *) { return KVD_ERR_NONE; }

// Builds for the count already in x->dircount, whereas an evaluation first sets that field to its
// own count.
KVD_EXPORT kvd_err kvd_functor_noise_simplex_dir_init(X *x) {
    if (!x) return KVD_ERR_INVALID_PTR;
    return build_dirs(x);
}

KVD_EXPORT double kvd_functor_noise_simplex_eval_float64(X *x, long n, const double *c) {
    return simplex_value(x, n, c);
}
KVD_EXPORT float kvd_functor_noise_simplex_eval_float32(X *x, long n, const float *c) {
    return simplex_value(x, n, c);
}
// Through float32; the count is tested before anything is converted.
KVD_EXPORT int32_t kvd_functor_noise_simplex_eval_fixed(X *x, long n, const int32_t *c) {
    if (!usable_count(x, n) || !c) return 0;
    float local[4];
    for (long i = 0; i < n; i++) local[i] = kvd_functor_fixed_to_float32(c[i]);
    return kvd_functor_float32_to_fixed(simplex_value(x, n, local));
}

// The raw routines return the bare sum, without the sign and abs handling, and never rebuild a
// table. In float32 the failure value rounds to 1163022208, so compare against the converted
// constant.
#define SIMPLEX_RAW(F, name, D, ...)                                                    \
    KVD_EXPORT F kvd_functor_noise_simplex_eval_##name##_dim##D(X *x, long n, const F *c) { \
        Simplex<F> s;                                                                   \
        if (!view(x, n, D, c, &s)) return F(kNoValue);                                  \
        return s.dim##D(__VA_ARGS__);                                                   \
    }
SIMPLEX_RAW(float, float32, 2, c[0], c[1])
SIMPLEX_RAW(float, float32, 3, c[0], c[1], c[2])
SIMPLEX_RAW(float, float32, 4, c[0], c[1], c[2], c[3])
SIMPLEX_RAW(double, float64, 2, c[0], c[1])
SIMPLEX_RAW(double, float64, 3, c[0], c[1], c[2])
SIMPLEX_RAW(double, float64, 4, c[0], c[1], c[2], c[3])

}  // extern "C"

// abs and sign are applied to each result and need no rebuild. seed and tablesize rebuild the
// permutations and lattice but leave the directions, which depend on neither. A tablesize of 1000
// rounds up to 1024 and is doubled to 2048.
KVD_NOISE_FLAG(simplex, abs)
KVD_NOISE_FLAG(simplex, sign)
KVD_NOISE_SETTER(simplex, seed, set_seed(x, argc, argv))
KVD_NOISE_SETTER(simplex, tablesize, set_tablesize(x, argc, argv, 2))

namespace {
const Attr kAttrs[] = {KVD_NOISE_ATTR(simplex, abs), KVD_NOISE_ATTR(simplex, sign), KVD_NOISE_ATTR(simplex, seed),
                       KVD_NOISE_ATTR(simplex, tablesize)};
}  // namespace

KVD_NOISE_INIT(simplex, "simplex", kAttrs, {}, &g_class_simplex)
