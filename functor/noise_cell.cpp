// Cell noise (the lattice value of the point's cell) and checker noise (the parity of the cell,
// optionally smoothed into one bump per tile).
#include <cmath>

#include "functor/noise_internal.h"

namespace {

using namespace kvd::functor;
using namespace kvd::functor::noise;
namespace kit = kvd::kit;

void *g_class_cell = nullptr;
void *g_class_checker = nullptr;

// The cell of a coordinate: a point less than e below a whole number belongs to the next cell.
inline int32_t cell(float v) { return floor_cell(v + 1e-6f); }
inline int32_t cell(double v) { return floor_cell(v + 1e-7); }
inline int32_t cell(int32_t v) { return floor_cell(v); }

// ---- cell ----

using Cell = kvd_functor_noise_cell;

// 2 v is exact, so this is the fused 2 v - 1 without a call to fma.
template <class T> T signed_cell(T v) { return T(2) * v - T(1); }
inline int32_t signed_cell(int32_t v) { return (2 * v - 65536) & ~511; }

template <class T> T cell_value(const Cell *x, long n, const T *c) {
    const int32_t *perm = acquire(x->permutations);
    const T *lattice = lattice_of<T>(x->lattice);
    if (n < 1 || !c || !perm || !lattice) return T(0);
    n = std::min<long>(n, KVD_FUNCTOR_MAXDIMS);
    const uint32_t mask = uint32_t(x->mask);
    uint32_t h = uint32_t(cell(c[0]));
    for (long i = 1; i < n; i++) h = hash_step(h, cell(c[i]), perm, mask);
    T v = lattice[h & mask];
    if (x->sign) v = signed_cell(v);
    return absolute(v, x->abs);
}

// ---- checker ----

using Checker = kvd_functor_noise_checker;

// The bump of one coordinate's fraction f over a tile with edges of width s (0 < s <= 1): rising
// on [0, s), 1 up to 1 - s, falling to 1. The rising test comes first, so for s above 0.5 it
// covers [0, s) and the falling edge [s, 1).
template <class F> F pulse(F f, F s) {
    if (!(f >= F(0) && f < F(1))) return F(0);  // NaN too
    if (f < s) {
        const F t = f / s;
        return t * t * (F(3) - F(2) * t);
    }
    if (f < F(1) - s) return F(1);
    const F t = (f - (F(1) - s)) / (F(1) - (F(1) - s));
    return std::fma(-t * t, std::fma(F(-2), t, F(3)), F(1));
}

template <class T> unsigned parity(long n, const T *c) {
    unsigned p = 0;
    for (long i = 0; i < n; i++) p ^= uint32_t(cell(c[i])) & 1u;
    return p;
}

// 0.5 + W on an even cell, 0.5 - W on an odd one, W the product of the pulses of the fractions
// of the coordinates themselves (without e).
template <class F, class C> F bump(long n, const C &c, unsigned odd, F s) {
    F w = F(1);
    for (long i = 0; i < n; i++) {
        const F v = c(i);
        F f = v - std::trunc(v);
        if (f < F(0)) f += F(1);
        w *= pulse(f, s);
    }
    return odd ? F(0.5) - w : F(0.5) + w;
}

template <class F> F checker_value(const Checker *x, long n, const F *c) {
    if (n < 1 || !c) return F(1);
    n = std::min<long>(n, KVD_FUNCTOR_MAXDIMS);
    const unsigned odd = parity(n, c);
    const F s = std::is_same_v<F, float> ? F(x->smooth_float32) : F(x->smooth);
    F v;
    if (s == F(0)) {
        v = odd ? F(-1) : F(1);
        if (!x->sign) v = v * F(0.5) + F(0.5);
    } else {
        v = bump(n, [c](long i) { return c[i]; }, odd, s);
        if (!x->sign) v = F(double(v) * 0.5 + 0.5);
    }
    return absolute(v, x->abs);
}

// The smoothed 16.16 form is computed in float32 and converted; the unsigned form keeps 9
// fractional bits fewer than its value holds.
int32_t checker_fixed(const Checker *x, long n, const int32_t *c) {
    if (n < 1 || !c) return 65536;
    n = std::min<long>(n, KVD_FUNCTOR_MAXDIMS);
    const unsigned odd = parity(n, c);
    int32_t v;
    if (x->smooth_float32 == 0.0f) {
        v = odd ? (x->sign ? -65536 : 0) : 65536;
    } else {
        v = kvd_functor_float32_to_fixed(
            bump(n, [c](long i) { return kvd_functor_fixed_to_float32(c[i]); }, odd, x->smooth_float32));
        if (!x->sign) v = ((v >> 1) + 32768) & ~127;
    }
    return absolute(v, x->abs);
}

template <class F> F smooth_pulse(F a, F b, F c, F d, F x) {
    if (x < a || x >= d) return F(0);
    if (x >= b && x >= c) {
        const F t = (x - c) / (d - c);
        return F(1) - t * t * (F(3) - F(2) * t);
    }
    if (x >= b) return F(1);
    const F t = (x - a) / (b - a);
    return t * t * (F(3) - F(2) * t);
}

template <class X> X *make(void *const *cls) {
    auto *x = static_cast<X *>(kit::object_alloc(cls));
    if (!x) return nullptr;
    set_defaults(x);
    rebuild_tables(x);
    return x;
}

}  // namespace

extern "C" {

KVD_EXPORT Cell *kvd_functor_noise_cell_new(void) { return make<Cell>(&g_class_cell); }
KVD_EXPORT Checker *kvd_functor_noise_checker_new(void) { return make<Checker>(&g_class_checker); }

KVD_EXPORT kvd_err kvd_functor_noise_cell_free(Cell *x) {
    if (x) free_tables(x);
    return KVD_ERR_NONE;
}
KVD_EXPORT kvd_err kvd_functor_noise_checker_free(Checker *x) {
    if (x) free_tables(x);
    return KVD_ERR_NONE;
}
KVD_EXPORT kvd_err kvd_functor_noise_cell_recalc(Cell *) { return KVD_ERR_NONE; }
KVD_EXPORT kvd_err kvd_functor_noise_checker_recalc(Checker *) { return KVD_ERR_NONE; }

KVD_EXPORT int32_t kvd_functor_noise_cell_eval_fixed(Cell *x, long n, const int32_t *c) { return cell_value(x, n, c); }
KVD_EXPORT float kvd_functor_noise_cell_eval_float32(Cell *x, long n, const float *c) { return cell_value(x, n, c); }
KVD_EXPORT double kvd_functor_noise_cell_eval_float64(Cell *x, long n, const double *c) { return cell_value(x, n, c); }

KVD_EXPORT int32_t kvd_functor_noise_checker_eval_fixed(Checker *x, long n, const int32_t *c) {
    return checker_fixed(x, n, c);
}
KVD_EXPORT float kvd_functor_noise_checker_eval_float32(Checker *x, long n, const float *c) {
    return checker_value(x, n, c);
}
KVD_EXPORT double kvd_functor_noise_checker_eval_float64(Checker *x, long n, const double *c) {
    return checker_value(x, n, c);
}

}  // extern "C"

KVD_NOISE_FLAG(cell, abs)
KVD_NOISE_FLAG(cell, sign)
KVD_NOISE_SETTER(cell, seed, set_seed(x, argc, argv))
KVD_NOISE_SETTER(cell, tablesize, set_tablesize(x, argc, argv))
KVD_NOISE_FLAG(checker, abs)
KVD_NOISE_FLAG(checker, sign)
KVD_NOISE_SETTER(checker, seed, set_seed(x, argc, argv))
KVD_NOISE_SETTER(checker, tablesize, set_tablesize(x, argc, argv))

extern "C" {

// The value given is twice the half-width kept; halves outside [0, 1] and NaN change nothing.
KVD_EXPORT kvd_err kvd_functor_noise_checker_smooth(Checker *x, void *, long argc, zav_atom *argv) {
    Setting<Checker> s(x, argc, argv);
    if (!s.go) return s.e;
    const double h = kvd_atom_getfloat(argv) * 0.5;
    if (!(h >= 0 && h <= 1) || h == x->smooth) return s.e;
    x->smooth = h;
    x->smooth_float32 = float(h);
    x->smooth_fixed = kvd_functor_float64_to_fixed(h);
    return s.e;
}

KVD_EXPORT float smooth_pulse_float32(float a, float b, float c, float d, float x) { return smooth_pulse(a, b, c, d, x); }
KVD_EXPORT double smooth_pulse_float64(double a, double b, double c, double d, double x) {
    return smooth_pulse(a, b, c, d, x);
}

}  // extern "C"

namespace {
const Attr kCellAttrs[] = {KVD_NOISE_ATTR(cell, abs), KVD_NOISE_ATTR(cell, sign), KVD_NOISE_ATTR(cell, seed)};
const Attr kCheckerAttrs[] = {KVD_NOISE_ATTR(checker, abs), KVD_NOISE_ATTR(checker, sign),
                              KVD_NOISE_ATTR(checker, seed), KVD_NOISE_ATTR_OF(checker, smooth, &_kvd_sym_float64)};
}  // namespace

KVD_NOISE_INIT(cell, "cell", kCellAttrs, {}, &g_class_cell)
KVD_NOISE_INIT(checker, "checker", kCheckerAttrs, {}, &g_class_checker)
