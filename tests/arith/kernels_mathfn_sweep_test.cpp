// Over a sweep of inputs (signed zeros, infinities, NaNs, subnormals, values on and around
// halves and integers, and bit patterns spread over the whole range) every float32 result is the
// double-precision function of the widened input rounded once to float32, and every float64
// result is the double function itself, bit for bit, in the contiguous loop and in the strided one.
#include "kernels_cmp_support.h"

#include "kvd_op_kernels_cmp.h"

namespace {

struct fn1_row {
    const char *name;
    kvd_op_vector_fn f32, f64;
    double (*ref)(double);
};
struct fn2_row {
    const char *name;
    kvd_op_vector_fn f32, f64;
    double (*ref)(double, double);
};

#define KVD_ROW1_(fn)                                                                           \
    {#fn, kvd_op_vector_##fn##_float32, kvd_op_vector_##fn##_float64,                            \
     [](double x) { return std::fn(x); }},
#define KVD_ROW2_(fn)                                                                           \
    {#fn, kvd_op_vector_##fn##_float32, kvd_op_vector_##fn##_float64,                            \
     [](double x, double y) { return std::fn(x, y); }},
const fn1_row kUnary[] = {KVD_OP_MATHV_OPS(KVD_ROW1_) KVD_OP_MATH1_OPS(KVD_ROW1_)};
const fn2_row kBinary[] = {KVD_OP_MATH2_OPS(KVD_ROW2_)};

template <class T> std::vector<T> sweep() {
    std::vector<T> v = arithtest::float_pool<T>();
    // Around every half and integer from -40 to 40, and around 2^p where spacing reaches 1.
    for (int k = -80; k <= 80; ++k) {
        T x = T(k) / 2, lo = x, hi = x;
        v.push_back(x);
        for (int s = 0; s < 6; ++s) {
            lo = std::nextafter(lo, -std::numeric_limits<T>::infinity());
            hi = std::nextafter(hi, std::numeric_limits<T>::infinity());
            v.push_back(lo);
            v.push_back(hi);
        }
    }
    const T big = std::ldexp(T(1), std::numeric_limits<T>::digits - 1);
    for (int k = -16; k <= 16; ++k) {
        v.push_back(big + T(k) / 2);
        v.push_back(-big - T(k) / 2);
    }
    if constexpr (sizeof(T) == 4) {
        // Every 4099th bit pattern: all exponents, both signs, NaN payloads, subnormals.
        for (uint64_t u = 0; u < (uint64_t{1} << 32); u += 4099) v.push_back(std::bit_cast<T>(uint32_t(u)));
    } else {
        std::mt19937_64 gen(64);
        for (int i = 0; i < 400000; ++i) v.push_back(std::bit_cast<T>(gen()));
        // Exponents near zero, where the interesting results lie, more densely.
        for (int i = 0; i < 200000; ++i) {
            const uint64_t u = gen();
            const uint64_t e = 1023 - 30 + (u >> 58);  // 2^-30 .. 2^33
            v.push_back(std::bit_cast<T>((u & 0x800fffffffffffffull) | (e << 52)));
        }
    }
    return v;
}

// Equal bits; a NaN may come back quieted or not (the library and the compiler's inline versions
// of it differ there) but keeps its sign and payload. The exact NaN rule of each kernel is held by
// the layout tests, which compare both loops bit for bit.
template <class T> bool same_result(T got, T want) {
    using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    const U quiet = U(1) << (std::numeric_limits<T>::digits - 2);
    if (std::isnan(got) && std::isnan(want))
        return (std::bit_cast<U>(got) | quiet) == (std::bit_cast<U>(want) | quiet);
    return arithtest::same_bits(got, want);
}

template <class T>
void expect_bits(const char *name, const std::vector<T> &got, const std::vector<T> &want,
                 const std::vector<T> &a, const std::vector<T> *b, const char *loop) {
    long bad = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (!same_result(got[i], want[i]) && bad++ < 3)
            ADD_FAILURE() << name << " (" << loop << ") of " << arithtest::show(a[i])
                          << (b ? ", " + arithtest::show((*b)[i]) : std::string()) << ": got "
                          << arithtest::show(got[i]) << ", expected " << arithtest::show(want[i]);
    EXPECT_EQ(bad, 0) << name << " (" << loop << ")";
}

// Runs fn contiguously (the fast loop) and with a stride-2 output (the element loop).
template <class T>
void run_both(kvd_op_vector_fn fn, const std::vector<T> &a, const std::vector<T> *b,
              std::vector<T> &contiguous, std::vector<T> &strided) {
    const long n = long(a.size());
    contiguous.assign(n, T(0));
    std::vector<T> wide(2 * n, T(0));
    kvd_op_vecdesc d1{const_cast<T *>(a.data()), 1}, d3{contiguous.data(), 1}, d4{wide.data(), 2};
    kvd_op_vecdesc d2{b ? const_cast<T *>(b->data()) : nullptr, 1};
    fn(n, nullptr, &d1, b ? &d2 : nullptr, &d3);
    fn(n, nullptr, &d1, b ? &d2 : nullptr, &d4);
    strided.resize(n);
    for (long i = 0; i < n; ++i) strided[i] = wide[2 * i];
}

template <class T> kvd_op_vector_fn of_type(const fn1_row &r) { return sizeof(T) == 4 ? r.f32 : r.f64; }
template <class T> kvd_op_vector_fn of_type(const fn2_row &r) { return sizeof(T) == 4 ? r.f32 : r.f64; }

template <class T> class MathSweep : public ::testing::Test {};
using FloatTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(MathSweep, FloatTypes);

TYPED_TEST(MathSweep, OneArgumentFunctionsAreTheDoubleFunctionRoundedOnce) {
    using T = TypeParam;
    const std::vector<T> a = sweep<T>();
    std::vector<T> want(a.size()), got, got_strided;
    for (const fn1_row &r : kUnary) {
        // Widening to double is exact; for float64 the cast back is the identity.
        for (size_t i = 0; i < a.size(); ++i) want[i] = T(r.ref(double(a[i])));
        run_both<T>(of_type<T>(r), a, nullptr, got, got_strided);
        expect_bits<T>(r.name, got, want, a, nullptr, "contiguous");
        expect_bits<T>(r.name, got_strided, want, a, nullptr, "strided");
    }
}

TYPED_TEST(MathSweep, TwoArgumentFunctionsAreTheDoubleFunctionRoundedOnce) {
    using T = TypeParam;
    const std::vector<T> xs = sweep<T>();
    // Each x against exponents and coordinates that pick out the special cases, then against
    // other sweep values.
    const T specials[] = {T(0), -T(0), T(1), -T(1), T(2), T(3), T(0.5), T(1) / 3, T(-2.5),
                          std::numeric_limits<T>::infinity(), -std::numeric_limits<T>::infinity(),
                          std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::denorm_min()};
    std::vector<T> a, b;
    std::mt19937 gen(2);
    for (size_t i = 0; i < xs.size(); i += 7) {
        for (T y : specials) {
            a.push_back(xs[i]);
            b.push_back(y);
        }
        a.push_back(xs[i]);
        b.push_back(xs[gen() % xs.size()]);
    }
    std::vector<T> want(a.size()), got, got_strided;
    for (const fn2_row &r : kBinary) {
        for (size_t i = 0; i < a.size(); ++i) want[i] = T(r.ref(double(a[i]), double(b[i])));
        run_both<T>(of_type<T>(r), a, &b, got, got_strided);
        expect_bits(r.name, got, want, a, &b, "contiguous");
        expect_bits(r.name, got_strided, want, a, &b, "strided");
    }
}

}  // namespace
