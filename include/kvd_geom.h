/* Geometry on the vectors of kvd_vecmath.h: triangles, rays against planes, spheres and boxes,
 * lines against spheres. Every shape is a flat run of float32 owned by the caller. Nothing is
 * reported: degenerate input gives 0 (a miss) or non-finite values, as each function says. */
#ifndef KVD_GEOM_H
#define KVD_GEOM_H

#include "kvd_vecmath.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A half-line; t counts lengths of direction, which need not be a unit vector. */
typedef struct kvd_ray { kvd_vec3 origin, direction; } kvd_ray;
typedef struct kvd_plane { kvd_vec3 point, normal; } kvd_plane;
typedef struct kvd_sphere { kvd_vec3 center; float radius; } kvd_sphere;
typedef struct kvd_box { kvd_vec3 min, max; } kvd_box;
/* The infinite line through both points. */
typedef struct kvd_line { kvd_vec3 p0, p1; } kvd_line;

KVD_EXPORT float kvd_tri_area(const kvd_vec3 *a, const kvd_vec3 *b, const kvd_vec3 *c);
KVD_EXPORT float kvd_tri_perimeter(const kvd_vec3 *a, const kvd_vec3 *b, const kvd_vec3 *c);
/* The radius, and the centre written; 0 with the centre untouched for an area below 1e-5. */
KVD_EXPORT float kvd_tri_find_in_circle(kvd_vec3 *center, const kvd_vec3 *a, const kvd_vec3 *b,
                                        const kvd_vec3 *c);
/* The radius, and the centre written; collinear corners give non-finite values. */
KVD_EXPORT float kvd_tri_find_circ_circle(kvd_vec3 *center, const kvd_vec3 *a, const kvd_vec3 *b,
                                          const kvd_vec3 *c);

KVD_EXPORT kvd_vec3 *kvd_ray_get_point(kvd_vec3 *out, const kvd_ray *ray, float t);
/* 1 for a hit at t >= 0. t is written in every case (0 for a parallel ray). */
KVD_EXPORT long kvd_ray_intersects_plane(float *t, const kvd_ray *ray, const kvd_plane *plane);
/* 1 for a hit at t >= 0: the nearer crossing ahead of the origin, else the farther one. t is
 * written in every case (0 for a miss, or for an origin inside when skip_inside is set). */
KVD_EXPORT long kvd_ray_intersects_sphere(float *t, const kvd_ray *ray, const kvd_sphere *sphere,
                                          long skip_inside);
/* 1 when the ray enters a face of the box (bounds included); t is the nearest such entry. An
 * origin strictly inside or an empty box answers 0 and leaves t. */
KVD_EXPORT long kvd_ray_intersects_box(float *t, const kvd_ray *ray, const kvd_box *box);
/* 1 with the nearer crossing along p0 -> p1 written, else 0 with point untouched. */
KVD_EXPORT long kvd_line_intersects_sphere(kvd_vec3 *point, const kvd_line *line,
                                           const kvd_sphere *sphere);
/* The point of the sphere nearest the line. */
KVD_EXPORT kvd_vec3 *kvd_line_closest_sphere(kvd_vec3 *point, const kvd_line *line,
                                             const kvd_sphere *sphere);

#ifdef __cplusplus
}
#endif

#endif
