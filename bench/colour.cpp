// Colour conversion of one 1920 x 1080 frame on one thread, row by row as the operators call the
// kernels, against OpenCV's cvtColor of the same frame in the same run (OpenCV 4.6 has no
// RGBA-to-YUV code and no RGB-to-UYVY: both packing directions are compared with RGB2YUV of a
// 4-channel frame). The byte-order exchange is compared with memcpy of the same bytes, and the
// whole "matrix_calc" of kvd_argb2uyvy with its row kernel looped over the rows.
// Run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true and compare the
// "_min" rows: the machine is shared.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "kvd_linklist.h"
#include "kvd_matrix.h"
#include "kvd_object.h"
#include "kvd_parallel.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"
#include "kvd_uyvy.h"

#ifdef KVD_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr long kW = 1920, kH = 1080;

double fastest(const std::vector<double> &v) {
    double m = v.empty() ? 0.0 : v[0];
    for (double x : v) m = x < m ? x : m;
    return m;
}

#define KVD_BENCH_(...) \
    BENCHMARK(__VA_ARGS__)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest)

// A frame of random bytes with `bpp` bytes per pixel (2 for uyvy: 4 per cell of two).
struct Frame {
    long row;
    std::vector<uint8_t> bytes;
    explicit Frame(long bpp) : row(kW * bpp), bytes(size_t(row * kH)) {
        std::mt19937 gen(7);
        for (uint8_t &b : bytes) b = uint8_t(gen());
    }
    uint8_t *at(long y) { return bytes.data() + y * row; }
};

// The input (or output) frame of `bpp` bytes per pixel, 1 to 4.
Frame &frame(long bpp, bool out = false) {
    static Frame f[2][4] = {{Frame(1), Frame(2), Frame(3), Frame(4)},
                            {Frame(1), Frame(2), Frame(3), Frame(4)}};
    return f[out][bpp - 1];
}
Frame &out_frame(long bpp) { return frame(bpp, true); }

// One kernel over every row on the path of the benchmark's argument: `units` per row, input and
// output bytes per pixel.
void rows(benchmark::State &state, kvd_uyvy_row_fn fn, long units, long in_bpp, long out_bpp) {
    Frame &in = frame(in_bpp), &out = out_frame(out_bpp);
    const long was = kvd_uyvy_kernel_path(state.range(0));
    if (kvd_uyvy_kernel_path(-1) != state.range(0)) {
        kvd_uyvy_kernel_path(was);
        state.SkipWithError("the processor lacks this path");
        return;
    }
    for (auto _ : state) {
        for (long y = 0; y < kH; ++y) fn(units, in.at(y), out.at(y));
        benchmark::DoNotOptimize(out.bytes.data());
        benchmark::ClobberMemory();
    }
    kvd_uyvy_kernel_path(was);
}

#define KVD_ROWS_(name, units, in_bpp, out_bpp)                                                \
    void BM_Kvd_##name(benchmark::State &state) {                                              \
        rows(state, kvd_##name##_vector_char, units, in_bpp, out_bpp);                         \
    }                                                                                          \
    KVD_BENCH_(BM_Kvd_##name)                                                                 \
        ->ArgName("path")                                                                      \
        ->Arg(KVD_UYVY_PATH_DEFINITION)                                                        \
        ->Arg(KVD_UYVY_PATH_SSE2)                                                              \
        ->Arg(KVD_UYVY_PATH_AVX2);

KVD_ROWS_(argb2ayuv, kW, 4, 4)
KVD_ROWS_(ayuv2argb, kW, 4, 4)
KVD_ROWS_(ayuv2luma, kW, 4, 1)
KVD_ROWS_(luma2ayuv, kW, 1, 4)
KVD_ROWS_(argb2uyvy, kW / 2, 4, 2)
KVD_ROWS_(rgb2uyvy, kW / 2, 3, 2)
KVD_ROWS_(ayuv2uyvy, kW / 2, 4, 2)
KVD_ROWS_(yuv2uyvy, kW / 2, 3, 2)
KVD_ROWS_(luma2uyvy, kW / 2, 1, 2)
KVD_ROWS_(uyvy2argb, kW / 2, 2, 4)
KVD_ROWS_(uyvy2rgb, kW / 2, 2, 3)
KVD_ROWS_(uyvy2ayuv, kW / 2, 2, 4)
KVD_ROWS_(uyvy2yuv, kW / 2, 2, 3)
KVD_ROWS_(uyvy2luma, kW / 2, 2, 1)
KVD_ROWS_(uyvy2yuy2, kW / 2, 2, 2)

void BM_Memcpy_Uyvy(benchmark::State &state) {
    Frame &in = frame(2), &out = out_frame(2);
    for (auto _ : state) {
        std::memcpy(out.bytes.data(), in.bytes.data(), in.bytes.size());
        benchmark::DoNotOptimize(out.bytes.data());
        benchmark::ClobberMemory();
    }
}
KVD_BENCH_(BM_Memcpy_Uyvy);

// ---- the operator on a matrix ----

struct OpFrame {
    kvd_matrix *in = nullptr, *out = nullptr;
    void *x = nullptr;
    OpFrame() {
        initialize();
        kvd_matrix_info r;
        kvd_matrix_info_default(&r);
        r.dimcount = 2;
        r.dim[0] = kW;
        r.dim[1] = kH;
        in = kvd_matrix_new(&r);
        out = kvd_matrix_new(nullptr);
        x = kvd_object_new(gensym("kvd_argb2uyvy"));
        std::memcpy(in->data, frame(4).bytes.data(), size_t(kW * kH * 4));
    }
};
OpFrame &op_frame() {
    static OpFrame f;
    return f;
}

// The row kernel over the matrix's rows, as the operator's walk calls it.
void BM_Rows_argb2uyvy(benchmark::State &state) {
    OpFrame &f = op_frame();
    kvd_object_method(f.x, _kvd_sym_matrix_calc, f.in, f.out);  // sizes the output
    const long is = f.in->info.dimstride[1], os = f.out->info.dimstride[1];
    for (auto _ : state) {
        for (long y = 0; y < kH; ++y)
            kvd_argb2uyvy_vector_char(kW / 2, reinterpret_cast<unsigned char *>(f.in->data + y * is),
                                      reinterpret_cast<unsigned char *>(f.out->data + y * os));
        benchmark::DoNotOptimize(f.out->data);
        benchmark::ClobberMemory();
    }
}
KVD_BENCH_(BM_Rows_argb2uyvy);

// "matrix_calc" with the single matrices standing for the lists, on one thread (argument 0) or
// split over that many workers.
void BM_Op_argb2uyvy(benchmark::State &state) {
    OpFrame &f = op_frame();
    const long on = _kvd_parallel, threads = _kvd_parallelthreads;
    kvd_parallel_enable_set(state.range(0) > 0);
    if (state.range(0) > 0) kvd_parallel_threads_set(state.range(0));
    for (auto _ : state) {
        kvd_object_method(f.x, _kvd_sym_matrix_calc, f.in, f.out);
        benchmark::DoNotOptimize(f.out->data);
        benchmark::ClobberMemory();
    }
    kvd_parallel_enable_set(on);
    kvd_parallel_threads_set(threads);
}
KVD_BENCH_(BM_Op_argb2uyvy)->ArgName("workers")->Arg(0)->Arg(8)->UseRealTime();

#ifdef KVD_HAVE_OPENCV
// cvtColor from a frame of `in_type` (columns `cols`) into one of `out_type`.
void cv_convert(benchmark::State &state, long in_bpp, int in_type, int cols, long out_bpp,
                int out_type, int code, int dst_channels = 0) {
    cv::setNumThreads(1);
    Frame &in = frame(in_bpp), &out = out_frame(out_bpp);
    cv::Mat a(int(kH), cols, in_type, in.bytes.data()), o(int(kH), int(kW), out_type,
                                                           out.bytes.data());
    for (auto _ : state) {
        cv::cvtColor(a, o, code, dst_channels);
        benchmark::DoNotOptimize(out.bytes.data());
        benchmark::ClobberMemory();
    }
}

void BM_Cv_Rgb2Yuv_4Channels(benchmark::State &state) {
    cv_convert(state, 4, CV_8UC4, int(kW), 3, CV_8UC3, cv::COLOR_RGB2YUV);
}
void BM_Cv_Yuv2Rgb_4Channels(benchmark::State &state) {
    cv_convert(state, 3, CV_8UC3, int(kW), 4, CV_8UC4, cv::COLOR_YUV2RGB, 4);
}
void BM_Cv_Yuv2Rgba_Uyvy(benchmark::State &state) {
    cv_convert(state, 2, CV_8UC2, int(kW), 4, CV_8UC4, cv::COLOR_YUV2RGBA_UYVY);
}
void BM_Cv_Yuv2Gray_Uyvy(benchmark::State &state) {
    cv_convert(state, 2, CV_8UC2, int(kW), 1, CV_8UC1, cv::COLOR_YUV2GRAY_UYVY);
}
KVD_BENCH_(BM_Cv_Rgb2Yuv_4Channels);
KVD_BENCH_(BM_Cv_Yuv2Rgb_4Channels);
KVD_BENCH_(BM_Cv_Yuv2Rgba_Uyvy);
KVD_BENCH_(BM_Cv_Yuv2Gray_Uyvy);
#endif

}  // namespace

BENCHMARK_MAIN();
