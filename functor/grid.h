// What the functor operators share: the number types a calculation works in, the walk of a
// parallel piece over its dimensions, the grid evaluation kernel, and the per-operator state (the
// calculation lock, the skip rule's record of the last output).
//
// A grid coordinate is carried from cell to cell by adding its step, never by multiplying: the
// walk along dimension i begins at its start (along dimension 1 at start + step x r for a piece
// whose first row is r) and adds the step once per index. Results are therefore bit-exact only
// against the same walk, which the tests model.
#ifndef KVD_FUNCTOR_GRID_H
#define KVD_FUNCTOR_GRID_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "functor/functor_guard.h"
#include "kvd_attr.h"
#include "kvd_error.h"
#include "kvd_functor.h"
#include "kvd_functor_ops.h"
#include "kvd_matrix.h"
#include "matrix/kit_locked.h"
#include "runtime/kit_class.h"

namespace kvd::functor::grid {

namespace kit = kvd::kit;

constexpr long kMax = KVD_FUNCTOR_MAXDIMS;

// ---- number types: 16.16 in int32_t, float32, float64 ----

template <class F> struct EntryOf;
template <> struct EntryOf<int32_t> {
    using type = kvd_functor_eval_fixed_fn;
    static type of(const kvd_functor_interface &i) { return i.evalfixed; }
};
template <> struct EntryOf<float> {
    using type = kvd_functor_eval_float32_fn;
    static type of(const kvd_functor_interface &i) { return i.evalfloat32; }
};
template <> struct EntryOf<double> {
    using type = kvd_functor_eval_float64_fn;
    static type of(const kvd_functor_interface &i) { return i.evalfloat64; }
};
template <class F> using Entry = typename EntryOf<F>::type;

// A float64 value in the working type: 16.16 truncated and saturated, float32 rounded.
template <class F> inline F from_float64(double v) {
    if constexpr (std::is_same_v<F, int32_t>) return kvd_functor_float64_to_fixed(v);
    else return F(v);
}

// 16.16 sums wrap in 32 bits.
template <class F> inline F add(F a, F b) {
    if constexpr (std::is_same_v<F, int32_t>) return kvd_functor_fixed_add(a, b);
    else return a + b;
}

// The first coordinate of a walk that begins at index r. In 16.16 it is formed in float64 from
// the 16.16 start and step and truncated back; float32 multiplies in float32.
template <class F> inline F walk_start(F start, F step, long r) {
    if (r == 0) return start;
    if constexpr (std::is_same_v<F, int32_t>) return kvd_functor_sat_int32(double(start) + double(step) * double(r));
    else return start + step * F(r);
}

// The number type a grid of an output element type T is held in, when the output's type decides
// it: 16.16 for char and long, else T.
template <class T> using work_t = std::conditional_t<std::is_integral_v<T>, int32_t, T>;

// Starts and steps of n dimensions in F.
template <class F> void convert_grid(F *start, F *step, const double *offsets, const double *steps, long n) {
    for (long i = 0; i < n; i++) {
        start[i] = from_float64<F>(offsets[i]);
        step[i] = from_float64<F>(steps[i]);
    }
}

// A value in 0..1 as char: x 255 truncated, clamped to 0..255; NaN is 0.
inline uint8_t char_of(double v) {
    const double d = v * 255.0;
    if (!(d >= 1.0)) return 0;
    return d >= 255.0 ? 255 : uint8_t(d);
}

// ---- walking a piece ----

// Coordinates of the dimensions above 1 for the slice walker: each walk along dimension d begins
// at start[d] and adds step[d] per index.
template <class F> struct Coords {
    F c[kMax];
    const F *start;
    const F *step;
    void enter(long d) { c[d] = start[d]; }
    void next(long d) { c[d] = add(c[d], step[d]); }
};
struct NoCoords {
    void enter(long) {}
    void next(long) {}
};

// Calls slice(data) for every 2-dimensional slice (dimensions 0 and 1) of K matrices that walk
// together, from dimension d down; each matrix follows its own strides.
template <size_t K, class C, class Slice>
void walk_slices(long d, const long *dim, const kvd_matrix_info *const (&info)[K], std::array<char *, K> data,
                 C &coords, Slice &slice) {
    if (d < 2) {
        slice(data);
        return;
    }
    coords.enter(d);
    for (long k = 0; k < dim[d]; k++) {
        walk_slices(d - 1, dim, info, data, coords, slice);
        for (size_t j = 0; j < K; j++) data[j] += info[j]->dimstride[d];
        coords.next(d);
    }
}

inline long clamp_dims(long n) { return n < 0 ? 0 : n > KVD_MATRIX_MAXDIMCOUNT ? KVD_MATRIX_MAXDIMCOUNT : n; }
inline long clamp_planes(long n) { return n < 1 ? 1 : n > KVD_MATRIX_MAXPLANECOUNT ? KVD_MATRIX_MAXPLANECOUNT : n; }

// ---- the grid evaluation kernel ----

// The working record of a grid calculation in one number type, built once on the calling thread
// and read by every piece. Per plane p the functor is evaluated at the cell's coordinates plus
// offset[p]; with `shared` it is evaluated once at the cell's own coordinates for every plane.
template <class F> struct Plan {
    void *object;
    Entry<F> fn;
    long n;       // coordinates: the dimension count
    long planes;  // output planes written
    bool shared;
    bool rotated;  // the evaluate operator's rotation applies
    F start[kMax];
    F step[kMax];
    F offset[kMax][kMax];  // [plane][coordinate]
    F weight[kMax];        // read by the weighted store only
    F rot[kMax][kMax];     // read by rotated walks only: [row][column]
};

// point = R x point; 16.16 rows and coordinates keep 8 fractional bits each.
template <class F> inline void turn(const F (&rot)[kMax][kMax], long n, const F *p, F *out) {
    for (long r = 0; r < n; r++) {
        F s = 0;
        for (long c = 0; c < n; c++) {
            if constexpr (std::is_same_v<F, int32_t>)
                s = add(s, int32_t(uint32_t(rot[r][c] >> 8) * uint32_t(p[c] >> 8)));
            else
                s = c == 0 ? rot[r][0] * p[0] : s + rot[r][c] * p[c];
        }
        out[r] = s;
    }
}

// One slice of `rows` rows of `cells` cells; c holds the coordinates of the dimensions above 1.
// Only coordinate 0 changes along a row, so each plane's point is formed once per row and its
// first coordinate once per cell.
template <class F, class T, bool Rot, class Store>
void eval_slice(const Plan<F> &pl, const Store &store, F *c, F first1, long cells, long rows,
                const kvd_matrix_info &info, char *base) {
    const long n = pl.n, planes = pl.planes, s0 = info.dimstride[0], s1 = info.dimstride[1];
    const Entry<F> fn = pl.fn;
    void *const o = pl.object;
    const long sets = pl.shared ? 1 : planes;
    F pts[kMax][kMax];
    F turned[kMax];
    if (n >= 2) c[1] = first1;
    for (long r = 0; r < rows; r++) {
        char *cell = base + r * s1;
        for (long p = 0; p < sets; p++)
            for (long i = 1; i < n; i++) pts[p][i] = pl.shared ? c[i] : add(c[i], pl.offset[p][i]);
        F c0 = pl.start[0];
        for (long k = 0; k < cells; k++, cell += s0) {
            T *out = reinterpret_cast<T *>(cell);
            if (pl.shared) {
                pts[0][0] = c0;
                const F v = fn(o, n, pts[0]);
                for (long p = 0; p < planes; p++) out[p] = store(v, p);
            } else {
                for (long p = 0; p < planes; p++) {
                    pts[p][0] = add(c0, pl.offset[p][0]);
                    const F *pt = pts[p];
                    if constexpr (Rot) {
                        turn(pl.rot, n, pt, turned);
                        pt = turned;
                    }
                    out[p] = store(fn(o, n, pt), p);
                }
            }
            c0 = add(c0, pl.step[0]);
        }
        if (n >= 2) c[1] = add(c[1], pl.step[1]);
    }
}

// A whole piece: the slices of dimensions 0 and 1 under every index of the dimensions above.
template <class F, class T, bool Rot, class Store>
void eval_piece(const Plan<F> &pl, const Store &store, long dimcount, const long *dim,
                const kvd_matrix_info &info, char *data, long first_row) {
    if (dimcount < 1 || !pl.fn) return;
    Coords<F> coords{{}, pl.start, pl.step};
    const F first1 = dimcount >= 2 ? walk_start(pl.start[1], pl.step[1], first_row) : F(0);
    const long rows = dimcount >= 2 ? dim[1] : 1;
    auto slice = [&](std::array<char *, 1> d) {
        eval_slice<F, T, Rot>(pl, store, coords.c, first1, dim[0], rows, info, d[0]);
    };
    const kvd_matrix_info *infos[1] = {&info};
    walk_slices<1>(dimcount - 1, dim, infos, {data}, coords, slice);
}

// ---- per-operator state ----

// The operator's calculation lock, held for a whole "matrix_calc".
class CalcLock {
  public:
    explicit CalcLock(zav_systhread_mutex m) : m_(m) {
        if (m_) systhread_mutex_lock(m_);
    }
    ~CalcLock() {
        if (m_) systhread_mutex_unlock(m_);
    }
    CalcLock(const CalcLock &) = delete;
    CalcLock &operator=(const CalcLock &) = delete;

  private:
    zav_systhread_mutex m_;
};

void state_init(kvd_functor_op_state &s);
void state_free(kvd_functor_op_state &s);
// The skip rule: an unchanged operator leaves an output alone only when it is the matrix, type
// and data it wrote last (a rebuilt or another matrix of the same shape holds zeros).
bool same_output(const kvd_functor_op_state &s, void *m, const kvd_matrix_info &info, const char *data);
void note_output(kvd_functor_op_state &s, void *m, const kvd_matrix_info &info, char *data);
inline void forget_output(kvd_functor_op_state &s) { s.last_output = nullptr; }

// Entry i of an operator's input or output list, or null.
void *list_at(void *list, long i);
// Each general entry once with n zero coordinates, on the calling thread: a functor's lazy builds
// run here and not in the workers.
void prime(const kvd_functor_wrapper &w, long n);
// The first min(argc, 32) values into dst; true when any changed.
bool store_values(double *dst, long argc, const zav_atom *argv);
// Same extents in dimensions 0..n-1.
bool same_extents(const int64_t *prev, const kvd_matrix_info &info, long n);

// ---- setters and attributes ----

// The shape of every operator setter: 'INVP' for no object, the guard, no atom changes nothing.
template <class X, class Apply> kvd_err guarded_set(X *x, long argc, zav_atom *argv, Apply apply) {
    if (!x) return KVD_ERR_INVALID_PTR;
    SetterHold hold;
    if (!hold) return KVD_ERR_GENERIC;
    if (argc < 1 || !argv) return KVD_ERR_NONE;
    return apply();
}

// A scalar attribute's setter: the first atom read by `read`; a new value is stored, `changed`
// runs and the next calculation computes.
template <class X, class V, class Read, class Changed>
kvd_err set_scalar(X *x, V X::*field, long argc, zav_atom *argv, Read read, Changed changed) {
    return guarded_set(x, argc, argv, [&]() -> kvd_err {
        const V v = read(argv);
        if (v == x->*field) return KVD_ERR_NONE;
        x->*field = v;
        changed(x);
        x->recalc = 1;
        return KVD_ERR_NONE;
    });
}
inline double as_float(const zav_atom *a) { return atom_getfloat(a); }
inline int64_t as_long(const zav_atom *a) { return atom_getlong(a); }
inline zav_symbol *as_symbol(const zav_atom *a) { return atom_getsym(a); }
// Seeds keep the low 32 bits, as a signed value.
inline int64_t as_seed(const zav_atom *a) { return int32_t(uint32_t(atom_getlong(a))); }
inline void nothing_more(void *) {}

// An array attribute's setter: the next calculation computes when a value changed.
template <class X> kvd_err set_values(X *x, double *field, long argc, zav_atom *argv) {
    return guarded_set(x, argc, argv, [&]() -> kvd_err {
        if (store_values(field, argc, argv)) x->recalc = 1;
        return KVD_ERR_NONE;
    });
}

// One attribute of an operator; `array` > 0 makes a fixed-length array. Every operator attribute
// is got on the low-priority queue and set coalesced at its back.
struct AttrRow {
    const char *name;
    zav_symbol *const *type;
    size_t offset;
    kvd_attr_setter set;
    long array = 0;
    kvd::kit::Look look = {};
};
void add_attrs(void *c, std::span<const AttrRow> rows);

// An operator class: made with its methods, a description of `inputs` and `outputs`, the
// attributes in order, registered; *cls is set before the class is registered.
kvd_err make_class(void **cls, const kvd::kit::ClassDef &def, std::span<const kvd::kit::Method> methods,
                   std::span<const AttrRow> attrs, long inputs, long outputs);

// ---- the generator operators' kept shape ----

// The sampler and the eval operator keep the dimension count, plane count and extents of their
// last calculation; nothing changed and the same output leave it alone.
template <class X> bool unchanged(const X &x, const kit::LockedMatrix &g, long n, long planes) {
    return !x.recalc && n == x.dimcount && planes == x.planecount && same_extents(x.prev_dim, g.info(), n) &&
           same_output(x.op, g.matrix(), g.info(), g.data());
}
// Keeps the shape and sets each step: scale / extent (`per_extent`) or scale / (extent - 1); an
// extent it cannot divide by takes the scale itself.
template <class X> void keep_shape(X &x, const kvd_matrix_info &info, long n, long planes, bool per_extent) {
    x.dimcount = int32_t(n);
    x.planecount = int32_t(planes);
    for (long i = 0; i < n; i++) {
        const long e = info.dim[i], d = per_extent ? e : e - 1;
        x.prev_dim[i] = e;
        x.step[i] = (per_extent ? d != 0 : d >= 1) ? x.scale[i] / double(d) : x.scale[i];
    }
}

// ---- the functor an operator holds ----

// "basis" <name> or <category> <name>: takes what changed into the two fields; true when
// anything did (the functor is then made again).
bool take_names(zav_symbol *&category, zav_symbol *&classname, long argc, const zav_atom *argv);
// Frees the functor and makes one of the name; on failure the wrapper is left empty.
kvd_err remake(kvd_functor_wrapper &w, zav_symbol *name);
// A category counts as set when it names something.
inline bool named(const zav_symbol *s) { return s && s->s_name[0]; }
inline const char *text(const zav_symbol *s) { return s ? s->s_name : ""; }
// "setattr" with the atoms to the functor; its status.
kvd_err send_setattr(void *functor, long argc, zav_atom *argv);

// The operators' "setattr": the first atom names the operator's own attribute ("basis"), the
// functor gets the rest, and the next calculation computes.
template <class X> kvd_err forward_setattr(X *x, long argc, zav_atom *argv) {
    return guarded_set(x, argc, argv, [&]() -> kvd_err {
        if (!x->functor.object) return KVD_ERR_NONE;
        const kvd_err e = send_setattr(x->functor.object, argc - 1, argv + 1);
        x->recalc = 1;
        return e;
    });
}

// Makes the functor from the classname; the next calculation computes. A failure leaves no
// functor and says so on the console as `who` with the names when a category is set, else, when
// `always`, without them.
template <class X> kvd_err make_functor(X *x, const char *who, bool always) {
    const kvd_err e = remake(x->functor, x->classname);
    if (!e) {
        x->recalc = 1;
        return KVD_ERR_NONE;
    }
    if (named(x->category))
        kvd_object_error(x, "%s: unable to create object for evaluation '%s.%s'", who, text(x->category),
                         text(x->classname));
    else if (always)
        kvd_object_error(x, "%s: unable to create object for evaluation", who);
    return e;
}

// The next calculation computes.
template <class X> kvd_err recalc(X *x) {
    if (!x) return KVD_ERR_INVALID_PTR;
    SetterHold hold;
    if (!hold) return KVD_ERR_GENERIC;
    x->recalc = 1;
    return KVD_ERR_NONE;
}

// Takes the category and name, then make(x) makes the functor from them.
template <class X> kvd_err take_functor(X *x, zav_symbol *category, zav_symbol *name, kvd_err (*make)(X *)) {
    if (!x) return KVD_ERR_INVALID_PTR;
    SetterHold hold;
    if (!hold) return KVD_ERR_GENERIC;
    x->category = category;
    x->classname = name;
    return make(x);
}

}  // namespace kvd::functor::grid

#endif
