// The noise tables: permutation and lattice tables built from a seed, direction-table storage,
// the lattice hash and lookup, and the sub-functor maker the noises share.
#include <utility>

#include "functor/noise_internal.h"
#include "kvd_error.h"
#include "kvd_object.h"
#include "kvd_rand.h"

namespace kvd::functor::noise {

namespace {

// r mod n for the generator's non-negative values; tables are powers of two but the exported
// builders take any size.
struct Remainder {
    uint32_t n;
    bool pow2;
    // The size is cut to 32 bits and must be at least 1.
    explicit Remainder(int64_t size) : n(uint32_t(size)), pow2((n & (n - 1)) == 0) {}
    // Both branches give the same remainder; the mask just avoids a division. 5000 with n = 2048
    // gives 904.
    uint32_t operator()(long r) const { return pow2 ? uint32_t(r) & (n - 1) : uint32_t(r) % n; }
};

template <class T> T convert_value(double v);
template <> int32_t convert_value<int32_t>(double v) { return kvd_functor_float64_to_fixed(v); }
template <> float convert_value<float>(double v) { return float(v); }
template <> double convert_value<double>(double v) { return v; }

// A new table of n entries converted from v into slot, or the slot left absent ('INVP').
template <class T> kvd_err fill_table(T *&slot, const double *v, int64_t n) {
    // When the allocation fails the old table is retired as well, so the slot never keeps values
    // from an earlier seed or size.
    T *t = static_cast<T *>(kvd_newptr(long(sizeof(T)) * n));
    if (!t) {
        replace(slot, static_cast<T *>(nullptr));
        return KVD_ERR_INVALID_PTR;
    }
    for (int64_t i = 0; i < n; i++) t[i] = convert_value<T>(v[i]);
    // Stored only after the loop has filled every entry, because evaluations may load the slot at
    // any moment.
    replace(slot, t);
    return KVD_ERR_NONE;
}

// Keeps the exported builders within the size a 32-bit count can hold, before any byte count is
// computed.
bool fits(long n) { return n >= 1 && n <= kMaxSize; }

}  // namespace

// Entries are independent draws from 0 to n - 1, so values can repeat, and the swaps only reorder
// them. The caller owns the returned table.
int32_t *make_permutations(int64_t n, int64_t seed) {
    auto *p = static_cast<int32_t *>(kvd_newptr(long(sizeof(int32_t)) * n));
    if (!p) return nullptr;
    const Remainder mod(n);
    // Held until the last of the 12n draws. A draw or reseed by another build in between would
    // change the table a given seed yields.
    RandBuild hold;
    kvd_rand_setseed(seed);
    for (int64_t i = 0; i < n; i++) p[i] = int32_t(mod(kvd_rand()));
    // Eleven shuffle passes: stored tables depend on the count.
    for (int pass = 0; pass < 11; pass++)
        for (int64_t i = 0; i < n; i++) std::swap(p[i], p[mod(kvd_rand())]);
    return p;
}

kvd_err make_lattice(kvd_functor_noise_lattice &l, int64_t n, int64_t seed) {
    auto *v = static_cast<double *>(kvd_newptr(long(sizeof(double)) * n));
    // Nothing has been replaced yet, so all three tables stay as they were.
    if (!v) return KVD_ERR_INVALID_PTR;
    {
        // The inner block ends this hold once the draws are done; the conversions below use no
        // random numbers.
        const Remainder mod(n);
        const double size = double(n);
        RandBuild hold;
        kvd_rand_setseed(seed);
        // Values are multiples of 1/n from 0 up to but not including 1: a remainder of 904 with n
        // = 2048 gives 0.44140625. From the same seed these are the remainders make_permutations
        // starts with, before its shuffle.
        for (int64_t i = 0; i < n; i++) v[i] = double(mod(kvd_rand())) / size;
    }
    kvd_err e = fill_table(l.fixed, v, n);
    if (!e) e = fill_table(l.float32, v, n);
    if (!e) e = fill_table(l.float64, v, n);
    kvd_disposeptr(v);
    return e;
}

// One allocation holds the header, the records and the three packed arrays, so a single pointer
// publishes and frees them together. The packed arrays run from the widest type to the narrowest,
// which keeps each aligned without padding.
kvd_functor_noise_dir *make_dirs(int64_t records, int32_t count, int32_t stride) {
    const size_t n = size_t(records), packed = n * size_t(stride);
    const size_t bytes = sizeof(DirHeader) + sizeof(kvd_functor_noise_dir) * n +
                         packed * (sizeof(double) + sizeof(float) + sizeof(int32_t));
    auto *h = static_cast<DirHeader *>(kvd_newptr(long(bytes)));
    if (!h) return nullptr;
    // The returned pointer is to the records, one header past the start of the block, so it must
    // be released through free_dirs.
    auto *d = reinterpret_cast<kvd_functor_noise_dir *>(h + 1);
    auto *f64 = reinterpret_cast<double *>(d + n);
    auto *f32 = reinterpret_cast<float *>(f64 + packed);
    *h = DirHeader{count, int32_t(records), stride, {}, {}, reinterpret_cast<int32_t *>(f32 + packed), f32, f64};
    return d;
}

// Component j of record r goes to r * stride + j, so with a stride of 3, component 1 of record 2
// is entry 7. Components past the stride are not read and may be uninitialised.
void pack_dirs(kvd_functor_noise_dir *d) {
    DirHeader &h = header_of(d);
    for (int32_t r = 0; r < h.records; r++)
        for (int32_t j = 0; j < h.stride; j++) {
            const size_t at = size_t(r) * size_t(h.stride) + size_t(j);
            h.packed_fixed[at] = d[r].fixed[j];
            h.packed_float32[at] = d[r].float32[j];
            h.packed_float64[at] = d[r].float64[j];
        }
}

// Takes a void pointer so that replace can hand it on as the function that frees a retired table.
void free_dirs(void *dirs) {
    if (dirs) kvd_disposeptr(reinterpret_cast<DirHeader *>(dirs) - 1);
}

void post_too_many(void *x, uint32_t &flags, const char *name, long n, long cap) {
    // The top bit is used here, which leaves the low bits of the flags to each noise's own
    // messages.
    if (first_post(flags, 1u << 31))
        kvd_object_error(x, "kvd.functor.%s: too many coordinates (%ld) -- max is %ld", name, n, cap);
}

}  // namespace kvd::functor::noise

using namespace kvd::functor::noise;

namespace {

// Floors each coordinate to its cell and folds it in, masking only for lookups and at the end.
// Cells 3 and 5 with mask 7 and perm[3] = 6 give 6 + 3 + 5 = 14, hence 6. Missing input hashes to
// 0.
template <class T> long hash_of(long n, const T *c, const int32_t *perm, long mask) {
    if (n < 1 || !c || !perm) return 0;
    const uint32_t m = uint32_t(mask);
    uint32_t h = uint32_t(floor_cell(c[0]));
    for (long i = 1; i < n; i++) h = hash_step(h, floor_cell(c[i]), perm, m);
    return long(h & m);
}

// perm and lattice must both have at least mask + 1 entries, since the same mask bounds the index
// into either. Missing input gives 0.
template <class T> T lattice_at(long n, const T *c, const int32_t *perm, const T *lattice, long mask) {
    return n < 1 || !c || !perm || !lattice ? T(0) : lattice[hash_of(n, c, perm, mask)];
}

}  // namespace

extern "C" {

KVD_EXPORT kvd_err kvd_functor_noise_permutations_init(int32_t **out, long n, long seed) {
    if (!out) return KVD_ERR_INVALID_PTR;
    // A count below 1 is a request to clear: the table goes, the generator is still reseeded and
    // the call succeeds.
    if (n < 1) {
        replace(*out, static_cast<int32_t *>(nullptr));
        kvd_rand_setseed(seed);
        return KVD_ERR_NONE;
    }
    // A size past the 32-bit count fails like an allocation.
    replace(*out, static_cast<int32_t *>(nullptr));
    // The slot was emptied first, so a failure leaves it null and not holding the old table.
    if (fits(n)) *out = make_permutations(n, seed);
    return *out ? KVD_ERR_NONE : KVD_ERR_INVALID_PTR;
}

KVD_EXPORT kvd_err kvd_functor_noise_lattice_init(kvd_functor_noise_lattice *out, long n, long seed) {
    // An unusable size is refused before anything is touched, so the tables held stay in place,
    // unlike in the permutation builder above.
    if (!out || !fits(n)) return KVD_ERR_INVALID_PTR;
    return make_lattice(*out, n, seed);
}

// Converts values the caller supplies and draws no random numbers; the same holds for the two
// builders after it.
KVD_EXPORT kvd_err kvd_functor_noise_lattice_fixed_init(const double *values, int32_t **out, long n) {
    if (!out || !values || !fits(n)) return KVD_ERR_INVALID_PTR;
    return fill_table(*out, values, n);
}

KVD_EXPORT kvd_err kvd_functor_noise_lattice_float32_init(const double *values, float **out, long n) {
    if (!out || !values || !fits(n)) return KVD_ERR_INVALID_PTR;
    return fill_table(*out, values, n);
}

KVD_EXPORT kvd_err kvd_functor_noise_lattice_float64_init(const double *values, double **out, long n) {
    if (!out || !values || !fits(n)) return KVD_ERR_INVALID_PTR;
    return fill_table(*out, values, n);
}

// Coordinates are 16.16, so the cell is the value shifted right by 16: -32768, which is -0.5,
// falls in cell -1.
KVD_EXPORT long kvd_functor_noise_hash_fixed_eval(long n, const int32_t *c, const int32_t *perm, long mask) {
    return hash_of(n, c, perm, mask);
}
KVD_EXPORT long kvd_functor_noise_hash_float32_eval(long n, const float *c, const int32_t *perm, long mask) {
    return hash_of(n, c, perm, mask);
}
KVD_EXPORT long kvd_functor_noise_hash_float64_eval(long n, const double *c, const int32_t *perm, long mask) {
    return hash_of(n, c, perm, mask);
}

KVD_EXPORT int32_t kvd_functor_noise_lattice_fixed_eval(long n, const int32_t *c, const int32_t *perm,
                                                        const int32_t *lattice, long mask) {
    return lattice_at(n, c, perm, lattice, mask);
}
KVD_EXPORT float kvd_functor_noise_lattice_float32_eval(long n, const float *c, const int32_t *perm,
                                                        const float *lattice, long mask) {
    return lattice_at(n, c, perm, lattice, mask);
}
KVD_EXPORT double kvd_functor_noise_lattice_float64_eval(long n, const double *c, const int32_t *perm,
                                                         const double *lattice, long mask) {
    return lattice_at(n, c, perm, lattice, mask);
}

KVD_EXPORT kvd_err kvd_functor_noise_evaluator_init(kvd_functor_wrapper *w, zav_symbol *category,
                                                    zav_symbol *name) {
    // Returns before the message below, which reads both symbols.
    if (!category || !name) return KVD_ERR_INVALID_PTR;
    // A null wrapper counts as a failure and is reported like one. The category is used only in
    // the message, and an empty category or name suppresses it.
    const kvd_err e = w ? kvd::functor::remake_functor(w, name) : kvd_err(KVD_ERR_INVALID_PTR);
    if (e && *category->s_name && *name->s_name)
        kvd_object_error(nullptr, "kvd.functor.noise: unable to create evaluator object '%s.%s'.", category->s_name,
                         name->s_name);
    return e;
}

}  // extern "C"
