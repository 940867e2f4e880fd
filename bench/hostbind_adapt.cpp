// Adaptation runs on every matrix a box receives. On a 3-input box whose matrices already have
// the arriving shape (every frame after the first): zav_kvd_mop_adapt_matrix_all against one
// "getinfo" per linked io, copying nothing. And a 1920x1080x4 char arrival that turns a linked
// float32 input to char (its content converted through a temporary) against
// kvd_matrix_frommatrix of the same matrices.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "kvd_matrix.h"
#include "kvd_matrix_copy.h"
#include "kvd_mop.h"
#include "kvd_object.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"
#include "kvd_zav.h"
#include "kvd_zav_mop.h"

namespace {

struct Box {
    zav_object ob;
    zav_kvd_obex *obex;
};

void *box_free(Box *x) {
    zav_kvd_mop_free(x);
    zav_kvd_obex_free(x);
    return nullptr;
}

kvd_matrix_info shape(zav_symbol *type, long planes, long w, long h) {
    kvd_matrix_info info;
    kvd_matrix_info_default(&info);
    info.type = type;
    info.planecount = planes;
    info.dim[0] = w;
    info.dim[1] = h;
    return info;
}

// A box of a 3-input, 1-output operator, set up with the layer's functions.
Box *make_box(const char *kvdclass) {
    initialize();
    void *lib = kvd_class_findbyname(gensym(kvdclass));
    if (!lib) {
        lib = kvd_class_new(kvdclass, nullptr, nullptr, long(sizeof(kvd_object_header)), A_CANT, 0);
        kvd_class_addadornment(lib, kvd_mop_new(3, 1));
        kvd_class_register(lib);
    }
    static zav_class *c = [] {
        zav_class *k = class_new("bench_adapt_box", nullptr, (zav_method)(void (*)(void))box_free, sizeof(Box), nullptr,
                                 A_CANT, 0);
        zav_kvd_class_obex_setup(k, offsetof(Box, obex));
        return k;
    }();
    auto *b = static_cast<Box *>(zav_kvd_object_alloc(c, gensym(kvdclass)));
    zav_kvd_mop_setup_simple(b, kvd_object_new(gensym(kvdclass)), 0, nullptr);
    return b;
}

void BM_GetinfoPerLinkedIo(benchmark::State &state) {
    Box *b = make_box("bench_adapt_op");
    kvd_matrix_info info = shape(_kvd_sym_char, 4, 64, 64);
    void *in = kvd_matrix_new(&info);
    zav_kvd_mop_adapt_matrix_all(b, in);
    void *ios[3] = {zav_kvd_mop_getinput(b, 2)->matrix, zav_kvd_mop_getinput(b, 3)->matrix,
                    zav_kvd_mop_getoutput(b, 1)->matrix};
    kvd_matrix_info got;
    for (auto _ : state)
        for (void *m : ios) {
            kvd_object_method(m, _kvd_sym_getinfo, &got);
            benchmark::DoNotOptimize(got);
        }
    kvd_object_free(in);
}

void BM_AdaptSameShape(benchmark::State &state) {
    Box *b = make_box("bench_adapt_op");
    kvd_matrix_info info = shape(_kvd_sym_char, 4, 64, 64);
    void *in = kvd_matrix_new(&info);
    zav_kvd_mop_adapt_matrix_all(b, in);
    for (auto _ : state) benchmark::DoNotOptimize(zav_kvd_mop_adapt_matrix_all(b, in));
    kvd_object_free(in);
}

void BM_FrommatrixFloatToChar(benchmark::State &state) {
    kvd_matrix_info f = shape(_kvd_sym_float32, 4, 1920, 1080), c = shape(_kvd_sym_char, 4, 1920, 1080);
    void *src = kvd_matrix_new(&f), *dst = kvd_matrix_new(&c);
    for (auto _ : state) benchmark::DoNotOptimize(kvd_matrix_frommatrix(dst, src, nullptr));
    kvd_object_free(src);
    kvd_object_free(dst);
}

void BM_AdaptFloatInputToChar(benchmark::State &state) {
    Box *b = make_box("bench_adapt_op");
    kvd_mop_io *in2 = zav_kvd_mop_getinput(b, 2);
    zav_kvd_mop_getinput(b, 3)->typelink = 0;
    kvd_matrix_info f = shape(_kvd_sym_float32, 4, 1920, 1080), c = shape(_kvd_sym_char, 4, 1920, 1080);
    void *in = kvd_matrix_new(&c);
    for (auto _ : state) {
        state.PauseTiming();
        kvd_object_method(in2->matrix, _kvd_sym_setinfo, &f);
        state.ResumeTiming();
        zav_kvd_mop_adapt_matrix_all(b, in);
    }
    kvd_object_free(in);
}

}  // namespace

BENCHMARK(BM_GetinfoPerLinkedIo);
BENCHMARK(BM_AdaptSameShape);
BENCHMARK(BM_FrommatrixFloatToChar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdaptFloatInputToChar)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
