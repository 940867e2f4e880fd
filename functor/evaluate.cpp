// The evaluate operator's class: creation, attributes and their setters, the plane offset table
// and the rotation table. The calculation is in evaluate_calc.cpp.
//
// Setters hold the functor guard exclusively, so they never overlap a calculation, which holds it
// shared from start to end: a new basis or rotation never frees what the workers read.
#include <cstddef>

#include "functor/functor_class.h"
#include "functor/grid.h"
#include "kvd_attr.h"
#include "kvd_error.h"
#include "kvd_functor_ops.h"
#include "kvd_math.h"
#include "kvd_memory.h"
#include "kvd_rand.h"
#include "kvd_symbols.h"
#include "matrix/rand_build.h"
#include "runtime/kit_class.h"

// Starts null. kvd_functor_evaluate_init hands its address to grid::make_class, and
// kvd_functor_evaluate_new then allocates through it, so init comes first.
void *_kvd_functor_evaluate_class = nullptr;

namespace {

using X = kvd_functor_evaluate;
namespace grid = kvd::functor::grid;
namespace kit = kvd::kit;

// Each entry is a category and a class name joined by a dot. Adjacent literals are joined without
// a separator, so every line but the last has to end in a space. The list only feeds the enum
// listing of the basis attribute; the setter does not pass it on when it takes a name.
constexpr const char *kBasisNames =
    "distance.euclidean distance.euclidean.squared distance.manhattan distance.manhattan.radial "
    "distance.chebychev distance.minkovsky filter.bessel filter.box filter.catmullrom filter.disk "
    "filter.gaussian filter.lanczossinc filter.mitchell filter.sinc filter.triangle transfer.step "
    "transfer.smoothstep transfer.bias transfer.cubic transfer.saw transfer.quintic transfer.gain "
    "transfer.pulse transfer.smoothpulse transfer.sine transfer.linear transfer.solarize noise.cell "
    "noise.checker noise.distorted noise.gradient noise.simplex noise.voronoi noise.value.cubicspline "
    "noise.value.convolution noise.sparse.convolution fractal.mono fractal.hetero fractal.multi "
    "fractal.multi.hybrid fractal.multi.ridged fractal.turbulence";

// The rotation's angles are offset so that a grid axis never lies along a lattice axis.
constexpr double kAngleBias = 0.0015707963267948967;

// Entries in [0, align / 2): seeded, so the same seed and align give the same table.
void fill_table(X *x) {
    // Align is a factor of every entry, which is why set_align refills the table as set_seed does.
    // A draw of 2^30 with align 10 gives 10 * 2^30 * 2^-32, about 2.5, and the added 0.5 keeps
    // entries above 0 for a positive align even when the draw is 0. Row 0 is filled like the
    // others.
    kvd::RandBuild hold;
    kvd_rand_setseed(x->seed);
    for (auto &row : x->table)
        for (double &e : row) e = x->align * (double(kvd_rand()) + 0.5) * 0x1p-32;
}

// NaN compares unequal to 0 and so counts as an angle, while -0.0 does not.
bool any_nonzero(const double (&v)[32]) {
    for (double a : v)
        if (a != 0) return true;
    return false;
}

kvd_err make_functor(X *x) { return grid::make_functor(x, "kvd.functor.evaluate", false); }

kvd_err set_precision(X *x, void *, long argc, zav_atom *argv) {
    return grid::set_scalar(x, &X::precision, argc, argv, grid::as_symbol, grid::nothing_more);
}
kvd_err set_align(X *x, void *, long argc, zav_atom *argv) {
    return grid::set_scalar(x, &X::align, argc, argv, grid::as_float, fill_table);
}
kvd_err set_seed(X *x, void *, long argc, zav_atom *argv) {
    return grid::set_scalar(x, &X::seed, argc, argv, grid::as_seed, fill_table);
}
kvd_err set_autocenter(X *x, void *, long argc, zav_atom *argv) {
    return grid::set_scalar(x, &X::autocenter, argc, argv, grid::as_long, grid::nothing_more);
}

kvd_err set_origin(X *x, void *, long argc, zav_atom *argv) {
    return grid::guarded_set(x, argc, argv, [&]() -> kvd_err {
        // Checked before anything is stored, so a refused origin leaves both the old values and
        // recalc as they were.
        if (x->autocenter) {
            kvd_object_error(x, "kvd.functor.evaluate: disable autocenter in order to set origin.");
            return KVD_ERR_GENERIC;
        }
        if (grid::store_values(x->origin, argc, argv)) x->recalc = 1;
        return KVD_ERR_NONE;
    });
}
kvd_err set_offset(X *x, void *, long argc, zav_atom *argv) { return grid::set_values(x, x ? x->offset : nullptr, argc, argv); }
kvd_err set_scale(X *x, void *, long argc, zav_atom *argv) { return grid::set_values(x, x ? x->scale : nullptr, argc, argv); }
kvd_err set_weight(X *x, void *, long argc, zav_atom *argv) { return grid::set_values(x, x ? x->weight : nullptr, argc, argv); }

kvd_err set_rotation(X *x, void *, long argc, zav_atom *argv) {
    return grid::guarded_set(x, argc, argv, [&]() -> kvd_err {
        if (!grid::store_values(x->rotation, argc, argv)) return KVD_ERR_NONE;
        x->recalc = 1;
        // All angles at 0 turn rotation off altogether. The flag is needed because of kAngleBias:
        // a table built from zero angles would still turn the grid slightly.
        x->rotate = any_nonzero(x->rotation);
        // Until a calculation has run there is no coordinate count to build for.
        if (!x->rotate || x->coordcount < 1) return KVD_ERR_NONE;
        return kvd_functor_evaluate_rotation_matrix_init(&x->rotation_table, x->coordcount, x->rotation);
    });
}

using kvd::functor::setter;
// basis and classname set the same field; only basis carries the list of names.
const grid::AttrRow kAttrs[] = {
    {"basis", &_kvd_sym_symbol, offsetof(X, classname), setter(kvd_functor_evaluate_setattr_classname), 0,
     {.style = "enum", .enumvals = kBasisNames}},
    {"classname", &_kvd_sym_symbol, offsetof(X, classname), setter(kvd_functor_evaluate_setattr_classname)},
    {"precision", &_kvd_sym_symbol, offsetof(X, precision), setter(set_precision), 0,
     {.style = "enum", .enumvals = "float32 float64 fixed float double"}},
    {"align", &_kvd_sym_float64, offsetof(X, align), setter(set_align)},
    {"seed", &_kvd_sym_long, offsetof(X, seed), setter(set_seed)},
    {"autocenter", &_kvd_sym_long, offsetof(X, autocenter), setter(set_autocenter)},
    {"origin", &_kvd_sym_float64, offsetof(X, origin), setter(set_origin), 32},
    {"offset", &_kvd_sym_float64, offsetof(X, offset), setter(set_offset), 32},
    {"scale", &_kvd_sym_float64, offsetof(X, scale), setter(set_scale), 32},
    {"rotation", &_kvd_sym_float64, offsetof(X, rotation), setter(set_rotation), 32},
    {"weight", &_kvd_sym_float64, offsetof(X, weight), setter(set_weight), 32},
};

const kit::Method kMethods[] = {
    {"matrix_calc", kit::method(kvd_functor_evaluate_matrix_calc), {A_CANT}},
    {"setattr", kit::method(kvd_functor_evaluate_setattr), {A_DEFER_LOW}},
    {"subfunctor", kit::method(kvd_functor_evaluate_subfunctor), {A_CANT}},
};

// n has to be the count the rows were allocated with. rows is a reference so that the caller's
// pointer is cleared, and a second call then returns at once.
template <class E> void free_rows(E **&rows, long n) {
    if (!rows) return;
    for (long r = 0; r < n; r++) kvd_disposeptr(rows[r]);
    kvd_disposeptr(rows);
    rows = nullptr;
}

// A row array of n rows of n elements; false when any allocation fails (what was made stays, to
// be freed with the table).
template <class E> bool alloc_rows(E **&rows, long n) {
    rows = static_cast<E **>(kvd_newptr(long(sizeof(E *)) * n));
    if (!rows) return false;
    // All entries are nulled before the first row is allocated, so that after a failure part way
    // free_rows does not read an uninitialised pointer.
    for (long r = 0; r < n; r++) rows[r] = nullptr;
    for (long r = 0; r < n; r++)
        if (!(rows[r] = static_cast<E *>(kvd_newptr(long(sizeof(E)) * n)))) return false;
    return true;
}

}  // namespace

extern "C" {

KVD_EXPORT kvd_err kvd_functor_evaluate_rotation_matrix_destroy(kvd_functor_evaluate_rotation *t) {
    if (!t) return KVD_ERR_INVALID_PTR;
    free_rows(t->fixed, t->rows);
    free_rows(t->float32, t->rows);
    free_rows(t->float64, t->rows);
    // Reset last, because the three calls above need the row count.
    t->rows = t->cols = 0;
    return KVD_ERR_NONE;
}

KVD_EXPORT kvd_err kvd_functor_evaluate_rotation_matrix_init(kvd_functor_evaluate_rotation *t, long n,
                                                             const double *angles) {
    if (!t) return KVD_ERR_INVALID_PTR;
    // Any earlier table is freed first, so t has to be either zeroed or built by this function,
    // never uninitialised memory.
    kvd_functor_evaluate_rotation_matrix_destroy(t);
    if (n < 1 || !angles) return KVD_ERR_NONE;
    if (n > grid::kMax) n = grid::kMax;
    // Stored before the allocations because destroy takes the row count from here if one of them
    // fails. Tables not yet reached are still null and are skipped.
    t->rows = t->cols = int32_t(n);
    if (!alloc_rows(t->float64, n) || !alloc_rows(t->float32, n) || !alloc_rows(t->fixed, n)) {
        kvd_functor_evaluate_rotation_matrix_destroy(t);
        return KVD_ERR_INVALID_PTR;
    }
    double **m = t->float64;
    for (long r = 0; r < n; r++)
        for (long c = 0; c < n; c++) m[r][c] = r == c ? 1.0 : 0.0;
    // G(j, a) x M: only rows 0 and j change. The turn in the plane of coordinates 0 and 1 comes
    // first.
    for (long j = 1; j < n; j++) {
        // n coordinates use n - 1 angles: with n = 3, angles[0] turns coordinates 0 and 1, and
        // angles[1] turns 0 and 2.
        const double a = angles[j - 1] + kAngleBias, cs = kvd_math_cos(a), sn = kvd_math_sin(a);
        for (long c = 0; c < n; c++) {
            // Both old values are saved first, because the new row j needs row 0 as it was before
            // this turn. With n = 2 the identity becomes the rows (cs, -sn) and (sn, cs).
            const double m0 = m[0][c], mj = m[j][c];
            m[0][c] = cs * m0 + -sn * mj;
            m[j][c] = sn * m0 + cs * mj;
        }
    }
    for (long r = 0; r < n; r++)
        for (long c = 0; c < n; c++) {
            // The products run in float64 and are narrowed once at the end, so float32 and 16.16
            // rounding does not build up over the turns.
            t->float32[r][c] = float(m[r][c]);
            t->fixed[r][c] = kvd_functor_float64_to_fixed(m[r][c]);
        }
    return KVD_ERR_NONE;
}

KVD_EXPORT kvd_functor_evaluate *kvd_functor_evaluate_new(void) {
    auto *x = static_cast<X *>(kit::object_alloc(&_kvd_functor_evaluate_class));
    if (!x) return nullptr;
    x->precision = _kvd_sym_float32;
    x->align = 10;
    x->seed = -1138;
    x->recalc = 1;
    // Seed and align have to be set by now, as fill_table reads both.
    fill_table(x);
    for (long i = 0; i < grid::kMax; i++) x->scale[i] = x->step[i] = x->weight[i] = 1;
    grid::state_init(x->op);
    return x;
}

KVD_EXPORT kvd_err kvd_functor_evaluate_free(kvd_functor_evaluate *x) {
    if (!x) return KVD_ERR_INVALID_PTR;
    // An error from freeing the functor is kept and returned, but the rotation table and the
    // operator state are freed regardless.
    kvd_err e = KVD_ERR_NONE;
    if (x->functor.object) e = kvd_object_free(x->functor.object);
    x->functor = {};
    kvd_functor_evaluate_rotation_matrix_destroy(&x->rotation_table);
    grid::state_free(x->op);
    return e;
}

KVD_EXPORT kvd_err kvd_functor_evaluate_setattr_classname(kvd_functor_evaluate *x, void *, long argc,
                                                          zav_atom *argv) {
    return grid::guarded_set(x, argc, argv, [&]() -> kvd_err {
        return grid::take_names(x->category, x->classname, argc, argv) ? make_functor(x) : kvd_err(KVD_ERR_NONE);
    });
}

KVD_EXPORT kvd_err kvd_functor_evaluate_setattr_category(kvd_functor_evaluate *x, void *, long argc,
                                                         zav_atom *argv) {
    return grid::guarded_set(x, argc, argv, [&]() -> kvd_err {
        zav_symbol *c = atom_getsym(argv);
        if (c == x->category) return KVD_ERR_NONE;
        x->category = c;
        // Without a class name the category is only stored, and the functor is made when a name
        // arrives.
        return grid::named(x->classname) ? make_functor(x) : kvd_err(KVD_ERR_NONE);
    });
}

KVD_EXPORT kvd_err kvd_functor_evaluate_functor_init(kvd_functor_evaluate *x, zav_symbol *category, zav_symbol *name) {
    return grid::take_functor(x, category, name, make_functor);
}

KVD_EXPORT kvd_err kvd_functor_evaluate_recalc(kvd_functor_evaluate *x) { return grid::recalc(x); }

KVD_EXPORT kvd_err kvd_functor_evaluate_setattr(kvd_functor_evaluate *x, zav_symbol *, long argc, zav_atom *argv) {
    return grid::forward_setattr(x, argc, argv);
}

KVD_EXPORT void *kvd_functor_evaluate_subfunctor(kvd_functor_evaluate *x, zav_symbol *name) {
    // Unlike kvd_functor_eval, this operator does not answer to method. The returned object stays
    // owned by the operator, which frees it in kvd_functor_evaluate_free.
    if (!x || (name != _kvd_sym_functor && name != _kvd_sym_basis)) return nullptr;
    return x->functor.object;
}

KVD_EXPORT kvd_err kvd_functor_evaluate_init(void) {
    return grid::make_class(&_kvd_functor_evaluate_class,
                            {"kvd_functor_evaluate", kit::method(kvd_functor_evaluate_new),
                             kit::method(kvd_functor_evaluate_free), long(sizeof(X))},
                            kMethods, kAttrs, 1, 1);
}

}  // extern "C"
