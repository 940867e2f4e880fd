// The older grid evaluator, kvd_functor_eval: the grid steps by scale / extent, the number type
// follows the output's element type, and with align 0 each plane is evaluated at its own large
// integer offsets. Its class exists once a host calls kvd_functor_eval_init.
#include <cstddef>
#include <type_traits>

#include "functor/functor_class.h"
#include "functor/grid.h"
#include "kvd_attr.h"
#include "kvd_error.h"
#include "kvd_functor_ops.h"
#include "kvd_parallel.h"
#include "kvd_rand.h"
#include "matrix/kit_locked.h"
#include "matrix/rand_build.h"
#include "runtime/kit_class.h"
#include "runtime/kit_elem.h"

// Starts null. kvd_functor_eval_init passes its address to grid::make_class and
// kvd_functor_eval_new allocates through the same address, so init comes first.
void *_kvd_functor_eval_class = nullptr;

namespace {

namespace grid = kvd::functor::grid;
namespace kit = kvd::kit;
using grid::Plan;
using kvd::functor::SharedHold;
using X = kvd_functor_eval;

// Row 0 stays zero, so plane 0 is evaluated at the cell's own coordinates.
void fill_table(X *x) {
    // The hold spans the seeding and all the draws, since a draw from elsewhere in between would
    // shift the sequence. The draws run through the planes of one coordinate before the next, so
    // changing the loop order or grid::kMax changes the table a seed gives.
    kvd::RandBuild hold;
    kvd_rand_setseed(x->seed);
    for (long i = 0; i < grid::kMax; i++) {
        x->table[0][i] = 0;
        for (long p = 1; p < grid::kMax; p++) x->table[p][i] = int32_t(kvd_rand());
    }
}

// A table entry in F: in 16.16 the integer times 65536, wrapping.
template <class F> inline F offset_of(int32_t e) {
    // Only the low 16 bits of e survive: 3 and 65539 both give 196608, which is 3.0. The shift is
    // done unsigned so that the overflow wraps by definition.
    if constexpr (std::is_same_v<F, int32_t>) return int32_t(uint32_t(e) << 16);
    else return F(e);
}

// char holds the 16.16 value x 255, long the 16.16 value itself.
template <class F, class T> struct Value {
    T operator()(F v, long) const {
        if constexpr (std::is_same_v<T, uint8_t>) return grid::char_of(kvd_functor_fixed_to_float64(v));
        else return T(v);
    }
};

// The plan arrives as an untyped pointer, so F here has to be the type matrix_calc built the Plan
// with; both take it from grid::work_t<T>. A null piece starts at 0.
template <class T>
void grid_piece(const void *plan, long dimcount, long *dim, long, kvd_matrix_info *info, char *data,
                kvd_parallel_piece *piece) {
    using F = grid::work_t<T>;
    SharedHold hold;
    grid::eval_piece<F, T, false>(*static_cast<const Plan<F> *>(plan), Value<F, T>{}, dimcount, dim, *info, data,
                                  piece ? piece->start[1] : 0);
}

kvd_err make_functor(X *x) { return grid::make_functor(x, "kvd.functor.eval", true); }

kvd_err set_align(X *x, void *, long argc, zav_atom *argv) {
    return grid::set_scalar(x, &X::align, argc, argv, grid::as_long, grid::nothing_more);
}
// The table is derived from the seed, so fill_table is passed as the step that goes with the
// store; align is only read during a calculation and needs none.
kvd_err set_seed(X *x, void *, long argc, zav_atom *argv) {
    return grid::set_scalar(x, &X::seed, argc, argv, grid::as_seed, fill_table);
}
// x is tested here because x->offset cannot be formed from a null object.
kvd_err set_offset(X *x, void *, long argc, zav_atom *argv) { return grid::set_values(x, x ? x->offset : nullptr, argc, argv); }
kvd_err set_scale(X *x, void *, long argc, zav_atom *argv) { return grid::set_values(x, x ? x->scale : nullptr, argc, argv); }

using kvd::functor::setter;
// method, basis and classname are three names for one field and share its setter.
const grid::AttrRow kAttrs[] = {
    {"method", &_kvd_sym_symbol, offsetof(X, classname), setter(kvd_functor_eval_setattr_classname)},
    {"basis", &_kvd_sym_symbol, offsetof(X, classname), setter(kvd_functor_eval_setattr_classname)},
    {"classname", &_kvd_sym_symbol, offsetof(X, classname), setter(kvd_functor_eval_setattr_classname)},
    {"category", &_kvd_sym_symbol, offsetof(X, category), setter(kvd_functor_eval_setattr_category)},
    {"align", &_kvd_sym_long, offsetof(X, align), setter(set_align)},
    {"seed", &_kvd_sym_long, offsetof(X, seed), setter(set_seed)},
    {"offset", &_kvd_sym_float64, offsetof(X, offset), setter(set_offset), grid::kMax},
    {"scale", &_kvd_sym_float64, offsetof(X, scale), setter(set_scale), grid::kMax},
};

const kit::Method kMethods[] = {
    {"matrix_calc", kit::method(kvd_functor_eval_matrix_calc), {A_CANT}},
    {"setattr", kit::method(kvd_functor_eval_setattr), {A_DEFER_LOW}},
    {"subfunctor", kit::method(kvd_functor_eval_subfunctor), {A_CANT}},
};

}  // namespace

extern "C" {

KVD_EXPORT kvd_functor_eval *kvd_functor_eval_new(void) {
    auto *x = static_cast<X *>(kit::object_alloc(&_kvd_functor_eval_class));
    if (!x) return nullptr;
    // The seed has to be stored before fill_table, which reads it.
    x->seed = -1138;
    fill_table(x);
    for (long i = 0; i < grid::kMax; i++) x->scale[i] = x->step[i] = 1;
    x->recalc = 1;
    x->classname = _kvd_sym_nothing;
    grid::state_init(x->op);
    // No name yet: this fails and says so, and the operator computes nothing until one is set.
    make_functor(x);
    return x;
}

KVD_EXPORT kvd_err kvd_functor_eval_free(kvd_functor_eval *x) {
    if (!x) return KVD_ERR_INVALID_PTR;
    if (x->functor.object) kvd_object_free(x->functor.object);
    x->functor = {};
    grid::state_free(x->op);
    return KVD_ERR_NONE;
}

KVD_EXPORT kvd_err kvd_functor_eval_setattr_classname(kvd_functor_eval *x, void *, long argc, zav_atom *argv) {
    return grid::guarded_set(x, argc, argv, [&]() -> kvd_err {
        return grid::take_names(x->category, x->classname, argc, argv) ? make_functor(x) : kvd_err(KVD_ERR_NONE);
    });
}

KVD_EXPORT kvd_err kvd_functor_eval_setattr_category(kvd_functor_eval *x, void *, long argc, zav_atom *argv) {
    return grid::guarded_set(x, argc, argv, [&]() -> kvd_err {
        zav_symbol *c = atom_getsym(argv);
        // Symbols are compared by address, so repeating the current category does no work. A new
        // one goes to make_functor even when no class name is set, and its error is then what the
        // setter returns.
        if (c == x->category) return KVD_ERR_NONE;
        x->category = c;
        return make_functor(x);
    });
}

KVD_EXPORT kvd_err kvd_functor_eval_functor_init(kvd_functor_eval *x, zav_symbol *category, zav_symbol *name) {
    return grid::take_functor(x, category, name, make_functor);
}

KVD_EXPORT kvd_err kvd_functor_eval_recalc(kvd_functor_eval *x) { return grid::recalc(x); }

KVD_EXPORT kvd_err kvd_functor_eval_setattr(kvd_functor_eval *x, zav_symbol *, long argc, zav_atom *argv) {
    return grid::forward_setattr(x, argc, argv);
}

KVD_EXPORT void *kvd_functor_eval_subfunctor(kvd_functor_eval *x, zav_symbol *name) {
    // Three names lead to the same object. The operator still owns it: kvd_functor_eval_free frees
    // it, so a caller must not.
    if (!x || (name != _kvd_sym_functor && name != _kvd_sym_basis && name != _kvd_sym_method)) return nullptr;
    return x->functor.object;
}

KVD_EXPORT kvd_err kvd_functor_eval_matrix_calc(kvd_functor_eval *x, void *, void *outputs) {
    if (!x) return KVD_ERR_INVALID_PTR;
    void *out = grid::list_at(outputs, 0);
    if (!out) return KVD_ERR_NONE;
    // The calculation lock, the functor guard and the output matrix are taken in this order and
    // released in reverse as the locals go out of scope.
    grid::CalcLock calc(x->op.calc);
    SharedHold hold;
    // An operator without a basis leaves the output as it is and reports success; recalc is not
    // cleared.
    if (!x->functor.object || !x->functor.interface) return KVD_ERR_NONE;
    kit::LockedMatrix g(out);
    kvd_matrix_info &info = g.info();
    const long n = grid::clamp_dims(info.dimcount), planes = grid::clamp_planes(info.planecount);
    if (grid::unchanged(*x, g, n, planes)) return KVD_ERR_NONE;
    if (!g.data()) return KVD_ERR_INVALID_OUTPUT;
    // The step has to match the current extents before convert_grid takes it into the plan: a
    // scale of 2 over an extent of 4 steps by 0.5.
    grid::keep_shape(*x, info, n, planes, true);
    kit::with_numeric(kit::elem_of(info.type), [&](auto tag) {
        using T = typename decltype(tag)::type;
        if constexpr (!std::is_void_v<T>) {
            using F = grid::work_t<T>;
            if (n < 1) return;
            Plan<F> pl;
            pl.object = x->functor.object;
            pl.fn = grid::EntryOf<F>::of(*x->functor.interface);
            pl.n = n;
            pl.planes = planes;
            // A single plane can take the shared path even with align 0, since it would use row 0
            // of the table, which is zero.
            pl.shared = x->align != 0 || planes < 2;
            pl.rotated = false;
            grid::convert_grid(pl.start, pl.step, x->offset, x->step, n);
            for (long p = 0; p < planes; p++)
                for (long i = 0; i < n; i++) pl.offset[p][i] = offset_of<F>(x->table[p][i]);
            // Runs once on this thread before the workers start to use the functor.
            grid::prime(x->functor, n);
            // pl and info live on this stack, so the call must not return before every piece is
            // done.
            kvd_parallel_ndim_simplecalc1(KVD_PARALLEL_CALC(grid_piece<T>), &pl, n, info.dim, planes, &info, g.data(),
                                          0);
        }
    });
    // Cleared only after the calculation, so the early error returns leave the request standing
    // for the next call.
    x->recalc = 0;
    grid::note_output(x->op, g.matrix(), info, g.data());
    return KVD_ERR_NONE;
}

KVD_EXPORT kvd_err kvd_functor_eval_init(void) {
    return grid::make_class(
        &_kvd_functor_eval_class,
        {"kvd_functor_eval", kit::method(kvd_functor_eval_new), kit::method(kvd_functor_eval_free), long(sizeof(X))},
        kMethods, kAttrs, 0, 1);
}

}  // extern "C"
