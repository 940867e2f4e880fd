// The binary matrix file: header, chunk info, the "MTRX" chunk, the per-type row transfers and the
// byte-order helpers.
#include "kvd_bin.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "binfile_internal.h"
#include "kvd_memory.h"
#include "kvd_object.h"
#include "matrix_internal.h"
#include "matrix/kit_locked.h"
#include "matrix_pin.h"
#include "runtime/kit_elem.h"

namespace {

constexpr uint32_t kForm = ZAV_FOURCC('F', 'O', 'R', 'M');
constexpr uint32_t kFormType = ZAV_FOURCC('K', 'V', 'D', '!');
constexpr uint32_t kVersionChunk = ZAV_FOURCC('F', 'V', 'E', 'R');
constexpr uint32_t kVersionChunkSize = 12;
constexpr uint32_t kMatrixChunk = ZAV_FOURCC('M', 'T', 'R', 'X');
constexpr long kHeaderBytes = 24;
constexpr long kChunkHeaderBytes = 24;
constexpr long kMaxDims = KVD_MATRIX_MAXDIMCOUNT;
constexpr long kMaxPlanes = KVD_MATRIX_MAXPLANECOUNT;
// Rows are moved in batches of about this many bytes: few system calls, and a batch is still in
// cache when its bytes are reversed.
constexpr long kBatchBytes = 256 * 1024;

// ---- big-endian words ----

uint32_t load_be32(const unsigned char *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void store_be32(unsigned char *p, uint32_t v) {
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

// ---- element types ----

using Element = kvd::kit::ElemRow;

// The row of a type the file holds (the numeric ones, which have a tag), or null.
const Element *element_of_type(zav_symbol *type) {
    const Element *r = kvd::kit::elem_row(type);
    return r && r->tag ? r : nullptr;
}

// ---- transfers: the host's status, or 'EROR' when fewer bytes moved than asked ----

kvd_err read_exact(zav_filehandle fh, void *buf, long n) {
    long count = n;
    zav_err e = kvd_file_fsread(fh, &count, buf);
    if (e) return e;
    return count == n ? KVD_ERR_NONE : KVD_ERR_GENERIC;
}

kvd_err write_exact(zav_filehandle fh, const void *buf, long n) {
    long count = n;
    zav_err e = kvd_file_fswrite(fh, &count, buf);
    if (e) return e;
    return count == n ? KVD_ERR_NONE : KVD_ERR_GENERIC;
}

// ---- byte reversal of runs of W-byte elements ----

template <int W> struct Word;
template <> struct Word<2> {
    using T = uint16_t;
    static T swap(T v) { return __builtin_bswap16(v); }
};
template <> struct Word<4> {
    using T = uint32_t;
    static T swap(T v) { return __builtin_bswap32(v); }
};
template <> struct Word<8> {
    using T = uint64_t;
    static T swap(T v) { return __builtin_bswap64(v); }
};

// Four 32-bit lanes; shifts and masks on it become the processor's vector instructions (SSE2,
// NEON) without any target-specific code.
typedef uint32_t Lanes32 __attribute__((vector_size(16)));
typedef uint64_t Lanes64 __attribute__((vector_size(16)));

inline Lanes32 swap_lanes32(Lanes32 v) {
    v = (v << 16) | (v >> 16);
    return ((v & 0x00ff00ffu) << 8) | ((v >> 8) & 0x00ff00ffu);
}

template <int W> inline void swap_block(char *dst, const char *src) {
    Lanes32 v;
    memcpy(&v, src, 16);
    if constexpr (W == 8) {
        Lanes64 h;
        memcpy(&h, &v, 16);
        h = (h << 32) | (h >> 32);
        memcpy(&v, &h, 16);
    }
    v = swap_lanes32(v);
    memcpy(dst, &v, 16);
}

#if defined(__x86_64__)
// One byte shuffle reverses 32 bytes where the processor has it: the reversal then costs little
// beside the copy out of the file.
bool have_avx2() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}

// Answers the elements done: whole 32-byte steps.
template <int W> __attribute__((target("avx2"))) size_t swap_run_avx2(char *dst, const char *src, size_t n) {
    const __m256i order = W == 4 ? _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0,
                                                    7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12)
                                 : _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4,
                                                    3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    const size_t bytes = n * W;
    size_t i = 0;
    for (; i + 128 <= bytes; i += 128) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i + 32));
        __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i + 64));
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i + 96));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i), _mm256_shuffle_epi8(a, order));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i + 32), _mm256_shuffle_epi8(b, order));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i + 64), _mm256_shuffle_epi8(c, order));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i + 96), _mm256_shuffle_epi8(d, order));
    }
    for (; i + 32 <= bytes; i += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i),
                            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i)), order));
    return i / W;
}
#endif

// Reverses each of n W-byte elements; dst and src may be the same memory.
template <int W> void swap_run(char *dst, const char *src, size_t n) {
    using T = typename Word<W>::T;
    size_t i = 0;
#if defined(__x86_64__)
    if constexpr (W == 4 || W == 8)
        if (n * W >= 64 && have_avx2()) i = swap_run_avx2<W>(dst, src, n);
#endif
    if constexpr (W == 4 || W == 8) {
        constexpr size_t kPerBlock = 16 / W;
        for (; i + 4 * kPerBlock <= n; i += 4 * kPerBlock)
            for (int k = 0; k < 4; k++) swap_block<W>(dst + (i + k * kPerBlock) * W, src + (i + k * kPerBlock) * W);
    }
    for (; i < n; i++) {
        T v;
        memcpy(&v, src + i * W, W);
        v = Word<W>::swap(v);
        memcpy(dst + i * W, &v, W);
    }
}

// The rows of one slice: dim[1] rows of dim[0] x planecount elements, row r at data + r x stride.
struct Rows {
    long count;
    long elements;  // per row
    long stride;    // bytes from row to row in memory
    Rows(const int32_t *dim, const kvd_matrix_info *info)
        : count(dim[1]), elements(long(dim[0]) * info->planecount), stride(info->dimstride[1]) {}
    bool valid() const { return count > 0 && elements > 0; }
    bool packed(long rowbytes) const { return count == 1 || stride == rowbytes; }
    long batch(long rowbytes) const {
        long k = kBatchBytes / rowbytes;
        return k < 1 ? 1 : k > count ? count : k;
    }
};

kvd_err write_rows_char(zav_filehandle fh, const int32_t *dim, kvd_matrix_info *info, char *data) {
    Rows rows(dim, info);
    if (!rows.valid()) return KVD_ERR_NONE;
    const long rowbytes = rows.elements;
    if (rows.packed(rowbytes)) return write_exact(fh, data, rowbytes * rows.count);
    for (long r = 0; r < rows.count; r++)
        if (kvd_err e = write_exact(fh, data + r * rows.stride, rowbytes)) return e;
    return KVD_ERR_NONE;
}

kvd_err read_rows_char(zav_filehandle fh, const int32_t *dim, kvd_matrix_info *info, char *data) {
    Rows rows(dim, info);
    if (!rows.valid()) return KVD_ERR_NONE;
    const long rowbytes = rows.elements;
    if (rows.packed(rowbytes)) return read_exact(fh, data, rowbytes * rows.count);
    for (long r = 0; r < rows.count; r++)
        if (kvd_err e = read_exact(fh, data + r * rows.stride, rowbytes)) return e;
    return KVD_ERR_NONE;
}

// Rows are gathered, reversed, into one buffer and written a batch at a time.
template <int W> kvd_err write_rows_swapped(zav_filehandle fh, const int32_t *dim, kvd_matrix_info *info, char *data) {
    Rows rows(dim, info);
    if (!rows.valid()) return KVD_ERR_NONE;
    const long rowbytes = rows.elements * W;
    const long batch = rows.batch(rowbytes);
    const long bufsize = batch * rowbytes;
    char *buf = static_cast<char *>(kvd_getbytes(bufsize));
    if (!buf) return KVD_ERR_OUT_OF_MEMORY;
    kvd_err e = KVD_ERR_NONE;
    for (long r = 0; r < rows.count && !e; r += batch) {
        long n = rows.count - r < batch ? rows.count - r : batch;
        for (long k = 0; k < n; k++)
            swap_run<W>(buf + k * rowbytes, data + (r + k) * rows.stride, size_t(rows.elements));
        e = write_exact(fh, buf, n * rowbytes);
    }
    kvd_freebytes(buf, bufsize);
    return e;
}

// Rows are read straight into the matrix and reversed in place, a batch at a time when they lie
// back to back.
template <int W> kvd_err read_rows_swapped(zav_filehandle fh, const int32_t *dim, kvd_matrix_info *info, char *data) {
    Rows rows(dim, info);
    if (!rows.valid()) return KVD_ERR_NONE;
    const long rowbytes = rows.elements * W;
    const long batch = rows.packed(rowbytes) ? rows.batch(rowbytes) : 1;
    for (long r = 0; r < rows.count; r += batch) {
        long n = rows.count - r < batch ? rows.count - r : batch;
        char *p = data + r * rows.stride;
        if (kvd_err e = read_exact(fh, p, n * rowbytes)) return e;
        swap_run<W>(p, p, size_t(n * rows.elements));
    }
    return KVD_ERR_NONE;
}

using RowFn = kvd_err (*)(zav_filehandle, const int32_t *, kvd_matrix_info *, char *);

// Walks dimensions n-1 down to 2; slices that follow each other in memory are taken as one.
kvd_err transfer_ndim(zav_filehandle fh, long n, const int32_t *dim, kvd_matrix_info *info, char *data,
                      bool writing) {
    if (n < 1 || !info) return KVD_ERR_NONE;
    if (n > kMaxDims) n = kMaxDims;
    int32_t d[kMaxDims];
    for (long i = 0; i < n; i++) d[i] = dim[i];
    if (n == 1) {
        d[1] = 1;
        n = 2;
    }
    while (n >= 3 && d[n - 1] >= 1 && d[n - 2] >= 1 &&
           info->dimstride[n - 1] == long(d[n - 2]) * info->dimstride[n - 2] &&
           int64_t(d[n - 2]) * d[n - 1] <= INT32_MAX) {
        d[n - 2] *= d[n - 1];
        n--;
    }
    if (n >= 3) {
        if (d[n - 1] < 1) return KVD_ERR_NONE;
        for (long i = 0; i < d[n - 1]; i++)
            if (kvd_err e = transfer_ndim(fh, n - 1, d, info, data + i * info->dimstride[n - 1], writing)) return e;
        return KVD_ERR_NONE;
    }
    const Element *el = element_of_type(info->type);
    if (!el) return KVD_ERR_NONE;
    // In the element table's order of the numeric types.
    static const RowFn writers[kvd::kit::kNumericCount] = {kvd_bin_write_matrix_char, kvd_bin_write_matrix_long,
                                                           kvd_bin_write_matrix_float32, kvd_bin_write_matrix_float64};
    static const RowFn readers[kvd::kit::kNumericCount] = {kvd_bin_read_matrix_char, kvd_bin_read_matrix_long,
                                                           kvd_bin_read_matrix_float32, kvd_bin_read_matrix_float64};
    return (writing ? writers : readers)[size_t(el->kind)](fh, d, info, data);
}

using Locked = kvd::kit::LockedMatrix;

// The element of a matrix that can be written as it stands, or null: it needs data, a type of the
// file, and 1 to 32 dimensions and planes (a chunk without dimensions, or with more planes than a
// reader takes, could not be read back).
const Element *writable(const kvd_matrix_info &info, const char *data) {
    const Element *el = data ? element_of_type(info.type) : nullptr;
    if (!el || info.dimcount < 1 || info.dimcount > kMaxDims || info.planecount < 1 || info.planecount > kMaxPlanes)
        return nullptr;
    for (long i = 0; i < info.dimcount; i++)
        if (info.dim[i] < 1 || info.dim[i] > INT32_MAX) return nullptr;
    return el;
}

// An object that is no matrix but answers like one is reshaped and read as the messages allow.
kvd_err read_in_place(zav_filehandle fh, void *matrix, kvd_matrix_info &info, const int32_t *dims) {
    if (kvd_err e = kvd_err(intptr_t(kvd_object_method(matrix, _kvd_sym_setinfo, &info)))) return e;
    Locked m(matrix);
    kvd_matrix_info &mi = m.info();
    if (!m.data()) return KVD_ERR_GENERIC;
    // Whatever answers "setinfo" must have taken the shape, or the cells would land outside it.
    if (mi.type != info.type || mi.planecount != info.planecount || mi.dimcount != info.dimcount) return KVD_ERR_GENERIC;
    for (long i = 0; i < info.dimcount; i++)
        if (mi.dim[i] != dims[i]) return KVD_ERR_GENERIC;
    return kvd_bin_read_matrix_ndim(fh, mi.dimcount, dims, &mi, m.data());
}

}  // namespace

// ---- header and chunk info ----

kvd_err kvd_bin_write_header(zav_filehandle fh, uint32_t filesize) {
    if (!fh) return KVD_ERR_INVALID_PTR;
    unsigned char h[kHeaderBytes];
    store_be32(h, kForm);
    store_be32(h + 4, filesize);
    store_be32(h + 8, kFormType);
    store_be32(h + 12, kVersionChunk);
    store_be32(h + 16, kVersionChunkSize);
    store_be32(h + 20, KVD_BIN_VERSION);
    if (zav_err e = kvd_file_setfpos(fh, ZAV_SYSFILE_FROMSTART, 0)) return e;
    return write_exact(fh, h, kHeaderBytes);
}

kvd_err kvd_bin_read_header(zav_filehandle fh, uint32_t *version, uint32_t *filesize) {
    if (version) *version = 0;
    if (filesize) *filesize = 0;
    if (!fh) return KVD_ERR_INVALID_PTR;
    if (zav_err e = kvd_file_setfpos(fh, ZAV_SYSFILE_FROMSTART, 0)) return e;
    unsigned char h[kHeaderBytes];
    if (kvd_err e = read_exact(fh, h, kHeaderBytes)) return e;
    if (load_be32(h) != kForm && load_be32(h + 8) != kFormType) return KVD_ERR_GENERIC;
    if (filesize) *filesize = load_be32(h + 4);
    if (load_be32(h + 12) != kVersionChunk && load_be32(h + 16) != kVersionChunkSize) return KVD_ERR_GENERIC;
    if (version) *version = load_be32(h + 20);
    return KVD_ERR_NONE;
}

kvd_err kvd_bin_read_chunk_info(zav_filehandle fh, uint32_t *ckid, uint32_t *cksize) {
    if (ckid) *ckid = 0;
    if (cksize) *cksize = 0;
    if (!fh) return KVD_ERR_INVALID_PTR;
    unsigned char h[8];
    long count = 8;
    zav_err e = kvd_file_fsread(fh, &count, h);
    // Back to where the chunk starts, however much was read.
    if (count > 0) kvd_file_setfpos(fh, ZAV_SYSFILE_FROMMARK, -count);
    if (e) return e;
    if (count != 8) return KVD_ERR_GENERIC;
    if (ckid) *ckid = load_be32(h);
    if (cksize) *cksize = load_be32(h + 4);
    return KVD_ERR_NONE;
}

// ---- the matrix chunk ----

kvd_err kvd_bin_detail::check_writable(void *matrix) {
    if (!matrix) return KVD_ERR_INVALID_PTR;
    Locked m(matrix);
    return writable(m.info(), m.data()) ? KVD_ERR_NONE : KVD_ERR_GENERIC;
}

kvd_err kvd_bin_write_matrix(zav_filehandle fh, void *matrix) {
    if (!fh || !matrix) return KVD_ERR_INVALID_PTR;
    Locked m(matrix);
    kvd_matrix_info &info = m.info();
    const Element *el = writable(info, m.data());
    if (!el) return KVD_ERR_GENERIC;
    const long n = info.dimcount;
    int32_t dims[kMaxDims];
    uint32_t databytes = uint32_t(el->size) * uint32_t(info.planecount);
    for (long i = 0; i < n; i++) {
        dims[i] = int32_t(info.dim[i]);
        databytes *= uint32_t(dims[i]);  // modulo 2^32, as the chunk size is
    }
    const uint32_t offset = uint32_t(kChunkHeaderBytes + 4 * n);
    unsigned char h[kChunkHeaderBytes + 4 * kMaxDims];
    store_be32(h, kMatrixChunk);
    store_be32(h + 4, offset + databytes);
    store_be32(h + 8, offset);
    store_be32(h + 12, el->tag);
    store_be32(h + 16, uint32_t(info.planecount));
    store_be32(h + 20, uint32_t(n));
    for (long i = 0; i < n; i++) store_be32(h + kChunkHeaderBytes + 4 * i, uint32_t(dims[i]));
    if (kvd_err e = write_exact(fh, h, long(offset))) return e;
    return kvd_bin_write_matrix_ndim(fh, n, dims, &info, m.data());
}

kvd_err kvd_bin_read_matrix(zav_filehandle fh, void *matrix) {
    if (!fh || !matrix) return KVD_ERR_INVALID_PTR;
    unsigned char h[kChunkHeaderBytes];
    if (kvd_err e = read_exact(fh, h, kChunkHeaderBytes)) return e;
    if (load_be32(h) != kMatrixChunk) return KVD_ERR_GENERIC;
    const Element *el = kvd::kit::elem_row_of_tag(load_be32(h + 12));
    if (!el) return KVD_ERR_GENERIC;
    const int32_t planes = int32_t(load_be32(h + 16));
    const int32_t n = int32_t(load_be32(h + 20));
    // Chunk size and data offset are not consulted: the extents follow the chunk header and the
    // cells follow the extents.
    if (n < 1 || n > kMaxDims || planes < 1 || planes > kMaxPlanes) return KVD_ERR_GENERIC;
    unsigned char raw[4 * kMaxDims];
    if (kvd_err e = read_exact(fh, raw, 4 * long(n))) return e;
    int32_t dims[kMaxDims];
    for (int32_t i = 0; i < n; i++) {
        dims[i] = int32_t(load_be32(raw + 4 * i));
        if (dims[i] < 1) return KVD_ERR_GENERIC;
    }

    // The cells must all be there before the matrix is reshaped, so that a truncated file leaves
    // the matrix as it was.
    long pos = 0, eof = 0;
    if (zav_err e = kvd_file_getfpos(fh, &pos)) return e;
    if (zav_err e = kvd_file_geteof(fh, &eof)) return e;
    const uint64_t available = eof > pos ? uint64_t(eof - pos) : 0;
    uint64_t need = uint64_t(el->size) * uint64_t(planes);
    for (int32_t i = 0; i < n && need <= available; i++) need *= uint64_t(dims[i]);  // no overflow: both < 2^32
    if (need > available) return KVD_ERR_GENERIC;

    kvd_matrix_info info;
    kvd_matrix_info_default(&info);
    info.type = *el->sym;
    info.flags = 0;
    info.planecount = planes;
    info.dimcount = n;
    for (int32_t i = 0; i < n; i++) info.dim[i] = dims[i];
    kvd_matrix *target = kvd_matrix_detail::as_matrix(matrix);
    if (!target) return read_in_place(fh, matrix, info, dims);

    // The cells go into a new matrix that the target takes over only when all were read: the
    // target keeps its shape, data and contents when the read fails or no storage can be had.
    kvd_matrix *staged = kvd_matrix_detail::stage(target, info);
    if (!staged) return KVD_ERR_OUT_OF_MEMORY;
    kvd_err e;
    {
        Locked m(staged);
        e = m.data() ? kvd_bin_read_matrix_ndim(fh, n, dims, &m.info(), m.data()) : kvd_err(KVD_ERR_GENERIC);
    }
    if (e != KVD_ERR_NONE) {
        kvd_object_free(staged);
        return e;
    }
    return kvd_matrix_detail::take_over(target, staged);
}

// ---- cells ----

kvd_err kvd_bin_write_matrix_ndim(zav_filehandle fh, long dimcount, const int32_t *dim, kvd_matrix_info *info,
                                  char *data) {
    return transfer_ndim(fh, dimcount, dim, info, data, true);
}

kvd_err kvd_bin_read_matrix_ndim(zav_filehandle fh, long dimcount, const int32_t *dim, kvd_matrix_info *info,
                                 char *data) {
    return transfer_ndim(fh, dimcount, dim, info, data, false);
}

kvd_err kvd_bin_write_matrix_char(zav_filehandle fh, const int32_t *dim, kvd_matrix_info *info, char *data) {
    return write_rows_char(fh, dim, info, data);
}
kvd_err kvd_bin_write_matrix_long(zav_filehandle fh, const int32_t *dim, kvd_matrix_info *info, char *data) {
    return write_rows_swapped<4>(fh, dim, info, data);
}
kvd_err kvd_bin_write_matrix_float32(zav_filehandle fh, const int32_t *dim, kvd_matrix_info *info, char *data) {
    return write_rows_swapped<4>(fh, dim, info, data);
}
kvd_err kvd_bin_write_matrix_float64(zav_filehandle fh, const int32_t *dim, kvd_matrix_info *info, char *data) {
    return write_rows_swapped<8>(fh, dim, info, data);
}
kvd_err kvd_bin_read_matrix_char(zav_filehandle fh, const int32_t *dim, kvd_matrix_info *info, char *data) {
    return read_rows_char(fh, dim, info, data);
}
kvd_err kvd_bin_read_matrix_long(zav_filehandle fh, const int32_t *dim, kvd_matrix_info *info, char *data) {
    return read_rows_swapped<4>(fh, dim, info, data);
}
kvd_err kvd_bin_read_matrix_float32(zav_filehandle fh, const int32_t *dim, kvd_matrix_info *info, char *data) {
    return read_rows_swapped<4>(fh, dim, info, data);
}
kvd_err kvd_bin_read_matrix_float64(zav_filehandle fh, const int32_t *dim, kvd_matrix_info *info, char *data) {
    return read_rows_swapped<8>(fh, dim, info, data);
}

// ---- byte order ----
// The row functions above reverse floats as integers, so NaN payloads survive; these helpers hand
// floats back by value, for callers that want one value.

float swapf32(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    v = __builtin_bswap32(v);
    memcpy(&f, &v, 4);
    return f;
}

double swapf64(double f) {
    uint64_t v;
    memcpy(&v, &f, 8);
    v = __builtin_bswap64(v);
    memcpy(&f, &v, 8);
    return f;
}

void swap_pointer_16(void *p) { swap_run<2>(static_cast<char *>(p), static_cast<char *>(p), 1); }
void swap_pointer_32(void *p) { swap_run<4>(static_cast<char *>(p), static_cast<char *>(p), 1); }
void swap_pointer_64(void *p) { swap_run<8>(static_cast<char *>(p), static_cast<char *>(p), 1); }

void swap_pointer_16_copy(const void *src, void *dst) {
    swap_run<2>(static_cast<char *>(dst), static_cast<const char *>(src), 1);
}
void swap_pointer_32_copy(const void *src, void *dst) {
    swap_run<4>(static_cast<char *>(dst), static_cast<const char *>(src), 1);
}
void swap_pointer_64_copy(const void *src, void *dst) {
    swap_run<8>(static_cast<char *>(dst), static_cast<const char *>(src), 1);
}

float swap_pointer_32_to_float32(const void *p) {
    float f;
    swap_pointer_32_copy(p, &f);
    return f;
}

double swap_pointer_64_to_float64(const void *p) {
    double f;
    swap_pointer_64_copy(p, &f);
    return f;
}
