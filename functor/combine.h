// The number-type conversions and the type combinator as templates, for the library's own
// evaluators: a call of the template costs no call through the exported function.
#ifndef KVD_FUNCTOR_COMBINE_H
#define KVD_FUNCTOR_COMBINE_H

#include "kvd_functor.h"

namespace kvd::functor {

template <class To> To convert(int32_t v);
template <class To> To convert(float v);
template <class To> To convert(double v);

template <> inline double convert<double>(int32_t v) { return kvd_functor_fixed_to_float64(v); }
template <> inline float convert<float>(int32_t v) { return kvd_functor_fixed_to_float32(v); }
template <> inline double convert<double>(float v) { return v; }
template <> inline int32_t convert<int32_t>(float v) { return kvd_functor_float32_to_fixed(v); }
template <> inline float convert<float>(double v) { return float(v); }
template <> inline int32_t convert<int32_t>(double v) { return kvd_functor_float64_to_fixed(v); }

// More than 4 coordinates: the first 256 converted in a loop.
template <class T, class U>
[[gnu::noinline]] T eval_with_many(void *o, long count, const T *coords, U (*f)(void *, long, const U *)) {
    U local[KVD_FUNCTOR_MAXCOORDS];
    const long n = count > KVD_FUNCTOR_MAXCOORDS ? KVD_FUNCTOR_MAXCOORDS : count;
    for (long i = 0; i < n; i++) local[i] = convert<U>(coords[i]);
    return convert<T>(f(o, n, local));
}

// The usual points of 1 to 4 coordinates are converted without a loop, into a small frame: a
// frame of 256 coordinates made the call slower than the conversions themselves.
template <class T, class U>
inline __attribute__((always_inline)) T eval_with(void *o, long count, const T *coords, U (*f)(void *, long, const U *)) {
    if (!f) return T(0);
    if (count > 4) return eval_with_many(o, count, coords, f);
    U local[4];
    // A count below 1 goes on unchanged, with nothing converted.
    switch (count) {
    case 4: local[3] = convert<U>(coords[3]); [[fallthrough]];
    case 3: local[2] = convert<U>(coords[2]); [[fallthrough]];
    case 2: local[1] = convert<U>(coords[1]); [[fallthrough]];
    case 1: local[0] = convert<U>(coords[0]); break;
    default: break;
    }
    return convert<T>(f(o, count, local));
}

// Where the instruction set the library is built for has no fused multiply-add (x86-64), std::fma
// is a library call. An evaluator built on it can be compiled a second time for processors that
// have the instruction and chosen at run time: the values are the same, a fused operation
// rounding once either way.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KVD_FUNCTOR_FMA_DISPATCH 1
inline bool cpu_has_fma() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("fma") != 0;
    }();
    return has;
}
#define KVD_FUNCTOR_FMA_TARGET __attribute__((target("fma"), flatten))
#endif

}  // namespace kvd::functor

#endif
