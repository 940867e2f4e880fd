// Reduction to upper-triangular form (kvd_la_uppertri), and the three operators that answer a
// number: diagonal product, trace and determinant.
#include <stddef.h>
#include <stdint.h>

#include "arith/la_frame.h"
#include "arith/la_kernels.h"
#include "kvd_attr.h"
#include "kvd_memory.h"
#include "kvd_object.h"
#include "kvd_symbols.h"
#include "runtime/kit_class.h"

// Turns a matrix into upper-triangular form by row elimination and derives scalars from a matrix's
// diagonal, both for matrix objects and for raw data. For the triangular form, the diagonal
// product and the trace, matrix_calc locks and checks the matrices, then hands over to reduce_any
// or diag_any, which pick the cell type and run the templates. The determinant chains two
// temporary operators instead: one reduces into a work matrix, the other multiplies its diagonal,
// and an odd number of row swaps flips the sign. The class pointers below are filled by the init
// functions and used for allocation by the new functions, so init has to come first.
void *_kvd_la_uppertri_class = nullptr;
void *_kvd_la_diagproduct_class = nullptr;
void *_kvd_la_trace_class = nullptr;
void *_kvd_la_determinant_class = nullptr;

namespace kvd_la {
namespace {

// Forward elimination. The pivot of column k is the first usable element at or below the
// diagonal (not the largest); a column without one is skipped. Rows below gain m times the
// pivot row over their whole length, m = -q / p; small elements q stay where they are.
template <class C> struct reduce {
    using V = typename C::V;
    // Works in place on w. The swap count is added to, never reset, so the caller sets it to zero
    // beforehand; a null swapcount is accepted.
    static KVD_LA_INLINE void run(slice w, double thresh, long *swapcount) {
        // The shorter extent bounds the pivots: 3 rows by 5 columns give 3 steps, and 5 rows by 3
        // columns also give 3, with rows 3 and 4 still reduced by each pivot.
        const long rows = w.rows, n = w.cols, diag = min_of(rows, n);
        for (long k = 0; k < diag; ++k) {
            char *rowk = w.at(k, 0);
            V p = C::load(w.at(k, k));
            // The test is "at least thresh", so a real NaN counts as unusable and is never taken
            // as a pivot.
            if (!C::usable(p, thresh)) {
                long j = k + 1;
                while (j < rows && !C::usable(C::load(w.at(j, k)), thresh)) ++j;
                // Row k is final from here on, since later steps change rows further down. The
                // element left at (k, k) is below thresh but not set to zero, and a diagonal
                // product takes it in as it stands.
                if (j >= rows) continue;
                // Here j is greater than k, so two different rows change places and the
                // determinant changes sign once. The count lets a caller undo that.
                row_swap<C>(n, rowk, w.cs, w.at(j, 0), w.cs);
                if (swapcount) ++*swapcount;
                // p still holds the rejected element from before the swap, so the new pivot has to
                // be loaded.
                p = C::load(w.at(k, k));
            }
            // The division is done once per column, and each row then needs one multiplication for
            // its factor. With rows (2, 1) and (4, 3), f is -0.5 and m is -0.5 * 4 = -2, so the
            // second row becomes (0, 1).
            const V f = C::neg(C::recip(p));
            for (long i = k + 1; i < rows; ++i) {
                // q is read before row_madd, which overwrites this very cell. The cell gets the
                // computed sum, not a forced zero, so rounding can leave a small remainder in it.
                const V q = C::load(w.at(i, k));
                if (C::usable(q, thresh)) row_madd<C>(n, C::mul(f, q), rowk, w.cs, w.at(i, 0), w.cs);
            }
        }
    }
};

// The diagonal (k, k), in order, while both extents last.
template <class C> typename C::V diag_product(const slice &s) {
    // Starting from one makes the product of an empty diagonal 1.
    typename C::V v = C::one();
    for (long k = 0, n = min_of(s.rows, s.cols); k < n; ++k) v = C::mul(v, C::load(s.at(k, k)));
    return v;
}

// Complex cells are summed part by part; an empty diagonal gives 0.
template <class C> typename C::V diag_sum(const slice &s) {
    typename C::V v = C::zero();
    for (long k = 0, n = min_of(s.rows, s.cols); k < n; ++k) v = C::add(v, C::load(s.at(k, k)));
    return v;
}

void put(double *result, double v) { result[0] = v; }
// Needs room for two doubles, where the real overload writes one.
void put(double *result, cplx v) {
    result[0] = v.re;
    result[1] = v.im;
}

// Reduces the caller's data directly. Missing info or data, too few planes or a type that is not
// floating point leave both the data and swapcount untouched, with no error reported.
void reduce_any(kvd_la_uppertri *x, long planecount, long *swapcount, kvd_matrix_info *info, char *data) {
    if (!info || !data || info->planecount < planecount) return;
    // Without an object the default threshold applies, so the direct calls also work with a null
    // x.
    const double thresh = x ? x->thresh : kDefaultThresh;
    with_cells(info->type, planecount, [&](auto cells) {
        run<reduce<decltype(cells)>>(slice_of(info, data), thresh, swapcount);
    });
}

// F is diag_product or diag_sum: result gets F's value, or keeps start when the type has none.
template <template <class> class F>
void diag_any(long planecount, double *result, kvd_matrix_info *info, char *data, double start) {
    // The start value is written before the input is checked, so a caller gets a defined answer
    // even for unusable input. With planecount 2, result must hold two doubles.
    if (!result) return;
    result[0] = start;
    if (planecount == 2) result[1] = 0.0;
    if (!info || !data || info->planecount < planecount) return;
    with_cells(info->type, planecount, [&](auto cells) {
        put(result, F<decltype(cells)>::of(slice_of(info, data)));
    });
}

// These wrappers exist because a function template cannot be passed as a template template
// argument, while a class template can.
template <class C> struct product_of {
    static typename C::V of(const slice &s) { return diag_product<C>(s); }
};
template <class C> struct sum_of {
    static typename C::V of(const slice &s) { return diag_sum<C>(s); }
};

// The scalar operators' common start, with the input held: results cleared, type and planes
// checked.
template <class X> kvd_err scalar_start(X *x, const kvd::kit::LockedMatrix &in) {
    // The object is tested before its result is cleared. Every later failure therefore leaves
    // zeros in result, while resultcount changes only once type and planes have passed.
    if (!x || !in.matrix()) return KVD_ERR_INVALID_PTR;
    x->result[0] = x->result[1] = 0.0;
    if (!in.data()) return KVD_ERR_INVALID_INPUT;
    if (!float_type(in.info().type)) return KVD_ERR_MISMATCH_TYPE;
    if (!one_or_two(in.info().planecount)) return KVD_ERR_MISMATCH_PLANE;
    // One number for a real matrix, two for a complex one: the real part, then the imaginary part.
    x->resultcount = in.info().planecount;
    return KVD_ERR_NONE;
}

void *uppertri_new_method() { return kvd_la_uppertri_new(); }
void *diagproduct_new_method() { return kvd_la_diagproduct_new(); }
void *trace_new_method() { return kvd_la_trace_new(); }
void *determinant_new_method() { return kvd_la_determinant_new(); }

}  // namespace
}  // namespace kvd_la

using namespace kvd_la;
namespace kit = kvd::kit;

// ---- kvd_la_uppertri ----

kvd_la_uppertri *kvd_la_uppertri_new(void) {
    auto *x = static_cast<kvd_la_uppertri *>(kit::object_alloc(&_kvd_la_uppertri_class));
    if (x) x->thresh = kDefaultThresh;
    return x;
}

void kvd_la_uppertri_free(kvd_la_uppertri *) {}

// The direct calls reduce the matrix in place and add to the caller's swapcount, unlike
// matrix_calc, which works on the output matrix and starts the count at zero.
void kvd_la_uppertri_calculate_2d_real(kvd_la_uppertri *x, long *swapcount, kvd_matrix_info *info,
                                       char *data) {
    reduce_any(x, 1, swapcount, info, data);
}

void kvd_la_uppertri_calculate_2d_complex(kvd_la_uppertri *x, long *swapcount,
                                          kvd_matrix_info *info, char *data) {
    reduce_any(x, 2, swapcount, info, data);
}

kvd_err kvd_la_uppertri_matrix_calc(kvd_la_uppertri *x, void *inputs, void *outputs) {
    void *mi = entry(inputs, 0), *mo = entry(outputs, 0);
    if (!x || !mi || !mo) return KVD_ERR_INVALID_PTR;
    // Cleared before any check of the matrices, so a failed calculation does not show the swaps of
    // an earlier one.
    x->swapcount = 0;
    kit::LockedMatrix in(mi), out(mo);
    kvd_err err = check_in_out(in, out);
    // The output is not resized here; its first two extents must already equal the input's.
    if (err == KVD_ERR_NONE && (out.info().dim[0] != in.info().dim[0] || out.info().dim[1] != in.info().dim[1]))
        err = KVD_ERR_MISMATCH_DIM;
    if (err == KVD_ERR_NONE) {
        // The reduction works in place, so the input is copied first and the output is what gets
        // reduced.
        copy_matrix(out, in);
        reduce_any(x, in.info().planecount, &x->swapcount, &out.info(), out.data());
    }
    return err;
}

kvd_err kvd_la_uppertri_init(void) {
    if (_kvd_la_uppertri_class) return KVD_ERR_NONE;
    kvd_mop *mop = nullptr;
    void *c = make_class("kvd_la_uppertri", kit::method(uppertri_new_method),
                         kit::method(kvd_la_uppertri_free), (long)sizeof(kvd_la_uppertri), 1, 1,
                         kit::method(kvd_la_uppertri_matrix_calc), &mop);
    if (!c) return KVD_ERR_OUT_OF_MEMORY;
    // Inputs and outputs of the mop are counted from 1, whereas entry() counts from 0.
    if (mop) restrict_float(kvd_mop_getoutput(mop, 1));
    add_thresh(c, (long)offsetof(kvd_la_uppertri, thresh));
    add_swapcount(c, (long)offsetof(kvd_la_uppertri, swapcount));
    kvd_err err = kvd_class_register(c);
    _kvd_la_uppertri_class = c;
    return err;
}

// ---- kvd_la_diagproduct ----

kvd_la_diagproduct *kvd_la_diagproduct_new(void) {
    return static_cast<kvd_la_diagproduct *>(kit::object_alloc(&_kvd_la_diagproduct_class));
}

void kvd_la_diagproduct_free(kvd_la_diagproduct *) {}

void kvd_la_diagproduct_calculate_2d_real(kvd_la_diagproduct *, double *result, kvd_matrix_info *info,
                                          char *data) {
    // The start value 1.0 is what stays in result when the input cannot be used; the trace passes
    // 0.0 for the same purpose.
    diag_any<product_of>(1, result, info, data, 1.0);
}

void kvd_la_diagproduct_calculate_2d_complex(kvd_la_diagproduct *, double *result,
                                             kvd_matrix_info *info, char *data) {
    diag_any<product_of>(2, result, info, data, 1.0);
}

// A matrix that is not square is accepted: the product runs to the shorter extent, so 2 by 3 cells
// multiply (0, 0) and (1, 1).
kvd_err kvd_la_diagproduct_matrix_calc(kvd_la_diagproduct *x, void *inputs, void *) {
    kit::LockedMatrix in(entry(inputs, 0));
    kvd_err err = scalar_start(x, in);
    if (err == KVD_ERR_NONE) diag_any<product_of>(in.info().planecount, x->result, &in.info(), in.data(), 1.0);
    return err;
}

kvd_err kvd_la_diagproduct_init(void) {
    if (_kvd_la_diagproduct_class) return KVD_ERR_NONE;
    kvd_mop *mop = nullptr;
    // One input and no matrix output: the answer is read through the result attribute added below.
    void *c = make_class("kvd_la_diagproduct", kit::method(diagproduct_new_method),
                         kit::method(kvd_la_diagproduct_free), (long)sizeof(kvd_la_diagproduct), 1, 0,
                         kit::method(kvd_la_diagproduct_matrix_calc), &mop);
    if (!c) return KVD_ERR_OUT_OF_MEMORY;
    add_result(c, (long)offsetof(kvd_la_diagproduct, resultcount),
               (long)offsetof(kvd_la_diagproduct, result));
    kvd_err err = kvd_class_register(c);
    _kvd_la_diagproduct_class = c;
    return err;
}

// ---- kvd_la_trace ----

kvd_la_trace *kvd_la_trace_new(void) {
    return static_cast<kvd_la_trace *>(kit::object_alloc(&_kvd_la_trace_class));
}

void kvd_la_trace_free(kvd_la_trace *) {}

void kvd_la_trace_calculate_2d_real(kvd_la_trace *, double *result, kvd_matrix_info *info, char *data) {
    diag_any<sum_of>(1, result, info, data, 0.0);
}

void kvd_la_trace_calculate_2d_complex(kvd_la_trace *, double *result, kvd_matrix_info *info,
                                       char *data) {
    diag_any<sum_of>(2, result, info, data, 0.0);
}

kvd_err kvd_la_trace_matrix_calc(kvd_la_trace *x, void *inputs, void *) {
    kit::LockedMatrix in(entry(inputs, 0));
    kvd_err err = scalar_start(x, in);
    // The matrix_calc path demands a square matrix, while the direct calls sum as far as the
    // shorter extent. On a mismatch result keeps the zeros from scalar_start.
    if (err == KVD_ERR_NONE && in.info().dim[0] != in.info().dim[1]) err = KVD_ERR_MISMATCH_DIM;
    if (err == KVD_ERR_NONE) diag_any<sum_of>(in.info().planecount, x->result, &in.info(), in.data(), 0.0);
    return err;
}

kvd_err kvd_la_trace_init(void) {
    if (_kvd_la_trace_class) return KVD_ERR_NONE;
    kvd_mop *mop = nullptr;
    void *c = make_class("kvd_la_trace", kit::method(trace_new_method), kit::method(kvd_la_trace_free),
                         (long)sizeof(kvd_la_trace), 1, 0, kit::method(kvd_la_trace_matrix_calc), &mop);
    if (!c) return KVD_ERR_OUT_OF_MEMORY;
    add_result(c, (long)offsetof(kvd_la_trace, resultcount), (long)offsetof(kvd_la_trace, result));
    kvd_err err = kvd_class_register(c);
    _kvd_la_trace_class = c;
    return err;
}

// ---- kvd_la_determinant ----

kvd_la_determinant *kvd_la_determinant_new(void) {
    auto *x = static_cast<kvd_la_determinant *>(kit::object_alloc(&_kvd_la_determinant_class));
    if (x) {
        x->thresh = kDefaultThresh;
        // Makes the result a single number until the first calculation sets the count from the
        // planes.
        x->resultcount = 1;
    }
    return x;
}

void kvd_la_determinant_free(kvd_la_determinant *) {}

// Reduces a work copy with an upper-triangular operator and takes the diagonal product of it
// from a diagonal-product operator, both made by name for this one calculation.
kvd_err kvd_la_determinant_matrix_calc(kvd_la_determinant *x, void *inputs, void *) {
    void *mi = entry(inputs, 0);
    if (!x || !mi) return KVD_ERR_INVALID_PTR;
    // Cleared first, so that each error return below leaves zeros instead of an earlier
    // determinant.
    x->result[0] = x->result[1] = 0.0;
    kvd_matrix_info info = {};
    read_info(mi, &info);
    if (!float_type(info.type)) return KVD_ERR_MISMATCH_TYPE;
    if (!one_or_two(info.planecount)) return KVD_ERR_MISMATCH_PLANE;
    x->resultcount = info.planecount;
    if (info.dim[0] != info.dim[1]) return KVD_ERR_MISMATCH_DIM;

    // The work matrix takes its type, planes and extents from the input's info, which the
    // triangular operator's own checks require of its output. The caller's matrix is left as it
    // was.
    void *work = kvd_object_new(_kvd_sym_kvd_matrix, &info);
    if (!work) return KVD_ERR_OUT_OF_MEMORY;
    void *tri = kvd_object_new(_kvd_sym_kvd_la_uppertri);
    if (!tri) {
        kvd_object_free(work);
        return KVD_ERR_OUT_OF_MEMORY;
    }
    // The new operator starts with the default threshold, so this object's own has to be set
    // before the calculation.
    kvd_attr_setfloat(tri, _kvd_sym_thresh, x->thresh);
    kvd_err err = (kvd_err)(intptr_t)kvd_object_method(tri, _kvd_sym_matrix_calc, inputs, work);
    if (err != KVD_ERR_NONE) {
        kvd_object_free(tri);
        kvd_object_free(work);
        return err;
    }
    // Read while the triangular operator still exists; the count is needed after the product is
    // known.
    const int64_t swaps = kvd_attr_getlong(tri, _kvd_sym_swapcount);

    void *diag = kvd_object_new(_kvd_sym_kvd_la_diagproduct);
    if (!diag) {
        kvd_object_free(tri);
        kvd_object_free(work);
        return KVD_ERR_OUT_OF_MEMORY;
    }
    err = (kvd_err)(intptr_t)kvd_object_method(diag, _kvd_sym_matrix_calc, work, nullptr);
    if (err == KVD_ERR_NONE) {
        zav_atom *atoms = nullptr;
        // The count and the atom array both come back through pointers. The array belongs to this
        // function afterwards and is freed below with the size that count gives.
        kvd_object_method(diag, _kvd_sym_getresult, &x->resultcount, &atoms);
        if (atoms) {
            if (x->resultcount > 0) x->result[0] = atom_getfloat(&atoms[0]);
            if (info.planecount == 2 && x->resultcount > 1) x->result[1] = atom_getfloat(&atoms[1]);
            kvd_freebytes(atoms, x->resultcount * (long)sizeof(zav_atom));
        }
        // Each swap reverses the sign, so only the parity matters. Rows (0, 2) and (3, 4) are
        // swapped once into (3, 4) and (0, 2); the diagonal product 6 becomes -6, which is 0 * 4 -
        // 2 * 3. A complex value is negated in both parts.
        if (swaps & 1) {
            x->result[0] = -x->result[0];
            if (info.planecount == 2) x->result[1] = -x->result[1];
        }
    }
    kvd_object_free(diag);
    kvd_object_free(tri);
    kvd_object_free(work);
    return err;
}

kvd_err kvd_la_determinant_init(void) {
    // Repeated calls return here, so the class is built once.
    if (_kvd_la_determinant_class) return KVD_ERR_NONE;
    kvd_mop *mop = nullptr;
    void *c = make_class("kvd_la_determinant", kit::method(determinant_new_method),
                         kit::method(kvd_la_determinant_free), (long)sizeof(kvd_la_determinant), 1, 0,
                         kit::method(kvd_la_determinant_matrix_calc), &mop);
    if (!c) return KVD_ERR_OUT_OF_MEMORY;
    add_thresh(c, (long)offsetof(kvd_la_determinant, thresh));
    add_result(c, (long)offsetof(kvd_la_determinant, resultcount),
               (long)offsetof(kvd_la_determinant, result));
    kvd_err err = kvd_class_register(c);
    _kvd_la_determinant_class = c;
    return err;
}
