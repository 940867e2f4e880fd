// The cubic-spline curve: one knot list and basis kept in three precision blocks, each evaluated
// by the segment evaluator of its number type.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "functor/combine.h"
#include "functor/functor_class.h"
#include "functor/functor_guard.h"
#include "kvd_atom.h"
#include "kvd_cubicspline.h"
#include "kvd_functor_curve.h"
#include "kvd_memory.h"

namespace {

using X = kvd_functor_curve_cubicspline;
namespace kit = kvd::kit;
using kvd::functor::SetterHold;

// Keeps a cubic spline in three blocks, fixed, float32 and float64, each with its own knots, basis
// matrix, step and counts. Setting the basis or the knot list updates all three, while the
// single-block resize and setknot functions change one, so the blocks can come to differ. Changes
// to the knots go through resize_block, and exported setters take a SetterHold before changing
// anything. Evaluation clamps a coordinate, passes one block to the general evaluator and
// multiplies the results over the coordinates. The class pointer below is shared by registration
// and object creation.
void *g_class_cubicspline = nullptr;

// The number type is read off the block's knots pointer, so one resize_block serves all three
// blocks.
template <class B> using knot_t = std::remove_pointer_t<decltype(B::knots)>;

// count knots: the first old ones kept, the new ones 0. The block is unchanged when no array
// can be had.
template <class B> kvd_err resize_block(B &b, long count) {
    using T = knot_t<B>;
    // Stays null for a count of 0, which makes that call release the array and leave the block
    // empty.
    T *p = nullptr;
    if (count > 0) {
        p = static_cast<T *>(kvd_newptr(long(sizeof(T)) * count));
        if (!p) return KVD_ERR_INVALID_PTR;
        // A block without an array keeps nothing, whatever its count says, so memcpy is never
        // given a null source. Growing from 3 knots to 5 copies three and sets two to 0; shrinking
        // to 2 copies two.
        const long keep = b.knots ? std::min<long>(b.count, count) : 0;
        if (keep > 0) std::memcpy(p, b.knots, sizeof(T) * size_t(keep));
        std::fill(p + keep, p + count, T(0));
    }
    // The old array goes only after its knots are copied, and pointer and count then change
    // together, as the evaluators rely on the pair.
    if (b.knots) kvd_disposeptr(b.knots);
    b.knots = p;
    b.count = int32_t(count);
    return KVD_ERR_NONE;
}

// The test on step prevents a division by zero. The evaluators are passed step and count, not this
// stored value.
template <class B> void count_segments(B &b) { b.segments = b.step >= 1 ? (b.count - 1) / b.step + 1 : 0; }

void count_segments(X *x) {
    count_segments(x->fixed);
    count_segments(x->float32);
    count_segments(x->float64);
}

// Block counts are int32_t, so a larger list could not be described.
bool fits(long count) { return count >= 0 && count <= INT32_MAX; }

// Without the guard: new objects set their basis here too, perhaps inside an evaluation.
kvd_err set_basis(X *x, zav_symbol *name) {
    if (!x || !name) return KVD_ERR_GENERIC;
    // The name already in use needs no refill, and the segment counts stay valid.
    if (name == x->basis) return KVD_ERR_NONE;
    x->basis = name;
    // A name that is no basis is kept while the matrices and steps stay as they were.
    kvd_cubicspline_fillbasis_fixed(name, x->fixed.basis, &x->fixed.step);
    // Each block gets the matrix in its own number type, converted from the same float64 table,
    // together with the same step.
    kvd_cubicspline_fillbasis_float32(name, x->float32.basis, &x->float32.step);
    kvd_cubicspline_fillbasis_float64(name, x->float64.basis, &x->float64.step);
    // The segment counts depend on the step, which may just have changed.
    count_segments(x);
    return KVD_ERR_NONE;
}

// The evaluators are defined on [0, 1] only: coordinates are clamped there (NaN to 0), so the
// evaluate operator's offsets never read outside the knots.
template <class F> F clamp_unit(F v) { return v > F(0) ? (v < F(1) ? v : F(1)) : F(0); }
// In 16.16, 65536 is 1.0, so both ends of the range are included.
int32_t clamp_unit_fixed(int32_t v) { return std::clamp(v, 0, 65536); }

// The general evaluator would extend the end segments beyond [0, 1]; the clamp makes the curve
// hold its end values instead. With fewer than four knots the result is 0.
double curve64(const X *x, double v) {
    const auto &b = x->float64;
    return kvd_cubicspline_general_eval_float64(clamp_unit(v), b.step, b.count, b.knots, b.basis);
}
// Reads the float32 block's own knots, so a knot set in the float64 block alone does not show
// here.
float curve32(const X *x, float v) {
    const auto &b = x->float32;
    return kvd_cubicspline_general_eval_float32(clamp_unit(v), b.step, b.count, b.knots, b.basis);
}

// Takes a void pointer because eval_with calls it through that signature. Values multiply over the
// coordinates: 0.5 at one and 0.4 at the other give 0.2. Without coordinates the result is the
// curve at 0.
double eval64(void *o, long n, const double *c) {
    const X *x = static_cast<const X *>(o);
    if (n < 1 || !c) return curve64(x, 0);
    double v = curve64(x, c[0]);
    for (long i = 1; i < n; i++) v *= curve64(x, c[i]);
    return v;
}

}  // namespace

extern "C" {

KVD_EXPORT kvd_err kvd_functor_curve_cubicspline_setbasis(X *x, zav_symbol *name) {
    if (!x || !name) return KVD_ERR_GENERIC;
    SetterHold hold;
    // A hold that tests false ends the call before anything has changed.
    if (!hold) return KVD_ERR_GENERIC;
    return set_basis(x, name);
}

KVD_EXPORT kvd_err kvd_functor_curve_cubicspline_setattr_basis(X *x, void *, long argc, zav_atom *argv) {
    if (!x) return KVD_ERR_INVALID_PTR;
    SetterHold hold;
    if (!hold) return KVD_ERR_GENERIC;
    // An empty list leaves the basis as it is.
    if (argc > 0 && argv) set_basis(x, kvd_atom_getsym(argv));
    return KVD_ERR_NONE;
}

KVD_EXPORT kvd_err kvd_functor_curve_cubicspline_setattr_knots(X *x, void *, long argc, zav_atom *argv) {
    if (!x) return KVD_ERR_INVALID_PTR;
    SetterHold hold;
    if (!hold) return KVD_ERR_GENERIC;
    // A null or negative list counts as an empty one, which removes all knots.
    if (!argv || argc < 0) argc = 0;
    if (!fits(argc)) return KVD_ERR_GENERIC;
    // The first failure stops the chain, and its error is what the caller gets.
    kvd_err e = resize_block(x->fixed, argc);
    if (!e) e = resize_block(x->float32, argc);
    if (!e) e = resize_block(x->float64, argc);
    // The loop below writes to all three arrays, so it may run only once each has room for argc
    // knots.
    if (e) return e;
    for (long i = 0; i < argc; i++) {
        // Each atom is read once as float64 and narrowed from there, so all blocks start from the
        // same number.
        const double v = kvd_atom_getfloat(&argv[i]);
        x->fixed.knots[i] = kvd_functor_float64_to_fixed(v);
        x->float32.knots[i] = float(v);
        x->float64.knots[i] = v;
    }
    // Comes after the resizing, because it works from the new counts.
    count_segments(x);
    return KVD_ERR_NONE;
}

// The float64 knots.
static kvd_err get_knots(X *x, void *, long *argc, zav_atom **argv) {
    if (!x) return KVD_ERR_INVALID_PTR;
    // Held until the function returns, so it covers the copying of the list as well.
    kvd::functor::SharedHold hold;
    return kvd::functor::get_float64_list(x->float64.knots, x->float64.count, argc, argv);
}

KVD_EXPORT kvd_err kvd_functor_curve_cubicspline_resize(X *x, long count) {
    // A null object is accepted here without an error, unlike in the attribute setters.
    if (!x) return KVD_ERR_NONE;
    if (!fits(count)) return KVD_ERR_GENERIC;
    SetterHold hold;
    if (!hold) return KVD_ERR_GENERIC;
    kvd_err e = resize_block(x->fixed, count);
    if (!e) e = resize_block(x->float32, count);
    if (!e) e = resize_block(x->float64, count);
    // The segment counts are not touched here; kvd_functor_curve_cubicspline_recalc brings them up
    // to date, as does setting the knots or a different basis.
    return e;
}

// The argument serves both as the suffix of the function name and as the name of the block. Each
// evaluator uses the count of its own block, so blocks of different length are each read within
// bounds.
#define RESIZE_ONE(type)                                                                        \
    KVD_EXPORT kvd_err kvd_functor_curve_cubicspline_resize_##type(X *x, long count) {         \
        if (!x) return KVD_ERR_NONE;                                                           \
        if (!fits(count)) return KVD_ERR_GENERIC;                                              \
        SetterHold hold;                                                                       \
        if (!hold) return KVD_ERR_GENERIC;                                                     \
        return resize_block(x->type, count);                                                   \
    }
RESIZE_ONE(fixed)
RESIZE_ONE(float32)
RESIZE_ONE(float64)

// One block only; the segment counts stay.
#define SETKNOT(type, T)                                                                        \
    KVD_EXPORT kvd_err kvd_functor_curve_cubicspline_setknot_##type(X *x, long index, T value) { \
        if (!x || index < 0 || index >= INT32_MAX) return KVD_ERR_GENERIC;                     \
        SetterHold hold;                                                                       \
        if (!hold) return KVD_ERR_GENERIC;                                                     \
        auto &b = x->type;                                                                     \
        if (!b.knots || index >= b.count) {                                                    \
            if (kvd_err e = resize_block(b, index + 1)) return e;                              \
        }                                                                                      \
        b.knots[index] = value;                                                                \
        return KVD_ERR_NONE;                                                                   \
    }
SETKNOT(float32, float)
SETKNOT(float64, double)

KVD_EXPORT kvd_err kvd_functor_curve_cubicspline_recalc(X *x) {
    // Takes no hold, so the caller must see to it that no setter is changing the object meanwhile.
    if (x) count_segments(x);
    return KVD_ERR_NONE;
}

KVD_EXPORT X *kvd_functor_curve_cubicspline_new(void) {
    auto *x = static_cast<X *>(kit::object_alloc(&g_class_cubicspline));
    if (!x) return nullptr;
    // Must come before the next line: until the names are interned the catmullrom symbol is null,
    // and set_basis would refuse it and leave the matrices unfilled.
    kvd_cubicspline_init();
    set_basis(x, ps_kvd_cubicspline_basisname_catmullrom);
    return x;
}

KVD_EXPORT kvd_err kvd_functor_curve_cubicspline_free(X *x) {
    if (!x) return KVD_ERR_NONE;
    // A count of 0 allocates nothing and so cannot fail. The pointers end up null, and a repeated
    // call finds nothing to release.
    resize_block(x->fixed, 0);
    resize_block(x->float32, 0);
    resize_block(x->float64, 0);
    return KVD_ERR_NONE;
}

KVD_EXPORT double kvd_functor_curve_cubicspline_eval_float64_scalar(X *x, double v) { return curve64(x, v); }

KVD_EXPORT float kvd_functor_curve_cubicspline_eval_float32_scalar(X *x, float v) { return curve32(x, v); }

// The one evaluator here that reads the fixed block; the version for a coordinate list works on
// the float64 block, so their results can differ in the low bits.
KVD_EXPORT int32_t kvd_functor_curve_cubicspline_eval_fixed_scalar(X *x, int32_t v) {
    const auto &b = x->fixed;
    return kvd_cubicspline_general_eval_fixed(clamp_unit_fixed(v), b.step, b.count, b.knots, b.basis);
}

KVD_EXPORT double kvd_functor_curve_cubicspline_eval_float64(X *x, long count, const double *c) {
    return eval64(x, count, c);
}

KVD_EXPORT float kvd_functor_curve_cubicspline_eval_float32(X *x, long count, const float *c) {
    // The same product as in eval64, but over the float32 block, with each multiplication rounded
    // to float32.
    if (count < 1 || !c) return curve32(x, 0);
    float v = curve32(x, c[0]);
    for (long i = 1; i < count; i++) v *= curve32(x, c[i]);
    return v;
}

// The first 256 coordinates in float64 over the float64 block.
KVD_EXPORT int32_t kvd_functor_curve_cubicspline_eval_fixed(X *x, long count, const int32_t *c) {
    // The product is formed in float64 and converted once at the end, so the factors are not
    // rounded to 16.16 in between. A count below 1 reaches eval64 unchanged and gives the curve at
    // 0.
    return kvd::functor::eval_with(x, count, c, eval64);
}

KVD_EXPORT kvd_err kvd_functor_curve_cubicspline_init(void) {
    using kvd::functor::Attr;
    // The knots attribute is placed at the float64 array, the same one get_knots reports.
    static const Attr attrs[] = {
        {"basis", offsetof(X, basis), kvd::functor::setter(kvd_functor_curve_cubicspline_setattr_basis),
         &_kvd_sym_symbol},
        {"knots", offsetof(X, float64.knots), kvd::functor::setter(kvd_functor_curve_cubicspline_setattr_knots),
         &_kvd_sym_float64, 0, kvd::functor::getter(get_knots)},
    };
    // A_CANT marks methods with plain C arguments, which are called from code and cannot be sent
    // as typed messages.
    static const kit::Method methods[] = {
        {"resize", kit::method(kvd_functor_curve_cubicspline_resize), {A_CANT}},
        {"setbasis", kit::method(kvd_functor_curve_cubicspline_setbasis), {A_CANT}},
    };
    return kvd::functor::make_class({"kvd_functor_curve_cubicspline", kit::method(kvd_functor_curve_cubicspline_new),
                                     kit::method(kvd_functor_curve_cubicspline_free), long(sizeof(X)), "curve",
                                     "cubicspline", attrs, kit::method(kvd_functor_curve_cubicspline_eval_fixed),
                                     kit::method(kvd_functor_curve_cubicspline_eval_float32),
                                     kit::method(kvd_functor_curve_cubicspline_eval_float64), methods,
                                     &g_class_cubicspline});
}

}  // extern "C"
