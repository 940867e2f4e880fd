// Parsing cost against the number of tokens: setting "expr" to add( with 8,000 comma-separated
// numbers ) against the same with 800, in one run. Linear parsing keeps the ratio near 10 (the
// tokens are 16,002 against 1,602).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kvd_expr.h"
#include "kvd_object.h"
#include "kvd_startup.h"

namespace {

std::string add_call(long numbers) {
    std::string s = "add(";
    for (long i = 0; i < numbers; i++) {
        if (i) s += ", ";
        s += std::to_string(i % 97) + ".5";
    }
    return s + ")";
}

void BM_ParseAddCall(benchmark::State &state) {
    initialize();
    kvd_expr *x = kvd_expr_new();
    zav_atom text;
    atom_setsym(&text, gensym(add_call(state.range(0)).c_str()));
    for (auto _ : state) {
        kvd_expr_expr(x, nullptr, 1, &text);
        benchmark::DoNotOptimize(x->trees[0]);
        // Freeing the tree is the next setting's work, not this parse's.
        state.PauseTiming();
        kvd_expr_freetrees(x);
        state.ResumeTiming();
    }
    state.counters["tokens"] = double(2 * state.range(0) + 2);
    kvd_object_free(x);
}
// On a shared machine the fastest repetition is the one least disturbed: compare the "min" rows.
BENCHMARK(BM_ParseAddCall)
    ->Arg(800)
    ->Arg(8000)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });

}  // namespace

BENCHMARK_MAIN();
