// 4 x 4 float products and inverses over 256 matrices an iteration on one thread: the library's
// kvd_mat4_mult and kvd_mat4_get_inverse, and Eigen's Matrix4f noalias product and inverse on
// the same values. Items per second count matrices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kvd_mat.h"

#ifdef KVD_HAVE_EIGEN
#include <Eigen/Dense>
#endif

namespace {

// Times batches of 256 matrix products and inversions in the library and, when KVD_HAVE_EIGEN is
// defined, in Eigen. The inputs come from one generator, and the Eigen matrices are copied from
// its output, so both sides work on the same numbers. Inputs and result storage are prepared
// before the timed loop, which leaves only the arithmetic on the clock.
constexpr int kCount = 256;

// The machine is shared: compare the fastest repetitions
// (run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true).
double fastest(const std::vector<double> &v) {
    // Seeding with the first value makes the result a real sample; an empty list gives 0.
    double m = v.empty() ? 0.0 : v[0];
    for (double x : v) m = x < m ? x : m;
    return m;
}

#define KVD_BENCH_(fn) BENCHMARK(fn)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest)

// Invertible transforms with every element non-zero: rotation, scale and translation.
std::vector<kvd_mat4> transforms(int seed) {
    std::vector<kvd_mat4> v(kCount);
    for (int i = 0; i < kCount; ++i) {
        // Seed 1 gives k from 256 to 511 and seed 2 from 512 to 767, so the two operands of a
        // product never come from the same k.
        const float k = float(seed * kCount + i);
        const kvd_vec3 axis = {std::sin(k), std::cos(0.7f * k), 0.5f}, t = {k, -2 * k, 0.5f * k};
        kvd_mat4 m;
        kvd_mat4_identity(&m);
        kvd_mat4_from_axisangle(&m, &axis, 0.1f * k);
        kvd_mat4_set_translation(&m, &t);
        // Adds 0.01 to e[0] and up to 0.16 to e[15]. It comes last, so that setting the
        // translation cannot overwrite it.
        for (int j = 0; j < 16; ++j) m.e[j] += 0.01f * float(j + 1);
        v[i] = m;
    }
    return v;
}

void BM_KvdMat4Mult(benchmark::State &state) {
    const std::vector<kvd_mat4> a = transforms(1), b = transforms(2);
    std::vector<kvd_mat4> p(kCount);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) kvd_mat4_mult(&p[i], &a[i], &b[i]);
        // Publishing the pointer and then clobbering memory makes the stores count as used;
        // without the pair the compiler could drop the work.
        benchmark::DoNotOptimize(p.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
KVD_BENCH_(BM_KvdMat4Mult);

void BM_KvdMat4Inverse(benchmark::State &state) {
    const std::vector<kvd_mat4> a = transforms(1);
    std::vector<kvd_mat4> p(kCount);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) kvd_mat4_get_inverse(&p[i], &a[i]);
        benchmark::DoNotOptimize(p.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
KVD_BENCH_(BM_KvdMat4Inverse);

#ifdef KVD_HAVE_EIGEN
// Column-major, as kvd_mat4.
std::vector<Eigen::Matrix4f> eigen_of(const std::vector<kvd_mat4> &v) {
    std::vector<Eigen::Matrix4f> out(v.size());
    // Copies all 16 floats (64 bytes) at once, which holds only while both types keep the same
    // element order.
    for (size_t i = 0; i < v.size(); ++i) std::memcpy(out[i].data(), v[i].e, sizeof v[i].e);
    return out;
}

void BM_EigenMat4Mult(benchmark::State &state) {
    const std::vector<Eigen::Matrix4f> a = eigen_of(transforms(1)), b = eigen_of(transforms(2));
    std::vector<Eigen::Matrix4f> p(kCount);
    for (auto _ : state) {
        // noalias writes straight into p[i] without a temporary, which is correct because p shares
        // no storage with a or b.
        for (int i = 0; i < kCount; ++i) p[i].noalias() = a[i] * b[i];
        benchmark::DoNotOptimize(p.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
KVD_BENCH_(BM_EigenMat4Mult);

void BM_EigenMat4Inverse(benchmark::State &state) {
    const std::vector<Eigen::Matrix4f> a = eigen_of(transforms(1));
    std::vector<Eigen::Matrix4f> p(kCount);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) p[i] = a[i].inverse();
        benchmark::DoNotOptimize(p.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
KVD_BENCH_(BM_EigenMat4Inverse);
#endif

} // namespace

BENCHMARK_MAIN();
