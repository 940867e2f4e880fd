// Matrices as transforms: products with vectors and points, the rotation, translation and scale
// parts, the rigid inverse, decomposition, rotations from an angle and axis or from two vectors,
// and the tangent basis of a triangle.
#include <cmath>

#include "kvd_mat.h"
#include "spatial/mat_ops.h"

using namespace kvd::spatial;

namespace {

// Sum over k < n of v[k] m[first + step k] in k order, plus m[first + step n] for a point (the
// implied 1 of (v, 1)). The vector is a copy, so the result may overwrite it.
template <class V>
float line(const float *m, const V &v, int n, int first, int step, bool point) {
    const Comps<V> c = load(&v);
    float s = m[first] * c[0];
    for (int k = 1; k < n; ++k) s += m[first + step * k] * c[k];
    return point ? s + m[first + step * n] : s;
}

// M (v, 1) (column form: step 4 along a row) or (v, 1) M (row form: down a column), optionally
// divided by its w.
kvd_vec3 *point3(kvd_vec3 *out, const kvd_mat4 *m, const kvd_vec3 *v, bool row_form, bool point,
                 bool divide) {
    const kvd_vec3 p = *v;
    const float *e = m->e;
    auto at = [&](int i) { return row_form ? line(e, p, 3, 4 * i, 1, point) : line(e, p, 3, i, 4, point); };
    kvd_vec3 r = {at(0), at(1), at(2)};
    if (divide) {
        const float w = at(3);
        const float f = w > -1e-5f && w < 1e-5f ? 1.0f : 1.0f / w;
        r = scaled(r, f);
    }
    *out = r;
    return out;
}

// v into elements a, b and c of m (v is a copy: it may live in m).
kvd_mat4 *put3(kvd_mat4 *m, const kvd_vec3 v, int a, int b, int c) {
    m->e[a] = v.x;
    m->e[b] = v.y;
    m->e[c] = v.z;
    return m;
}

// A half-turn about the unit axis a: 2 a a^T - I.
Mat9 half_turn(const kvd_vec3 &a) {
    const float v[3] = {a.x, a.y, a.z};
    Mat9 m;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) m[r + 3 * c] = 2.0f * v[r] * v[c] - (r == c ? 1.0f : 0.0f);
    return m;
}

Mat9 axis_angle(const kvd_vec3 &axis, float angle) {
    const double c = std::cos(double(angle)), s = std::sin(double(angle)), k = 1.0 - c;
    const double x = axis.x, y = axis.y, z = axis.z;
    return {float(x * x + c * (1 - x * x)), float(x * y * k + s * z), float(x * z * k - s * y),
            float(x * y * k - s * z), float(y * y + c * (1 - y * y)), float(y * z * k + s * x),
            float(x * z * k + s * y), float(y * z * k - s * x), float(z * z + c * (1 - z * z))};
}

Mat9 from_uv(const kvd_vec3 &u, const kvd_vec3 &v) {
    const kvd_vec3 k = cross(u, v);
    const float e = dot(u, v), q = dot(k, k);
    if (q <= 1e-5f && e < 0.0f) {
        // Opposite vectors: -I would be a mirror. Turn half about an axis perpendicular to u,
        // picked as the shortest arc between quaternions picks it.
        kvd_vec3 a = cross({1, 0, 0}, u);
        if (double(dot(a, a)) < 1e-12) a = cross({0, 1, 0}, u);
        normalize(&a);
        return half_turn(a);
    }
    const float h = q > 1e-5f ? (1.0f - e) / q : q;
    return {e + h * k.x * k.x,       h * k.x * k.y + k.z, h * k.x * k.z - k.y,
            h * k.x * k.y - k.z,     e + h * k.y * k.y,   h * k.y * k.z + k.x,
            h * k.x * k.z + k.y,     h * k.y * k.z - k.x, e + h * k.z * k.z};
}

// Unit length by a double-precision reciprocal root, unguarded.
kvd_vec3 unit(const kvd_vec3 &v) {
    const double f = 1.0 / std::sqrt(double(dot(v, v)));
    return {float(v.x * f), float(v.y * f), float(v.z * f)};
}

} // namespace

extern "C" {

KVD_EXPORT kvd_vec3 *kvd_mat3_mult_vec3(kvd_vec3 *out, const kvd_mat3 *m, const kvd_vec3 *v) {
    const kvd_vec3 p = *v;
    *out = {line(m->e, p, 3, 0, 3, false), line(m->e, p, 3, 1, 3, false), line(m->e, p, 3, 2, 3, false)};
    return out;
}

KVD_EXPORT kvd_vec3 *kvd_vec3_mult_mat3(kvd_vec3 *out, const kvd_vec3 *v, const kvd_mat3 *m) {
    const kvd_vec3 p = *v;
    *out = {line(m->e, p, 3, 0, 1, false), line(m->e, p, 3, 3, 1, false), line(m->e, p, 3, 6, 1, false)};
    return out;
}

KVD_EXPORT kvd_vec4 *kvd_mat4_mult_vec4(kvd_vec4 *out, const kvd_mat4 *m, const kvd_vec4 *v) {
    const kvd_vec4 p = *v;
    const float *e = m->e;
    *out = {line(e, p, 4, 0, 4, false), line(e, p, 4, 1, 4, false), line(e, p, 4, 2, 4, false),
            line(e, p, 4, 3, 4, false)};
    return out;
}

KVD_EXPORT kvd_vec4 *kvd_vec4_mult_mat4(kvd_vec4 *out, const kvd_vec4 *v, const kvd_mat4 *m) {
    const kvd_vec4 p = *v;
    const float *e = m->e;
    *out = {line(e, p, 4, 0, 1, false), line(e, p, 4, 4, 1, false), line(e, p, 4, 8, 1, false),
            line(e, p, 4, 12, 1, false)};
    return out;
}

KVD_EXPORT kvd_vec3 *kvd_mat4_mult_vec3(kvd_vec3 *out, const kvd_mat4 *m, const kvd_vec3 *v) {
    return point3(out, m, v, false, true, false);
}

KVD_EXPORT kvd_vec3 *kvd_vec3_mult_mat4(kvd_vec3 *out, const kvd_vec3 *v, const kvd_mat4 *m) {
    return point3(out, m, v, true, true, false);
}

KVD_EXPORT kvd_vec3 *kvd_mat4_mult_vec3_pos(kvd_vec3 *out, const kvd_mat4 *m, const kvd_vec3 *v) {
    return point3(out, m, v, false, true, true);
}

KVD_EXPORT kvd_vec3 *kvd_vec3_mult_mat4_pos(kvd_vec3 *out, const kvd_vec3 *v, const kvd_mat4 *m) {
    return point3(out, m, v, true, true, true);
}

KVD_EXPORT kvd_vec3 *kvd_mat4_mult_vec3_dir(kvd_vec3 *out, const kvd_mat4 *m, const kvd_vec3 *v) {
    return point3(out, m, v, false, false, false);
}

KVD_EXPORT kvd_vec3 *kvd_vec3_mult_mat4_dir(kvd_vec3 *out, const kvd_vec3 *v, const kvd_mat4 *m) {
    return point3(out, m, v, true, false, false);
}

KVD_EXPORT kvd_mat3 *kvd_mat3_from_mat4(kvd_mat3 *out, const kvd_mat4 *m4) {
    return store(out, rot_part(*m4));
}

KVD_EXPORT kvd_mat4 *kvd_mat4_from_mat3(kvd_mat4 *m4, const kvd_mat3 *m3) {
    return set_rot_part(m4, load(m3));
}

KVD_EXPORT kvd_mat4 *kvd_mat4_set_translation(kvd_mat4 *m, const kvd_vec3 *v) { return put3(m, *v, 12, 13, 14); }

KVD_EXPORT kvd_vec3 *kvd_mat4_get_translation(kvd_vec3 *out, const kvd_mat4 *m) {
    *out = {m->e[12], m->e[13], m->e[14]};
    return out;
}

KVD_EXPORT kvd_mat4 *kvd_mat4_set_scale(kvd_mat4 *m, const kvd_vec3 *s) { return put3(m, *s, 0, 5, 10); }

KVD_EXPORT kvd_vec3 *kvd_mat4_get_scale(kvd_vec3 *out, const kvd_mat4 *m) {
    *out = {m->e[0], m->e[5], m->e[10]};
    return out;
}

KVD_EXPORT kvd_mat4 *kvd_mat4_get_inverse_rot_trans(kvd_mat4 *out, const kvd_mat4 *m) {
    const Comps<kvd_mat4> e = load(m);
    const float tx = e[12], ty = e[13], tz = e[14];
    return store(out, Comps<kvd_mat4>{e[0], e[4], e[8], e[3], e[1], e[5], e[9], e[7], e[2], e[6], e[10], e[11],
                                      -(e[0] * tx + e[1] * ty + e[2] * tz),
                                      -(e[4] * tx + e[5] * ty + e[6] * tz),
                                      -(e[8] * tx + e[9] * ty + e[10] * tz), e[15]});
}

KVD_EXPORT void mat4_decompose(const kvd_mat4 *m, kvd_vec3 *position, kvd_vec3 *scale, kvd_quat *q) {
    const kvd_mat4 a = *m;
    const float det = determinant4(a);
    kvd_vec3 col[3], s;
    float *sc[3] = {&s.x, &s.y, &s.z};
    for (int c = 0; c < 3; ++c) {
        col[c] = {a.e[4 * c], a.e[4 * c + 1], a.e[4 * c + 2]};
        *sc[c] = length(col[c]);
    }
    // A mirroring matrix keeps a proper rotation: all three scales take the sign.
    if (det < 0.0f) s = {-s.x, -s.y, -s.z};
    for (int c = 0; c < 3; ++c)
        if (*sc[c] != 0.0f) col[c] = {col[c].x / *sc[c], col[c].y / *sc[c], col[c].z / *sc[c]};
    *position = {a.e[12], a.e[13], a.e[14]};
    *scale = s;
    kvd_quat_from_axes(q, &col[0], &col[1], &col[2]);
}

KVD_EXPORT void kvd_mat3_from_axisangle(kvd_mat3 *out, const kvd_vec3 *axis, float angle) {
    store(out, axis_angle(*axis, angle));
}

KVD_EXPORT void kvd_mat4_from_axisangle(kvd_mat4 *out, const kvd_vec3 *axis, float angle) {
    set_rot_part(out, axis_angle(*axis, angle));
}

KVD_EXPORT kvd_mat3 *kvd_mat3_from_uv(kvd_mat3 *out, const kvd_vec3 *u, const kvd_vec3 *v) {
    return store(out, from_uv(*u, *v));
}

KVD_EXPORT kvd_mat4 *kvd_mat4_from_uv(kvd_mat4 *out, const kvd_vec3 *u, const kvd_vec3 *v) {
    return set_rot_part(out, from_uv(*u, *v));
}

KVD_EXPORT kvd_mat3 *kvd_mat3_tangent_basis(kvd_mat3 *out, const kvd_vec3 *p0, const kvd_vec3 *p1,
                                            const kvd_vec3 *p2, const kvd_vec2 *uv0,
                                            const kvd_vec2 *uv1, const kvd_vec2 *uv2,
                                            const kvd_vec3 *normal) {
    const kvd_vec3 e1 = sub(*p1, *p0), e2 = sub(*p2, *p0);
    const float du1 = uv1->x - uv0->x, dv1 = uv1->y - uv0->y;
    const float du2 = uv2->x - uv0->x, dv2 = uv2->y - uv0->y;
    const float det = du1 * dv2 - du2 * dv1;
    float *o = out->e;
    kvd_vec3 t, b;
    if (std::fabs(det) > 1e-5f) {
        t = {(dv2 * e1.x - dv1 * e2.x) / det, (dv2 * e1.y - dv1 * e2.y) / det, (dv2 * e1.z - dv1 * e2.z) / det};
        b = {(du1 * e2.x - du2 * e1.x) / det, (du1 * e2.y - du2 * e1.y) / det, (du1 * e2.z - du2 * e1.z) / det};
    } else {
        // No usable mapping: keep the basis the caller had and only square it up.
        t = {o[0], o[3], o[6]};
        b = {o[1], o[4], o[7]};
    }
    t = unit(t);
    b = unit(b);
    kvd_vec3 n = unit(cross(t, b));
    b = cross(n, t);
    if (normal && dot(n, *normal) < 0.0f) n = {-n.x, -n.y, -n.z};
    *out = {{t.x, b.x, n.x, t.y, b.y, n.y, t.z, b.z, n.z}};
    return out;
}

} // extern "C"
