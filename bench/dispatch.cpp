// Dispatch by name: object_method_imp on a class of 100 methods against a plain
// std::unordered_map<void *, fn> lookup plus the indirect call, over the same symbols.
#include <benchmark/benchmark.h>
#include <zav.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Compares the cost of finding a method by symbol and calling it through the object system with a
// hash map lookup and an indirect call. Both routes end in the same small function on the same
// object and walk the same 100 symbols in turn.
struct Target {
    zav_object ob;
    long sum;
};

void *add_one(Target *t, void *a) {
    t->sum += (long)(intptr_t)a;
    // Returning the target gives the timing loops a result to keep, so the call cannot be dropped.
    return t;
}

using plain_fn = void *(*)(Target *, void *);

struct Setup {
    zav_class *c;
    Target *o;
    std::vector<zav_symbol *> names;
    std::unordered_map<void *, plain_fn> plain;
    Setup() {
        c = class_new("bench_dispatch", nullptr, nullptr, sizeof(Target), nullptr, 0);
        for (int i = 0; i < 100; i++) {
            std::string n = "method_" + std::to_string(i);
            class_addmethod(c, ZAV_METHOD(add_one), n.c_str(), A_CANT, 0);
            names.push_back(gensym(n.c_str()));
            // Keyed by symbol address, not by text, so neither route compares strings.
            plain.emplace(names.back(), add_one);
        }
        o = static_cast<Target *>(object_alloc(c));
    }
};

Setup &setup() {
    static Setup s;
    return s;
}

void BM_ObjectMethod(benchmark::State &state) {
    Setup &s = setup();
    size_t i = 0;
    for (auto _ : state) {
        zav_symbol *name = s.names[i];
        // Steps through the names and wraps from 99 to 0 without a division.
        i = i + 1 == s.names.size() ? 0 : i + 1;
        benchmark::DoNotOptimize(object_method(s.o, name, 1));
    }
}

void BM_UnorderedMapBaseline(benchmark::State &state) {
    Setup &s = setup();
    size_t i = 0;
    for (auto _ : state) {
        zav_symbol *name = s.names[i];
        i = i + 1 == s.names.size() ? 0 : i + 1;
        auto it = s.plain.find(name);
        // The iterator needs no end check because every name was put into the map during setup.
        benchmark::DoNotOptimize(it->second(s.o, (void *)1));
    }
}

}  // namespace

BENCHMARK(BM_UnorderedMapBaseline);
BENCHMARK(BM_ObjectMethod);

BENCHMARK_MAIN();
