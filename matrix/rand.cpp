#include "kvd_rand.h"

#include <atomic>
#include <mutex>

#include <zav.h>

#include "matrix/rand_build.h"

// Stored seeds and the functors' tables depend on this exact sequence: the constants (IQ is
// 12773, not the textbook 127773) and the shuffle slot taken from table[0] are deliberate.

namespace {

constexpr int32_t IA = 16807;
constexpr int32_t IM = 2147483647;
constexpr int32_t IQ = 12773;
constexpr int32_t IR = 2836;
constexpr int NTAB = 32;
constexpr int32_t NDIV = 67108864; // 2^26
constexpr int WARMUP = 8;

struct rand_state {
    int32_t seed;
    uint32_t last; // 0 until the state has produced a number
    int32_t table[NTAB];
};

rand_state startup_state;  // the first kvd_rand of the library's life, and ran1
rand_state working_state;  // every later kvd_rand, and ran2
bool first_call_done = false;
// The states are shared by every caller; the lock keeps a draw whole when threads race (their
// draws still interleave in the sequence). It is recursive so that a seeded build can hold it
// from its seed to its last draw (rand_build.h) while every draw inside takes it again.
std::recursive_mutex rand_mutex;
std::atomic<kvd_rand_tick_fn> tick_source{nullptr};

// Computed in 64 bits and wrapped to 32, the only overflow (for -2^31) wraps as the recurrence
// expects.
inline int32_t step(int32_t s)
{
    const int32_t k = s / IQ;
    const int64_t v =
        static_cast<int64_t>(IA) * (static_cast<int64_t>(s) - static_cast<int64_t>(IQ) * k) -
        static_cast<int64_t>(IR) * k;
    int32_t r = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
    if (r < 0)
        r += IM;
    return r;
}

uint32_t draw(int32_t *seed, rand_state &st)
{
    int32_t s = *seed;
    if (s < 1 || st.last == 0) {
        // -(-2^31) stays -2^31, as in 32-bit arithmetic
        s = s < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(s)) : 1;
        for (int j = NTAB + WARMUP - 1; j >= 0; --j) {
            s = step(s);
            if (j < NTAB)
                st.table[j] = s;
        }
    }
    const int32_t t = st.table[0];
    s = step(s);
    *seed = s;
    const int j = t / NDIV;
    const int32_t out = st.table[j];
    st.last = static_cast<uint32_t>(out);
    st.table[j] = s;
    return static_cast<uint32_t>(out);
}

} // namespace

extern "C" {

KVD_EXPORT void kvd_rand_setseed(int64_t seed)
{
    int64_t v = seed;
    if (v == 0) {
        const kvd_rand_tick_fn ticks = tick_source.load();
        v = static_cast<int64_t>(static_cast<uint32_t>(ticks ? ticks() : systime_ticks()));
    }
    if (v == 0)
        v = -777;
    const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    const int32_t s = static_cast<int32_t>(0u - static_cast<uint32_t>(mag));
    std::lock_guard<std::recursive_mutex> lock(rand_mutex);
    startup_state.seed = s;
    working_state.seed = s;
    if (s > 0) {
        // Magnitudes between 2^31 and 2^32 negate to a positive seed, which would keep the old
        // table and make the sequence depend on earlier draws; force the rebuild instead.
        startup_state.last = 0;
        working_state.last = 0;
    }
}

KVD_EXPORT long kvd_rand(void)
{
    std::lock_guard<std::recursive_mutex> lock(rand_mutex);
    if (!first_call_done) {
        first_call_done = true;
        return draw(&startup_state.seed, startup_state);
    }
    return draw(&working_state.seed, working_state);
}

KVD_EXPORT uint32_t ran1(int32_t *seed)
{
    if (!seed)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(rand_mutex);
    return draw(seed, startup_state);
}

KVD_EXPORT uint32_t ran2(int32_t *seed)
{
    if (!seed)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(rand_mutex);
    return draw(seed, working_state);
}

KVD_EXPORT void kvd_rand_set_tick_source(kvd_rand_tick_fn fn) { tick_source.store(fn); }

KVD_EXPORT void kvd_rand_build_enter(void) { rand_mutex.lock(); }

KVD_EXPORT void kvd_rand_build_leave(void) { rand_mutex.unlock(); }

} // extern "C"
