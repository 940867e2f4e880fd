// Half-float conversion throughput of the library against the processor's F16C instructions
// (scalar and 8-wide), over 8 M values.
#include <benchmark/benchmark.h>

#include <cpuid.h>
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "kvd_half.h"

namespace {

// Times conversion in both directions between float and 16-bit half, through the library's
// per-value functions and through loops of F16C instructions. The inputs are static vectors filled
// from fixed seeds on first use, ahead of the timed loop, so the hardware runs and the library run
// they are compared with read identical data. The hardware runs ask have_f16c first and skip
// themselves on a no, since the instructions would fault there. The count, 8 << 20 = 8388608, is a
// multiple of 8, which the 8-wide loops depend on.
constexpr size_t kCount = size_t{8} << 20;

const std::vector<float> &float_inputs()
{
    // Magnitudes spread over the half's whole range, subnormals included, either sign.
    static const std::vector<float> v = [] {
        std::vector<float> r(kCount);
        std::mt19937 gen(11);
        // 2^-24 is the smallest subnormal half, and 2^15.9 is about 61147, below the largest
        // finite half of 65504, so no input overflows to infinity. Drawing the exponent uniformly
        // gives small and large magnitudes equal weight; about a quarter of the values fall below
        // 2^-14, where halves are subnormal.
        std::uniform_real_distribution<float> expo(-24.0f, 15.9f);
        std::bernoulli_distribution neg(0.5);
        for (auto &x : r)
            x = (neg(gen) ? -1.0f : 1.0f) * std::exp2(expo(gen));
        return r;
    }();
    return v;
}

const std::vector<uint16_t> &half_inputs()
{
    static const std::vector<uint16_t> v = [] {
        std::vector<uint16_t> r(kCount);
        std::mt19937 gen(12);
        // The cast keeps the low 16 bits of each draw, so infinities, NaNs and subnormals turn up
        // among the inputs too.
        for (auto &h : r)
            h = static_cast<uint16_t>(gen());
        return r;
    }();
    return v;
}

bool have_f16c()
{
    // The 8-wide loops work on 256-bit registers, so AVX has to be usable as well as F16C.
    if (!__builtin_cpu_supports("avx"))
        return false;
#if defined(__clang__) && __clang_major__ < 15
    // Older clang does not know "f16c" here: CPUID leaf 1, ECX bit 29.
    unsigned a, b, c, d;
    // __get_cpuid returns 0 when the leaf is not available, and the && then keeps c from being
    // read unset.
    return __get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 29));
#else
    return __builtin_cpu_supports("f16c");
#endif
}

// The target attribute allows the intrinsics here without building the whole file for F16C; in
// exchange, have_f16c must have answered true before a call.
__attribute__((target("f16c,avx"))) void f16c_to_half_scalar(const float *in, uint16_t *out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = _cvtss_sh(in[i], _MM_FROUND_TO_NEAREST_INT);
}

__attribute__((target("f16c,avx"))) void f16c_to_half_vector(const float *in, uint16_t *out, size_t n)
{
    // There is no scalar tail: n = 20 would convert 16 values and leave the last 4 outputs
    // untouched.
    for (size_t i = 0; i + 8 <= n; i += 8) {
        const __m128i h = _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), h);
    }
}

__attribute__((target("f16c,avx"))) void f16c_to_float_scalar(const uint16_t *in, float *out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = _cvtsh_ss(in[i]);
}

__attribute__((target("f16c,avx"))) void f16c_to_float_vector(const uint16_t *in, float *out, size_t n)
{
    for (size_t i = 0; i + 8 <= n; i += 8) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        // The unaligned forms are needed because a std::vector's default allocation does not
        // promise 32-byte alignment.
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(h));
    }
}

// Normal halves only: every value takes the exponent-table path.
const std::vector<float> &normal_inputs()
{
    static const std::vector<float> v = [] {
        std::vector<float> r(kCount);
        std::mt19937 gen(13);
        // 2^-14 is the smallest normal half, so set against the float_inputs run this one shows
        // what subnormals cost.
        std::uniform_real_distribution<float> expo(-14.0f, 15.9f);
        std::bernoulli_distribution neg(0.5);
        for (auto &x : r)
            x = (neg(gen) ? -1.0f : 1.0f) * std::exp2(expo(gen));
        return r;
    }();
    return v;
}

template <const std::vector<float> &(*Inputs)()>
void BM_FloatToHalf_Korvid(benchmark::State &state)
{
    const auto &in = Inputs();
    std::vector<uint16_t> out(kCount);
    for (auto _ : state) {
        for (size_t i = 0; i < kCount; ++i)
            out[i] = kvd_float_to_half(in[i]);
        // Together these make the compiler treat the outputs as read, so it cannot drop the stores
        // of a pass whose results go unused.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}

template <void (*Fn)(const float *, uint16_t *, size_t)>
void BM_FloatToHalf_F16C(benchmark::State &state)
{
    if (!have_f16c()) {
        state.SkipWithError("no F16C");
        // Returning here also avoids building the inputs and the output buffer for a skipped run.
        return;
    }
    const auto &in = float_inputs();
    std::vector<uint16_t> out(kCount);
    for (auto _ : state) {
        Fn(in.data(), out.data(), kCount);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}

void BM_HalfToFloat_Korvid(benchmark::State &state)
{
    const auto &in = half_inputs();
    std::vector<float> out(kCount);
    // Done before the first conversion and outside the timed loop, so its cost stays out of the
    // throughput.
    kvd_half_init();
    for (auto _ : state) {
        for (size_t i = 0; i < kCount; ++i)
            out[i] = kvd_half_to_float(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}

template <void (*Fn)(const uint16_t *, float *, size_t)>
void BM_HalfToFloat_F16C(benchmark::State &state)
{
    if (!have_f16c()) {
        state.SkipWithError("no F16C");
        return;
    }
    const auto &in = half_inputs();
    std::vector<float> out(kCount);
    for (auto _ : state) {
        Fn(in.data(), out.data(), kCount);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}

} // namespace

// The explicit name replaces the template instantiation in the report. An instantiation with a
// comma in its argument list would be split into extra macro arguments.
#define KVD_BENCH_MS(b, name) BENCHMARK(b)->Name(name)->Unit(benchmark::kMillisecond)
KVD_BENCH_MS(BM_FloatToHalf_Korvid<float_inputs>, "BM_FloatToHalf_Korvid");
KVD_BENCH_MS(BM_FloatToHalf_Korvid<normal_inputs>, "BM_FloatToHalf_Korvid_normals_only");
KVD_BENCH_MS(BM_FloatToHalf_F16C<f16c_to_half_scalar>, "BM_FloatToHalf_F16C_scalar");
KVD_BENCH_MS(BM_FloatToHalf_F16C<f16c_to_half_vector>, "BM_FloatToHalf_F16C_8wide");
KVD_BENCH_MS(BM_HalfToFloat_Korvid, "BM_HalfToFloat_Korvid");
KVD_BENCH_MS(BM_HalfToFloat_F16C<f16c_to_float_scalar>, "BM_HalfToFloat_F16C_scalar");
KVD_BENCH_MS(BM_HalfToFloat_F16C<f16c_to_float_vector>, "BM_HalfToFloat_F16C_8wide");

BENCHMARK_MAIN();
