// Float64 matrix products of 4 x 4, 64 x 64 and 512 x 512: the product kernel on matrix data,
// the whole "matrix_calc" (lists, locks, checks), and Eigen's product of the same row-major data
// into a preallocated result on one thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "kvd_la.h"
#include "kvd_linklist.h"
#include "kvd_object.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"

#ifdef KVD_HAVE_EIGEN
#include <Eigen/Dense>
#endif

namespace {

// The machine is shared: compare the fastest repetitions
// (run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true).
double fastest(const std::vector<double> &v) {
    // An empty list gives 0.0, since v[0] must not be read then; otherwise the first value seeds
    // the minimum, so {3, 2, 5} gives 2.
    double m = v.empty() ? 0.0 : v[0];
    for (double x : v) m = x < m ? x : m;
    return m;
}

// Arg is the side n that each benchmark reads with state.range(0). The statistic gets one time per
// repetition, so "min" is reported only when a run has more than one repetition.
#define KVD_BENCH_(fn) \
    BENCHMARK(fn)->Arg(4)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest)

struct Operands {
    kvd_matrix *a, *b, *p;
    explicit Operands(long n) {
        initialize();
        kvd_matrix_info info;
        kvd_matrix_info_default(&info);
        info.type = _kvd_sym_float64;
        info.planecount = 1;
        info.dimcount = 2;
        info.dim[0] = info.dim[1] = n;
        a = kvd_matrix_new(&info);
        b = kvd_matrix_new(&info);
        p = kvd_matrix_new(&info);
        for (long r = 0; r < n; ++r)
            for (long c = 0; c < n; ++c) {
                cell(a, r, c) = std::sin(0.37 * double(r * n + c));
                cell(b, r, c) = std::cos(0.11 * double(r * n + c));
            }
    }
    ~Operands() {
        kvd_object_free(a);
        kvd_object_free(b);
        kvd_object_free(p);
    }
    // Strides are in bytes, with the column along dim 0 and the row along dim 1, so the offset is
    // added before the cast to double.
    static double &cell(kvd_matrix *m, long r, long c) {
        return *reinterpret_cast<double *>(m->data + r * m->info.dimstride[1] + c * m->info.dimstride[0]);
    }
};

void BM_KvdProductKernel(benchmark::State &state) {
    Operands m(state.range(0));
    for (auto _ : state) {
        kvd_la_mult_calculate_2d_real(nullptr, &m.a->info, m.a->data, &m.b->info, m.b->data, &m.p->info,
                                      m.p->data);
        benchmark::DoNotOptimize(m.p->data);
        benchmark::ClobberMemory();
    }
}
KVD_BENCH_(BM_KvdProductKernel);

void BM_KvdProductCalc(benchmark::State &state) {
    Operands m(state.range(0));
    void *op = kvd_object_new(gensym("kvd_la_mult"));
    kvd_linklist *ins = kvd_linklist_new();
    // The list must not own the matrices: it is freed at the end of this function, and ~Operands
    // then frees m.a and m.b itself.
    linklist_flags(ins, ZAV_OBEX_NOT_OWNED);
    // A matrix product depends on the order of its factors, so a goes in before b, as in the other
    // two benchmarks.
    linklist_append(ins, m.a);
    linklist_append(ins, m.b);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kvd_object_method(op, _kvd_sym_matrix_calc, ins, m.p));
        benchmark::ClobberMemory();
    }
    kvd_object_free(ins);
    kvd_object_free(op);
}
KVD_BENCH_(BM_KvdProductCalc);

#ifdef KVD_HAVE_EIGEN
void BM_EigenProduct(benchmark::State &state) {
    Operands m(state.range(0));
    const long n = state.range(0);
    using Mat = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    using Stride = Eigen::OuterStride<>;
    // OuterStride counts doubles, not bytes: rows 32 bytes apart give 4. The Map works on the
    // matrix's own memory, without a copy.
    auto view = [n](kvd_matrix *x) {
        return Eigen::Map<Mat, 0, Stride>(reinterpret_cast<double *>(x->data), n, n,
                                          Stride(x->info.dimstride[1] / (long)sizeof(double)));
    };
    auto a = view(m.a), b = view(m.b), p = view(m.p);
    for (auto _ : state) {
        // Without noalias Eigen would compute the product into a temporary and then copy it.
        // Skipping that is valid because p is a matrix of its own, apart from a and b.
        p.noalias() = a * b;
        benchmark::DoNotOptimize(m.p->data);
        benchmark::ClobberMemory();
    }
}
KVD_BENCH_(BM_EigenProduct);
#endif

}  // namespace

BENCHMARK_MAIN();
