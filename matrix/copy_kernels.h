// The definition of a two-dimensional copy: the spans of a dimension, the working values of one
// kernel call (bases, plane table, per-axis steps and bounds, the sampling path), the element
// conversions, and the plain loop, one element at a time. The fast loops of copy_kernels.cpp must
// give the same bits; tests run both on the same data.
#ifndef KVD_MATRIX_COPY_KERNELS_H
#define KVD_MATRIX_COPY_KERNELS_H

#include <stdint.h>
#include <string.h>

#include <type_traits>

#include "kvd_matrix.h"
#include "kvd_matrix_copy.h"
#include "kvd_symbols.h"
#include "runtime/kit_elem.h"

namespace kvd_copy {

// ---- spans of one dimension (the walk and the kernels share them) ----

inline bool use_src(const kvd_matrix_frommatrix_info *r) { return r && (r->flags & KVD_FROMMATRIX_USESRCDIM); }
inline bool use_dst(const kvd_matrix_frommatrix_info *r) { return r && (r->flags & KVD_FROMMATRIX_USEDSTDIM); }

// Cells written along d; the region runs from the smaller bound whatever their order.
inline long dst_span(const kvd_matrix_frommatrix_info *r, const kvd_matrix_info *in, int d) {
    if (!use_dst(r)) return in->dim[d];
    long a = r->dstdimstart[d], b = r->dstdimend[d];
    return (a > b ? a - b : b - a) + 1;
}
inline long dst_first(const kvd_matrix_frommatrix_info *r, int d) {
    if (!use_dst(r)) return 0;
    return r->dstdimstart[d] < r->dstdimend[d] ? r->dstdimstart[d] : r->dstdimend[d];
}
// Signed: a range whose end lies below its start runs backwards from the start.
inline long src_span(const kvd_matrix_frommatrix_info *r, const kvd_matrix_info *in, int d) {
    if (!use_src(r)) return in->dim[d];
    long s = r->srcdimstart[d], e = r->srcdimend[d];
    return e >= s ? e - s + 1 : e - s - 1;
}
inline long src_first(const kvd_matrix_frommatrix_info *r, int d) { return use_src(r) ? r->srcdimstart[d] : 0; }

// ---- element types ----

using kvd::kit::Elem;

inline long elem_size(Elem e) { return kvd::kit::elem_row(e).size; }

// ---- conversions ----

// 0..1 with NaN at 0, then times 255 truncated; all in the value's own precision.
template <class F> inline uint8_t unit_to_char(F v) {
    F c = v > F(0) ? v : F(0);
    c = c < F(1) ? c : F(1);
    return uint8_t(int32_t(c * F(255)));
}

// Truncated toward zero; beyond the 32-bit range the nearest end, NaN 0.
inline int32_t to_long(double v) {
    double c = v > -2147483648.0 ? v : -2147483648.0;
    c = c < 2147483647.0 ? c : 2147483647.0;
    c = v == v ? c : 0.0;
    return int32_t(c);
}

template <class T> inline T ld(const char *p) {
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}
template <class T> inline void st(char *p, T v) { memcpy(p, &v, sizeof v); }

// At unit scale and with nearest sampling.
template <class D, class S> inline D convert(S s) {
    if constexpr (std::is_same_v<D, S>) {
        return s;
    } else if constexpr (std::is_same_v<D, uint8_t>) {
        if constexpr (std::is_same_v<S, int32_t>) return uint8_t(uint32_t(s));  // low 8 bits
        else return unit_to_char(s);
    } else if constexpr (std::is_same_v<D, int32_t>) {
        if constexpr (std::is_same_v<S, uint8_t>) return s;
        else return to_long(double(s));
    } else if constexpr (std::is_same_v<D, float>) {
        if constexpr (std::is_same_v<S, uint8_t>) return _c2ftab[s];
        else return float(s);
    } else {
        if constexpr (std::is_same_v<S, uint8_t>) return _c2dtab[s];
        else return double(s);
    }
}

// An interpolated value of the double-precision path.
template <class D, class S> inline D convert_interp(double v) {
    if constexpr (std::is_same_v<S, uint8_t>) {
        int32_t c = int32_t(v);  // a weighted mean of chars: within 0..255 but for rounding
        c = c < 0 ? 0 : c > 255 ? 255 : c;
        if constexpr (std::is_same_v<D, float>) return _c2ftab[c];
        else if constexpr (std::is_same_v<D, double>) return _c2dtab[c];
        else return D(c);
    } else if constexpr (std::is_same_v<D, uint8_t>) {
        if constexpr (std::is_same_v<S, int32_t>) return uint8_t(uint32_t(to_long(v)));
        else return unit_to_char(v);
    } else if constexpr (std::is_same_v<D, int32_t>) {
        return to_long(v);
    } else {
        return D(v);
    }
}

// An interpolated char value of the fixed-point path: the weighted sum, 16 fraction bits.
inline constexpr float kInv255f = 1.0f / 255.0f;
template <class D> inline D convert_fixed(uint32_t sum) {
    if constexpr (std::is_same_v<D, uint8_t> || std::is_same_v<D, int32_t>) return D(sum >> 16);
    else if constexpr (std::is_same_v<D, float>) return float(double(sum) * (1.0 / 65536.0) * double(kInv255f));
    else return double(sum) * (1.0 / 65536.0) * (1.0 / 255.0);
}

// ---- the working values of one call ----

inline constexpr long kFixedLimit = 8096;  // keeps 16.16 positions within 32 bits
inline constexpr int kSkip = -1;

struct Axis {
    double step = 0;  // source cells per destination cell; 0: every sample reads the base
    int dir = 0;      // the sign of the step
    long lo = 0, hi = 0;  // index bounds relative to the source base
    int32_t fstep = 0;    // the step with 16 fraction bits (fixed-point path only)
};

enum class Path { Unit, Fixed, Double };

struct Plan {
    Elem src = Elem::None;
    long pd = 0, ps = 0;          // plane counts
    long dspan[2] = {}, sspan[2] = {};
    char *dbase = nullptr;
    const char *sbase = nullptr;
    long dcol = 0, scol = 0;      // column steps in elements
    long drow = 0, srow = 0;      // row strides in bytes
    int table[KVD_MATRIX_MAXPLANECOUNT] = {};
    bool interp = false;
    Axis ax[2];
    Path path = Path::Unit;
};

inline Axis make_axis(long sspan, long dspan, bool interp) {
    Axis a;
    long mag = sspan < 0 ? -sspan : sspan;
    if (mag >= 2 && dspan >= 2) {
        // Interpolation puts the first and last samples on the first and last source cells.
        if (interp) a.step = double(sspan > 0 ? sspan - 1 : sspan + 1) / double(dspan - 1);
        else a.step = double(sspan) / double(dspan);
    }
    a.dir = a.step > 0 ? 1 : a.step < 0 ? -1 : 0;
    if (a.dir > 0) a.hi = sspan - 1;
    else if (a.dir < 0) a.lo = sspan + 1;
    return a;
}

inline long clampl(long v, long lo, long hi) { return v < lo ? lo : v > hi ? hi : v; }
inline long absl(long v) { return v < 0 ? -v : v; }

// False when the call writes nothing.
template <class D>
inline bool prepare(const kvd_matrix_frommatrix_info *r, const kvd_matrix_info *di, char *dp,
                    const kvd_matrix_info *si, const char *sp, Plan &pl) {
    pl.src = kvd::kit::elem_of(si->type);
    if (!kvd::kit::is_numeric(pl.src)) pl.src = Elem::None;
    if (pl.src == Elem::None || !dp || !sp) return false;
    pl.pd = di->planecount > KVD_MATRIX_MAXPLANECOUNT ? KVD_MATRIX_MAXPLANECOUNT : di->planecount;
    pl.ps = si->planecount;
    if (pl.pd < 1 || pl.ps < 1) return false;
    for (int d = 0; d < 2; d++) {
        pl.dspan[d] = dst_span(r, di, d);
        pl.sspan[d] = src_span(r, si, d);
    }
    if (pl.dspan[0] < 1 || pl.dspan[1] < 1 || pl.sspan[0] == 0 || pl.sspan[1] == 0) return false;
    pl.dbase = dp + dst_first(r, 0) * di->dimstride[0] + dst_first(r, 1) * di->dimstride[1];
    pl.sbase = sp + src_first(r, 0) * si->dimstride[0] + src_first(r, 1) * si->dimstride[1];
    pl.dcol = di->dimstride[0] / long(sizeof(D));
    pl.scol = si->dimstride[0] / elem_size(pl.src);
    pl.drow = di->dimstride[1];
    pl.srow = si->dimstride[1];
    for (long p = 0; p < pl.pd; p++) {
        long m = r ? r->planemap[p] : p;
        pl.table[p] = m < 0 ? kSkip : int(m % pl.ps);
    }
    pl.interp = r && (r->flags & KVD_FROMMATRIX_INTERP);
    for (int d = 0; d < 2; d++) pl.ax[d] = make_axis(pl.sspan[d], pl.dspan[d], pl.interp);
    if (pl.ax[0].step == 1.0 && pl.ax[1].step == 1.0) {
        pl.path = Path::Unit;
    } else if (absl(pl.sspan[0]) <= kFixedLimit && absl(pl.sspan[1]) <= kFixedLimit &&
               pl.dspan[0] <= kFixedLimit && pl.dspan[1] <= kFixedLimit &&
               (!pl.interp || pl.src == Elem::Char)) {
        pl.path = Path::Fixed;
        for (auto &a : pl.ax) a.fstep = int32_t(a.step * 65536.0);
    } else {
        pl.path = Path::Double;
    }
    return true;
}

// Nearest positions start a little inside the cell: 65 forward, 65470 backward (in 1/65536).
inline int64_t fixed_start(const Axis &a) { return a.dir < 0 ? 65470 : 65; }

// Base, neighbour and 8-bit weights of a fixed-point interpolation sample at position P.
struct FixedSample {
    long b, n;
    uint32_t w0, w1;
};
inline FixedSample fixed_sample(const Axis &a, int64_t P) {
    long b = long(P / 65536);  // toward zero
    int64_t f = P - 65536 * int64_t(b);
    f = f < 0 ? -f : f;
    // The base stays in range by construction; clamping it only guards the reads.
    return {clampl(b, a.lo, a.hi), clampl(b + a.dir, a.lo, a.hi), uint32_t((65536 - f) >> 8), uint32_t(f >> 8)};
}

struct DoubleSample {
    long b, n;
    double f;
};
inline DoubleSample double_sample(const Axis &a, double pos) {
    long b = long(pos);
    double f = pos - double(b);
    f = f < 0 ? -f : f;
    return {clampl(b, a.lo, a.hi), clampl(b + a.dir, a.lo, a.hi), f};
}

// ---- the plain loop: rows, then columns, then destination planes ----

template <class D, class S> void plain_loop(const Plan &pl) {
    const long ds = long(sizeof(D)), ss = long(sizeof(S));
    const Axis &ax = pl.ax[0], &ay = pl.ax[1];
    auto src = [&](long i, long j, int plane) {
        return ld<S>(pl.sbase + j * pl.srow + (i * pl.scol + plane) * ss);
    };
    auto dst = [&](long x, long y, long p) { return pl.dbase + y * pl.drow + (x * pl.dcol + p) * ds; };

    if (pl.path == Path::Unit) {
        for (long y = 0; y < pl.dspan[1]; y++)
            for (long x = 0; x < pl.dspan[0]; x++)
                for (long p = 0; p < pl.pd; p++)
                    if (pl.table[p] != kSkip) st(dst(x, y, p), convert<D, S>(src(x, y, pl.table[p])));
        return;
    }
    if (!pl.interp && pl.path == Path::Fixed) {
        int64_t py = fixed_start(ay);
        for (long y = 0; y < pl.dspan[1]; y++, py += ay.fstep) {
            long j = clampl(long(py >> 16), ay.lo, ay.hi);
            int64_t px = fixed_start(ax);
            for (long x = 0; x < pl.dspan[0]; x++, px += ax.fstep) {
                long i = clampl(long(px >> 16), ax.lo, ax.hi);
                for (long p = 0; p < pl.pd; p++)
                    if (pl.table[p] != kSkip) st(dst(x, y, p), convert<D, S>(src(i, j, pl.table[p])));
            }
        }
        return;
    }
    if (!pl.interp) {
        double py = 0;
        for (long y = 0; y < pl.dspan[1]; y++, py += ay.step) {
            long j = clampl(long(py), ay.lo, ay.hi);
            double px = 0;
            for (long x = 0; x < pl.dspan[0]; x++, px += ax.step) {
                long i = clampl(long(px), ax.lo, ax.hi);
                for (long p = 0; p < pl.pd; p++)
                    if (pl.table[p] != kSkip) st(dst(x, y, p), convert<D, S>(src(i, j, pl.table[p])));
            }
        }
        return;
    }
    if constexpr (std::is_same_v<S, uint8_t>) {
        if (pl.path == Path::Fixed) {
            int64_t py = 0;
            for (long y = 0; y < pl.dspan[1]; y++, py += ay.fstep) {
                FixedSample sy = fixed_sample(ay, py);
                int64_t px = 0;
                for (long x = 0; x < pl.dspan[0]; x++, px += ax.fstep) {
                    FixedSample sx = fixed_sample(ax, px);
                    for (long p = 0; p < pl.pd; p++) {
                        int t = pl.table[p];
                        if (t == kSkip) continue;
                        uint32_t sum = src(sx.b, sy.b, t) * sx.w0 * sy.w0 + src(sx.n, sy.b, t) * sx.w1 * sy.w0 +
                                       src(sx.b, sy.n, t) * sx.w0 * sy.w1 + src(sx.n, sy.n, t) * sx.w1 * sy.w1;
                        st(dst(x, y, p), convert_fixed<D>(sum));
                    }
                }
            }
            return;
        }
    }
    double py = 0;
    for (long y = 0; y < pl.dspan[1]; y++, py += ay.step) {
        DoubleSample sy = double_sample(ay, py);
        double px = 0;
        for (long x = 0; x < pl.dspan[0]; x++, px += ax.step) {
            DoubleSample sx = double_sample(ax, px);
            for (long p = 0; p < pl.pd; p++) {
                int t = pl.table[p];
                if (t == kSkip) continue;
                double v = double(src(sx.b, sy.b, t)) * (1 - sx.f) * (1 - sy.f) +
                           double(src(sx.n, sy.b, t)) * sx.f * (1 - sy.f) +
                           double(src(sx.b, sy.n, t)) * (1 - sx.f) * sy.f + double(src(sx.n, sy.n, t)) * sx.f * sy.f;
                st(dst(x, y, p), convert_interp<D, S>(v));
            }
        }
    }
}

template <class D, class F> void with_source(const Plan &pl, F &&f) {
    kvd::kit::with_numeric(pl.src, [&](auto tag) {
        using S = typename decltype(tag)::type;
        if constexpr (!std::is_void_v<S>) f.template operator()<D, S>(pl);
    });
}

// The whole kernel done by the plain loop.
template <class D>
kvd_err plain_kernel(kvd_matrix_frommatrix_info *r, kvd_matrix_info *di, char *dp, kvd_matrix_info *si, char *sp) {
    if (!di || !si) return KVD_ERR_INVALID_PTR;
    Plan pl;
    if (!prepare<D>(r, di, dp, si, sp, pl)) return KVD_ERR_NONE;
    with_source<D>(pl, []<class DD, class SS>(const Plan &p) { plain_loop<DD, SS>(p); });
    return KVD_ERR_NONE;
}

}  // namespace kvd_copy

#endif
