// Filter and curve functors through the interface against plain scalar loops of the same
// formulas (not vectorised): gaussian, lanczossinc and mitchell at 2 coordinates in float64 and
// float32; the linear and cubic-spline curves at one coordinate in float64.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "kvd_cubicspline.h"
#include "bench/functor_bench.h"
#include "kvd_functor.h"
#include "kvd_object.h"
#include "kvd_startup.h"

namespace {

constexpr long kPoints = 1 << 18;
constexpr double kPi = 3.14159265358979323846;

using kvdbench::Functor;

// One table per element type, built on the first call. Callers fetch it before their timed loop,
// so building it is not measured.
template <class F> const std::vector<F> &points() {
    static std::vector<F> p = [] {
        std::vector<F> v(size_t(kPoints) * 2);
        // Values run from -1.25 to 1.2475 in steps of 0.0025: i = 0 gives -1.25 and i = 1 gives
        // 919 / 400 - 1.25 = 1.0475. As 7919 shares no factor with 1000, 1000 values pass before
        // one repeats, which makes 500 distinct points. Computing in double first gives both types
        // the same points up to rounding.
        for (size_t i = 0; i < v.size(); i++) v[i] = F(double((i * 7919) % 1000) / 400.0 - 1.25);
        return v;
    }();
    return p;
}

template <class F> void through_interface(benchmark::State &state, const char *name, long n) {
    Functor f(name);
    const F *p = points<F>().data();
    for (auto _ : state) {
        F sum = 0;
        for (long i = 0; i < kPoints; i++) {
            // The branch must be chosen at compile time, since p has the type of just one of the
            // two entries.
            if constexpr (sizeof(F) == 8) sum += f.fi->evalfloat64(f.object, n, p + 2 * i);
            else sum += f.fi->evalfloat32(f.object, n, p + 2 * i);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// Parameters as the defaults of each functor, read at run time.
struct Params {
    // The gaussian uses width, alpha and floor; lanczos uses alpha and invwidth; mitchell uses
    // invwidth and the coefficients on the next line, o3 to o0 above u = 1 and i3, i2 and i0 up to
    // it. The lower piece has no linear term.
    double width, alpha, floor, invwidth;
    double o3, o2, o1, o0, i3, i2, i0;
};
// Volatile forces real loads, so the compiler can't fold these constants into the baselines. The
// third value is tied to the first two: exp(-alpha * width * width) = exp(-6.25) = 0.00193, so a
// change of width or alpha needs a new floor.
volatile Params g = {2.5, 1, 0.0019304541362277093, 0.5, -7.0 / 3, 12, -20, 32.0 / 3, 7, -12, 16.0 / 3};
// Copies member by member because the implicit copy constructor does not accept a volatile source.
// The list must keep the order of the declaration. Each baseline calls this once, ahead of its
// loop.
Params params() { return {g.width, g.alpha, g.floor, g.invwidth, g.o3, g.o2, g.o1, g.o0, g.i3, g.i2, g.i0}; }

inline double gaussian64(const Params &k, const double *c) {
    // A coordinate of half the width maps to 1: for c = (1.25, 0) the result is exp(-1) - 0.0019 =
    // 0.366.
    const double t0 = 2 * c[0] / k.width, t1 = 2 * c[1] / k.width;
    const double v = std::exp(-k.alpha * (t0 * t0 + t1 * t1)) - k.floor;
    // Subtracting the floor makes the curve reach 0 where t0 * t0 + t1 * t1 is 6.25 and negative
    // beyond. The points used here keep that sum at 2 or less, so the clamp costs a comparison but
    // does not change a value.
    return v < 0 ? 0 : v;
}
inline float gaussian32(const Params &k, const float *c) {
    // The float versions divide and take the exponential in double and round to float after each
    // stage. Removing a cast changes both the rounding and the amount of conversion work being
    // timed.
    const float t0 = float(double(2.0f * c[0]) / k.width), t1 = float(double(2.0f * c[1]) / k.width);
    const float e = float(std::exp(-k.alpha * double(t0 * t0 + t1 * t1)));
    const float v = float(double(e) - k.floor);
    return v < 0 ? 0 : v;
}
inline double lanczos(const Params &k, double u, double t) {
    // At u = 0 the quotients below would be 0 / 0; 1 is their limit.
    if (u < 0.00001) return 1;
    if (u > 1) return 0;
    // The caller passes t = pi * u, so that the float version can round it first. With alpha 1
    // this is sin(t) / t squared: x = 1 gives u = 0.5, t = 1.571 and a result of 0.405.
    return std::sin(k.alpha * t) / (k.alpha * t) * (std::sin(t) / t);
}
inline double lanczos64(const Params &k, double x) {
    const double u = std::fabs(x * k.invwidth);
    return lanczos(k, u, kPi * u);
}
inline float lanczos32(const Params &k, float x) {
    const float u = float(std::fabs(double(x) * k.invwidth));
    const float t = float(kPi * double(u));
    return float(lanczos(k, u, t));
}
inline double mitchell(const Params &k, double u) {
    // The two cubics meet at u = 1, where both give (1 / 3) / 6 = 0.056; the lower one gives 0.889
    // at 0. There is no cut-off for large u, but with these defaults u equals |x|, at most 1.25
    // here, so both pieces are exercised.
    if (u > 1) return (k.o3 * u * u * u + k.o2 * u * u + k.o1 * u + k.o0) / 6;
    return (k.i3 * u * u * u + k.i2 * u * u + k.i0) / 6;
}
inline double mitchell64(const Params &k, double x) { return mitchell(k, std::fabs(2 * x * k.invwidth)); }
inline float mitchell32(const Params &k, float x) {
    return float(mitchell(k, double(float(std::fabs(2 * double(x) * k.invwidth)))));
}

#define PLAIN(fn, F, body)                                                                      \
    KVD_BENCH_SCALAR_FN void fn(benchmark::State &state) {           \
        const Params k = params();                                                              \
        const F *p = points<F>().data();                                                        \
        for (auto _ : state) {                                                                  \
            F sum = 0;                                                                          \
            KVD_BENCH_SCALAR_LOOP                                                               \
            for (long i = 0; i < kPoints; i++) {                                                \
                const F *c = p + 2 * i;                                                         \
                sum += body;                                                                    \
            }                                                                                   \
            benchmark::DoNotOptimize(sum);                                                      \
        }                                                                                       \
        state.SetItemsProcessed(state.iterations() * kPoints);                                  \
    }

// The gaussian takes both coordinates in one exponential, while lanczos and mitchell are evaluated
// per axis and multiplied.
PLAIN(BM_GaussianPlain64, double, gaussian64(k, c))
PLAIN(BM_GaussianPlain32, float, gaussian32(k, c))
PLAIN(BM_LanczosPlain64, double, lanczos64(k, c[0]) * lanczos64(k, c[1]))
PLAIN(BM_LanczosPlain32, float, lanczos32(k, c[0]) * lanczos32(k, c[1]))
PLAIN(BM_MitchellPlain64, double, mitchell64(k, c[0]) * mitchell64(k, c[1]))
PLAIN(BM_MitchellPlain32, float, mitchell32(k, c[0]) * mitchell32(k, c[1]))

void BM_Gaussian64(benchmark::State &s) { through_interface<double>(s, "filter.gaussian", 2); }
void BM_Gaussian32(benchmark::State &s) { through_interface<float>(s, "filter.gaussian", 2); }
void BM_Lanczos64(benchmark::State &s) { through_interface<double>(s, "filter.lanczossinc", 2); }
void BM_Lanczos32(benchmark::State &s) { through_interface<float>(s, "filter.lanczossinc", 2); }
void BM_Mitchell64(benchmark::State &s) { through_interface<double>(s, "filter.mitchell", 2); }
void BM_Mitchell32(benchmark::State &s) { through_interface<float>(s, "filter.mitchell", 2); }

// ---- curves, one coordinate in [0, 1] ----

const std::vector<double> kKnots = {0.3, -1.7, 2.25, 0.125, 3.5, -0.75, 1.0, 2.0};

const std::vector<double> &unit_points() {
    static std::vector<double> p = [] {
        std::vector<double> v(static_cast<size_t>(kPoints));
        // Runs from 0 to 0.999 and never reaches 1, so the upper clamps in the plain curves are
        // evaluated but not taken.
        for (size_t i = 0; i < v.size(); i++) v[i] = double((i * 7919) % 1000) / 1000.0;
        return v;
    }();
    return p;
}

void curve_interface(benchmark::State &state, const char *name) {
    Functor f(name);
    // The knots are set once before timing, so the loop measures evaluation alone.
    std::vector<zav_atom> atoms(kKnots.size());
    for (size_t i = 0; i < kKnots.size(); i++) atom_setfloat(&atoms[i], kKnots[i]);
    object_attr_setvalueof(f.object, gensym("knots"), long(atoms.size()), atoms.data());
    const double *p = unit_points().data();
    for (auto _ : state) {
        double sum = 0;
        for (long i = 0; i < kPoints; i++) sum += f.fi->evalfloat64(f.object, 1, p + i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_LinearCurve(benchmark::State &s) { curve_interface(s, "curve.linear"); }
void BM_CubicSplineCurve(benchmark::State &s) { curve_interface(s, "curve.cubicspline"); }

KVD_BENCH_SCALAR_FN void BM_LinearCurvePlain(benchmark::State &state) {
    const std::vector<double> k = kKnots;
    const double *p = unit_points().data();
    const long n = long(k.size());
    for (auto _ : state) {
        double sum = 0;
        KVD_BENCH_SCALAR_LOOP
        for (long j = 0; j < kPoints; j++) {
            double v = p[j];
            // A NaN fails the first comparison and becomes 0, which keeps the cast to an index
            // below defined.
            v = v > 0 ? (v < 1 ? v : 1) : 0;
            const double t = v * double(n - 1);
            long i = long(t);
            // At v = 1, t is 7 for the 8 knots, and knot 8 does not exist; clamping to segment 6
            // with fraction 1 still ends on the last knot. For v = 0.919, t is 6.433, and the
            // result is 1 + 0.433 * (2 - 1) = 1.433.
            if (i > n - 2) i = n - 2;
            sum += std::fma(t - double(i), k[size_t(i) + 1] - k[size_t(i)], k[size_t(i)]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

KVD_BENCH_SCALAR_FN void BM_CubicSplineCurvePlain(benchmark::State &state) {
    double basis[16];
    int32_t step = 0;
    // Must run before the loop: it supplies the basis rows and the step, and the segment count
    // divides by the step, which starts at 0.
    kvd_cubicspline_fillbasis_float64(gensym("catmullrom"), basis, &step);
    const std::vector<double> k = kKnots;
    const double *p = unit_points().data();
    for (auto _ : state) {
        double sum = 0;
        KVD_BENCH_SCALAR_LOOP
        for (long j = 0; j < kPoints; j++) {
            double x = p[j];
            x = x > 0 ? (x < 1 ? x : 1) : 0;
            // Counts the windows of four knots that fit when each starts step knots after the
            // last: 8 knots give 5 windows at step 1 and 2 at step 3.
            const int32_t segs = (int32_t(k.size()) - 4) / step + 1;
            const double t = segs * x;
            int32_t i = int32_t(t);
            // At x = 1, t equals segs, one window too far. The clamp keeps q[3] within the knots,
            // and f becomes 1, the end of the last window.
            if (i > segs - 1) i = segs - 1;
            const double f = t - i;
            const double *q = k.data() + i * step;
            double c[4];
            for (int r = 0; r < 4; r++) {
                const double *b = basis + 4 * r;
                // Each basis row gives one coefficient, the cubic term first, for the nested
                // evaluation after the loop.
                c[r] = std::fma(b[3], q[3], std::fma(b[2], q[2], std::fma(b[1], q[1], b[0] * q[0])));
            }
            sum += std::fma(std::fma(std::fma(c[0], f, c[1]), f, c[2]), f, c[3]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

}  // namespace

// Each plain loop is registered right before its functor, so the two appear next to each other in
// the report.
BENCHMARK(BM_GaussianPlain64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gaussian64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GaussianPlain32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gaussian32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LanczosPlain64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lanczos64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LanczosPlain32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lanczos32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MitchellPlain64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mitchell64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MitchellPlain32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mitchell32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearCurvePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearCurve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CubicSplineCurvePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CubicSplineCurve)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
