// The functor operators on full frames, each against a baseline in the same run:
//   - the evaluate operator's generator path, 1920 x 1080 x 4 float32, 1 worker, against a plain
//     loop that forms the same coordinates, calls the same interface entry and stores (limit
//     1.2x); the same with 8 workers (at least 5x faster than with 1);
//   - the regular sampler, 1920 x 1080 x 2 float32, 1 worker, against std::fill of the same bytes
//     (limit 2x).
// The functor is a class of this benchmark: the euclidean length of its coordinates.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/functor_bench.h"
#include "kvd_functor_ops.h"
#include "kvd_linklist.h"
#include "kvd_matrix.h"
#include "kvd_object.h"
#include "kvd_parallel.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"

namespace {

using kvdbench::frame;
using kvdbench::kHeight;
using kvdbench::kWidth;
using kvdbench::Lists;
using kvdbench::pin_workers;

struct Length {
    kvd_object_header ob;
};

float length_eval32(void *, long count, const float *c) {
    float s = 0;
    for (long i = 0; i < count; i++) s += c[i] * c[i];
    return std::sqrt(s);
}
double length_eval64(void *, long count, const double *c) {
    double s = 0;
    for (long i = 0; i < count; i++) s += c[i] * c[i];
    return std::sqrt(s);
}

void register_length() {
    static bool done = [] {
        initialize();
        void *c = kvd_class_new("kvd_functor_bench_length", nullptr, nullptr, long(sizeof(Length)), A_CANT, 0);
        kvd_class_addmethod(c, KVD_METHOD(length_eval32), "evalfloat32", A_CANT, 0);
        kvd_class_addmethod(c, KVD_METHOD(length_eval64), "evalfloat64", A_CANT, 0);
        kvd_functor_setup_class(c, "bench", "length");
        kvd_class_register(c);
        return true;
    }();
    (void)done;
}

// The evaluate operator on a float32 frame of 4 planes with the default grid and plane offsets.
struct Generator {
    kvd_functor_evaluate *op;
    kvd_matrix *in, *out;
    Generator() {
        register_length();
        op = static_cast<kvd_functor_evaluate *>(kvd_object_new(gensym("kvd_functor_evaluate")));
        zav_atom a;
        atom_setsym(&a, gensym("bench.length"));
        kvd_functor_evaluate_setattr_classname(op, nullptr, 1, &a);
        in = frame(1);
        kvd_matrix_freedata(in);
        out = frame(4);
    }
    ~Generator() {
        kvd_object_free(op);
        kvd_object_free(in);
        kvd_object_free(out);
    }
};

void run_generator(benchmark::State &state, long workers) {
    Generator g;
    pin_workers(workers);
    Lists l(g.in, g.out);
    for (auto _ : state) {
        kvd_functor_evaluate_recalc(g.op);
        kvd_functor_evaluate_matrix_calc(g.op, l.in, l.out);
        benchmark::ClobberMemory();
    }
    pin_workers(0);
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

void BM_GeneratorOperator1Worker(benchmark::State &state) { run_generator(state, 1); }
void BM_GeneratorOperator8Workers(benchmark::State &state) { run_generator(state, 8); }

// The same coordinates (the walk along each dimension, each plane's offsets), the same entry and
// the same store, written as one loop over the frame.
void BM_GeneratorPlainLoop(benchmark::State &state) {
    Generator g;
    const kvd_functor_interface *fi = g.op->functor.interface;
    void *o = g.op->functor.object;
    const long planes = 4;
    float start[2], step[2], table[4][2], weight[4];
    for (long i = 0; i < 2; i++) {
        start[i] = float(g.op->offset[i] + double(float(g.op->origin[i])));
        step[i] = float(g.op->scale[i] / double((i == 0 ? kWidth : kHeight) - 1));
    }
    for (long p = 0; p < planes; p++) {
        for (long i = 0; i < 2; i++) table[p][i] = float(g.op->table[i][p]);
        weight[p] = float(g.op->weight[p]);
    }
    std::vector<float> out(size_t(kWidth * kHeight * planes));
    for (auto _ : state) {
        float *cell = out.data();
        float c1 = start[1];
        for (long y = 0; y < kHeight; y++, c1 += step[1]) {
            float c0 = start[0];
            for (long x = 0; x < kWidth; x++, c0 += step[0], cell += planes)
                for (long p = 0; p < planes; p++) {
                    const float pt[2] = {c0 + table[p][0], c1 + table[p][1]};
                    cell[p] = fi->evalfloat32(o, 2, pt) * weight[p];
                }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

void BM_SamplerOperator(benchmark::State &state) {
    initialize();
    auto *op = static_cast<kvd_functor_sampler_regular *>(kvd_object_new(gensym("kvd_functor_sampler_regular")));
    zav_atom s[2];
    atom_setfloat(&s[0], 1);
    atom_setfloat(&s[1], 1);
    kvd_functor_sampler_regular_setattr_scale(op, nullptr, 2, s);
    kvd_matrix *out = frame(2);
    pin_workers(1);
    Lists l(nullptr, out);
    for (auto _ : state) {
        kvd_functor_sampler_regular_recalc(op);
        kvd_functor_sampler_regular_matrix_calc(op, l.in, l.out);
        benchmark::ClobberMemory();
    }
    pin_workers(0);
    state.SetBytesProcessed(int64_t(state.iterations()) * out->info.size);
    kvd_object_free(op);
    kvd_object_free(out);
}

void BM_SamplerPlainFill(benchmark::State &state) {
    initialize();
    kvd_matrix *out = frame(2);
    auto *data = reinterpret_cast<float *>(out->data);
    const size_t n = size_t(out->info.size) / sizeof(float);
    for (auto _ : state) {
        std::fill_n(data, n, 0.5f);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * out->info.size);
    kvd_object_free(out);
}

}  // namespace

BENCHMARK(BM_GeneratorPlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GeneratorOperator1Worker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GeneratorOperator8Workers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SamplerPlainFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SamplerOperator)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
