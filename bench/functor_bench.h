// What the functor benchmarks share: a functor made by name with its interface, the noise points,
// full frames and operator lists, and the parallel calculator's worker count.
#ifndef KVD_BENCH_FUNCTOR_BENCH_H
#define KVD_BENCH_FUNCTOR_BENCH_H

#include <vector>

#include <benchmark/benchmark.h>

#include "kvd_functor.h"
#include "kvd_linklist.h"
#include "kvd_matrix.h"
#include "kvd_object.h"
#include "kvd_parallel.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"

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

// A full frame of float32 cells with the given plane count, for the operator benchmarks.
constexpr long kWidth = 1920, kHeight = 1080;
inline kvd_matrix *frame(long planes) {
    kvd_matrix_info in;
    kvd_matrix_info_default(&in);
    in.type = _kvd_sym_float32;
    in.planecount = planes;
    in.dim[0] = kWidth;
    in.dim[1] = kHeight;
    return kvd_matrix_new(&in);
}

// An operator's input list (empty for no input) and output list; they do not own the matrices.
struct Lists {
    kvd_linklist *in = kvd_linklist_new(), *out = kvd_linklist_new();
    Lists(void *input, void *output) {
        linklist_flags(in, ZAV_OBEX_NOT_OWNED);
        linklist_flags(out, ZAV_OBEX_NOT_OWNED);
        if (input) linklist_append(in, input);
        linklist_append(out, output);
    }
    ~Lists() {
        kvd_object_free(in);
        kvd_object_free(out);
    }
    Lists(const Lists &) = delete;
    Lists &operator=(const Lists &) = delete;
};

// The parallel calculator split over n workers (1: one run on the calling thread), whatever the
// frame's size; 0 restores the processor count.
inline void pin_workers(long n) {
    kvd_parallel_enable_set(n > 1);
    kvd_parallel_threads_set(n);
    kvd_parallel_thresh_set(1);
}

}  // namespace kvdbench

#endif
