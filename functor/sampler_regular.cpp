// The regular sampler: writes the coordinates of a regular grid into its output, plane p holding
// the coordinate of dimension p. Integer outputs hold 16.16 numbers (char their low 8 bits).
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "functor/functor_class.h"
#include "functor/grid.h"
#include "kvd_attr.h"
#include "kvd_functor_ops.h"
#include "kvd_parallel.h"
#include "matrix/kit_locked.h"
#include "runtime/kit_class.h"
#include "runtime/kit_elem.h"

// Fills a matrix with grid coordinates: each cell gets, in plane p, its dimension p start plus its
// index times that dimension's step. matrix_calc locks the object and the output, returns early
// when nothing has changed, then converts start and step to the output's number type and hands
// them to the parallel code as a Walk. Each piece finds its own first row, walks its
// two-dimensional slices, and forms coordinates by repeated addition. This class pointer is null
// until init runs, and new allocates through it, so init has to come first.
void *_kvd_functor_sampler_regular_class = nullptr;

namespace {

namespace grid = kvd::functor::grid;
namespace kit = kvd::kit;
using kvd::functor::SharedHold;
using X = kvd_functor_sampler_regular;

// The plan shared read-only by the pieces of one calculation. F is the type coordinates are added
// up in, which may differ from the type T stored in the output.
template <class F> struct Walk {
    long n, planes;
    F start[grid::kMax];
    F step[grid::kMax];
};

template <class T, class F> inline T sample(F c) {
    // Going through uint32_t keeps the low byte of a negative number well defined: 0x1234 stores
    // 0x34 and -1 stores 255.
    if constexpr (std::is_same_v<T, uint8_t>) return uint8_t(uint32_t(c));
    else return T(c);
}

// Every row's dimension-0 coordinates are one sequence (a chain of additions, which does not
// vectorise): the first row of a slice forms it, the later rows copy it from there. Only plane 1
// differs between the rows of a slice, so where every byte of a row's cells is written, a row is
// the first one copied whole with its plane 1 stored over it.
template <class F, class T>
void sample_slice(const Walk<F> &w, const F *c, F first1, long cells, long rows, const kvd_matrix_info &info,
                  char *base) {
    const long s0 = info.dimstride[0], s1 = info.dimstride[1];
    // Planes past the dimension count have no coordinate and are left as they were: with 2
    // dimensions and 4 planes, planes 2 and 3 are not touched.
    const long written = w.planes < 2 ? 1 : std::min(w.planes, w.n);
    // A row may be copied whole only if its cells have no gaps or unwritten planes and rows do not
    // overlap. Three float32 planes over 3 dimensions need s0 = 12, and 100 cells need s1 of at
    // least 1200. Otherwise memcpy would overwrite bytes that are not ours.
    const bool whole = written == w.planes && s0 == written * long(sizeof(T)) && s1 >= cells * s0;
    T fixed[grid::kMax];  // planes 1.. hold one value along a row
    for (long p = 2; p < written; p++) fixed[p] = sample<T>(c[p]);
    F c1 = first1;
    for (long r = 0; r < rows; r++, c1 = grid::add(c1, w.step[1])) {
        char *row = base + r * s1;
        if (written > 1) fixed[1] = sample<T>(c1);
        // Row 0 has to be complete before any later row, since both branches below read it back
        // from base.
        if (r == 0) {
            F c0 = w.start[0];
            for (long k = 0; k < cells; k++) {
                T *out = reinterpret_cast<T *>(row + k * s0);
                out[0] = sample<T>(c0);
                for (long p = 1; p < written; p++) out[p] = fixed[p];
                c0 = grid::add(c0, w.step[0]);
            }
        } else if (whole) {
            std::memcpy(row, base, size_t(cells * s0));
            if (written > 1)
                for (long k = 0; k < cells; k++) reinterpret_cast<T *>(row + k * s0)[1] = fixed[1];
        } else {
            // Cells with gaps or extra planes are written one value at a time, so the bytes
            // between them keep their contents.
            for (long k = 0; k < cells; k++) {
                T *out = reinterpret_cast<T *>(row + k * s0);
                out[0] = *reinterpret_cast<const T *>(base + k * s0);
                for (long p = 1; p < written; p++) out[p] = fixed[p];
            }
        }
    }
}

// Runs one piece. T must be the type the plan was built for, because plan is cast to
// Walk<work_t<T>> unchecked. Dimension 0 begins at w.start[0] in every piece, so a piece must
// start at cell 0 of that dimension.
template <class T>
void sample_piece(const void *plan, long dimcount, long *dim, long, kvd_matrix_info *info, char *data,
                  kvd_parallel_piece *piece) {
    using F = grid::work_t<T>;
    const Walk<F> &w = *static_cast<const Walk<F> *>(plan);
    if (dimcount < 1) return;
    grid::Coords<F> coords{{}, w.start, w.step};
    // A piece may begin partway down dimension 1, so its first coordinate is moved on by
    // piece->start[1] steps; a null piece starts at 0.
    const F first1 = dimcount >= 2 ? grid::walk_start(w.start[1], w.step[1], piece ? piece->start[1] : 0) : F(0);
    const long rows = dimcount >= 2 ? dim[1] : 1;
    auto slice = [&](std::array<char *, 1> d) { sample_slice<F, T>(w, coords.c, first1, dim[0], rows, *info, d[0]); };
    const kvd_matrix_info *infos[1] = {info};
    grid::walk_slices<1>(dimcount - 1, dim, infos, {data}, coords, slice);
}

using kvd::functor::setter;
const grid::AttrRow kAttrs[] = {
    {"offset", &_kvd_sym_float64, offsetof(X, offset), setter(kvd_functor_sampler_regular_setattr_offset), grid::kMax},
    {"scale", &_kvd_sym_float64, offsetof(X, scale), setter(kvd_functor_sampler_regular_setattr_scale), grid::kMax},
};

const kit::Method kMethods[] = {
    {"matrix_calc", kit::method(kvd_functor_sampler_regular_matrix_calc), {A_CANT}},
};

}  // namespace

extern "C" {

KVD_EXPORT kvd_functor_sampler_regular *kvd_functor_sampler_regular_new(void) {
    auto *x = static_cast<X *>(kit::object_alloc(&_kvd_functor_sampler_regular_class));
    if (!x) return nullptr;
    // Offsets and scales start at 0: a new sampler writes its offsets until "scale" is set.
    x->recalc = 1;
    grid::state_init(x->op);
    return x;
}

KVD_EXPORT kvd_err kvd_functor_sampler_regular_free(kvd_functor_sampler_regular *x) {
    if (x) grid::state_free(x->op);
    return KVD_ERR_NONE;
}

KVD_EXPORT kvd_err kvd_functor_sampler_regular_recalc(kvd_functor_sampler_regular *x) { return grid::recalc(x); }

KVD_EXPORT kvd_err kvd_functor_sampler_regular_setattr_offset(kvd_functor_sampler_regular *x, void *, long argc,
                                                              zav_atom *argv) {
    return grid::set_values(x, x ? x->offset : nullptr, argc, argv);
}

KVD_EXPORT kvd_err kvd_functor_sampler_regular_setattr_scale(kvd_functor_sampler_regular *x, void *, long argc,
                                                             zav_atom *argv) {
    return grid::set_values(x, x ? x->scale : nullptr, argc, argv);
}

KVD_EXPORT kvd_err kvd_functor_sampler_regular_matrix_calc(kvd_functor_sampler_regular *x, void *, void *outputs) {
    if (!x) return KVD_ERR_INVALID_PTR;
    void *out = grid::list_at(outputs, 0);
    if (!out) return KVD_ERR_NONE;
    // Held until return, so the unchanged test, the write and the note of what was written belong
    // together.
    grid::CalcLock calc(x->op.calc);
    SharedHold hold;
    kit::LockedMatrix g(out);
    kvd_matrix_info &info = g.info();
    const long n = grid::clamp_dims(info.dimcount), planes = grid::clamp_planes(info.planecount);
    if (grid::unchanged(*x, g, n, planes)) return KVD_ERR_NONE;
    // Returning here leaves recalc as it was, because it is cleared only after the write.
    if (!g.data()) return KVD_ERR_INVALID_OUTPUT;
    grid::keep_shape(*x, info, n, planes, false);
    kit::with_numeric(kit::elem_of(info.type), [&](auto tag) {
        using T = typename decltype(tag)::type;
        if constexpr (!std::is_void_v<T>) {
            if (n < 1) return;
            Walk<grid::work_t<T>> w{n, planes, {}, {}};
            // Reads x->step, not x->scale, so the steps have to be up to date by this line.
            grid::convert_grid(w.start, w.step, x->offset, x->step, n);
            // The plan w is a local, so this relies on all pieces being finished when the call
            // returns.
            kvd_parallel_ndim_simplecalc1(KVD_PARALLEL_CALC(sample_piece<T>), &w, n, info.dim, planes, &info,
                                          g.data(), 0);
        }
    });
    x->recalc = 0;
    grid::note_output(x->op, g.matrix(), info, g.data());
    return KVD_ERR_NONE;
}

KVD_EXPORT kvd_err kvd_functor_sampler_regular_init(void) {
    return grid::make_class(&_kvd_functor_sampler_regular_class,
                            {"kvd_functor_sampler_regular", kit::method(kvd_functor_sampler_regular_new),
                             kit::method(kvd_functor_sampler_regular_free), long(sizeof(X))},
                            kMethods, kAttrs, 0, 1);
}

}  // extern "C"
