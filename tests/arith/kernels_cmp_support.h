// Runs a vector kernel over one set of values laid out in many ways (contiguous, strided,
// backwards, stride 0, in place, shifted overlap) and checks every layout against the definition:
// the kernel applied one element at a time, in increasing order, on the same memory.
#ifndef KVD_TESTS_ARITH_KERNELS_CMP_SUPPORT_H
#define KVD_TESTS_ARITH_KERNELS_CMP_SUPPORT_H

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "kvd_op_fn.h"

namespace arithtest {

struct kernel_entry {
    const char *name;
    kvd_op_vector_fn fn;
    bool unary;
};

// Lengths that reach no block, part of one, and several blocks of every element size.
inline std::vector<long> test_lengths() {
    std::vector<long> v;
    for (long n = 0; n <= 33; ++n) v.push_back(n);
    for (long n : {63L, 64L, 65L, 127L, 128L, 129L, 200L}) v.push_back(n);
    return v;
}

template <class T> bool same_bits(T x, T y) { return std::memcmp(&x, &y, sizeof(T)) == 0; }

// Which operand's NaN a product of two NaNs carries depends on the order the compiler chose for
// the commutative operation, so any NaN matches any NaN; every other result must match bit for bit.
template <class T> bool same_result(T x, T y) {
    if constexpr (std::is_floating_point_v<T>)
        if (x != x && y != y) return true;
    return same_bits(x, y);
}

template <class T> std::string show(T v) {
    std::ostringstream s;
    if constexpr (sizeof(T) == 1)
        s << unsigned(v);
    else if constexpr (std::is_integral_v<T>)
        s << v;
    else {
        using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
        s.precision(std::numeric_limits<T>::max_digits10);
        s << v << " (0x" << std::hex << std::bit_cast<U>(v) << ")";
    }
    return s.str();
}

// A vector's memory: element i at base + i * stride, with sentinel cells around the path.
template <class T> struct strip {
    std::vector<T> cells;
    long origin = 0;
    int64_t stride = 1;

    strip(long n, int64_t s, T fill) : stride(s) {
        const long span = n > 0 ? (n - 1) * (s < 0 ? -s : s) + 1 : 1;
        cells.assign(span + 8, fill);
        origin = 4 + (s < 0 ? span - 1 : 0);
    }
    T &at(long i) { return cells[origin + i * stride]; }
    kvd_op_vecdesc desc() { return {&cells[origin], stride}; }
};

// One element of out from one element of each input, by the kernel itself with n = 1; a stride
// other than 1 keeps it on the element-by-element loop, which is the definition.
template <class T> T one(kvd_op_vector_fn fn, bool unary, T a, T b, T prior) {
    T o = prior;
    kvd_op_vecdesc d1{&a, 2}, d2{&b, 2}, d3{&o, 2};
    fn(1, nullptr, &d1, unary ? nullptr : &d2, &d3);
    return o;
}

template <class T> T sentinel() {
    if constexpr (std::is_integral_v<T>) return T(0x5a);
    else return T(-12345.0625);
}

// Checks fn over n elements of a and b in every layout; returns the contiguous result.
// Any vecdata value must do: kernels never read it.
template <class T>
std::vector<T> check_layouts(const kernel_entry &k, const std::vector<T> &a, const std::vector<T> &b,
                             long n) {
    void *const poison = reinterpret_cast<void *>(uintptr_t{16});
    const T fill = sentinel<T>();
    auto value = [](const std::vector<T> &v, int64_t s, long i) { return v[s == 0 ? 0 : i]; };
    std::vector<T> contiguous;

    // Separate vectors with their own strides.
    struct layout { int64_t s1, s2, so; };
    static const layout separate[] = {{1, 1, 1},  {2, 3, 1},  {1, 1, 2}, {-1, 1, 1},  {1, -2, -1},
                                      {0, 1, 1},  {1, 0, 1},  {0, 0, 1}, {1, 1, 0},   {3, 0, -2}};
    for (const layout &l : separate) {
        if (k.unary && l.s2 != 1) continue;
        strip<T> in1(n, l.s1, fill), in2(n, l.s2, fill), out(n, l.so, fill);
        for (long i = 0; i < n; ++i) {
            in1.at(i) = value(a, l.s1, i);
            in2.at(i) = value(b, l.s2, i);
        }
        const auto in1_before = in1.cells, in2_before = in2.cells;
        kvd_op_vecdesc d1 = in1.desc(), d2 = in2.desc(), d3 = out.desc();
        k.fn(n, poison, &d1, k.unary ? nullptr : &d2, &d3);

        strip<T> expect(n, l.so, fill);
        for (long i = 0; i < n; ++i)
            expect.at(i) = one(k.fn, k.unary, value(a, l.s1, i), value(b, l.s2, i), expect.at(i));
        for (size_t c = 0; c < out.cells.size(); ++c)
            if (!same_result(out.cells[c], expect.cells[c])) {
                ADD_FAILURE() << k.name << " n=" << n << " strides " << l.s1 << "," << l.s2 << ","
                              << l.so << " cell " << long(c) - out.origin << ": got "
                              << show(out.cells[c]) << ", expected " << show(expect.cells[c]);
                break;
            }
        EXPECT_EQ(std::memcmp(in1.cells.data(), in1_before.data(), in1.cells.size() * sizeof(T)), 0)
            << k.name << ": in1 changed";
        EXPECT_EQ(std::memcmp(in2.cells.data(), in2_before.data(), in2.cells.size() * sizeof(T)), 0)
            << k.name << ": in2 changed";
        if (l.s1 == 1 && l.s2 == 1 && l.so == 1)
            contiguous.assign(out.cells.begin() + out.origin, out.cells.begin() + out.origin + n);
    }

    // Shared memory: out is in1 or in2 (contiguous or strided), or in1 shifted by one element
    // either way, where each element reads what the previous one wrote.
    struct shared { int which; int64_t stride; long shift; };
    static const shared inplace[] = {{1, 1, 0}, {2, 1, 0}, {1, 2, 0}, {1, 1, 1}, {1, 1, -1}, {2, 1, 1}};
    for (const shared &s : inplace) {
        if (k.unary && s.which == 2) continue;
        std::vector<T> buf(n * s.stride + 4, fill), other(n, fill);
        for (long i = 0; i < n; ++i) {
            buf[1 + i * s.stride] = a[i];
            other[i] = b[i];
        }
        if (s.which == 2)
            for (long i = 0; i < n; ++i) {
                buf[1 + i * s.stride] = b[i];
                other[i] = a[i];
            }
        std::vector<T> ref = buf;
        T *const start = &buf[1];
        kvd_op_vecdesc shared_in{start, s.stride}, other_in{other.data(), 1},
            out{start + s.shift, s.stride};
        const kvd_op_vecdesc *i1 = s.which == 1 ? &shared_in : &other_in;
        const kvd_op_vecdesc *i2 = s.which == 1 ? &other_in : &shared_in;
        k.fn(n, poison, i1, k.unary ? nullptr : i2, &out);
        for (long i = 0; i < n; ++i) {
            T &cell = ref[1 + s.shift + i * s.stride];
            const T x = ref[1 + i * s.stride];
            cell = s.which == 1 ? one(k.fn, k.unary, x, other[i], cell)
                                : one(k.fn, k.unary, other[i], x, cell);
        }
        for (size_t c = 0; c < buf.size(); ++c)
            if (!same_result(buf[c], ref[c])) {
                ADD_FAILURE() << k.name << " n=" << n << " sharing in" << s.which << " stride "
                              << s.stride << " shift " << s.shift << " cell " << c << ": got "
                              << show(buf[c]) << ", expected " << show(ref[c]);
                break;
            }
    }
    return contiguous;
}

// n <= 0 reads and writes nothing: every pointer may be null.
inline void check_empty(const kernel_entry &k) {
    kvd_op_vecdesc none{nullptr, 1};
    for (long n : {0L, -1L, -1000L}) k.fn(n, nullptr, &none, &none, &none);
}

// Values for the float kernels: signed zeros, infinities, NaNs (quiet, negative, with payload,
// signalling), subnormals, halves, integers around 2^p, then random magnitudes.
template <class T> std::vector<T> float_pool() {
    using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    using L = std::numeric_limits<T>;
    constexpr int p = L::digits - 1;
    const T big = std::ldexp(T(1), p);
    std::vector<T> v = {T(0), -T(0), T(1), -T(1), L::infinity(), -L::infinity(), L::quiet_NaN(),
                        -L::quiet_NaN(), L::denorm_min(), -L::denorm_min(), L::min(), -L::max(),
                        L::max(), T(0.5), -T(0.5), T(1.5), -T(1.5), T(2.5), -T(2.5), T(0.25),
                        std::nextafter(T(0.5), T(0)), -std::nextafter(T(0.5), T(0)),
                        std::nextafter(T(0.5), T(1)), T(1.4999), T(-1.7), big, -big, big + 1,
                        big - T(0.5), -(big - T(0.5)), std::nextafter(big, T(0)), 2 * big, 2 * big + 2,
                        T(3), T(-4), T(7), T(100.25)};
    v.push_back(std::bit_cast<T>(std::bit_cast<U>(L::quiet_NaN()) | U(0x2b)));
    v.push_back(std::bit_cast<T>(std::bit_cast<U>(L::signaling_NaN()) | U(0x15)));
    v.push_back(-std::bit_cast<T>(std::bit_cast<U>(L::signaling_NaN()) | U(0x7)));
    return v;
}

// n values drawn from pool (and random numbers); b repeats a a third of the time, so that equal
// operands come up often.
template <class T> struct operands {
    std::vector<T> a, b;
};

template <class T>
operands<T> make_operands(const std::vector<T> &pool, long n, unsigned seed) {
    std::mt19937 gen(seed);
    operands<T> r;
    auto draw = [&]() -> T {
        if (gen() % 4 != 0) return pool[gen() % pool.size()];
        if constexpr (std::is_integral_v<T>) return T(gen());
        else return T(std::ldexp(double(int32_t(gen())) / 1024.0, int(gen() % 24) - 12));
    };
    for (long i = 0; i < n; ++i) {
        const T x = draw();
        r.a.push_back(x);
        r.b.push_back(gen() % 3 == 0 ? x : draw());
    }
    return r;
}

}  // namespace arithtest

#endif
