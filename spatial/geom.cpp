// Geometry: triangle measures and circles, and rays and lines against planes, spheres and boxes.
#include <cmath>

#include "kvd_geom.h"
#include "kvd_math.h"
#include "spatial/vec_ops.h"

using namespace kvd::spatial;

namespace {

float at(const kvd_vec3 &v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

} // namespace

extern "C" {

KVD_EXPORT float kvd_tri_area(const kvd_vec3 *a, const kvd_vec3 *b, const kvd_vec3 *c) {
    // This sum equals (b - a) x (c - a), whose length is twice the area: corners (0, 0, 0), (1, 0,
    // 0) and (0, 1, 0) give (0, 0, 1), so 0.5.
    const kvd_vec3 n = add(add(cross(*a, *b), cross(*b, *c)), cross(*c, *a));
    return 0.5f * length(n);
}

KVD_EXPORT float kvd_tri_perimeter(const kvd_vec3 *a, const kvd_vec3 *b, const kvd_vec3 *c) {
    return length(sub(*a, *b)) + length(sub(*b, *c)) + length(sub(*c, *a));
}

KVD_EXPORT float kvd_tri_find_in_circle(kvd_vec3 *center, const kvd_vec3 *a, const kvd_vec3 *b,
                                        const kvd_vec3 *c) {
    const float area = kvd_tri_area(a, b, c);
    // A degenerate triangle returns radius 0 and leaves center unwritten.
    if (area < 1e-5f) return 0.0f;
    const float la = length(sub(*b, *c)), lb = length(sub(*c, *a)), lc = length(sub(*a, *b));
    const float p = la + lb + lc;
    // The incenter is the mean of the corners, each weighted by the length of the opposite side.
    // Sides 3, 4, 5 have area 6 and p = 12, so the radius is 1.
    const kvd_vec3 s = add(add(scaled(*a, la), scaled(*b, lb)), scaled(*c, lc));
    *center = {s.x / p, s.y / p, s.z / p};
    return 2.0f * area / p;
}

KVD_EXPORT float kvd_tri_find_circ_circle(kvd_vec3 *center, const kvd_vec3 *a, const kvd_vec3 *b,
                                          const kvd_vec3 *c) {
    const kvd_vec3 pa = *a, pb = *b, pc = *c;
    // Each d is the dot product of the two edges leaving one corner, and the sum of two d's is a
    // squared side length. For (0, 0, 0), (3, 0, 0), (0, 4, 0) they are 0, 9 and 16, so only k1 =
    // 144 is nonzero: the center is (1.5, 2, 0), the middle of the long side, and the radius 0.5 *
    // sqrt(3600 / 144) = 2.5.
    const float d1 = dot(sub(pc, pa), sub(pb, pa));
    const float d2 = dot(sub(pc, pb), sub(pa, pb));
    const float d3 = dot(sub(pa, pc), sub(pb, pc));
    const float k1 = d2 * d3, k2 = d3 * d1, k3 = d1 * d2, s = k1 + k2 + k3;
    const kvd_vec3 w = add(add(scaled(pa, k2 + k3), scaled(pb, k3 + k1)), scaled(pc, k1 + k2));
    const float s2 = 2.0f * s;
    *center = {w.x / s2, w.y / s2, w.z / s2};
    return 0.5f * float(std::sqrt(double((d1 + d2) * (d2 + d3) * (d3 + d1) / s)));
}

KVD_EXPORT kvd_vec3 *kvd_ray_get_point(kvd_vec3 *out, const kvd_ray *ray, float t) {
    *out = add(ray->origin, scaled(ray->direction, t));
    return out;
}

KVD_EXPORT long kvd_ray_intersects_plane(float *t, const kvd_ray *ray, const kvd_plane *plane) {
    const float den = dot(plane->normal, ray->direction);
    // A ray parallel to the plane is a miss even when it starts in it. A plane behind the origin
    // also returns 0, but with its negative t stored.
    if (std::fabs(den) < 1e-5f) {
        *t = 0.0f;
        return 0;
    }
    *t = dot(sub(plane->point, ray->origin), plane->normal) / den;
    return *t >= 0.0f ? 1 : 0;
}

// A ray is a half-line: a sphere wholly behind the origin is a miss, though t still reports the
// crossing behind.
KVD_EXPORT long kvd_ray_intersects_sphere(float *t, const kvd_ray *ray, const kvd_sphere *sphere,
                                          long skip_inside) {
    const kvd_vec3 oc = sub(ray->origin, sphere->center), d = ray->direction;
    const float k = dot(oc, oc), r2 = sphere->radius * sphere->radius;
    if (skip_inside && k <= r2) {
        *t = 0.0f;
        return 0;
    }
    const float qa = dot(d, d), qb = 2.0f * dot(oc, d);
    // Discriminant of |oc + t d|^2 = r2, so d need not be unit length and t counts in multiples of
    // it. From the origin along (0, 0, 1) to radius 1 at (0, 0, 5), disc is 100 - 96 = 4 and t1 is
    // 4.
    const float disc = qb * qb - 4.0f * qa * (k - r2);
    if (disc < 0.0f) {
        *t = 0.0f;
        return 0;
    }
    const float root = kvd_math_fast_sqrt(disc);
    // The near crossing; when it is behind the origin the far one is taken, which is the exit
    // point for a ray starting inside.
    const float t1 = (-qb - root) / (2.0f * qa);
    *t = t1 >= 0.0f ? t1 : (root - qb) / (2.0f * qa);
    return *t >= 0.0f ? 1 : 0;
}

KVD_EXPORT long kvd_ray_intersects_box(float *t, const kvd_ray *ray, const kvd_box *box) {
    const kvd_vec3 lo = box->min, hi = box->max, o = ray->origin, d = ray->direction;
    // A box with all six bounds zero counts as empty. This return and the two below leave t
    // unwritten, while a miss after the face tests stores 0.
    if (lo.x == 0 && lo.y == 0 && lo.z == 0 && hi.x == 0 && hi.y == 0 && hi.z == 0) return 0;
    bool inside = true;
    for (int a = 0; a < 3; ++a) {
        if (!(at(lo, a) <= at(hi, a))) return 0; // inverted, or NaN
        inside = inside && at(o, a) > at(lo, a) && at(o, a) < at(hi, a);
    }
    if (inside) return 0;
    float best = 0.0f;
    long hit = 0;
    // Faces in the order x-min, x-max, y-min, y-max, z-min, z-max; the first hit or a strictly
    // nearer one wins.
    for (int a = 0; a < 3; ++a)
        for (int side = 0; side < 2; ++side) {
            const float face = side ? at(hi, a) : at(lo, a), oa = at(o, a), da = at(d, a);
            // Only a face the ray moves towards from its outer side, or starts on, can be the
            // entry; this also skips da = 0 before the division.
            if (side ? !(oa >= face && da < 0) : !(oa <= face && da > 0)) continue;
            const float u = (face - oa) / da;
            // Given the test above, only a NaN fails here, as from infinite bounds.
            if (!(u >= 0.0f)) continue;
            bool within = true;
            for (int b = 0; b < 3; ++b)
                if (b != a) {
                    const float p = at(o, b) + u * at(d, b);
                    within = within && p >= at(lo, b) && p <= at(hi, b);
                }
            if (within && (!hit || u < best)) {
                best = u;
                hit = 1;
            }
        }
    *t = best;
    return hit;
}

KVD_EXPORT long kvd_line_intersects_sphere(kvd_vec3 *point, const kvd_line *line,
                                           const kvd_sphere *sphere) {
    kvd_vec3 d = sub(line->p1, line->p0);
    normalize(&d);
    const kvd_vec3 l = sub(sphere->center, line->p0);
    const float m = dot(l, d);
    // Squared half chord: radius squared less the squared distance from center to line. For a line
    // along x from the origin and radius 5 at (5, 3, 0), m = 5 and q = 25 - 9 = 16, so the point
    // is (1, 0, 0). The line is endless both ways, so the point may lie outside p0 to p1. A miss
    // leaves it unwritten.
    const float q = sphere->radius * sphere->radius - (dot(l, l) - m * m);
    if (q < 0.0f) return 0;
    *point = add(line->p0, scaled(d, m - std::sqrt(q)));
    return 1;
}

KVD_EXPORT kvd_vec3 *kvd_line_closest_sphere(kvd_vec3 *point, const kvd_line *line,
                                             const kvd_sphere *sphere) {
    const kvd_vec3 e = sub(line->p1, line->p0), c = sphere->center;
    // u places the foot of the perpendicular from the center and is not clamped to the segment.
    // The result is the surface point in the direction of that foot, even when the line cuts the
    // sphere.
    const float u = dot(sub(c, line->p0), e) / dot(e, e);
    kvd_vec3 n = sub(add(line->p0, scaled(e, u)), c);
    normalize(&n);
    *point = add(c, scaled(n, sphere->radius));
    return point;
}

} // extern "C"
