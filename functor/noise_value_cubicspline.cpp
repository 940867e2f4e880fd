// Value cubic-spline noise: the lattice values of the 4^N points around the point splined axis
// by axis with a cubic-spline basis.
#include "functor/noise_internal.h"
#include "kvd_cubicspline.h"
#include "kvd_functor_noise_convolution.h"

namespace {

using namespace kvd::functor;
using namespace kvd::functor::noise;
namespace kit = kvd::kit;
using X = kvd_functor_noise_value_cubicspline;

void *g_class_cubicspline = nullptr;

constexpr long kMaxCount = 8;  // 4^8 points

// One segment through four knots at t, in the number type of the evaluation.
template <class T> struct Spline;
template <> struct Spline<double> {
    const X *x;
    double operator()(double t, const double *k) const {
        return kvd_cubicspline_general_eval_float64(t, x->step_float64, 4, k, x->basis_float64);
    }
};
template <> struct Spline<float> {
    const X *x;
    float operator()(float t, const float *k) const {
        return kvd_cubicspline_general_eval_float32(t, x->step_float32, 4, k, x->basis_float32);
    }
};
template <> struct Spline<int32_t> {
    const X *x;
    int32_t operator()(int32_t t, const int32_t *k) const {
        return kvd_cubicspline_general_eval_fixed(t, x->step_fixed, 4, k, x->basis_fixed);
    }
};

template <class T> struct Cell {
    static int32_t base(T v) { return floor_cell(v); }
    static T fraction(T v, int32_t b) { return v - T(b); }
    static T sign_form(T v) { return T(2) * v - T(1); }
};
template <> struct Cell<int32_t> {
    static int32_t base(int32_t v) { return v >> 16; }
    static int32_t fraction(int32_t v, int32_t) { return v & 65535; }
    // 2 v - 1 with the lowest 9 bits cleared.
    static int32_t sign_form(int32_t v) { return (v >> 8) * 512 - 65536; }
};

// The walk keeps one row of four knots per axis: a lattice value goes into row 0 at its offset,
// and a row filled (its axis at offset 2) is splined into the next row before that axis advances.
template <class T> T splined(const X *x, long n, const T *p, const int32_t *perm, const T *lattice) {
    int32_t base[kMaxCount];
    T frac[kMaxCount], rows[kMaxCount][4];
    int o[kMaxCount];
    for (long k = 0; k < n; k++) {
        base[k] = Cell<T>::base(p[k]);
        frac[k] = Cell<T>::fraction(p[k], base[k]);
        o[k] = -1;
    }
    const Spline<T> spline{x};
    const uint32_t mask = uint32_t(x->mask);
    for (;;) {
        uint32_t h = uint32_t(base[0]) + uint32_t(o[0]);
        for (long k = 1; k < n; k++) h = hash_step(h, int32_t(uint32_t(base[k]) + uint32_t(o[k])), perm, mask);
        rows[0][o[0] + 1] = lattice[h & mask];
        long k = 0;
        for (; k < n && o[k] == 2; k++) {
            const T v = spline(frac[k], rows[k]);
            if (k + 1 == n) return v;
            rows[k + 1][o[k + 1] + 1] = v;
            o[k] = -1;
        }
        o[k]++;
    }
}

template <class T> T cubicspline_value(X *x, long n, const T *p, bool build) {
    if (!x) return T(0);
    if (n > kMaxCount) {
        post_too_many(x, x->posted, "noise.value.cubicspline", n, kMaxCount);
        return T(0);
    }
    clear_posts(x->posted);
    if (n < 1 || !p) return T(0);
    const int32_t *perm = build ? ensure_tables<T>(x) : acquire(x->permutations);
    const T *lattice = lattice_of<T>(x->lattice);
    if (!perm || !lattice) return T(0);
    T v = splined(x, n, p, perm, lattice);
    if (x->sign) v = Cell<T>::sign_form(v);
    return absolute(v, x->abs);
}

// The three bases of the name; errors ignored, so a name that is no basis is kept while the
// matrices and steps stay as they were.
void fill_basis(X *x, zav_symbol *name) {
    x->basis = name;
    kvd_cubicspline_fillbasis_fixed(name, x->basis_fixed, &x->step_fixed);
    kvd_cubicspline_fillbasis_float32(name, x->basis_float32, &x->step_float32);
    kvd_cubicspline_fillbasis_float64(name, x->basis_float64, &x->step_float64);
}

}  // namespace

extern "C" {

KVD_EXPORT X *kvd_functor_noise_value_cubicspline_new(void) {
    auto *x = static_cast<X *>(kit::object_alloc(&g_class_cubicspline));
    if (!x) return nullptr;
    set_defaults(x);
    kvd_cubicspline_init();
    fill_basis(x, ps_kvd_cubicspline_basisname_catmullrom);
    rebuild_tables(x);
    return x;
}

KVD_EXPORT kvd_err kvd_functor_noise_value_cubicspline_free(X *x) {
    if (x) free_tables(x);
    return KVD_ERR_NONE;
}

KVD_EXPORT kvd_err kvd_functor_noise_value_cubicspline_recalc(X *) { return KVD_ERR_NONE; }

KVD_EXPORT double kvd_functor_noise_value_cubicspline_eval_float64(X *x, long n, const double *c) {
    return cubicspline_value(x, n, c, true);
}
KVD_EXPORT float kvd_functor_noise_value_cubicspline_eval_float32(X *x, long n, const float *c) {
    return cubicspline_value(x, n, c, true);
}
KVD_EXPORT int32_t kvd_functor_noise_value_cubicspline_eval_fixed(X *x, long n, const int32_t *c) {
    return cubicspline_value(x, n, c, true);
}
KVD_EXPORT double kvd_functor_noise_value_cubicspline_eval_float64_ndim(X *x, long n, const double *c) {
    return cubicspline_value(x, n, c, false);
}
KVD_EXPORT float kvd_functor_noise_value_cubicspline_eval_float32_ndim(X *x, long n, const float *c) {
    return cubicspline_value(x, n, c, false);
}
KVD_EXPORT int32_t kvd_functor_noise_value_cubicspline_eval_fixed_ndim(X *x, long n, const int32_t *c) {
    return cubicspline_value(x, n, c, false);
}

KVD_EXPORT kvd_err kvd_functor_noise_value_cubicspline_basis(X *x, void *, long argc, zav_atom *argv) {
    Setting<X> s(x, argc, argv);
    if (!s.go) return s.e;
    zav_symbol *name = kvd_atom_getsym(argv);
    if (name != x->basis) fill_basis(x, name);
    return s.e;
}

}  // extern "C"

KVD_NOISE_FLAG(value_cubicspline, abs)
KVD_NOISE_FLAG(value_cubicspline, sign)
KVD_NOISE_SETTER(value_cubicspline, seed, set_seed(x, argc, argv))
KVD_NOISE_SETTER(value_cubicspline, tablesize, set_tablesize(x, argc, argv))

namespace {
const Attr kAttrs[] = {KVD_NOISE_ATTR(value_cubicspline, abs), KVD_NOISE_ATTR(value_cubicspline, sign),
                       KVD_NOISE_ATTR(value_cubicspline, seed), KVD_NOISE_ATTR(value_cubicspline, tablesize),
                       KVD_NOISE_ATTR_OF(value_cubicspline, basis, &_kvd_sym_symbol)};
}  // namespace

KVD_NOISE_INIT(value_cubicspline, "value.cubicspline", kAttrs, {}, &g_class_cubicspline)
