// Camera matrices: the look-at view, perspective and orthographic projections.
#include <cmath>

#include "kvd_mat.h"
#include "spatial/vec_ops.h"

using namespace kvd::spatial;

extern "C" {

// The basis vectors s (right), u (up) and f (backward) become the rows of the rotation, so the
// view looks down -z. up may lean but must not be parallel to the view, or s has no direction. Eye
// (0, 0, 5), center at the origin and up (0, 1, 0) give no rotation and a last column of (0, 0,
// -5, 1).
KVD_EXPORT kvd_mat4 *kvd_mat4_look_at(kvd_mat4 *out, const kvd_vec3 *eye, const kvd_vec3 *center,
                                      const kvd_vec3 *up) {
    const kvd_vec3 e = *eye;
    kvd_vec3 f = sub(e, *center); // from the target back to the eye
    normalize(&f);
    kvd_vec3 s = cross(*up, f);
    kvd_vec3 u = cross(f, s);
    normalize(&s);
    normalize(&u);
    *out = {{s.x, u.x, f.x, 0, s.y, u.y, f.y, 0, s.z, u.z, f.z, 0, -dot(s, e), -dot(u, e), -dot(f, e), 1}};
    return out;
}

// w becomes -z, so z = -n lands on depth -1 and z = -f on 1.
KVD_EXPORT kvd_mat4 *kvd_mat4_frustum(kvd_mat4 *out, float l, float r, float b, float t, float n,
                                      float f) {
    *out = {{2 * n / (r - l), 0, 0, 0, 0, 2 * n / (t - b), 0, 0, (r + l) / (r - l), (t + b) / (t - b),
             -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0}};
    return out;
}

KVD_EXPORT void kvd_mat4_perspective(kvd_mat4 *out, float fovy, float aspect, float n, float f) {
    // fovy is the full angle in degrees: 90 with n = 1 gives ymax = 1.
    const float ymax = float(n * std::tan(double(fovy * 0.017453292f * 0.5f)));
    const float xmax = ymax * aspect;
    kvd_mat4_frustum(out, -xmax, xmax, -ymax, ymax, n, f);
    // Symmetric planes: 0 even where a zero aspect or field of view makes the frustum's 0 / 0.
    out->e[8] = out->e[9] = 0;
}

KVD_EXPORT kvd_mat4 *kvd_mat4_ortho(kvd_mat4 *out, float l, float r, float b, float t, float n,
                                    float f) {
    *out = {{2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, -2 / (f - n), 0, -(r + l) / (r - l),
             -(t + b) / (t - b), -(f + n) / (f - n), 1}};
    return out;
}

KVD_EXPORT void kvd_mat4_ortho_view(kvd_mat4 *out, float fovy, float aspect, float n, float f) {
    // Half the view height, independent of n: 90 degrees gives bounds of -2 and 2.
    const float h = float(2.0 * std::tan(double(fovy * 3.1415927f) / 360.0));
    kvd_mat4_ortho(out, -h * aspect, h * aspect, -h, h, n, f);
}

} // extern "C"
