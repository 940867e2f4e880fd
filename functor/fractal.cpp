// The six fractal classes: creation, the basis sub-functor and the attribute setters, one
// template per setter over the six records.
#include <algorithm>

#include "functor/fractal_internal.h"
#include "kvd_atom.h"
#include "kvd_error.h"
#include "kvd_object.h"

namespace {

using namespace kvd::functor;
using namespace kvd::functor::fractal;
namespace kit = kvd::kit;

// Creates fractal functor objects of six classes, sets their parameters and registers the classes.
// make() fills a record with defaults; each attribute call then reaches a setter template, where
// Setting decides whether to go on, an unchanged value ends early, and a changed one is stored.
// Whatever derives from it, octave weights, rotation matrices or basis sub-functor, is rebuilt
// before the setter returns. These slots link both ends: an _init hands its slot to make_class and
// make() allocates from it, so _init has to run before _new.
void *g_class_mono, *g_class_multi, *g_class_hetero, *g_class_multi_hybrid, *g_class_multi_ridged,
    *g_class_turbulence;

// Asks the basis for its signed form; false when it has no "sign" or refused it.
bool ask_signed(void *basis) {
    const bool has_sign = kvd_object_attr_get(basis, _kvd_sym_sign) != nullptr;
    zav_atom one;
    kvd_atom_setlong(&one, 1);
    return kvd_object_method(basis, _kvd_sym_sign, reinterpret_cast<void *>(1L), &one) == nullptr && has_sign;
}

// Detail, roughness and lacunarity must be settled first, since all three enter the table. The
// defaults 3.0, 0.65 and 2.112 give int(3.0) + 1 = 4 weights of about 1, 0.77, 0.59 and 0.46.
template <class X> void rebuild_weights(X *x) {
    kvd_functor_fractal_exponents_init(&x->weights, x->detail.float64, x->roughness.float64, x->lacunarity.float64);
}

// Builds for rotdimcount coordinates, the size last settled by make() or by an evaluation. With
// rotate on, an evaluation that has another coordinate count builds a set of its own size, so a
// size that does not fit here costs a rebuild, not a wrong turn.
template <class X> void rebuild_rotations(X *x) {
    kvd_functor_fractal_rotations_init(&x->rotations, x->rotdimcount, long(x->seed), x->detail.float64);
}

// Returns null when the allocation fails. The weights come last because they are computed from
// detail, roughness and lacunarity. No rotation set is built here; the seed, rotate and detail
// setters or an evaluation do that.
template <class X> X *make(void *const *cls) {
    auto *x = static_cast<X *>(kit::object_alloc(cls));
    if (!x) return nullptr;
    x->basis = _kvd_sym_noise_gradient;
    x->seed = -1138;
    x->rotdimcount = 2;
    for (int i = 0; i < KVD_FUNCTOR_MAXDIMS; i++) {
        // 65536 is 1.0 in 16.16, so the three arrays agree from the start, as set_list later keeps
        // them.
        x->scale_fixed[i] = 65536;
        x->scale_float32[i] = 1.0f;
        x->scale[i] = 1.0;
    }
    x->roughness = triple(0.65);
    x->lacunarity = triple(2.112);
    x->detail = triple(3.0);
    x->level = triple(0.0);
    if constexpr (Traits<X>::gain) x->gain = triple(1.0);
    x->result = triple(1.0);
    // Only a zero result leaves an object to ask. The answer is dropped, so creation posts no
    // message about the range.
    if (!remake_functor(&x->basis_functor, x->basis)) ask_signed(x->basis_functor.object);
    rebuild_weights(x);
    return x;
}

// A null x counts as success. The basis object is owned by the record and goes with it; the
// wrapper is then cleared so that no stale pointer stays behind. The record itself is not freed
// here.
template <class X> kvd_err release(X *x) {
    if (!x) return KVD_ERR_NONE;
    kvd_functor_combined_dynarray_destroy(&x->weights);
    kvd_functor_fractal_rotations_destroy(&x->rotations);
    if (x->basis_functor.object) kvd_object_free(x->basis_functor.object);
    x->basis_functor = {};
    return KVD_ERR_NONE;
}

// The object returned still belongs to the record: a change of basis or release() ends its life,
// so callers must neither free it nor keep it across either.
template <class X> void *subfunctor(X *x, zav_symbol *name) {
    return x && name == _kvd_sym_basis ? x->basis_functor.object : nullptr;
}

// ---- setters ----

template <class X> kvd_err set_basis(X *x, long argc, zav_atom *argv) {
    // The setters share this opening: Setting judges the call from x, argc and argv, and a false
    // go ends it with the error in e before the setter reads an atom.
    Setting<X> s(x, argc, argv);
    if (!s.go) return s.e;
    zav_symbol *name = kvd_atom_getsym(argv);
    if (name == x->basis) return s.e;
    x->basis = name;
    if (const kvd_err e = remake_functor(&x->basis_functor, name)) return e;
    // A basis without "sign" cannot be asked either: it is reported too.
    if (!ask_signed(x->basis_functor.object))
        kvd_object_post(x, "kvd.fractal.%s: selected evaluator may not produce an appropriate output range",
                        Traits<X>::name);
    // The message is only a notice: the chosen basis stays in place and the call returns as usual.
    return s.e;
}

template <class X> kvd_err set_seed(X *x, long argc, zav_atom *argv) {
    Setting<X> s(x, argc, argv);
    if (!s.go) return s.e;
    // Narrowed to 32 bits before the comparison, so a 64-bit 4294967301 (2^32 + 5) counts as 5 and
    // changes nothing when 5 is held.
    const int64_t v = int32_t(kvd_atom_getlong(argv));
    if (v == x->seed) return s.e;
    x->seed = v;
    rebuild_rotations(x);
    return s.e;
}

// A value such as 5 while 1 is held is a change: the set is built again.
template <class X> kvd_err set_rotate(X *x, long argc, zav_atom *argv) {
    Setting<X> s(x, argc, argv);
    if (!s.go) return s.e;
    const int64_t v = int32_t(kvd_atom_getlong(argv));
    // The raw value is compared but only 0 or 1 is stored: with 0 held, -3 passes this test,
    // rebuilds and leaves 0. Evaluation turns the point only when this is exactly 1.
    if (v == x->rotate) return s.e;
    x->rotate = v > 0;
    // Needed when switching on, since set_detail skips the rebuild while rotate is off and the
    // stored set may have the wrong number of matrices.
    rebuild_rotations(x);
    return s.e;
}

// "scale" and "offset": entries that differ take the atoms; the count follows only a change.
template <class X> kvd_err set_list(X *x, long argc, zav_atom *argv, int32_t *fixed, float *f32, double *f64,
                                    int64_t *count) {
    Setting<X> s(x, argc, argv);
    if (!s.go) return s.e;
    // Atoms past KVD_FUNCTOR_MAXDIMS are ignored, and entries past the last atom keep their
    // values: sending two numbers leaves the third axis as it was.
    const long n = std::min<long>(argc, KVD_FUNCTOR_MAXDIMS);
    bool changed = false;
    for (long i = 0; i < n; i++) {
        const double v = kvd_atom_getfloat(&argv[i]);
        if (v == f64[i]) continue;
        f64[i] = v;
        f32[i] = float(v);
        fixed[i] = kvd_functor_float64_to_fixed(v);
        changed = true;
    }
    // With 1 1 1 held, sending 1 1 changes no entry and leaves the count alone, while 1 2 rewrites
    // entry 1 and makes the count 2.
    if (changed) *count = n;
    return s.e;
}

// A parameter with its accepted range; after a change, what depends on it.
template <class X, class Accept, class After>
kvd_err set_param(X *x, long argc, zav_atom *argv, kvd_functor_triple &t, Accept accept, After after) {
    // t is a reference into *x, so callers must have ruled out a null x already; the check here
    // comes too late for that.
    Setting<X> s(x, argc, argv);
    if (!s.go) return s.e;
    const double v = kvd_atom_getfloat(argv);
    if (!accept(v) || v == t.float64) return s.e;
    // Stored before after() runs, because the rebuild reads the parameter back from the record.
    t = triple(v);
    after();
    return s.e;
}

constexpr bool any(double) { return true; }

template <class X> constexpr bool is_multi = Traits<X>::rule == Rule::Multi;

template <class X> kvd_err set_lacunarity(X *x, long argc, zav_atom *argv) {
    return set_param(
        x, argc, argv, x->lacunarity, [](double v) { return v > 0 && (!is_multi<X> || v < 32); },
        [x] { rebuild_weights(x); });
}

// multi takes up to 32 (33 weights); the others stay below it.
template <class X> kvd_err set_detail(X *x, long argc, zav_atom *argv) {
    // A detail of 3.5 means three whole octaves and half of a fourth, which takes four weights and
    // three matrices. 0.5 is accepted too and leaves a single weight.
    return set_param(
        x, argc, argv, x->detail, [](double v) { return v > 0 && (is_multi<X> ? v <= 32 : v < 32); },
        [x] {
            rebuild_weights(x);
            // While rotate is off, evaluation does not use the set, and turning it on rebuilds it
            // anyway.
            if (x->rotate == 1) rebuild_rotations(x);
        });
}

// Enters the weights as the exponent -(1 - roughness): at 1 the octaves weigh the same. With
// lacunarity above 1, a lower roughness makes higher octaves fade and a higher one makes them
// grow.
template <class X> kvd_err set_roughness(X *x, long argc, zav_atom *argv) {
    return set_param(x, argc, argv, x->roughness, any, [x] { rebuild_weights(x); });
}

// Serves level, result and gain, which evaluation reads straight from the record, so nothing is
// rebuilt. x->*t already needs a valid x, which the exported callers check.
template <class X> kvd_err set_plain(X *x, long argc, zav_atom *argv, kvd_functor_triple X::*t) {
    return set_param(x, argc, argv, x->*t, any, [] {});
}

}  // namespace

// x is checked here wherever the arguments or the template form an address or reference inside the
// record, because that happens before Setting sees x; basis, seed and rotate leave x to Setting.
// recalc has nothing to do, since the setters rebuild at once.
#define FRACTAL_CLASS(n)                                                                                          \
    extern "C" {                                                                                                  \
    KVD_EXPORT kvd_functor_fractal_##n *kvd_functor_fractal_##n##_new(void) {                                    \
        return make<kvd_functor_fractal_##n>(&g_class_##n);                                                       \
    }                                                                                                             \
    KVD_EXPORT kvd_err kvd_functor_fractal_##n##_free(kvd_functor_fractal_##n *x) { return release(x); }          \
    KVD_EXPORT kvd_err kvd_functor_fractal_##n##_recalc(kvd_functor_fractal_##n *) { return KVD_ERR_NONE; }       \
    KVD_EXPORT void *kvd_functor_fractal_##n##_subfunctor(kvd_functor_fractal_##n *x, zav_symbol *name) {        \
        return subfunctor(x, name);                                                                               \
    }                                                                                                             \
    KVD_EXPORT kvd_err kvd_functor_fractal_##n##_basis(kvd_functor_fractal_##n *x, void *, long c, zav_atom *v) { \
        return set_basis(x, c, v);                                                                                \
    }                                                                                                             \
    KVD_EXPORT kvd_err kvd_functor_fractal_##n##_seed(kvd_functor_fractal_##n *x, void *, long c, zav_atom *v) {  \
        return set_seed(x, c, v);                                                                                 \
    }                                                                                                             \
    KVD_EXPORT kvd_err kvd_functor_fractal_##n##_rotate(kvd_functor_fractal_##n *x, void *, long c, zav_atom *v) { \
        return set_rotate(x, c, v);                                                                               \
    }                                                                                                             \
    KVD_EXPORT kvd_err kvd_functor_fractal_##n##_scale(kvd_functor_fractal_##n *x, void *, long c, zav_atom *v) { \
        return x ? set_list(x, c, v, x->scale_fixed, x->scale_float32, x->scale, &x->scalecount)                 \
                 : kvd_err(KVD_ERR_INVALID_PTR);                                                                 \
    }                                                                                                             \
    KVD_EXPORT kvd_err kvd_functor_fractal_##n##_offset(kvd_functor_fractal_##n *x, void *, long c, zav_atom *v) { \
        return x ? set_list(x, c, v, x->offset_fixed, x->offset_float32, x->offset, &x->offsetcount)             \
                 : kvd_err(KVD_ERR_INVALID_PTR);                                                                 \
    }                                                                                                             \
    KVD_EXPORT kvd_err kvd_functor_fractal_##n##_roughness(kvd_functor_fractal_##n *x, void *, long c,            \
                                                           zav_atom *v) {                                         \
        return x ? set_roughness(x, c, v) : kvd_err(KVD_ERR_INVALID_PTR);                                         \
    }                                                                                                             \
    KVD_EXPORT kvd_err kvd_functor_fractal_##n##_lacunarity(kvd_functor_fractal_##n *x, void *, long c,           \
                                                            zav_atom *v) {                                        \
        return x ? set_lacunarity(x, c, v) : kvd_err(KVD_ERR_INVALID_PTR);                                        \
    }                                                                                                             \
    KVD_EXPORT kvd_err kvd_functor_fractal_##n##_detail(kvd_functor_fractal_##n *x, void *, long c, zav_atom *v) { \
        return x ? set_detail(x, c, v) : kvd_err(KVD_ERR_INVALID_PTR);                                            \
    }                                                                                                             \
    KVD_EXPORT kvd_err kvd_functor_fractal_##n##_level(kvd_functor_fractal_##n *x, void *, long c, zav_atom *v) { \
        return x ? set_plain(x, c, v, &kvd_functor_fractal_##n::level) : kvd_err(KVD_ERR_INVALID_PTR);            \
    }                                                                                                             \
    KVD_EXPORT kvd_err kvd_functor_fractal_##n##_result(kvd_functor_fractal_##n *x, void *, long c, zav_atom *v) { \
        return x ? set_plain(x, c, v, &kvd_functor_fractal_##n::result) : kvd_err(KVD_ERR_INVALID_PTR);           \
    }                                                                                                             \
    }

FRACTAL_CLASS(mono)
FRACTAL_CLASS(multi)
FRACTAL_CLASS(hetero)
FRACTAL_CLASS(multi_hybrid)
FRACTAL_CLASS(multi_ridged)
FRACTAL_CLASS(turbulence)

extern "C" {
// Kept out of FRACTAL_CLASS because only the hybrid and ridged records have a gain member to point
// at.
KVD_EXPORT kvd_err kvd_functor_fractal_multi_hybrid_gain(kvd_functor_fractal_multi_hybrid *x, void *, long c,
                                                        zav_atom *v) {
    return x ? set_plain(x, c, v, &kvd_functor_fractal_multi_hybrid::gain) : kvd_err(KVD_ERR_INVALID_PTR);
}
KVD_EXPORT kvd_err kvd_functor_fractal_multi_ridged_gain(kvd_functor_fractal_multi_ridged *x, void *, long c,
                                                        zav_atom *v) {
    return x ? set_plain(x, c, v, &kvd_functor_fractal_multi_ridged::gain) : kvd_err(KVD_ERR_INVALID_PTR);
}
}

// ---- classes ----

#define FRACTAL_ATTR(n, attr, field, type) \
    Attr { #attr, offsetof(kvd_functor_fractal_##n, field), setter(kvd_functor_fractal_##n##_##attr), type }
// Token pasting ties the names together: for scale it needs the fields scale and scalecount and an
// exported _scale setter. The last offset locates the count that set_list maintains.
#define FRACTAL_LIST(n, attr)                                                                              \
    Attr {                                                                                                 \
        #attr, offsetof(kvd_functor_fractal_##n, attr), setter(kvd_functor_fractal_##n##_##attr),          \
            &_kvd_sym_float64, KVD_FUNCTOR_MAXDIMS, nullptr, 0, offsetof(kvd_functor_fractal_##n, attr##count) \
    }
// "type" and "basis" are two names for one field and one setter. The numeric parameters expose the
// offset of their float64 part, so a write must go through the setter for the float32 and fixed
// parts to follow.
#define FRACTAL_HEAD_ATTRS(n)                                                                                    \
    Attr{"type", offsetof(kvd_functor_fractal_##n, basis), setter(kvd_functor_fractal_##n##_basis), &_kvd_sym_symbol}, \
        FRACTAL_ATTR(n, basis, basis, &_kvd_sym_symbol), FRACTAL_ATTR(n, seed, seed, &_kvd_sym_long),             \
        FRACTAL_ATTR(n, rotate, rotate, &_kvd_sym_long), FRACTAL_LIST(n, scale), FRACTAL_LIST(n, offset),       \
        FRACTAL_ATTR(n, roughness, roughness.float64, &_kvd_sym_float64),                                        \
        FRACTAL_ATTR(n, lacunarity, lacunarity.float64, &_kvd_sym_float64),                                      \
        FRACTAL_ATTR(n, detail, detail.float64, &_kvd_sym_float64),                                              \
        FRACTAL_ATTR(n, level, level.float64, &_kvd_sym_float64)
#define FRACTAL_RESULT_ATTR(n) FRACTAL_ATTR(n, result, result.float64, &_kvd_sym_float64)
#define FRACTAL_GAIN_ATTR(n) FRACTAL_ATTR(n, gain, gain.float64, &_kvd_sym_float64)

// The attributes come in as variadic arguments because their commas would split an ordinary
// parameter; they initialise a static table that outlives the call. The name from Traits can
// differ from the C name, as multi.hybrid does from multi_hybrid.
#define FRACTAL_INIT(n, ...)                                                                                     \
    extern "C" KVD_EXPORT kvd_err kvd_functor_fractal_##n##_init(void) {                                        \
        static const Attr attrs[] = {__VA_ARGS__};                                                               \
        static const kit::Method methods[] = {                                                                   \
            {"subfunctor", kit::method(kvd_functor_fractal_##n##_subfunctor), {A_CANT}}};                        \
        return make_class({"kvd_functor_fractal_" #n, kit::method(kvd_functor_fractal_##n##_new),                \
                           kit::method(kvd_functor_fractal_##n##_free), long(sizeof(kvd_functor_fractal_##n)),    \
                           "fractal", Traits<kvd_functor_fractal_##n>::name, attrs,                             \
                           kit::method(kvd_functor_fractal_##n##_eval_fixed),                                    \
                           kit::method(kvd_functor_fractal_##n##_eval_float32),                                  \
                           kit::method(kvd_functor_fractal_##n##_eval_float64), methods, &g_class_##n});         \
    }

// Argument order is table order: the shared attributes, then gain where the class has it, then
// result.
FRACTAL_INIT(mono, FRACTAL_HEAD_ATTRS(mono), FRACTAL_RESULT_ATTR(mono))
FRACTAL_INIT(multi, FRACTAL_HEAD_ATTRS(multi), FRACTAL_RESULT_ATTR(multi))
FRACTAL_INIT(hetero, FRACTAL_HEAD_ATTRS(hetero), FRACTAL_RESULT_ATTR(hetero))
FRACTAL_INIT(multi_hybrid, FRACTAL_HEAD_ATTRS(multi_hybrid), FRACTAL_GAIN_ATTR(multi_hybrid),
             FRACTAL_RESULT_ATTR(multi_hybrid))
FRACTAL_INIT(multi_ridged, FRACTAL_HEAD_ATTRS(multi_ridged), FRACTAL_GAIN_ATTR(multi_ridged),
             FRACTAL_RESULT_ATTR(multi_ridged))
FRACTAL_INIT(turbulence, FRACTAL_HEAD_ATTRS(turbulence), FRACTAL_RESULT_ATTR(turbulence))
