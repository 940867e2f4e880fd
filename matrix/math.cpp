/*
 * Scalar numeric helpers with C linkage: folding a value into a range, thin passes to the standard
 * library, a Bessel function, cheap float approximations and bit tests. The range functions share
 * one ordering step, so bounds may come in either order. The Bessel code picks a Chebyshev series
 * by the size of its argument. The fast square root reads a shared table that is filled once, on
 * first use or through its init call; the other functions keep no state.
 */
#include "kvd_math.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// lo/hi of two bounds given in either order. `lo_sub` is lo with a negative zero made positive,
// for subtraction, so that x - lo never turns a zero distance negative.
struct range {
    double lo, lo_sub, r;
};

// A NaN bound fails the comparison, so a is then taken as lo. The width r is never negative for
// ordinary bounds.
inline range make_range(double a, double b)
{
    range g;
    double hi;
    if (a > b) {
        g.lo = b;
        hi = a;
    } else {
        g.lo = a;
        hi = b;
    }
    g.lo_sub = g.lo + 0.0;
    g.r = hi - g.lo;
    return g;
}

// The sign of q is kept: -2.25 gives -0.25, so callers working below a range must add one width
// themselves.
inline double frac(double q) { return q - std::trunc(q); }

// Clenshaw sum c0/2 + sum ck Tk(t), k >= 1.
template <int N>
inline double chebyshev(const double (&c)[N], double t)
{
    // Clenshaw's recurrence runs from the highest coefficient down, and t should lie in [-1, 1].
    // No Tk is computed on its own.
    const double tt = 2.0 * t;
    double b1 = 0.0, b2 = 0.0; // b(k+1), b(k+2)
    for (int k = N - 1; k >= 1; --k) {
        const double bk = std::fma(tt, b1, c[k] - b2);
        b2 = b1;
        b1 = bk;
    }
    const double b0 = std::fma(tt, b1, c[0] - b2);
    // Equals c0/2 + t*b1 - b2, which is where the first coefficient gets its half weight.
    return (b0 - b2) / 2.0;
}

const double KJ[16] = {1.2967175412105298,  -1.1918011605412169, 1.2879940988576777,
                       -0.6614439341345433, 0.1777091172397283,  -0.02917552480615421,
                       0.00324027018268386, -0.00026044438934858, 1.588701923993e-5,
                       -7.6175878054e-7,    2.949707007e-8,      -9.424213e-10,
                       2.528124e-11,        -5.7774e-13,         1.139e-14,
                       -2e-16};
const double KP[13] = {2.0018060817200274, 0.00089898983308594, -3.98728430049e-6,
                       6.177633961e-8,     -1.87189075e-9,      8.816899e-11,
                       -5.70486e-12,       4.6992e-13,          -4.684e-14,
                       5.45e-15,           -7.2e-16,            1.1e-16,
                       -2e-17};
const double KQ[13] = {0.09355557413907065, -9.627723549157e-5, 9.138615258e-7,
                       -2.095978138e-8,     8.2291933e-10,      -4.683664e-11,
                       3.51522e-12,         -3.2643e-13,        3.597e-14,
                       -4.56e-15,           6.5e-16,            -1e-16,
                       2e-17};

// Fast square root: mantissas of sqrt over [2, 4) then over [1, 2), chosen by the lowest exponent
// bit and the top 15 mantissa bits.
uint32_t sqrt_table[65536];
std::atomic<bool> sqrt_table_ready{false};
std::once_flag sqrt_table_once;

// The roots of [1, 4) lie in [1, 2), so their exponent is fixed and the 23 mantissa bits are
// enough. Index bit 15 is the lowest exponent bit: 0 for 128, the range [2, 4), and 1 for 127, the
// range [1, 2).
void build_sqrt_table()
{
    for (uint32_t i = 0; i < 32768; ++i) {
        const float two = std::bit_cast<float>((128u << 23) | (i << 8));
        const float one = std::bit_cast<float>((127u << 23) | (i << 8));
        sqrt_table[i] = std::bit_cast<uint32_t>(std::sqrt(two)) & 0x7FFFFFu;
        sqrt_table[32768 + i] = std::bit_cast<uint32_t>(std::sqrt(one)) & 0x7FFFFFu;
    }
    // Published last: the release store pairs with the acquire load in ensure_sqrt_table, so a
    // thread that sees true also sees the filled table.
    sqrt_table_ready.store(true, std::memory_order_release);
}

inline void ensure_sqrt_table()
{
    if (!sqrt_table_ready.load(std::memory_order_acquire))
        std::call_once(sqrt_table_once, build_sqrt_table);
}

inline float acos_poly(float x)
{
    return ((x * -0.0187293f + 0.074261f) * x + -0.2121144f) * x + 1.5707288f;
}

} // namespace

extern "C" {

// Wraps x into the range from lo up to, but not including, hi, apart from rounding. Distances
// within two widths above or one below need a single addition or subtraction, which avoids the
// rounding of a division. With bounds 0 and 3, 5 gives 2 and 3 gives 0.
KVD_EXPORT double kvd_math_wrap(double x, double a, double b)
{
    const range g = make_range(a, b);
    const double r = g.r;
    if (r == 0.0)
        return g.lo + 0.0;
    const double d = x - g.lo_sub;
    if (d >= r) {
        if (d >= 2.0 * r)
            return g.lo + r * frac(d / r);
        return g.lo + (d - r);
    }
    if (!(d < 0.0)) // also a NaN
        return g.lo + d;
    if (d >= -r)
        return g.lo + (r + d);
    // For -7 in 0 to 3, d / r is -2.333, its fraction times 3 is -1, and adding the width gives 2.
    // An exact multiple yields a zero t and lands on lo.
    const double t = r * frac(d / r);
    return t >= 0.0 ? g.lo + t : g.lo + (r + t);
}

// Reflects x at both bounds, so hi itself can be returned, unlike in kvd_math_wrap. Taking the
// absolute distance does the reflection at lo.
KVD_EXPORT double kvd_math_fold(double x, double a, double b)
{
    const range g = make_range(a, b);
    const double r = g.r;
    if (r == 0.0)
        return g.lo + 0.0;
    const double d = std::fabs(x - g.lo_sub);
    if (!(d > r)) // also a NaN
        return g.lo + d;
    if (d <= 2.0 * r)
        return g.lo + (r - (d - r));
    const double q = d / r;
    const double n = std::trunc(q);
    double f = frac(q);
    // An odd count of whole widths means the value is travelling back down. For 10 in 0 to 3, q is
    // 3.333 and n is 3, so f becomes 0.667 and the result is 2.
    if (std::fmod(n, 2.0) != 0.0)
        f = f < 0.0 ? -1.0 - f : 1.0 - f;
    const double t = r * f;
    return t >= 0.0 ? g.lo + t : g.lo + (r + t);
}

// The remainder takes the sign of x and ignores that of y: -7 and 3 give -1. A zero y gives 0
// rather than NaN.
KVD_EXPORT double kvd_math_fmod(double x, double y)
{
    if (y == 0.0)
        return 0.0;
    const double m = std::fabs(y);
    if (m <= x) {
        if (2.0 * m <= x)
            return m * frac(x / m);
        return x - m;
    }
    if (x <= -m) {
        if (x <= -2.0 * m)
            return m * frac(x / m);
        return m + x;
    }
    return x; // also a NaN
}

KVD_EXPORT double kvd_math_trunc(double x) { return std::trunc(x); }
KVD_EXPORT double kvd_math_floor(double x) { return std::floor(x); }
KVD_EXPORT double kvd_math_ceil(double x) { return std::ceil(x); }
// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
KVD_EXPORT double kvd_math_round(double x) { return std::round(x); }
KVD_EXPORT double kvd_math_sqrt(double x) { return std::sqrt(x); }

KVD_EXPORT double kvd_math_sin(double x) { return std::sin(x); }
KVD_EXPORT double kvd_math_cos(double x) { return std::cos(x); }
KVD_EXPORT double kvd_math_tan(double x) { return std::tan(x); }
KVD_EXPORT double kvd_math_asin(double x) { return std::asin(x); }
KVD_EXPORT double kvd_math_acos(double x) { return std::acos(x); }
KVD_EXPORT double kvd_math_atan(double x) { return std::atan(x); }
KVD_EXPORT double kvd_math_atan2(double y, double x) { return std::atan2(y, x); }
KVD_EXPORT double kvd_math_sinh(double x) { return std::sinh(x); }
KVD_EXPORT double kvd_math_cosh(double x) { return std::cosh(x); }
KVD_EXPORT double kvd_math_tanh(double x) { return std::tanh(x); }
KVD_EXPORT double kvd_math_asinh(double x) { return std::asinh(x); }
KVD_EXPORT double kvd_math_acosh(double x) { return std::acosh(x); }
KVD_EXPORT double kvd_math_atanh(double x) { return std::atanh(x); }
KVD_EXPORT double kvd_math_exp(double x) { return std::exp(x); }
KVD_EXPORT double kvd_math_exp2(double x) { return std::exp2(x); }
KVD_EXPORT double kvd_math_expm1(double x) { return std::expm1(x); }
KVD_EXPORT double kvd_math_log(double x) { return std::log(x); }
KVD_EXPORT double kvd_math_log2(double x) { return std::log2(x); }
KVD_EXPORT double kvd_math_log10(double x) { return std::log10(x); }
KVD_EXPORT double kvd_math_hypot(double x, double y) { return std::hypot(x, y); }
KVD_EXPORT double kvd_math_pow(double x, double y) { return std::pow(x, y); }

// Bessel J1 for x within -8 to 8, which keeps the series argument in [-1, 1]. The factor y makes
// it odd; near zero the series sums to 4, giving the expected x / 2.
KVD_EXPORT double kvd_math_j1_0(double x)
{
    const double y = x / 8.0;
    return y * chebyshev(KJ, 2.0 * y * y - 1.0);
}

// With kvd_math_q1, the slowly varying parts of J1 for large x. Both need x of at least 8, so that
// 8 / x stays within the series' range.
KVD_EXPORT double kvd_math_p1(double x)
{
    const double y = 8.0 / x;
    return chebyshev(KP, 2.0 * y * y - 1.0);
}

KVD_EXPORT double kvd_math_q1(double x)
{
    const double y = 8.0 / x;
    return y * chebyshev(KQ, 2.0 * y * y - 1.0);
}

KVD_EXPORT double kvd_math_j1(double x)
{
    if (x >= -8.0 && x <= 8.0)
        return kvd_math_j1_0(x);
    // The large-argument form: a cosine and a sine of the shifted phase, weighted by p and q,
    // under an envelope falling as 1 / sqrt(x).
    if (x > 8.0) {
        const double p = kvd_math_p1(x);
        const double q = kvd_math_q1(x);
        const double theta = x - 2.356194490192345;
        double s, c;
        ::sincos(theta, &s, &c);
        return 0.7978845608028654 / std::sqrt(x) * (p * c - q * s);
    }
    return 0.0;
}

KVD_EXPORT void kvd_math_fast_sqrt_table_init(void) { ensure_sqrt_table(); }

KVD_EXPORT float kvd_math_fast_sqrt(float x)
{
    ensure_sqrt_table();
    const uint32_t b = std::bit_cast<uint32_t>(x);
    // Zero has no leading mantissa bit, so the table path would return a tiny nonzero number.
    if (b == 0)
        return 0.0f;
    const uint32_t mant = sqrt_table[(b >> 8) & 0xFFFFu];
    // Removes the exponent bias, halves, and puts the bias back. For 9, exponent 130 becomes 128
    // and the table supplies the root of 2.25, 1.5, giving 3. Below 1 the subtraction wraps, but
    // the unsigned shift differs from a signed one just in bit 31, which the mask clears.
    const uint32_t expo = (((b + 0xC0800000u) >> 1) + 0x3F800000u) & 0x7F800000u;
    return std::bit_cast<float>(expo | mant);
}

// For positive x. Shifting the bits halves the exponent and the subtraction negates it, giving a
// first guess that one Newton step refines. Zero gives a large finite number, not infinity.
KVD_EXPORT float kvd_math_fast_invsqrt(float x)
{
    const int32_t i = std::bit_cast<int32_t>(x);
    const float y = std::bit_cast<float>(0x5F3759DFu - static_cast<uint32_t>(i >> 1));
    return y * std::fma(x * -0.5f * y, y, 1.5f);
}

// No range reduction: the fit holds to about pi/2 either side of zero, and at pi it gives about
// 0.32. kvd_math_fast_cos has the same limit.
KVD_EXPORT float kvd_math_fast_sin(float x)
{
    const float s = x * x;
    return x * (s * (s * 0.00761f + -0.16605f) + 1.0f);
}

KVD_EXPORT float kvd_math_fast_cos(float x)
{
    const float s = x * x;
    return s * (s * 0.03705f + -0.4967f) + 1.0f;
}

// Fits up to about pi/4 either side of zero; being a polynomial, it stays finite at pi/2.
KVD_EXPORT float kvd_math_fast_tan(float x)
{
    const float s = x * x;
    return x * (1.0f +
                s * (0.3333314f +
                     s * (0.1333924f +
                          s * (0.05337406f +
                               s * (0.02456509f + s * (0.002900525f + s * 0.009516809f))))));
}

// Meant for x within -1 to 1; outside, the highest power takes over and the result leaves the
// arctangent's range.
KVD_EXPORT float kvd_math_fast_atan(float x)
{
    const float s = x * x;
    return x *
           (1.0f +
            s * (-0.33333147f +
                 s * (0.19993551f +
                      s * (-0.142089f +
                           s * (0.10656264f +
                                s * (-0.07528964f +
                                     s * (0.042909615f +
                                          s * (-0.016165737f + s * 0.0028662258f))))))));
}

// Fitted for 0 to 1: at -1 it gives about 2.65 instead of pi, and above 1 the root is NaN.
// kvd_math_fast_asin subtracts the same product from pi/2 and shares these limits.
KVD_EXPORT float kvd_math_fast_acos(float x) { return std::sqrt(1.0f - x) * acos_poly(x); }

KVD_EXPORT float kvd_math_fast_asin(float x)
{
    return std::fma(-std::sqrt(1.0f - x), acos_poly(x), 1.5707964f);
}

// Height over the point (x, y): on the sphere near the centre, on a hyperbola farther out. The two
// meet at d = r / sqrt(2), so there is no jump. With r = 1, d = 0.6 gives 0.8 and d = 2 gives
// 0.25.
KVD_EXPORT float kvd_math_project_to_sphere(float r, float x, float y)
{
    const float d = std::sqrt(std::fma(x, x, y * y));
    if (static_cast<double>(r) * 0.7071067811865476 > static_cast<double>(d))
        return std::sqrt(r * r - d * d);
    const float t = r / 1.4142135f;
    return t * t / d;
}

// Tests for infinity alone, so a NaN answers 1; kvd_math_is_valid rejects both.
KVD_EXPORT long kvd_math_is_finite(float x) { return std::isinf(x) ? 0 : 1; }
KVD_EXPORT long kvd_math_is_nan(float x) { return std::isnan(x) ? 1 : 0; }
KVD_EXPORT long kvd_math_is_valid(float x) { return std::isfinite(x) ? 1 : 0; }

KVD_EXPORT uint64_t kvd_math_roundup_poweroftwo(uint64_t n)
{
    // Wraps to 0 for 0 and for anything above 2^63.
    uint64_t m = n - 1;
    // The shifts copy the top set bit into every lower one. For 5, m goes from 4 to 7 and the
    // result is 8; starting from n - 1 keeps 8 at 8.
    m |= m >> 1;
    m |= m >> 2;
    m |= m >> 4;
    m |= m >> 8;
    m |= m >> 16;
    m |= m >> 32;
    return m + 1;
}

// Clearing the lowest set bit leaves zero for a power of two; 0 also answers 1.
KVD_EXPORT long kvd_math_is_poweroftwo(uint64_t n) { return (n & (n - 1)) == 0 ? 1 : 0; }

} // extern "C"
