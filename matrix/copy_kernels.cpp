// The four two-dimensional copy kernels, one per destination type. Each prepares its working values
// and runs the plain loop of copy_kernels.h, unless the layout has one of the fast loops below:
// converting whole rows at unit scale, moving 4-byte cells of char images as words with nearest
// sampling, and the two-pass bilinear resampling of char images. A fast loop runs only when the
// source and destination bytes are disjoint, since the plain loop's order decides what an
// overlapping copy reads. Every loop is written in blocks of fixed length so that the compiler
// vectorises it even under its cheapest cost model; each has an AVX2 twin chosen at run time.
#include <bit>

#include "copy_kernels.h"
#include "kvd_matrix_copy.h"
#include "runtime/cpu_features.h"

using namespace kvd_copy;

namespace {

#if defined(__GNUC__) && !defined(__clang__)
#define KVD_COPY_IVDEP _Pragma("GCC ivdep")
#else
#define KVD_COPY_IVDEP
#endif

#if defined(__x86_64__) || defined(__i386__)
#define KVD_COPY_AVX2 1
#endif

// A 4-byte cell of a char image, read and written in place without alignment or aliasing rules.
typedef uint32_t cell32 __attribute__((may_alias, aligned(1)));

// The char-to-float tables hold c/255 rounded once. Arithmetic gives the same bits and vectorises
// where a table lookup does not. For float32: c/255 = c 257/65535 = x (1 + 2^-16 + 2^-32 + ...) with
// x = c 257 2^-16 exact, and x + x (2^-16 + 2^-32) already rounds to the table's value for every c,
// in four single-precision operations per eight lanes (a division would be exact too, but several
// times slower). For float64 the division. The compiled loops are checked against the tables once
// (formulas_match_tables, below), so a compiler that contracts or reorders cannot change a bit.
inline float char_to_float32(uint8_t c) {
    const float x = float(c) * (257.0f / 65536.0f);
    return x + x * (1.0f / 65536.0f + 1.0f / 4294967296.0f);
}
inline double char_to_float64(uint8_t c) { return double(c) / 255.0; }

template <class D, class S, bool Formula> inline D fast_convert(S s) {
    if constexpr (Formula && std::is_same_v<S, uint8_t> && std::is_same_v<D, float>) return char_to_float32(s);
    else if constexpr (Formula && std::is_same_v<S, uint8_t> && std::is_same_v<D, double>) return char_to_float64(s);
    else return convert<D, S>(s);
}

// ---- where a fast loop may run ----

void widen(intptr_t &lo, intptr_t &hi, intptr_t a, intptr_t b) {
    lo += a < b ? a : b;
    hi += a < b ? b : a;
}

// The byte ranges the plain loop may touch do not meet.
bool disjoint(const Plan &pl, long ds, long ss) {
    intptr_t dlo = intptr_t(pl.dbase), dhi = dlo;
    widen(dlo, dhi, 0, (pl.dspan[1] - 1) * pl.drow);
    widen(dlo, dhi, 0, (pl.dspan[0] - 1) * pl.dcol * ds);
    dhi += pl.pd * ds;
    const Axis &ax = pl.ax[0], &ay = pl.ax[1];
    intptr_t slo = intptr_t(pl.sbase), shi = slo;
    widen(slo, shi, ay.lo * pl.srow, ay.hi * pl.srow);
    widen(slo, shi, ax.lo * pl.scol * ss, ax.hi * pl.scol * ss);
    shi += pl.ps * ss;
    return dhi <= slo || shi <= dlo;
}

// Whole elements at their natural alignment on both sides.
template <class D, class S> bool aligned(const Plan &pl) {
    auto ok = [](uintptr_t v, uintptr_t a) { return v % a == 0; };
    return ok(uintptr_t(pl.dbase), alignof(D)) && ok(uintptr_t(pl.sbase), alignof(S)) &&
           ok(uintptr_t(pl.drow), sizeof(D)) && ok(uintptr_t(pl.srow), sizeof(S));
}

// Equal plane counts, the identity plane table, cells packed side by side on both sides: a row is
// one contiguous run of planes times columns elements.
bool packed_identity(const Plan &pl) {
    if (pl.ps != pl.pd || pl.dcol != pl.pd || pl.scol != pl.ps) return false;
    for (long p = 0; p < pl.pd; p++)
        if (pl.table[p] != p) return false;
    return true;
}

bool table_is(const Plan &pl, const int (&want)[4]) {
    for (int p = 0; p < 4; p++)
        if (pl.table[p] != want[p]) return false;
    return true;
}

// ---- the loop bodies ----

constexpr long kBlock = 32;   // elements per vectorised block
constexpr long kChunk = 256;  // destination columns per pass of the resampling loops

template <class D, class S, bool Formula>
[[gnu::always_inline]] inline void convert_run(long n, const S *__restrict s, D *__restrict d) {
    long i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        KVD_COPY_IVDEP
        for (long j = 0; j < kBlock; j++) d[i + j] = fast_convert<D, S, Formula>(s[i + j]);
    }
    for (; i < n; i++) d[i] = fast_convert<D, S, Formula>(s[i]);
}

template <class D, class S, bool Formula> [[gnu::always_inline]] inline void unit_rows(const Plan &pl) {
    const long n = pl.pd * pl.dspan[0];
    for (long y = 0; y < pl.dspan[1]; y++) {
        const S *s = reinterpret_cast<const S *>(pl.sbase + y * pl.srow);
        D *d = reinterpret_cast<D *>(pl.dbase + y * pl.drow);
        if constexpr (std::is_same_v<D, S>) memcpy(d, s, size_t(n) * sizeof(D));
        else convert_run<D, S, Formula>(n, s, d);
    }
}

template <bool Reverse> inline uint32_t word(uint32_t v) {
    if constexpr (Reverse) return __builtin_bswap32(v);
    else return v;
}

// Nearest sampling of char images whose cells are 4 bytes on both sides, with plane table
// (0, 1, 2, 3) or, reversed, (3, 2, 1, 0). Column indices are computed once per pass of columns.
template <bool Reverse> [[gnu::always_inline]] inline void nearest_cells(const Plan &pl) {
    const Axis &ax = pl.ax[0], &ay = pl.ax[1];
    const bool rowcopy = ax.step == 1.0;  // source column x for destination column x
    int32_t ix[kChunk];
    for (long x0 = 0; x0 < pl.dspan[0]; x0 += kChunk) {
        const long n = pl.dspan[0] - x0 < kChunk ? pl.dspan[0] - x0 : kChunk;
        if (!rowcopy) {
            int64_t px = fixed_start(ax) + x0 * int64_t(ax.fstep);
            for (long i = 0; i < n; i++, px += ax.fstep) ix[i] = int32_t(clampl(long(px >> 16), ax.lo, ax.hi));
        }
        int64_t py = fixed_start(ay);
        for (long y = 0; y < pl.dspan[1]; y++, py += ay.fstep) {
            const long sy = clampl(long(py >> 16), ay.lo, ay.hi);
            const cell32 *s = reinterpret_cast<const cell32 *>(pl.sbase + sy * pl.srow);
            cell32 *d = reinterpret_cast<cell32 *>(pl.dbase + y * pl.drow) + x0;
            if (rowcopy) {
                s += x0;
                if constexpr (!Reverse) {
                    memcpy(d, s, size_t(n) * 4);
                } else {
                    long i = 0;
                    for (; i + kBlock <= n; i += kBlock) {
                        KVD_COPY_IVDEP
                        for (long j = 0; j < kBlock; j++) d[i + j] = word<true>(s[i + j]);
                    }
                    for (; i < n; i++) d[i] = word<true>(s[i]);
                }
                continue;
            }
            long i = 0;
            for (; i + kBlock <= n; i += kBlock) {
                KVD_COPY_IVDEP
                for (long j = 0; j < kBlock; j++) d[i + j] = word<Reverse>(s[ix[i + j]]);
            }
            for (; i < n; i++) d[i] = word<Reverse>(s[ix[i]]);
        }
    }
}

// Bilinear fixed-point sampling of char images with 4-byte cells and the identity plane table, in
// two passes: each source row that a destination row needs is interpolated across once (and kept
// while the next destination row needs it too), then two such rows are blended. The integer sum
// (s00 w0x + s10 w1x) w0y + (s01 w0x + s11 w1x) w1y is the four-term sum of the definition.
struct Columns {
    int32_t o0[kChunk], o1[kChunk];  // byte offsets of the two cells within a source row
    uint32_t w0[kChunk], w1[kChunk];
};
using Across = uint32_t[4][kChunk];  // one source row interpolated across, plane by plane

[[gnu::always_inline]] inline void across_one(const Columns &c, const char *row, Across &out, long k) {
    uint32_t a = *reinterpret_cast<const cell32 *>(row + c.o0[k]);
    uint32_t b = *reinterpret_cast<const cell32 *>(row + c.o1[k]);
    for (int p = 0; p < 4; p++) out[p][k] = ((a >> 8 * p) & 255) * c.w0[k] + ((b >> 8 * p) & 255) * c.w1[k];
}

[[gnu::always_inline]] inline void across(const Columns &c, const char *row, Across &out, long n) {
    long i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        KVD_COPY_IVDEP
        for (long j = 0; j < kBlock; j++) across_one(c, row, out, i + j);
    }
    for (; i < n; i++) across_one(c, row, out, i);
}

[[gnu::always_inline]] inline void blend_one(const Across &hb, const Across &hn, uint32_t w0, uint32_t w1,
                                             cell32 *d, long k) {
    uint32_t v = 0;
    for (int p = 0; p < 4; p++) v |= ((hb[p][k] * w0 + hn[p][k] * w1) >> 16) << 8 * p;
    d[k] = v;
}

[[gnu::always_inline]] inline void blend(const Across &hb, const Across &hn, uint32_t w0, uint32_t w1, cell32 *d,
                                         long n) {
    long i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        KVD_COPY_IVDEP
        for (long j = 0; j < kBlock; j++) blend_one(hb, hn, w0, w1, d, i + j);
    }
    for (; i < n; i++) blend_one(hb, hn, w0, w1, d, i);
}

[[gnu::always_inline]] inline void bilinear_cells(const Plan &pl) {
    const Axis &ax = pl.ax[0], &ay = pl.ax[1];
    Columns c;
    Across h[2];
    for (long x0 = 0; x0 < pl.dspan[0]; x0 += kChunk) {
        const long n = pl.dspan[0] - x0 < kChunk ? pl.dspan[0] - x0 : kChunk;
        int64_t px = x0 * int64_t(ax.fstep);
        for (long i = 0; i < n; i++, px += ax.fstep) {
            FixedSample sx = fixed_sample(ax, px);
            c.o0[i] = int32_t(sx.b * 4);
            c.o1[i] = int32_t(sx.n * 4);
            c.w0[i] = sx.w0;
            c.w1[i] = sx.w1;
        }
        long held[2] = {ay.lo - 1, ay.lo - 1};  // no row yet
        int64_t py = 0;
        for (long y = 0; y < pl.dspan[1]; y++, py += ay.fstep) {
            FixedSample sy = fixed_sample(ay, py);
            int slot[2];
            const long want[2] = {sy.b, sy.n};
            for (int k = 0; k < 2; k++) {
                const long r = want[k];
                if (held[0] == r || held[1] == r) {
                    slot[k] = held[0] == r ? 0 : 1;
                    continue;
                }
                // Keep the row the other sample needs.
                slot[k] = held[0] == want[1 - k] ? 1 : 0;
                across(c, pl.sbase + r * pl.srow, h[slot[k]], n);
                held[slot[k]] = r;
            }
            blend(h[slot[0]], h[slot[1]], sy.w0, sy.w1, reinterpret_cast<cell32 *>(pl.dbase + y * pl.drow) + x0, n);
        }
    }
}

// ---- the fast loops, plain and AVX2 ----

enum class Fast { Unit, UnitFormula, Nearest, NearestReversed, Bilinear };

template <class D, class S, Fast F> [[gnu::always_inline]] inline void fast_body(const Plan &pl) {
    if constexpr (F == Fast::Unit) unit_rows<D, S, false>(pl);
    else if constexpr (F == Fast::UnitFormula) unit_rows<D, S, true>(pl);
    else if constexpr (F == Fast::Nearest) nearest_cells<false>(pl);
    else if constexpr (F == Fast::NearestReversed) nearest_cells<true>(pl);
    else bilinear_cells(pl);
}

template <class D, class S, Fast F> [[gnu::noinline]] void fast_plain(const Plan &pl) { fast_body<D, S, F>(pl); }
#ifdef KVD_COPY_AVX2
template <class D, class S, Fast F> [[gnu::noinline, gnu::target("avx2")]] void fast_avx2(const Plan &pl) {
    fast_body<D, S, F>(pl);
}
#endif

template <class D, class S, Fast F> void fast(const Plan &pl) {
#ifdef KVD_COPY_AVX2
    if (kvd::cpu::avx2) return fast_avx2<D, S, F>(pl);
#endif
    fast_plain<D, S, F>(pl);
}

// The formula loops, run on every char value, give the tables' bits.
template <class D> bool formula_matches(const D *table) {
    uint8_t in[256];
    D out[256];
    for (int c = 0; c < 256; c++) in[c] = uint8_t(c);
    Plan p;
    p.pd = p.ps = p.dcol = p.scol = 1;
    p.dspan[0] = 256;
    p.dspan[1] = 1;
    p.sbase = reinterpret_cast<const char *>(in);
    p.dbase = reinterpret_cast<char *>(out);
    fast<D, uint8_t, Fast::UnitFormula>(p);
    return memcmp(out, table, sizeof out) == 0;
}

bool formulas_match_tables() {
    static const bool same = formula_matches<float>(_c2ftab) && formula_matches<double>(_c2dtab);
    return same;
}

// Runs a fast loop when one fits, else answers false.
template <class D, class S> bool try_fast(const Plan &pl) {
    if (!disjoint(pl, long(sizeof(D)), long(sizeof(S)))) return false;
    if (pl.path == Path::Unit) {
        if (!packed_identity(pl) || !aligned<D, S>(pl)) return false;
        constexpr bool from_char_to_float = std::is_same_v<S, uint8_t> && std::is_floating_point_v<D>;
        if (from_char_to_float && formulas_match_tables()) fast<D, S, Fast::UnitFormula>(pl);
        else fast<D, S, Fast::Unit>(pl);
        return true;
    }
    if constexpr (std::is_same_v<D, uint8_t> && std::is_same_v<S, uint8_t> &&
                  std::endian::native == std::endian::little) {
        if (pl.path != Path::Fixed || pl.pd != 4 || pl.ps != 4 || pl.dcol != 4 || pl.scol != 4) return false;
        static constexpr int forward[4] = {0, 1, 2, 3}, backward[4] = {3, 2, 1, 0};
        if (table_is(pl, forward)) {
            if (pl.interp) fast<D, S, Fast::Bilinear>(pl);
            else fast<D, S, Fast::Nearest>(pl);
            return true;
        }
        if (!pl.interp && table_is(pl, backward)) {
            fast<D, S, Fast::NearestReversed>(pl);
            return true;
        }
    }
    return false;
}

template <class D>
kvd_err kernel(kvd_matrix_frommatrix_info *r, kvd_matrix_info *di, char *dp, kvd_matrix_info *si, char *sp) {
    if (!di || !si || !dp || !sp) return KVD_ERR_INVALID_PTR;
    Plan pl;
    if (!prepare<D>(r, di, dp, si, sp, pl)) return KVD_ERR_NONE;
    with_source<D>(pl, []<class DD, class SS>(const Plan &p) {
        if (!try_fast<DD, SS>(p)) plain_loop<DD, SS>(p);
    });
    return KVD_ERR_NONE;
}

}  // namespace

kvd_err kvd_matrix_frommatrix_2d_char(kvd_matrix_frommatrix_info *r, kvd_matrix_info *di, char *dp,
                                      kvd_matrix_info *si, char *sp) {
    return kernel<uint8_t>(r, di, dp, si, sp);
}

kvd_err kvd_matrix_frommatrix_2d_long(kvd_matrix_frommatrix_info *r, kvd_matrix_info *di, char *dp,
                                      kvd_matrix_info *si, char *sp) {
    return kernel<int32_t>(r, di, dp, si, sp);
}

kvd_err kvd_matrix_frommatrix_2d_float32(kvd_matrix_frommatrix_info *r, kvd_matrix_info *di, char *dp,
                                         kvd_matrix_info *si, char *sp) {
    return kernel<float>(r, di, dp, si, sp);
}

kvd_err kvd_matrix_frommatrix_2d_float64(kvd_matrix_frommatrix_info *r, kvd_matrix_info *di, char *dp,
                                         kvd_matrix_info *si, char *sp) {
    return kernel<double>(r, di, dp, si, sp);
}
