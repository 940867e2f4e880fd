// The evaluate operator's calculation: the generator path (coordinates from the cell indices on the
// operator's grid) and the input path (coordinates from the input cell's planes), each plane at
// its own offsets and weight, in the precision the operator names.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "functor/grid.h"
#include "kvd_functor_ops.h"
#include "kvd_parallel.h"
#include "kvd_symbols.h"
#include "matrix/kit_locked.h"
#include "runtime/kit_elem.h"

namespace {

namespace grid = kvd::functor::grid;
namespace kit = kvd::kit;
using grid::Plan;
using kvd::functor::SharedHold;
using X = kvd_functor_evaluate;

// ---- the stored value ----

// v x w: a 16.16 product keeps 8 fractional bits of each factor and is read as a number.
template <class F> inline auto product(F v, F w) {
    // Each factor drops its low 8 bits, so the raw product is 16.16 again: 1.5 (98304) and 0.5
    // (32768) become 384 and 128, and 384 * 128 = 49152 is 0.75. The multiplication is unsigned
    // because an overflow must wrap instead of being undefined.
    if constexpr (std::is_same_v<F, int32_t>)
        return kvd_functor_fixed_to_float64(int32_t(uint32_t(v >> 8) * uint32_t(w >> 8)));
    else return v * w;
}

// The cell type alone picks the conversion, whatever precision computed rho. Float cells take the
// number as it is, with no clamp.
template <class T, class R> inline T to_elem(R rho) {
    if constexpr (std::is_same_v<T, uint8_t>) {
        return grid::char_of(double(rho));
    } else if constexpr (std::is_same_v<T, int32_t>) {
        // 1.0 maps to the largest int32. The scaling is done in float64 because float32 cannot
        // hold 2147483647 and would round it up to 2147483648.
        return kvd_functor_sat_int32(double(rho) * 2147483647.0);
    } else {
        return T(rho);
    }
}

// The last step of both paths: weights the functor's value v for plane p and converts it to the
// cell type. It borrows the plan's weight array, so it must not outlive the plan.
template <class F, class T> struct Weighted {
    const F *w;
    T operator()(F v, long p) const { return to_elem<T>(product(v, w[p])); }
};

// ---- precisions ----

enum class Precision { Fixed, Float32, Float64 };

// "float" and "double" stand for float32 and float64; a name that is none of them computes as
// the default, float32.
Precision precision_of(const zav_symbol *s) {
    // Symbols are compared by address, which relies on each name having one interned symbol.
    if (s == _kvd_sym_fixed) return Precision::Fixed;
    if (s == _kvd_sym_float64 || s == _kvd_sym_double) return Precision::Float64;
    return Precision::Float32;
}

// Calls f with a zero whose type is all that matters: callers read it with decltype, so their body
// is compiled once per precision.
template <class Fn> void with_precision(Precision p, Fn &&f) {
    switch (p) {
    case Precision::Fixed: f(int32_t{}); break;
    case Precision::Float32: f(float{}); break;
    case Precision::Float64: f(double{}); break;
    }
}

template <class F> const F *const *rows_of(const kvd_functor_evaluate_rotation &t) {
    if constexpr (std::is_same_v<F, int32_t>) return t.fixed;
    else if constexpr (std::is_same_v<F, float>) return t.float32;
    else return t.float64;
}

// The offsets of coordinates 0..n-1 and the weights of planes 0..planes-1, in F.
template <class F> void fill_planes(Plan<F> &pl, const X &x, long n, long planes) {
    pl.object = x.functor.object;
    pl.fn = grid::EntryOf<F>::of(*x.functor.interface);
    pl.n = n;
    pl.planes = planes;
    // Both flags start cleared. The input path leaves them so; fill_grid sets rotated afterwards
    // and therefore has to run second.
    pl.shared = false;
    pl.rotated = false;
    for (long p = 0; p < planes; p++) {
        // The operator's table is indexed by coordinate and then plane, the plan's by plane and
        // then coordinate, so one plane's offsets lie side by side for its evaluation.
        for (long i = 0; i < n; i++) pl.offset[p][i] = grid::from_float64<F>(x.table[i][p]);
        pl.weight[p] = grid::from_float64<F>(x.weight[p]);
    }
}

// ---- generator path ----

template <class F> void fill_grid(Plan<F> &pl, const X &x, long n) {
    for (long i = 0; i < n; i++) {
        // In float32 the origin is rounded first, the offset added in float64 and the sum rounded
        // again. This can differ in the last bit from the single rounding the other precisions
        // use.
        if constexpr (std::is_same_v<F, float>)
            pl.start[i] = float(x.offset[i] + double(float(x.effective_origin[i])));
        else
            pl.start[i] = grid::from_float64<F>(x.effective_origin[i] + x.offset[i]);
        pl.step[i] = grid::from_float64<F>(x.step[i]);
    }
    // A table of another size is ignored instead of being read out of bounds; generator() rebuilds
    // it for n before coming here.
    pl.rotated = x.rotate && x.rotation_table.rows == n;
    if (!pl.rotated) return;
    const F *const *rows = rows_of<F>(x.rotation_table);
    for (long r = 0; r < n; r++)
        for (long c = 0; c < n; c++) pl.rot[r][c] = rows[r][c];
}

// Runs once per parallel piece and only reads the shared plan. A cell type that maps to void
// writes nothing.
template <class F>
void generator_piece(const Plan<F> *pl, long dimcount, long *dim, long, kvd_matrix_info *info, char *data,
                     kvd_parallel_piece *piece) {
    SharedHold hold;
    kit::with_numeric(kit::elem_of(info->type), [&](auto tag) {
        using T = typename decltype(tag)::type;
        if constexpr (!std::is_void_v<T>) {
            const Weighted<F, T> store{pl->weight};
            // A piece may begin partway down dimension 1. Its first row is passed on so that
            // coordinates continue across the whole grid and do not restart at 0 in each piece.
            const long first = piece ? piece->start[1] : 0;
            if (pl->rotated) grid::eval_piece<F, T, true>(*pl, store, dimcount, dim, *info, data, first);
            else grid::eval_piece<F, T, false>(*pl, store, dimcount, dim, *info, data, first);
        }
    });
}

kvd_err generator(X *x, kit::LockedMatrix &out) {
    kvd_matrix_info &info = out.info();
    const long n = grid::clamp_dims(info.dimcount), planes = grid::clamp_planes(info.planecount);
    if (n != x->coordcount || planes != x->planecount) x->recalc = 1;
    x->coordcount = int32_t(n);
    x->planecount = int32_t(planes);
    bool rebuilt = false;
    for (long i = 0; i < n; i++) {
        const long e = info.dim[i];
        // Once one dimension differs, recalc stays set for the later ones too; rebuilt keeps the
        // rotation table from being made again for each of them. If the build fails, recalc is
        // still 1 and the next call tries again.
        if (x->recalc || e != x->prev_dim[i]) {
            x->recalc = 1;
            if (x->rotate && !rebuilt) {
                if (kvd_err err = kvd_functor_evaluate_rotation_matrix_init(&x->rotation_table, n, x->rotation))
                    return err;
                rebuilt = true;
            }
        }
        x->prev_dim[i] = e;
        // The scale spans the distance from first to last cell: scale 2 over 5 cells gives a step
        // of 0.5. A single cell would divide by zero, so it takes the whole scale.
        x->step[i] = e >= 2 ? x->scale[i] / double(e - 1) : x->scale[i];
        x->effective_origin[i] = x->autocenter ? x->scale[i] * double(e - 1) * 0.5 : x->origin[i];
    }
    if (!x->recalc && grid::same_output(x->op, out.matrix(), info, out.data())) return KVD_ERR_NONE;
    // Leaves before recalc is cleared, so a pending recalculation is kept for a later output.
    if (n < 1 || !kit::is_numeric(kit::elem_of(info.type))) return KVD_ERR_NONE;
    // A table built while no calculation had run yet, or for an input path's count.
    if (x->rotate && x->rotation_table.rows != n)
        if (kvd_err err = kvd_functor_evaluate_rotation_matrix_init(&x->rotation_table, n, x->rotation))
            return err;

    grid::prime(x->functor, n);
    with_precision(precision_of(x->precision), [&](auto f) {
        using F = decltype(f);
        // The plan lives on this stack frame and the workers get its address, so they must all be
        // done before the lambda returns.
        Plan<F> pl;
        fill_planes(pl, *x, n, planes);
        fill_grid(pl, *x, n);
        kvd_parallel_ndim_simplecalc1(KVD_PARALLEL_CALC(generator_piece<F>), &pl, n, info.dim, planes, &info,
                                      out.data(), 0);
    });
    x->recalc = 0;
    grid::note_output(x->op, out.matrix(), info, out.data());
    return KVD_ERR_NONE;
}

// ---- input path ----

// An input cell's value plus a plane offset. In 16.16 a char or long cell is a 16.16 number as it
// stands; a float cell is added to the offset as a number and the sum truncated.
template <class F, class T> inline F point(T cell, F offset) {
    // In 16.16 an integer cell is taken raw: a char of 255 counts as 255/65536, and with an offset
    // of 0.5 (32768) gives 33023.
    if constexpr (!std::is_same_v<F, int32_t>) return F(cell) + offset;
    else if constexpr (std::is_integral_v<T>) return kvd_functor_fixed_add(int32_t(cell), offset);
    else return kvd_functor_sat_int32(double(cell) + double(offset));
}

template <class F, class T>
void input_slice(const Plan<F> &pl, long cells, long rows, const kvd_matrix_info &ii, char *ib,
                 const kvd_matrix_info &oi, char *ob) {
    const Weighted<F, T> store{pl.weight};
    const long m = pl.n;
    F pt[grid::kMax];
    T in[grid::kMax];  // read before any plane is written: the output may be the input
    for (long r = 0; r < rows; r++) {
        const char *ic = ib + r * ii.dimstride[1];
        char *oc = ob + r * oi.dimstride[1];
        for (long k = 0; k < cells; k++, ic += ii.dimstride[0], oc += oi.dimstride[0]) {
            std::memcpy(in, ic, sizeof(T) * size_t(m));
            T *out = reinterpret_cast<T *>(oc);
            // The functor is called once per output plane, each time on the same input cell
            // shifted by that plane's offsets.
            for (long p = 0; p < pl.planes; p++) {
                for (long i = 0; i < m; i++) pt[i] = point<F>(in[i], pl.offset[p][i]);
                out[p] = store(pl.fn(pl.object, m, pt), p);
            }
        }
    }
}

template <class F>
void input_piece(const Plan<F> *pl, long dimcount, long *dim, long, kvd_matrix_info *ii, char *id,
                 kvd_matrix_info *oi, char *od, kvd_parallel_piece *) {
    SharedHold hold;
    if (dimcount < 1 || !pl->fn) return;
    // The output's type serves for both matrices, since input() has already refused a pair that
    // differs.
    kit::with_numeric(kit::elem_of(oi->type), [&](auto tag) {
        using T = typename decltype(tag)::type;
        if constexpr (!std::is_void_v<T>) {
            const long rows = dimcount >= 2 ? dim[1] : 1;
            auto slice = [&](std::array<char *, 2> d) { input_slice<F, T>(*pl, dim[0], rows, *ii, d[0], *oi, d[1]); };
            grid::NoCoords none;
            const kvd_matrix_info *infos[2] = {ii, oi};
            grid::walk_slices<2>(dimcount - 1, dim, infos, {id, od}, none, slice);
        }
    });
}

kvd_err input(X *x, kit::LockedMatrix &in, kit::LockedMatrix &out) {
    kvd_matrix_info &ii = in.info(), &oi = out.info();
    const long m = grid::clamp_planes(ii.planecount), planes = grid::clamp_planes(oi.planecount);
    // Here the coordinates are the input's planes, not the grid's dimensions. A later generator
    // call with another count sees the difference and recalculates; if the counts agree,
    // forget_output below covers it.
    x->coordcount = int32_t(m);
    x->planecount = int32_t(planes);
    const long dimcount = grid::clamp_dims(oi.dimcount);
    long dim[KVD_MATRIX_MAXDIMCOUNT];
    for (long d = 0; d < KVD_MATRIX_MAXDIMCOUNT; d++) {
        // Only the region common to both matrices is computed, and a dimension the input lacks
        // counts as 1: input 320x240 with output 100x300x4 gives 100x240x1.
        dim[d] = d < dimcount ? std::min(d < ii.dimcount ? ii.dim[d] : 1, oi.dim[d]) : 1;
        if (d < dimcount) x->prev_dim[d] = dim[d];
    }
    if (ii.type != oi.type) return KVD_ERR_MISMATCH_TYPE;
    // The output now holds input-path values: a generator calculation must not keep them.
    grid::forget_output(x->op);
    if (dimcount < 1 || !kit::is_numeric(kit::elem_of(oi.type))) return KVD_ERR_NONE;

    grid::prime(x->functor, m);
    with_precision(precision_of(x->precision), [&](auto f) {
        using F = decltype(f);
        Plan<F> pl;
        fill_planes(pl, *x, m, planes);
        kvd_parallel_ndim_simplecalc2(KVD_PARALLEL_CALC(input_piece<F>), &pl, dimcount, dim, planes, &ii,
                                      in.data(), &oi, out.data(), 0, 0);
    });
    x->recalc = 0;
    return KVD_ERR_NONE;
}

}  // namespace

extern "C" KVD_EXPORT kvd_err kvd_functor_evaluate_matrix_calc(kvd_functor_evaluate *x, void *inputs,
                                                               void *outputs) {
    if (!x) return KVD_ERR_NONE;
    void *in = grid::list_at(inputs, 0), *out = grid::list_at(outputs, 0);
    if (!in || !out) return KVD_ERR_NONE;
    grid::CalcLock calc(x->op.calc);
    SharedHold hold;
    // The functor is looked at only after the calculation lock and the shared hold are taken. An
    // operator without one leaves the output untouched and reports no error.
    if (!x->functor.object || !x->functor.interface) return KVD_ERR_NONE;
    kit::LockedMatrix gin(in), gout(out);
    if (!gout.data()) return KVD_ERR_INVALID_OUTPUT;
    // An input matrix without data is what selects the generator path.
    return gin.data() ? input(x, gin, gout) : generator(x, gout);
}
