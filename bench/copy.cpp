// Matrix copies of a 1920x1080 four-plane char image against their baselines in the same run:
// conversion to float32 (cv::Mat::convertTo), nearest and bilinear resampling to 1280x720
// (cv::resize), and a same-layout copy (memcpy of the same bytes). OpenCV runs on one thread.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "kvd_matrix.h"
#include "kvd_matrix_copy.h"
#include "kvd_object.h"
#include "kvd_startup.h"

#ifdef KVD_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Measures matrix copies that convert, resample or merely duplicate a char image, each beside a
// baseline doing comparable work. One randomly filled source is shared by them all, and the OpenCV
// side works on its own clone of it. On the matrix side, the layout of the destination and an
// optional record decide which kind of copy takes place, so a single timing loop serves the four
// cases.
constexpr long kW = 1920, kH = 1080, kW2 = 1280, kH2 = 720;

kvd_matrix *image(const char *type, long w, long h) {
    // Called for every image, so whichever benchmark runs first finds the library set up before
    // gensym is used.
    initialize();
    kvd_matrix_info in;
    kvd_matrix_info_default(&in);
    in.type = gensym(type);
    in.planecount = 4;
    in.dimcount = 2;
    in.dim[0] = w;
    in.dim[1] = h;
    return kvd_matrix_new(&in);
}

void fill(unsigned char *p, size_t n) {
    // The fixed seed gives the same bytes in every run. Each byte is the low 8 bits of one
    // generator output.
    std::mt19937 gen(7);
    for (size_t i = 0; i < n; i++) p[i] = (unsigned char)gen();
}

// A source frame with random cells, shared by every benchmark.
kvd_matrix *source() {
    static kvd_matrix *m = [] {
        kvd_matrix *x = image("char", kW, kH);
        fill(reinterpret_cast<unsigned char *>(x->data), size_t(x->info.size));
        return x;
    }();
    return m;
}

// Takes over dst and frees it at the end, so callers pass a fresh image. The source is shared and
// must not be freed here.
void run_copy(benchmark::State &state, kvd_matrix *dst, kvd_matrix_frommatrix_info *rec) {
    kvd_matrix *src = source();
    for (auto _ : state) {
        kvd_matrix_frommatrix(dst, src, rec);
        benchmark::DoNotOptimize(dst->data);
        benchmark::ClobberMemory();
    }
    // Counts source bytes, 1920 * 1080 * 4 = 8,294,400 per copy without padding, even when the
    // destination is smaller or has wider cells. The OpenCV figures count the same way.
    state.SetBytesProcessed(int64_t(state.iterations()) * src->info.size);
    kvd_object_free(dst);
}

kvd_matrix_frommatrix_info interp_record() {
    kvd_matrix_frommatrix_info r = {};
    r.flags = KVD_FROMMATRIX_INTERP;
    // An identity map: destination plane p takes source plane p, so only the interpolation flag
    // sets this copy apart.
    for (long p = 0; p < KVD_MATRIX_MAXPLANECOUNT; p++) r.planemap[p] = p;
    return r;
}

void BM_CharToFloat32_Korvid(benchmark::State &state) { run_copy(state, image("float32", kW, kH), nullptr); }
// The destination size alone asks for resampling: 1920 / 1280 = 1.5 source cells per output cell
// in each direction.
void BM_ResizeNearest_Korvid(benchmark::State &state) { run_copy(state, image("char", kW2, kH2), nullptr); }
void BM_ResizeBilinear_Korvid(benchmark::State &state) {
    kvd_matrix_frommatrix_info r = interp_record();
    // The record lives on this stack frame, which outlasts the timed loop inside run_copy.
    run_copy(state, image("char", kW2, kH2), &r);
}
void BM_SameLayout_Korvid(benchmark::State &state) { run_copy(state, image("char", kW, kH), nullptr); }

void BM_SameLayout_Memcpy(benchmark::State &state) {
    kvd_matrix *src = source();
    std::vector<char> dst(size_t(src->info.size));
    for (auto _ : state) {
        memcpy(dst.data(), src->data, dst.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * src->info.size);
}

BENCHMARK(BM_CharToFloat32_Korvid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResizeNearest_Korvid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResizeBilinear_Korvid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SameLayout_Korvid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SameLayout_Memcpy)->Unit(benchmark::kMicrosecond);

#ifdef KVD_HAVE_OPENCV
cv::Mat cv_source() {
    cv::setNumThreads(1);
    kvd_matrix *src = source();
    // The matrix's own row stride is passed because its rows may be padded. clone() then makes a
    // separate copy, so the returned Mat does not depend on the matrix's memory.
    return cv::Mat(int(kH), int(kW), CV_8UC4, src->data, size_t(src->info.dimstride[1])).clone();
}

void BM_CharToFloat32_OpenCV(benchmark::State &state) {
    cv::Mat src = cv_source(), dst(int(kH), int(kW), CV_32FC4);
    for (auto _ : state) {
        // The factor maps 0..255 to 0..1, for example 51 becomes 0.2.
        src.convertTo(dst, CV_32FC4, 1.0 / 255.0);
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.total() * src.elemSize()));
}

void resize_cv(benchmark::State &state, int mode) {
    // The destination already has the final size and type, so cv::resize reuses its memory instead
    // of allocating within the loop.
    cv::Mat src = cv_source(), dst(int(kH2), int(kW2), CV_8UC4);
    for (auto _ : state) {
        cv::resize(src, dst, cv::Size(int(kW2), int(kH2)), 0, 0, mode);
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.total() * src.elemSize()));
}
void BM_ResizeNearest_OpenCV(benchmark::State &state) { resize_cv(state, cv::INTER_NEAREST); }
void BM_ResizeBilinear_OpenCV(benchmark::State &state) { resize_cv(state, cv::INTER_LINEAR); }

BENCHMARK(BM_CharToFloat32_OpenCV)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResizeNearest_OpenCV)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResizeBilinear_OpenCV)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
