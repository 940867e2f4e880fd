// Comparison and math-function kernels over a 1920x1080 frame of 4 planes, one kernel call per
// row (as the element-wise operator calls them), against OpenCV on one thread where it has the
// same operation: cv::compare (whose output is always an 8-bit mask, also for float input),
// cv::sqrt, cv::exp and cv::pow (the last two are approximations, so not a like-for-like baseline
// for the exact kernels), and against plain loops of the C library's functions.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "kvd_op_kernels_cmp.h"

#ifdef KVD_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

// A row is 1920 * 4 = 7,680 elements and the whole frame 8,294,400.
constexpr long kWidth = 1920, kHeight = 1080, kPlanes = 4;
constexpr long kRow = kWidth * kPlanes, kCells = kRow * kHeight;

// Two inputs and an output without padding between rows, so row y starts at element y * kRow. Rows
// is 1080 for the comparisons and 64 for the math functions.
template <class T, long Rows> struct frame {
    static constexpr long kCount = Rows * kRow;
    std::vector<T> a, b, out;
    frame() : a(kCount), b(kCount), out(kCount) {
        std::mt19937 gen(7);
        for (long i = 0; i < kCount; ++i) {
            if constexpr (sizeof(T) == 1) {
                a[i] = T(gen());
                // About one element in four copies a, so that the equality kernels meet both
                // outcomes often; independent random bytes would match only once in 256.
                b[i] = (gen() & 3) ? T(gen()) : a[i];
            } else {
                // Positive, mixed magnitudes with fractions: every branch of the roundings.
                a[i] = T(std::ldexp(double(gen() % 100000) + 0.5 * (gen() % 2), int(gen() % 8) - 6));
                // Three in four values lie between 0 and 999 / 64 = 15.609375, the rest copy a.
                // For pow these are the exponents. As a can reach almost 200,000, some results of
                // pow and exp overflow to infinity, and the timings include those.
                b[i] = (gen() & 3) ? T(double(gen() % 1000) / 64) : a[i];
            }
        }
    }
};

// One frame per element type and row count, built on first use and then shared, so kernels and
// baselines of the same type see the same inputs. They all overwrite out, so its content must not
// be relied on from one benchmark to the next.
template <class T, long Rows> frame<T, Rows> &shared_frame() {
    static frame<T, Rows> f;
    return f;
}

// Calls fn once for each row. The caller names T, which must match the element type of the kernel,
// because the descriptors do not carry it.
template <class T, long Rows = kHeight> void run_rows(benchmark::State &state, kvd_op_vector_fn fn) {
    frame<T, Rows> &f = shared_frame<T, Rows>();
    auto pass = [&] {
        for (long y = 0; y < Rows; ++y) {
            // The descriptors are set up again for each row; stride 1 means that neighbouring
            // elements are adjacent. Functions of one argument such as sqrt are handed d2 as well,
            // so one loop serves every kernel.
            kvd_op_vecdesc d1{f.a.data() + y * kRow, 1}, d2{f.b.data() + y * kRow, 1},
                d3{f.out.data() + y * kRow, 1};
            fn(kRow, nullptr, &d1, &d2, &d3);
        }
        benchmark::DoNotOptimize(f.out.data());
        benchmark::ClobberMemory();
    };
    pass();  // first touches outside the timing, as for the baselines
    for (auto _ : state) pass();
    // Items are single elements, not cells of 4 planes: 8,294,400 for each pass over a whole frame
    // and 491,520 for 64 rows.
    state.SetItemsProcessed(state.iterations() * Rows * kRow);
}

// ---- comparisons, whole frame ----

void BM_kvd_gt_char(benchmark::State &s) { run_rows<uint8_t>(s, kvd_op_vector_gt_char); }
void BM_kvd_eq_char(benchmark::State &s) { run_rows<uint8_t>(s, kvd_op_vector_eq_char); }
void BM_kvd_gtp_char(benchmark::State &s) { run_rows<uint8_t>(s, kvd_op_vector_gtp_char); }
void BM_kvd_gt_float32(benchmark::State &s) { run_rows<float>(s, kvd_op_vector_gt_float32); }
void BM_kvd_eq_float32(benchmark::State &s) { run_rows<float>(s, kvd_op_vector_eq_float32); }
void BM_kvd_neqp_float32(benchmark::State &s) {
    run_rows<float>(s, kvd_op_vector_neqp_float32);
}
BENCHMARK(BM_kvd_gt_char)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_kvd_eq_char)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_kvd_gtp_char)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_kvd_gt_float32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_kvd_eq_float32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_kvd_neqp_float32)->Unit(benchmark::kMicrosecond);

#ifdef KVD_HAVE_OPENCV
// Here op is one of OpenCV's CMP_ codes. With to_float the mask is also turned into float32, so
// that the baseline delivers the same kind of result as the float32 kernels.
template <class T> void cv_compare(benchmark::State &state, int op, bool to_float = false) {
    cv::setNumThreads(1);
    frame<T, kHeight> &f = shared_frame<T, kHeight>();
    // Tells the types apart by size alone, so T has to be uint8_t or float.
    const int type = sizeof(T) == 1 ? CV_8UC4 : CV_32FC4;
    cv::Mat a(int(kHeight), int(kWidth), type, f.a.data()), b(int(kHeight), int(kWidth), type, f.b.data());
    cv::Mat dst(int(kHeight), int(kWidth), CV_8UC4), truth;
    // An untimed first pass. It touches the memory of dst and lets convertTo allocate truth, which
    // the timed passes then reuse.
    cv::compare(a, b, dst, op);
    // OpenCV marks true with 255, and 255 * (1 / 255) gives 1.0. CV_32F sets only the depth; the 4
    // channels are kept.
    if (to_float) dst.convertTo(truth, CV_32F, 1.0 / 255);
    for (auto _ : state) {
        cv::compare(a, b, dst, op);
        if (to_float) dst.convertTo(truth, CV_32F, 1.0 / 255);
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCells);
}
void BM_cv_compare_gt_char(benchmark::State &s) { cv_compare<uint8_t>(s, cv::CMP_GT); }
void BM_cv_compare_eq_char(benchmark::State &s) { cv_compare<uint8_t>(s, cv::CMP_EQ); }
void BM_cv_compare_gt_float32(benchmark::State &s) { cv_compare<float>(s, cv::CMP_GT); }
void BM_cv_compare_eq_float32(benchmark::State &s) { cv_compare<float>(s, cv::CMP_EQ); }
// The same result type as the float32 kernels: 1.0 where true, 0.0 elsewhere.
void BM_cv_compare_gt_float32_as_float(benchmark::State &s) { cv_compare<float>(s, cv::CMP_GT, true); }
BENCHMARK(BM_cv_compare_gt_char)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_cv_compare_gt_float32_as_float)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_cv_compare_eq_char)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_cv_compare_gt_float32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_cv_compare_eq_float32)->Unit(benchmark::kMicrosecond);
#endif

// ---- math functions, first 64 rows (491,520 elements) ----

constexpr long kMathRows = 64;

// Runs the kernel on 64 rows instead of 1080, which keeps one pass of the slower functions short.
template <class T> void math_rows(benchmark::State &s, kvd_op_vector_fn fn) {
    run_rows<T, kMathRows>(s, fn);
}

// Pastes fn into the kernel names, so KVD_BENCH_MATH_(sqrt) needs both kvd_op_vector_sqrt_float32
// and kvd_op_vector_sqrt_float64. The expansion ends in its own semicolon, so the uses below have
// none.
#define KVD_BENCH_MATH_(fn)                                                                     \
    void BM_kvd_##fn##_float32(benchmark::State &s) { math_rows<float>(s, kvd_op_vector_##fn##_float32); } \
    void BM_kvd_##fn##_float64(benchmark::State &s) { math_rows<double>(s, kvd_op_vector_##fn##_float64); } \
    BENCHMARK(BM_kvd_##fn##_float32)->Unit(benchmark::kMicrosecond);                            \
    BENCHMARK(BM_kvd_##fn##_float64)->Unit(benchmark::kMicrosecond);
KVD_BENCH_MATH_(sqrt)
KVD_BENCH_MATH_(ceil)
KVD_BENCH_MATH_(floor)
KVD_BENCH_MATH_(round)
KVD_BENCH_MATH_(trunc)
KVD_BENCH_MATH_(sin)
KVD_BENCH_MATH_(exp)
KVD_BENCH_MATH_(pow)

// The C library's functions in a plain loop, the cost without the kernels' vector formulas.
template <class T, class F> void libm_rows(benchmark::State &state, F f) {
    // The same frame that math_rows uses for this type, so both time the functions on identical
    // values.
    frame<T, kMathRows> &fr = shared_frame<T, kMathRows>();
    const long n = kMathRows * kRow;
    auto pass = [&] {
        // F is the type of the lambda rather than a function pointer, so the compiler can inline
        // the call into the loop.
        for (long i = 0; i < n; ++i) fr.out[i] = f(fr.a[i], fr.b[i]);
        benchmark::DoNotOptimize(fr.out.data());
        benchmark::ClobberMemory();
    };
    // As in run_rows, one untimed pass comes first.
    pass();
    for (auto _ : state) pass();
    state.SetItemsProcessed(state.iterations() * n);
}
// The expression is written in terms of x and y, the elements of a and b. The cast to void avoids
// a warning where it uses only x. The comma in std::pow(x, y) is inside parentheses, so it does
// not split the macro argument.
#define KVD_BENCH_LIBM_(fn, expr)                                                               \
    void BM_libm_##fn##_float64(benchmark::State &s) {                                         \
        libm_rows<double>(s, [](double x, double y) { (void)y; return expr; });                \
    }                                                                                          \
    BENCHMARK(BM_libm_##fn##_float64)->Unit(benchmark::kMicrosecond);
KVD_BENCH_LIBM_(sqrt, std::sqrt(x))
KVD_BENCH_LIBM_(floor, std::floor(x))
KVD_BENCH_LIBM_(round, std::round(x))
KVD_BENCH_LIBM_(sin, std::sin(x))
KVD_BENCH_LIBM_(exp, std::exp(x))
KVD_BENCH_LIBM_(pow, std::pow(x, y))

#ifdef KVD_HAVE_OPENCV
template <class T> void cv_math(benchmark::State &state, int which) {
    // The value of which selects the function: 0 is sqrt, 1 is exp and anything else is pow.
    cv::setNumThreads(1);
    frame<T, kMathRows> &f = shared_frame<T, kMathRows>();
    // A 4-byte T is taken as float and any other as double.
    const int type = sizeof(T) == 4 ? CV_32FC4 : CV_64FC4;
    const int rows = int(kMathRows);
    cv::Mat a(rows, int(kWidth), type, f.a.data()), b(rows, int(kWidth), type, f.b.data());
    // Allocated with the size and type of the result, so the calls below write into it without
    // allocating again.
    cv::Mat dst(rows, int(kWidth), type);
    auto pass = [&] {
        if (which == 0) cv::sqrt(a, dst);
        else if (which == 1) cv::exp(a, dst);
        else cv::pow(a, 2.5, dst);  // OpenCV takes one exponent for the whole array
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    };
    pass();
    for (auto _ : state) pass();
    state.SetItemsProcessed(state.iterations() * kMathRows * kRow);
}
void BM_cv_sqrt_float32(benchmark::State &s) { cv_math<float>(s, 0); }
void BM_cv_sqrt_float64(benchmark::State &s) { cv_math<double>(s, 0); }
void BM_cv_exp_float32(benchmark::State &s) { cv_math<float>(s, 1); }
void BM_cv_exp_float64(benchmark::State &s) { cv_math<double>(s, 1); }
void BM_cv_pow_float32(benchmark::State &s) { cv_math<float>(s, 2); }
void BM_cv_pow_float64(benchmark::State &s) { cv_math<double>(s, 2); }
BENCHMARK(BM_cv_sqrt_float32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_cv_sqrt_float64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_cv_exp_float32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_cv_exp_float64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_cv_pow_float32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_cv_pow_float64)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
