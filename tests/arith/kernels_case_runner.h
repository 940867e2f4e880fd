// Runs one exact case (a kernel, two operands, the result) in every loop a kernel has: one
// element, a contiguous run that fills vector blocks, strided operands, in2 repeated with
// stride 0, and out written over in1 or in2.
#ifndef KVD_TESTS_ARITH_KERNELS_CASE_RUNNER_H
#define KVD_TESTS_ARITH_KERNELS_CASE_RUNNER_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernels_cmp_support.h"
#include "kvd_op_fn.h"

namespace arithtest {

template <class T> struct exact_case {
    const char *name;
    kvd_op_vector_fn fn;
    T a, b, expected;
};

// Bits must agree, except that any NaN stands for an expected NaN.
template <class T> bool matches(T got, T expected) {
    if constexpr (std::is_floating_point_v<T>)
        if (std::isnan(expected)) return std::isnan(got);
    return same_bits(got, expected);
}

template <class T> void run_case(const exact_case<T> &c) {
    for (long n : {1L, 33L, 70L}) {
        const std::string where = std::string(c.name) + " a=" + show(c.a) + " b=" + show(c.b) +
                                  " n=" + std::to_string(n);
        auto expect_all = [&](const std::vector<T> &out, int64_t stride, const char *shape) {
            for (long i = 0; i < n; ++i)
                if (!matches(out[i * stride], c.expected)) {
                    ADD_FAILURE() << where << " " << shape << ": got " << show(out[i * stride])
                                  << ", expected " << show(c.expected);
                    return;
                }
        };
        for (int64_t stride : {1, 3}) {
            std::vector<T> a(n * stride, c.a), b(n * stride, c.b), out(n * stride, T(0));
            kvd_op_vecdesc d1{a.data(), stride}, d2{b.data(), stride}, d3{out.data(), stride};
            c.fn(n, nullptr, &d1, &d2, &d3);
            expect_all(out, stride, stride == 1 ? "contiguous" : "strided");
        }
        {
            T b = c.b;
            std::vector<T> a(n, c.a), out(n, T(0));
            kvd_op_vecdesc d1{a.data(), 1}, d2{&b, 0}, d3{out.data(), 1};
            c.fn(n, nullptr, &d1, &d2, &d3);
            expect_all(out, 1, "in2 stride 0");
        }
        for (int which : {1, 2}) {
            std::vector<T> a(n, c.a), b(n, c.b);
            kvd_op_vecdesc d1{a.data(), 1}, d2{b.data(), 1};
            c.fn(n, nullptr, &d1, &d2, which == 1 ? &d1 : &d2);
            expect_all(which == 1 ? a : b, 1, which == 1 ? "out is in1" : "out is in2");
        }
    }
}

}  // namespace arithtest

#endif
