// Gradient noise of any count up to 16 (seeded corner directions, interpolated by a filter
// functor's weights) and distorted noise (one noise at a point moved by another).
#include <cmath>

#include "functor/noise_internal.h"
#include "kvd_error.h"
#include "kvd_object.h"
#include "kvd_rand.h"

namespace {

using namespace kvd::functor;
using namespace kvd::functor::noise;
namespace kit = kvd::kit;
using X = kvd_functor_noise_gradient;
using D = kvd_functor_noise_distorted;

// The constructors allocate through these two pointers, and KVD_NOISE_INIT at the end of the file
// receives their addresses.
void *g_class_gradient = nullptr;
void *g_class_distorted = nullptr;

// 2^16 corners: the most an evaluation walks.
constexpr long kMaxCount = 16;

// ---- the direction table ----

// Under the build lock: the old table is dropped first; no table for a count outside 1..16.
kvd_err build_dirs(X *x) {
    // Held until the return, so seeding and all the draws below stay one sequence among builders
    // that take this lock.
    kvd::RandBuild hold;
    replace(x->dirs, static_cast<kvd_functor_noise_dir *>(nullptr), free_dirs);
    const long k = x->dircount;
    if (k < 1 || k > kMaxCount) return KVD_ERR_NONE;
    const int64_t n = x->tablesize;
    kvd_functor_noise_dir *d = make_dirs(n, int32_t(k), int32_t(k));
    if (!d) return KVD_ERR_INVALID_PTR;
    // The draws start from the seed at each build, so the order and number of draws are part of
    // the result: one draw more or less shifts every later row.
    kvd_rand_setseed(x->seed);
    const uint32_t m = uint32_t(x->mask);
    const double size = double(n);
    // Draws fall on a grid of steps of 1/size. With size 256 and mask 255 the values run from 0 to
    // 255/256, so 1 - 2u lies above -1 and reaches 1.
    auto u = [&] { return double(uint32_t(kvd_rand()) & m) / size; };
    for (int64_t r = 0; r < n; r++) {
        double *c = d[r].float64;
        if (k <= 3) {
            // Uniform on the sphere; two draws whatever k, the lower counts taking projections.
            const double z = 1 - 2 * u();
            // Rounding could push 1 - z * z just below zero when z is near 1 or -1, and the root
            // would then be NaN; the max stops that.
            const double radius = std::sqrt(std::max(1 - z * z, 0.0));
            const double phi = 6.283185307179586 * u();
            // For k of 1 or 2 the row is not scaled back to unit length. Draws of 0.25 and 0 give
            // z = 0.5, radius 0.866 and phi 0, so for k = 2 the row is (0.866, 0).
            c[0] = radius * std::cos(phi);
            if (k >= 2) c[1] = radius * std::sin(phi);
            if (k == 3) c[2] = z;
        } else {
            double length = 0;
            for (long i = 0; i < k; i++) {
                // Above three components a row is a point of the cube from -1 to 1, taking k
                // draws, which is then scaled to length 1.
                c[i] = 1 - 2 * u();
                length += c[i] * c[i];
            }
            // If every draw is exactly 0.5 the row is all zeros; it is left so, since dividing by
            // its length would fill it with NaN.
            if (length > 0) {
                const double inv = 1 / std::sqrt(length);
                for (long i = 0; i < k; i++) c[i] *= inv;
            }
        }
        copy_components(d[r], k);
    }
    // The evaluation reads the packed arrays rather than the rows, so they must be filled before
    // publish lets another thread acquire the table.
    pack_dirs(d);
    publish(x->dirs, d);
    return KVD_ERR_NONE;
}


// ---- the value ----

template <class T> T filter_at(const kvd_functor_wrapper &f, T v);
// The wrapper is used unchecked in these three forms: has_filter must have passed first.
template <> double filter_at<double>(const kvd_functor_wrapper &f, double v) {
    return f.interface->evalfloat64(f.object, 1, &v);
}
template <> float filter_at<float>(const kvd_functor_wrapper &f, float v) {
    return f.interface->evalfloat32(f.object, 1, &v);
}
template <> int32_t filter_at<int32_t>(const kvd_functor_wrapper &f, int32_t v) {
    return f.interface->evalfixed(f.object, 1, &v);
}

// Per type: the fraction of a coordinate after its cell, the offset of a corner, the dot-product
// term, the interpolation and the unsigned form.
template <class T> struct Arith {
    static T fraction(T v, int32_t cell) { return v - T(cell); }
    static T offset(T f, unsigned o) { return f - T(o); }
    static T term(T g, T d) { return g * d; }
    static T lerp(T a, T b, T w) { return a + w * (b - a); }
    static T unsigned_form(T v) { return v * T(0.5) + T(0.5); }
};
template <> struct Arith<int32_t> {
    // The low 16 bits are the distance above the floor for negative values too: -16384 (-0.25)
    // lies in cell -1 and gives 49152 (0.75). The cell is therefore not needed.
    static int32_t fraction(int32_t v, int32_t) { return v & 65535; }
    static int32_t offset(int32_t f, unsigned o) { return f - int32_t(o << 16); }
    // Dropping 8 bits from each factor keeps the product in 16.16 without a 64-bit step: 0.5 times
    // 0.5 is 128 * 128 = 16384, or 0.25. The multiplication is unsigned so that an overflow wraps
    // instead of being undefined.
    static int32_t term(int32_t g, int32_t d) { return int32_t(uint32_t(g >> 8) * uint32_t(d >> 8)); }
    // a + (((b - a) w) >> 16). The product is taken in 64 bits: corner values differ by up to 2
    // (131072) and w reaches 65536, so a 32-bit product would wrap for most cells.
    static int32_t lerp(int32_t a, int32_t b, int32_t w) {
        // Example: a = 65536, b = -65536 and w = 32768 give a product of -4294967296, which shifts
        // to -65536, and the sum is 0, halfway.
        const int64_t product = (int64_t(b) - int64_t(a)) * int64_t(w);
        return int32_t(uint32_t(a) + uint32_t(product >> 16));
    }
    // Maps -65536..65536 to 0..65536, then clears the low 7 bits, so results are multiples of 128
    // (1/512). An input of 1000 gives 33268, cut to 33152.
    static int32_t unsigned_form(int32_t v) { return ((v >> 1) + 32768) & ~127; }
};

// The corners are walked with coordinate 0 varying fastest; each level keeps the first value of
// its pair, and the second completes it: interpolated with the level's weight, it goes up a level.
// For N known at compile time (1 to 4) the hashes of all corners are formed level by level: the
// hash after coordinate i depends only on the offsets of coordinates 0 to i, so 2^N - 2 table
// reads serve all corners instead of (N - 1) 2^N.
template <class T, long N> [[gnu::always_inline]] inline T corners(const X *x, long count, const T *c, const int32_t *perm,
                                     const kvd_functor_noise_dir *dirs) {
    using A = Arith<T>;
    // N = 0 stands for a count known at run time. The count must be 1 to 16: cell[0] is read
    // unconditionally and the arrays hold 16 entries.
    const long n = N ? N : count;
    int32_t cell[kMaxCount];
    T off[kMaxCount][2], w[kMaxCount], first[kMaxCount];
    for (long i = 0; i < n; i++) {
        // The work per coordinate is done once here, so the filter is called n times and not once
        // per corner. Its weight comes from the fraction, the distance to the lower corner.
        cell[i] = floor_cell(c[i]);
        const T f = A::fraction(c[i], cell[i]);
        off[i][0] = A::offset(f, 0);
        off[i][1] = A::offset(f, 1);
        w[i] = filter_at(x->filter_functor, f);
    }
    const uint32_t mask = uint32_t(x->mask);
    const uint32_t corners = 1u << n;
    const T *packed_dirs = packed<T>(header_of(dirs));
    uint32_t hashes[N ? (1u << N) : 1];
    if constexpr (N > 0) {
        hashes[0] = uint32_t(cell[0]);
        // The first cell enters the hash directly, without a table read. The upper neighbour is
        // formed in unsigned arithmetic because adding 1 to the largest int32_t would be
        // undefined.
        hashes[1] = uint32_t(cell[0]) + 1u;
        for (long i = 1; i < N; i++) {
            const uint32_t half = 1u << i;
            for (uint32_t j = half; j-- > 0;) {
                // Slot j is read before it is overwritten. The lower neighbour stays in slot j and
                // the upper goes to j + half, so bit i of the final index tells which side of
                // coordinate i a corner is on, the same numbering the walk below uses.
                const uint32_t h = hashes[j];
                hashes[j] = hash_step(h, cell[i], perm, mask);
                hashes[j + half] = hash_step(h, int32_t(uint32_t(cell[i]) + 1u), perm, mask);
            }
        }
    }
    T value = T(0);
    // Unrolled for N known: each corner's offsets and climb are then constants.
#pragma GCC unroll 16
    for (uint32_t o = 0; o < corners; o++) {
        uint32_t h;
        if constexpr (N > 0) {
            h = hashes[o];
        } else {
            h = uint32_t(cell[0]) + (o & 1u);
            // Must give the same hash as the level-by-level form above, or the noise would change
            // character between 4 and 5 coordinates.
            for (long i = 1; i < n; i++) h = hash_step(h, int32_t(uint32_t(cell[i]) + ((o >> i) & 1u)), perm, mask);
        }
        // Rows are packed n components apart, so the table must have been built for exactly this
        // n; both callers see to that before coming here.
        const T *g = packed_dirs + size_t(h & mask) * size_t(n);
        T v = T(0);
        for (long i = 0; i < n; i++) v += A::term(g[i], off[i][(o >> i) & 1u]);
        // Up through the levels whose pair this corner completes.
        long d = 0;
        // The set low bits of o count the pairs completed. For n = 2, corner 0 is kept in
        // first[0]; corner 1 joins it and the result is kept in first[1]; corner 2 replaces
        // first[0]; corner 3 joins first[0], then first[1], and is the value. The last corner
        // alone has all n bits set, so it alone passes the top level.
        for (; d < n && ((o >> d) & 1u); d++) v = A::lerp(first[d], v, w[d]);
        if (d < n) first[d] = v;
        else value = v;
    }
    return value;
}

// Calls without template arguments land here, because N of the template above cannot be deduced.
// Counts 1 to 4 get their unrolled form, 5 to 16 the general one.
template <class T> T corners(const X *x, long n, const T *c, const int32_t *perm, const kvd_functor_noise_dir *dirs) {
    switch (n) {
    case 1: return corners<T, 1>(x, n, c, perm, dirs);
    case 2: return corners<T, 2>(x, n, c, perm, dirs);
    case 3: return corners<T, 3>(x, n, c, perm, dirs);
    case 4: return corners<T, 4>(x, n, c, perm, dirs);
    default: return corners<T, 0>(x, n, c, perm, dirs);
    }
}

template <class T> T forms(const X *x, T v) {
    if (!x->sign) v = Arith<T>::unsigned_form(v);
    return absolute(v, x->abs);
}

bool has_filter(const X *x) { return x->filter_functor.object && x->filter_functor.interface; }

// The value from the tables as they are.
template <class T> T ndim(X *x, long n, const T *c) {
    if (!x || !has_filter(x) || n > kMaxCount) return T(0);
    if (n < 1 || !c) return forms(x, T(0));
    const int32_t *perm = acquire(x->permutations);
    const kvd_functor_noise_dir *d = acquire(x->dirs);
    // A table built for another count has rows of another length, so the stride in corners would
    // read the wrong components; the answer is 0 instead.
    if (!perm || !d || header_of(d).count != n) return T(0);
    return forms(x, corners(x, n, c, perm, d));
}

// The entry: counts refused, absent tables rebuilt, the table of this count built.
template <class T> T gradient_value(X *x, long n, const T *c) {
    if (!has_filter(x)) return T(0);
    if (n > kMaxCount) {
        post_too_many(x, x->posted, "noise.gradient", n, kMaxCount);
        return T(0);
    }
    clear_posts(x->posted);
    if (n < 1 || !c) return forms(x, T(0));
    const int32_t *perm = ensure_tables<T>(x);
    if (!perm) return T(0);
    // The object holds one direction table, for one count. Evaluating alternately with 2 and 3
    // coordinates therefore rebuilds it at each change.
    const kvd_functor_noise_dir *d = dirs_for(x, n, build_dirs);
    if (!d) return T(0);
    return forms(x, corners(x, n, c, perm, d));
}

// Directions depend on the seed and the table size, so both tables go together. With dircount back
// at 0 no directions exist until an evaluation asks for a count.
void rebuild_gradient(X *x) {
    rebuild_tables(x);
    replace(x->dirs, static_cast<kvd_functor_noise_dir *>(nullptr), free_dirs);
    x->dircount = 0;
}

// The returned filter still belongs to x, which frees it; the caller must not.
void *gradient_subfunctor(X *x, zav_symbol *name) {
    return x && name == _kvd_sym_filter ? x->filter_functor.object : nullptr;
}

// ---- distorted ----

template <class T> T sub_value(const kvd_functor_wrapper &w, long n, const T *c);
template <> double sub_value<double>(const kvd_functor_wrapper &w, long n, const double *c) {
    return w.interface->evalfloat64(w.object, n, c);
}
template <> float sub_value<float>(const kvd_functor_wrapper &w, long n, const float *c) {
    return w.interface->evalfloat32(w.object, n, c);
}

// Defined for double and float alone: fixed-point evaluation goes through float.
template <class T> const T *factors(const D *x);
template <> const double *factors<double>(const D *x) { return x->distortion; }
template <> const float *factors<float>(const D *x) { return x->distortion_float32; }
template <class T> T result_of(const D *x) {
    if constexpr (std::is_same_v<T, float>) return x->result.float32;
    else return x->result.float64;
}

bool usable(const kvd_functor_wrapper &w) { return w.object && w.interface; }

// The outer noise at p + d D, d the inner noise at p; the first 32 coordinates.
template <class T> T distorted_raw(const D *x, long n, const T *p) {
    if (!usable(x->outer_functor) || !usable(x->inner_functor)) return T(0);
    n = std::min<long>(n, KVD_FUNCTOR_MAXDIMS);
    // A copy is needed because the coordinates are moved in place while the caller's array is
    // const.
    T q[KVD_FUNCTOR_MAXDIMS] = {};
    for (long i = 0; i < n; i++) q[i] = p[i];
    const T d = sub_value(x->inner_functor, n, q);
    const T *k = factors<T>(x);
    // One inner value moves all coordinates, each by its own factor. With d = 0.5, factors (1, 2)
    // and p = (3, 4), the outer noise is taken at (3.5, 5). fma rounds once, after the addition.
    for (long i = 0; i < n; i++) q[i] = std::fma(d, k[i], p[i]);
    return sub_value(x->outer_functor, n, q);
}

// A sub-noise from its name: its error when none is made, else asked for its form.
kvd_err make_sub(kvd_functor_wrapper &w, zav_symbol *name, long sign) {
    if (const kvd_err e = remake_functor(&w, name)) return e;
    zav_atom a;
    kvd_atom_setlong(&a, sign);
    kvd_object_method(w.object, _kvd_sym_sign, reinterpret_cast<void *>(1L), &a);
    return KVD_ERR_NONE;
}

// The member pointers choose outer or inner, so one body serves both setters. Giving the name
// already set returns early and keeps the existing sub-noise with its state.
kvd_err set_sub(D *x, zav_symbol *D::*field, kvd_functor_wrapper D::*w, long argc, zav_atom *argv) {
    Setting<D> s(x, argc, argv);
    if (!s.go) return s.e;
    zav_symbol *name = kvd_atom_getsym(argv);
    if (name == x->*field) return s.e;
    x->*field = name;
    return make_sub(x->*w, name, 1);
}

void *distorted_subfunctor(D *x, zav_symbol *name) {
    if (!x || !name) return nullptr;
    if (name == _kvd_sym_outer) return x->outer_functor.object;
    if (name == _kvd_sym_inner) return x->inner_functor.object;
    return nullptr;
}

}  // namespace

extern "C" {

// A failure is returned to the caller and also reported by name, except when the name is null or
// empty; an empty one fails without a message.
KVD_EXPORT kvd_err kvd_functor_noise_gradient_evaluator_init(kvd_functor_wrapper *w, zav_symbol *name) {
    if (!name) return KVD_ERR_INVALID_PTR;
    const kvd_err e = w ? remake_functor(w, name) : kvd_err(KVD_ERR_INVALID_PTR);
    if (e && *name->s_name)
        kvd_object_error(nullptr, "kvd.functor.noise.gradient: unable to create filter object '%s'.", name->s_name);
    return e;
}

KVD_EXPORT X *kvd_functor_noise_gradient_new(void) {
    auto *x = static_cast<X *>(kit::object_alloc(&g_class_gradient));
    if (!x) return nullptr;
    set_defaults(x);
    // Needs the seed and size from set_defaults. Directions are not built here, as their length
    // depends on the count of the first evaluation.
    rebuild_tables(x);
    x->filter = _kvd_sym_cubic;
    // The result is not checked: without a filter the object still exists, and its evaluations
    // return 0.
    kvd_functor_noise_gradient_evaluator_init(&x->filter_functor, x->filter);
    return x;
}

// Releases what x owns, not x itself. The directions and the filter are cleared after release so
// that a later call does not free them twice.
KVD_EXPORT kvd_err kvd_functor_noise_gradient_free(X *x) {
    if (!x) return KVD_ERR_NONE;
    free_tables(x);
    free_dirs(x->dirs);
    x->dirs = nullptr;
    if (x->filter_functor.object) kvd_object_free(x->filter_functor.object);
    x->filter_functor = {};
    return KVD_ERR_NONE;
}

KVD_EXPORT kvd_err kvd_functor_noise_gradient_recalc(X *) { return KVD_ERR_NONE; }

// Builds for the count in dircount; while that is 0, as after a change of seed, it leaves no table
// and still reports success.
KVD_EXPORT kvd_err kvd_functor_noise_gradient_dir_init(X *x) {
    if (!x) return KVD_ERR_INVALID_PTR;
    return build_dirs(x);
}

KVD_EXPORT int32_t kvd_functor_noise_gradient_eval_fixed(X *x, long n, const int32_t *c) { return gradient_value(x, n, c); }
KVD_EXPORT float kvd_functor_noise_gradient_eval_float32(X *x, long n, const float *c) { return gradient_value(x, n, c); }
KVD_EXPORT double kvd_functor_noise_gradient_eval_float64(X *x, long n, const double *c) { return gradient_value(x, n, c); }
// The three _ndim forms build nothing and post nothing. For 1 to 16 coordinates they return 0
// until the tables for that same count are in place.
KVD_EXPORT int32_t kvd_functor_noise_gradient_eval_fixed_ndim(X *x, long n, const int32_t *c) { return ndim(x, n, c); }
KVD_EXPORT float kvd_functor_noise_gradient_eval_float32_ndim(X *x, long n, const float *c) { return ndim(x, n, c); }
KVD_EXPORT double kvd_functor_noise_gradient_eval_float64_ndim(X *x, long n, const double *c) { return ndim(x, n, c); }

KVD_EXPORT kvd_err kvd_functor_noise_gradient_filter(X *x, void *, long argc, zav_atom *argv) {
    Setting<X> s(x, argc, argv);
    if (!s.go) return s.e;
    zav_symbol *name = kvd_atom_getsym(argv);
    if (name == x->filter) return s.e;
    x->filter = name;
    return kvd_functor_noise_gradient_evaluator_init(&x->filter_functor, name);
}

// ---- distorted ----

KVD_EXPORT D *kvd_functor_noise_distorted_new(void) {
    auto *x = static_cast<D *>(kit::object_alloc(&g_class_distorted));
    if (!x) return nullptr;
    x->outer = _kvd_sym_noise_gradient;
    x->inner = _kvd_sym_noise_simplex;
    // All 32 factors are set although the count shown is 3: evaluation goes by the number of
    // coordinates and not by distortioncount, so a fourth coordinate is moved with factor 1.
    for (int i = 0; i < KVD_FUNCTOR_MAXDIMS; i++) {
        x->distortion_fixed[i] = 65536;
        x->distortion_float32[i] = 1.0f;
        x->distortion[i] = 1.0;
    }
    x->distortioncount = 3;
    // The order is fixed point, float32, float64: 1.0 in each form.
    x->result = {65536, 1.0f, 1.0};
    make_sub(x->outer_functor, x->outer, 0);
    make_sub(x->inner_functor, x->inner, 0);
    return x;
}

KVD_EXPORT kvd_err kvd_functor_noise_distorted_free(D *x) {
    if (!x) return KVD_ERR_NONE;
    for (kvd_functor_wrapper *w : {&x->outer_functor, &x->inner_functor}) {
        if (w->object) kvd_object_free(w->object);
        *w = {};
    }
    return KVD_ERR_NONE;
}

KVD_EXPORT kvd_err kvd_functor_noise_distorted_recalc(D *) { return KVD_ERR_NONE; }

KVD_EXPORT double kvd_functor_noise_distorted_eval_float64(D *x, long n, const double *c) {
    return distorted_raw(x, n, c) * x->result.float64;
}
KVD_EXPORT float kvd_functor_noise_distorted_eval_float32(D *x, long n, const float *c) {
    return distorted_raw(x, n, c) * x->result.float32;
}
// Through the float32 steps, the first 32 coordinates converted.
KVD_EXPORT int32_t kvd_functor_noise_distorted_eval_fixed(D *x, long n, const int32_t *c) {
    // The clamp comes before the loop because local has room for 32 values.
    n = std::min<long>(n, KVD_FUNCTOR_MAXDIMS);
    float local[KVD_FUNCTOR_MAXDIMS] = {};
    for (long i = 0; i < n; i++) local[i] = kvd_functor_fixed_to_float32(c[i]);
    return kvd_functor_float32_to_fixed(distorted_raw(x, n, local) * x->result.float32);
}

KVD_EXPORT kvd_err kvd_functor_noise_distorted_outer(D *x, void *, long argc, zav_atom *argv) {
    return set_sub(x, &D::outer, &D::outer_functor, argc, argv);
}
KVD_EXPORT kvd_err kvd_functor_noise_distorted_inner(D *x, void *, long argc, zav_atom *argv) {
    return set_sub(x, &D::inner, &D::inner_functor, argc, argv);
}

// Factors past the given arguments keep their values and still act when a point has that many
// coordinates. Each new value is stored in three forms, which must stay in step because float and
// double evaluations read different arrays.
KVD_EXPORT kvd_err kvd_functor_noise_distorted_distortion(D *x, void *, long argc, zav_atom *argv) {
    Setting<D> s(x, argc, argv);
    if (!s.go) return s.e;
    const long n = std::min<long>(argc, KVD_FUNCTOR_MAXDIMS);
    bool changed = false;
    for (long i = 0; i < n; i++) {
        const double v = kvd_atom_getfloat(&argv[i]);
        if (v == x->distortion[i]) continue;
        x->distortion[i] = v;
        x->distortion_float32[i] = float(v);
        x->distortion_fixed[i] = kvd_functor_float32_to_fixed(float(v));
        changed = true;
    }
    if (changed) x->distortioncount = n;
    return s.e;
}

KVD_EXPORT kvd_err kvd_functor_noise_distorted_result(D *x, void *, long argc, zav_atom *argv) {
    Setting<D> s(x, argc, argv);
    if (!s.go) return s.e;
    const double v = kvd_atom_getfloat(argv);
    // All three forms are derived from the same double, so the float32 and float64 evaluations
    // scale alike.
    if (v != x->result.float64) x->result = {kvd_functor_float64_to_fixed(v), float(v), v};
    return s.e;
}

}  // extern "C"

// abs and sign act on the finished value and need no rebuild, whereas the seed and tablesize
// setters below pass rebuild_gradient because the tables depend on them.
KVD_NOISE_FLAG(gradient, abs)
KVD_NOISE_FLAG(gradient, sign)
KVD_NOISE_SETTER(gradient, seed, set_seed(x, argc, argv, rebuild_gradient))
KVD_NOISE_SETTER(gradient, tablesize, set_tablesize(x, argc, argv, 1, rebuild_gradient))

namespace {
const Attr kGradientAttrs[] = {
    KVD_NOISE_ATTR(gradient, abs), KVD_NOISE_ATTR(gradient, sign), KVD_NOISE_ATTR(gradient, seed),
    KVD_NOISE_ATTR(gradient, tablesize), KVD_NOISE_ATTR_OF(gradient, filter, &_kvd_sym_symbol)};
const kit::Method kGradientMethods[] = {{"subfunctor", kit::method(gradient_subfunctor), {A_CANT}}};

// The distortion and result entries point at the float64 members; their setters derive the other
// forms, so a write straight to the member would leave the float32 evaluation on the old value.
const Attr kDistortedAttrs[] = {
    KVD_NOISE_ATTR_OF(distorted, outer, &_kvd_sym_symbol),
    KVD_NOISE_ATTR_OF(distorted, inner, &_kvd_sym_symbol),
    {"distortion", offsetof(D, distortion), setter(kvd_functor_noise_distorted_distortion), &_kvd_sym_float64,
     KVD_FUNCTOR_MAXDIMS, nullptr, 0, offsetof(D, distortioncount)},
    {"result", offsetof(D, result.float64), setter(kvd_functor_noise_distorted_result)},
};
const kit::Method kDistortedMethods[] = {{"subfunctor", kit::method(distorted_subfunctor), {A_CANT}}};
}  // namespace

KVD_NOISE_INIT(gradient, "gradient", kGradientAttrs, kGradientMethods, &g_class_gradient)
KVD_NOISE_INIT(distorted, "distorted", kDistortedAttrs, kDistortedMethods, &g_class_distorted)
