/*
 * Converts between 32-bit floats and 16-bit halves, and does half arithmetic by widening to float,
 * computing there and rounding back. Widening reads a 65536-entry table, filled once on first use
 * behind an atomic flag and a once_flag. Narrowing takes a short path through an exponent table
 * when the result is sure to be a normal half, and slower bit work otherwise. Negation, rounding
 * to fewer bits and the class tests work on the bits alone and need no table.
 */
#include "kvd_half.h"

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <mutex>

namespace {

// Sign and exponent of a float (its top 9 bits) to the half's sign and exponent, for the floats
// whose exponent fits a normal half; 0 sends the conversion down the slow path.
constexpr std::array<uint16_t, 512> make_exponent_table()
{
    std::array<uint16_t, 512> t{};
    // Float exponent 113 becomes half exponent 1, and 141 becomes 29. 142 would still fit as 30,
    // but rounding up there can overflow, so it is left to the slow path.
    for (int e = 113; e <= 141; ++e) {
        t[e] = static_cast<uint16_t>((e - 112) << 10);
        t[e + 256] = static_cast<uint16_t>(((e - 112) << 10) | 0x8000);
    }
    return t;
}
constexpr std::array<uint16_t, 512> exponent_table = make_exponent_table();

// Every half pattern's float value.
float kvd_half_flut[65536];
std::atomic<bool> flut_ready{false};
std::once_flag flut_once;

float half_bits_to_float(uint32_t h)
{
    const uint32_t sign = (h & 0x8000u) << 16;
    const uint32_t e = (h >> 10) & 0x1Fu;
    const uint32_t m = h & 0x3FFu;
    // Zero and denormals count units of 2^-24. The sign goes in as a bit, so 0x8000 gives -0.0.
    if (e == 0) {
        const float v = std::ldexp(static_cast<float>(m), -24); // exact: m has 10 bits
        return std::bit_cast<float>(std::bit_cast<uint32_t>(v) | sign);
    }
    if (e == 31)
        return std::bit_cast<float>(sign | 0x7F800000u | (m << 13));
    // Rebias from 15 to 127: 0x3C00 has exponent 15, which becomes 127, so the result is 1.0.
    return std::bit_cast<float>(sign | ((e + 112) << 23) | (m << 13));
}

void build_flut()
{
    for (uint32_t h = 0; h < 65536; ++h)
        kvd_half_flut[h] = half_bits_to_float(h);
    // Must follow the last table write: it pairs with the acquire load in ensure_flut, so a thread
    // that sees true also sees the full table.
    flut_ready.store(true, std::memory_order_release);
}

inline void ensure_flut()
{
    if (!flut_ready.load(std::memory_order_acquire))
        std::call_once(flut_once, build_flut);
}

// Raises the overflow flag for callers that watch the floating-point environment; volatile keeps
// the compiler from folding the squares away.
void raise_overflow()
{
    volatile float f = 1e10f;
    for (int i = 0; i < 10; ++i)
        f = f * f;
}

inline float to_float(kvd_half h)
{
    ensure_flut();
    return kvd_half_flut[h];
}

} // namespace

extern "C" {

KVD_EXPORT void kvd_half_init(void) { ensure_flut(); }

KVD_EXPORT kvd_half kvd_float_to_half(float f)
{
    if (f == 0.0f)
        return 0;
    const uint32_t b = std::bit_cast<uint32_t>(f);
    const uint32_t m = b & 0x7FFFFFu;
    const uint32_t fast = exponent_table[b >> 23];
    // Rounds to nearest, ties away from zero. A carry runs into the exponent as it should:
    // mantissa 0x7FFFFF adds 0x400, so the float just below 2.0 becomes 0x4000.
    if (fast != 0)
        return static_cast<kvd_half>(fast + ((m + 0x1000u) >> 13));

    const uint32_t s = (b >> 16) & 0x8000u;
    const int E = static_cast<int>((b >> 23) & 0xFFu);
    if (E <= 112) {
        if (E < 102)
            return 0;
        // Restores the hidden bit and shifts to denormal scale. 2^-25 (E = 102) gives 0x1000,
        // which rounds up to 1, the smallest denormal; smaller exponents have already returned 0.
        uint32_t mm = (m | 0x800000u) >> (113 - E);
        if (mm & 0x1000u)
            mm += 0x2000u;
        return static_cast<kvd_half>(s | (mm >> 13));
    }
    if (E == 255) {
        if (m == 0)
            return static_cast<kvd_half>(s | 0x7C00u);
        uint32_t payload = m >> 13;
        if (payload == 0)
            payload = 1; // keep it a NaN
        return static_cast<kvd_half>(s | 0x7C00u | payload);
    }
    // Finite values with E of 142 or more arrive here. 65504 stays the largest half; 65520 carries
    // into e = 31 and becomes infinity.
    int e = E - 112;
    uint32_t mm = m;
    if (mm & 0x1000u) {
        mm += 0x2000u;
        if (mm & 0x800000u) {
            mm = 0;
            e += 1;
        }
    }
    if (e < 31)
        return static_cast<kvd_half>(s | (static_cast<uint32_t>(e) << 10) | (mm >> 13));
    raise_overflow();
    return static_cast<kvd_half>(s | 0x7C00u);
}

KVD_EXPORT float kvd_half_to_float(kvd_half h) { return to_float(h); }

KVD_EXPORT kvd_half kvd_half_round(kvd_half h, long n)
{
    if (n >= 10)
        return h;
    if (n < 0)
        n = 0;
    // Keeps one bit more than the n wanted, and adding that bit to itself rounds the magnitude
    // half up. With n = 0, 1.5 (0x3E00) goes 0x1F, 0x20, then 0x4000, which is 2.0.
    const unsigned shift = static_cast<unsigned>(9 - n);
    uint32_t v = h & 0x7FFFu;
    v >>= shift;
    v += v & 1u;
    v <<= shift;
    if ((v >> 10) >= 31) // rounding overflowed: truncate instead
        v = h & 0x7FFFu & ~((1u << (10 - n)) - 1u);
    return static_cast<kvd_half>((h & 0x8000u) | v);
}

KVD_EXPORT kvd_half kvd_half_negate(kvd_half h) { return static_cast<kvd_half>(h ^ 0x8000u); }

KVD_EXPORT kvd_half kvd_half_add(kvd_half a, kvd_half b)
{
    return kvd_float_to_half(to_float(a) + to_float(b));
}
KVD_EXPORT kvd_half kvd_half_sub(kvd_half a, kvd_half b)
{
    return kvd_float_to_half(to_float(a) - to_float(b));
}
KVD_EXPORT kvd_half kvd_half_mul(kvd_half a, kvd_half b)
{
    return kvd_float_to_half(to_float(a) * to_float(b));
}
KVD_EXPORT kvd_half kvd_half_div(kvd_half a, kvd_half b)
{
    return kvd_float_to_half(to_float(a) / to_float(b));
}
// The float operand keeps its full precision; only the result is rounded to a half.
KVD_EXPORT kvd_half kvd_half_add_float(kvd_half a, float b)
{
    return kvd_float_to_half(to_float(a) + b);
}
KVD_EXPORT kvd_half kvd_half_sub_float(kvd_half a, float b)
{
    return kvd_float_to_half(to_float(a) - b);
}
KVD_EXPORT kvd_half kvd_half_mul_float(kvd_half a, float b)
{
    return kvd_float_to_half(to_float(a) * b);
}
KVD_EXPORT kvd_half kvd_half_div_float(kvd_half a, float b)
{
    return kvd_float_to_half(to_float(a) / b);
}

KVD_EXPORT long kvd_half_is_finite(kvd_half h) { return (h & 0x7C00u) != 0x7C00u; }
KVD_EXPORT long kvd_half_is_normalized(kvd_half h)
{
    const unsigned e = (h >> 10) & 0x1Fu;
    return e >= 1 && e <= 30;
}
KVD_EXPORT long kvd_half_is_denormalized(kvd_half h)
{
    return (h & 0x7C00u) == 0 && (h & 0x3FFu) != 0;
}
KVD_EXPORT long kvd_half_is_zero(kvd_half h) { return (h & 0x7FFFu) == 0; }
KVD_EXPORT long kvd_half_is_negative(kvd_half h) { return (h >> 15) & 1u; }
KVD_EXPORT long kvd_half_is_nan(kvd_half h)
{
    return (h & 0x7C00u) == 0x7C00u && (h & 0x3FFu) != 0;
}
KVD_EXPORT long kvd_half_is_inf(kvd_half h) { return (h & 0x7FFFu) == 0x7C00u; }

} // extern "C"
