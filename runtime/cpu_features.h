// What the processor offers beyond the baseline the library is built for, asked on first use.
// Kernels pick their AVX2 or FMA build by testing these objects as booleans (`if (kvd::cpu::avx2)`).
// The answer is kept in a constant-initialised word, so code that runs while the library is still
// being initialised (another file's static constructor, say) gets the true answer: a flag set by a
// dynamic initialiser would read false until its own file's turn came.
#ifndef KVD_RUNTIME_CPU_FEATURES_H
#define KVD_RUNTIME_CPU_FEATURES_H

#include <atomic>

namespace kvd::cpu {

#if defined(__x86_64__) || defined(__i386__)
#define KVD_CPU_X86 1
#endif

enum class Feature : int { Avx2, Fma, Avx512 };

// -1 until asked; then 0 or 1. Every thread that asks first stores the same answer.
inline std::atomic<signed char> g_answers[3] = {-1, -1, -1};

[[gnu::cold, gnu::noinline]] inline bool detect(Feature f) {
    bool yes = false;
#ifdef KVD_CPU_X86
    __builtin_cpu_init();
    switch (f) {
    case Feature::Avx2: yes = __builtin_cpu_supports("avx2"); break;
    case Feature::Fma: yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); break;
    case Feature::Avx512: yes = __builtin_cpu_supports("avx512f"); break;
    }
#else
    (void)f;
#endif
    g_answers[int(f)].store(yes ? 1 : 0, std::memory_order_relaxed);
    return yes;
}

template <Feature F> struct Has {
    operator bool() const {
        const signed char v = g_answers[int(F)].load(std::memory_order_relaxed);
        return v >= 0 ? v != 0 : detect(F);
    }
};

// AVX2; FMA stands for AVX2 with fused multiply-add, the pair the FMA builds are compiled for;
// AVX-512 for its foundation instructions (64-byte stores).
inline constexpr Has<Feature::Avx2> avx2{};
inline constexpr Has<Feature::Fma> fma{};
inline constexpr Has<Feature::Avx512> avx512{};

}  // namespace kvd::cpu

#endif
