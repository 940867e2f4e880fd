// Every message between boxes goes through a cord: outlet_anything of a 3-atom message through
// one cord into a box method, and through the box's proxy 3, against typedmess of the same
// message on that box.
#include <benchmark/benchmark.h>
#include <zav.h>

namespace {

// Times one three-atom message on its way to the same receiver by three routes: a direct
// typedmess, an outlet corded to inlet 0 and an outlet corded to inlet 3. The receiving method
// adds its arguments and inlet number to a running sum. The benchmarks share one fixture, built on
// first use before the timed loop starts.
struct Sink {
    zav_object ob;
    long inlet;
    long sum;
};

void *sink_values(Sink *x, zav_symbol *, long argc, zav_atom *argv) {
    // With the atoms 1, 2.5 and "three" and inlet reading 3, a call adds 3 + 1 + 3 = 7.
    x->sum += argc + long(atom_getlong(argv)) + x->inlet;
    return nullptr;
}

struct Setup {
    Sink *sink;
    zav_outlet *to_inlet0, *to_proxy3;
    zav_symbol *s = gensym("values");
    zav_atom atoms[3];
    Setup() {
        zav_class *c = class_new("bench_sink", nullptr, nullptr, sizeof(Sink), nullptr, 0);
        class_addmethod(c, (zav_method)(void (*)(void))sink_values, "values", A_GIMME, 0);
        sink = static_cast<Sink *>(object_alloc(c));
        // The three proxies share one inlet field, which the method reads to tell where a message
        // came in.
        for (long k = 3; k >= 1; k--) proxy_new(sink, k, &sink->inlet);
        zav_class *sc = class_new("bench_source", nullptr, nullptr, sizeof(zav_object), nullptr, 0);
        void *source = object_alloc(sc);
        // Creation order matters: the outlet made last is index 0 in the zav_box_connect calls
        // below.
        to_proxy3 = outlet_new(source, nullptr);
        to_inlet0 = outlet_new(source, nullptr);
        zav_box_connect(source, 0, sink, 0);
        zav_box_connect(source, 1, sink, 3);
        atom_setlong(&atoms[0], 1);
        atom_setfloat(&atoms[1], 2.5);
        atom_setsym(&atoms[2], gensym("three"));
    }
};

Setup &setup() {
    static Setup s;
    return s;
}

void BM_TypedmessBaseline(benchmark::State &state) {
    Setup &s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(typedmess(s.sink, s.s, 3, s.atoms));
}

void BM_OutletThroughCord(benchmark::State &state) {
    Setup &s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(outlet_anything(s.to_inlet0, s.s, 3, s.atoms));
}

void BM_OutletThroughProxy3(benchmark::State &state) {
    Setup &s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(outlet_anything(s.to_proxy3, s.s, 3, s.atoms));
}

}  // namespace

BENCHMARK(BM_TypedmessBaseline);
BENCHMARK(BM_OutletThroughCord);
BENCHMARK(BM_OutletThroughProxy3);

BENCHMARK_MAIN();
