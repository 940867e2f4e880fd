// A functor made by name with its interface, for the functor benchmarks.
#ifndef KVD_BENCH_FUNCTOR_BENCH_H
#define KVD_BENCH_FUNCTOR_BENCH_H

#include <vector>

#include <benchmark/benchmark.h>

#include "kvd_functor.h"
#include "kvd_object.h"
#include "kvd_startup.h"

// The baselines are plain scalar loops: the compiler must not vectorise them.
#if defined(__clang__)
#define KVD_BENCH_SCALAR_FN
#define KVD_BENCH_SCALAR_LOOP _Pragma("clang loop vectorize(disable) interleave(disable)")
#else
#define KVD_BENCH_SCALAR_FN __attribute__((optimize("no-tree-vectorize")))
#define KVD_BENCH_SCALAR_LOOP
#endif

namespace kvdbench {

struct Functor {
    void *object = nullptr;
    kvd_functor_interface *fi = nullptr;
    explicit Functor(const char *name) {
        initialize();
        kvd_functor_new_object_with_interface(&object, &fi, nullptr, gensym(name));
    }
    ~Functor() {
        if (object) kvd_object_free(object);
    }
    Functor(const Functor &) = delete;
    Functor &operator=(const Functor &) = delete;
};

// kPoints points of 3 coordinates in [-50, 50), spread over many cells, for the noises.
constexpr long kNoisePoints = 1 << 18;
inline const std::vector<float> &noise_points32() {
    static std::vector<float> p = [] {
        std::vector<float> v(size_t(kNoisePoints) * 3);
        for (size_t i = 0; i < v.size(); i++) v[i] = float((i * 7919) % 100003) / 1000.0f - 50.0f;
        return v;
    }();
    return p;
}
inline const std::vector<double> &noise_points64() {
    static std::vector<double> p(noise_points32().begin(), noise_points32().end());
    return p;
}

// Every noise point through the functor's interface entry of type T, with count coordinates.
template <class T> void noise_through_interface(benchmark::State &state, const char *name, long count) {
    Functor f(name);
    const T *p;
    if constexpr (sizeof(T) == 4) p = noise_points32().data();
    else p = noise_points64().data();
    for (auto _ : state) {
        T sum = 0;
        for (long i = 0; i < kNoisePoints; i++) {
            if constexpr (sizeof(T) == 4) sum += f.fi->evalfloat32(f.object, count, p + 3 * i);
            else sum += f.fi->evalfloat64(f.object, count, p + 3 * i);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kNoisePoints);
}

}  // namespace kvdbench

#endif
