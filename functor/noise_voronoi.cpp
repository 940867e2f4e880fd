// Voronoi noise: the nearest feature points of the cells around the point, found by a pruned
// walk (the home cell, the face neighbours, then the other neighbours nearer than the farthest
// point kept), combined by distance or identifier.
#include <cmath>

#include "functor/noise_internal.h"
#include "kvd_error.h"
#include "kvd_functor_noise_voronoi.h"
#include "kvd_object.h"

extern "C" {
zav_symbol *ps_kvd_functor_noise_voronoi_add = nullptr;
zav_symbol *ps_kvd_functor_noise_voronoi_plus = nullptr;
zav_symbol *ps_kvd_functor_noise_voronoi_mult = nullptr;
zav_symbol *ps_kvd_functor_noise_voronoi_star = nullptr;
zav_symbol *ps_kvd_functor_noise_voronoi_distance = nullptr;
zav_symbol *ps_kvd_functor_noise_voronoi_id = nullptr;
zav_symbol *ps_kvd_functor_noise_voronoi_random = nullptr;
zav_symbol *ps_kvd_functor_noise_voronoi_square = nullptr;
zav_symbol *ps_kvd_functor_noise_voronoi_triangle = nullptr;
zav_symbol *ps_kvd_functor_noise_voronoi_octagon = nullptr;
zav_symbol *ps_kvd_functor_noise_voronoi_hexagon = nullptr;
}

namespace {

using namespace kvd::functor;
using namespace kvd::functor::noise;
namespace kit = kvd::kit;
using X = kvd_functor_noise_voronoi;
using Slot = kvd_functor_noise_voronoi_feature;

void *g_class_voronoi = nullptr;

constexpr long kMaxCount = 10;  // 3^10 cells
constexpr long kMaxSlots = KVD_FUNCTOR_MAXDIMS;
constexpr double kEmpty = 99999999.0;
constexpr double kMaxPoints = 1024;  // per cell, so no density stalls a cell

inline uint32_t lcg(uint32_t s) { return s * 1402024253u + 586950981u; }

long slots_of(const X *x) { return long(std::min<int64_t>(x->features, kMaxSlots)); }

// Points per cell: at least 1, at most kMaxPoints, computed in float64 before converting (NaN 1).
uint32_t points_in(const X *x, const double *lattice, uint32_t s) {
    if (x->shape == ps_kvd_functor_noise_voronoi_square || x->shape == ps_kvd_functor_noise_voronoi_hexagon) return 1;
    if (x->shape == ps_kvd_functor_noise_voronoi_triangle || x->shape == ps_kvd_functor_noise_voronoi_octagon) return 2;
    const double m = 0.5 * x->density + 1.5 * x->density * lattice[s & uint32_t(x->mask)] + 0.5;
    if (!(m >= 1)) return 1;
    return uint32_t(std::min(m, kMaxPoints));
}

// The position of point j inside cell i on axis k. s is the state before this axis's step.
double position(const X *x, const double *lattice, uint32_t s, uint32_t j, long k, int32_t i0, int32_t i1) {
    const zav_symbol *shape = x->shape;
    if (shape == ps_kvd_functor_noise_voronoi_square) return 0.5;
    if (shape == ps_kvd_functor_noise_voronoi_hexagon) return k % 2 == 0 ? 0.75 : (i0 & 1) ? 0.5 : 0.0;
    if (shape == ps_kvd_functor_noise_voronoi_octagon) return j == 0 ? 0.207 : 0.707;
    if (shape == ps_kvd_functor_noise_voronoi_triangle) {
        const bool odd = i1 & 1;
        if (k % 2 == 1) return j == 0 ? 0.35 : 0.65;
        return (j == 0) != odd ? 0.25 : 0.75;
    }
    return lattice[s & uint32_t(x->mask)];
}

// Kept when nearer than a slot: the first slot farther than it takes it (a tie keeps the point
// found first), the slots after it move down; weights and exponents stay with their slots.
void insert(long n, long count, Slot *slots, int32_t id, double distance, const double *d) {
    long r = 0;
    while (r < count && !(slots[r].distance > distance)) r++;
    if (r == count) return;
    for (long q = count - 1; q > r; q--) {
        slots[q].id = slots[q - 1].id;
        slots[q].distance = slots[q - 1].distance;
        for (long k = 0; k < n; k++) slots[q].position[k] = slots[q - 1].position[k];
    }
    slots[r].id = id;
    slots[r].distance = distance;
    for (long k = 0; k < n; k++) slots[r].position[k] = d[k];
}

void fill(X *x, long n, const double *cell, const double *point, long count, Slot *slots) {
    const int32_t *perm = acquire(x->permutations);
    const double *lattice = lattice_of<double>(x->lattice);
    const kvd_functor_wrapper &f = x->distance_functor;
    if (!perm || !lattice || !f.object || !f.interface || n < 1 || count < 1) return;
    int32_t i[kMaxCount];
    for (long k = 0; k < n; k++) i[k] = kvd_functor_sat_int32(cell[k]);
    const uint32_t mask = uint32_t(x->mask);
    uint32_t h = uint32_t(i[0]);
    for (long k = 1; k < n; k++) h = hash_step(h, i[k], perm, mask);
    uint32_t s = lcg(h & mask);
    const uint32_t m = points_in(x, lattice, s);
    s = lcg(s);
    // One coordinate has no second cell coordinate: its parity is taken as even.
    const int32_t i1 = n > 1 ? i[1] : 0;
    double d[kMaxCount];
    for (uint32_t j = 0; j < m; j++) {
        const int32_t id = int32_t(s);
        s = lcg(s);
        for (long k = 0; k < n; k++) {
            const double q = position(x, lattice, s, j, k, i[0], i1);
            s = lcg(s);
            d[k] = cell[k] + q - point[k];
        }
        insert(n, count, slots, id, f.interface->evalfloat64(f.object, n, d), d);
    }
}

double combine(const X *x, long count, const Slot *slots) {
    const double *lattice = lattice_of<double>(x->lattice);
    const bool by_id = x->metric == ps_kvd_functor_noise_voronoi_id;
    const bool product = x->combiner == ps_kvd_functor_noise_voronoi_mult || x->combiner == ps_kvd_functor_noise_voronoi_star;
    double v = product ? 1.0 : 0.0;
    for (long r = 0; r < count; r++) {
        const Slot &slot = slots[r];
        if (slot.id == -1) continue;  // an empty slot takes part in neither
        double value;
        if (by_id) value = lattice ? lattice[uint32_t(slot.id) & uint32_t(x->mask)] : 0.0;
        else value = x->postsqrt ? std::sqrt(slot.distance) : slot.distance;
        if (slot.exponent == 0) {
            if (!product) v += 1.0;  // 1 added, its weight not applied; nothing to the product
            continue;
        }
        const double p = slot.exponent == 1 ? value : std::pow(value, slot.exponent);
        if (product) v *= p * slot.weight;
        else v += slot.weight * p;
    }
    if (x->sign) v = 2 * v - 1;
    return absolute(v, x->abs);
}

// The walk: the point shifted by 100000 (cells of positive coordinates), its home cell, the face
// neighbours nearer than the farthest kept point, then the other neighbours of the 3^N whose
// region is nearer. D, that farthest distance, is read again after every cell.
double walk(X *x, long n, const double *p, long count, Slot *slots) {
    double point[kMaxCount] = {}, cell[kMaxCount] = {}, lower[kMaxCount], upper[kMaxCount];
    for (long k = 0; k < n; k++) {
        point[k] = p[k] + 100000.0;
        cell[k] = std::floor(point[k]);
        const double f = point[k] - cell[k];
        lower[k] = f * f;
        upper[k] = (cell[k] + 1 - point[k]) * (cell[k] + 1 - point[k]);
    }
    fill(x, n, cell, point, count, slots);
    auto farthest = [&] { return slots[count - 1].distance; };
    for (long k = 0; k < n; k++) {
        const double c = cell[k];
        if (upper[k] < farthest()) {
            cell[k] = c + 1;
            fill(x, n, cell, point, count, slots);
        }
        if (lower[k] < farthest()) {
            cell[k] = c - 1;
            fill(x, n, cell, point, count, slots);
        }
        cell[k] = c;
    }
    int o[kMaxCount];
    for (long k = 0; k < n; k++) o[k] = -1;
    double other[kMaxCount];
    for (;;) {
        long away = 0;
        double b = 0;
        for (long k = 0; k < n; k++) {
            away += o[k] != 0;
            if (o[k] < 0) b += lower[k];
            else if (o[k] > 0) b += upper[k];
        }
        if (away > 1 && b < farthest()) {
            for (long k = 0; k < n; k++) other[k] = cell[k] + o[k];
            fill(x, n, other, point, count, slots);
        }
        long k = 0;
        while (k < n && o[k] == 1) o[k++] = -1;
        if (k == n) break;
        o[k]++;
    }
    return combine(x, count, slots);
}

double voronoi_value(X *x, long n, const double *p) {
    if (!x) return 0.0;
    if (n > kMaxCount) {
        post_too_many(x, x->posted, "noise.voronoi", n, kMaxCount);
        return 0.0;
    }
    clear_posts(x->posted);
    const kvd_functor_wrapper &f = x->distance_functor;
    if (n < 1 || !p || !f.object || !f.interface) return 0.0;
    const long count = slots_of(x);
    Slot slots[kMaxSlots];
    for (long r = 0; r < count; r++) {
        slots[r].id = -1;
        slots[r].distance = kEmpty;
        slots[r].weight = x->weights ? x->weights[r] : 1.0;
        slots[r].exponent = x->exponents ? x->exponents[r] : 1.0;
        for (long k = 0; k < n; k++) slots[r].position[k] = 0.0;
    }
    return walk(x, n, p, count, slots);
}

// ---- setters ----

// "weight" and "exp": atom i for slot i, as far as both go.
kvd_err set_slots(X *x, double *X::*field, long argc, zav_atom *argv) {
    Setting<X> s(x, argc, argv);
    if (!s.go || !(x->*field)) return s.e;
    const long n = std::min(argc, slots_of(x));
    for (long i = 0; i < n; i++) (x->*field)[i] = kvd_atom_getfloat(&argv[i]);
    return s.e;
}

kvd_err get_slots(X *x, double *X::*field, long *argc, zav_atom **argv) {
    if (!x) return KVD_ERR_INVALID_PTR;
    SharedHold hold;
    return get_float64_list(x->*field, x->*field ? slots_of(x) : 0, argc, argv);
}

// A name among those given is stored; another is refused with the message.
kvd_err set_name(X *x, zav_symbol *X::*field, long argc, zav_atom *argv, std::initializer_list<zav_symbol *> valid,
                 const char *what) {
    Setting<X> s(x, argc, argv);
    if (!s.go) return s.e;
    zav_symbol *name = kvd_atom_getsym(argv);
    if (name == x->*field) return s.e;
    for (zav_symbol *v : valid)
        if (name == v) {
            x->*field = name;
            return s.e;
        }
    kvd_object_error(x, "kvd.functor.noise.voronoi: invalid %s specified '%s'", what, name->s_name);
    return KVD_ERR_GENERIC;
}

// Both slot arrays of `count` 1.0 each, or neither.
bool make_slots(X *x, int64_t features) {
    const long n = long(std::min<int64_t>(features, kMaxSlots));
    auto *e = static_cast<double *>(kvd_newptr(long(sizeof(double)) * n));
    auto *w = static_cast<double *>(kvd_newptr(long(sizeof(double)) * n));
    if (!e || !w) {
        if (e) kvd_disposeptr(e);
        if (w) kvd_disposeptr(w);
        return false;
    }
    for (long i = 0; i < n; i++) e[i] = w[i] = 1.0;
    replace(x->exponents, e);
    replace(x->weights, w);
    return true;
}

void *subfunctor(X *x, zav_symbol *name) {
    return x && name == ps_kvd_functor_noise_voronoi_distance ? x->distance_functor.object : nullptr;
}

kvd_err get_weight(X *x, void *, long *argc, zav_atom **argv) { return get_slots(x, &X::weights, argc, argv); }
kvd_err get_exp(X *x, void *, long *argc, zav_atom **argv) { return get_slots(x, &X::exponents, argc, argv); }

}  // namespace

extern "C" {

KVD_EXPORT kvd_err kvd_functor_noise_voronoi_evaluator_init(kvd_functor_wrapper *w, zav_symbol *name) {
    if (!name) return KVD_ERR_INVALID_PTR;
    const kvd_err e = w ? remake_functor(w, name) : kvd_err(KVD_ERR_INVALID_PTR);
    if (e && *name->s_name)
        kvd_object_error(nullptr, "kvd.functor.noise.voronoi: unable to create distance object '%s'.", name->s_name);
    return e;
}

KVD_EXPORT X *kvd_functor_noise_voronoi_new(void) {
    auto *x = static_cast<X *>(kit::object_alloc(&g_class_voronoi));
    if (!x) return nullptr;
    set_defaults(x);
    x->distance = _kvd_sym_euclidean_squared;
    x->combiner = ps_kvd_functor_noise_voronoi_add;
    x->metric = ps_kvd_functor_noise_voronoi_distance;
    x->shape = ps_kvd_functor_noise_voronoi_random;
    x->density = 5.0;
    x->features = 1;
    rebuild_tables(x);
    make_slots(x, 1);
    kvd_functor_noise_voronoi_evaluator_init(&x->distance_functor, x->distance);
    return x;
}

KVD_EXPORT kvd_err kvd_functor_noise_voronoi_free(X *x) {
    if (!x) return KVD_ERR_NONE;
    free_tables(x);
    dispose(x->exponents);
    dispose(x->weights);
    if (x->distance_functor.object) kvd_object_free(x->distance_functor.object);
    x->distance_functor = {};
    return KVD_ERR_NONE;
}

KVD_EXPORT kvd_err kvd_functor_noise_voronoi_recalc(X *) { return KVD_ERR_NONE; }

KVD_EXPORT double kvd_functor_noise_voronoi_eval_float64(X *x, long n, const double *c) { return voronoi_value(x, n, c); }

// Past the cap nothing is converted: the value is 0 with the message.
KVD_EXPORT float kvd_functor_noise_voronoi_eval_float32(X *x, long n, const float *c) {
    if (n > kMaxCount) return float(voronoi_value(x, n, nullptr));
    double local[kMaxCount] = {};
    for (long i = 0; i < n; i++) local[i] = c[i];
    return float(voronoi_value(x, n, local));
}

KVD_EXPORT int32_t kvd_functor_noise_voronoi_eval_fixed(X *x, long n, const int32_t *c) {
    if (n > kMaxCount) return kvd_functor_float32_to_fixed(float(voronoi_value(x, n, nullptr)));
    double local[kMaxCount] = {};
    for (long i = 0; i < n; i++) local[i] = double(kvd_functor_fixed_to_float32(c[i]));
    return kvd_functor_float32_to_fixed(float(voronoi_value(x, n, local)));
}

KVD_EXPORT double kvd_functor_noise_voronoi_eval_float64_ndim(X *x, long n, const double *c, long count, Slot *slots) {
    if (!x || n < 1 || n > kMaxCount || !c || count < 1 || !slots) return 0.0;
    const kvd_functor_wrapper &f = x->distance_functor;
    if (!f.object || !f.interface) return 0.0;
    return walk(x, n, c, std::min(count, kMaxSlots), slots);
}

KVD_EXPORT void kvd_noise_voronoi_fillcell_float64(X *x, long n, const double *cell, const double *point, long count,
                                                   Slot *slots) {
    if (x && n <= kMaxCount && cell && point && slots) fill(x, n, cell, point, count, slots);
}

KVD_EXPORT double kvd_functor_noise_voronoi_combine_float64(X *x, long count, const Slot *slots) {
    return x && slots ? combine(x, count, slots) : 0.0;
}

KVD_EXPORT kvd_err kvd_functor_noise_voronoi_weight(X *x, void *, long argc, zav_atom *argv) {
    return set_slots(x, &X::weights, argc, argv);
}
KVD_EXPORT kvd_err kvd_functor_noise_voronoi_exp(X *x, void *, long argc, zav_atom *argv) {
    return set_slots(x, &X::exponents, argc, argv);
}

// A name that makes no functor leaves none (the noise then gives 0); answers 0 in every case.
KVD_EXPORT kvd_err kvd_functor_noise_voronoi_distance(X *x, void *, long argc, zav_atom *argv) {
    Setting<X> s(x, argc, argv);
    if (!s.go) return s.e;
    zav_symbol *name = kvd_atom_getsym(argv);
    if (name == x->distance) return s.e;
    x->distance = name;
    kvd_functor_noise_voronoi_evaluator_init(&x->distance_functor, name);
    return s.e;
}

KVD_EXPORT kvd_err kvd_functor_noise_voronoi_combiner(X *x, void *, long argc, zav_atom *argv) {
    return set_name(x, &X::combiner, argc, argv,
                    {ps_kvd_functor_noise_voronoi_add, ps_kvd_functor_noise_voronoi_plus,
                     ps_kvd_functor_noise_voronoi_mult, ps_kvd_functor_noise_voronoi_star},
                    "combination operation");
}
KVD_EXPORT kvd_err kvd_functor_noise_voronoi_metric(X *x, void *, long argc, zav_atom *argv) {
    return set_name(x, &X::metric, argc, argv, {ps_kvd_functor_noise_voronoi_distance, ps_kvd_functor_noise_voronoi_id},
                    "metric");
}
KVD_EXPORT kvd_err kvd_functor_noise_voronoi_shape(X *x, void *, long argc, zav_atom *argv) {
    return set_name(x, &X::shape, argc, argv,
                    {ps_kvd_functor_noise_voronoi_random, ps_kvd_functor_noise_voronoi_square,
                     ps_kvd_functor_noise_voronoi_triangle, ps_kvd_functor_noise_voronoi_octagon,
                     ps_kvd_functor_noise_voronoi_hexagon},
                    "shape");
}

KVD_EXPORT kvd_err kvd_functor_noise_voronoi_features(X *x, void *, long argc, zav_atom *argv) {
    Setting<X> s(x, argc, argv);
    if (!s.go) return s.e;
    const int64_t v = kvd_atom_getlong(argv);
    if (v == x->features) return s.e;
    if (v < 1) {
        kvd_object_error(x, "kvd.functor.noise.voronoi: invalid feature count specified");
        return KVD_ERR_GENERIC;
    }
    if (!make_slots(x, v)) return KVD_ERR_INVALID_PTR;
    x->features = v;
    return s.e;
}

// Stored without any limit: a count per cell is bounded when it is drawn.
KVD_EXPORT kvd_err kvd_functor_noise_voronoi_density(X *x, void *, long argc, zav_atom *argv) {
    Setting<X> s(x, argc, argv);
    if (s.go) x->density = kvd_atom_getfloat(argv);
    return s.e;
}

}  // extern "C"

KVD_NOISE_FLAG(voronoi, abs)
KVD_NOISE_FLAG(voronoi, sign)
KVD_NOISE_FLAG(voronoi, postsqrt)
KVD_NOISE_SETTER(voronoi, seed, set_seed(x, argc, argv))
KVD_NOISE_SETTER(voronoi, tablesize, set_tablesize(x, argc, argv))

namespace {
const Attr kAttrs[] = {
    KVD_NOISE_ATTR(voronoi, abs),
    KVD_NOISE_ATTR(voronoi, sign),
    KVD_NOISE_ATTR(voronoi, seed),
    {"weight", offsetof(X, weights), setter(kvd_functor_noise_voronoi_weight), &_kvd_sym_float64, 0, getter(get_weight)},
    {"exp", offsetof(X, exponents), setter(kvd_functor_noise_voronoi_exp), &_kvd_sym_float64, 0, getter(get_exp)},
    KVD_NOISE_ATTR(voronoi, tablesize),
    KVD_NOISE_ATTR_OF(voronoi, distance, &_kvd_sym_symbol),
    KVD_NOISE_ATTR_OF(voronoi, combiner, &_kvd_sym_symbol),
    KVD_NOISE_ATTR_OF(voronoi, metric, &_kvd_sym_symbol),
    KVD_NOISE_ATTR_OF(voronoi, shape, &_kvd_sym_symbol),
    KVD_NOISE_ATTR(voronoi, features),
    KVD_NOISE_ATTR_OF(voronoi, density, &_kvd_sym_float64),
    KVD_NOISE_ATTR(voronoi, postsqrt),
};
const kit::Method kMethods[] = {{"subfunctor", kit::method(subfunctor), {A_CANT}}};
}  // namespace

extern "C" KVD_EXPORT kvd_err kvd_functor_noise_voronoi_init(void) {
    ps_kvd_functor_noise_voronoi_add = _kvd_sym_add;
    ps_kvd_functor_noise_voronoi_plus = _kvd_sym_plus;
    ps_kvd_functor_noise_voronoi_mult = _kvd_sym_mult;
    ps_kvd_functor_noise_voronoi_star = _kvd_sym_star;
    ps_kvd_functor_noise_voronoi_distance = _kvd_sym_distance;
    ps_kvd_functor_noise_voronoi_id = _kvd_sym_id;
    ps_kvd_functor_noise_voronoi_random = _kvd_sym_random;
    ps_kvd_functor_noise_voronoi_square = _kvd_sym_square;
    ps_kvd_functor_noise_voronoi_triangle = _kvd_sym_triangle;
    ps_kvd_functor_noise_voronoi_octagon = _kvd_sym_octagon;
    ps_kvd_functor_noise_voronoi_hexagon = _kvd_sym_hexagon;
    return make_class({"kvd_functor_noise_voronoi", kit::method(kvd_functor_noise_voronoi_new),
                       kit::method(kvd_functor_noise_voronoi_free), long(sizeof(X)), "noise", "voronoi", kAttrs,
                       kit::method(kvd_functor_noise_voronoi_eval_fixed),
                       kit::method(kvd_functor_noise_voronoi_eval_float32),
                       kit::method(kvd_functor_noise_voronoi_eval_float64), kMethods, &g_class_voronoi});
}
