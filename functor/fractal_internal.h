// What the six fractal classes share: their traits, the three-precision members, the rotation
// sets' storage and the build of a set inside an evaluation.
//
// A rotation set's array carries a header with its count, so an evaluation on another thread
// reads the count of the array it loaded. A set built inside an evaluation (a new coordinate
// count with "rotate" on) is made whole under the generator's build lock, published with release
// and only then marked valid for its count; the array it replaces is retired.
#ifndef KVD_FUNCTOR_FRACTAL_INTERNAL_H
#define KVD_FUNCTOR_FRACTAL_INTERNAL_H

#include <atomic>
#include <type_traits>

#include "functor/functor_class.h"
#include "kvd_functor_fractal.h"

namespace kvd::functor::fractal {

enum class Rule { Mono, Multi, Hetero, Hybrid, Ridged, Turbulence };

template <class T> constexpr bool has_gain = requires(T x) { x.gain; };

template <class X> struct Traits;
#define KVD_FRACTAL_TRAITS(n, r, registered)                                         \
    template <> struct Traits<kvd_functor_fractal_##n> {                             \
        static constexpr Rule rule = Rule::r;                                        \
        static constexpr const char *name = registered;                              \
        static constexpr bool gain = has_gain<kvd_functor_fractal_##n>;                \
    };
KVD_FRACTAL_TRAITS(mono, Mono, "mono")
KVD_FRACTAL_TRAITS(multi, Multi, "multi")
KVD_FRACTAL_TRAITS(hetero, Hetero, "hetero")
KVD_FRACTAL_TRAITS(multi_hybrid, Hybrid, "multi.hybrid")
KVD_FRACTAL_TRAITS(multi_ridged, Ridged, "multi.ridged")
KVD_FRACTAL_TRAITS(turbulence, Turbulence, "turbulence")
#undef KVD_FRACTAL_TRAITS

// ---- the members of a number type ----

template <class F> F of(const kvd_functor_triple &t) {
    if constexpr (std::is_same_v<F, float>) return t.float32;
    else return t.float64;
}
template <class F, class X> const F *scale_of(const X *x) {
    if constexpr (std::is_same_v<F, float>) return x->scale_float32;
    else return x->scale;
}
template <class F, class X> const F *offset_of(const X *x) {
    if constexpr (std::is_same_v<F, float>) return x->offset_float32;
    else return x->offset;
}
template <class F> const F *weights_of(const kvd_functor_combined_dynarray &w) {
    if constexpr (std::is_same_v<F, float>) return w.float32;
    else return w.float64;
}
template <class F> F *const *rows_of(const kvd_functor_fractal_rotation_matrix &m) {
    if constexpr (std::is_same_v<F, float>) return m.float32;
    else return m.float64;
}
template <class F> auto entry_of(const kvd_functor_interface *fi) {
    if constexpr (std::is_same_v<F, float>) return fi->evalfloat32;
    else return fi->evalfloat64;
}

inline kvd_functor_triple triple(double v) { return {kvd_functor_float64_to_fixed(v), float(v), v}; }

// ---- rotation sets ----

// The array's count, 0 for none.
int32_t count_of(const kvd_functor_fractal_rotation_matrix *matrices);
inline const kvd_functor_fractal_rotation_matrix *matrices_of(const kvd_functor_fractal_rotations &set) {
    return std::atomic_ref<kvd_functor_fractal_rotation_matrix *>(
               const_cast<kvd_functor_fractal_rotation_matrix *&>(set.matrices))
        .load(std::memory_order_acquire);
}
inline int32_t rotdim_of(const int32_t &rotdimcount) {
    return std::atomic_ref<int32_t>(const_cast<int32_t &>(rotdimcount)).load(std::memory_order_acquire);
}

// Inside an evaluation: the set for n coordinates built, published, and rotdimcount set to n.
void build_rotations_for(kvd_functor_fractal_rotations *set, int32_t *rotdimcount, int32_t n, long seed,
                         double detail);

}  // namespace kvd::functor::fractal

#endif
