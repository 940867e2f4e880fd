// Every message of a matrix-operator box first finds the box's record and its kvd_mop adornment:
// zav_kvd_obex_get plus zav_kvd_obex_adornment_get, against one host object_obex_lookup on the
// same box. And a coalesced message sent from the scheduler thread, with the main thread's run of
// it, against a host defer_low of the same atoms and its run (1000 boxes per round, so the hand-
// over to the scheduler thread is shared by many messages).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "kvd_mop.h"
#include "kvd_object.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"
#include "kvd_zav.h"

namespace {

struct Box {
    zav_object ob;
    zav_kvd_obex *obex;
    long calls;
};

void *box_free(Box *x) {
    zav_kvd_obex_free(x);
    return nullptr;
}

void *box_count(Box *x, zav_symbol *, long argc, zav_atom *) {
    x->calls += 1 + argc;
    return nullptr;
}

void low_count(void *owner, zav_symbol *s, long argc, zav_atom *argv) {
    box_count(static_cast<Box *>(owner), s, argc, argv);
}

constexpr int kBoxes = 1000;

struct Setup {
    zav_class *cls;
    std::vector<Box *> boxes;
    zav_symbol *co = gensym("co"), *key = gensym("bench_key");
    zav_atom atoms[3];
    Setup() {
        initialize();
        zav_init_main_thread();
        cls = class_new("bench_hostbind_box", nullptr, (zav_method)(void (*)(void))box_free, sizeof(Box), nullptr,
                        A_CANT, 0);
        zav_kvd_class_obex_setup(cls, offsetof(Box, obex));
        zav_kvd_class_addmethod_usurp_low(cls, (zav_method)(void (*)(void))box_count, "co");
        for (int i = 0; i < kBoxes; i++) {
            auto *b = static_cast<Box *>(zav_kvd_object_alloc(cls, nullptr));
            zav_kvd_obex_addadornment(b, kvd_mop_new(2, 1));
            object_obex_storeflags(b, key, b, ZAV_OBEX_NOT_OWNED);
            boxes.push_back(b);
        }
        for (int i = 0; i < 3; i++) atom_setlong(&atoms[i], i);
    }
};

Setup &setup() {
    static Setup s;
    return s;
}

void BM_HostObexLookup(benchmark::State &state) {
    Setup &s = setup();
    void *v = nullptr;
    for (auto _ : state) {
        object_obex_lookup(s.boxes[0], s.key, &v);
        benchmark::DoNotOptimize(v);
    }
}

void BM_RecordAndDescription(benchmark::State &state) {
    Setup &s = setup();
    for (auto _ : state) {
        benchmark::DoNotOptimize(zav_kvd_obex_get(s.boxes[0]));
        benchmark::DoNotOptimize(zav_kvd_obex_adornment_get(s.boxes[0], _kvd_sym_kvd_mop));
    }
}

// One round: every box gets one message on the scheduler thread, then the main thread runs them.
template <class Send> void round_trip(benchmark::State &state, Send send) {
    Setup &s = setup();
    struct Ctx {
        Setup *s;
        Send *send;
    } ctx{&s, &send};
    for (auto _ : state) {
        zav_run_as_scheduler(
            [](void *p) -> void * {
                auto *c = static_cast<Ctx *>(p);
                for (Box *b : c->s->boxes) (*c->send)(b);
                return nullptr;
            },
            &ctx);
        zav_run_main_queue();
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}

void BM_DeferLowFromScheduler(benchmark::State &state) {
    Setup &s = setup();
    round_trip(state, [&](Box *b) { defer_low(b, low_count, s.co, 3, s.atoms); });
}

void BM_CoalescedFromScheduler(benchmark::State &state) {
    Setup &s = setup();
    round_trip(state, [&](Box *b) { typedmess(b, s.co, 3, s.atoms); });
}

}  // namespace

BENCHMARK(BM_HostObexLookup);
BENCHMARK(BM_RecordAndDescription);
BENCHMARK(BM_DeferLowFromScheduler);
BENCHMARK(BM_CoalescedFromScheduler);

BENCHMARK_MAIN();
