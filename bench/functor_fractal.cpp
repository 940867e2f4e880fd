// Gradient noise and a fractal over it per point on one thread, against libnoise's Perlin module
// at the same points (when libnoise is installed):
// - "noise.gradient" 3-D float32 through the interface against one-octave Perlin noise;
// - "fractal.mono", detail 3 (three basis calls), over gradient 3-D float32 against three-octave
//   Perlin noise with lacunarity 2.112.
// And the evaluate operator with "fractal.mono" on a 1920 x 1080 x 1 float32 frame, 1 worker against
// 8 (at least 5x faster on at least 8 cores).
#include <benchmark/benchmark.h>

#include "bench/functor_bench.h"
#include "kvd_atom.h"
#include "kvd_functor_fractal.h"
#include "kvd_functor_ops.h"

#ifdef KVD_HAVE_LIBNOISE
#include <libnoise/noise.h>
#endif

namespace {

using kvdbench::kNoisePoints;
using kvdbench::noise_points32;

void BM_Gradient3Interface(benchmark::State &state) {
    kvdbench::noise_through_interface<float>(state, "noise.gradient", 3);
}
void BM_Mono3Detail3Interface(benchmark::State &state) {
    kvdbench::noise_through_interface<float>(state, "fractal.mono", 3);
}

// The generator path: the frame's two dimensions are the fractal's coordinates.
void evaluate_mono(benchmark::State &state, long workers) {
    initialize();
    auto *op = static_cast<kvd_functor_evaluate *>(kvd_object_new(gensym("kvd_functor_evaluate")));
    zav_atom a;
    atom_setsym(&a, gensym("fractal.mono"));
    kvd_functor_evaluate_setattr_classname(op, nullptr, 1, &a);
    kvd_matrix *in = kvdbench::frame(1), *out = kvdbench::frame(1);
    kvd_matrix_freedata(in);  // an input without data: the generator path
    kvdbench::pin_workers(workers);
    {
        kvdbench::Lists l(in, out);
        for (auto _ : state) {
            kvd_functor_evaluate_recalc(op);
            kvd_functor_evaluate_matrix_calc(op, l.in, l.out);
            benchmark::ClobberMemory();
        }
    }
    kvdbench::pin_workers(0);
    state.SetItemsProcessed(int64_t(state.iterations()) * kvdbench::kWidth * kvdbench::kHeight);
    kvd_object_free(op);
    kvd_object_free(in);
    kvd_object_free(out);
}
void BM_EvaluateMonoFrame1Worker(benchmark::State &state) { evaluate_mono(state, 1); }
void BM_EvaluateMonoFrame8Workers(benchmark::State &state) { evaluate_mono(state, 8); }

#ifdef KVD_HAVE_LIBNOISE
void perlin(benchmark::State &state, int octaves) {
    noise::module::Perlin perlin;
    perlin.SetOctaveCount(octaves);
    perlin.SetLacunarity(2.112);
    perlin.SetNoiseQuality(noise::QUALITY_STD);
    const float *p = noise_points32().data();
    for (auto _ : state) {
        double sum = 0;
        for (long i = 0; i < kNoisePoints; i++) sum += perlin.GetValue(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kNoisePoints);
}
void BM_Perlin3LibnoiseOneOctave(benchmark::State &state) { perlin(state, 1); }
void BM_Perlin3LibnoiseThreeOctaves(benchmark::State &state) { perlin(state, 3); }
#endif

}  // namespace

#ifdef KVD_HAVE_LIBNOISE
BENCHMARK(BM_Perlin3LibnoiseOneOctave)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_Gradient3Interface)->Unit(benchmark::kMillisecond);
#ifdef KVD_HAVE_LIBNOISE
BENCHMARK(BM_Perlin3LibnoiseThreeOctaves)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_Mono3Detail3Interface)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvaluateMonoFrame1Worker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EvaluateMonoFrame8Workers)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
