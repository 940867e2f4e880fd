// Helpers shared by the matrix families: the rotation part of a 4 x 4 matrix, and the product.
#pragma once

#include "spatial/vec_ops.h"

namespace kvd::spatial {

using Mat9 = std::array<float, 9>;

// Elements 0-2, 4-6, 8-10 of a 4 x 4 matrix as a 3 x 3 one.
inline Mat9 rot_part(const kvd_mat4 &m) {
    const float *e = m.e;
    return {e[0], e[1], e[2], e[4], e[5], e[6], e[8], e[9], e[10]};
}

// Writes r into elements 0-2, 4-6, 8-10; the other seven stay.
inline kvd_mat4 *set_rot_part(kvd_mat4 *m, const Mat9 &r) {
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) m->e[k + 4 * c] = r[k + 3 * c];
    return m;
}

// The determinant of the cofactor scheme of the 4 x 4 inverse (mat4_fast.cpp).
float determinant4(const kvd_mat4 &m);

} // namespace kvd::spatial
