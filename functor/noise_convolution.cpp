// Sparse and value convolution noise: a kernel functor weighs each impulse (sparse) or lattice
// value (value) of the cells around the point by its squared distance, through a table of the
// kernel or directly. The two share the kernel, its table and its attributes.
#include <cmath>
#include <cstdio>

#include "functor/noise_internal.h"
#include "kvd_attr.h"
#include "kvd_error.h"
#include "kvd_functor_noise_convolution.h"
#include "kvd_object.h"
#include "kvd_rand.h"

extern "C" {
// Both pointers are null until the two init functions at the end set them, each to the same
// symbol, `_kvd_sym_filter`.
zav_symbol *ps_kvd_functor_noise_sparse_convolution_filter = nullptr;
zav_symbol *ps_kvd_functor_noise_value_convolution_filter = nullptr;
}

namespace {

using namespace kvd::functor;
using namespace kvd::functor::noise;
namespace kit = kvd::kit;
using Sparse = kvd_functor_noise_sparse_convolution;
using Value = kvd_functor_noise_value_convolution;

// Each variable links one init function to one new function: make_class gets its address when the
// class is set up, and object_alloc gets the same address for each object. The class must
// therefore be set up before the first object is made.
void *g_class_sparse = nullptr;
void *g_class_value = nullptr;

// The work grows as a power of the count: 15625 cells at 6 axes for the sparse walk, 65536 points
// at 8 for the value walk. The caps also size the base and frac arrays of the two sums, so usable
// must turn down a larger count before a sum runs.
constexpr long kSparseMaxCount = 6;  // 5^6 cells
constexpr long kValueMaxCount = 8;   // 4^8 points
// The largest rate whose table length still fits in int32: 4 * (2^29 - 1) + 1 = 2147483645. A rate
// of 2^29 would give 2^31 + 1.
constexpr int64_t kMaxSampleRate = (int64_t(1) << 29) - 1;

// ---- the impulse pool ----

kvd_functor_noise_impulse *make_impulses(int64_t count, int64_t seed) {
    auto *pool = static_cast<kvd_functor_noise_impulse *>(kvd_newptr(long(sizeof(kvd_functor_noise_impulse)) * count));
    if (!pool) return nullptr;
    // The count is the modulus of every draw, so it must be at least 1. Values and coordinates are
    // whole multiples of 1 / count in [0, 1): with a count of 4, a draw of 7 leaves 3 and gives
    // 0.75.
    const uint32_t m = uint32_t(count);
    const double size = double(count);
    // Held from the seeding to the last draw: the generator is reached through plain calls with no
    // state of its own passed in, so draws from elsewhere in between would change the pool a seed
    // gives. rebuild_sparse already has a hold when it calls in here, so holds must nest.
    kvd::RandBuild hold;
    kvd_rand_setseed(seed);
    for (int64_t i = 0; i < count; i++) {
        kvd_functor_noise_impulse &p = pool[i];
        p.fixed.id = p.float32.id = p.float64.id = int32_t(i + 1);
        // The order of the draws is part of the result: the value first, then a coordinate for all
        // KVD_FUNCTOR_MAXDIMS axes, even though an evaluation reads at most six. Drawing fewer, or
        // in another order, would change every later impulse of the same seed.
        p.float64.value = double(uint32_t(kvd_rand()) % m) / size;
        for (int k = 0; k < KVD_FUNCTOR_MAXDIMS; k++) p.float64.coords[k] = double(uint32_t(kvd_rand()) % m) / size;
        // The float32 and 16.16 forms are converted from the float64 one, not drawn again, so the
        // three describe the same impulse and the draws per impulse stay the same.
        p.float32.value = float(p.float64.value);
        p.fixed.value = kvd_functor_float64_to_fixed(p.float64.value);
        for (int k = 0; k < KVD_FUNCTOR_MAXDIMS; k++) {
            p.float32.coords[k] = float(p.float64.coords[k]);
            p.fixed.coords[k] = kvd_functor_float64_to_fixed(p.float64.coords[k]);
        }
    }
    return pool;
}

// Serves the floating types only; 16.16 evaluations have become float32 before they reach the
// pool.
template <class T> const auto &section(const kvd_functor_noise_impulse &p) {
    if constexpr (std::is_same_v<T, float>) return p.float32;
    else return p.float64;
}

// ---- the kernel ----

template <class T> T *&table_of(kvd_functor_combined_dynarray &t) {
    // Returns a reference to the member itself, so that acquire reads the shared pointer and not a
    // copy of it.
    if constexpr (std::is_same_v<T, int32_t>) return t.fixed;
    else if constexpr (std::is_same_v<T, float>) return t.float32;
    else return t.float64;
}

// filter_at follows both pointers without a test, so a path that calls the filter has to ask this
// first.
template <class X> bool has_filter(const X *x) { return x->filter_functor.object && x->filter_functor.interface; }

template <class T> T filter_at(const kvd_functor_wrapper &f, T v) {
    if constexpr (std::is_same_v<T, int32_t>) return f.interface->evalfixed(f.object, 1, &v);
    else if constexpr (std::is_same_v<T, float>) return f.interface->evalfloat32(f.object, 1, &v);
    else return f.interface->evalfloat64(f.object, 1, &v);
}

// The table of the filter at sqrt(i / samplerate), replacing the one held (left empty when it
// cannot be had). The count is stored before the arrays are published, so a reader of an array
// finds its count.
template <class X> kvd_err build_filter_table(X *x) {
    // Without a filter the table held is left untouched; the steps below replace it whether or not
    // the new one could be made.
    if (!has_filter(x)) return KVD_ERR_INVALID_PTR;
    kvd_functor_combined_dynarray fresh = {};
    kvd_err e = kvd_functor_combined_dynarray_init(&fresh, x->tablelength);
    if (e) {
        kvd_functor_combined_dynarray_destroy(&fresh);
    } else {
        const double rate = double(x->samplerate);
        // Entries are evenly spaced in squared distance, so a table lookup needs no root. At rate
        // 100 the table has 401 entries: i = 0 is the filter at 0, i = 100 at 1 and i = 400 at
        // sqrt(4) = 2, the farthest distance covered. The filter runs once per entry, in float64,
        // and the other two forms are converted from that.
        for (int32_t i = 0; i < fresh.count; i++) {
            const double v = filter_at(x->filter_functor, std::sqrt(double(i) / rate));
            fresh.float64[i] = v;
            fresh.float32[i] = float(v);
            fresh.fixed[i] = kvd_functor_float64_to_fixed(v);
        }
    }
    kvd_functor_combined_dynarray &t = x->filtertable;
    std::atomic_ref<int32_t>(t.count).store(fresh.count, std::memory_order_relaxed);
    // The arrays pass to the object here, which is why fresh is not destroyed after a successful
    // build.
    replace(t.fixed, fresh.fixed);
    replace(t.float32, fresh.float32);
    replace(t.float64, fresh.float64);
    return e;
}

// The table of type T for an evaluation, built when it is absent and a filter is held.
template <class T, class X> [[gnu::noinline]] const T *build_table_for(X *x) {
    kvd::RandBuild hold;  // the build lock of lazy builds
    // Tested again under the lock: another thread may have built the table while this one waited,
    // and a second build would only replace it with its equal. The pointer is then read afresh,
    // and is null if the build failed.
    if (!acquire(table_of<T>(x->filtertable))) build_filter_table(x);
    return acquire(table_of<T>(x->filtertable));
}
template <class T, class X> const T *table_for(X *x) {
    // The usual path takes no lock. A table that is held is used even when the filter is gone;
    // null comes back when there is neither a table nor a filter to build one from.
    const T *t = acquire(table_of<T>(x->filtertable));
    return t || !has_filter(x) ? t : build_table_for<T>(x);
}

// The kernel at squared distance s: the table entry nearest to s, or the filter at the root.
template <class T, class X> struct Kernel {
    const X *x;
    // The pointer is fetched once, by whoever makes the kernel, so one evaluation works on one
    // table even if a setter publishes another meanwhile.
    const T *table;
    uint32_t length;
    T rate;

    // A null table gets length 0, so from_table answers 0 without touching the pointer. The count
    // is read after the caller has acquired the table, the order that build_filter_table's stores
    // rely on.
    Kernel(const X *o, const T *t) : x(o), table(t), length(t ? uint32_t(count_of(o->filtertable)) : 0), rate(T(o->samplerate)) {}
    static int32_t count_of(const kvd_functor_combined_dynarray &a) {
        return std::atomic_ref<int32_t>(const_cast<int32_t &>(a.count)).load(std::memory_order_relaxed);
    }

    // The table entry nearest to s; beyond the table 0. s is never below 0, so the floor is the
    // truncation (NaN lands beyond the table).
    T from_table(T s) const {
        // Adding 0.5 before truncating rounds to the nearest entry. At rate 100, s = 0.254 gives
        // 25.9, so entry 25, the filter at 0.5. s = 4 gives entry 400, the last; s = 4.01 gives
        // 401, past the length of 401, so 0.
        const int32_t j = trunc_index(s * rate + T(0.5));
        // The unsigned comparison turns a negative index into a very large one, so a single test
        // guards both ends of the table.
        return uint32_t(j) < length ? table[j] : T(0);
    }
    T from_filter(T s) const {
        // The fast root works in float32 even for a float64 evaluation, which limits the precision
        // of the distance handed to the filter. The table path takes no root, so fastsqrt has no
        // effect there.
        const T r = x->fastsqrt ? T(kvd_math_fast_sqrt(float(s))) : std::sqrt(s);
        return filter_at(x->filter_functor, r);
    }
    // Tests the kernel attribute on each call, which suits single lookups and the value walk; `at`
    // fixes the choice at compile time for the sparse walk.
    T operator()(T s) const { return x->kernel ? from_table(s) : from_filter(s); }
    template <bool Table> T at(T s) const { return Table ? from_table(s) : from_filter(s); }
};

// Whether a kernel value can be formed; the kernel of the evaluation's type.
template <class T, class X> bool kernel_for(X *x, Kernel<T, X> *k) {
    // With the kernel attribute on, a table is enough, even if no filter is left; with it off, the
    // filter is called directly and has to exist. When the answer is false, *k must not be used.
    if (x->kernel) {
        const T *t = table_for<T>(x);
        if (!t) return false;
        *k = Kernel<T, X>(x, t);
        return true;
    }
    *k = Kernel<T, X>(x, nullptr);
    return has_filter(x);
}

// The 16.16 kernel: the table index from 16.16 arithmetic, the root through float32.
int32_t kernel_fixed(const kvd_functor_combined_dynarray &t, int64_t kernel, int64_t fastsqrt, int64_t samplerate,
                     const kvd_functor_wrapper &f, int32_t s) {
    if (kernel) {
        const int32_t *table = acquire(t.fixed);
        // The 64-bit product keeps a large s times a large rate from overflowing. Adding 32768,
        // one half in 16.16, rounds to the nearest entry: s = 16384 (0.25) at rate 100 gives
        // 1671168, and the shift leaves 25. An absent table gives 0 and is not built here.
        const int64_t j = (int64_t(s) * samplerate + 32768) >> 16;
        return table && j >= 0 && j < t.count ? table[j] : 0;
    }
    if (!f.object || !f.interface) return 0;
    // The squared distance goes to float32 for the root and back to 16.16 for the filter's own
    // fixed evaluation.
    const float v = kvd_functor_fixed_to_float32(s);
    const float r = fastsqrt ? kvd_math_fast_sqrt(v) : std::sqrt(v);
    return filter_at(f, kvd_functor_float32_to_fixed(r));
}

// ---- the walks ----

template <class T> T sign_abs(T v, int64_t sign, int64_t abs) {
    // The sign step comes first, so both flags together fold the range: 0.25 becomes -0.5 and then
    // 0.5.
    if (sign) v = T(2) * v - T(1);
    return absolute(v, abs);
}

// Counts an evaluation takes; past the cap, 0 and one message.
template <class X> bool usable(X *x, long n, long cap, const char *name) {
    // Reads x->posted, so callers test x for null beforehand. A count below 1 is refused without a
    // message; any count within the cap, even 0, goes through clear_posts.
    if (n > cap) {
        post_too_many(x, x->posted, name, n, cap);
        return false;
    }
    clear_posts(x->posted);
    return n >= 1;
}

// The offsets lo..hi on each of n axes, axis 0 fastest: visit(o) for each.
template <class Visit> [[gnu::always_inline]] inline void walk(long n, int lo, int hi, Visit visit) {
    int o[KVD_FUNCTOR_MAXDIMS];
    // Works like an odometer. For n = 2 over -1..2 it visits (-1,-1), (0,-1), (1,-1), (2,-1), then
    // resets axis 0 and goes on with (-1,0), for 16 visits in all. n must not exceed
    // KVD_FUNCTOR_MAXDIMS.
    for (long k = 0; k < n; k++) o[k] = lo;
    for (;;) {
        visit(static_cast<const int *>(o));
        long k = 0;
        while (k < n && o[k] == hi) o[k++] = lo;
        // Each axis standing at hi has just been set back to lo; when that holds for all n of
        // them, the last combination has been visited.
        if (k == n) return;
        o[k]++;
    }
}

// The same walk for a count known at compile time: one loop per axis, axis 0 innermost.
template <long K, class Visit> [[gnu::always_inline]] inline void nest(int *o, int lo, int hi, Visit &visit) {
    // The visiting order must stay that of walk: the visitors add up floating-point terms, and
    // another order could change the last bits of the sum.
    for (o[K] = lo; o[K] <= hi; o[K]++) {
        if constexpr (K == 0) visit(static_cast<const int *>(o));
        else nest<K - 1>(o, lo, hi, visit);
    }
}
template <long N, class Visit> [[gnu::always_inline]] inline void walk_of(long n, int lo, int hi, Visit visit) {
    // N = 0 stands for a count known only at run time, taken from n; for any other N the argument
    // n is not read.
    if constexpr (N > 0) {
        int o[N];
        nest<N - 1>(o, lo, hi, visit);
    } else {
        walk(n, lo, hi, visit);
    }
}

// For the counts 1 to 3 the count and the kernel's kind are constants, so the loops over the
// axes unroll and the kernel is not tested per impulse.
template <class T, long N, bool Table>
T sparse_sum_of(const Sparse *x, long count, const T *p, const int32_t *perm, const kvd_functor_noise_impulse *pool,
                const Kernel<T, Sparse> &kernel) {
    const long n = N ? N : count;
    int32_t base[kSparseMaxCount];
    T frac[kSparseMaxCount];
    for (long k = 0; k < n; k++) {
        // Splits the coordinate into its cell and the position inside it, in [0, 1): 2.25 gives 2
        // and 0.25, while -0.25 gives -1 and 0.75.
        base[k] = floor_cell(p[k]);
        frac[k] = p[k] - T(base[k]);
    }
    const uint32_t mask = uint32_t(x->mask);
    const uint32_t density = uint32_t(x->density);
    T sum = T(0);
    // Five cells per axis are enough to reach distance 2, where the table ends. Position and
    // impulse coordinates both lie in [0, 1), so an impulse three cells away on any axis is more
    // than 2 from the point. A wider table would need a wider walk.
    walk_of<N>(n, -2, 2, [&](const int *o) {
        // The sums of cell and offset are made in unsigned arithmetic, so cells at the edge of the
        // int32 range wrap around and do not overflow. Axis 0 enters the hash as it is; each
        // further axis goes through one hash_step.
        uint32_t h = uint32_t(base[0]) + uint32_t(o[0]);
        for (long k = 1; k < n; k++) h = hash_step(h, int32_t(uint32_t(base[k]) + uint32_t(o[k])), perm, mask);
        // The first impulse is number (h AND mask), each further one the next index times density:
        // every index stays below the pool's size.
        uint32_t idx = h & mask;
        // With density 3, tablesize 256 and mask 255, a hash ending in 5 takes impulses 5, then 6
        // * 3 = 18, then 19 * 3 = 57. The highest index is 255 * 3 = 765, inside the pool of 768.
        // This is why impulsecount must equal density times tablesize.
        for (uint32_t i = 0; i < density; i++) {
            const auto &imp = section<T>(pool[idx]);
            T s = T(0);
            for (long k = 0; k < n; k++) {
                // The impulse lies at its own coordinates inside the cell at offset o, and both
                // are measured from the corner of the point's cell. The large cell number has
                // dropped out, which keeps precision far from the origin.
                const T d = frac[k] - (T(o[k]) + imp.coords[k]);
                s += d * d;
            }
            sum += imp.value * kernel.template at<Table>(s);
            idx = ((idx + 1) & mask) * density;
        }
    });
    // Averages over the impulses per cell, so a higher density does not raise the level by itself.
    // The setter and the constructor keep density at 1 or more.
    return T(1) / T(x->density) * sum;
}

template <class T, bool Table>
T sparse_sum_by_count(const Sparse *x, long n, const T *p, const int32_t *perm, const kvd_functor_noise_impulse *pool,
                      const Kernel<T, Sparse> &kernel) {
    // A count of 4 or more takes the general version, where N = 0 makes the loops run to n.
    switch (n) {
    case 1: return sparse_sum_of<T, 1, Table>(x, n, p, perm, pool, kernel);
    case 2: return sparse_sum_of<T, 2, Table>(x, n, p, perm, pool, kernel);
    case 3: return sparse_sum_of<T, 3, Table>(x, n, p, perm, pool, kernel);
    default: return sparse_sum_of<T, 0, Table>(x, n, p, perm, pool, kernel);
    }
}

template <class T> T sparse_sum(const Sparse *x, long n, const T *p, const int32_t *perm,
                                const kvd_functor_noise_impulse *pool, const Kernel<T, Sparse> &kernel) {
    // The kernel attribute is read here once for the whole sum and turned into a template
    // argument.
    return x->kernel ? sparse_sum_by_count<T, true>(x, n, p, perm, pool, kernel)
                     : sparse_sum_by_count<T, false>(x, n, p, perm, pool, kernel);
}

template <class T> T value_sum(const Value *x, long n, const T *p, const int32_t *perm, const T *lattice,
                               const Kernel<T, Value> &kernel) {
    int32_t base[kValueMaxCount];
    T frac[kValueMaxCount];
    for (long k = 0; k < n; k++) {
        base[k] = floor_cell(p[k]);
        frac[k] = p[k] - T(base[k]);
    }
    const uint32_t mask = uint32_t(x->mask);
    T sum = T(0);
    // Lattice values sit on the corners, not inside the cells, so offsets -1 to 2 reach every one
    // closer than 2 to the point: for a position in [0, 1), offset -2 is at least 2 away and
    // offset 3 more than 2. That makes 4^n points.
    walk(n, -1, 2, [&](const int *o) {
        uint32_t h = uint32_t(base[0]) + uint32_t(o[0]);
        for (long k = 1; k < n; k++) h = hash_step(h, int32_t(uint32_t(base[k]) + uint32_t(o[k])), perm, mask);
        T s = T(0);
        for (long k = 0; k < n; k++) {
            const T d = T(o[k]) - frac[k];
            s += d * d;
        }
        sum += lattice[h & mask] * kernel(s);
    });
    // The weights are not divided out, so the level of the result depends on the kernel and its
    // width.
    return sum;
}

// An absent permutation table rebuilt (the sparse convolution has no lattice).
[[gnu::noinline]] const int32_t *ensure_permutations(Sparse *x) {
    kvd::RandBuild hold;
    // Tested again under the hold, since another thread may have filled the table after the caller
    // found it absent.
    if (!acquire(x->permutations)) replace(x->permutations, make_permutations(x->tablesize, x->seed));
    return acquire(x->permutations);
}

// The evaluations: counts, lazy builds, the sum, the forms.
template <class T> T sparse_value(Sparse *x, long n, const T *p, bool build) {
    // The order of the tests matters: usable reads x, and because it comes before the test of p, a
    // count past the cap is reported even when no coordinates are given.
    if (!x || !usable(x, n, kSparseMaxCount, "noise.sparse.convolution") || !p) return T(0);
    // The pool is not built lazily, unlike the permutations and the filter table: without one the
    // answer is 0 in both modes.
    const kvd_functor_noise_impulse *pool = acquire(x->impulses);
    if (!pool) return T(0);
    Kernel<T, Sparse> kernel(x, nullptr);
    const int32_t *perm = acquire(x->permutations);
    if (build) {
        if (!kernel_for(x, &kernel)) return T(0);
        if (!perm) perm = ensure_permutations(x);
    } else {
        // Without build, nothing is made: the evaluation uses the tables as they stand and gives 0
        // if one it needs is absent. These early zeros skip sign_abs, so they stay 0 with the sign
        // flag on and do not turn into -1.
        kernel = Kernel<T, Sparse>(x, acquire(table_of<T>(x->filtertable)));
        if (x->kernel ? !kernel.table : !has_filter(x)) return T(0);
    }
    if (!perm) return T(0);
    return sign_abs(sparse_sum(x, n, p, perm, pool, kernel), x->sign, x->abs);
}

template <class T> T value_value(Value *x, long n, const T *p, bool build) {
    if (!x || !usable(x, n, kValueMaxCount, "noise.value.convolution") || !p) return T(0);
    Kernel<T, Value> kernel(x, nullptr);
    const int32_t *perm;
    if (build) {
        // Comes before the lattice is read below, so that a lattice made by this call is the one
        // that gets used.
        perm = ensure_tables<T>(x);
        if (!kernel_for(x, &kernel)) return T(0);
    } else {
        perm = acquire(x->permutations);
        kernel = Kernel<T, Value>(x, acquire(table_of<T>(x->filtertable)));
        if (x->kernel ? !kernel.table : !has_filter(x)) return T(0);
    }
    const T *lattice = lattice_of<T>(x->lattice);
    if (!perm || !lattice) return T(0);
    return sign_abs(value_sum(x, n, p, perm, lattice, kernel), x->sign, x->abs);
}

// 16.16 through float32, the first 32 coordinates converted.
template <class X, class Eval> int32_t through_float32(X *x, long n, const int32_t *c, Eval eval) {
    // Keeps the conversion inside the local array. The float32 evaluation still sees a count past
    // its cap: 40 becomes 32, which is above both 6 and 8, so the answer is 0 with the message,
    // which then names 32.
    n = std::min<long>(n, KVD_FUNCTOR_MAXDIMS);
    float local[KVD_FUNCTOR_MAXDIMS] = {};
    for (long i = 0; i < n; i++) local[i] = kvd_functor_fixed_to_float32(c[i]);
    return kvd_functor_float32_to_fixed(eval(x, n, local));
}

// ---- the filter and its attributes ----

kvd_err init_filter(kvd_functor_wrapper *w, zav_symbol *name, const char *family) {
    // A null name or wrapper is refused without a message, and so is an empty name that makes no
    // functor.
    if (!name) return KVD_ERR_INVALID_PTR;
    const kvd_err e = w ? remake_functor(w, name) : kvd_err(KVD_ERR_INVALID_PTR);
    if (e && *name->s_name)
        kvd_object_error(nullptr, "kvd.functor.noise.%s: unable to create convolution filter object '%s'.", family,
                         name->s_name);
    return e;
}

// "width" sent to the filter: its answer.
template <class X> kvd_err send_width(X *x, const zav_atom *a) {
    // The argument count travels as a pointer-sized value because the message call takes untyped
    // arguments. The filter object must exist.
    return kvd_err(intptr_t(kvd_object_method(x->filter_functor.object, _kvd_sym_width, reinterpret_cast<void *>(1L),
                                              const_cast<zav_atom *>(a))));
}
// Used after a new filter has been made, which knows nothing yet of the width kept in x.
template <class X> kvd_err send_own_width(X *x) {
    zav_atom a;
    kvd_atom_setfloat(&a, x->width);
    return send_width(x, &a);
}

template <class X> kvd_err set_samplerate(X *x, long argc, zav_atom *argv) {
    Setting<X> s(x, argc, argv);
    if (!s.go) return s.e;
    const int64_t v = first_long32(argv);
    if (v < 1 || v > kMaxSampleRate || v == x->samplerate) return s.e;
    x->samplerate = v;
    // Must follow the new rate and precede the build, which reads both. Four times the rate plus
    // one keeps the last entry at distance 2: a rate of 200 gives 801 entries, the last at
    // sqrt(800 / 200).
    x->tablelength = int32_t(4 * v + 1);
    if (has_filter(x)) build_filter_table(x);
    return s.e;
}

template <class X> kvd_err set_width(X *x, long argc, zav_atom *argv) {
    Setting<X> s(x, argc, argv);
    if (!s.go) return s.e;
    const double v = kvd_atom_getfloat(argv);
    if (v == x->width) return s.e;
    // Stored even when there is no filter, so that a filter made later receives it through
    // send_own_width.
    x->width = v;
    if (!has_filter(x)) return s.e;
    // An error from the filter goes back to the caller before the rebuild, so the table held stays
    // as it was.
    if (const kvd_err e = send_width(x, argv)) return e;
    build_filter_table(x);
    return s.e;
}

template <class X> kvd_err setattr_delegate(X *x, void *attr, long argc, zav_atom *argv) {
    if (!x || !attr) return KVD_ERR_GENERIC;
    SetterHold hold;
    if (!hold || !has_filter(x)) return KVD_ERR_GENERIC;
    // Passes the attribute on to the filter under its own name. Since any attribute may change the
    // filter's shape, the table is rebuilt afterwards, whatever the answer was; the caller gets
    // the filter's answer and not that of the build.
    const kvd_err e = kvd_err(intptr_t(
        kvd_object_method(x->filter_functor.object, kvd_attr_getname(attr), reinterpret_cast<void *>(argc), argv)));
    build_filter_table(x);
    return e;
}

template <class X> kvd_err getattr_delegate(X *x, void *attr, long *argc, zav_atom **argv) {
    if (!x || !attr) return KVD_ERR_GENERIC;
    zav_symbol *name = kvd_attr_getname(attr);
    if (!name || !has_filter(x)) return KVD_ERR_GENERIC;
    // The getter's message is "get" plus the attribute's name, so width is asked for as getwidth.
    // A name too long for the buffer is cut to fit.
    char get[256];
    std::snprintf(get, sizeof get, "get%s", name->s_name);
    return kvd_err(intptr_t(kvd_object_method(x->filter_functor.object, gensym(get), argc, argv)));
}

template <class X> void *subfunctor(X *x, zav_symbol *name) {
    // The filter object still belongs to x, which frees it in free_convolution or exchanges it
    // when the filter is set, so the caller must neither free it nor keep it past that.
    return x && name == _kvd_sym_filter ? x->filter_functor.object : nullptr;
}

template <class X> void free_convolution(X *x) {
    free_tables(x);
    kvd_functor_combined_dynarray_destroy(&x->filtertable);
    if (x->filter_functor.object) kvd_object_free(x->filter_functor.object);
    // Clearing the wrapper makes has_filter false, so no dangling object is left to be called.
    x->filter_functor = {};
}

template <class X> void filter_defaults(X *x) {
    x->samplerate = 100;
    // Must match the rate above: 4 * 100 + 1.
    x->tablelength = 401;
    x->filter = _kvd_sym_lanczossinc;
    x->width = 0.0;
    x->kernel = 1;
    x->fastsqrt = 1;
}

// ---- sparse convolution's own tables ----

void rebuild_sparse(Sparse *x) {
    // One hold spans both builds, so no other build comes between the permutations and the pool
    // made from the same seed. impulsecount has to be up to date before the call.
    kvd::RandBuild hold;
    replace(x->permutations, make_permutations(x->tablesize, x->seed));
    replace(x->impulses, make_impulses(x->impulsecount, x->seed));
}

// Keeps the impulse count within int32, where it is stored: at density 3 the largest size allowed
// is 715827882.
bool pool_fits(const Sparse *x, int64_t size) { return x->density * size <= INT32_MAX; }

}  // namespace

extern "C" {

// ---- sparse convolution ----

KVD_EXPORT kvd_err kvd_functor_noise_sparse_convolution_impulses_init(kvd_functor_noise_impulse **out, long count,
                                                                      long seed) {
    if (!out) return KVD_ERR_INVALID_PTR;
    // Whatever *out holds is released first, so it must be null or an earlier pool on entry. A
    // count out of range therefore leaves null behind as well as the error.
    replace(*out, static_cast<kvd_functor_noise_impulse *>(nullptr));
    if (count >= 1 && count <= INT32_MAX) *out = make_impulses(count, seed);
    return *out ? KVD_ERR_NONE : KVD_ERR_INVALID_PTR;
}

KVD_EXPORT Sparse *kvd_functor_noise_sparse_convolution_new(void) {
    auto *x = static_cast<Sparse *>(kit::object_alloc(&g_class_sparse));
    if (!x) return nullptr;
    // The defaults come first: the impulse count below needs the tablesize and the density, and
    // rebuild_sparse needs that count and the seed. A filter that cannot be made does not stop the
    // object from being returned.
    set_defaults(x);
    filter_defaults(x);
    x->density = 3;
    x->impulsecount = int32_t(x->density * x->tablesize);
    rebuild_sparse(x);
    // The kernel keeps its own width until "filter" or "width" is set; the table waits for the
    // first evaluation.
    kvd_functor_noise_sparse_convolution_init_filter(&x->filter_functor, x->filter);
    return x;
}

KVD_EXPORT kvd_err kvd_functor_noise_sparse_convolution_free(Sparse *x) {
    if (!x) return KVD_ERR_NONE;
    free_convolution(x);
    // The pool is the one table that the value convolution does not have, so the shared teardown
    // leaves it to this function.
    dispose(x->impulses);
    return KVD_ERR_NONE;
}

KVD_EXPORT kvd_err kvd_functor_noise_sparse_convolution_recalc(Sparse *) { return KVD_ERR_NONE; }

KVD_EXPORT kvd_err kvd_functor_noise_sparse_convolution_init_filter(kvd_functor_wrapper *w, zav_symbol *name) {
    return init_filter(w, name, "sparse.convolution");
}

KVD_EXPORT kvd_err kvd_functor_noise_sparse_convolution_impulses(Sparse *x, void *, long argc, zav_atom *argv) {
    Setting<Sparse> s(x, argc, argv);
    if (!s.go) return s.e;
    const double v = kvd_atom_getfloat(argv);
    // Written as a negated range so that NaN is refused too. The fraction is then dropped: 2.7
    // sets a density of 2.
    if (!(v >= 1 && v <= double(INT32_MAX))) return s.e;
    const int64_t density = int64_t(v);
    // Checked before anything is stored, so a density whose pool would outgrow int32 leaves the
    // object unchanged. Only the pool is rebuilt; the permutations do not depend on the density.
    if (density == x->density || density * x->tablesize > INT32_MAX) return s.e;
    x->density = density;
    x->impulsecount = int32_t(density * x->tablesize);
    replace(x->impulses, make_impulses(x->impulsecount, x->seed));
    return s.e;
}

KVD_EXPORT kvd_err kvd_functor_noise_sparse_convolution_seed(Sparse *x, void *, long argc, zav_atom *argv) {
    // Hands over rebuild_sparse because a new seed has to renew the pool as well as the
    // permutations.
    return set_seed(x, argc, argv, rebuild_sparse);
}

KVD_EXPORT kvd_err kvd_functor_noise_sparse_convolution_tablesize(Sparse *x, void *, long argc, zav_atom *argv) {
    return set_tablesize(x, argc, argv, 1,
                         [](Sparse *y) {
                             // The count follows the new size before rebuild_sparse reads it to
                             // make the pool. pool_fits, passed below, is the limit that keeps
                             // this conversion within int32.
                             y->impulsecount = int32_t(y->density * y->tablesize);
                             rebuild_sparse(y);
                         },
                         pool_fits);
}

// A name that makes no functor leaves none (the table keeps what it held) and answers 0.
KVD_EXPORT kvd_err kvd_functor_noise_sparse_convolution_filter(Sparse *x, void *, long argc, zav_atom *argv) {
    Setting<Sparse> s(x, argc, argv);
    if (!s.go) return s.e;
    zav_symbol *name = kvd_atom_getsym(argv);
    if (name == x->filter) return s.e;
    // The name is kept even if no functor comes of it, so sending the same name again stops at the
    // test above and does not try a second time.
    x->filter = name;
    if (kvd_functor_noise_sparse_convolution_init_filter(&x->filter_functor, name)) return s.e;
    // The width goes to the new filter before the table is built; the other way round, the table
    // would hold the shape at the filter's own width.
    if (const kvd_err e = send_own_width(x)) return e;
    build_filter_table(x);
    return s.e;
}

// ---- value convolution ----

KVD_EXPORT Value *kvd_functor_noise_value_convolution_new(void) {
    auto *x = static_cast<Value *>(kit::object_alloc(&g_class_value));
    if (!x) return nullptr;
    set_defaults(x);
    filter_defaults(x);
    rebuild_tables(x);
    // The table is built at once, from the kernel at its own width.
    if (!kvd_functor_noise_value_convolution_init_filter(&x->filter_functor, x->filter)) build_filter_table(x);
    return x;
}

KVD_EXPORT kvd_err kvd_functor_noise_value_convolution_free(Value *x) {
    // The shared teardown covers everything a value convolution owns, as it has no pool.
    if (x) free_convolution(x);
    return KVD_ERR_NONE;
}

KVD_EXPORT kvd_err kvd_functor_noise_value_convolution_recalc(Value *) { return KVD_ERR_NONE; }

KVD_EXPORT kvd_err kvd_functor_noise_value_convolution_init_filter(kvd_functor_wrapper *w, zav_symbol *name) {
    return init_filter(w, name, "value.convolution");
}

// A name that makes no functor answers 'INVP'; the old table stays in use.
KVD_EXPORT kvd_err kvd_functor_noise_value_convolution_filter(Value *x, void *, long argc, zav_atom *argv) {
    Setting<Value> s(x, argc, argv);
    if (!s.go) return s.e;
    zav_symbol *name = kvd_atom_getsym(argv);
    if (name == x->filter) return s.e;
    x->filter = name;
    // Calls remake_functor directly and not through init_filter, so a failure posts this message
    // for every name, the empty one included.
    if (const kvd_err e = remake_functor(&x->filter_functor, name)) {
        kvd_object_error(nullptr, "kvd.noise.value.convolution: unable to create filter evaluator '%s'", name->s_name);
        return e;
    }
    if (const kvd_err e = send_own_width(x)) return e;
    build_filter_table(x);
    return s.e;
}

}  // extern "C"

// ---- what the two share ----

// The methods (16.16 through float32) and the _ndim forms, which read the tables as they are.
#define CONVOLUTION_EVALS(n, X, value)                                                                      \
    extern "C" {                                                                                            \
    KVD_EXPORT double kvd_functor_noise_##n##_eval_float64(X *x, long n, const double *c) {                \
        return value(x, n, c, true);                                                                        \
    }                                                                                                       \
    KVD_EXPORT float kvd_functor_noise_##n##_eval_float32(X *x, long n, const float *c) {                  \
        return value(x, n, c, true);                                                                        \
    }                                                                                                       \
    KVD_EXPORT int32_t kvd_functor_noise_##n##_eval_fixed(X *x, long n, const int32_t *c) {                \
        return through_float32(x, n, c, kvd_functor_noise_##n##_eval_float32);                              \
    }                                                                                                       \
    KVD_EXPORT double kvd_functor_noise_##n##_eval_float64_ndim(X *x, long n, const double *c) {           \
        return value(x, n, c, false);                                                                       \
    }                                                                                                       \
    KVD_EXPORT float kvd_functor_noise_##n##_eval_float32_ndim(X *x, long n, const float *c) {             \
        return value(x, n, c, false);                                                                       \
    }                                                                                                       \
    }

// Defines the setters and entry points that differ only in name and type. The kernel functions use
// the table as it stands and do not build it: with the kernel attribute on and no table they give
// 0, and weights_init is the call that forces a build.
#define CONVOLUTION_COMMON(n, X)                                                                            \
    KVD_NOISE_FLAG(n, abs)                                                                                  \
    KVD_NOISE_FLAG(n, sign)                                                                                 \
    KVD_NOISE_FLAG(n, kernel)                                                                               \
    KVD_NOISE_FLAG(n, fastsqrt)                                                                             \
    KVD_NOISE_SETTER(n, samplerate, set_samplerate(x, argc, argv))                                          \
    KVD_NOISE_SETTER(n, width, set_width(x, argc, argv))                                                    \
    extern "C" {                                                                                            \
    KVD_EXPORT kvd_err kvd_functor_noise_##n##_weights_init(X *x) {                                         \
        if (!x || !has_filter(x)) return KVD_ERR_INVALID_PTR;                                               \
        return build_filter_table(x);                                                                       \
    }                                                                                                       \
    KVD_EXPORT double kvd_functor_noise_##n##_kernel_float64(X *x, double s) {                              \
        return x ? Kernel<double, X>(x, acquire(x->filtertable.float64))(s) : 0.0;                         \
    }                                                                                                       \
    KVD_EXPORT float kvd_functor_noise_##n##_kernel_float32(X *x, float s) {                                \
        return x ? Kernel<float, X>(x, acquire(x->filtertable.float32))(s) : 0.0f;                         \
    }                                                                                                       \
    KVD_EXPORT int32_t kvd_functor_noise_##n##_kernel_fixed(X *x, int32_t s) {                              \
        return x ? kernel_fixed(x->filtertable, x->kernel, x->fastsqrt, x->samplerate, x->filter_functor, s) \
                 : 0;                                                                                       \
    }                                                                                                       \
    KVD_EXPORT kvd_err kvd_functor_noise_##n##_setattr_delegate(X *x, void *attr, long argc, zav_atom *argv) { \
        return setattr_delegate(x, attr, argc, argv);                                                       \
    }                                                                                                       \
    KVD_EXPORT kvd_err kvd_functor_noise_##n##_getattr_delegate(X *x, void *attr, long *argc, zav_atom **argv) { \
        return getattr_delegate(x, attr, argc, argv);                                                       \
    }                                                                                                       \
    }

// These expansions define the functions that the attribute tables and init functions below refer
// to, so they have to come first. The sparse convolution has no seed or tablesize line here, since
// its own versions above also renew the pool.
CONVOLUTION_COMMON(sparse_convolution, Sparse)
CONVOLUTION_COMMON(value_convolution, Value)
CONVOLUTION_EVALS(sparse_convolution, Sparse, sparse_value)
CONVOLUTION_EVALS(value_convolution, Value, value_value)
KVD_NOISE_SETTER(value_convolution, seed, set_seed(x, argc, argv))
KVD_NOISE_SETTER(value_convolution, tablesize, set_tablesize(x, argc, argv))

namespace {

#define CONVOLUTION_FILTER_ATTRS(n)                                                                       \
    KVD_NOISE_ATTR_OF(n, filter, &_kvd_sym_symbol), KVD_NOISE_ATTR(n, samplerate), KVD_NOISE_ATTR(n, kernel), \
        KVD_NOISE_ATTR(n, fastsqrt), KVD_NOISE_ATTR_OF(n, width, &_kvd_sym_float64)

const Attr kSparseAttrs[] = {
    KVD_NOISE_ATTR(sparse_convolution, abs),
    KVD_NOISE_ATTR(sparse_convolution, sign),
    KVD_NOISE_ATTR(sparse_convolution, seed),
    {"density", offsetof(Sparse, density), setter(kvd_functor_noise_sparse_convolution_impulses), &_kvd_sym_long},
    KVD_NOISE_ATTR(sparse_convolution, tablesize),
    CONVOLUTION_FILTER_ATTRS(sparse_convolution),
};
const Attr kValueAttrs[] = {
    KVD_NOISE_ATTR(value_convolution, abs), KVD_NOISE_ATTR(value_convolution, sign),
    KVD_NOISE_ATTR(value_convolution, seed), KVD_NOISE_ATTR(value_convolution, tablesize),
    CONVOLUTION_FILTER_ATTRS(value_convolution),
};
const kit::Method kSparseMethods[] = {{"subfunctor", kit::method(subfunctor<Sparse>), {A_CANT}}};
const kit::Method kValueMethods[] = {{"subfunctor", kit::method(subfunctor<Value>), {A_CANT}}};

}  // namespace

extern "C" KVD_EXPORT kvd_err kvd_functor_noise_sparse_convolution_init(void) {
    // Set here and not at its definition, so the symbol is read when the class is set up and not
    // during static initialisation.
    ps_kvd_functor_noise_sparse_convolution_filter = _kvd_sym_filter;
    // The fixed evaluation registered here is the one that goes through float32, and all three are
    // the building forms, so an object used through its class makes absent tables on first use.
    return make_class({"kvd_functor_noise_sparse_convolution", kit::method(kvd_functor_noise_sparse_convolution_new),
                       kit::method(kvd_functor_noise_sparse_convolution_free), long(sizeof(Sparse)), "noise",
                       "sparse.convolution", kSparseAttrs, kit::method(kvd_functor_noise_sparse_convolution_eval_fixed),
                       kit::method(kvd_functor_noise_sparse_convolution_eval_float32),
                       kit::method(kvd_functor_noise_sparse_convolution_eval_float64), kSparseMethods, &g_class_sparse});
}

extern "C" KVD_EXPORT kvd_err kvd_functor_noise_value_convolution_init(void) {
    ps_kvd_functor_noise_value_convolution_filter = _kvd_sym_filter;
    return make_class({"kvd_functor_noise_value_convolution", kit::method(kvd_functor_noise_value_convolution_new),
                       kit::method(kvd_functor_noise_value_convolution_free), long(sizeof(Value)), "noise",
                       "value.convolution", kValueAttrs, kit::method(kvd_functor_noise_value_convolution_eval_fixed),
                       kit::method(kvd_functor_noise_value_convolution_eval_float32),
                       kit::method(kvd_functor_noise_value_convolution_eval_float64), kValueMethods, &g_class_value});
}
