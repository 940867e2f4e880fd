// Comparing spatial values with their expected components: within 4 ulps (the values computed
// from the formulas in single precision) or within an absolute tolerance.
#ifndef KVD_TEST_SPATIAL_SUPPORT_H
#define KVD_TEST_SPATIAL_SUPPORT_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iomanip>
#include <random>
#include <sstream>
#include <vector>

#include "kvd_vecmath.h"

namespace spatialtest {

// Turns spatial values into lists of floats and compares the lists, so that one near() serves
// vectors, quaternions and matrices alike. comps() copies the object's bytes, which needs a V made
// of floats alone, without padding; near() passes got through it and takes want as a list. The
// remaining functions build inputs: seeded random directions and diagonal matrices.
template <class V>
std::vector<float> comps(const V &v) {
    std::vector<float> c(sizeof(V) / sizeof(float));
    std::memcpy(c.data(), &v, sizeof(V));
    return c;
}

template <class V>
V make(std::initializer_list<float> c) {
    V v;
    // Copies sizeof(V) bytes whatever the list holds, so the list needs at least as many floats as
    // V.
    std::memcpy(&v, c.begin(), sizeof(V));
    return v;
}

// Every component within 4 ulps (tol < 0) or within tol.
template <class V>
::testing::AssertionResult near(const V &got, std::vector<float> want, float tol = -1) {
    const std::vector<float> g = comps(got);
    if (g.size() != want.size()) return ::testing::AssertionFailure() << "size";
    for (size_t i = 0; i < g.size(); ++i) {
        // NaN fails in both modes, as AlmostEquals rejects it and a comparison with it is false.
        // Equal infinities fail under a tolerance too, since their difference is NaN.
        const bool ok = tol < 0 ? ::testing::internal::FloatingPoint<float>(g[i]).AlmostEquals(
                                      ::testing::internal::FloatingPoint<float>(want[i]))
                                : std::fabs(g[i] - want[i]) <= tol;
        if (!ok) {
            std::ostringstream f;
            f << std::setprecision(9) << "component " << i << ": got (";
            for (float x : g) f << x << ' ';
            f << ") want (";
            for (float x : want) f << x << ' ';
            return ::testing::AssertionFailure() << f.str() << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// n random directions of unit length.
inline std::vector<kvd_vec3> unit_vectors(int n, unsigned seed) {
    // Points from a cube lean towards its corners once normalised, so these directions vary but
    // are not evenly spread.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<kvd_vec3> out;
    for (int i = 0; i < n; ++i) {
        kvd_vec3 v = {u(rng), u(rng), u(rng)};
        kvd_vec3_normalize(&v);
        out.push_back(v);
    }
    return out;
}

inline kvd_mat3 diag3(float a, float b, float c) { return {{a, 0, 0, 0, b, 0, 0, 0, c}}; }
inline kvd_mat4 diag4(float a, float b, float c, float d) {
    return {{a, 0, 0, 0, 0, b, 0, 0, 0, 0, c, 0, 0, 0, 0, d}};
}

} // namespace spatialtest

#endif
