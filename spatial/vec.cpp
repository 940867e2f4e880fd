// Vectors: the shared constants and the operations of the 2-, 3- and 4-vector families, each
// written once as a template and exported under every family's name. The quaternions' component
// forms come from the same templates (quat.cpp).
#include "spatial/vec_family.h"

using namespace kvd::spatial;

extern "C" {

// These are writable globals, all zero until kvd_vecmath_init assigns them. Code that reads one
// earlier, say in a static initialiser, sees (0, 0, 0).
KVD_EXPORT kvd_vec3 vec3_zero;
KVD_EXPORT kvd_vec3 vec3_identity;
KVD_EXPORT kvd_vec3 vec3_unit_x;
KVD_EXPORT kvd_vec3 vec3_unit_y;
KVD_EXPORT kvd_vec3 vec3_unit_z;
KVD_EXPORT kvd_vec3 vec3_neg_unit_x;
KVD_EXPORT kvd_vec3 vec3_neg_unit_y;
KVD_EXPORT kvd_vec3 vec3_neg_unit_z;

// Must run before the constants are used. A repeated call stores the same values again, undoing
// changes made to them.
KVD_EXPORT kvd_err kvd_vecmath_init(void) {
    vec3_zero = {0, 0, 0};
    vec3_identity = {1, 1, 1};
    vec3_unit_x = {1, 0, 0};
    vec3_unit_y = {0, 1, 0};
    vec3_unit_z = {0, 0, 1};
    vec3_neg_unit_x = {-1, 0, 0};
    vec3_neg_unit_y = {0, -1, 0};
    vec3_neg_unit_z = {0, 0, -1};
    return 0;
}

// The 2-vector family has no METRIC line, hence no kvd_vec2_dot or kvd_vec2_normalize from here.
// COMMON precedes LINEAR because the latter's accumulating forms call the former's functions.
KVD_VEC_DEFINE_COMMON(kvd_vec2, kvd_vec2)
KVD_VEC_DEFINE_LINEAR(kvd_vec2, kvd_vec2)
KVD_VEC_DEFINE_COMMON(kvd_vec3, kvd_vec3)
KVD_VEC_DEFINE_LINEAR(kvd_vec3, kvd_vec3)
KVD_VEC_DEFINE_METRIC(kvd_vec3, kvd_vec3)
KVD_VEC_DEFINE_COMMON(kvd_vec4, kvd_vec4)
KVD_VEC_DEFINE_LINEAR(kvd_vec4, kvd_vec4)
KVD_VEC_DEFINE_METRIC(kvd_vec4, kvd_vec4)

KVD_EXPORT kvd_vec2 *kvd_vec2_from_coords(kvd_vec2 *v, float x, float y) {
    *v = {x, y};
    return v;
}

KVD_EXPORT const kvd_vec2 *kvd_vec2_to_coords(const kvd_vec2 *v, float *px, float *py) {
    *px = v->x;
    *py = v->y;
    return v;
}

KVD_EXPORT kvd_vec3 *kvd_vec3_from_coords(kvd_vec3 *v, float x, float y, float z) {
    *v = {x, y, z};
    return v;
}

KVD_EXPORT const kvd_vec3 *kvd_vec3_to_coords(const kvd_vec3 *v, float *px, float *py, float *pz) {
    *px = v->x;
    *py = v->y;
    *pz = v->z;
    return v;
}

KVD_EXPORT kvd_vec4 *kvd_vec4_from_coords(kvd_vec4 *v, float x, float y, float z, float w) {
    *v = {x, y, z, w};
    return v;
}

KVD_EXPORT const kvd_vec4 *kvd_vec4_to_coords(const kvd_vec4 *v, float *px, float *py, float *pz,
                                              float *pw) {
    *px = v->x;
    *py = v->y;
    *pz = v->z;
    *pw = v->w;
    return v;
}

// A partial order: 1 only when every component is strictly smaller. (1, 2, 3) against (2, 3, 3) is
// neither less nor greater, and a NaN component makes both tests 0.
KVD_EXPORT long kvd_vec3_less(const kvd_vec3 *a, const kvd_vec3 *b) {
    return all_of(a, b, [](float x, float y) { return x < y; });
}

KVD_EXPORT long kvd_vec3_greater(const kvd_vec3 *a, const kvd_vec3 *b) {
    return all_of(a, b, [](float x, float y) { return x > y; });
}

KVD_EXPORT kvd_vec3 *kvd_vec3_madd(kvd_vec3 *v, const kvd_vec3 *w, float s) {
    return zip(v, v, w, [s](float x, float y) { return x + y * s; });
}

KVD_EXPORT kvd_vec3 *kvd_vec3_cross(kvd_vec3 *out, const kvd_vec3 *a, const kvd_vec3 *b) {
    *out = cross(*a, *b);
    return out;
}

// Mirrors b about the direction a, computing 2(a.b)a - b, so a should be unit length. With a = (0,
// 0, 1) and b = (1, 0, 1) the result is (-1, 0, 1). The copies let out be either operand.
KVD_EXPORT kvd_vec3 *kvd_vec3_reflect(kvd_vec3 *out, const kvd_vec3 *a, const kvd_vec3 *b) {
    const kvd_vec3 u = *a, v = *b;
    const float d2 = 2.0f * dot(u, v);
    *out = {d2 * u.x - v.x, d2 * u.y - v.y, d2 * u.z - v.z};
    return out;
}

// Subtracts the part of v that lies along r, which holds only for a unit r. v = (1, 2, 0) with r =
// (1, 0, 0) leaves (0, 2, 0).
KVD_EXPORT kvd_vec3 *kvd_vec3_orthogonalize(kvd_vec3 *v, const kvd_vec3 *r) {
    const kvd_vec3 u = *r;
    const float d = dot(*v, u);
    *v = {v->x - u.x * d, v->y - u.y * d, v->z - u.z * d};
    return v;
}

// Normalising comes second because the subtraction shortens v. If v was parallel to r almost
// nothing remains, and the guard sets each component to 1e-5 instead of a unit vector.
KVD_EXPORT kvd_vec3 *kvd_vec3_orthonormalize(kvd_vec3 *v, const kvd_vec3 *r) {
    kvd_vec3_orthogonalize(v, r);
    normalize(v);
    return v;
}

KVD_EXPORT kvd_vec3 *kvd_vec3_cubemap_normal(kvd_vec3 *out, uint32_t face, int32_t i, int32_t j,
                                             int32_t size) {
    // The half step aims at the texel's centre: with size 4, i = 0 gives -0.75 and i = 3 gives
    // 0.75. size must not be 0.
    const float s = 2.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(size) - 1.0f;
    const float t = 2.0f * (static_cast<float>(j) + 0.5f) / static_cast<float>(size) - 1.0f;
    // Faces 0 to 5 are +x, -x, +y, -y, +z, -z, the order of the OpenGL cube map targets.
    switch (face) {
    case 0: *out = {1.0f, -t, -s}; break;
    case 1: *out = {-1.0f, -t, s}; break;
    case 2: *out = {s, 1.0f, t}; break;
    case 3: *out = {s, -1.0f, -t}; break;
    case 4: *out = {s, -t, 1.0f}; break;
    case 5: *out = {-s, -t, -1.0f}; break;
    // Another face number leaves the vector already in out, which is then normalised, so out must
    // hold a value on entry.
    default: break;
    }
    normalize(out);
    return out;
}

} // extern "C"
