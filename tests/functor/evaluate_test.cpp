// The evaluate operator: its grid, plane offsets and weights, rotation, stored values, the input
// path, the skip rule and its answers for bad input. Parallel processing is off here; the split
// results are compared with the model in operators_split_test.cpp.
#include <cmath>
#include <limits>
#include <optional>

#include "operator_support.h"
#include "support/console.h"

namespace {

using namespace functortest;
using kvdsupport::F;
using kvdsupport::L;
using kvdsupport::Y;

// Gives each test a new operator and the two fixture functors: pick answers one chosen coordinate
// or a fixed value, probe a value plus the sum of the coordinates. x() and pick() are unchecked
// casts, so pick() may be used only while "fixture.pick" is the basis.
class Evaluate : public ::testing::Test {
  protected:
    void SetUp() override {
        initialize();
        pick_class();
        probe_class("fixture", "probe");
        keep_.emplace();
        kvd_parallel_enable_set(0);
        op_ = made_.object("kvd_functor_evaluate");
        ASSERT_NE(op_, nullptr);
    }
    kvd_functor_evaluate *x() const { return static_cast<kvd_functor_evaluate *>(op_); }
    Pick *pick() const { return static_cast<Pick *>(x()->functor.object); }
    // The pick fixture answering coordinate `index` (or `value`), without plane offsets.
    void use_pick(long index, double value = 0) {
        // The basis comes first, because pick() points into the functor that the operator makes
        // for it and is null before. With align 0 the table of plane offsets is all zeros, so
        // results can be compared with bare coordinates.
        ASSERT_EQ(set(op_, "basis", Y("fixture.pick")), 0);
        ASSERT_EQ(set(op_, "align", F(0)), 0);
        pick()->index = index;
        pick()->value = value;
    }

    std::optional<kvdsupport::ParallelSettings> keep_;
    Owned made_;
    void *op_ = nullptr;
};

TEST_F(Evaluate, NewOperatorDefaults) {
    EXPECT_EQ(x()->precision, _kvd_sym_float32);
    EXPECT_EQ(x()->align, 10);
    EXPECT_EQ(x()->seed, -1138);
    EXPECT_EQ(x()->recalc, 1);
    EXPECT_EQ(x()->classname, nullptr);
    EXPECT_EQ(x()->functor.object, nullptr);
    for (long i = 0; i < 32; i++) {
        EXPECT_EQ(x()->scale[i], 1);
        EXPECT_EQ(x()->weight[i], 1);
        EXPECT_EQ(x()->origin[i], 0);
        EXPECT_EQ(x()->rotation[i], 0);
    }
}

TEST_F(Evaluate, WithoutBasisOrMatricesNothingIsWritten) {
    kvd_matrix *out = made_.matrix("float32", 3, {4, 4});
    mark(out);
    const auto before = bytes(out);
    // The empty matrix stands for no input and selects the grid, but there is no functor yet, so
    // the call succeeds and the marked output stays.
    EXPECT_EQ(calc(op_, made_.empty(), out), 0);
    EXPECT_EQ(bytes(out), before);
    ASSERT_EQ(set(op_, "basis", Y("distance.euclidean")), 0);
    // Even the grid needs a matrix in the input list. Without it, or without an output, the answer
    // is 0 and no cell is written.
    EXPECT_EQ(kvdsupport::matrix_calc(op_, {}, {out}), 0);
    EXPECT_EQ(kvdsupport::matrix_calc(op_, {made_.empty()}, {}), 0);
    // A null operator answers 0 here, while the older kvd_functor_eval answers
    // KVD_ERR_INVALID_PTR.
    EXPECT_EQ(kvd_functor_evaluate_matrix_calc(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(bytes(out), before);
}

TEST_F(Evaluate, PlanesDifferAndOnlyTheSameOutputIsSkipped) {
    ASSERT_EQ(set(op_, "basis", Y("distance.euclidean")), 0);
    kvd_matrix *in = made_.empty();
    kvd_matrix *out = made_.matrix("float32", 3, {8, 6});
    ASSERT_EQ(calc(op_, in, out), 0);
    // The planes share one grid position, so only their rows of offsets in the table can make
    // these three values differ.
    const float p0 = at<float>(out, 3, 2, 0), p1 = at<float>(out, 3, 2, 1), p2 = at<float>(out, 3, 2, 2);
    EXPECT_NE(p0, p1);
    EXPECT_NE(p1, p2);
    EXPECT_NE(p0, p2);

    mark(out);
    // The marked bytes are kept because a skipped calculation leaves the pattern, while any
    // written cell would replace it.
    const auto marked = bytes(out);
    EXPECT_EQ(calc(op_, in, out), 0);
    EXPECT_EQ(bytes(out), marked) << "nothing changed: nothing written";

    // Rebuilt to float64 (zero-filled): the same object and shape, but not what was written.
    kvd_matrix_info i = out->info;
    i.type = _kvd_sym_float64;
    ASSERT_EQ(kvd_matrix_setinfo(out, &i), 0);
    ASSERT_EQ(calc(op_, in, out), 0);
    // The precision is still float32, so the float64 cell holds exactly the float32 result
    // widened, not a more precise one.
    EXPECT_EQ(at<double>(out, 3, 2, 0), double(p0));
    EXPECT_EQ(at<double>(out, 3, 2, 2), double(p2));

    // Another matrix of the same shape, then the first one again.
    kvd_matrix *other = made_.matrix("float64", 3, {8, 6});
    ASSERT_EQ(calc(op_, in, other), 0);
    EXPECT_EQ(bytes(other), bytes(out));
    mark(out);
    // Only the last output is remembered. Writing to the other matrix in between means that the
    // first one has to be written again, although no setting changed.
    ASSERT_EQ(calc(op_, in, out), 0);
    EXPECT_EQ(bytes(out), bytes(other));
}

// Extent 1 takes the scale as its step, so its one cell sits at the start.
TEST_F(Evaluate, GridCoordinatesFromStartAndStep) {
    struct Case {
        long extent;
        double offset;
        long autocenter;
        double start, step;
    };
    // Extent 11 steps by 1/10, because the grid reaches its end at extent - 1. With autocenter the
    // start moves to 1 x (11 - 1) / 2 = 5, which does not depend on the step.
    const Case cases[] = {
        {1, 0.25, 0, 0.25, 1.0},
        {11, 0.0, 0, 0.0, 0.1},
        {11, 0.5, 0, 0.5, 0.1},
        {11, 0.0, 1, 5.0, 0.1},  // autocenter: scale x (extent - 1) / 2, not scale / 2
    };
    use_pick(0);
    ASSERT_EQ(set(op_, "precision", Y("float64")), 0);
    for (const Case &c : cases) {
        ASSERT_EQ(set(op_, "offset", F(c.offset)), 0);
        ASSERT_EQ(set(op_, "autocenter", L(c.autocenter)), 0);
        kvd_matrix *out = made_.matrix("float64", 1, {c.extent});
        ASSERT_EQ(calc(op_, made_.empty(), out), 0);
        // The effective origin leaves out the offset: for the third row start and offset are both
        // 0.5, so it is 0, and for the autocenter row it is 5.
        EXPECT_EQ(x()->effective_origin[0], c.start - c.offset);
        for (long k = 0; k < c.extent; k++) {
            // The grid adds the step again and again, so the exact comparison needs a model that
            // does the same. 0.1 x k would differ in the last bits, which the looser check below
            // allows for.
            EXPECT_EQ(at<double>(out, k), model_walk(c.start, 1.0 / double(c.extent > 1 ? c.extent - 1 : 1), 0, k))
                << c.extent << " " << k;
            EXPECT_NEAR(at<double>(out, k), c.start + c.step * double(k), 1e-12);
        }
    }
}

TEST_F(Evaluate, OriginIsRefusedWhileAutocenterIsOn) {
    kvdsupport::ConsoleCapture console;
    ASSERT_EQ(set(op_, "origin", F(2), F(3)), 0);
    EXPECT_EQ(x()->origin[0], 2);
    EXPECT_EQ(x()->origin[1], 3);
    ASSERT_EQ(set(op_, "autocenter", L(1)), 0);
    // The refusal comes before anything is stored, so the origin set earlier is still there when
    // autocenter is turned off again.
    EXPECT_EQ(set(op_, "origin", F(7)), KVD_ERR_GENERIC);
    EXPECT_EQ(x()->origin[0], 2);
    ASSERT_EQ(console.texts().size(), 1u);
    EXPECT_EQ(console.texts()[0], "kvd.functor.evaluate: disable autocenter in order to set origin.");
}

// Seed -1138 gives the first draws 1869621492 and 1900983342; each entry is
// align x (r + 0.5) x 2^-32, filled coordinate by coordinate, plane by plane.
TEST_F(Evaluate, PlaneOffsetTableFollowsSeedAndAlign) {
    // 10 x 1869621492.5 / 4294967296 = 4.35305. The first index is the coordinate and the second
    // the plane, the other way round from the table of kvd_functor_eval.
    EXPECT_DOUBLE_EQ(x()->table[0][0], 4.353051754878834);
    EXPECT_DOUBLE_EQ(x()->table[0][1], 4.426071752095595);
    double first[32][32];
    std::memcpy(first, x()->table, sizeof first);
    for (auto &row : first)
        for (double e : row) {
            EXPECT_GE(e, 0);
            // The draws stay below 2^31, so an entry lies between 0 and half of align, here 5.
            EXPECT_LT(e, 5);
        }

    ASSERT_EQ(set(op_, "seed", L(5)), 0);
    EXPECT_NE(std::memcmp(first, x()->table, sizeof first), 0);
    ASSERT_EQ(set(op_, "seed", L(-1138)), 0);
    EXPECT_EQ(std::memcmp(first, x()->table, sizeof first), 0);
    // Only the low 32 bits of a seed count.
    ASSERT_EQ(set(op_, "seed", L((int64_t(1) << 32) - 1138)), 0);
    EXPECT_EQ(x()->seed, -1138);
    ASSERT_EQ(set(op_, "align", F(20)), 0);
    // Setting align builds the table again from the same draws. Doubling a double is exact, so
    // equality can be asked for without a tolerance.
    EXPECT_EQ(x()->table[0][0], 2 * first[0][0]);
    EXPECT_EQ(x()->table[31][31], 2 * first[31][31]);
}

TEST_F(Evaluate, EachPlaneHasItsOffsetsAndWeight) {
    ASSERT_EQ(set(op_, "basis", Y("fixture.probe")), 0);  // value + the sum of the coordinates
    ASSERT_EQ(set(op_, "precision", Y("float64")), 0);
    ASSERT_EQ(set(op_, "weight", F(1), F(2), F(-0.5)), 0);
    kvd_matrix *out = made_.matrix("float64", 3, {4, 3});
    ASSERT_EQ(calc(op_, made_.empty(), out), 0);
    const auto &t = x()->table;
    for (long y = 0; y < 3; y++)
        for (long c = 0; c < 4; c++)
            for (long p = 0; p < 3; p++) {
                // Scale 1 over 4 columns and 3 rows gives steps of 1/3 and 1/2.
                const double cx = model_walk(0.0, 1.0 / 3, 0, c), cy = model_walk(0.0, 0.5, 0, y);
                // The order of the additions matters for an exact match: each coordinate takes its
                // plane offset first, then joins the sum from the left. The weight multiplies the
                // functor's finished result, not the coordinates.
                const double want = ((0 + (cx + t[0][p])) + (cy + t[1][p])) * x()->weight[p];
                EXPECT_EQ(at<double>(out, c, y, p), want) << c << "," << y << "," << p;
            }
}

// Used angles all 0 still turn by pi/2000; only all 32 angles 0 turn the rotation off.
TEST_F(Evaluate, RotationTurnsByTheBiasedAngles) {
    use_pick(1);
    ASSERT_EQ(set(op_, "precision", Y("float64")), 0);
    kvd_matrix *in = made_.empty();
    kvd_matrix *out = made_.matrix("float64", 1, {4, 3});
    // Two coordinates use one angle, and that is the first. The 0.5 in fourth place turns nothing
    // itself but keeps the rotation switched on.
    ASSERT_EQ(set(op_, "rotation", F(0), F(0), F(0), F(0.5)), 0);
    EXPECT_EQ(x()->rotate, 1);
    ASSERT_EQ(calc(op_, in, out), 0);
    const double a = 0.0015707963267948967, sn = std::sin(a), cs = std::cos(a);
    for (long y = 0; y < 3; y++)
        for (long c = 0; c < 4; c++) {
            const double cx = model_walk(0.0, 1.0 / 3, 0, c), cy = model_walk(0.0, 0.5, 0, y);
            // The functor answers coordinate 1, so it sees the second row of the turned position,
            // sn x cx + cs x cy, and even the small bias angle shows up.
            EXPECT_DOUBLE_EQ(at<double>(out, c, y), sn * cx + cs * cy) << c << "," << y;
        }
    ASSERT_EQ(set(op_, "rotation", F(0), F(0), F(0), F(0)), 0);
    EXPECT_EQ(x()->rotate, 0);
    ASSERT_EQ(calc(op_, in, out), 0);
    // With rotation off the result is the untouched row coordinate, which allows an exact
    // comparison again.
    for (long y = 0; y < 3; y++) EXPECT_EQ(at<double>(out, 2, y), model_walk(0.0, 0.5, 0, y));
}

// M = G(2, a1) x G(1, a0): the turn in the plane of coordinates 0 and 1 first.
TEST(EvaluateRotation, TableIsTheProductInThreeTypes) {
    kvd_functor_evaluate_rotation t = {};
    const double angles[2] = {0.3, -1.1};
    // Three coordinates need two angles, one for each neighbouring pair of coordinates.
    ASSERT_EQ(kvd_functor_evaluate_rotation_matrix_init(&t, 3, angles), 0);
    ASSERT_EQ(t.rows, 3);
    ASSERT_EQ(t.cols, 3);
    const double b = 0.0015707963267948967;
    const double c0 = std::cos(0.3 + b), s0 = std::sin(0.3 + b), c1 = std::cos(-1.1 + b), s1 = std::sin(-1.1 + b);
    const double want[3][3] = {{c1 * c0, -c1 * s0, -s1}, {s0, c0, 0}, {s1 * c0, -s1 * s0, c1}};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(t.float64[r][c], want[r][c], 1e-15) << r << "," << c;
            // The float32 and 16.16 tables are converted from the float64 one and not computed on
            // their own, so both match exactly. The 16.16 entries are truncated toward zero, not
            // rounded.
            EXPECT_EQ(t.float32[r][c], float(t.float64[r][c]));
            EXPECT_EQ(t.fixed[r][c], int32_t(t.float64[r][c] * 65536));
        }
    // Building again on a filled table replaces it. With one coordinate there is no pair to turn,
    // so the result is a 1 x 1 identity whatever the angles are.
    ASSERT_EQ(kvd_functor_evaluate_rotation_matrix_init(&t, 1, angles), 0);
    EXPECT_EQ(t.rows, 1);
    EXPECT_EQ(t.float64[0][0], 1);
    EXPECT_EQ(t.fixed[0][0], 65536);
    EXPECT_EQ(kvd_functor_evaluate_rotation_matrix_destroy(&t), 0);
    // Destroying clears the size and the pointers, so the structure is back to its empty state and
    // keeps no pointer to freed memory.
    EXPECT_EQ(t.rows, 0);
    EXPECT_EQ(t.float64, nullptr);
}

// A value v in [0, 1] maps to char as v x 255 and to long as v x 2147483647, both truncated,
// clamped and saturated; NaN stores 0.
TEST_F(Evaluate, StoredValuesPerOutputType) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        uint8_t c;
        int32_t l;
    };
    // 0.003 x 255 = 0.765 truncates to 0, and 0.003 x 2147483647 = 6442450.9 to 6442450. -1 maps
    // to -2147483647, and only a smaller value such as -2 saturates at INT32_MIN.
    const Case cases[] = {
        {-2, 0, INT32_MIN},          {-1, 0, -2147483647}, {-0.5, 0, -1073741823}, {0.003, 0, 6442450},
        {0.5, 127, 1073741823},      {1, 255, 2147483647}, {2, 255, 2147483647},  {nan, 0, 0},
    };
    ASSERT_EQ(set(op_, "precision", Y("float64")), 0);
    use_pick(-1);
    kvd_matrix *c = made_.matrix("char", 2, {3, 2});
    kvd_matrix *l = made_.matrix("long", 2, {3, 2});
    for (const Case &k : cases) {
        pick()->value = k.value;
        // The value was changed inside the functor, so the operator has to be told before either
        // output is calculated again.
        kvd_functor_evaluate_recalc(x());
        ASSERT_EQ(calc(op_, made_.empty(), c), 0);
        ASSERT_EQ(calc(op_, made_.empty(), l), 0);
        EXPECT_EQ(at<uint8_t>(c, 2, 1, 1), k.c) << k.value;
        EXPECT_EQ(at<int32_t>(l, 2, 1, 1), k.l) << k.value;
    }
    // 1.0 in every precision (16.16: 65536 x 65536 >> 16).
    pick()->value = 1;
    for (const char *p : {"fixed", "float32", "float64", "float", "double"}) {
        ASSERT_EQ(set(op_, "precision", Y(p)), 0);
        ASSERT_EQ(calc(op_, made_.empty(), c), 0);
        ASSERT_EQ(calc(op_, made_.empty(), l), 0);
        EXPECT_EQ(at<uint8_t>(c, 0, 0, 0), 255) << p;
        // 2147483647 has no exact float32 form; the nearest is 2^31, one past the int32 range. In
        // float32 precision the product therefore has to saturate or be formed in a wider type.
        EXPECT_EQ(at<int32_t>(l, 0, 0, 0), INT32_MAX) << p;
    }
}

// "float" and "double" compute as float32 and float64; 16.16 differs from both.
TEST_F(Evaluate, PrecisionNamesChooseTheNumberType) {
    ASSERT_EQ(set(op_, "basis", Y("distance.euclidean")), 0);
    // 3.3 and 1.7 have no exact form in any of the number types, so each precision rounds
    // differently and its result can be told apart.
    ASSERT_EQ(set(op_, "scale", F(3.3), F(1.7)), 0);
    auto result = [&](const char *precision) {
        EXPECT_EQ(set(op_, "precision", Y(precision)), 0);
        // A new float64 output for each call keeps the skip rule out of play and stores the lower
        // precisions without further loss. The checks are EXPECT because ASSERT can only be used
        // in a function that returns void.
        kvd_matrix *out = made_.matrix("float64", 2, {9, 7});
        EXPECT_EQ(calc(op_, made_.empty(), out), 0);
        return bytes(out);
    };
    const auto f32 = result("float32"), f64 = result("float64"), fixed = result("fixed");
    EXPECT_EQ(result("float"), f32);
    EXPECT_EQ(result("double"), f64);
    EXPECT_NE(f32, f64);
    EXPECT_NE(fixed, f64);
    EXPECT_NE(fixed, f32);
}

// The input path: each cell's planes are the coordinates; no grid, no rotation. 16.16 takes
// integer cells as 16.16 numbers and adds a float cell to the 16.16 offset as a number.
TEST_F(Evaluate, InputCellsAreTheCoordinates) {
    ASSERT_EQ(set(op_, "basis", Y("fixture.probe")), 0);
    ASSERT_EQ(set(op_, "precision", Y("float64")), 0);
    ASSERT_EQ(set(op_, "weight", F(1), F(2), F(3), F(4)), 0);
    // The angle would turn grid coordinates. It is set here to show that the input path leaves the
    // cells' values as they are.
    ASSERT_EQ(set(op_, "rotation", F(1)), 0);
    kvd_matrix *in = made_.matrix("float64", 2, {3, 2});
    // The output is one column wider than the input and has four planes, so it shows both what
    // happens beyond the input and that planes and coordinates are counted apart.
    kvd_matrix *out = made_.matrix("float64", 4, {4, 2});
    for (long y = 0; y < 2; y++)
        for (long c = 0; c < 3; c++) {
            at<double>(in, c, y, 0) = 0.5 * double(c) - 1;
            at<double>(in, c, y, 1) = 0.25 * double(y) + 3;
        }
    mark(out);
    ASSERT_EQ(calc(op_, in, out), 0);
    // The two input planes decide the number of coordinates, not the dimensions of either matrix.
    EXPECT_EQ(x()->coordcount, 2);
    const auto &t = x()->table;
    for (long y = 0; y < 2; y++) {
        for (long c = 0; c < 3; c++)
            for (long p = 0; p < 4; p++) {
                const double want =
                    ((0 + (at<double>(in, c, y, 0) + t[0][p])) + (at<double>(in, c, y, 1) + t[1][p])) * double(p + 1);
                EXPECT_EQ(at<double>(out, c, y, p), want) << c << "," << y << "," << p;
            }
        uint64_t untouched;  // column 3 lies beyond the input
        std::memcpy(&untouched, &at<double>(out, 3, y, 0), 8);
        EXPECT_EQ(untouched, 0x5a5a5a5a5a5a5a5aULL);
    }

    // 16.16, without plane offsets: long cells as they stand, float cells truncated.
    use_pick(1);
    // In this precision the number 16384 in a long cell already means 0.25, so no scaling is
    // applied on the way in.
    ASSERT_EQ(set(op_, "precision", Y("fixed")), 0);
    ASSERT_EQ(set(op_, "weight", F(1), F(1)), 0);
    kvd_matrix *lin = made_.matrix("long", 2, {2}), *lout = made_.matrix("long", 1, {2});
    at<int32_t>(lin, 0, 0, 1) = 16384;  // 0.25
    at<int32_t>(lin, 1, 0, 1) = -65536;
    ASSERT_EQ(calc(op_, lin, lout), 0);
    // The exact product is 536870911.75, truncated.
    EXPECT_EQ(at<int32_t>(lout, 0), 536870911);  // 0.25 x 2147483647
    EXPECT_EQ(at<int32_t>(lout, 1), -2147483647);
    // t refers to the operator's live table, so t[1][0] below is the entry built for this align
    // and no longer 0.
    ASSERT_EQ(set(op_, "align", F(10)), 0);
    kvd_matrix *fin = made_.matrix("float32", 2, {1}), *fout = made_.matrix("float32", 1, {1});
    at<float>(fin, 0, 0, 1) = 100.75f;
    ASSERT_EQ(calc(op_, fin, fout), 0);
    // The float cell is added to the offset as 100.75 units of 1/65536, not as 100.75 x 65536. The
    // sum is then truncated to a 16.16 number and saturated.
    const int32_t v = kvd_functor_sat_int32(100.75 + double(kvd_functor_float64_to_fixed(t[1][0])));
    // The multiplication by weight 1.0 first shifts both factors right by 8, which turns 65536
    // into 256 and drops the low 8 bits of v: 65636 becomes 256 x 256 = 65536. It is written
    // unsigned so that it cannot overflow as a signed product.
    EXPECT_EQ(at<float>(fout, 0), float(kvd_functor_fixed_to_float64(int32_t(uint32_t(v >> 8) * 256u))));
}

// A matrix that is its own input: each cell's planes are read before any is written.
TEST_F(Evaluate, InPlaceReadsEachCellFirst) {
    ASSERT_EQ(set(op_, "basis", Y("fixture.probe")), 0);
    ASSERT_EQ(set(op_, "precision", Y("float64")), 0);
    ASSERT_EQ(set(op_, "align", F(0)), 0);
    kvd_matrix *m = made_.matrix("float64", 2, {3});
    for (long c = 0; c < 3; c++) {
        at<double>(m, c, 0, 0) = double(c);
        at<double>(m, c, 0, 1) = 10;
    }
    ASSERT_EQ(calc(op_, m, m), 0);
    for (long c = 0; c < 3; c++) {
        // If plane 0 were stored before plane 1 is worked out, the second sum would start from c +
        // 10 and give c + 20.
        EXPECT_EQ(at<double>(m, c, 0, 0), double(c) + 10);
        EXPECT_EQ(at<double>(m, c, 0, 1), double(c) + 10);
    }
}

// Handle storage is only there while locked: every answer gives both locks back.
TEST_F(Evaluate, BadMatricesAnswerTheirCodesAndGiveTheLocksBack) {
    ASSERT_EQ(set(op_, "basis", Y("distance.euclidean")), 0);
    kvd_matrix_info fi = kvdsupport::shape("float32", 2, {4, 3}, 0x8002);
    kvd_matrix_info ci = kvdsupport::shape("char", 2, {4, 3}, 0x8002);
    kvd_matrix *in = kvd_matrix_new(&fi), *out = kvd_matrix_new(&ci);
    ASSERT_TRUE(in && out);
    kvdsupport::Freer fin{in}, fout{out};
    // With an input, its type must match the output's. Both matrices use handle storage, so an
    // error exit that forgets a lock is caught below.
    EXPECT_EQ(calc(op_, in, out), KVD_ERR_MISMATCH_TYPE);
    kvd_matrix *nodata = made_.matrix("float32", 2, {4, 3});
    kvd_matrix_freedata(nodata);
    EXPECT_EQ(calc(op_, in, nodata), KVD_ERR_INVALID_OUTPUT);
    EXPECT_EQ(calc(op_, made_.empty(), nodata), KVD_ERR_INVALID_OUTPUT);
    for (kvd_matrix *m : {in, out}) {
        // The lock call answers the state before it, so 0 proves that the matrix was unlocked. The
        // second call undoes the lock taken by the check.
        EXPECT_EQ(kvd_matrix_lock(m, 1), 0) << "left locked";
        kvd_matrix_lock(m, 0);
    }
    // The bytes can be read only under a lock, but it is given back before the calculation so that
    // the operator meets the usual state.
    kvd_matrix_lock(out, 1);
    const auto before = bytes(out);
    kvd_matrix_lock(out, 0);
    EXPECT_EQ(calc(op_, in, out), KVD_ERR_MISMATCH_TYPE);
    kvd_matrix_lock(out, 1);
    EXPECT_EQ(bytes(out), before);
    kvd_matrix_lock(out, 0);

    // Symbol outputs are left alone.
    kvd_matrix *sym = made_.matrix("symbol", 1, {3, 3});
    mark(sym);
    const auto marked = bytes(sym);
    EXPECT_EQ(calc(op_, made_.empty(), sym), 0);
    EXPECT_EQ(bytes(sym), marked);
}

TEST_F(Evaluate, NamesThatMakeNoFunctor) {
    kvdsupport::ConsoleCapture console;
    ASSERT_EQ(set(op_, "basis", Y("distance.euclidean")), 0);
    ASSERT_NE(x()->functor.object, nullptr);
    EXPECT_EQ(set(op_, "basis", Y("nosuch")), KVD_ERR_INVALID_PTR);
    // A name that makes no functor also drops the one held before. Object and interface are
    // cleared together, so a later calculation finds no functor and does not go on with the old
    // one.
    EXPECT_EQ(x()->functor.object, nullptr);
    EXPECT_EQ(x()->functor.interface, nullptr);
    EXPECT_TRUE(console.texts().empty()) << "no category: no message";
    EXPECT_EQ(set(op_, "basis", Y("mine"), Y("nosuch.thing")), KVD_ERR_INVALID_PTR);
    ASSERT_EQ(console.texts().size(), 1u);
    EXPECT_EQ(console.texts()[0], "kvd.functor.evaluate: unable to create object for evaluation 'mine.nosuch.thing'");
    // A category that changes alone makes the functor again under the name held.
    EXPECT_EQ(set(op_, "classname", Y("mine"), Y("distance.euclidean")), 0);
    ASSERT_NE(x()->functor.object, nullptr);
    zav_atom cat = Y("other");
    EXPECT_EQ(kvd_functor_evaluate_setattr_category(x(), nullptr, 1, &cat), 0);
    EXPECT_EQ(x()->category, gensym("other"));
    EXPECT_NE(x()->functor.object, nullptr);
    EXPECT_EQ(kvd_functor_evaluate_functor_init(x(), gensym("mine"), gensym("nosuch")), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(console.texts().back(), "kvd.functor.evaluate: unable to create object for evaluation 'mine.nosuch'");
}

// "setattr" passes the atoms after the first to the functor and counts as a change.
TEST_F(Evaluate, SetattrReachesTheFunctor) {
    ASSERT_EQ(set(op_, "basis", Y("fixture.probe")), 0);
    ASSERT_EQ(set(op_, "precision", Y("float64")), 0);
    ASSERT_EQ(set(op_, "align", F(0)), 0);
    auto *probe = static_cast<Probe *>(x()->functor.object);
    // This operator gives out its functor as "basis" and "functor". The name "method" belongs to
    // kvd_functor_eval and answers null here.
    EXPECT_EQ(kvd_functor_evaluate_subfunctor(x(), gensym("basis")), probe);
    EXPECT_EQ(kvd_functor_evaluate_subfunctor(x(), gensym("functor")), probe);
    EXPECT_EQ(kvd_functor_evaluate_subfunctor(x(), gensym("method")), nullptr);
    kvd_matrix *in = made_.empty(), *out = made_.matrix("float64", 1, {2});
    ASSERT_EQ(calc(op_, in, out), 0);
    // Two cells over scale 1 are at 0 and 1, and the probe's value starts at 0, so the last cell
    // is 1. After the value becomes 3 it must be 4, which also shows that the output was not
    // skipped.
    EXPECT_EQ(at<double>(out, 1), 1);
    EXPECT_EQ(send_list(op_, "setattr", {Y("basis"), Y("value"), F(3)}), 0);
    EXPECT_EQ(probe->value, 3);
    ASSERT_EQ(calc(op_, in, out), 0);
    EXPECT_EQ(at<double>(out, 1), 4);
    // A functor's "setattr" reaches it too: the operator answers "basis" with its functor.
    zav_atom a[] = {Y("basis"), Y("value"), F(5)};
    EXPECT_EQ(kvd_functor_setattr(op_, nullptr, 3, a), 0);
    EXPECT_EQ(probe->value, 5);
    // Without atoms there is no name to pass on, and the call answers 0.
    EXPECT_EQ(kvd_functor_evaluate_setattr(x(), nullptr, 0, nullptr), 0);
}

// The three all-zero evaluations run on the calling thread before any piece.
TEST_F(Evaluate, LazyBuildsRunOnTheCallingThread) {
    use_pick(0);
    // use_pick set align to 0. With offsets back in the table, the all-zero check below shows that
    // the first calls do not go through the plane offsets.
    ASSERT_EQ(set(op_, "align", F(10)), 0);
    split_over(8);
    for (const char *p : {"fixed", "float32", "float64"}) {
        // Each precision starts with empty records. The loop below expects all three number types
        // to have been called, not only the chosen one.
        for (FirstCall &f : first_call) f.reset();
        ASSERT_EQ(set(op_, "precision", Y(p)), 0);
        kvd_matrix *out = made_.matrix("float32", 2, {16, 64});
        ASSERT_EQ(calc(op_, made_.empty(), out), 0);
        for (FirstCall &f : first_call) {
            EXPECT_TRUE(f.seen) << p;
            EXPECT_EQ(f.thread, std::this_thread::get_id()) << p;
            EXPECT_EQ(f.count, 2) << p;
            EXPECT_TRUE(f.zeros) << p;
        }
    }
}

}  // namespace
