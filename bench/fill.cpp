// Matrix fills on a 1920 x 1080 frame of 4 char planes (8,294,400 bytes, rows without padding)
// and of 4 float32 planes, against memset and std::fill of the same bytes in the same run:
//   - "setall" of four different values (a repeating 4- or 16-byte cell) against std::fill of
//     the cell as 32-bit words (char) and memset (both);
//   - "setall" of one value whose bytes are all alike, which is memset itself;
//   - "clear_custom" (32-bit words over the whole block);
//   - "fillplane" of one plane in four (strided writes; memset of the whole block for scale);
//   - on float32 and float64 frames: "setall" of four values (16- and 32-byte cells), of three
//     float32 values (12-byte cells), "clear_custom", and "fillplane" of a one-plane frame, each
//     against memset of the same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kvd_matrix.h"
#include "kvd_matrix_cells.h"
#include "kvd_object.h"
#include "kvd_startup.h"

namespace {

constexpr long kWidth = 1920, kHeight = 1080, kPlanes = 4;

zav_atom long_atom(int64_t v) {
    zav_atom a;
    atom_setlong(&a, v);
    return a;
}

struct Frame {
    kvd_matrix *m;
    explicit Frame(const char *type, long planes = kPlanes) {
        initialize();
        kvd_matrix_info in;
        kvd_matrix_info_default(&in);
        in.type = gensym(type);
        in.planecount = planes;
        in.dim[0] = kWidth;
        in.dim[1] = kHeight;
        m = kvd_matrix_new(&in);
    }
    ~Frame() { kvd_object_free(m); }
    long bytes() const { return m->info.size; }
};

void finish(benchmark::State &state, long bytes) {
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

void BM_Memset(benchmark::State &state, const char *type) {
    Frame f(type);
    for (auto _ : state) {
        std::memset(f.m->data, 7, size_t(f.bytes()));
        benchmark::ClobberMemory();
    }
    finish(state, f.bytes());
}

void BM_StdFillWords(benchmark::State &state) {
    Frame f("char");
    auto *words = reinterpret_cast<uint32_t *>(f.m->data);
    for (auto _ : state) {
        std::fill(words, words + f.bytes() / 4, 0x04030201u);
        benchmark::ClobberMemory();
    }
    finish(state, f.bytes());
}

void BM_SetallFourValues(benchmark::State &state, const char *type) {
    Frame f(type);
    zav_atom v[4] = {long_atom(1), long_atom(2), long_atom(3), long_atom(4)};
    for (auto _ : state) {
        kvd_matrix_setall(f.m, gensym("setall"), 4, v);
        benchmark::ClobberMemory();
    }
    finish(state, f.bytes());
}

void BM_SetallOneByte(benchmark::State &state) {
    Frame f("char");
    zav_atom v = long_atom(9);
    for (auto _ : state) {
        kvd_matrix_setall(f.m, gensym("setall"), 1, &v);
        benchmark::ClobberMemory();
    }
    finish(state, f.bytes());
}

void BM_ClearCustom(benchmark::State &state) {
    Frame f("char");
    for (auto _ : state) {
        kvd_matrix_clear_custom(f.m, 0x01020304);
        benchmark::ClobberMemory();
    }
    finish(state, f.bytes());
}

void BM_Fillplane(benchmark::State &state) {
    Frame f("char");
    zav_atom v[2] = {long_atom(1), long_atom(200)};
    for (auto _ : state) {
        kvd_matrix_fillplane(f.m, gensym("fillplane"), 2, v);
        benchmark::ClobberMemory();
    }
    finish(state, f.bytes());
}

void BM_MemsetOf(benchmark::State &state, const char *type, long planes) {
    Frame f(type, planes);
    for (auto _ : state) {
        std::memset(f.m->data, 7, size_t(f.bytes()));
        benchmark::ClobberMemory();
    }
    finish(state, f.bytes());
}

void BM_SetallValues(benchmark::State &state, const char *type, long planes) {
    Frame f(type, planes);
    std::vector<zav_atom> v;
    for (long p = 0; p < planes; p++) v.push_back(long_atom(p + 1));
    for (auto _ : state) {
        kvd_matrix_setall(f.m, gensym("setall"), long(v.size()), v.data());
        benchmark::ClobberMemory();
    }
    finish(state, f.bytes());
}

void BM_ClearCustomOf(benchmark::State &state, const char *type) {
    Frame f(type);
    for (auto _ : state) {
        kvd_matrix_clear_custom(f.m, 0x01020304);
        benchmark::ClobberMemory();
    }
    finish(state, f.bytes());
}

void BM_FillplaneOnePlane(benchmark::State &state, const char *type) {
    Frame f(type, 1);
    zav_atom v[2] = {long_atom(0), long_atom(3)};
    for (auto _ : state) {
        kvd_matrix_fillplane(f.m, gensym("fillplane"), 2, v);
        benchmark::ClobberMemory();
    }
    finish(state, f.bytes());
}

BENCHMARK_CAPTURE(BM_Memset, char, "char");
BENCHMARK(BM_StdFillWords);
BENCHMARK_CAPTURE(BM_SetallFourValues, char, "char");
BENCHMARK(BM_SetallOneByte);
BENCHMARK(BM_ClearCustom);
BENCHMARK(BM_Fillplane);
BENCHMARK_CAPTURE(BM_Memset, float32, "float32");
BENCHMARK_CAPTURE(BM_SetallFourValues, float32, "float32");
BENCHMARK_CAPTURE(BM_SetallValues, float32_3planes, "float32", 3);
BENCHMARK_CAPTURE(BM_MemsetOf, float32_3planes, "float32", 3);
BENCHMARK_CAPTURE(BM_ClearCustomOf, float32, "float32");
BENCHMARK_CAPTURE(BM_FillplaneOnePlane, float32, "float32");
BENCHMARK_CAPTURE(BM_MemsetOf, float32_1plane, "float32", 1);
BENCHMARK_CAPTURE(BM_MemsetOf, float64, "float64", 4);
BENCHMARK_CAPTURE(BM_SetallValues, float64, "float64", 4);
BENCHMARK_CAPTURE(BM_ClearCustomOf, float64, "float64");
BENCHMARK_CAPTURE(BM_FillplaneOnePlane, float64, "float64");
BENCHMARK_CAPTURE(BM_MemsetOf, float64_1plane, "float64", 1);

}  // namespace

BENCHMARK_MAIN();
