// Transfer and distance functors: 1 M float32 evaluations of 3 coordinates through the interface
// of "transfer.cubic", "transfer.smoothstep" and "distance.euclidean", each against a plain scalar
// loop of the same formula (not vectorised), and the cost of the call alone; and the 16.16 sine
// against the float64 sine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/functor_bench.h"
#include "kvd_functor.h"
#include "kvd_functor_distance.h"
#include "kvd_functor_transfer.h"
#include "kvd_object.h"
#include "kvd_startup.h"

namespace {

constexpr long kPoints = 1 << 20;

using kvdbench::Functor;

const std::vector<float> &points() {
    static std::vector<float> p = [] {
        std::vector<float> v(size_t(kPoints) * 3);
        for (size_t i = 0; i < v.size(); i++) v[i] = float((i * 7919) % 1000) / 1000.0f;
        return v;
    }();
    return p;
}

void through_interface(benchmark::State &state, const char *name) {
    Functor f(name);
    const float *p = points().data();
    for (auto _ : state) {
        float sum = 0;
        for (long i = 0; i < kPoints; i++) sum += f.fi->evalfloat32(f.object, 3, p + 3 * i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// The formulas as the float32 evaluators compute them, one point at a time.
#define PLAIN_LOOP(fn, body)                                                                   \
    KVD_BENCH_SCALAR_FN void fn(benchmark::State &state) {          \
        const float *p = points().data();                                                      \
        const Params k = {g_params.a, g_params.b, g_params.c, g_params.d, g_params.low, g_params.high}; \
        for (auto _ : state) {                                                                 \
            float sum = 0;                                                                     \
            KVD_BENCH_SCALAR_LOOP                                                              \
            for (long i = 0; i < kPoints; i++) {                                               \
                const float *c = p + 3 * i;                                                    \
                body                                                                           \
            }                                                                                  \
            benchmark::DoNotOptimize(sum);                                                     \
        }                                                                                      \
        state.SetItemsProcessed(state.iterations() * kPoints);                                 \
    }

// The parameters are read at run time, as the functors read theirs.
struct Params {
    float a, b, c, d;
    double low, high;
};
volatile Params g_params = {0, 0, 3, -2, 0, 1};

inline float cubic(const Params &k, float v) { return std::fma(std::fma(std::fma(k.d, v, k.c), v, k.b), v, k.a); }
inline float smoothstep(const Params &k, float v) {
    const double x = v;
    if (x < k.low) return 0;
    if (x >= k.high) return 1;
    const float t = float((x - k.low) / (k.high - k.low));
    return t * t * (3.0f - 2.0f * t);
}

PLAIN_LOOP(BM_CubicPlain, sum += cubic(k, c[0]) * cubic(k, c[1]) * cubic(k, c[2]);)
PLAIN_LOOP(BM_SmoothstepPlain, sum += smoothstep(k, c[0]) * smoothstep(k, c[1]) * smoothstep(k, c[2]);)
PLAIN_LOOP(BM_EuclideanPlain, (void)k; sum += float(std::sqrt(double(c[0] * c[0] + c[1] * c[1] + c[2] * c[2])));)

// The floor of any evaluation through an entry: the same loop calling an out-of-line function
// that only answers its first coordinate. The caller's float sum goes to memory and back around
// every call, so this alone costs more than twice the plain loop of the euclidean formula.
__attribute__((noinline)) float first_coordinate(void *, long, const float *c) { return c[0]; }
kvd_functor_eval_float32_fn volatile g_first = first_coordinate;

void BM_CallFloor(benchmark::State &state) {
    const float *p = points().data();
    const kvd_functor_eval_float32_fn f = g_first;
    for (auto _ : state) {
        float sum = 0;
        for (long i = 0; i < kPoints; i++) sum += f(nullptr, 3, p + 3 * i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_CubicInterface(benchmark::State &state) { through_interface(state, "transfer.cubic"); }
void BM_SmoothstepInterface(benchmark::State &state) { through_interface(state, "transfer.smoothstep"); }
void BM_EuclideanInterface(benchmark::State &state) { through_interface(state, "distance.euclidean"); }

void BM_SineFloat64(benchmark::State &state) {
    Functor f("transfer.sine");
    std::vector<double> x(kPoints);
    for (long i = 0; i < kPoints; i++) x[size_t(i)] = double(i % 65536) / 65536.0;
    for (auto _ : state) {
        double sum = 0;
        for (long i = 0; i < kPoints; i++) sum += f.fi->evalfloat64(f.object, 1, &x[size_t(i)]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_SineFixed(benchmark::State &state) {
    Functor f("transfer.sine");
    std::vector<int32_t> x(kPoints);
    for (long i = 0; i < kPoints; i++) x[size_t(i)] = int32_t(i % 65536);
    for (auto _ : state) {
        int64_t sum = 0;
        for (long i = 0; i < kPoints; i++) sum += f.fi->evalfixed(f.object, 1, &x[size_t(i)]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

}  // namespace

BENCHMARK(BM_CubicPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CubicInterface)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothstepPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothstepInterface)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EuclideanPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EuclideanInterface)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SineFloat64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SineFixed)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
