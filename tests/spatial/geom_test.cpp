// Geometry: triangle measures and circles, rays against planes, spheres and boxes, lines against
// spheres.
#include <cmath>

#include "kvd_geom.h"
#include "spatial_support.h"

using spatialtest::near;

namespace {

// Checks triangle, ray and line functions against answers that can be worked out by hand from
// small shapes. Most tests walk a table of named cases and print the name on failure, so a new
// case is one more row. Outputs are preset to odd values such as 99 or (9, 9, 9) before a call,
// which lets a test tell a result that was written from one left alone. The ray and line tests
// against spheres share one unit sphere at the origin.
struct Triangle {
    const char *name;
    kvd_vec3 a, b, c;
};

// The in-radius is twice the area over the perimeter: 2 * 6 / 12 = 1 for 3-4-5. These triangles
// are right-angled, so the circumcentre is the middle of the hypotenuse: (0, 4, 2) and (0, 0, 5)
// give (0, 2, 3.5), with radius 5 / 2.
TEST(Triangle, MeasuresAndCircles) {
    struct Case {
        Triangle t;
        float area, perimeter, in_radius;
        std::vector<float> in_center;
        float circ_radius;
        std::vector<float> circ_center;
    } cases[] = {
        {{"right isosceles", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0.5f, 3.41421366f, 0.292893201f,
         {0.292893201f, 0.292893201f, 0}, 0.70710678f, {0.5f, 0.5f, 0}},
        {{"3-4-5", {0, 0, 0}, {4, 0, 0}, {0, 3, 0}}, 6, 12, 1, {1, 1, 0}, 2.5f, {2, 1.5f, 0}},
        {{"3-4-5 lifted", {0, 0, 2}, {0, 4, 2}, {0, 0, 5}}, 6, 12, 1, {0, 1, 3}, 2.5f, {0, 2, 3.5f}},
    };
    for (auto &c : cases) {
        const Triangle &t = c.t;
        EXPECT_FLOAT_EQ(kvd_tri_area(&t.a, &t.b, &t.c), c.area) << t.name;
        EXPECT_FLOAT_EQ(kvd_tri_perimeter(&t.a, &t.b, &t.c), c.perimeter) << t.name;
        kvd_vec3 centre;
        EXPECT_FLOAT_EQ(kvd_tri_find_in_circle(&centre, &t.a, &t.b, &t.c), c.in_radius) << t.name;
        EXPECT_TRUE(near(centre, c.in_center, 1e-6f)) << t.name;
        EXPECT_FLOAT_EQ(kvd_tri_find_circ_circle(&centre, &t.a, &t.b, &t.c), c.circ_radius) << t.name;
        EXPECT_TRUE(near(centre, c.circ_center, 1e-6f)) << t.name;
    }
}

TEST(Triangle, CollinearCorners) {
    const kvd_vec3 a = {0, 0, 0}, b = {1, 1, 1}, c = {3, 3, 3};
    EXPECT_EQ(kvd_tri_area(&a, &b, &c), 0);
    // The in-circle call must leave this preset alone when the area is zero. It has to run before
    // the circumcircle call, which overwrites the same variable with non-finite values.
    kvd_vec3 centre = {7, 8, 9};
    EXPECT_EQ(kvd_tri_find_in_circle(&centre, &a, &b, &c), 0);
    EXPECT_TRUE(near(centre, {7, 8, 9}, 0));
    EXPECT_FALSE(std::isfinite(kvd_tri_find_circ_circle(&centre, &a, &b, &c)));
    EXPECT_FALSE(kvd_vec3_is_valid(&centre));
}

const kvd_sphere kUnit = {{0, 0, 0}, 1};

TEST(Ray, PointAtParameter) {
    const kvd_ray r = {{1, 2, 3}, {0, 2, -1}};
    kvd_vec3 p;
    // Origin plus 1.5 times the direction: (1, 2 + 3, 3 - 1.5).
    EXPECT_EQ(kvd_ray_get_point(&p, &r, 1.5f), &p);
    EXPECT_TRUE(near(p, {1, 5, 1.5f}, 0));
}

// t counts direction lengths, not distance: from z = -5 to the sphere at z = -1 is 4 units, so a
// direction of length 2 gives t = 2.
TEST(Ray, Sphere) {
    struct Case {
        const char *name;
        kvd_ray ray;
        long skip_inside, hit;
        float t, tol;
    } cases[] = {
        {"ahead", {{0, 0, -5}, {0, 0, 1}}, 0, 1, 4, 1e-3f},
        {"ahead, long direction", {{0, 0, -5}, {0, 0, 2}}, 0, 1, 2, 1e-3f},
        {"inside, skipped", {{0, 0, 0}, {0, 0, 1}}, 1, 0, 0, 0},
        {"inside", {{0, 0, 0}, {0, 0, 1}}, 0, 1, 1, 1e-3f},
        // Behind the origin: a half-line misses, t still tells where the line crossed.
        {"behind", {{0, 0, 5}, {0, 0, 1}}, 0, 0, -4, 1e-3f},
        {"wide", {{0, 2, -5}, {0, 0, 1}}, 0, 0, 0, 0},
    };
    for (auto &c : cases) {
        // A miss writes 0 over the 99, and the zero tolerance in those rows demands it exactly.
        float t = 99;
        EXPECT_EQ(kvd_ray_intersects_sphere(&t, &c.ray, &kUnit, c.skip_inside), c.hit) << c.name;
        EXPECT_NEAR(t, c.t, c.tol) << c.name;
    }
}

TEST(Ray, Plane) {
    // A point on the plane, then its normal. The slanted ray starts at z = 1 and climbs 2 per unit
    // of t, so it reaches z = 3 at t = 1; its x movement plays no part.
    const kvd_plane p = {{0, 0, 3}, {0, 0, -1}};
    struct Case {
        const char *name;
        kvd_ray ray;
        long hit;
        float t;
    } cases[] = {
        {"ahead", {{0, 0, 0}, {0, 0, 1}}, 1, 3},
        {"behind", {{0, 0, 5}, {0, 0, 1}}, 0, -2},
        {"parallel", {{0, 0, 0}, {1, 0, 0}}, 0, 0},
        {"slanted", {{0, 0, 1}, {1, 0, 2}}, 1, 1},
    };
    for (auto &c : cases) {
        float t = 99;
        EXPECT_EQ(kvd_ray_intersects_plane(&t, &c.ray, &p), c.hit) << c.name;
        EXPECT_EQ(t, c.t) << c.name;
    }
}

// There are two ways not to hit: a ray that misses a proper box writes t = 0, while an origin
// inside or a degenerate box leaves t at 99. An origin exactly on a face counts as a hit at t = 0,
// not as inside.
TEST(Ray, Box) {
    const kvd_box cube = {{-1, -1, -1}, {1, 1, 1}};
    struct Case {
        const char *name;
        kvd_ray ray;
        kvd_box box;
        long hit;
        float t; // 99: not written
    } cases[] = {
        {"x-min face", {{-5, 0, 0}, {1, 0, 0}}, cube, 1, 4},
        {"x-max face", {{5, 0.5f, 0}, {-2, 0, 0}}, cube, 1, 2},
        {"z-max face", {{0, 0, 3}, {0.1f, 0, -1}}, cube, 1, 2},
        {"grazing y = 1", {{-5, 1, 0}, {1, 0, 0}}, cube, 1, 4},
        {"edge", {{-5, -5, 0}, {1, 1, 0}}, cube, 1, 4},
        {"miss", {{-5, 3, 0}, {1, 0, 0}}, cube, 0, 0},
        {"away", {{-5, 0, 0}, {-1, 0, 0}}, cube, 0, 0},
        {"origin inside", {{0, 0, 0}, {1, 0, 0}}, cube, 0, 99},
        {"all-zero box", {{-5, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}, 0, 99},
        {"inverted box", {{-5, 0, 0}, {1, 0, 0}}, {{1, -1, -1}, {-1, 1, 1}}, 0, 99},
        {"on the face", {{-1, 0, 0}, {1, 0, 0}}, cube, 1, 0},
    };
    for (auto &c : cases) {
        float t = 99;
        EXPECT_EQ(kvd_ray_intersects_box(&t, &c.ray, &c.box), c.hit) << c.name;
        EXPECT_EQ(t, c.t) << c.name;
    }
}

TEST(Line, Sphere) {
    const kvd_line along_x = {{-5, 0, 0}, {5, 0, 0}};
    kvd_vec3 p = {9, 9, 9};
    EXPECT_EQ(kvd_line_intersects_sphere(&p, &along_x, &kUnit), 1);
    EXPECT_TRUE(near(p, {-1, 0, 0}, 1e-6f));
    // The nearer crossing along the line, even before its first point.
    const kvd_line short_one = {{3, 0, 0}, {4, 0, 0}};
    // The crossings are at parameters -4 (x = -1) and -2 (x = 1). The smaller parameter wins,
    // although x = 1 is closer to both given points.
    EXPECT_EQ(kvd_line_intersects_sphere(&p, &short_one, &kUnit), 1);
    EXPECT_TRUE(near(p, {-1, 0, 0}, 1e-6f));
    const kvd_line missed = {{-5, 2, 0}, {5, 2, 0}};
    p = {9, 9, 9};
    EXPECT_EQ(kvd_line_intersects_sphere(&p, &missed, &kUnit), 0);
    EXPECT_TRUE(near(p, {9, 9, 9}, 0));

    // The point of the line nearest the centre is (0, 2, 0); pulled in to the radius it becomes
    // (0, 1, 0).
    const kvd_line above = {{-1, 2, 0}, {1, 2, 0}};
    EXPECT_EQ(kvd_line_closest_sphere(&p, &above, &kUnit), &p);
    EXPECT_TRUE(near(p, {0, 1, 0}, 0));
    // Through the centre the direction is zero and the guard gives (1e-5, 1e-5, 1e-5).
    const kvd_sphere s = {{1, 2, 3}, 2};
    const kvd_line through = {{0, 2, 3}, {2, 2, 3}};
    kvd_line_closest_sphere(&p, &through, &s);
    EXPECT_TRUE(near(p, {1 + 2e-5f, 2 + 2e-5f, 3 + 2e-5f}));
}

} // namespace
