// The element-wise operator's whole "matrix_calc" (lists, locks, lookups, planning, walker and
// kernels) on 1920 x 1080 frames of 4 planes: saturating char "+", float32 "+" and "*".
//   - parallel processing off, against OpenCV's add / multiply on one thread;
//   - 8 workers, against a streaming baseline of 8 threads (7 kept waiting plus the caller, as the
//     calculator runs them) that read two buffers and write a third of the same size (for char a
//     plain wrapping sum: the baseline measures memory traffic, not the saturation);
//   - a 64 x 64 x 4 char "+", below the split threshold, against the kernel alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "kvd_linklist.h"
#include "kvd_matrix.h"
#include "kvd_object.h"
#include "kvd_op.h"
#include "kvd_parallel.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"
#include "streamers.h"

#ifdef KVD_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

// One frame is 1920 * 1080 = 2,073,600 cells of 4 planes, or 8,294,400 elements.
constexpr long kWidth = 1920, kHeight = 1080, kPlanes = 4;

// Sets the type, the planes and the first two sizes; the other fields keep what
// kvd_matrix_info_default puts there.
kvd_matrix *new_matrix(zav_symbol *type, long w, long h) {
    kvd_matrix_info in;
    kvd_matrix_info_default(&in);
    in.type = type;
    in.planecount = kPlanes;
    in.dim[0] = w;
    in.dim[1] = h;
    return kvd_matrix_new(&in);
}

// Two filled inputs, an output, the lists that a box would hand over, and an operator.
struct Calc {
    // The instances are function statics (see frame and small), so the matrices, lists and
    // operator stay in use across benchmarks until the process ends.
    kvd_matrix *a, *b, *o;
    kvd_linklist *ins, *outs;
    kvd_op *op;

    Calc(zav_symbol *type, const char *opname, long w, long h) {
        initialize();
        a = new_matrix(type, w, h);
        b = new_matrix(type, w, h);
        o = new_matrix(type, w, h);
        // The fixed seed gives the same data in every run. One generator fills a and then b, so
        // the two inputs differ.
        std::mt19937 gen(7);
        for (kvd_matrix *m : {a, b}) {
            const bool is_float = type == _kvd_sym_float32;
            // Here i is a byte offset: it moves by 4 for float32 and by 1 for char, and the bound
            // keeps the 4-byte memcpy inside the buffer.
            for (long i = 0; i + 4 <= m->info.size; i += is_float ? 4 : 1) {
                if (is_float) {
                    // The values are multiples of 1/64 from -10000 / 64 = -156.25 to 9999 / 64 =
                    // 156.234375, which float32 holds exactly, so there are no NaNs, infinities or
                    // denormals to distort the timing.
                    const float v = float(int(gen() % 20000) - 10000) / 64.0f;
                    memcpy(m->data + i, &v, 4);
                } else {
                    m->data[i] = char(gen());
                }
            }
        }
        ins = kvd_linklist_new();
        outs = kvd_linklist_new();
        // The lists only refer to the matrices, whose pointers stay in a, b and o, where the
        // baselines use them directly.
        linklist_flags(ins, ZAV_OBEX_NOT_OWNED);
        linklist_flags(outs, ZAV_OBEX_NOT_OWNED);
        linklist_append(ins, a);
        linklist_append(ins, b);
        linklist_append(outs, o);
        op = static_cast<kvd_op *>(kvd_object_new(gensym("kvd_op")));
        zav_symbol *s = gensym(opname);
        object_attr_setsym_array(op, gensym("op"), 1, &s);
    }
    // Counts two inputs read and one output written, all of the same size. Every benchmark here
    // reports this figure, so their bytes per second can be compared.
    long bytes() const { return a->info.size * 3; }
};

// The first call builds all three operators with their matrices, whichever one is asked for. That
// happens before the caller's timed loop starts. For char the name is not looked at; for float32
// its first character picks "+" or "*".
Calc &frame(zav_symbol *type, const char *opname) {
    static Calc adds_char(_kvd_sym_char, "+", kWidth, kHeight);
    static Calc add_f32(_kvd_sym_float32, "+", kWidth, kHeight);
    static Calc mult_f32(_kvd_sym_float32, "*", kWidth, kHeight);
    if (type == _kvd_sym_char) return adds_char;
    return opname[0] == '+' ? add_f32 : mult_f32;
}

// The parallel settings are global to the library, so each benchmark sets all three before its
// loop and does not depend on which one ran before. The threshold counts cells, not plane values:
// a full frame has 2,073,600 and is above 10000, while the 64 x 64 frame has 4,096 and stays
// below, although it holds 16,384 values.
void run_calc(benchmark::State &state, Calc &c, long parallel, long threads) {
    kvd_parallel_enable_set(parallel);
    kvd_parallel_threads_set(threads);
    kvd_parallel_thresh_set(10000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kvd_object_method(c.op, _kvd_sym_matrix_calc, c.ins, c.outs));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * c.bytes());
}

void BM_OpCalc_AddsChar_Single(benchmark::State &s) { run_calc(s, frame(_kvd_sym_char, "+"), 0, 0); }
void BM_OpCalc_AddFloat32_Single(benchmark::State &s) { run_calc(s, frame(_kvd_sym_float32, "+"), 0, 0); }
void BM_OpCalc_MultFloat32_Single(benchmark::State &s) { run_calc(s, frame(_kvd_sym_float32, "*"), 0, 0); }
void BM_OpCalc_AddsChar_8Workers(benchmark::State &s) { run_calc(s, frame(_kvd_sym_char, "+"), 1, 8); }
void BM_OpCalc_AddFloat32_8Workers(benchmark::State &s) { run_calc(s, frame(_kvd_sym_float32, "+"), 1, 8); }
void BM_OpCalc_MultFloat32_8Workers(benchmark::State &s) { run_calc(s, frame(_kvd_sym_float32, "*"), 1, 8); }

#ifdef KVD_HAVE_OPENCV
// The cv::Mat headers wrap the buffers of c without copying, so OpenCV works on the same memory as
// the operator. The 4 channels of cvtype stand for the 4 planes, and the step is the row stride in
// bytes.
void run_cv(benchmark::State &state, Calc &c, int cvtype, bool mult) {
    cv::setNumThreads(1);
    cv::Mat a(kHeight, kWidth, cvtype, c.a->data, size_t(c.a->info.dimstride[1]));
    cv::Mat b(kHeight, kWidth, cvtype, c.b->data, size_t(c.b->info.dimstride[1]));
    // This header already has the size and type of the result, so OpenCV writes into c.o instead
    // of allocating a new output.
    cv::Mat o(kHeight, kWidth, cvtype, c.o->data, size_t(c.o->info.dimstride[1]));
    for (auto _ : state) {
        if (mult)
            cv::multiply(a, b, o);
        else
            cv::add(a, b, o);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * c.bytes());
}
void BM_Cv_AddChar(benchmark::State &s) { run_cv(s, frame(_kvd_sym_char, "+"), CV_8UC4, false); }
void BM_Cv_AddFloat32(benchmark::State &s) { run_cv(s, frame(_kvd_sym_float32, "+"), CV_32FC4, false); }
void BM_Cv_MultiplyFloat32(benchmark::State &s) { run_cv(s, frame(_kvd_sym_float32, "*"), CV_32FC4, true); }
#endif

// ---- the streaming baseline (streamers.h) ----

using kvd_bench::Streamers;
using kvd_bench::stream;

// The pool is static per instantiation, and each lambda is a type of its own, so every streaming
// benchmark keeps its own pool between calls.
template <class T, class Op> void run_streaming(benchmark::State &state, Calc &c, Op op) {
    static Streamers pool;
    const long n = c.a->info.size / long(sizeof(T));
    const T *a = reinterpret_cast<const T *>(c.a->data);
    const T *b = reinterpret_cast<const T *>(c.b->data);
    T *o = reinterpret_cast<T *>(c.o->data);
    // Built once before the timed loop, so that making the std::function is not part of the
    // measurement.
    const std::function<void(int)> job = [a, b, o, n, op](int part) {
        // Multiplying before dividing makes each part begin where the one before it ends, also
        // when n does not divide evenly: with n = 10 and 8 parts, part 3 covers 3 to 5 and part 4
        // covers 5 to 6.
        const long begin = n * part / Streamers::kThreads, end = n * (part + 1) / Streamers::kThreads;
        stream(a + begin, b + begin, o + begin, end - begin, op);
    };
    for (auto _ : state) {
        pool.run(job);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * c.bytes());
}

void BM_Stream8_AddsChar(benchmark::State &s) {
    // The sum is computed as int and cut to 8 bits, so 200 + 100 gives 44, where the saturating
    // kernel gives 255.
    run_streaming<uint8_t>(s, frame(_kvd_sym_char, "+"),
                           [](uint8_t x, uint8_t y) { return uint8_t(x + y); });
}
void BM_Stream8_AddFloat32(benchmark::State &s) {
    run_streaming<float>(s, frame(_kvd_sym_float32, "+"), [](float x, float y) { return x + y; });
}
void BM_Stream8_MultFloat32(benchmark::State &s) {
    run_streaming<float>(s, frame(_kvd_sym_float32, "*"), [](float x, float y) { return x * y; });
}

// ---- a small frame below the threshold: the whole call against the kernel alone ----

Calc &small() {
    static Calc c(_kvd_sym_char, "+", 64, 64);
    return c;
}

// Parallel processing is on with 8 workers, so the time includes finding out that the frame is too
// small to split.
void BM_Small_OpCalc_AddsChar(benchmark::State &s) { run_calc(s, small(), 1, 8); }

void BM_Small_Kernel_AddsChar(benchmark::State &state) {
    Calc &c = small();
    // The lookup stays outside the loop, so only the kernel itself is timed.
    kvd_op_vector_fn fn = kvd_op_sym2fn(gensym("+"), _kvd_sym_char);
    // All 16,384 values go through one call with stride 1, which treats the rows and planes as one
    // run of bytes.
    const long n = 64 * 64 * kPlanes;
    for (auto _ : state) {
        // The kernel gets the descriptors by pointer, so they are made anew for each call and each
        // pass starts from the beginning of the buffers.
        kvd_op_vecdesc a{c.a->data, 1}, b{c.b->data, 1}, o{c.o->data, 1};
        fn(n, nullptr, &a, &b, &o);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * c.bytes());
}

}  // namespace

BENCHMARK(BM_OpCalc_AddsChar_Single)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpCalc_AddFloat32_Single)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpCalc_MultFloat32_Single)->Unit(benchmark::kMicrosecond);
#ifdef KVD_HAVE_OPENCV
BENCHMARK(BM_Cv_AddChar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cv_AddFloat32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cv_MultiplyFloat32)->Unit(benchmark::kMicrosecond);
#endif
// By default the library goes by the processor time of the calling thread, which misses the work
// of the other threads; with more than one thread the wall clock is the fair measure.
BENCHMARK(BM_OpCalc_AddsChar_8Workers)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OpCalc_AddFloat32_8Workers)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OpCalc_MultFloat32_8Workers)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Stream8_AddsChar)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Stream8_AddFloat32)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Stream8_MultFloat32)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Small_OpCalc_AddsChar);
BENCHMARK(BM_Small_Kernel_AddsChar);

BENCHMARK_MAIN();
