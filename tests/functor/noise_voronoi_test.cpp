// Voronoi noise: the nearest feature points, the shapes, the combiners and metrics, bad names.
#include <atomic>
#include <cmath>
#include <vector>

#include "functor_support.h"
#include "kvd_functor_noise_voronoi.h"
#include "support/atoms.h"
#include "support/console.h"

namespace {

using namespace functortest;
using kvdsupport::F;
using kvdsupport::L;
using kvdsupport::S;
using kvdsupport::Y;

using V = kvd_functor_noise_voronoi;

// Evaluates the Voronoi functor through its interface and checks the results against fixed
// numbers, cell geometry and direct calls of its point search. A test makes a functor by name,
// sets attributes and then evaluates; the coordinate count passed on is the length of the given
// list. Some tests also cast the object to its struct, to read fields or to fill feature slots
// themselves, so that a combined result can be rebuilt from single distances. A counting distance
// class and a console capture show work and messages that the returned number would hide.
double eval(const Made &m, std::vector<double> c) { return m.fi->evalfloat64(m.object, long(c.size()), c.data()); }

TEST(Voronoi, ReferenceValues) {
    Made m("noise.voronoi");
    EXPECT_NEAR(eval(m, {0.3, 0.7}), 0.0887227, 5e-8);
    EXPECT_NEAR(eval(m, {0.3, 0.7, 0.1}), 0.117435, 5e-7);
    EXPECT_NEAR(eval(m, {0.3}), 0.0499243, 5e-8);
    set_attr(m.object, "features", {L(2)});
    EXPECT_NEAR(eval(m, {0.3, 0.7}), 0.191837, 5e-7);
    EXPECT_NEAR(m.f32({0.3f, 0.7f}), 0.191837, 2e-6);
    // The expected value uses the exact quotients, because 19661 / 65536 is about 0.300003 and not
    // 0.3. The result is narrowed to float before the scaling by 65536, and the conversion to an
    // integer truncates.
    EXPECT_EQ(m.fix({19661, 45875}), int32_t(float(eval(m, {19661 / 65536.0, 45875 / 65536.0})) * 65536.0f));
}

TEST(Voronoi, ZeroAtAFeaturePoint) {
    Made m("noise.voronoi");
    auto *x = static_cast<V *>(m.object);
    const double p[2] = {0.3, 0.7};
    kvd_functor_noise_voronoi_feature slot = {-1, 99999999.0, 1.0, 1.0, {}};
    // The search fills the slot directly, without the combiner. The slot starts with id -1 and a
    // huge distance, so another id afterwards proves that a point was found. A rounding error near
    // 1e-16 in the summed position squares to about 1e-32, far below the 1e-18 allowed.
    kvd_functor_noise_voronoi_eval_float64_ndim(x, 2, p, 1, &slot);
    ASSERT_NE(slot.id, -1);
    // The point itself: the slot holds the offset to it.
    EXPECT_NEAR(eval(m, {p[0] + slot.position[0], p[1] + slot.position[1]}), 0.0, 1e-18);
}

TEST(Voronoi, SquareShape) {
    Made m("noise.voronoi");
    set_attr(m.object, "shape", {Y("square")});
    for (double a : {0.1, 0.5, 0.9, -1.3, 7.77})
        for (double b : {0.2, 0.5, -0.6}) {
            // The feature point is the centre of the cell, and floor keeps this true below zero:
            // -1.3 lies in the cell from -2 to -1 at fraction 0.7, so da is 0.2. With b = -0.6 the
            // fraction is 0.4, db is -0.1, and the squared distance is 0.05.
            const double da = a - std::floor(a) - 0.5, db = b - std::floor(b) - 0.5;
            EXPECT_NEAR(eval(m, {a, b}), da * da + db * db, 1e-9) << a << " " << b;
            EXPECT_LE(eval(m, {a, b}), 0.5 + 1e-12);
        }
    // Halves are exact in binary, so both offsets vanish completely and the comparison needs no
    // tolerance.
    EXPECT_EQ(eval(m, {2.5, -3.5}), 0.0);
    set_attr(m.object, "metric", {Y("id")});
    EXPECT_EQ(eval(m, {4.1, 2.2}), eval(m, {4.9, 2.8}));  // one value per cell
    EXPECT_NE(eval(m, {4.1, 2.2}), eval(m, {5.1, 2.2}));
}

TEST(Voronoi, SecondMinusFirst) {
    Made m("noise.voronoi");
    set_attr(m.object, "features", {L(2)});
    // Feature slots run from the nearest point outwards, so the weights -1 and 1 give the second
    // distance minus the first, which can't be negative.
    set_attr(m.object, "weight", {F(-1), F(1)});
    for (int i = 0; i < 50; i++) EXPECT_GE(eval(m, {i * 0.31, i * 0.17}), 0.0) << i;
    auto *x = static_cast<V *>(m.object);
    long argc = 0;
    // The getter supplies the array when it starts from a null pointer and a zero count; the
    // caller then owns it and has to free it.
    zav_atom *argv = nullptr;
    ASSERT_EQ(object_attr_getvalueof(x, S("weight"), &argc, &argv), 0);
    ASSERT_EQ(argc, 2);
    EXPECT_EQ(atom_getfloat(&argv[0]), -1.0);
    sysmem_freeptr(argv);
}

TEST(Voronoi, ExponentZero) {
    Made add("noise.voronoi"), mult("noise.voronoi"), plain("noise.voronoi");
    for (Made *m : {&add, &mult, &plain}) set_attr(m->object, "features", {L(3)});
    set_attr(mult.object, "combiner", {Y("*")});
    set_attr(plain.object, "combiner", {Y("mult")});
    // This functor gets no weight of 9, yet it must later equal the one that does: with exponent 0
    // the third factor is 1 whatever its weight. The exact equality also shows that "mult" and "*"
    // select the same combiner.
    set_attr(plain.object, "exp", {F(1), F(1), F(0)});
    for (Made *m : {&add, &mult}) {
        set_attr(m->object, "exp", {F(1), F(1), F(0)});
        set_attr(m->object, "weight", {F(1), F(1), F(9)});
    }
    Made two("noise.voronoi"), twomult("noise.voronoi");
    set_attr(two.object, "features", {L(3)});
    set_attr(twomult.object, "features", {L(3)});
    set_attr(twomult.object, "combiner", {Y("mult")});
    for (double a : {0.3, 2.9}) {
        // "add": 1.0 whatever the weight; F1 + F2 from the sum of three with the third slot's value.
        auto *x = static_cast<V *>(two.object);
        // The slots are built anew for each point, so that no distance found for 0.3 is still
        // there when 2.9 is searched.
        kvd_functor_noise_voronoi_feature slots[3] = {{-1, 99999999.0, 1, 1, {}}, {-1, 99999999.0, 1, 1, {}},
                                                     {-1, 99999999.0, 1, 1, {}}};
        const double p[2] = {a, 0.7};
        kvd_functor_noise_voronoi_eval_float64_ndim(x, 2, p, 3, slots);
        EXPECT_NEAR(eval(add, {a, 0.7}), slots[0].distance + slots[1].distance + 1.0, 1e-12);
        EXPECT_NEAR(eval(mult, {a, 0.7}), slots[0].distance * slots[1].distance, 1e-15);
        EXPECT_EQ(eval(plain, {a, 0.7}), eval(mult, {a, 0.7}));
    }
}

TEST(Voronoi, SlotsAndOneAxis) {
    Made m("noise.voronoi");
    auto *x = static_cast<V *>(m.object);
    set_attr(x, "features", {L(40)});
    EXPECT_EQ(x->features, 40);
    std::vector<zav_atom> forty;
    for (int i = 0; i < 40; i++) forty.push_back(F(i));
    EXPECT_EQ(kvd_functor_noise_voronoi_weight(x, nullptr, 40, forty.data()), 0);
    // Forty values are accepted without an error, and index 31 still holds the value given at that
    // place.
    EXPECT_EQ(x->weights[31], 31.0);
    // One axis, one point per cell: the home cell and its two neighbours give three points.
    Made one("noise.voronoi");
    set_attr(one.object, "shape", {Y("square")});
    set_attr(one.object, "features", {L(4)});
    const double p = 0.3;
    // The centres are 0.5, -0.5 and 1.5, at distances 0.2, 0.8 and 1.2 from 0.3, which makes 0.04
    // + 0.64 + 1.44 = 2.12. The fourth slot finds no point and must add nothing; its huge start
    // distance would swamp the sum.
    EXPECT_NEAR(eval(one, {p}), 0.2 * 0.2 + 0.8 * 0.8 + 1.2 * 1.2, 1e-9);
}

// A distance that counts the points measured.
std::atomic<long> g_measured{0};
double counting_distance(Probe *, long, const double *) {
    g_measured++;
    return 1e9;  // farther than anything: every neighbour is visited
}

TEST(Voronoi, PointsPerCell) {
    fixture_class("fixture", "measuring", sizeof(Probe), nullptr, nullptr, [](void *c) {
        kvd_class_addmethod(c, as_method(counting_distance), "evalfloat64", A_CANT, 0);
    });
    Made m("noise.voronoi");
    set_attr(m.object, "distance", {Y("fixture.measuring")});
    struct Case {
        double density;
        long per_cell;
    };
    // The number of points in a cell stays between 1 and 1024: the huge density stops at 1024,
    // while the negative one, NaN and 0 all give one point.
    for (const Case &c : {Case{1e12, 1024}, Case{-5, 1}, Case{NAN, 1}, Case{0, 1}}) {
        set_attr(m.object, "density", {F(c.density)});
        // The reset has to come after the setter and right before the evaluation, so that just
        // this evaluation is counted. On one axis three cells are visited, so the density 1e12
        // gives 3 * 1024 = 3072 measurements.
        g_measured = 0;
        eval(m, {0.3});
        EXPECT_EQ(g_measured, 3 * c.per_cell) << c.density;
    }
    // The last case leaves the attribute at 0, so the minimum of one point is not written back
    // into it.
    EXPECT_EQ(static_cast<V *>(m.object)->density, 0.0);
}

TEST(Voronoi, Shapes) {
    for (const char *shape : {"triangle", "octagon", "hexagon"}) {
        Made m("noise.voronoi");
        EXPECT_EQ(set_attr(m.object, "shape", {Y(shape)}), 0);
        for (long n = 1; n <= 3; n++) {
            std::vector<double> p(size_t(n), 0.37);
            const double v = m.fi->evalfloat64(m.object, n, p.data());
            EXPECT_GE(v, 0.0) << shape;
            // A point in the same unit cell is at most 1 away on each axis, so the squared
            // distance can't exceed the number of axes.
            EXPECT_LE(v, double(n)) << shape;
        }
    }
    // Octagon points sit at 0.207 and 0.707 of every axis.
    Made oct("noise.voronoi");
    set_attr(oct.object, "shape", {Y("octagon")});
    EXPECT_NEAR(eval(oct, {0.707, 3.707}), 0.0, 1e-18);
    EXPECT_NEAR(eval(oct, {5.207, 0.207}), 0.0, 1e-18);
}

TEST(Voronoi, BadNamesAndCounts) {
    Made m("noise.voronoi");
    auto *x = static_cast<V *>(m.object);
    // The capture has to exist before the first refused setter, since the whole list of lines is
    // compared below, in order.
    kvdsupport::ConsoleTexts console;
    EXPECT_EQ(set_attr(x, "shape", {Y("circle")}), KVD_ERR_GENERIC);
    EXPECT_EQ(x->shape, S("random"));
    EXPECT_EQ(set_attr(x, "combiner", {Y("minus")}), KVD_ERR_GENERIC);
    EXPECT_EQ(x->combiner, S("add"));
    EXPECT_EQ(set_attr(x, "metric", {Y("angle")}), KVD_ERR_GENERIC);
    EXPECT_EQ(x->metric, S("distance"));
    EXPECT_EQ(set_attr(x, "features", {L(0)}), KVD_ERR_GENERIC);
    EXPECT_EQ(x->features, 1);
    EXPECT_EQ(console.lines(), (std::vector<std::string>{
                                   "kvd.functor.noise.voronoi: invalid shape specified 'circle'",
                                   "kvd.functor.noise.voronoi: invalid combination operation specified 'minus'",
                                   "kvd.functor.noise.voronoi: invalid metric specified 'angle'",
                                   "kvd.functor.noise.voronoi: invalid feature count specified",
                               }));
    console.clear();
    // Unlike the refused names above, an unknown distance makes the setter report a message but
    // still answer 0. The functor is then left without a distance object and evaluates to 0 until
    // a valid name is set.
    EXPECT_EQ(set_attr(x, "distance", {Y("nosuch")}), 0);
    EXPECT_EQ(console.lines(),
              std::vector<std::string>{"kvd.functor.noise.voronoi: unable to create distance object 'nosuch'."});
    EXPECT_EQ(eval(m, {0.3, 0.7}), 0.0);
    EXPECT_EQ(set_attr(x, "distance", {Y("euclidean")}), 0);
    // The default distance is the squared one, so "euclidean" gives its root, about 0.29786.
    EXPECT_NEAR(eval(m, {0.3, 0.7}), std::sqrt(0.0887227), 1e-6);
    EXPECT_EQ(kvd_object_method(x, S("subfunctor"), S("distance")), x->distance_functor.object);
    std::vector<double> eleven(11, 0.5);
    EXPECT_EQ(m.fi->evalfloat64(m.object, 11, eleven.data()), 0.0);
    EXPECT_EQ(m.fi->evalfloat32(m.object, 40, std::vector<float>(40, 0.5f).data()), 0.0f);
    EXPECT_EQ(console.count("kvd.functor.noise.voronoi: too many coordinates (11) -- max is 10"), 1);
}

TEST(Voronoi, SignAndPostSqrt) {
    Made m("noise.voronoi");
    const double v = eval(m, {0.3, 0.7});
    set_attr(m.object, "postsqrt", {L(1)});
    EXPECT_NEAR(eval(m, {0.3, 0.7}), std::sqrt(v), 1e-15);
    set_attr(m.object, "sign", {L(1)});
    EXPECT_NEAR(eval(m, {0.3, 0.7}), 2 * std::sqrt(v) - 1, 1e-15);
    set_attr(m.object, "abs", {L(1)});
    // The root is about 0.29786, so the sign step gives about -0.40427 and abs turns it positive.
    // The flipped formula holds just because the root is below 0.5.
    EXPECT_NEAR(eval(m, {0.3, 0.7}), 1 - 2 * std::sqrt(v), 1e-15);
}

TEST(Voronoi, ThreadsAgreeWithOneThread) {
    Made m("noise.voronoi");
    set_attr(m.object, "features", {L(3)});
    std::vector<double> expect(200);
    // One thread computes the expected values before the others start. The lambda below must
    // repeat the same expressions, as the results are compared for equality; the third coordinate
    // turns negative from i = 21 on.
    for (size_t i = 0; i < expect.size(); i++) expect[i] = eval(m, {i * 0.173, i * 0.091, 1.0 - i * 0.05});
    auto at = [&](size_t i) { return eval(m, {i * 0.173, i * 0.091, 1.0 - i * 0.05}); };
    EXPECT_EQ(disagreements(at, expect), std::vector<int>(8, 0));
}

}  // namespace
