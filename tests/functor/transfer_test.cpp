// Transfer functors: the curves in three number types, their setters, the shared sine table.
#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "functor_support.h"
#include "kvd_functor_transfer.h"
#include "support/atoms.h"

namespace {

using namespace functortest;
using kvdsupport::F;
using kvdsupport::S;

// One attribute name with the single number sent to its setter.
struct Setting {
    const char *attr;
    double value;
};

// One row of the curve table: a fresh functor gets the settings in order, then is evaluated at
// coords. The float64 and float32 results are both held against the same expect.
struct Case {
    const char *functor;
    std::vector<Setting> settings;
    std::vector<double> coords;
    double expect;
};

// Settings go in list order, which matters where a setter reorders a low/high pair. ASSERT_EQ
// returns from this helper only: later settings are skipped, the failure is recorded and the
// calling test carries on.
void apply(void *o, const std::vector<Setting> &settings) {
    for (const Setting &s : settings) ASSERT_EQ(set_attr(o, s.attr, {F(s.value)}), 0) << s.attr;
}

// Calls the float64 entry of the functor's own function table, with the vector's size as the
// coordinate count.
double eval64(const Made &m, const std::vector<double> &c) {
    return m.fi->evalfloat64(m.object, long(c.size()), c.data());
}

TEST(Transfer, CurvesInFloat64AndFloat32) {
    // The bias rows fit x / (k * (1 - x) + 1) with k = 1 / beta - 2: beta 0.25 gives k = 2, so 0.5
    // / 2 = 0.25 and 0.25 / 2.5 = 0.1. Several coordinates multiply their curve values: cubic at
    // 0.5 and 0.5 gives 0.5 * 0.5 = 0.25. Rows at 0.999 and 1 pin which side of an edge the edge
    // itself belongs to.
    const Case cases[] = {
        {"transfer.bias", {}, {0.3}, 0.3},
        {"transfer.bias", {{"beta", 0.25}}, {0.5}, 0.25},
        {"transfer.bias", {{"beta", 0.25}}, {0.25}, 0.1},
        {"transfer.bias", {{"beta", 0.8}}, {0.5}, 0.8},
        {"transfer.gain", {}, {0.25}, 0.25},
        {"transfer.gain", {{"beta", 0.25}}, {0.5}, 0.5},
        {"transfer.gain", {{"beta", 0.8}}, {0.5}, 0.5},
        {"transfer.gain", {{"beta", 0.25}}, {0.25}, 0.125},
        {"transfer.gain", {{"beta", 0.25}}, {0.75}, 0.875},
        {"transfer.cubic", {}, {0}, 0},
        {"transfer.cubic", {}, {0.5}, 0.5},
        {"transfer.cubic", {}, {1}, 1},
        {"transfer.cubic", {}, {0.5, 0.5}, 0.25},
        {"transfer.quintic", {}, {0}, 0},
        {"transfer.quintic", {}, {0.5}, 0.5},
        {"transfer.quintic", {}, {1}, 1},
        {"transfer.linear", {}, {0.3}, 0.3},
        {"transfer.linear", {}, {2}, 2},
        {"transfer.linear", {{"low", 2}}, {0.5}, 1.5},  // low 2 over high 1: low 1, high 2
        {"transfer.pulse", {}, {0}, 1},
        {"transfer.pulse", {}, {0.999}, 1},
        {"transfer.pulse", {}, {1}, 0},
        {"transfer.pulse", {}, {-0.001}, 0},
        {"transfer.step", {}, {0.999}, 0},
        {"transfer.step", {}, {1}, 1},
        {"transfer.smoothstep", {}, {0.5}, 0.5},
        {"transfer.smoothstep", {{"low", 0.5}, {"high", 0.5}}, {0.49}, 0},
        {"transfer.smoothstep", {{"low", 0.5}, {"high", 0.5}}, {0.5}, 1},
        {"transfer.smoothpulse", {}, {0.05}, 0.5},
        {"transfer.smoothpulse", {}, {0.5}, 1},
        {"transfer.smoothpulse", {}, {1.0}, 0},
        {"transfer.smoothpulse", {}, {-0.1}, 0},
        {"transfer.saw", {}, {-0.25}, 0.75},
        {"transfer.saw", {}, {2.5}, 0.5},
        {"transfer.saw", {}, {3}, 0},
        {"transfer.saw", {}, {-3}, 0},
        {"transfer.sine", {}, {0.25}, 1},
        {"transfer.solarize", {}, {0}, 1},
        {"transfer.solarize", {}, {0.5}, 0},
        {"transfer.solarize", {}, {1}, 1},
        {"transfer.solarize", {}, {0.25}, 0.5},
    };
    for (const Case &c : cases) {
        // A new object for each row keeps one row's settings from reaching the next.
        Made m(c.functor);
        ASSERT_EQ(m.err, 0) << c.functor;
        apply(m.object, c.settings);
        const std::string what = std::string(c.functor) + " at " + std::to_string(c.coords[0]);
        EXPECT_DOUBLE_EQ(eval64(m, c.coords), c.expect) << what;
        // Coordinates such as 0.3 are rounded when narrowed, so the float32 result gets a
        // tolerance of 2e-7, a little over one float32 step at 1.
        std::vector<float> c32(c.coords.begin(), c.coords.end());
        EXPECT_NEAR(m.fi->evalfloat32(m.object, long(c32.size()), c32.data()), c.expect, 2e-7) << what;
    }
    // The middle of the falling edge, mirroring the 0.05 row of the table, checked here with a
    // wider tolerance than EXPECT_DOUBLE_EQ allows.
    Made sp("transfer.smoothpulse");
    EXPECT_NEAR(sp.f64({0.95}), 0.5, 1e-12);
}

// The fixed entry must equal the float64 result converted to 16.16, bit for bit, with one
// coordinate and with two.
TEST(Transfer, FixedGoesThroughFloat64OnTheFirst256Coordinates) {
    for (const char *name : {"transfer.bias", "transfer.gain", "transfer.cubic", "transfer.quintic", "transfer.linear",
                             "transfer.smoothstep", "transfer.smoothpulse", "transfer.saw", "transfer.solarize"}) {
        Made m(name);
        // Raw 16.16 values from -1.5 (-98304) to 2 (131072), so points below and above the 0 to 1
        // range are covered too.
        for (int32_t x : {-98304, -16384, 0, 3277, 16384, 32768, 49152, 65536, 131072}) {
            // Dividing by a power of two is exact, so both entries see the same coordinate.
            const double v = x / 65536.0;
            EXPECT_EQ(m.fix({x}), kvd_functor_float64_to_fixed(m.f64({v}))) << name << " " << x;
            EXPECT_EQ(m.fix({x, 32768}), kvd_functor_float64_to_fixed(m.f64({v, 0.5}))) << name << " " << x;
        }
    }
    // The identity line multiplies its coordinates: 256 ones then zeros give 1.
    Made lin("transfer.linear");
    std::vector<int32_t> c(300, 0);
    std::fill(c.begin(), c.begin() + 256, 65536);
    // The 44 zeros after the first 256 coordinates would make the product 0 if they were read.
    EXPECT_EQ(lin.fi->evalfixed(lin.object, 300, c.data()), 65536);
    std::vector<double> c64(300, 0);
    std::fill(c64.begin(), c64.begin() + 256, 1.0);
    // The float64 entry reads all 300 coordinates, so here the zeros do win.
    EXPECT_EQ(lin.fi->evalfloat64(lin.object, 300, c64.data()), 0.0);
    // The 16.16 sine sees them all.
    Made sine("transfer.sine");
    // 16384 is a quarter turn, whose sine is 1 (65536). With 300 coordinates the trailing zeros
    // bring in sin 0 = 0; with 256 the product stays 1.
    std::fill(c.begin(), c.begin() + 256, 16384);
    EXPECT_EQ(sine.fi->evalfixed(sine.object, 300, c.data()), 0);
    EXPECT_EQ(sine.fi->evalfixed(sine.object, 256, c.data()), 65536);
}

TEST(Transfer, NoCoordinatesGiveTheCurveAtZero) {
    const struct {
        const char *name;
        double expect;
    } cases[] = {{"transfer.pulse", 1}, {"transfer.solarize", 1}, {"transfer.step", 0}, {"transfer.saw", 0},
                 {"transfer.sine", 0}, {"transfer.linear", 0}};
    for (const auto &c : cases) {
        Made m(c.name);
        // The count is 0 and the pointer null, so the entry must not read a coordinate.
        EXPECT_EQ(m.fi->evalfloat64(m.object, 0, nullptr), c.expect) << c.name;
        EXPECT_EQ(m.fi->evalfloat32(m.object, 0, nullptr), float(c.expect)) << c.name;
        EXPECT_EQ(m.fi->evalfixed(m.object, 0, nullptr), int32_t(c.expect * 65536)) << c.name;
    }
    Made cubic("transfer.cubic");
    set_attr(cubic.object, "a", {F(0.25)});
    // At zero the cubic is its constant term a: 0.25 * 65536 = 16384.
    EXPECT_EQ(cubic.fi->evalfixed(cubic.object, 0, nullptr), 16384);
}

TEST(Transfer, SineTableAndItsEntries) {
    Made m("transfer.sine");
    // Entries are truncated toward zero: sin(2 pi / 65536) * 65536 is about 6.28 and gives 6, its
    // mirror at 65535 gives -6, not -7. The low 16 bits choose the entry, so -16384 reads 49152
    // and 65536 + 16384 reads 16384.
    const std::pair<int32_t, int32_t> entries[] = {{0, 0},      {1, 6},      {8192, 46340},   {16384, 65536},
                                                   {32768, 0},  {49152, -65536}, {65535, -6}, {-16384, -65536},
                                                   {65536 + 16384, 65536}};
    for (auto [x, v] : entries) EXPECT_EQ(m.fix({x}), v) << x;
    // The product is coarser than the entries: the result fits both factors losing their low 8
    // bits, (65536 >> 8) * (46340 >> 8) = 256 * 181 = 46336.
    EXPECT_EQ(m.fix({16384, 8192}), 46336);
    kvd_functor_transfer_sine_fixlut_init();  // a filled table stays as it is
    EXPECT_EQ(m.fix({8192}), 46340);
}

// Run alone (ctest runs each case in its own process), the table is still empty here.
TEST(Transfer, ColdSineTableReachedByEightWorkersIsComplete) {
    Made m("transfer.sine");
    // The expected values are computed from std::sin without evaluating the functor, so this loop
    // does not fill the table before the workers start. The factor 1.52587890625e-5 is 1 / 65536.
    std::vector<int32_t> want(65536);
    for (int32_t i = 0; i < 65536; i++)
        want[size_t(i)] = kvd_functor_float64_to_fixed(std::sin(double(i) * 1.52587890625e-5 * 6.283185307179586));
    // One counter per worker, read only after the joins, so no lock is needed.
    std::vector<long> wrong(8, 0);
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; w++)
        workers.emplace_back([&, w] {
            for (int32_t i = 0; i < 65536; i++) {
                // The odd multiplier makes each worker visit all 65536 entries once in scattered
                // order, and w * 4099 starts each at another place. The largest product, 65535 *
                // 7919, is about 519 million and fits int32_t.
                const int32_t x = (i * 7919 + w * 4099) & 0xffff;
                if (m.fi->evalfixed(m.object, 1, &x) != want[size_t(x)]) wrong[size_t(w)]++;
            }
        });
    for (std::thread &t : workers) t.join();
    for (long n : wrong) EXPECT_EQ(n, 0);
}

TEST(Transfer, SettersKeepTheirCopiesInStep) {
    Made cubic("transfer.cubic");
    auto *c = static_cast<kvd_functor_transfer_cubic *>(cubic.object);
    ASSERT_EQ(set_attr(c, "a", {F(0.1)}), 0);
    EXPECT_EQ(c->a32, 0.1f);
    // The double is widened from the float32 copy, so it equals double(0.1f) and not 0.1. Solarize
    // below differs: its double keeps 0.3 in full.
    EXPECT_EQ(c->a, double(0.1f));
    EXPECT_EQ(object_attr_getfloat(c, S("a")), double(0.1f));

    Made bias("transfer.bias");
    auto *b = static_cast<kvd_functor_transfer_bias *>(bias.object);
    EXPECT_EQ(b->k, 0.0);
    set_attr(b, "beta", {F(0.25)});
    // k = 1 / beta - 2, so 0.25 gives 4 - 2 = 2; beta 0 makes it infinite.
    EXPECT_EQ(b->k, 2.0);
    set_attr(b, "beta", {F(0)});
    EXPECT_TRUE(std::isinf(b->k));
    EXPECT_EQ(bias.f64({0.5}), 0.0);  // infinities and NaN pass through
    // At 1 the factor 1 - x is 0, and infinity times 0 is NaN; at 0.5 the divisor is infinite and
    // the result 0.
    EXPECT_TRUE(std::isnan(bias.f64({1.0})));

    Made sol("transfer.solarize");
    auto *s = static_cast<kvd_functor_transfer_solarize *>(sol.object);
    set_attr(s, "threshold", {F(0.3)});
    EXPECT_EQ(s->threshold, 0.3);
    EXPECT_EQ(s->threshold32, 0.3f);
    // 0.3 * 65536 = 19660.8, truncated.
    EXPECT_EQ(s->threshold_fixed, 19660);
    set_attr(s, "scale", {F(-1.5)});
    EXPECT_EQ(s->scale_fixed, -98304);

    Made sp("transfer.smoothpulse");
    auto *p = static_cast<kvd_functor_transfer_smoothpulse *>(sp.object);
    set_attr(p, "starthigh", {F(-1)});  // orders its own pair only
    // The new -1 lies below the old startlow 0, so the two trade places.
    EXPECT_EQ(p->startlow, -1.0);
    EXPECT_EQ(p->starthigh, 0.0);
    set_attr(p, "endlow", {F(2)});
    EXPECT_EQ(p->endlow, 1.0);
    EXPECT_EQ(p->endhigh, 2.0);

    Made lin("transfer.linear");
    auto *l = static_cast<kvd_functor_transfer_linear *>(lin.object);
    set_attr(l, "low", {F(2)});
    // The pair was 0 and 1; low 2 exceeds high 1, so they swap to 1 and 2.
    EXPECT_EQ(l->low, 1.0);
    EXPECT_EQ(l->high, 2.0);
    // The new value replaces high before the ordering: the 2 is lost, and the pair 1 and -1
    // becomes -1 and 1.
    set_attr(l, "high", {F(-1)});
    EXPECT_EQ(l->low, -1.0);
    EXPECT_EQ(l->high, 1.0);

    // No atoms change nothing; a null object is refused.
    EXPECT_EQ(kvd_functor_transfer_linear_low(l, nullptr, 0, nullptr), 0);
    EXPECT_EQ(l->low, -1.0);
    EXPECT_EQ(kvd_functor_transfer_linear_low(nullptr, nullptr, 0, nullptr), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_functor_transfer_step_threshold(nullptr, nullptr, 0, nullptr), KVD_ERR_INVALID_PTR);
}

// The extreme inputs have no expected value; the calls only have to complete. Converting a double
// beyond an integer type's range is undefined in C++, which is what 3e9 and 1e300 probe.
TEST(Transfer, SawAndInfinitiesStayDefined) {
    Made saw("transfer.saw");
    for (double x : {3e9, -3e9, 1e300, double(INFINITY), double(NAN)}) {
        (void)saw.f64({x});
        (void)saw.f32({float(x)});
    }
    for (int32_t x : {INT32_MIN, INT32_MAX}) (void)saw.fix({x});
    EXPECT_EQ(saw.f32({-0.25f}), 0.75f);
    // -0.25 wraps to 0.75, which is 49152 in 16.16.
    EXPECT_EQ(saw.fix({-16384}), 49152);
}

TEST(Transfer, RegistryNames) {
    Made m("transfer.linear");
    ASSERT_EQ(m.err, 0);
    EXPECT_EQ(kvd_object_classname(m.object), S("kvd_functor_transfer_linear"));
    for (const char *msg : {"eval", "evaluate", "setattr"})
        EXPECT_NE(kvd_class_method(kvd_object_class(m.object), S(msg)), nullptr) << msg;
    // Sent as a message, eval must reach the same curve: the default line returns its input, here
    // 0.25.
    zav_atom rv;
    zav_atom arg = F(0.25);
    EXPECT_EQ(kvd_object_method_typed(m.object, S("eval"), 1, &arg, &rv), 0);
    EXPECT_EQ(atom_getfloat(&rv), 0.25);
    for (const char *name : {"bias", "cubic", "gain", "pulse", "quintic", "saw", "sine", "smoothstep", "smoothpulse",
                             "step", "solarize"}) {
        const std::string q = std::string("transfer.") + name;
        // The bare and the dotted name must find the same entry. Two failed lookups would also
        // compare equal, so the next check asks for a non-null result.
        EXPECT_EQ(kvd_functor_lookup(nullptr, S(name)), kvd_functor_lookup(nullptr, S(q.c_str()))) << name;
        EXPECT_NE(kvd_functor_lookup(S("transfer"), S(name)), nullptr) << name;
    }
}

}  // namespace
