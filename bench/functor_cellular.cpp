// Voronoi, sparse convolution and value cubic-spline noise per point on one thread:
// - voronoi 3-D with "density" 0 (one random point per cell) against libnoise's Voronoi module
//   without distance (when libnoise is installed);
// - voronoi 3-D with its defaults against filling all 27 cells around the point with
//   kvd_noise_voronoi_fillcell_float64 and combining;
// - sparse convolution 2-D float64 with "kernel" 1 against "kernel" 0, and against a plain loop
//   over the same impulse pool and kernel table;
// - value cubic-spline 2-D float64 against a plain bicubic over the same lattice and basis.
// The plain baselines are checked to give the same values first.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bench/functor_bench.h"
#include "kvd_atom.h"
#include "kvd_functor_noise_convolution.h"
#include "kvd_functor_noise_voronoi.h"

#ifdef KVD_HAVE_LIBNOISE
#include <libnoise/noise.h>
#endif

namespace {

using kvdbench::Functor;
using kvdbench::kNoisePoints;
using kvdbench::noise_points64;

// Wraps the value in a one-atom list, so whole-number settings such as "density" 0 or "kernel" 1
// also go in as float atoms. Call it before the timed loop, so that the cost of the change stays
// out of the result.
void set_attr(void *o, const char *name, double v) {
    zav_atom a;
    kvd_atom_setfloat(&a, v);
    object_attr_setvalueof(o, gensym(name), 1, &a);
}

// The baseline's values against the functor's, before anything is timed.
template <class Plain> void check(const char *what, Functor &f, long count, Plain plain) {
    const double *p = noise_points64().data();
    // Takes the first 4096 of the 262144 points. The comparison is exact, so a baseline has to
    // round as the functor does, step for step; a NaN on either side also counts as a difference.
    // C++ leaves open which side of != runs first, so tables that the functor builds on demand
    // must exist before this is called.
    for (long i = 0; i < 4096; i++) {
        if (plain(p + 3 * i) != f.fi->evalfloat64(f.object, count, p + 3 * i)) {
            std::fprintf(stderr, "%s differs at point %ld\n", what, i);
            std::abort();
        }
    }
}

template <class Plain> void time_plain(benchmark::State &state, Plain plain) {
    // Points lie 3 values apart even for 2-D noise, which reads x and y and skips z. Both timing
    // helpers thus visit the same points in the same order.
    const double *p = noise_points64().data();
    for (auto _ : state) {
        double sum = 0;
        KVD_BENCH_SCALAR_LOOP
        for (long i = 0; i < kNoisePoints; i++) sum += plain(p + 3 * i);
        // Keeps the sum observable; without it the compiler could drop the whole loop of a
        // baseline it can inline.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kNoisePoints);
}

void through_interface(benchmark::State &state, Functor &f, long count) {
    const double *p = noise_points64().data();
    for (auto _ : state) {
        double sum = 0;
        for (long i = 0; i < kNoisePoints; i++) sum += f.fi->evalfloat64(f.object, count, p + 3 * i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kNoisePoints);
}

// ---- voronoi ----

void BM_Voronoi3OnePointInterface(benchmark::State &state) {
    Functor f("noise.voronoi");
    set_attr(f.object, "density", 0);
    through_interface(state, f, 3);
}

#ifdef KVD_HAVE_LIBNOISE
void BM_Voronoi3Libnoise(benchmark::State &state) {
    noise::module::Voronoi v;
    // With distance off, the module returns just the random value of the nearest seed point's
    // cell.
    v.EnableDistance(false);
    const double *p = noise_points64().data();
    for (auto _ : state) {
        double sum = 0;
        for (long i = 0; i < kNoisePoints; i++) sum += v.GetValue(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kNoisePoints);
}
#endif

void BM_Voronoi3Interface(benchmark::State &state) {
    Functor f("noise.voronoi");
    through_interface(state, f, 3);
}

// Every one of the 27 cells filled, then combined.
struct AllCells {
    // Borrowed from the Functor that made it, which must outlive this struct.
    kvd_functor_noise_voronoi *x;
    double operator()(const double *p) const {
        // One slot collects the result of all 27 fill calls, so it has to start afresh for each
        // point; a slot left from the last point would carry its feature into this one.
        kvd_functor_noise_voronoi_feature slot = {-1, 99999999.0, 1.0, 1.0, {}};
        double point[3], home[3], cell[3];
        for (int k = 0; k < 3; k++) {
            // Moves [-50, 50) to [99950, 100050), so -50 becomes 99950. The cells are derived from
            // the shifted point, and both go to the fill call in that same space; shifting just
            // one of them would spoil the distances between them.
            point[k] = p[k] + 100000.0;
            home[k] = std::floor(point[k]);
        }
        for (int dz = -1; dz <= 1; dz++)
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) {
                    cell[0] = home[0] + dx;
                    cell[1] = home[1] + dy;
                    cell[2] = home[2] + dz;
                    kvd_noise_voronoi_fillcell_float64(x, 3, cell, point, 1, &slot);
                }
        // Must follow the last fill, since an earlier call would miss features from the remaining
        // cells.
        return kvd_functor_noise_voronoi_combine_float64(x, 1, &slot);
    }
};

void BM_Voronoi3AllCells(benchmark::State &state) {
    Functor f("noise.voronoi");
    const AllCells plain{static_cast<kvd_functor_noise_voronoi *>(f.object)};
    check("filling all cells", f, 3, plain);
    time_plain(state, plain);
}

// ---- sparse convolution ----

void sparse_interface(benchmark::State &state, double kernel) {
    Functor f("noise.sparse.convolution");
    set_attr(f.object, "kernel", kernel);
    through_interface(state, f, 2);
}
void BM_Sparse2Kernel1(benchmark::State &state) { sparse_interface(state, 1); }
void BM_Sparse2Kernel0(benchmark::State &state) { sparse_interface(state, 0); }

struct PlainSparse {
    const kvd_functor_noise_sparse_convolution *x;
    double operator()(const double *p) const {
        const int32_t *P = x->permutations;
        // Unsigned types make the index sums below wrap instead of overflowing, and masking then
        // brings them into the table: with a mask of 255, cell -1 becomes entry 255.
        const uint32_t mask = uint32_t(x->mask), density = uint32_t(x->density);
        const double *table = x->filtertable.float64;
        const uint32_t length = uint32_t(x->filtertable.count);
        const double rate = double(x->samplerate);
        // Floor, not a cast, keeps the fraction in [0, 1) below zero: -0.25 gives cell -1 and
        // fraction 0.75, where a cast would give cell 0 and -0.25.
        const int32_t bx = int32_t(std::floor(p[0])), by = int32_t(std::floor(p[1]));
        const double fx = p[0] - bx, fy = p[1] - by;
        double sum = 0;
        // Visits the 5 x 5 cells centred on the point's own cell, 25 in all.
        for (int oy = -2; oy <= 2; oy++)
            for (int ox = -2; ox <= 2; ox++) {
                const uint32_t h0 = uint32_t(bx + ox);
                // Hashes x through the permutation table, then adds y, so the impulses found
                // depend on the cell alone and not on where the point lies in it.
                uint32_t idx = (uint32_t(P[h0 & mask]) + h0 + uint32_t(by + oy)) & mask;
                for (uint32_t d = 0; d < density; d++) {
                    const auto &imp = x->impulses[idx].float64;
                    // Offset from the impulse to the point: with fx 0.75 and an impulse at 0.5 in
                    // the next cell (ox 1), dx is 0.75 - 1.5 = -0.75.
                    const double dx = fx - (ox + imp.coords[0]), dy = fy - (oy + imp.coords[1]);
                    // The table is indexed by squared distance, which saves a square root, and 0.5
                    // rounds to the nearest entry: 0.5 at a rate of 64 gives entry 32. Entries
                    // from length on count as zero on the next line, which also prevents a read
                    // past the table.
                    const uint32_t j = uint32_t(int32_t((dx * dx + dy * dy) * rate + 0.5));
                    sum += imp.value * (j < length ? table[j] : 0.0);
                    idx = ((idx + 1) & mask) * density;
                }
            }
        // Scales by the impulses per cell. Multiplying by the reciprocal can round differently
        // from dividing the sum, and check accepts no difference.
        return 1.0 / double(x->density) * sum;
    }
};

KVD_BENCH_SCALAR_FN void BM_Sparse2Plain(benchmark::State &state) {
    Functor f("noise.sparse.convolution");
    f.fi->evalfloat64(f.object, 2, noise_points64().data());  // builds the kernel table
    const PlainSparse plain{static_cast<kvd_functor_noise_sparse_convolution *>(f.object)};
    check("plain sparse convolution", f, 2, plain);
    time_plain(state, plain);
}

// ---- value cubic spline ----

void BM_ValueCubicSpline2Interface(benchmark::State &state) {
    Functor f("noise.value.cubicspline");
    through_interface(state, f, 2);
}

// The segment of four knots at f with the object's basis, fused as the library fuses it.
struct PlainBicubic {
    const kvd_functor_noise_value_cubicspline *x;
    double row(const double *k, double f) const {
        // Each basis row yields one coefficient of the cubic, highest power first, and the return
        // evaluates it by Horner's rule. A fused step rounds once where a separate multiply and
        // add round twice, so rewriting either expression can change the last bit and fail check.
        const double *b = x->basis_float64;
        double c[4];
        for (int r = 0; r < 4; r++) {
            const double *w = b + 4 * r;
            c[r] = std::fma(w[3], k[3], std::fma(w[2], k[2], std::fma(w[1], k[1], w[0] * k[0])));
        }
        return std::fma(std::fma(std::fma(c[0], f, c[1]), f, c[2]), f, c[3]);
    }
    double operator()(const double *p) const {
        const int32_t *P = x->permutations;
        const double *lattice = x->lattice.float64;
        const uint32_t mask = uint32_t(x->mask);
        const int32_t bx = int32_t(std::floor(p[0])), by = int32_t(std::floor(p[1]));
        const double fx = p[0] - bx, fy = p[1] - by;
        double rows[4], knots[4];
        for (int j = 0; j < 4; j++) {
            for (int i = 0; i < 4; i++) {
                // Columns run from one before the point's cell to two after it: x = 2.25 reads
                // lattice columns 1 to 4 and blends them at fraction 0.25, between the second and
                // third knots.
                const uint32_t h0 = uint32_t(bx + i - 1);
                knots[i] = lattice[(uint32_t(P[h0 & mask]) + h0 + uint32_t(by + j - 1)) & mask];
            }
            rows[j] = row(knots, fx);
        }
        // The four row results serve as knots for the y direction, so five cubics are evaluated
        // for each point.
        return row(rows, fy);
    }
};

KVD_BENCH_SCALAR_FN void BM_ValueCubicSpline2Plain(benchmark::State &state) {
    Functor f("noise.value.cubicspline");
    // No evaluation comes first here, unlike in BM_Sparse2Plain: the baseline relies on the object
    // having its basis and lattice as soon as it is made.
    const PlainBicubic plain{static_cast<kvd_functor_noise_value_cubicspline *>(f.object)};
    check("plain bicubic", f, 2, plain);
    time_plain(state, plain);
}

}  // namespace

#ifdef KVD_HAVE_LIBNOISE
BENCHMARK(BM_Voronoi3Libnoise)->Unit(benchmark::kMillisecond);
#endif
// One iteration covers all 262144 points, hence milliseconds: 1 ms per iteration is about 3.8 ns
// per point.
BENCHMARK(BM_Voronoi3OnePointInterface)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Voronoi3AllCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Voronoi3Interface)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sparse2Kernel0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sparse2Kernel1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sparse2Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValueCubicSpline2Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValueCubicSpline2Interface)->Unit(benchmark::kMillisecond);

// A failed check aborts the process, so later benchmarks do not run either. A check runs just when
// its own plain benchmark is selected.
BENCHMARK_MAIN();
