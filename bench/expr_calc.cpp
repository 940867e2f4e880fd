// The expression operator's "matrix_calc" of in[0]*0.5+in[1]*0.5 over 1920 x 1080 frames of 4
// float32 planes, 8 workers, against the same result made by the element-wise operator ("*" of
// each input with a one-cell 0.5 matrix, then "+" of the products: three "matrix_calc" calls)
// and against a plain loop over the same rows split over 8 threads. The three outputs are
// compared bit for bit once, before anything is timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

#include "kvd_expr.h"
#include "kvd_linklist.h"
#include "kvd_matrix.h"
#include "kvd_object.h"
#include "kvd_parallel.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"
#include "streamers.h"

namespace {

// Averages two frames in three ways and times each: one expression object, three calls of
// element-wise operators, and a hand-written loop on a thread pool. A single shared set of
// matrices, operator objects and lists is built on first use. Its constructor also runs every way
// once and aborts if the results differ in any bit, so no timing starts on unequal work.
constexpr long kWidth = 1920, kHeight = 1080, kPlanes = 4;
constexpr const char *kExpression = "in[0]*0.5+in[1]*0.5";

// Uses a symbol that the library fills in, so initialize() has to run before the first call.
kvd_matrix *frame(long planes, long w, long h) {
    kvd_matrix_info in;
    kvd_matrix_info_default(&in);
    in.type = _kvd_sym_float32;
    in.planecount = planes;
    in.dim[0] = w;
    in.dim[1] = h;
    return kvd_matrix_new(&in);
}

kvd_linklist *list(std::initializer_list<void *> items) {
    kvd_linklist *l = kvd_linklist_new();
    // Marks the items as not owned by the list. Matrices sit in several lists at once, for example
    // a in both expr_in and mult1_in.
    linklist_flags(l, ZAV_OBEX_NOT_OWNED);
    for (void *m : items) kvd_linklist_append(l, m);
    return l;
}

void *op_object(const char *name) {
    void *op = kvd_object_new(gensym("kvd_op"));
    zav_symbol *s = gensym(name);
    // The attribute takes an array of symbols. One entry is given here for all four planes.
    object_attr_setsym_array(op, gensym("op"), 1, &s);
    return op;
}

struct Frames {
    // t1 and t2 hold the halved inputs between the multiplications and the addition.
    kvd_matrix *a, *b, *half, *t1, *t2;
    kvd_matrix *by_expr, *by_op, *by_loop;
    void *expr, *mult, *add;
    kvd_linklist *expr_in, *mult1_in, *mult2_in, *add_in;
    kvd_linklist *expr_out, *t1_out, *t2_out, *op_out;

    Frames() {
        // Must come first, since the matrices and objects below use the library's symbols and
        // classes.
        initialize();
        kvd_parallel_enable_set(1);
        kvd_parallel_threads_set(8);
        // The frames have 1920 * 1080 = 2,073,600 cells, far above this threshold.
        kvd_parallel_thresh_set(10000);
        a = frame(kPlanes, kWidth, kHeight);
        b = frame(kPlanes, kWidth, kHeight);
        std::mt19937 gen(5);
        for (kvd_matrix *m : {a, b})
            for (long i = 0; i + 4 <= m->info.size; i += 4) {
                // Values are whole multiples of 1/1024 between -97.65625 and 97.65625, for example
                // 1536 / 1024 = 1.5. Halving and adding them is exact in float32, so the bitwise
                // comparison below holds even if one way fuses multiply and add and another does
                // not.
                const float v = float(int(gen() % 200001) - 100000) / 1024.0f;
                std::memcpy(m->data + i, &v, 4);
            }
        // A single cell of one plane, used as the constant factor for whole four-plane frames.
        half = frame(1, 1, 1);
        const float h = 0.5f;
        std::memcpy(half->data, &h, 4);
        t1 = frame(kPlanes, kWidth, kHeight);
        t2 = frame(kPlanes, kWidth, kHeight);
        by_expr = frame(kPlanes, kWidth, kHeight);
        by_op = frame(kPlanes, kWidth, kHeight);
        by_loop = frame(kPlanes, kWidth, kHeight);

        expr = kvd_object_new(_kvd_sym_kvd_expr);
        zav_atom text;
        atom_setsym(&text, gensym(kExpression));
        object_attr_setvalueof(expr, _kvd_sym_expr, 1, &text);
        mult = op_object("*");
        add = op_object("+");
        expr_in = list({a, b});
        mult1_in = list({a, half});
        mult2_in = list({b, half});
        add_in = list({t1, t2});
        expr_out = list({by_expr});
        t1_out = list({t1});
        t2_out = list({t2});
        op_out = list({by_op});

        // Each way has to fill its own output before the comparison. These first runs also keep
        // one-time work, such as starting the thread pool, out of the timings.
        by_expression();
        by_operator();
        by_plain_loop();
        const size_t bytes = size_t(by_expr->info.size);
        if (std::memcmp(by_expr->data, by_op->data, bytes) || std::memcmp(by_expr->data, by_loop->data, bytes)) {
            std::fprintf(stderr, "the three outputs differ\n");
            std::abort();
        }
    }

    void by_expression() { kvd_object_method(expr, _kvd_sym_matrix_calc, expr_in, expr_out); }
    // The order matters: the addition reads t1 and t2, which the two multiplications write.
    void by_operator() {
        kvd_object_method(mult, _kvd_sym_matrix_calc, mult1_in, t1_out);
        kvd_object_method(mult, _kvd_sym_matrix_calc, mult2_in, t2_out);
        kvd_object_method(add, _kvd_sym_matrix_calc, add_in, op_out);
    }
    void by_plain_loop();
    // Two inputs and one output. The operator way also writes and rereads t1 and t2, but it
    // reports the same figure so that the rates compare equal results.
    long bytes() const { return a->info.size * 3; }
};

// Rows have no padding at 1920 cells of 4 float32 planes: the frame is one run of floats.
KVD_BENCH_VECTORIZE void blend(const float *__restrict a, const float *__restrict b, float *__restrict o, long n) {
    // __restrict promises that the output overlaps neither input, which lets the loop be
    // vectorized without overlap checks.
    for (long i = 0; i < n; i++) o[i] = a[i] * 0.5f + b[i] * 0.5f;
}

void Frames::by_plain_loop() {
    // Static, so the threads are created once and reused by later calls.
    static kvd_bench::Streamers pool;
    // The stride is in bytes, so it is divided down to floats: 30,720 / 4 = 7,680 per row.
    const long rows = kHeight, row = by_loop->info.dimstride[1] / long(sizeof(float));
    const float *pa = reinterpret_cast<const float *>(a->data), *pb = reinterpret_cast<const float *>(b->data);
    float *po = reinterpret_cast<float *>(by_loop->data);
    const std::function<void(int)> job = [=](int part) {
        // Multiplying before dividing makes each part start where the previous one ends, so no row
        // is lost or done twice. With 8 threads, part 3 covers rows 405 to 539.
        const long first = rows * part / kvd_bench::Streamers::kThreads;
        const long last = rows * (part + 1) / kvd_bench::Streamers::kThreads;
        blend(pa + first * row, pb + first * row, po + first * row, (last - first) * row);
    };
    pool.run(job);
}

Frames &frames() {
    static Frames f;
    return f;
}

void BM_ExprCalc_8Workers(benchmark::State &state) {
    // Fetched before the loop, so building the frames and comparing the outputs is not timed.
    Frames &f = frames();
    for (auto _ : state) {
        f.by_expression();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.bytes());
}

void BM_OpThreeCalls_8Workers(benchmark::State &state) {
    Frames &f = frames();
    for (auto _ : state) {
        f.by_operator();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.bytes());
}

void BM_PlainLoop_8Threads(benchmark::State &state) {
    Frames &f = frames();
    for (auto _ : state) {
        f.by_plain_loop();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.bytes());
}

}  // namespace

// Wall-clock time is needed because most of the work runs on other threads, which the calling
// thread's processor time would not include.
BENCHMARK(BM_ExprCalc_8Workers)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OpThreeCalls_8Workers)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlainLoop_8Threads)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
