// The parallel calculator as a user runs it (parallel on, 8 workers, threshold 10,000 cells):
//   - an empty split over 8 workers (the fork-join cost alone);
//   - the element-wise "+" on 4-plane char and float32 frames from 100 x 100 to 3840 x 2160, with
//     the default settings, with parallel processing off, against OpenCV's add on one thread and
//     against the hand-written 8-thread streaming loop (streamers.h);
//   - the cost of an idle calculator: the process's processor time over one second of nothing
//     after a burst of splits, in percent of one core (counter "idle_cpu_percent").
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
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

constexpr long kPlanes = 4;

void defaults() {
    kvd_parallel_enable_set(1);
    kvd_parallel_threads_set(8);
    kvd_parallel_thresh_set(10000);
}

// Two filled inputs, an output, the lists a box hands over and a "+" operator.
struct Frame {
    kvd_matrix *a, *b, *o;
    kvd_linklist *ins, *outs;
    kvd_op *op;
    long w, h;

    Frame(zav_symbol *type, long width, long height) : w(width), h(height) {
        initialize();
        kvd_matrix_info in;
        kvd_matrix_info_default(&in);
        in.type = type;
        in.planecount = kPlanes;
        in.dim[0] = w;
        in.dim[1] = h;
        a = kvd_matrix_new(&in);
        b = kvd_matrix_new(&in);
        o = kvd_matrix_new(&in);
        std::mt19937 gen(11);
        const bool floats = type == _kvd_sym_float32;
        for (kvd_matrix *m : {a, b})
            for (long i = 0; i + 4 <= m->info.size; i += floats ? 4 : 1) {
                if (floats) {
                    const float v = float(int(gen() % 20000) - 10000) / 64.0f;
                    std::memcpy(m->data + i, &v, 4);
                } else {
                    m->data[i] = char(gen());
                }
            }
        ins = kvd_linklist_new();
        outs = kvd_linklist_new();
        linklist_flags(ins, ZAV_OBEX_NOT_OWNED);
        linklist_flags(outs, ZAV_OBEX_NOT_OWNED);
        linklist_append(ins, a);
        linklist_append(ins, b);
        linklist_append(outs, o);
        op = static_cast<kvd_op *>(kvd_object_new(gensym("kvd_op")));
        zav_symbol *plus = gensym("+");
        object_attr_setsym_array(op, gensym("op"), 1, &plus);
    }
    long bytes() const { return a->info.size * 3; }
};

Frame &frame(zav_symbol *type, long w, long h) {
    // Made once per shape and kept: the benchmarks of one shape share its matrices.
    static std::vector<std::unique_ptr<Frame>> made;
    for (auto &f : made)
        if (f->a->info.type == type && f->w == w && f->h == h) return *f;
    made.push_back(std::make_unique<Frame>(type, w, h));
    return *made.back();
}

void run_calc(benchmark::State &state, Frame &f, bool parallel) {
    defaults();
    kvd_parallel_enable_set(parallel ? 1 : 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kvd_object_method(f.op, _kvd_sym_matrix_calc, f.ins, f.outs));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.bytes());
}

#ifdef KVD_HAVE_OPENCV
void run_cv(benchmark::State &state, Frame &f) {
    cv::setNumThreads(1);
    const int t = f.a->info.type == _kvd_sym_float32 ? CV_32FC4 : CV_8UC4;
    cv::Mat a(int(f.h), int(f.w), t, f.a->data, size_t(f.a->info.dimstride[1]));
    cv::Mat b(int(f.h), int(f.w), t, f.b->data, size_t(f.b->info.dimstride[1]));
    cv::Mat o(int(f.h), int(f.w), t, f.o->data, size_t(f.o->info.dimstride[1]));
    for (auto _ : state) {
        cv::add(a, b, o);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.bytes());
}
#endif

// The streaming loop over the same bytes; char as a plain wrapping sum (memory traffic, not the
// saturation, is what it measures).
template <class T> void run_streaming(benchmark::State &state, Frame &f) {
    static kvd_bench::Streamers pool;
    const long n = f.a->info.size / long(sizeof(T));
    const T *a = reinterpret_cast<const T *>(f.a->data);
    const T *b = reinterpret_cast<const T *>(f.b->data);
    T *o = reinterpret_cast<T *>(f.o->data);
    const std::function<void(int)> job = [a, b, o, n](int part) {
        const long begin = n * part / kvd_bench::Streamers::kThreads;
        const long end = n * (part + 1) / kvd_bench::Streamers::kThreads;
        kvd_bench::stream(a + begin, b + begin, o + begin, end - begin, [](T x, T y) { return T(x + y); });
    };
    for (auto _ : state) {
        pool.run(job);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.bytes());
}

// ---- the fork-join cost ----

void nothing(void *, long, long *, long, kvd_matrix_info *, char *, kvd_parallel_piece *) {}

// A region that splits over 8 workers, whose pieces do nothing.
long empty_split() {
    initialize();
    static long dim[KVD_MATRIX_MAXDIMCOUNT] = {1000, 100};
    static kvd_matrix_info info = [] {
        kvd_matrix_info in;
        kvd_matrix_info_default(&in);
        return in;
    }();
    static char cell[16];
    return kvd_parallel_ndim_simplecalc1(KVD_PARALLEL_CALC(nothing), nullptr, 2, dim, 1, &info, cell, 0);
}

void BM_Split_Empty(benchmark::State &state) {
    defaults();
    empty_split();  // the pool threads start here, not in the measurement
    for (auto _ : state) benchmark::DoNotOptimize(empty_split());
}

// ---- an idle calculator ----

double process_seconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

void BM_Idle_AfterBurst(benchmark::State &state) {
    defaults();
    double percent = 0;
    for (auto _ : state) {
        for (int i = 0; i < 2000; i++) empty_split();
        const double before = process_seconds();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        percent = 100.0 * (process_seconds() - before);
    }
    state.counters["idle_cpu_percent"] = percent;
}

void register_all() {
    benchmark::RegisterBenchmark("BM_Split_Empty", BM_Split_Empty)->Unit(benchmark::kMicrosecond)->UseRealTime();
    struct Shape {
        long w, h;
    };
    const Shape shapes[] = {{100, 100}, {320, 240}, {640, 480}, {1920, 1080}, {3840, 2160}};
    const std::pair<const char *, zav_symbol **> types[] = {{"char", &_kvd_sym_char}, {"float32", &_kvd_sym_float32}};
    for (const auto &[tname, tsym] : types) {
        for (const Shape &s : shapes) {
            const std::string at = std::string(tname) + "/" + std::to_string(s.w) + "x" + std::to_string(s.h);
            zav_symbol **type = tsym;
            const long w = s.w, h = s.h;
            benchmark::RegisterBenchmark(("BM_Add_Default/" + at).c_str(),
                                         [=](benchmark::State &st) { run_calc(st, frame(*type, w, h), true); })
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("BM_Add_ParallelOff/" + at).c_str(),
                                         [=](benchmark::State &st) { run_calc(st, frame(*type, w, h), false); })
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
#ifdef KVD_HAVE_OPENCV
            benchmark::RegisterBenchmark(("BM_Add_CvOneThread/" + at).c_str(),
                                         [=](benchmark::State &st) { run_cv(st, frame(*type, w, h)); })
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
#endif
            if (w >= 1920) {
                benchmark::RegisterBenchmark(("BM_Add_Stream8/" + at).c_str(), [=](benchmark::State &st) {
                    if (*type == _kvd_sym_float32) run_streaming<float>(st, frame(*type, w, h));
                    else run_streaming<uint8_t>(st, frame(*type, w, h));
                })->Unit(benchmark::kMicrosecond)->UseRealTime();
            }
        }
    }
    benchmark::RegisterBenchmark("BM_Idle_AfterBurst", BM_Idle_AfterBurst)->Iterations(1)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char **argv) {
    initialize();
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
