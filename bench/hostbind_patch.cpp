// A matrix through three corded operator boxes (each box's input 2 preset, the first box fed
// "kvd_matrix <name>" in its left inlet) against three direct "matrix_calc" calls of the same
// operators on the same shapes: 1920x1080x4 char, where the calculation dominates, and 64x64x4
// char, where the per-message cost shows (look-ups, attribute reads, same-shape adaptation that
// copies nothing). Both sides use the library's parallel settings as they are.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "kvd_linklist.h"
#include "kvd_matrix.h"
#include "kvd_object.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"
#include "kvd_zav.h"
#include "kvd_zav_attr.h"
#include "kvd_zav_mop.h"
#include "kvd_zav_wrap.h"

namespace {

template <class F> zav_method M(F f) { return reinterpret_cast<zav_method>(reinterpret_cast<void (*)()>(f)); }

struct Box {
    zav_object ob;
    zav_kvd_obex *obex;
};

zav_class *g_op = nullptr;

// The "kvd.op" box class, as the box module makes it.
void *op_new(zav_symbol *, long argc, zav_atom *argv) {
    void *inner = kvd_object_new(gensym("kvd_op"));
    void *box = zav_kvd_object_alloc(g_op, gensym("kvd_op"));
    zav_kvd_mop_setup_simple(box, inner, argc, argv);
    zav_kvd_attr_args(box, argc, argv);
    return box;
}

void op_boxes() {
    if (g_op) return;
    initialize();
    void *lib = kvd_class_findbyname(gensym("kvd_op"));
    g_op = class_new("bench.op", M(op_new), nullptr, long(sizeof(Box)), nullptr, A_GIMME, 0);
    zav_kvd_class_obex_setup(g_op, offsetof(Box, obex));
    zav_kvd_class_wrap_standard(g_op, lib, 0);
    zav_kvd_class_mop_wrap(g_op, lib, 0);
    class_register(gensym("box"), g_op);
}

void *matrix(long w, long h, long value) {
    kvd_matrix_info info;
    kvd_matrix_info_default(&info);
    info.dim[0] = w;
    info.dim[1] = h;
    void *m = kvd_matrix_new(&info);
    zav_atom v;
    atom_setlong(&v, value);
    kvd_object_method(m, _kvd_sym_setall, 1L, &v);
    return m;
}

void BM_ThreeDirectCalcs(benchmark::State &state) {
    op_boxes();
    const long w = state.range(0), h = state.range(1);
    void *src = matrix(w, h, 1);
    std::vector<void *> ops, operand, out;
    std::vector<kvd_linklist *> ins, outs;
    void *in = src;
    for (int i = 0; i < 3; i++) {
        ops.push_back(kvd_object_new(gensym("kvd_op")));
        zav_atom plus;
        atom_setsym(&plus, gensym("+"));
        kvd_object_method(ops.back(), gensym("op"), 1L, &plus);
        operand.push_back(matrix(w, h, 1));
        out.push_back(matrix(w, h, 0));
        kvd_linklist *l = kvd_linklist_new(), *o = kvd_linklist_new();
        linklist_flags(l, ZAV_OBEX_NOT_OWNED);
        linklist_flags(o, ZAV_OBEX_NOT_OWNED);
        kvd_linklist_append(l, in);
        kvd_linklist_append(l, operand.back());
        kvd_linklist_append(o, out.back());
        ins.push_back(l);
        outs.push_back(o);
        in = out.back();
    }
    for (auto _ : state)
        for (int i = 0; i < 3; i++) benchmark::DoNotOptimize(kvd_object_method(ops[size_t(i)], _kvd_sym_matrix_calc, ins[size_t(i)], outs[size_t(i)]));
}

void BM_ThreeCordedBoxes(benchmark::State &state) {
    op_boxes();
    const long w = state.range(0), h = state.range(1);
    void *src = matrix(w, h, 1);
    zav_symbol *name = symbol_unique();
    kvd_object_register(src, name);
    void *operand = matrix(w, h, 1);
    zav_symbol *operand_name = symbol_unique();
    kvd_object_register(operand, operand_name);
    std::string feed = std::string("kvd_matrix ") + operand_name->s_name;
    zav_patcher *p = zav_patcher_new();
    void *boxes[3];
    for (int i = 0; i < 3; i++) {
        boxes[i] = zav_patcher_newbox(p, nullptr, "bench.op @op +");
        zav_box_send(boxes[i], 1, feed.c_str());
        if (i) zav_box_connect(boxes[i - 1], 0, boxes[i], 0);
    }
    zav_atom a;
    atom_setsym(&a, name);
    zav_symbol *kvd_matrix = gensym("kvd_matrix");
    zav_box_send_atoms(boxes[0], 0, kvd_matrix, 1, &a);  // the first frame adapts every box
    for (auto _ : state) zav_box_send_atoms(boxes[0], 0, kvd_matrix, 1, &a);
    object_free(p);
    kvd_object_free(src);
    kvd_object_free(operand);
}

}  // namespace

BENCHMARK(BM_ThreeDirectCalcs)->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreeCordedBoxes)->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreeDirectCalcs)->Args({64, 64})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThreeCordedBoxes)->Args({64, 64})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
