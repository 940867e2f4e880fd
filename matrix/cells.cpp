// Cell access of the matrix ("setcell", "getcell" and their coordinate wrappers) and the fill
// walkers that write constants over every cell or one plane.
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include "kvd_matrix_cells.h"
#include "kvd_memory.h"
#include "kvd_object.h"
#include "matrix_cells_internal.h"
#include "matrix_internal.h"

using namespace kvd_cells;

// AddressSanitizer sees no store made inside assembly or by the streaming instructions: its builds
// take the plain loops.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define KVD_STRING_STORES 1
#define KVD_WIDE_STORES 1
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#undef KVD_STRING_STORES
#undef KVD_WIDE_STORES
#endif
#endif
#endif

#ifdef KVD_WIDE_STORES
#include <immintrin.h>

#include "runtime/cpu_features.h"
#endif

namespace {

constexpr long kMaxCoords = KVD_MATRIX_MAXDIMCOUNT;
constexpr long kMaxWrapperAtoms = 100;

bool is_keyword(const zav_atom &a) {
    return a.a_type == A_SYM && (a.a_w.w_sym == _kvd_sym_val || a.a_w.w_sym == _kvd_sym_plane);
}

// The cell at the coordinates (missing ones 0, extra ones ignored), or 'OBND'.
kvd_err locate(const kvd_matrix_info &in, char *data, const long *coord, long ncoord, char **cell) {
    if (!data) return KVD_ERR_OUT_OF_BOUNDS;
    const long dims = clamp_long(in.dimcount, 0, KVD_MATRIX_MAXDIMCOUNT);
    char *p = data;
    for (long i = 0; i < dims; i++) {
        const long c = i < ncoord ? coord[i] : 0;
        if (c < 0 || c >= in.dim[i]) return KVD_ERR_OUT_OF_BOUNDS;
        p += c * in.dimstride[i];
    }
    *cell = p;
    return KVD_ERR_NONE;
}

long planes_of(const kvd_matrix_info &in) { return clamp_long(in.planecount, 1, KVD_MATRIX_MAXPLANECOUNT); }

// ---- fill walkers ----

// What one walk writes. With every plane given and cells lying side by side, a run of cells is
// one repeating byte pattern; otherwise each given plane is written along the cell stride.
struct FillPlan {
    long esize = 0;
    long planecount = 0;
    long cellstride = 0;
    bool whole = false;
    // whole: how the pattern is stored
    enum { Bytes, Words, Unit } how = Unit;
    uint64_t word = 0;  // Words: a cell of at most 8 bytes, repeated to 8
    // Unit: the pattern's period (a multiple of the cell and of 64 bytes, at most 64 * 31), twice,
    // so that a run starting at any phase reads a whole period in a row.
    long unitlen = 0;
    alignas(64) unsigned char unit[2 * 64 * 31];
    bool stream = false;  // the fill is large enough for streaming stores (see kStreamBytes)
    // otherwise: the planes written and their values
    long nplanes = 0;
    long offset[KVD_MATRIX_MAXPLANECOUNT];
    Element value[KVD_MATRIX_MAXPLANECOUNT];
};

// A fill of at least this many bytes takes streaming stores. Past the last-level cache they write
// at the speed of memset (or faster), while plain stores first read every line they replace and
// take about 1.5 to 2 times as long; in the cache plain stores match memset and streaming ones take
// three times as long. The two cross between 16 and 24 MB on the machines measured (bench_fill).
constexpr long kStreamBytes = 16L << 20;

// The bytes a walk over the extents writes, whole cells counted; saturating.
long region_bytes(long dimcount, const long *dim, const FillPlan &pl) {
    long n = pl.planecount * pl.esize;
    for (long d = 0; d < dimcount; d++)
        if (__builtin_mul_overflow(n, dim[d] > 0 ? dim[d] : 0, &n)) return LONG_MAX;
    return n;
}

long gcd(long a, long b) {
    while (b) {
        long t = a % b;
        a = b;
        b = t;
    }
    return a;
}

void make_plan(FillPlan &pl, const kvd_matrix_info *info, long dim0, const bool *given, const Element *cell) {
    pl.planecount = clamp_long(info->planecount, 1, KVD_MATRIX_MAXPLANECOUNT);
    pl.cellstride = info->dimstride[0];
    const long cellbytes = pl.planecount * pl.esize;
    bool all = true;
    for (long p = 0; p < pl.planecount; p++) all = all && given[p];
    pl.whole = all && (dim0 <= 1 || pl.cellstride == cellbytes);
    if (pl.whole) {
        unsigned char *u = pl.unit;
        for (long p = 0; p < pl.planecount; p++) memcpy(u + p * pl.esize, cell[p].bytes, size_t(pl.esize));
        bool uniform = true;
        for (long i = 1; i < cellbytes; i++) uniform = uniform && u[i] == u[0];
        // At most 64 * 31 bytes: a cell is at most 32 planes of 8 bytes.
        const long len = cellbytes / gcd(cellbytes, 64) * 64;
        pl.unitlen = len;
        for (long have = cellbytes; have < 2 * len; have *= 2)
            memcpy(u + have, u, size_t(have * 2 <= 2 * len ? have : 2 * len - have));
        memcpy(&pl.word, u, 8);
        pl.how = uniform ? FillPlan::Bytes : 8 % cellbytes == 0 ? FillPlan::Words : FillPlan::Unit;
        return;
    }
    pl.nplanes = 0;
    for (long p = 0; p < pl.planecount; p++) {
        if (!given[p]) continue;
        pl.offset[pl.nplanes] = p * pl.esize;
        pl.value[pl.nplanes] = cell[p];
        pl.nplanes++;
    }
}

#ifdef KVD_STRING_STORES
// The processor's string store: the path memset itself takes for long blocks, faster here than
// any loop of vector stores. Short runs do not pay for its start-up.
void store_words(char *dst, long words, uint64_t w) {
    if (words < 64) {
        for (long i = 0; i < words; i++) memcpy(dst + i * 8, &w, 8);
        return;
    }
    asm volatile("rep stosq" : "+D"(dst), "+c"(words) : "a"(w) : "memory");
}
#else
void store_words(char *dst, long words, uint64_t w) {
    for (long i = 0; i < words; i++) memcpy(dst + i * 8, &w, 8);
}
#endif

#ifdef KVD_WIDE_STORES
// The pattern over `bytes` bytes at dst in W-byte stores from the first W-byte boundary on (the
// bytes before it, and a tail shorter than a period, are copied): streaming stores, which pass the
// caches by and so need no read of the lines they replace, when `stream`. The period len is a
// multiple of W; unit holds two periods, so the store at any phase reads len bytes in a row.
#define KVD_FILL_WIDE(name, isa, W, V, LOADU, STOREU, STREAM)                                     \
    [[gnu::target(isa)]] void name(char *dst, long bytes, const unsigned char *unit, long len,     \
                                   bool stream) {                                                  \
        long head = long((W - (uintptr_t(dst) & (W - 1))) & (W - 1));                             \
        if (head > bytes) head = bytes;                                                          \
        memcpy(dst, unit, size_t(head));                                                         \
        const unsigned char *from = unit + head;                                                 \
        long i = head;                                                                           \
        if (len == 64) {                                                                         \
            /* the common period (cells of 16 or 32 bytes): stores of values held in registers */  \
            V v[64 / W];                                                                         \
            for (long j = 0; j < 64 / W; j++) v[j] = LOADU(reinterpret_cast<const V *>(from + j * W)); \
            if (stream) {                                                                        \
                for (; i + 64 <= bytes; i += 64)                                                 \
                    for (long j = 0; j < 64 / W; j++) STREAM(reinterpret_cast<V *>(dst + i + j * W), v[j]); \
                _mm_sfence();                                                                    \
            } else {                                                                             \
                for (; i + 64 <= bytes; i += 64)                                                 \
                    for (long j = 0; j < 64 / W; j++) STOREU(reinterpret_cast<V *>(dst + i + j * W), v[j]); \
            }                                                                                    \
        } else if (stream) {                                                                     \
            for (; i + len <= bytes; i += len)                                                   \
                for (long j = 0; j < len; j += W)                                                \
                    STREAM(reinterpret_cast<V *>(dst + i + j), LOADU(reinterpret_cast<const V *>(from + j))); \
            _mm_sfence();                                                                        \
        } else {                                                                                 \
            for (; i + len <= bytes; i += len)                                                   \
                for (long j = 0; j < len; j += W)                                                \
                    STOREU(reinterpret_cast<V *>(dst + i + j), LOADU(reinterpret_cast<const V *>(from + j))); \
        }                                                                                        \
        memcpy(dst + i, from, size_t(bytes - i));                                                \
    }
KVD_FILL_WIDE(store_pattern_sse2, "sse2", 16, __m128i, _mm_loadu_si128, _mm_storeu_si128, _mm_stream_si128)
KVD_FILL_WIDE(store_pattern_avx2, "avx2", 32, __m256i, _mm256_loadu_si256, _mm256_storeu_si256,
              _mm256_stream_si256)
KVD_FILL_WIDE(store_pattern_avx512, "avx512f", 64, __m512i, _mm512_loadu_si512, _mm512_storeu_si512,
              _mm512_stream_si512)
#undef KVD_FILL_WIDE
#endif

// A run starts at a cell boundary, so the pattern starts in phase.
void fill_pattern(char *dst, long bytes, const FillPlan &pl) {
    switch (pl.how) {
    case FillPlan::Bytes: memset(dst, pl.unit[0], size_t(bytes)); return;
    case FillPlan::Words: {
        const long words = bytes / 8;
        store_words(dst, words, pl.word);
        memcpy(dst + words * 8, pl.unit, size_t(bytes % 8));
        return;
    }
    case FillPlan::Unit: break;
    }
    const long len = pl.unitlen;
#ifdef KVD_WIDE_STORES
    // The widest stores the processor has.
    if (kvd::cpu::avx512) return store_pattern_avx512(dst, bytes, pl.unit, len, pl.stream);
    if (kvd::cpu::avx2) return store_pattern_avx2(dst, bytes, pl.unit, len, pl.stream);
    return store_pattern_sse2(dst, bytes, pl.unit, len, pl.stream);
#endif
    long i = 0;
    for (; i + len <= bytes; i += len)
        for (long j = 0; j < len; j += 16) memcpy(dst + i + j, pl.unit + j, 16);
    memcpy(dst + i, pl.unit, size_t(bytes - i));
}

template <size_t E> void fill_strided(char *p, long n, long stride, const unsigned char *v) {
    if (stride == long(E)) {
        if (E == 1) {
            memset(p, v[0], size_t(n));
            return;
        }
        unsigned char val[E];
        memcpy(val, v, E);
        for (long c = 0; c < n; c++) memcpy(p + c * long(E), val, E);
        return;
    }
    for (long c = 0; c < n; c++) memcpy(p + c * stride, v, E);
}

void fill_plane_run(char *p, long n, const FillPlan &pl, long k) {
    char *at = p + pl.offset[k];
    const unsigned char *v = pl.value[k].bytes;
    const long stride = n > 1 ? pl.cellstride : 0;
    switch (pl.esize) {
    case 1: fill_strided<1>(at, n, stride, v); break;
    case 4: fill_strided<4>(at, n, stride, v); break;
    case 8: fill_strided<8>(at, n, stride, v); break;
    default: break;
    }
}

void walk(const FillPlan &pl, long dimcount, const long *dim, const kvd_matrix_info *info, char *data) {
    if (dimcount > 2) {
        const long last = dimcount - 1;
        for (long j = 0; j < dim[last]; j++) walk(pl, last, dim, info, data + j * info->dimstride[last]);
        return;
    }
    const long n = dim[0];
    const long rows = dimcount == 2 ? dim[1] : 1;
    if (n < 1 || rows < 1) return;
    const long rowstride = info->dimstride[1];
    if (pl.whole) {
        const long run = n * pl.planecount * pl.esize;
        if (rows > 1 && rowstride == run) {
            fill_pattern(data, run * rows, pl);  // rows without padding: one run
            return;
        }
        for (long r = 0; r < rows; r++) fill_pattern(data + r * rowstride, run, pl);
        return;
    }
    for (long r = 0; r < rows; r++)
        for (long k = 0; k < pl.nplanes; k++) fill_plane_run(data + r * rowstride, n, pl, k);
}

bool walkable(long dimcount, const long *dim, const kvd_matrix_info *info, const char *data, Elem k) {
    return dimcount >= 1 && dim && info && data && is_numeric(k);
}

}  // namespace

void kvd_matrix_setall_ndim(long dimcount, long *dim, long count, void *values, kvd_matrix_info *info, char *data) {
    const Elem k = info ? kvd::kit::elem_of(info->type) : Elem::None;
    if (!walkable(dimcount, dim, info, data, k) || count < 1 || !values) return;
    FillPlan pl;
    pl.esize = elem_size(k);
    const long planes = clamp_long(info->planecount, 1, KVD_MATRIX_MAXPLANECOUNT);
    bool given[KVD_MATRIX_MAXPLANECOUNT] = {};
    Element cell[KVD_MATRIX_MAXPLANECOUNT];
    const auto *v = static_cast<const unsigned char *>(values);
    for (long i = 0; i < count; i++) {
        const long p = i % planes;
        memcpy(cell[p].bytes, v + i * pl.esize, size_t(pl.esize));
        given[p] = true;
    }
    const long dims = clamp_long(dimcount, 1, KVD_MATRIX_MAXDIMCOUNT);
    make_plan(pl, info, dim[0], given, cell);
    pl.stream = region_bytes(dims, dim, pl) >= kStreamBytes;
    walk(pl, dims, dim, info, data);
}

void kvd_matrix_fillplane_ndim(long dimcount, long *dim, long plane, void *value, kvd_matrix_info *info,
                               char *data) {
    const Elem k = info ? kvd::kit::elem_of(info->type) : Elem::None;
    if (!walkable(dimcount, dim, info, data, k) || !value) return;
    const long planes = clamp_long(info->planecount, 1, KVD_MATRIX_MAXPLANECOUNT);
    if (plane < 0 || plane >= planes) return;
    FillPlan pl;
    pl.esize = elem_size(k);
    bool given[KVD_MATRIX_MAXPLANECOUNT] = {};
    Element cell[KVD_MATRIX_MAXPLANECOUNT];
    memcpy(cell[plane].bytes, value, size_t(pl.esize));
    given[plane] = true;
    const long dims = clamp_long(dimcount, 1, KVD_MATRIX_MAXDIMCOUNT);
    make_plan(pl, info, dim[0], given, cell);
    pl.stream = region_bytes(dims, dim, pl) >= kStreamBytes;
    walk(pl, dims, dim, info, data);
}

// ---- single cells ----

kvd_err kvd_matrix_setcell(kvd_matrix *x, zav_symbol *, long argc, zav_atom *argv) {
    if (!x) return KVD_ERR_INVALID_PTR;
    if (argc < 1 || !argv) return KVD_ERR_NONE;
    long coord[kMaxCoords];
    long ncoord = 0, at = 0;
    for (; at < argc && !is_keyword(argv[at]); at++)
        if (ncoord < kMaxCoords) coord[ncoord++] = long(atom_getlong(&argv[at]));
    if (at == argc) return KVD_ERR_GENERIC;  // neither "val" nor "plane": nothing to write

    kvd::kit::LockedMatrix scope(x);
    const Elem k = kvd::kit::elem_of(scope.info().type);
    const long esize = elem_size(k);
    const long planes = planes_of(scope.info());
    char *cell = nullptr;
    if (kvd_err e = locate(scope.info(), scope.data(), coord, ncoord, &cell)) return e;

    if (argv[at].a_w.w_sym == _kvd_sym_plane) {
        const long p = at + 1 < argc ? long(atom_getlong(&argv[at + 1])) : 0;
        // Any other index would write into the next cell or past the data.
        if (p < 0 || p >= planes) return KVD_ERR_OUT_OF_BOUNDS;
        Element e;
        if (at + 3 < argc && convert_atom(k, &argv[at + 3], &e)) store(k, cell + p * esize, e);
        return KVD_ERR_NONE;
    }
    for (long p = 0; p < planes; p++) {
        const long i = at + 1 + p;
        Element e;
        if (i < argc) {
            if (!convert_atom(k, &argv[i], &e)) continue;
        } else {
            if (k == Elem::Pointer) continue;
            e.o = nullptr;  // zero of the element's width
        }
        store(k, cell + p * esize, e);
    }
    return KVD_ERR_NONE;
}

kvd_err kvd_matrix_getcell(kvd_matrix *x, zav_symbol *, long argc, zav_atom *argv, long *rac, zav_atom **rav) {
    if (rac) *rac = 0;
    if (rav) *rav = nullptr;
    if (!x || !rac || !rav) return KVD_ERR_INVALID_PTR;
    if (argc < 1 || !argv) return KVD_ERR_NONE;
    long coord[kMaxCoords] = {};
    const long ncoord = argc < kMaxCoords ? argc : kMaxCoords;
    for (long i = 0; i < ncoord; i++) coord[i] = long(atom_getlong(&argv[i]));

    kvd::kit::LockedMatrix scope(x);
    const Elem k = kvd::kit::elem_of(scope.info().type);
    const long esize = elem_size(k);
    const long planes = planes_of(scope.info());
    const long dims = clamp_long(scope.info().dimcount, 0, KVD_MATRIX_MAXDIMCOUNT);
    char *cell = nullptr;
    if (kvd_err e = locate(scope.info(), scope.data(), coord, ncoord, &cell)) return e;

    const long n = dims + 1 + planes;
    auto *out = static_cast<zav_atom *>(kvd_newptr(n * long(sizeof(zav_atom))));
    if (!out) return KVD_ERR_OUT_OF_BOUNDS;
    for (long i = 0; i < dims; i++) atom_setlong(&out[i], coord[i]);
    atom_setsym(&out[dims], _kvd_sym_val);
    for (long p = 0; p < planes; p++) load_atom(k, cell + p * esize, &out[dims + 1 + p]);
    *rac = n;
    *rav = out;
    return KVD_ERR_NONE;
}

namespace {

// n coordinates, then (plane form) "plane" and the plane, then "val" and the rest, to "setcell".
kvd_err coordinate_wrapper(kvd_matrix *x, zav_symbol *s, long argc, zav_atom *argv, long n, bool plane) {
    if (!argv) argc = 0;
    if (argc > kMaxWrapperAtoms) argc = kMaxWrapperAtoms;
    const long need = plane ? n + 1 : n;
    if (argc < need) return KVD_ERR_NONE;
    zav_atom msg[kMaxWrapperAtoms + 3];
    long m = 0;
    for (long i = 0; i < n; i++) atom_setlong(&msg[m++], atom_getlong(&argv[i]));
    if (plane) {
        atom_setsym(&msg[m++], _kvd_sym_plane);
        atom_setlong(&msg[m++], atom_getlong(&argv[n]));
    }
    atom_setsym(&msg[m++], _kvd_sym_val);
    for (long i = need; i < argc; i++) msg[m++] = argv[i];
    kvd_matrix_setcell(x, s, m, msg);
    return KVD_ERR_NONE;
}

}  // namespace

kvd_err kvd_matrix_setcell1d(kvd_matrix *x, zav_symbol *s, long argc, zav_atom *argv) {
    return coordinate_wrapper(x, s, argc, argv, 1, false);
}
kvd_err kvd_matrix_setcell2d(kvd_matrix *x, zav_symbol *s, long argc, zav_atom *argv) {
    return coordinate_wrapper(x, s, argc, argv, 2, false);
}
kvd_err kvd_matrix_setcell3d(kvd_matrix *x, zav_symbol *s, long argc, zav_atom *argv) {
    return coordinate_wrapper(x, s, argc, argv, 3, false);
}
kvd_err kvd_matrix_setplane1d(kvd_matrix *x, zav_symbol *s, long argc, zav_atom *argv) {
    return coordinate_wrapper(x, s, argc, argv, 1, true);
}
kvd_err kvd_matrix_setplane2d(kvd_matrix *x, zav_symbol *s, long argc, zav_atom *argv) {
    return coordinate_wrapper(x, s, argc, argv, 2, true);
}
kvd_err kvd_matrix_setplane3d(kvd_matrix *x, zav_symbol *s, long argc, zav_atom *argv) {
    return coordinate_wrapper(x, s, argc, argv, 3, true);
}

// The cell and fill methods, in the class's method order.
std::span<const kvd::kit::Method> kvd_matrix_detail::cell_methods() {
    using kvd::kit::method;
    static const kvd::kit::Method rows[] = {
        {"clear_custom", method(kvd_matrix_clear_custom), {A_CANT}},
        {"setcell", method(kvd_matrix_setcell), {A_DEFER_LOW}},
        {"setall", method(kvd_matrix_setall), {A_DEFER_LOW}},
        {"fillplane", method(kvd_matrix_fillplane), {A_DEFER_LOW}},
        {"getcell", method(kvd_matrix_getcell), {A_CANT}},
        {"setcell1d", method(kvd_matrix_setcell1d), {A_DEFER_LOW}},
        {"setcell2d", method(kvd_matrix_setcell2d), {A_DEFER_LOW}},
        {"setcell3d", method(kvd_matrix_setcell3d), {A_DEFER_LOW}},
        {"setplane1d", method(kvd_matrix_setplane1d), {A_DEFER_LOW}},
        {"setplane2d", method(kvd_matrix_setplane2d), {A_DEFER_LOW}},
        {"setplane3d", method(kvd_matrix_setplane3d), {A_DEFER_LOW}},
    };
    return rows;
}
