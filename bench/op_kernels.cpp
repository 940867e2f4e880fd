// Vector kernels on a 1920 x 1080 frame of 4 planes, one call per row as the element-wise
// operator makes them, against OpenCV's add and multiply of the same frame on one thread:
// saturating char sums, float32 sums and products.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kvd_op_kernels.h"

#ifdef KVD_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

// Each pass makes 1080 kernel calls of 7,680 elements, 8,294,400 in all.
constexpr long kWidth = 1920, kHeight = 1080, kPlanes = 4;
constexpr long kRow = kWidth * kPlanes;
constexpr long kCells = kRow * kHeight;

// The rows follow each other without padding, so row y starts at element y * kRow.
template <class T> struct Frame {
    std::vector<T> a, b, out;
    Frame() : a(kCells), b(kCells), out(kCells) {
        std::mt19937 gen(5);
        for (long i = 0; i < kCells; ++i) {
            if constexpr (sizeof(T) == 1) {
                a[i] = T(gen());
                b[i] = T(gen());
            } else {
                // Multiples of 1/64 from -156.25 to 156.234375, which both inputs hold exactly.
                // Nonzero products are at least 1/4096 in size, so neither overflow nor denormals
                // affect the timing.
                a[i] = T(int(gen() % 20000) - 10000) / T(64);
                b[i] = T(int(gen() % 20000) - 10000) / T(64);
            }
        }
    }
};

// The machine is shared and memory-bound runs are noisy: compare the fastest repetitions
// (run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true).
double fastest(const std::vector<double> &v) {
    // With no values the answer is 0.0, as there is no v[0] to start from.
    double m = v.empty() ? 0.0 : v[0];
    for (double x : v) m = x < m ? x : m;
    return m;
}

// The "min" statistic is taken over repetitions, so it shows up only when a run has more than one.
#define KVD_BENCH_(fn) \
    BENCHMARK(fn)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest)

// One frame per element type, filled on the first call, before any timed loop. The float sums and
// products, and OpenCV's, share the same inputs.
template <class T> Frame<T> &frame() {
    static Frame<T> f;
    return f;
}

// T must be the element type that fn works on, since the descriptors hold only a pointer and a
// stride.
template <class T> void run_rows(benchmark::State &state, kvd_op_vector_fn fn) {
    Frame<T> &f = frame<T>();
    for (auto _ : state) {
        for (long y = 0; y < kHeight; ++y) {
            kvd_op_vecdesc a{f.a.data() + y * kRow, 1}, b{f.b.data() + y * kRow, 1},
                o{f.out.data() + y * kRow, 1};
            fn(kRow, nullptr, &a, &b, &o);
        }
        benchmark::DoNotOptimize(f.out.data());
        benchmark::ClobberMemory();
    }
    // Two inputs read and one output written: 24,883,200 bytes per pass for char and 99,532,800
    // for float32.
    state.SetBytesProcessed(int64_t(state.iterations()) * kCells * int64_t(sizeof(T)) * 3);
}

void BM_Kvd_AddsChar(benchmark::State &state) {
    run_rows<uint8_t>(state, kvd_op_vector_adds_char);
}
void BM_Kvd_AddFloat32(benchmark::State &state) {
    run_rows<float>(state, kvd_op_vector_add_float32);
}
void BM_Kvd_MultFloat32(benchmark::State &state) {
    run_rows<float>(state, kvd_op_vector_mult_float32);
}
KVD_BENCH_(BM_Kvd_AddsChar);
KVD_BENCH_(BM_Kvd_AddFloat32);
KVD_BENCH_(BM_Kvd_MultFloat32);

#ifdef KVD_HAVE_OPENCV
// The headers wrap the vectors without copying. As o already has the right size and type, OpenCV
// writes into f.out rather than into a new buffer.
template <class T, class Op> void run_cv(benchmark::State &state, int type, Op op) {
    cv::setNumThreads(1);
    Frame<T> &f = frame<T>();
    cv::Mat a(kHeight, kWidth, type, f.a.data()), b(kHeight, kWidth, type, f.b.data()),
        o(kHeight, kWidth, type, f.out.data());
    for (auto _ : state) {
        op(a, b, o);
        benchmark::DoNotOptimize(f.out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kCells * int64_t(sizeof(T)) * 3);
}

// cv::add saturates 8-bit sums, so 200 + 100 gives 255, which makes it a like-for-like baseline
// for the saturating char kernel.
void BM_Cv_AddChar(benchmark::State &state) {
    run_cv<uint8_t>(state, CV_8UC4, [](cv::Mat &a, cv::Mat &b, cv::Mat &o) { cv::add(a, b, o); });
}
void BM_Cv_AddFloat32(benchmark::State &state) {
    run_cv<float>(state, CV_32FC4, [](cv::Mat &a, cv::Mat &b, cv::Mat &o) { cv::add(a, b, o); });
}
void BM_Cv_MultiplyFloat32(benchmark::State &state) {
    run_cv<float>(state, CV_32FC4,
                  [](cv::Mat &a, cv::Mat &b, cv::Mat &o) { cv::multiply(a, b, o); });
}
KVD_BENCH_(BM_Cv_AddChar);
KVD_BENCH_(BM_Cv_AddFloat32);
KVD_BENCH_(BM_Cv_MultiplyFloat32);
#endif

}  // namespace

BENCHMARK_MAIN();
