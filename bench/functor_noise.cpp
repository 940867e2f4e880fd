// Simplex and cell noise per point on one thread, and the cost of a table rebuild:
// - simplex 3-D float32 through the interface against libnoise's one-octave Perlin module at
//   the same points (when libnoise is installed);
// - simplex 2-D and 3-D float32 through the interface against a plain scalar version of the
//   same steps over the object's own tables (same values, checked first);
// - cell noise 3-D float64 through the interface against libnoise's ValueNoise3D of the
//   floored coordinates;
// - a "seed" change at table size 1024 against 13 x 1024 kvd_rand calls.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/functor_bench.h"
#include "kvd_atom.h"
#include "kvd_functor_noise.h"
#include "kvd_rand.h"

#ifdef KVD_HAVE_LIBNOISE
#include <libnoise/noise.h>
#endif

namespace {

constexpr long kPoints = kvdbench::kNoisePoints;

using kvdbench::Functor;
using kvdbench::noise_points32;
using kvdbench::noise_points64;

// Even at N = 2 the points stay 3 values apart, so the 2-D and 3-D runs visit the same places.
template <long N> void simplex_interface(benchmark::State &state) {
    kvdbench::noise_through_interface<float>(state, "noise.simplex", N);
}

// ---- the plain version: the same steps written out once, over the object's tables ----

struct Plain {
    // Points into the functor's own table, so a Plain must not outlive its Functor.
    const int32_t *P;
    uint32_t mask;
    float g[12][3];
    float F2, G2, F3, G3;

    // Copies the gradient rows, so they must be filled before construction; rows filled later
    // would not be seen.
    explicit Plain(const kvd_functor_noise_simplex *x) : P(x->permutations), mask(uint32_t(x->mask)) {
        for (int r = 0; r < 12; r++)
            for (int j = 0; j < 3; j++) g[r][j] = float(kvd_functor_noise_simplex_grad3[r][j]);
        // The constants are computed in double and rounded once to float: F2 is about 0.3660 and
        // G2 about 0.2113. F skews a point onto the square grid, and G undoes it.
        F2 = float((std::sqrt(3.0) - 1) / 2);
        G2 = float((3 - std::sqrt(3.0)) / 6);
        F3 = float(1.0 / 3);
        G3 = float(1.0 / 6);
    }
    static int32_t fl(float v) {
        // The cast truncates toward zero, so negative fractions need one less: -0.25 casts to 0
        // and returns -1, while -2 stays -2. The value has to fit in an int32_t.
        const int32_t t = int32_t(v);
        return v < float(t) ? t - 1 : t;
    }
    // Masks here, so callers may pass sums that run past the table's end.
    uint32_t at(uint32_t i) const { return uint32_t(P[i & mask]); }
    static float corner(float t, float dot) {
        // A negative t means the point is out of this corner's reach. Without the test, the fourth
        // power would turn it into a positive weight. At t = 0.5 the weight is 0.0625.
        if (t < 0) return 0;
        t *= t;
        return t * t * dot;
    }
    float dim2(float x, float y) const {
        // For (0.5, 0.25), s is 0.2745, so the cell is (0, 0) and x0, y0 are the point itself. As
        // x0 > y0, the middle corner is a step in x, at offset (-0.289, 0.461), and the last is at
        // (-0.077, -0.327).
        const float s = (x + y) * F2;
        const int32_t i = fl(x + s), j = fl(y + s);
        const float t = float(i + j) * G2;
        const float x0 = x - (float(i) - t), y0 = y - (float(j) - t);
        // Picks which of the cell's two triangles holds the point; a tie steps in y.
        const int i1 = x0 > y0, j1 = !i1;
        const float x1 = x0 - float(i1) + G2, y1 = y0 - float(j1) + G2;
        const float x2 = x0 - 1.0f + 2.0f * G2, y2 = y0 - 1.0f + 2.0f * G2;
        const uint32_t ii = uint32_t(i) & mask, jj = uint32_t(j) & mask;
        // Hashes y first and adds x to the result before the second lookup. The corner steps must
        // match those used for the offsets above, or a gradient would belong to another corner.
        const float *g0 = g[at(ii + at(jj)) % 12], *g1 = g[at(ii + i1 + at(jj + j1)) % 12];
        const float *g2 = g[at(ii + 1 + at(jj + 1)) % 12];
        return 70.0f * (corner(0.5f - (x0 * x0 + y0 * y0), g0[0] * x0 + g0[1] * y0) +
                        corner(0.5f - (x1 * x1 + y1 * y1), g1[0] * x1 + g1[1] * y1) +
                        corner(0.5f - (x2 * x2 + y2 * y2), g2[0] * x2 + g2[1] * y2));
    }
    float dim3(float x, float y, float z) const {
        const float s = (x + y + z) * F3;
        const int32_t i = fl(x + s), j = fl(y + s), k = fl(z + s);
        const float t = float(i + j + k) * G3;
        const float x0 = x - (float(i) - t), y0 = y - (float(j) - t), z0 = z - (float(k) - t);
        int i1, j1, k1, i2, j2, k2;
        // Ranks the offsets to find which of six tetrahedra holds the point: the second corner
        // steps along the largest and the third adds the next largest. With (0.2, 0.5, 0.1) the
        // steps are (0, 1, 0) and then (1, 1, 0). Unlike in dim2, a tie of x and y favours x.
        if (x0 >= y0) {
            if (y0 >= z0) i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
            else if (x0 >= z0) i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 0, k2 = 1;
            else i1 = 0, j1 = 0, k1 = 1, i2 = 1, j2 = 0, k2 = 1;
        } else {
            if (y0 < z0) i1 = 0, j1 = 0, k1 = 1, i2 = 0, j2 = 1, k2 = 1;
            else if (x0 < z0) i1 = 0, j1 = 1, k1 = 0, i2 = 0, j2 = 1, k2 = 1;
            else i1 = 0, j1 = 1, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
        }
        // Every unit step taken adds one G3 back on each axis, hence one, two and three times G3
        // for the three later corners.
        const float x1 = x0 - float(i1) + G3, y1 = y0 - float(j1) + G3, z1 = z0 - float(k1) + G3;
        const float x2 = x0 - float(i2) + 2.0f * G3, y2 = y0 - float(j2) + 2.0f * G3, z2 = z0 - float(k2) + 2.0f * G3;
        const float x3 = x0 - 1.0f + 3.0f * G3, y3 = y0 - 1.0f + 3.0f * G3, z3 = z0 - 1.0f + 3.0f * G3;
        const uint32_t ii = uint32_t(i) & mask, jj = uint32_t(j) & mask, kk = uint32_t(k) & mask;
        const float *g0 = g[at(ii + at(jj + at(kk))) % 12];
        const float *g1 = g[at(ii + i1 + at(jj + j1 + at(kk + k1))) % 12];
        const float *g2 = g[at(ii + i2 + at(jj + j2 + at(kk + k2))) % 12];
        const float *g3 = g[at(ii + 1 + at(jj + 1 + at(kk + 1))) % 12];
        auto n = [](float a, float b, float c, const float *gr) {
            // The reach is 0.6 here against 0.5 in dim2, and the final scale differs with it, so
            // the two can't share constants.
            return corner(0.6f - (a * a + b * b + c * c), gr[0] * a + gr[1] * b + gr[2] * c);
        };
        return 32.0f * (n(x0, y0, z0, g0) + n(x1, y1, z1, g1) + n(x2, y2, z2, g2) + n(x3, y3, z3, g3));
    }
    float value(long n, const float *c) const {
        const float v = n == 2 ? dim2(c[0], c[1]) : dim3(c[0], c[1], c[2]);
        // Moves a result centred on 0 to one centred on 0.5: -1 becomes 0 and 1 stays 1. An n
        // other than 2 reads three coordinates.
        return v * 0.5f + 0.5f;
    }
};

template <long N> KVD_BENCH_SCALAR_FN void simplex_plain(benchmark::State &state) {
    Functor f("noise.simplex");
    const float *p = noise_points32().data();
    // Has to come before Plain is constructed, because its constructor copies that table.
    f.fi->evalfloat32(f.object, N, p);  // builds the gradient table
    const Plain plain(static_cast<kvd_functor_noise_simplex *>(f.object));
    for (long i = 0; i < kPoints; i++) {
        // Exact equality at all 262144 points, so the plain code must keep the order of its float
        // operations; regrouping a sum can change the last bit and abort the run.
        if (plain.value(N, p + 3 * i) != f.fi->evalfloat32(f.object, N, p + 3 * i)) {
            std::fprintf(stderr, "plain simplex differs at point %ld\n", i);
            std::abort();
        }
    }
    for (auto _ : state) {
        float sum = 0;
        KVD_BENCH_SCALAR_LOOP
        for (long i = 0; i < kPoints; i++) sum += plain.value(N, p + 3 * i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_Simplex2Interface(benchmark::State &state) { simplex_interface<2>(state); }
void BM_Simplex2Plain(benchmark::State &state) { simplex_plain<2>(state); }
void BM_Simplex3Interface(benchmark::State &state) { simplex_interface<3>(state); }
void BM_Simplex3Plain(benchmark::State &state) { simplex_plain<3>(state); }

void BM_Cell3Interface(benchmark::State &state) { kvdbench::noise_through_interface<double>(state, "noise.cell", 3); }

#ifdef KVD_HAVE_LIBNOISE
void BM_Perlin3LibnoiseOneOctave(benchmark::State &state) {
    noise::module::Perlin perlin;
    perlin.SetOctaveCount(1);
    perlin.SetNoiseQuality(noise::QUALITY_STD);
    const double *p = noise_points64().data();
    for (auto _ : state) {
        double sum = 0;
        for (long i = 0; i < kPoints; i++) sum += perlin.GetValue(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_Value3Libnoise(benchmark::State &state) {
    const double *p = noise_points64().data();
    for (auto _ : state) {
        double sum = 0;
        // ValueNoise3D takes integer cells. Floor sends -0.25 to cell -1, where a bare cast would
        // merge it with cell 0.
        for (long i = 0; i < kPoints; i++)
            sum += noise::ValueNoise3D(int(std::floor(p[3 * i])), int(std::floor(p[3 * i + 1])),
                                       int(std::floor(p[3 * i + 2])));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
#endif

// ---- a table rebuild ----

void BM_SeedChange1024(benchmark::State &state) {
    Functor f("noise.cell");
    auto *x = static_cast<kvd_functor_noise_cell *>(f.object);
    long seed = 1;
    zav_atom a;
    for (auto _ : state) {
        // A new seed on each pass means the setter never gets the value it was given the time
        // before.
        kvd_atom_setlong(&a, seed++);
        kvd_functor_noise_cell_seed(x, nullptr, 1, &a);
        benchmark::DoNotOptimize(x->lattice.float64);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Rand13x1024(benchmark::State &state) {
    // No Functor is made here to do this, so the library has to be started explicitly.
    initialize();
    for (auto _ : state) {
        long sum = 0;
        for (long i = 0; i < 13 * 1024; i++) sum += kvd_rand();
        benchmark::DoNotOptimize(sum);
    }
    // Counts one item per batch of 13312 calls, which makes the rate comparable with one seed
    // change.
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_Simplex2Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Simplex2Interface)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Simplex3Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Simplex3Interface)->Unit(benchmark::kMillisecond);
#ifdef KVD_HAVE_LIBNOISE
BENCHMARK(BM_Perlin3LibnoiseOneOctave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Value3Libnoise)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_Cell3Interface)->Unit(benchmark::kMillisecond);
// An iteration here is a single batch or rebuild and not a pass over the points, hence the finer
// unit.
BENCHMARK(BM_Rand13x1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SeedChange1024)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
