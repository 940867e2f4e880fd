// The inverse kvd_la_inverse: Gauss-Jordan elimination of a work copy W of the input, every row
// operation repeated on the output O, which starts as the identity and ends as the inverse.
#include <stddef.h>
#include <stdint.h>

#include "arith/la_frame.h"
#include "arith/la_kernels.h"
#include "kvd_object.h"
#include "kvd_symbols.h"
#include "runtime/kit_class.h"

// Inverts a square float32 or float64 matrix of one plane (real) or two (complex) and wraps the
// calculation as a class. The calculation copies the input to a work matrix, sets the output to
// the identity, then runs a forward pass that makes the work copy upper triangular with a unit
// diagonal and a backward pass that clears what is above it. Both passes apply the same row
// operations to both matrices, so the backward pass relies on a forward pass that returned 0. The
// exported 2d functions run single passes on matrices the caller has prepared. This pointer is set
// by the init function and used for allocating instances.
void *_kvd_la_inverse_class = nullptr;

namespace kvd_la {
namespace {

// C supplies the cell arithmetic, so one body serves real and complex cells of either float size.
template <class C> struct gauss_jordan {
    using V = typename C::V;

    // Rows of W are wlen cells long, rows of O olen; both matrices have n rows.
    struct pair {
        slice w, o;
        long n, wlen, olen;
    };

    // Taking the smaller row count, and the smaller column count for O, keeps the loops inside
    // both matrices when their extents differ.
    static pair pair_of(slice w, slice o) {
        return {w, o, min_of(w.rows, o.rows), w.cols, min_of(w.cols, o.cols)};
    }

    // Row i of W and O gains -q times row k, q = W(i, k), unless q is small.
    static KVD_LA_INLINE void eliminate(const pair &m, long k, long i, double thresh) {
        const V q = C::load(m.w.at(i, k));
        if (!C::usable(q, thresh)) return;
        const V f = C::neg(q);
        row_madd<C>(m.wlen, f, m.w.at(k, 0), m.w.cs, m.w.at(i, 0), m.w.cs);
        row_madd<C>(m.olen, f, m.o.at(k, 0), m.o.cs, m.o.at(i, 0), m.o.cs);
    }

    // Pivot rows are taken as in the triangular reduction (the first usable element at or below
    // the diagonal) and scaled to a leading 1.
    struct forward {
        // Returns 0, or -1 when a column has no usable pivot, leaving both matrices partly
        // reduced. For W = [[0 2] [4 8]] the first pivot is 0, so the rows swap; scaling by 1/4
        // and then 1/2 gives W = [[1 2] [0 1]] and O = [[0 0.25] [0.5 0]].
        static KVD_LA_INLINE long run(slice w, slice o, double thresh, long *swapcount) {
            const pair m = pair_of(w, o);
            for (long k = 0; k < m.n; ++k) {
                // With more rows than columns there is no diagonal cell left to read.
                if (k >= m.wlen) return -1;
                V p = C::load(w.at(k, k));
                if (!C::usable(p, thresh)) {
                    long j = k + 1;
                    while (j < m.n && !C::usable(C::load(w.at(j, k)), thresh)) ++j;
                    if (j >= m.n) return -1;
                    row_swap<C>(m.wlen, w.at(k, 0), w.cs, w.at(j, 0), w.cs);
                    row_swap<C>(m.olen, o.at(k, 0), o.cs, o.at(j, 0), o.cs);
                    // The count is only added to, so the caller sets its starting value; null
                    // means it is not wanted.
                    if (swapcount) ++*swapcount;
                    // The swap brought another row to the diagonal, so the pivot is read again
                    // before its reciprocal is taken.
                    p = C::load(w.at(k, k));
                }
                const V f = C::recip(p);
                row_scale<C>(m.wlen, f, w.at(k, 0), w.cs);
                row_scale<C>(m.olen, f, o.at(k, 0), o.cs);
                for (long i = k + 1; i < m.n; ++i) eliminate(m, k, i, thresh);
            }
            return 0;
        }
    };

    struct backward {
        // Row 0 has nothing above it, so k stops at 1. Continuing the forward example, q = W(0, 1)
        // = 2 takes twice row 1 from row 0, leaving W the identity and O = [[-1 0.25] [0.5 0]],
        // the inverse.
        static KVD_LA_INLINE void run(slice w, slice o, double thresh) {
            const pair m = pair_of(w, o);
            for (long k = min_of(m.n, m.wlen) - 1; k >= 1; --k)
                for (long i = k - 1; i >= 0; --i) eliminate(m, k, i, thresh);
        }
    };
};

// W and O can be walked as cells of the kernel's kind.
bool usable_pair(long planecount, kvd_matrix_info *winfo, char *wdata, kvd_matrix_info *oinfo,
                 char *odata) {
    // The types must match because one cell kind, chosen from W, is used to walk both matrices.
    return winfo && oinfo && wdata && odata && winfo->type == oinfo->type &&
           winfo->planecount >= planecount && oinfo->planecount >= planecount;
}

long forward_any(kvd_la_inverse *x, long planecount, long *swapcount, kvd_matrix_info *winfo,
                 char *wdata, kvd_matrix_info *oinfo, char *odata) {
    // A pair that fails the check is left untouched and answers 0, the same value as a completed
    // reduction.
    if (!usable_pair(planecount, winfo, wdata, oinfo, odata)) return 0;
    const double thresh = x ? x->thresh : kDefaultThresh;
    long result = 0;
    with_cells(winfo->type, planecount, [&](auto cells) {
        using G = gauss_jordan<decltype(cells)>;
        result = run<typename G::forward>(slice_of(winfo, wdata), slice_of(oinfo, odata), thresh, swapcount);
    });
    return result;
}

void backward_any(kvd_la_inverse *x, long planecount, kvd_matrix_info *winfo, char *wdata,
                  kvd_matrix_info *oinfo, char *odata) {
    if (!usable_pair(planecount, winfo, wdata, oinfo, odata)) return;
    // Should be the same threshold as in the forward pass; without an object the default applies
    // to both.
    const double thresh = x ? x->thresh : kDefaultThresh;
    with_cells(winfo->type, planecount, [&](auto cells) {
        using G = gauss_jordan<decltype(cells)>;
        run<typename G::backward>(slice_of(winfo, wdata), slice_of(oinfo, odata), thresh);
    });
}

void clear(void *m) { kvd_object_method(m, _kvd_sym_clear); }

// Gives the typed constructor the void * return used for the class's new method.
void *inverse_new_method() { return kvd_la_inverse_new(); }

}  // namespace
}  // namespace kvd_la

using namespace kvd_la;
namespace kit = kvd::kit;

kvd_la_inverse *kvd_la_inverse_new(void) {
    auto *x = static_cast<kvd_la_inverse *>(kit::object_alloc(&_kvd_la_inverse_class));
    // The allocation takes the address of the class pointer, which the init function fills in. A
    // failed allocation is returned as null.
    if (x) x->thresh = kDefaultThresh;
    return x;
}

void kvd_la_inverse_free(kvd_la_inverse *) {}

// Writes only the diagonal and leaves every other cell as it is, so the matrix must be cleared
// first to become an identity. Types other than floating point are left unchanged.
void kvd_la_inverse_ident(kvd_matrix_info *info, char *data) {
    if (!info || !data) return;
    const slice s = slice_of(info, data);
    const long n = min_of(s.rows, s.cols);
    kvd::kit::with_numeric(kvd::kit::elem_of(info->type), [&](auto tag) {
        using T = typename decltype(tag)::type;
        if constexpr (std::is_floating_point_v<T>)
            for (long k = 0; k < n; ++k) real<T>::store(s.at(k, k), 1.0);
    });
}

// Returns 0 when every pivot was found and -1 otherwise; back substitution makes sense only after
// 0.
long kvd_la_inverse_calculate_normupper_2d_real(kvd_la_inverse *x, long *swapcount,
                                                kvd_matrix_info *winfo, char *wdata,
                                                kvd_matrix_info *oinfo, char *odata) {
    return forward_any(x, 1, swapcount, winfo, wdata, oinfo, odata);
}

long kvd_la_inverse_calculate_normupper_2d_complex(kvd_la_inverse *x, long *swapcount,
                                                   kvd_matrix_info *winfo, char *wdata,
                                                   kvd_matrix_info *oinfo, char *odata) {
    return forward_any(x, 2, swapcount, winfo, wdata, oinfo, odata);
}

// Expects W and O as the forward pass left them, since it does not scale the pivot rows itself.
void kvd_la_inverse_calculate_backsub_2d_real(kvd_la_inverse *x, kvd_matrix_info *winfo, char *wdata,
                                              kvd_matrix_info *oinfo, char *odata) {
    backward_any(x, 1, winfo, wdata, oinfo, odata);
}

void kvd_la_inverse_calculate_backsub_2d_complex(kvd_la_inverse *x, kvd_matrix_info *winfo,
                                                 char *wdata, kvd_matrix_info *oinfo, char *odata) {
    backward_any(x, 2, winfo, wdata, oinfo, odata);
}

kvd_err kvd_la_inverse_matrix_calc(kvd_la_inverse *x, void *inputs, void *outputs) {
    void *mi = entry(inputs, 0), *mo = entry(outputs, 0);
    if (!x || !mi || !mo) return KVD_ERR_INVALID_PTR;
    kit::LockedMatrix in(mi), out(mo);
    kvd_err err = check_in_out(in, out);
    const kvd_matrix_info &i = in.info(), &o = out.info();
    // Together the three tests require a square input and an output of the same size; 2 by 3 for
    // both fails, because dim[0] = 2 differs from dim[1] = 3.
    if (err == KVD_ERR_NONE && (i.dim[0] != o.dim[1] || i.dim[0] != o.dim[0] || i.dim[1] != o.dim[1]))
        err = KVD_ERR_MISMATCH_DIM;

    if (err == KVD_ERR_NONE) {
        // The work copy is taken before the output is cleared, since the output may be the input.
        kit::Owned<> wm(kvd_object_new(_kvd_sym_kvd_matrix, &in.info()));
        // Declared after wm, so it is destroyed first, while wm still holds the matrix.
        kit::LockedMatrix work(wm.get());
        if (work.data()) copy_matrix(work, in);
        clear(out.matrix());
        kvd_la_inverse_ident(&out.info(), out.data());
        if (!work.data()) {
            // No work matrix, or one without storage: the output holds the identity.
            err = KVD_ERR_OUT_OF_MEMORY;
        } else {
            const long planes = in.info().planecount;
            long swaps = 0;
            // The swap count is taken for the call only and is not reported.
            if (forward_any(x, planes, &swaps, &work.info(), work.data(), &out.info(), out.data()) != 0) {
                err = KVD_ERR_GENERIC;
                // A failed reduction leaves a half-transformed identity in the output, so it is
                // cleared rather than passed on.
                clear(out.matrix());
            } else {
                backward_any(x, planes, &work.info(), work.data(), &out.info(), out.data());
            }
        }
    }
    return err;
}

kvd_err kvd_la_inverse_init(void) {
    // A class that is already set makes a repeated call return without building a second one.
    if (_kvd_la_inverse_class) return KVD_ERR_NONE;
    kvd_mop *mop = nullptr;
    void *c = make_class("kvd_la_inverse", kit::method(inverse_new_method),
                         kit::method(kvd_la_inverse_free), (long)sizeof(kvd_la_inverse), 1, 1,
                         kit::method(kvd_la_inverse_matrix_calc), &mop);
    if (!c) return KVD_ERR_OUT_OF_MEMORY;
    // Only the output's description is restricted here; the input's type and planes are checked in
    // the calculation.
    if (mop) restrict_float(kvd_mop_getoutput(mop, 1));
    add_thresh(c, (long)offsetof(kvd_la_inverse, thresh));
    kvd_err err = kvd_class_register(c);
    _kvd_la_inverse_class = c;
    return err;
}
