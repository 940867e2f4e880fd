// Distance functors: the metrics in three number types, their parameters and the registry names.
#include <cmath>
#include <string>
#include <vector>

#include "functor_support.h"
#include "kvd_functor_distance.h"
#include "support/atoms.h"

namespace {

using namespace functortest;
using kvdsupport::F;
using kvdsupport::S;

// One row of the metrics table. The same coordinates are evaluated in float64, float32 and 16.16,
// and expect is the plain real result that the fixed check scales by 65536.
struct Case {
    const char *functor;
    double exponent;  // set on minkovsky only
    std::vector<double> coords;
    double expect;
};

TEST(Distance, MetricsInEveryNumberType) {
    // Some rows traced: minkovsky with exponent 0.5 on {4, 9} is (2 + 3)^2 = 25. The radial metric
    // weighs each coordinate by its default radius 0.5, so {1, -2} gives 0.5 + 1 = 1.5. With
    // exponent 0 a single coordinate gives 1, because 1 to an infinite power is still 1.
    const Case cases[] = {
        {"distance.chebychev", 0, {3, -4}, 4},
        {"distance.euclidean", 0, {3, -4}, 5},
        {"distance.euclidean.squared", 0, {3, -4}, 25},
        {"distance.manhattan", 0, {3, -4}, 7},
        {"distance.chebychev", 0, {-2}, 2},
        {"distance.euclidean", 0, {-2}, 2},
        {"distance.manhattan", 0, {-2}, 2},
        {"distance.manhattan.radial", 0, {1, -2}, 1.5},
        {"distance.superquadratic", 0, {3, -4}, 7},
        {"distance.minkovsky", 0.5, {1, 1}, 4},
        {"distance.minkovsky", 0.5, {4, 9}, 25},
        {"distance.minkovsky", 1, {3, -4}, 7},
        {"distance.minkovsky", 2, {3, -4}, 5},
        {"distance.minkovsky", 4, {1, 1}, std::pow(2.0, 0.25)},
        {"distance.minkovsky", 3, {1, 2}, std::cbrt(9.0)},
        {"distance.minkovsky", 0, {1.5}, 1},
    };
    for (const Case &c : cases) {
        Made m(c.functor);
        ASSERT_EQ(m.err, 0) << c.functor;
        // Only minkovsky has an exponent. It is set for each row because a fresh object starts at
        // 0.5.
        if (std::string(c.functor) == "distance.minkovsky") {
            ASSERT_EQ(set_attr(m.object, "exponent", {F(c.exponent)}), 0);
        }
        const long n = long(c.coords.size());
        const std::string what = std::string(c.functor) + " p " + std::to_string(c.exponent);
        EXPECT_NEAR(m.fi->evalfloat64(m.object, n, c.coords.data()), c.expect, 1e-14) << what;
        std::vector<float> c32(c.coords.begin(), c.coords.end());
        EXPECT_NEAR(m.fi->evalfloat32(m.object, n, c32.data()), c.expect, 1e-6) << what;
        std::vector<int32_t> cfix;
        for (double v : c.coords) cfix.push_back(int32_t(v * 65536));
        // The 16.16 result may be one unit, 1/65536, away from the exact value, since roots and
        // powers seldom land on a whole unit.
        EXPECT_NEAR(m.fi->evalfixed(m.object, n, cfix.data()), c.expect * 65536, 1.0) << what;
    }
}

TEST(Distance, MinkovskyNearFourAndAtZero) {
    Made m("distance.minkovsky");
    set_attr(m.object, "exponent", {F(4)});
    const double at4 = m.f64({1, 1});
    EXPECT_NEAR(at4, 1.189207, 1e-6);
    // The root of 2 moves from 1.189207 at exponent 4 to 1.189259 at 3.999. The tolerance of 1e-6
    // tells them apart, so a nearby exponent must not be treated as 4.
    set_attr(m.object, "exponent", {F(3.999)});
    EXPECT_NEAR(m.f64({1, 1}), 1.189259, 1e-6);
    // At exponent 0 each coordinate contributes 1 and the inverse exponent is infinite: a sum of 2
    // or 3 grows to infinity, while the sum 1 of a single coordinate stays 1.
    set_attr(m.object, "exponent", {F(0)});
    EXPECT_TRUE(std::isinf(m.f64({1, 1})));
    EXPECT_TRUE(std::isinf(m.f64({0.5, 2, 3})));
    EXPECT_EQ(m.f64({7}), 1.0);
}

TEST(Distance, ExactSixteenSixteenResults) {
    Made e("distance.euclidean");
    EXPECT_EQ(e.fix({196608, 262144}), 327680);
    Made c("distance.chebychev");
    EXPECT_EQ(c.fix({-65536}), 65536);
    Made s("distance.euclidean.squared");
    // 256 squared is 65536, which in 16.16 would be 2^32 and does not fit an int32.
    EXPECT_EQ(s.fix({256 * 65536}), INT32_MAX);  // saturates
}

TEST(Distance, CountsOfNoneAndOfMany) {
    // With a count of 0 the coordinate pointer is null, so each metric has to answer 0 without
    // reading through it.
    for (const char *name : {"distance.chebychev", "distance.euclidean", "distance.euclidean.squared",
                             "distance.manhattan", "distance.manhattan.radial", "distance.minkovsky",
                             "distance.superquadratic"}) {
        Made m(name);
        EXPECT_EQ(m.fi->evalfloat64(m.object, 0, nullptr), 0.0) << name;
        EXPECT_EQ(m.fi->evalfloat32(m.object, 0, nullptr), 0.0f) << name;
        EXPECT_EQ(m.fi->evalfixed(m.object, 0, nullptr), 0) << name;
    }
    Made mink("distance.minkovsky");
    // Raising an empty sum 0 to the power -1/2 would give infinity. The expected 0 shows that an
    // empty list is answered apart from the exponent.
    set_attr(mink.object, "exponent", {F(-2)});
    EXPECT_EQ(mink.fi->evalfloat64(mink.object, 0, nullptr), 0.0);

    // More coordinates than the metrics' limits. Manhattan adds up only the first 256 in float32
    // and 16.16, where 256 x 65536 = 16777216, but all 300 in float64. The squared metric counts
    // all 300 in both float types.
    const std::vector<double> ones64(300, 1.0);
    const std::vector<float> ones32(300, 1.0f);
    const std::vector<int32_t> onesfix(300, 65536);
    Made man("distance.manhattan");
    EXPECT_EQ(man.fi->evalfloat64(man.object, 300, ones64.data()), 300.0);
    EXPECT_EQ(man.fi->evalfloat32(man.object, 300, ones32.data()), 256.0f);
    EXPECT_EQ(man.fi->evalfixed(man.object, 300, onesfix.data()), 16777216);
    Made sq("distance.euclidean.squared");
    EXPECT_EQ(sq.fi->evalfloat32(sq.object, 300, ones32.data()), 300.0f);
    EXPECT_EQ(sq.fi->evalfloat64(sq.object, 300, ones64.data()), 300.0);
    // 32 weights: later coordinates do not count.
    Made rad("distance.manhattan.radial");
    // 32 radii of 0.5 give 16, and below 32 coefficients of 1 give 32.
    EXPECT_EQ(rad.fi->evalfloat64(rad.object, 300, ones64.data()), 16.0);
    Made quad("distance.superquadratic");
    EXPECT_EQ(quad.fi->evalfloat64(quad.object, 300, ones64.data()), 32.0);
}

TEST(Distance, ParametersAndTheirSetters) {
    Made m("distance.minkovsky");
    auto *k = static_cast<kvd_functor_distance_minkovsky *>(m.object);
    EXPECT_EQ(k->exponent, 0.5);
    // invexponent is a stored 1 / exponent, so the two fields have to change together.
    EXPECT_EQ(k->invexponent, 2.0);
    k->invexponent = 123;  // marks whether the setter recomputes it
    // Setting the value already held skips the recalculation, which is why the planted 123
    // survives. A different value replaces it with 1 / 2.
    EXPECT_EQ(set_attr(k, "exponent", {F(0.5)}), 0);
    EXPECT_EQ(k->invexponent, 123);
    EXPECT_EQ(set_attr(k, "exponent", {F(2)}), 0);
    EXPECT_EQ(k->invexponent, 0.5);
    EXPECT_EQ(set_attr(k, "exponent", {}), 0);
    EXPECT_EQ(k->exponent, 2.0);
    EXPECT_EQ(object_attr_getfloat(k, S("exponent")), 2.0);
    // Code that writes the field directly bypasses the setter and must call recalc itself, here to
    // get 1 / 8.
    k->exponent = 8;
    kvd_functor_distance_minkovsky_recalc(k);
    EXPECT_EQ(k->invexponent, 0.125);

    Made r("distance.manhattan.radial");
    auto *x = static_cast<kvd_functor_distance_manhattan_radial *>(r.object);
    // A short list replaces only the leading radii. The getter still answers with 32 values, the
    // rest at their default of 0.5.
    EXPECT_EQ(set_attr(x, "radius", {F(1), F(2), F(3)}), 0);
    long argc = 0;
    zav_atom *argv = nullptr;
    ASSERT_EQ(object_attr_getvalueof(x, S("radius"), &argc, &argv), 0);
    ASSERT_EQ(argc, 32);
    for (long i = 0; i < 32; i++) EXPECT_EQ(atom_getfloat(&argv[i]), i < 3 ? double(i + 1) : 0.5) << i;
    sysmem_freeptr(argv);
    EXPECT_EQ(set_attr(x, "radius", {}), 0);
    EXPECT_EQ(x->radius[0], 1.0);
    // Atoms beyond the 32 radii are ignored without an error, so the last radius is 7 and the call
    // answers 0.
    std::vector<zav_atom> forty(40, F(7));
    EXPECT_EQ(kvd_functor_distance_manhattan_radial_radius(x, nullptr, 40, forty.data()), 0);
    EXPECT_EQ(x->radius[31], 7.0);

    Made q("distance.superquadratic");
    // Each coefficient is the exponent of its own coordinate: 3^2 + 4^0.5 = 9 + 2.
    set_attr(q.object, "coefficients", {F(2), F(0.5)});
    EXPECT_DOUBLE_EQ(q.f64({3, 4}), 9 + 2);

    for (auto setter : {kvd_functor_distance_minkovsky_exponent})
        EXPECT_EQ(setter(nullptr, nullptr, 0, nullptr), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_functor_distance_radial_radius(nullptr, nullptr, 0, nullptr), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_functor_distance_superquadratic_coefficients(nullptr, nullptr, 0, nullptr), KVD_ERR_INVALID_PTR);
}

TEST(Distance, InfinitiesAndNaNPassThrough) {
    for (const char *name : {"distance.chebychev", "distance.euclidean", "distance.manhattan", "distance.minkovsky",
                             "distance.superquadratic", "distance.manhattan.radial"}) {
        Made m(name);
        EXPECT_TRUE(std::isinf(m.f64({double(INFINITY), 1}))) << name;
        // For chebychev this needs care: NaN compares false with everything, so a plain search for
        // the largest value would pass over it and answer 1.
        EXPECT_TRUE(std::isnan(m.f64({double(NAN), 1}))) << name;
        (void)m.f32({float(NAN)});
    }
}

TEST(Distance, RegistryNamesAndTheClassesNotSetUpAtStartUp) {
    initialize();
    zav_linklist *l = kvd_functor_classlist_in_category(S("distance"));
    ASSERT_NE(l, nullptr);
    const char *seven[] = {"chebychev", "euclidean", "euclidean.squared", "manhattan", "manhattan.radial",
                           "minkovsky", "superquadratic"};
    long total = linklist_getsize(l);
    for (const char *name : seven) {
        void *c = kvd_functor_lookup(nullptr, S(name));
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c, kvd_functor_lookup(S("distance"), S((std::string("distance.") + name).c_str())));
        long n = 0;
        for (long i = 0; i < total; i++) n += linklist_getindex(l, i) == c;
        // Each class appears twice in the category's list, which matches its two names, the bare
        // one and the one with "distance." in front.
        EXPECT_EQ(n, 2) << name;
    }
    object_free(l);

    const char *later[] = {"radial", "squared", "distance.radial", "distance.squared"};
    // Another test in the same program may already have set these classes up, and then their names
    // are found, so the check for their absence runs only while the class is missing.
    if (!kvd_class_findbyname(S("kvd_functor_distance_radial"))) {
        for (const char *name : later) EXPECT_EQ(kvd_functor_lookup(nullptr, S(name)), nullptr) << name;
    }
    EXPECT_EQ(kvd_functor_distance_radial_init(), 0);
    EXPECT_EQ(kvd_functor_distance_squared_init(), 0);
    for (const char *name : later) EXPECT_NE(kvd_functor_lookup(nullptr, S(name)), nullptr) << name;
    Made r("radial");
    EXPECT_EQ(r.f64({1, -2}), 1.5);
    Made s("distance.squared");
    EXPECT_EQ(s.f64({3, -4}), 25.0);
    EXPECT_EQ(s.fix({196608, 262144}), 25 * 65536);
}

}  // namespace
