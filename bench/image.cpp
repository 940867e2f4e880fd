// Image export and import of a 1920x1080 argb matrix, as the library does them (matrix to
// premultiplied surface, then the host's libpng / libjpeg writers; file to surface through the
// host's image object, then un-premultiplied into the matrix), against OpenCV's cv::imwrite and
// cv::imread of the same pixels and the same files, on one thread.
//
// Settings differ by default: the host writes PNG with libpng's defaults (zlib level 6, adaptive
// filters) and JPEG at quality 90 without colour subsampling; OpenCV writes PNG at zlib level 1
// with the run-length strategy and one filter, and JPEG at quality 95 with 4:2:0 subsampling. The
// "_level6" and "_q90" baselines use OpenCV with the closest settings it offers.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kvd_matrix_image.h"
#include "kvd_object.h"
#include "kvd_startup.h"

#if defined(KVD_HAVE_OPENCV) && __has_include(<opencv2/imgcodecs.hpp>)
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#define KVD_BENCH_OPENCV 1
#endif

namespace {

constexpr long kWidth = 1920, kHeight = 1080;

// Smooth gradients, a few hard-edged bars and a little noise: a frame that compresses neither
// trivially nor not at all. Opaque, as video frames are.
struct Frame {
    kvd_matrix *m;
    std::string dir;
    Frame() {
        initialize();
        kvd_matrix_info in;
        kvd_matrix_info_default(&in);
        in.dim[0] = kWidth;
        in.dim[1] = kHeight;
        m = kvd_matrix_new(&in);
        std::mt19937 gen(11);
        for (long y = 0; y < kHeight; y++) {
            auto *c = reinterpret_cast<unsigned char *>(m->data) + y * m->info.dimstride[1];
            for (long x = 0; x < kWidth; x++, c += 4) {
                const int noise = int(gen() % 9) - 4;
                const bool bar = (x / 160) % 3 == 0 && (y / 120) % 2 == 0;
                c[0] = 255;
                c[1] = (unsigned char)std::clamp(int(x * 255 / kWidth) + noise, 0, 255);
                c[2] = (unsigned char)std::clamp(bar ? 230 : int(y * 255 / kHeight) + noise, 0, 255);
                c[3] = (unsigned char)std::clamp(int((x + y) * 255 / (kWidth + kHeight)) + noise, 0, 255);
            }
        }
        char tmpl[] = "/tmp/kvd_bench_image_XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    }
    ~Frame() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string path(const char *name) const { return dir + "/" + name; }
#ifdef KVD_BENCH_OPENCV
    // The same pixels as OpenCV keeps them: blue, green, red, alpha.
    cv::Mat bgra() const {
        cv::Mat out(int(kHeight), int(kWidth), CV_8UC4);
        for (long y = 0; y < kHeight; y++) {
            const auto *c = reinterpret_cast<const unsigned char *>(m->data) + y * m->info.dimstride[1];
            unsigned char *o = out.ptr<unsigned char>(int(y));
            for (long x = 0; x < kWidth; x++, c += 4, o += 4) {
                o[0] = c[3];
                o[1] = c[2];
                o[2] = c[1];
                o[3] = c[0];
            }
        }
        return out;
    }
#endif
};

Frame &frame() {
    static Frame f;
    return f;
}

kvd_err export_as(const std::string &name, const char *format) {
    zav_atom args[2];
    atom_setsym(&args[0], gensym(name.c_str()));
    atom_setsym(&args[1], gensym(format));
    return kvd_matrix_export_image_surface(frame().m, 2, args);
}

// The files both sides read: written once by the library.
const std::string &png_file() {
    static const std::string f = [] {
        std::string p = frame().path("in.png");
        export_as(p, "png");
        return p;
    }();
    return f;
}
const std::string &jpeg_file() {
    static const std::string f = [] {
        std::string p = frame().path("in.jpg");
        export_as(p, "jpeg");
        return p;
    }();
    return f;
}

void set_bytes(benchmark::State &state) { state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4); }

// ---- the library ----

void BM_kvd_export_png(benchmark::State &state) {
    const std::string out = frame().path("kvd.png");
    for (auto _ : state)
        if (export_as(out, "png") != 0) state.SkipWithError("export failed");
    set_bytes(state);
}

void BM_kvd_export_jpeg(benchmark::State &state) {
    const std::string out = frame().path("kvd.jpg");
    for (auto _ : state)
        if (export_as(out, "jpeg") != 0) state.SkipWithError("export failed");
    set_bytes(state);
}

void import_file(benchmark::State &state, const std::string &file) {
    kvd_matrix *m = kvd_matrix_new(nullptr);
    zav_atom name;
    atom_setsym(&name, gensym(file.c_str()));
    for (auto _ : state)
        if (kvd_matrix_importmovie_as_surface(m, 1, &name, nullptr) != 0) state.SkipWithError("import failed");
    kvd_object_free(m);
    set_bytes(state);
}
void BM_kvd_import_png(benchmark::State &state) { import_file(state, png_file()); }
void BM_kvd_import_jpeg(benchmark::State &state) { import_file(state, jpeg_file()); }

// The conversions alone, with a copy of the frame's bytes as their yardstick.
void BM_kvd_matrix_to_surface(benchmark::State &state) {
    for (auto _ : state) {
        zav_surface *s = kvd_matrix_get_image_surface(frame().m, nullptr);
        benchmark::DoNotOptimize(s);
        jgraphics_surface_destroy(s);
    }
    set_bytes(state);
}

void BM_kvd_surface_to_matrix(benchmark::State &state) {
    zav_surface *s = kvd_matrix_get_image_surface(frame().m, nullptr);
    kvd_matrix *m = kvd_matrix_new(nullptr);
    for (auto _ : state) kvd_matrix_from_image_surface(m, s);
    kvd_object_free(m);
    jgraphics_surface_destroy(s);
    set_bytes(state);
}

void BM_memcpy_frame(benchmark::State &state) {
    std::vector<unsigned char> to(size_t(frame().m->info.size));
    for (auto _ : state) {
        std::memcpy(to.data(), frame().m->data, to.size());
        benchmark::ClobberMemory();
    }
    set_bytes(state);
}

BENCHMARK(BM_kvd_export_png)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kvd_export_jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kvd_import_png)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kvd_import_jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kvd_matrix_to_surface)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kvd_surface_to_matrix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy_frame)->Unit(benchmark::kMillisecond);

// ---- OpenCV ----

#ifdef KVD_BENCH_OPENCV
void cv_write(benchmark::State &state, const char *name, const std::vector<int> &params) {
    cv::setNumThreads(1);
    const cv::Mat img = frame().bgra();
    const std::string out = frame().path(name);
    for (auto _ : state)
        if (!cv::imwrite(out, img, params)) state.SkipWithError("imwrite failed");
    set_bytes(state);
}
void BM_cv_imwrite_png(benchmark::State &state) { cv_write(state, "cv.png", {}); }
void BM_cv_imwrite_png_level6(benchmark::State &state) { cv_write(state, "cv6.png", {cv::IMWRITE_PNG_COMPRESSION, 6}); }
void BM_cv_imwrite_jpeg(benchmark::State &state) { cv_write(state, "cv.jpg", {}); }
void BM_cv_imwrite_jpeg_q90(benchmark::State &state) { cv_write(state, "cv90.jpg", {cv::IMWRITE_JPEG_QUALITY, 90}); }

void cv_read(benchmark::State &state, const std::string &file, int flags) {
    cv::setNumThreads(1);
    for (auto _ : state) {
        cv::Mat m = cv::imread(file, flags);
        if (m.empty()) state.SkipWithError("imread failed");
        benchmark::DoNotOptimize(m.data);
    }
    set_bytes(state);
}
void BM_cv_imread_png(benchmark::State &state) { cv_read(state, png_file(), cv::IMREAD_UNCHANGED); }
void BM_cv_imread_jpeg(benchmark::State &state) { cv_read(state, jpeg_file(), cv::IMREAD_COLOR); }

BENCHMARK(BM_cv_imwrite_png)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cv_imwrite_png_level6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cv_imwrite_jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cv_imwrite_jpeg_q90)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cv_imread_png)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cv_imread_jpeg)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
