// Fractal functors: the frame (weights, rotations, basis, attribute ranges) and the six octave
// rules over a basis that answers the length of its point.
#include <cmath>
#include <string>
#include <vector>

#include "functor_support.h"
#include "kvd_functor_fractal.h"
#include "kvd_functor_noise.h"
#include "kvd_rand.h"
#include "support/atoms.h"
#include "support/console.h"

namespace {

using namespace functortest;
using kvdsupport::F;
using kvdsupport::L;
using kvdsupport::S;
using kvdsupport::Y;

using Mono = kvd_functor_fractal_mono;

// Exercises the fractal functors, which sum octaves of a basis functor. The frame tests cover what
// the variants share: weight tables, rotation matrices, accepted attribute ranges and the choice
// of basis. The rule tests then swap the basis for distance.euclidean, so that results can be
// worked out by hand. The order of these names matters, since the rule test pairs them by index
// with the expected columns.
const char *const kNames[] = {"mono", "multi", "hetero", "multi.hybrid", "multi.ridged", "turbulence"};

// The fields before "gain" lie alike in every record; those after it are read through the
// object's own record.
Mono *frame(const Made &m) { return static_cast<Mono *>(m.object); }
// The class name picks the record type, because the hybrid and ridged records differ from the mono
// one after "gain" and a wrong cast would read other fields. The function is instantiated for the
// three record types and must return the same type for each, or the deduced return type does not
// compile.
template <class Fn> decltype(auto) with_record(const Made &m, Fn fn) {
    const std::string name = kvd_object_classname(m.object)->s_name;
    if (name == "kvd_functor_fractal_multi_hybrid") return fn(static_cast<kvd_functor_fractal_multi_hybrid *>(m.object));
    if (name == "kvd_functor_fractal_multi_ridged") return fn(static_cast<kvd_functor_fractal_multi_ridged *>(m.object));
    return fn(static_cast<Mono *>(m.object));
}
// The lambda spells out its reference return type. Without it the table would be returned by value
// and the reference would not name the object's own table.
kvd_functor_combined_dynarray &weights(const Made &m) {
    return with_record(m, [](auto *x) -> kvd_functor_combined_dynarray & { return x->weights; });
}
kvd_functor_fractal_rotations &rotations(const Made &m) {
    return with_record(m, [](auto *x) -> kvd_functor_fractal_rotations & { return x->rotations; });
}
void *basis_of(const Made &m) {
    return with_record(m, [](auto *x) { return x->basis_functor.object; });
}

std::string fractal(const char *name) { return std::string("fractal.") + name; }

double eval(const Made &m, std::vector<double> c) { return m.fi->evalfloat64(m.object, long(c.size()), c.data()); }

TEST(FractalFrame, NewObject) {
    for (const char *name : kNames) {
        Made m(fractal(name).c_str());
        ASSERT_EQ(m.err, 0) << name;
        Mono *x = frame(m);
        const kvd_functor_combined_dynarray &t = weights(m);
        ASSERT_EQ(t.count, 4) << name;
        // Weight i is lacunarity to the power i * (roughness - 1). With 2.112 and 0.65 the
        // exponent step is -0.35, so weight 1 is 0.76976.
        const double w[4] = {1.0, 0.769763173715929, 0.5925353436092194, 0.45611188663549124};
        // Fixed weights are truncated: 0.45611189 * 65536 is 29891.75 and is stored as 29891.
        const int32_t wf[4] = {65536, 50447, 38832, 29891};
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(t.float64[i], w[i], 1e-15) << name << i;
            EXPECT_EQ(t.float32[i], float(t.float64[i]));
            EXPECT_EQ(t.fixed[i], wf[i]) << name << i;
        }
        EXPECT_EQ(rotations(m).matrices, nullptr);
        EXPECT_EQ(rotations(m).count, 0);
        EXPECT_EQ(x->basis, S("noise.gradient"));
        ASSERT_NE(basis_of(m), nullptr);
        EXPECT_EQ(static_cast<kvd_functor_noise_gradient *>(basis_of(m))->sign, 1);
        EXPECT_EQ(x->roughness.fixed, 42598);
        EXPECT_EQ(x->lacunarity.fixed, 138412);
        EXPECT_EQ(x->detail.fixed, 196608);
        // The last of the 32 scale slots is already 1.0, so scale is filled in for dimensions
        // nobody has set.
        EXPECT_EQ(x->scale_fixed[31], 65536);
    }
}

TEST(FractalFrame, WeightTable) {
    Made m("fractal.mono");
    Mono *x = frame(m);
    // The table holds the whole part of detail plus one: 3.5 gives 4 weights, 0.5 gives 1 and 6
    // gives 7. The extra entry serves the fractional octave.
    set_attr(x, "detail", {F(3.5)});
    EXPECT_EQ(x->weights.count, 4);
    set_attr(x, "detail", {F(0.5)});
    EXPECT_EQ(x->weights.count, 1);
    EXPECT_EQ(x->weights.float64[0], 1.0);
    set_attr(x, "detail", {F(6)});
    // Roughness 1 makes the exponent 0, so the weights no longer fall off.
    set_attr(x, "roughness", {F(1)});
    for (int i = 0; i < 7; i++) EXPECT_EQ(x->weights.float64[i], 1.0) << i;
    // A running product of the frequencies.
    kvd_functor_combined_dynarray w = {};
    // The arguments are detail, roughness and lacunarity. The third weight belongs to frequency 3
    // * 3 = 9, and 9 to the power -0.5 is 1/3.
    EXPECT_EQ(kvd_functor_fractal_exponents_init(&w, 2.0, 0.5, 3.0), 0);
    EXPECT_EQ(w.count, 3);
    EXPECT_DOUBLE_EQ(w.float64[2], std::pow(9.0, -0.5));
    kvd_functor_combined_dynarray_destroy(&w);
    EXPECT_EQ(kvd_functor_fractal_exponents_init(nullptr, 2.0, 0.5, 3.0), KVD_ERR_INVALID_PTR);
}

// A refused value leaves the held one and its tables in place. Multi differs from the others in
// both limits: it refuses lacunarity 40 but takes detail 32, which gives 33 weights, while the
// rest do the reverse.
TEST(FractalFrame, AcceptedRanges) {
    for (const char *name : kNames) {
        Made m(fractal(name).c_str());
        Mono *x = frame(m);
        const bool multi = std::string(name) == "multi";
        // NaN fails every ordered comparison, so a range check has to be written so that it is
        // refused along with 0 and the negatives.
        for (double bad : {0.0, -2.0, double(NAN)}) {
            set_attr(x, "lacunarity", {F(bad)});
            EXPECT_EQ(x->lacunarity.float64, 2.112) << name << bad;
        }
        set_attr(x, "lacunarity", {F(40)});
        EXPECT_EQ(x->lacunarity.float64, multi ? 2.112 : 40.0) << name;
        set_attr(x, "detail", {F(32)});
        EXPECT_EQ(weights(m).count, multi ? 33 : 4) << name;
        // Both 32.5 and 0 lie outside the range in every variant, so the count stays at what the
        // previous step left.
        set_attr(x, "detail", {F(32.5)});
        set_attr(x, "detail", {F(0)});
        EXPECT_EQ(weights(m).count, multi ? 33 : 4) << name;
        set_attr(x, "roughness", {F(-7)});
        EXPECT_EQ(x->roughness.float64, -7.0);
        EXPECT_EQ(kvd_functor_fractal_mono_detail(nullptr, nullptr, 0, nullptr), KVD_ERR_INVALID_PTR);
    }
}

TEST(FractalFrame, RotationsAreEqualPlaneRotations) {
    Made m("fractal.mono");
    Mono *x = frame(m);
    set_attr(x, "rotate", {L(1)});
    // Detail 3 has four weights but three matrices, one for each step from an octave to the next.
    ASSERT_EQ(x->rotations.count, 3);
    const double t0 = 0.5952849622339208 + 3.14159265358979323846 / 2000;
    // The expected angle is the same for the three matrices, and each is a plain 2 by 2 turn by
    // it. The float32 and fixed tables are converted from the float64 entries, the fixed one by
    // truncation.
    for (int i = 0; i < 3; i++) {
        const kvd_functor_fractal_rotation_matrix &r = x->rotations.matrices[i];
        ASSERT_EQ(r.rows, 2);
        EXPECT_DOUBLE_EQ(r.float64[0][0], std::cos(t0));
        EXPECT_DOUBLE_EQ(r.float64[0][1], -std::sin(t0));
        EXPECT_DOUBLE_EQ(r.float64[1][0], std::sin(t0));
        EXPECT_DOUBLE_EQ(r.float64[1][1], std::cos(t0));
        EXPECT_EQ(r.float32[1][0], float(r.float64[1][0]));
        EXPECT_EQ(r.fixed[1][0], int32_t(r.float64[1][0] * 65536));
    }
    // rotate 5 while 1 is held is a change too; 0 keeps a set.
    set_attr(x, "rotate", {L(5)});
    // The attribute is kept as a flag, so 5 is stored as 1.
    EXPECT_EQ(x->rotate, 1);
    EXPECT_EQ(x->rotations.count, 3);
}

TEST(FractalFrame, RotationMatricesAreOrthogonal) {
    initialize();
    for (int32_t n : {1, 2, 3, 5, 8, 32}) {
        kvd_functor_fractal_rotation_matrix r = {};
        ASSERT_EQ(kvd_functor_fractal_rotation_matrix_init(&r, n, 77), 0);
        for (int32_t i = 0; i < n; i++)
            for (int32_t j = 0; j < n; j++) {
                // The dot product of rows i and j must be 1 for a row with itself and 0 otherwise.
                // This is what makes a matrix keep lengths, which the rule test with rotate 1
                // relies on.
                double s = 0;
                for (int32_t k = 0; k < n; k++) s += r.float64[i][k] * r.float64[j][k];
                EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << n << " " << i << " " << j;
            }
        if (n == 1) {
            // In one dimension 1 and -1 would both be orthogonal. The result must be exactly 1, so
            // that a single coordinate is not mirrored.
            EXPECT_EQ(r.float64[0][0], 1.0);
        }
        kvd_functor_fractal_rotation_matrix_destroy(&r);
        EXPECT_EQ(r.rows, 0);
        EXPECT_EQ(r.float64, nullptr);
    }
}

long g_ticks = 5000;
// The value grows with each call, so two seeds taken from it differ without waiting on a real
// clock.
long next_tick() { return ++g_ticks; }

TEST(FractalFrame, SeedZeroRotationsDiffer) {
    initialize();
    kvd_rand_set_tick_source(next_tick);
    kvd_functor_fractal_rotations a = {}, b = {};
    kvd_functor_fractal_rotations_init(&a, 2, 0, 2.0);
    kvd_functor_fractal_rotations_init(&b, 2, 0, 2.0);
    // The tick source is put back before the assertions, because a failing ASSERT_EQ leaves the
    // test at once and would keep the hook installed for later tests.
    kvd_rand_set_tick_source(nullptr);
    ASSERT_EQ(a.count, 2);
    EXPECT_NE(a.matrices[0].float64[0][0], b.matrices[0].float64[0][0]);
    kvd_functor_fractal_rotations_destroy(&a);
    kvd_functor_fractal_rotations_destroy(&b);
    EXPECT_EQ(a.matrices, nullptr);
    EXPECT_EQ(a.count, 0);
}

TEST(FractalFrame, FailedRotationAllocationLeavesTheSetEmpty) {
    initialize();
    kvd_functor_fractal_rotations set = {};
    // Each round makes the nth allocation fail, so the call is interrupted at a different stage,
    // including with some matrices already built.
    for (long n = 1; n <= 12; n++) {
        zav_test_fail_allocation(n);
        const kvd_err e = kvd_functor_fractal_rotations_init(&set, 3, -1138, 3.0);
        zav_test_fail_allocation(0);
        // Once n is past the last allocation the call makes, it succeeds, and there is no failure
        // state to check.
        if (e) {
            EXPECT_EQ(e, KVD_ERR_INVALID_PTR);
            EXPECT_EQ(set.matrices, nullptr) << n;
            EXPECT_EQ(set.count, 0) << n;
        }
    }
    // The set that went through the failures can still be initialised in full.
    EXPECT_EQ(kvd_functor_fractal_rotations_init(&set, 3, -1138, 3.0), 0);
    EXPECT_EQ(set.count, 3);
    kvd_functor_fractal_rotations_destroy(&set);
}

TEST(FractalFrame, ScaleAndOffsetLists) {
    Made m("fractal.mono");
    Mono *x = frame(m);
    std::vector<zav_atom> forty;
    for (int i = 0; i < 40; i++) forty.push_back(F(i + 0.5));
    EXPECT_EQ(kvd_functor_fractal_mono_scale(x, nullptr, 40, forty.data()), 0);
    // Only the first 32 of the 40 values are taken. The last one kept is number 31, which is 31.5.
    EXPECT_EQ(x->scalecount, 32);
    EXPECT_EQ(x->scale[31], 31.5);
    EXPECT_EQ(x->scale_fixed[1], 98304);
    set_attr(x, "scale", {F(0.5), F(1.5)});  // the values held: the count stays
    EXPECT_EQ(x->scalecount, 32);
    set_attr(x, "offset", {F(2)});
    EXPECT_EQ(x->offsetcount, 1);
    // A list of one sets one slot and the count, and the slot after it stays 0.
    EXPECT_EQ(x->offset[0], 2.0);
    EXPECT_EQ(x->offset[1], 0.0);
}

TEST(FractalFrame, Basis) {
    for (const char *name : kNames) {
        Made m(fractal(name).c_str());
        Mono *x = frame(m);
        kvdsupport::ConsoleTexts console;
        void *held = basis_of(m);
        EXPECT_EQ(set_attr(x, "basis", {Y("noise.gradient")}), 0);
        // Selecting the basis already held keeps the object, so settings made on it are not lost.
        EXPECT_EQ(basis_of(m), held);
        // "type" sets the same attribute as "basis", yet the subfunctor lookup below answers only
        // to "basis".
        EXPECT_EQ(set_attr(x, "type", {Y("noise.simplex")}), 0);
        auto *simplex = static_cast<kvd_functor_noise_simplex *>(basis_of(m));
        ASSERT_NE(simplex, nullptr);
        EXPECT_EQ(simplex->sign, 1);
        // The words after "basis" are passed on to the basis object, which is how its seed is
        // reached through the fractal.
        EXPECT_EQ(send_list(x, "setattr", {Y("basis"), Y("seed"), L(12)}), 0);
        EXPECT_EQ(simplex->seed, 12);
        EXPECT_EQ(kvd_object_method(x, S("subfunctor"), S("type")), nullptr);
        EXPECT_EQ(kvd_object_method(x, S("subfunctor"), S("basis")), simplex);
        EXPECT_EQ(console.lines(), std::vector<std::string>{});
        EXPECT_EQ(set_attr(x, "basis", {Y("distance.euclidean")}), 0);
        EXPECT_EQ(console.lines(), std::vector<std::string>{"kvd.fractal." + std::string(name) +
                                                            ": selected evaluator may not produce an appropriate "
                                                            "output range"});
        EXPECT_EQ(set_attr(x, "basis", {Y("nosuch")}), KVD_ERR_INVALID_PTR);
        // A failed lookup still stores the new name, and the old basis is gone. Evaluation must
        // then give 0 in place of calling through a null object.
        EXPECT_EQ(x->basis, S("nosuch"));
        EXPECT_EQ(basis_of(m), nullptr);
        EXPECT_EQ(eval(m, {1, 0}), 0.0);
        EXPECT_EQ(m.fix({65536, 0}), 0);
    }
}

// ---- the rules, over the length of the point ----

struct RuleCase {
    std::vector<double> at;
    double level, detail;
    // Mono at (1, 0) with level 0 adds (2.112 * 0.769763) to the power i: 1 + 1.62574 + 2.64303 =
    // 5.26877 for detail 3. Detail 3.5 adds half of the next term, 4.29688, for 7.41721, and
    // detail 0.5 is half of the first. Turbulence matches mono because a length is never negative.
    double expect[6];  // mono, multi, hetero, hybrid, ridged, turbulence
};

TEST(FractalRules, OverALengthBasis) {
    const RuleCase cases[] = {
        {{0, 0}, 1, 3, {2.36229851733, 5.63682080792, 2.81841040396, 2.22587506035, 2.36229851733, 2.36229851733}},
        {{1, 0}, 0, 3, {5.26876979461, 19.1312977455, 9.56564887273, 3.87717446859, 16.2229139881, 5.26876979461}},
        {{1, 0}, 0, 3.5, {7.41720933367, 60.2337342553, 30.1168671277, 4.35882862088, 17.2401675578, 7.41720933367}},
        {{1, 0}, 0, 0.5, {0.5, 1.5, 1.81286991144, 1.81286991144, 1.38488158686, 0.5}},
    };
    for (long rotate : {0, 1}) {
        for (int k = 0; k < 6; k++) {
            Made m(fractal(kNames[k]).c_str());
            set_attr(m.object, "basis", {Y("distance.euclidean")});
            set_attr(m.object, "rotate", {L(rotate)});
            // One object runs through the rows, so each change of detail must also rebuild its
            // tables.
            for (const RuleCase &c : cases) {
                set_attr(m.object, "level", {F(c.level)});
                set_attr(m.object, "detail", {F(c.detail)});
                // The turns keep the length, so they change nothing but the rounding.
                const double tolerance = c.expect[k] * (rotate ? 1e-9 : 1e-11);
                EXPECT_NEAR(eval(m, c.at), c.expect[k], tolerance) << kNames[k] << " detail " << c.detail;
            }
        }
    }
}

// The two rules place the point in opposite orders. Mono adds the offset and then scales, (1 + 1)
// * 2 = 4 and (0 + 1) * 2 = 2. Multi scales first, 1 * 2 + 1 = 3 and 0 * 2 + 1 = 1.
TEST(FractalRules, ScaleAndOffsetSetThePointUp) {
    Made mono("fractal.mono"), multi("fractal.multi");
    for (Made *m : {&mono, &multi}) {
        set_attr(m->object, "basis", {Y("distance.euclidean")});
        set_attr(m->object, "scale", {F(2), F(2)});
        set_attr(m->object, "offset", {F(1), F(1)});
    }
    EXPECT_NEAR(eval(mono, {1, 0}), 23.5626548371, 1e-9);   // from (4, 2)
    EXPECT_NEAR(eval(multi, {1, 0}), 239.197048917, 1e-8);  // from (3, 1)
}

TEST(FractalRules, FixedGoesThroughFloat32) {
    for (const char *name : kNames) {
        Made m(fractal(name).c_str());
        set_attr(m.object, "basis", {Y("distance.euclidean")});
        EXPECT_EQ(m.fix({65536, 0}), int32_t(m.f32({1.0f, 0.0f}) * 65536.0f)) << name;
        // Over gradient noise too.
        Made g(fractal(name).c_str());
        // These coordinates fit exactly in a float32, so both paths start from the same point and
        // can be compared without a tolerance.
        EXPECT_EQ(g.fix({19661, 45875}), int32_t(g.f32({19661 / 65536.0f, 45875 / 65536.0f}) * 65536.0f)) << name;
    }
}

TEST(FractalRules, RotationFollowsTheCoordinateCount) {
    Made m("fractal.mono");
    Mono *x = frame(m);
    set_attr(x, "rotate", {L(1)});
    EXPECT_EQ(x->rotations.matrices[0].rows, 2);
    // Three coordinates against a set built for two make the evaluation rebuild the matrices with
    // three rows. The repeat must give the identical value, so a rebuild cannot depend on chance.
    const double a = eval(m, {0.3, 0.7, 0.1});
    EXPECT_EQ(x->rotdimcount, 3);
    EXPECT_EQ(x->rotations.matrices[0].rows, 3);
    EXPECT_EQ(eval(m, {0.3, 0.7, 0.1}), a);
    // Rotate 0 leaves the count alone.
    set_attr(x, "rotate", {L(0)});
    eval(m, {0.3, 0.7});
    EXPECT_EQ(x->rotdimcount, 3);
}

TEST(FractalRules, ThreadsAgreeWithOneThread) {
    Made m("fractal.multi.ridged");
    set_attr(m.object, "rotate", {L(1)});
    std::vector<double> expect(200);
    for (size_t i = 0; i < expect.size(); i++) expect[i] = eval(m, {i * 0.173, i * 0.091, 1.0 - i * 0.05});
    // A second object is used because the first already holds three-row matrices. Here the threads
    // themselves meet the two-row set and have to get through its rebuild together. The comparison
    // also needs both objects to arrive at the same rotations.
    Made fresh("fractal.multi.ridged");
    set_attr(fresh.object, "rotate", {L(1)});
    auto at = [&](size_t i) { return eval(fresh, {i * 0.173, i * 0.091, 1.0 - i * 0.05}); };
    EXPECT_EQ(disagreements(at, expect), std::vector<int>(8, 0));
}

}  // namespace
