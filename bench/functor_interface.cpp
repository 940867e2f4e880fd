// The functor interface: a call through an interface entry against a direct call of the same
// function; the default 16.16 evaluator (3 coordinates) against a direct call of the float64
// method it wraps; the float64 cubic-spline segment evaluator ("catmullrom", 8 knots) against the
// same rows evaluated inline.
#include <benchmark/benchmark.h>

#include <cmath>

#include "kvd_cubicspline.h"
#include "kvd_functor.h"
#include "kvd_object.h"
#include "kvd_startup.h"

namespace {

struct Length {
    kvd_object_header ob;
};

// The euclidean length of the coordinates; kept out of line so that the direct call is a call.
__attribute__((noinline)) double length_eval64(void *, long count, const double *c) {
    double s = 0;
    for (long i = 0; i < count; i++) s += c[i] * c[i];
    return std::sqrt(s);
}

struct Setup {
    void *object = nullptr;
    kvd_functor_interface *fi = nullptr;
    Setup() {
        initialize();
        void *c = kvd_class_new("kvd_functor_bench_length", nullptr, nullptr, long(sizeof(Length)), A_CANT, 0);
        kvd_class_addmethod(c, KVD_METHOD(length_eval64), "evalfloat64", A_CANT, 0);
        kvd_functor_setup_class(c, "bench", "length");
        kvd_class_register(c);
        kvd_functor_new_object_with_interface(&object, &fi, nullptr, gensym("bench.length"));
    }
};

Setup &setup() {
    static Setup s;
    return s;
}

void BM_DirectCall(benchmark::State &state) {
    Setup &s = setup();
    double c[3] = {0.25, 0.5, 0.75};
    for (auto _ : state) {
        benchmark::DoNotOptimize(c);
        benchmark::DoNotOptimize(length_eval64(s.object, 3, c));
    }
}

void BM_InterfaceCall(benchmark::State &state) {
    Setup &s = setup();
    double c[3] = {0.25, 0.5, 0.75};
    for (auto _ : state) {
        benchmark::DoNotOptimize(c);
        benchmark::DoNotOptimize(s.fi->evalfloat64(s.object, 3, c));
    }
}

// The class has no 16.16 method: its "evalfixed" is the default converting evaluator.
void BM_DefaultFixedEvaluator(benchmark::State &state) {
    Setup &s = setup();
    int32_t c[3] = {16384, 32768, 49152};
    for (auto _ : state) {
        benchmark::DoNotOptimize(c);
        benchmark::DoNotOptimize(s.fi->evalfixed(s.object, 3, c));
    }
}

struct Spline {
    double basis[16];
    int32_t step = 0;
    double knots[8] = {0.3, -1.7, 2.25, 0.125, 3.5, -0.75, 1.0, 2.0};
    Spline() { kvd_cubicspline_fillbasis_float64(gensym("catmullrom"), basis, &step); }
};

void BM_SplineSegmentEvaluator(benchmark::State &state) {
    Spline s;
    double x = 0;
    for (auto _ : state) {
        x = x < 0.99 ? x + 0.0137 : 0;
        benchmark::DoNotOptimize(kvd_cubicspline_general_eval_float64(x, s.step, 8, s.knots, s.basis));
    }
}

// The same segment choice and rows, written inline.
void BM_SplineInlineBaseline(benchmark::State &state) {
    Spline s;
    double x = 0;
    for (auto _ : state) {
        x = x < 0.99 ? x + 0.0137 : 0;
        const int32_t segs = (8 - 4) / s.step + 1;
        const double t = segs * x;
        int32_t i = int32_t(t);
        if (i > segs - 1) i = segs - 1;
        const double f = t - i;
        const double *p = s.knots + i * s.step;
        const double *b = s.basis;
        double c[4];
        for (int r = 0; r < 4; r++)
            c[r] = std::fma(b[4 * r + 3], p[3], std::fma(b[4 * r + 2], p[2], std::fma(b[4 * r + 1], p[1], b[4 * r] * p[0])));
        benchmark::DoNotOptimize(std::fma(std::fma(std::fma(c[0], f, c[1]), f, c[2]), f, c[3]));
    }
}

}  // namespace

BENCHMARK(BM_DirectCall);
BENCHMARK(BM_InterfaceCall);
BENCHMARK(BM_DefaultFixedEvaluator);
BENCHMARK(BM_SplineInlineBaseline);
BENCHMARK(BM_SplineSegmentEvaluator);

BENCHMARK_MAIN();
