// Gradient noise and a fractal over it per point on one thread, against libnoise's Perlin module
// at the same points (when libnoise is installed):
// - "noise.gradient" 3-D float32 through the interface against one-octave Perlin noise;
// - "fractal.mono", detail 3 (three basis calls), over gradient 3-D float32 against three-octave
//   Perlin noise with lacunarity 2.112.
#include <benchmark/benchmark.h>

#include "bench/functor_bench.h"
#include "kvd_atom.h"
#include "kvd_functor_fractal.h"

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

BENCHMARK_MAIN();
