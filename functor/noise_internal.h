// What the noise functors share: the table builders, the lattice hash, the common fields'
// defaults and setters, and the lazy rebuilds an evaluation may run.
//
// Tables an evaluation reads are published whole: a build that runs inside an evaluation (a
// table left absent by a failed allocation, the direction table of a new coordinate count) makes
// the new table under the generator's build lock, then stores its pointer with release; readers
// load it with acquire, and the table it replaces is retired (freed once no evaluation holds the
// functor guard). Setters replace tables under the guard, where no evaluation runs.
#ifndef KVD_FUNCTOR_NOISE_INTERNAL_H
#define KVD_FUNCTOR_NOISE_INTERNAL_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "functor/functor_class.h"
#include "functor/functor_guard.h"
#include "kvd_atom.h"
#include "kvd_functor_noise.h"
#include "kvd_math.h"
#include "kvd_memory.h"
#include "matrix/rand_build.h"

namespace kvd::functor::noise {

constexpr int64_t kDefaultSeed = -1138;
constexpr int64_t kDefaultSize = 1024;
constexpr int64_t kMaxSize = int64_t(1) << 30;  // entries a signed 32-bit count and mask hold

// ---- publishing ----

template <class T> T *acquire(T *const &p) {
    return std::atomic_ref<T *>(const_cast<T *&>(p)).load(std::memory_order_acquire);
}
template <class T> void publish(T *&p, T *v) { std::atomic_ref<T *>(p).store(v, std::memory_order_release); }
// Puts v in p's place; the old table goes when no evaluation can still read it.
template <class T> void replace(T *&p, T *v, void (*free_fn)(void *) = kvd_disposeptr) {
    T *old = p;
    publish(p, v);
    if (old) retire(const_cast<void *>(static_cast<const void *>(old)), free_fn);
}
// For objects being freed: nothing reads them any more.
template <class T> void dispose(T *&p) {
    if (p) kvd_disposeptr(const_cast<void *>(static_cast<const void *>(p)));
    p = nullptr;
}

template <class T> T *&lattice_of(kvd_functor_noise_lattice &l);
template <> inline int32_t *&lattice_of<int32_t>(kvd_functor_noise_lattice &l) { return l.fixed; }
template <> inline float *&lattice_of<float>(kvd_functor_noise_lattice &l) { return l.float32; }
template <> inline double *&lattice_of<double>(kvd_functor_noise_lattice &l) { return l.float64; }
template <class T> const T *lattice_of(const kvd_functor_noise_lattice &l) {
    return acquire(lattice_of<T>(const_cast<kvd_functor_noise_lattice &>(l)));
}

// ---- builders (noise_tables.cpp); each holds the build lock from its seed to its last draw ----

// n >= 1 entries; null when the allocation fails.
int32_t *make_permutations(int64_t n, int64_t seed);
// The three lattice tables, replaced in order 16.16, float32, float64; at a failed allocation
// that table is left absent and the later ones keep theirs. 'INVP' on failure.
kvd_err make_lattice(kvd_functor_noise_lattice &l, int64_t n, int64_t seed);

// ---- direction tables ----

// A direction table is its records preceded by this header, so that a reader checks the count
// and the factors it was built with on the same published pointer as the records. The records
// are followed by packed copies of their components in each number type, `stride` per record:
// evaluations read those (a gradient table of 1024 records spans 512 KB, its float32 components
// 12 KB).
struct alignas(16) DirHeader {
    int32_t count;    // coordinates it was built for
    int32_t records;
    int32_t stride;   // components per record in the packed copies
    kvd_functor_triple skew, unskew;  // simplex noise's factors
    int32_t *packed_fixed;
    float *packed_float32;
    double *packed_float64;
};
// Records uninitialised, header filled; null when there is no memory.
kvd_functor_noise_dir *make_dirs(int64_t records, int32_t count, int32_t stride);
// The packed copies from the records' first `stride` components, once they are filled.
void pack_dirs(kvd_functor_noise_dir *dirs);
void free_dirs(void *dirs);
inline const DirHeader &header_of(const kvd_functor_noise_dir *d) { return reinterpret_cast<const DirHeader *>(d)[-1]; }
inline DirHeader &header_of(kvd_functor_noise_dir *d) { return reinterpret_cast<DirHeader *>(d)[-1]; }

template <class T> const T *packed(const DirHeader &h);
template <> inline const int32_t *packed<int32_t>(const DirHeader &h) { return h.packed_fixed; }
template <> inline const float *packed<float>(const DirHeader &h) { return h.packed_float32; }
template <> inline const double *packed<double>(const DirHeader &h) { return h.packed_float64; }

// The direction table for n coordinates: the one held when it was built for n, else one built
// by build(x) after setting x->dircount to n (under the build lock, checked again there).
template <class X> [[gnu::noinline]] const kvd_functor_noise_dir *build_dirs_for(X *x, long n, kvd_err (*build)(X *)) {
    RandBuild hold;
    const kvd_functor_noise_dir *d = acquire(x->dirs);
    if (d && header_of(d).count == n) return d;
    x->dircount = int32_t(n);
    build(x);
    return acquire(x->dirs);
}
template <class X> inline const kvd_functor_noise_dir *dirs_for(X *x, long n, kvd_err (*build)(X *)) {
    const kvd_functor_noise_dir *d = acquire(x->dirs);
    return d && header_of(d).count == n ? d : build_dirs_for(x, n, build);
}

// The float32 and 16.16 copies of the first k float64 components.
inline void copy_components(kvd_functor_noise_dir &d, long k) {
    for (long j = 0; j < k; j++) {
        d.float32[j] = float(d.float64[j]);
        d.fixed[j] = kvd_functor_float64_to_fixed(d.float64[j]);
    }
}

// ---- cells and the hash ----

// floor as a signed 32-bit integer: truncated, and one less when that lies above the value.
// Where the processor's truncation is defined for every input (x86: INT32_MIN outside the range
// and for NaN) it is used as it is, with the subtraction wrapping; elsewhere the value is
// clamped first. Values outside the range thus land in some far cell, never outside a table.
// The correction is a branch: the noises measured faster with it than with the comparison
// subtracted, whose latency every later step waits for.
template <class F> inline int32_t floor_cell_of(F v) {
#if defined(__SSE2__)
    int32_t t;
    if constexpr (std::is_same_v<F, float>) t = _mm_cvttss_si32(_mm_set_ss(v));
    else t = _mm_cvttsd_si32(_mm_set_sd(v));
    return v < F(t) ? int32_t(uint32_t(t) - 1u) : t;
#else
    constexpr F lo = F(-2147483648.0);
    constexpr F hi = std::is_same_v<F, float> ? F(2147483520.0f) : F(2147483647.0);  // the largest below 2^31
    const F c = v > lo ? (v < hi ? v : hi) : lo;
    const int32_t t = int32_t(c);
    return c < F(t) ? t - 1 : t;
#endif
}
// Truncation toward zero, defined for every input the same way (the floor of a value never
// below 0).
template <class F> inline int32_t trunc_index(F v) {
#if defined(__SSE2__)
    if constexpr (std::is_same_v<F, float>) return _mm_cvttss_si32(_mm_set_ss(v));
    else return _mm_cvttsd_si32(_mm_set_sd(v));
#else
    constexpr F lo = F(-2147483648.0);
    constexpr F hi = std::is_same_v<F, float> ? F(2147483520.0f) : F(2147483647.0);
    return int32_t(v > lo ? (v < hi ? v : hi) : lo);
#endif
}

inline int32_t floor_cell(double v) { return floor_cell_of(v); }
inline int32_t floor_cell(float v) { return floor_cell_of(v); }
inline int32_t floor_cell(int32_t v) { return v >> 16; }

// h = c_0, then h = P[h AND mask] + h + c_i, wrapping in 32 bits.
inline uint32_t hash_step(uint32_t h, int32_t c, const int32_t *perm, uint32_t mask) {
    return uint32_t(perm[h & mask]) + h + uint32_t(c);
}
inline uint32_t hash_cells(long n, const int32_t *c, const int32_t *perm, uint32_t mask) {
    uint32_t h = uint32_t(c[0]);
    for (long i = 1; i < n; i++) h = hash_step(h, c[i], perm, mask);
    return h & mask;
}

// ---- the common fields ----

template <class X> void set_defaults(X *x, int64_t factor = 1) {
    x->seed = kDefaultSeed;
    x->tablesize = int64_t(kvd_math_roundup_poweroftwo(kDefaultSize)) * factor;
    x->mask = int32_t(x->tablesize - 1);
    x->sign = 0;
    x->abs = 0;
}

// The permutation table, then the lattice when the object has one, from its size and seed.
// Failures leave a table absent; the setters and creation ignore them.
template <class X> void rebuild_tables(X *x) {
    RandBuild hold;
    replace(x->permutations, make_permutations(x->tablesize, x->seed));
    if constexpr (requires { x->lattice; }) make_lattice(x->lattice, x->tablesize, x->seed);
}

template <class X> void free_tables(X *x) {
    dispose(x->permutations);
    if constexpr (requires { x->lattice; }) {
        dispose(x->lattice.fixed);
        dispose(x->lattice.float32);
        dispose(x->lattice.float64);
    }
}

// Before an evaluation of type T: an absent permutation table is rebuilt, and the lattice when
// its table of type T is absent. The permutation table, or null when it is still absent.
template <class T, class X> [[gnu::noinline]] const int32_t *rebuild_absent_tables(X *x) {
    RandBuild hold;
    if (!acquire(x->permutations)) replace(x->permutations, make_permutations(x->tablesize, x->seed));
    if (!lattice_of<T>(x->lattice)) make_lattice(x->lattice, x->tablesize, x->seed);
    const int32_t *perm = acquire(x->permutations);
    return perm && lattice_of<T>(x->lattice) ? perm : nullptr;
}
template <class T, class X> inline const int32_t *ensure_tables(X *x) {
    const int32_t *perm = acquire(x->permutations);
    return perm && lattice_of<T>(x->lattice) ? perm : rebuild_absent_tables<T>(x);
}

// ---- setters ----

inline int32_t first_long32(const zav_atom *argv) { return int32_t(kvd_atom_getlong(argv)); }

// "abs", "sign" and the like: 1 for a value above 0, read as a signed 32-bit long.
template <class X> kvd_err set_flag(X *x, int64_t X::*f, long argc, zav_atom *argv) {
    Setting<X> s(x, argc, argv);
    if (s.go) x->*f = first_long32(argv) > 0;
    return s.e;
}

template <class X> void default_rebuild(X *x) { rebuild_tables(x); }

// "seed": a new value rebuilds the tables.
template <class X, class Rebuild = decltype(&default_rebuild<X>)>
kvd_err set_seed(X *x, long argc, zav_atom *argv, Rebuild rebuild = default_rebuild<X>) {
    Setting<X> s(x, argc, argv);
    if (!s.go) return s.e;
    const int64_t v = first_long32(argv);
    if (v == x->seed) return s.e;
    x->seed = v;
    rebuild(x);
    return s.e;
}

// "tablesize": a value below 1, above the largest size, equal to the size held or refused by
// fits(x, new size) changes nothing; another is rounded up to a power of two (times factor) and
// the tables are rebuilt.
inline bool any_size(const void *, int64_t) { return true; }
template <class X, class Rebuild = decltype(&default_rebuild<X>), class Fits = decltype(&any_size)>
kvd_err set_tablesize(X *x, long argc, zav_atom *argv, int64_t factor = 1, Rebuild rebuild = default_rebuild<X>,
                      Fits fits = any_size) {
    Setting<X> s(x, argc, argv);
    if (!s.go) return s.e;
    const int64_t v = first_long32(argv);
    if (v < 1 || v > kMaxSize / factor || v == x->tablesize) return s.e;
    const int64_t size = int64_t(kvd_math_roundup_poweroftwo(uint64_t(v))) * factor;
    if (!fits(x, size)) return s.e;
    x->tablesize = size;
    x->mask = int32_t(size - 1);
    rebuild(x);
    return s.e;
}

// ---- messages ----

// Posts at most once until clear_posts: bit of the object's flags.
inline bool first_post(uint32_t &flags, uint32_t bit) {
    return (std::atomic_ref<uint32_t>(flags).fetch_or(bit, std::memory_order_relaxed) & bit) == 0;
}
inline __attribute__((always_inline)) void clear_posts(uint32_t &flags) {
    std::atomic_ref<uint32_t> f(flags);
    if (f.load(std::memory_order_relaxed)) f.store(0, std::memory_order_relaxed);
}

// "kvd.functor.<name>: too many coordinates (%ld) -- max is <cap>", once per object until a
// count that works.
void post_too_many(void *x, uint32_t &flags, const char *name, long n, long cap);

// ---- forms ----

template <class F> F absolute(F v, int64_t abs) { return abs && v < 0 ? -v : v; }
inline int32_t absolute(int32_t v, int64_t abs) { return abs && v < 0 ? int32_t(0u - uint32_t(v)) : v; }

}  // namespace kvd::functor::noise

// ---- what each noise class stamps out ----

#define KVD_NOISE_T(n) kvd_functor_noise_##n

// An attribute setter whose body is the expression given (x, argc and argv in scope).
#define KVD_NOISE_SETTER(n, attr, ...)                                                                  \
    extern "C" KVD_EXPORT kvd_err kvd_functor_noise_##n##_##attr(KVD_NOISE_T(n) *x, void *, long argc, \
                                                                 zav_atom *argv) {                     \
        return __VA_ARGS__;                                                                            \
    }
#define KVD_NOISE_FLAG(n, attr) KVD_NOISE_SETTER(n, attr, kvd::functor::noise::set_flag(x, &KVD_NOISE_T(n)::attr, argc, argv))

// The attribute row of a field with its setter: long, or of the type given.
#define KVD_NOISE_ATTR_OF(n, attr, type)                                                            \
    kvd::functor::Attr {                                                                          \
        #attr, offsetof(KVD_NOISE_T(n), attr), kvd::functor::setter(kvd_functor_noise_##n##_##attr), type \
    }
#define KVD_NOISE_ATTR(n, attr) KVD_NOISE_ATTR_OF(n, attr, &_kvd_sym_long)

// The class: registered as "noise.<registered>" with its attributes, the three evaluators and
// any further methods.
#define KVD_NOISE_INIT(n, registered, attrs, ...)                                                     \
    extern "C" KVD_EXPORT kvd_err kvd_functor_noise_##n##_init(void) {                               \
        return kvd::functor::make_class(                                                              \
            {"kvd_functor_noise_" #n, kvd::kit::method(kvd_functor_noise_##n##_new),                   \
             kvd::kit::method(kvd_functor_noise_##n##_free), long(sizeof(KVD_NOISE_T(n))), "noise",      \
             registered, attrs, kvd::kit::method(kvd_functor_noise_##n##_eval_fixed),                  \
             kvd::kit::method(kvd_functor_noise_##n##_eval_float32),                                   \
             kvd::kit::method(kvd_functor_noise_##n##_eval_float64), __VA_ARGS__});                    \
    }

#endif
