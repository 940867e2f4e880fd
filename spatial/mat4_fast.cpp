// The exported 4 x 4 product and inverse, the hot paths of transform work, over the vector forms
// of mat4_simd.h. Both read all of their operands before writing, so the result may be an
// operand.
#include "kvd_mat.h"
#include "spatial/mat4_simd.h"
#include "spatial/mat_ops.h"

using namespace kvd::spatial;

float kvd::spatial::determinant4(const kvd_mat4 &m) { return simd::cofactors(simd::load(m)).det; }

extern "C" {

KVD_EXPORT kvd_mat4 *kvd_mat4_mult(kvd_mat4 *out, const kvd_mat4 *a, const kvd_mat4 *b) {
    simd::store(out, simd::mult(simd::load(*a), simd::load(*b)));
    return out;
}

KVD_EXPORT kvd_mat4 *kvd_mat4_get_inverse(kvd_mat4 *out, const kvd_mat4 *m) {
    simd::store(out, simd::inverse(simd::load(*m)));
    return out;
}

} // extern "C"
