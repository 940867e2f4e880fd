// The older grid evaluator kvd_functor_eval: the class a host makes on demand, its grid (scale /
// extent), the per-plane integer offsets switched by align, and the values per output type.
#include <optional>

#include "operator_support.h"
#include "support/console.h"

namespace {

using namespace functortest;
using kvdsupport::F;
using kvdsupport::L;
using kvdsupport::Y;

// First in this file: no other test file makes the class.
TEST(EvalOperatorClass, ExistsOnlyOnceAHostAsks) {
    initialize();
    // The general set-up leaves this class out, so a host has to call kvd_functor_eval_init
    // itself. Calling it again is allowed and answers 0.
    EXPECT_EQ(kvd_class_findbyname(gensym("kvd_functor_eval")), nullptr);
    EXPECT_EQ(kvd_functor_eval_init(), 0);
    EXPECT_NE(kvd_class_findbyname(gensym("kvd_functor_eval")), nullptr);
    EXPECT_EQ(kvd_functor_eval_init(), 0);
}

// Gives each test a new operator with parallel processing off. x() and pick() are unchecked casts:
// pick() is valid only while the operator holds the "fixture.pick" functor, so tests call use_pick
// first.
class EvalOperator : public ::testing::Test {
  protected:
    void SetUp() override {
        initialize();
        pick_class();
        ASSERT_EQ(kvd_functor_eval_init(), 0);
        // The guard is created before parallel processing is switched off, while the earlier
        // settings still stand. As keep_ is declared before made_, it is also destroyed after the
        // objects the test made.
        keep_.emplace();
        kvd_parallel_enable_set(0);
        op_ = made_.object("kvd_functor_eval");
        ASSERT_NE(op_, nullptr);
    }
    kvd_functor_eval *x() const { return static_cast<kvd_functor_eval *>(op_); }
    Pick *pick() const { return static_cast<Pick *>(x()->functor.object); }
    void use_pick(long index, double value = 0) {
        ASSERT_EQ(set(op_, "method", Y("fixture.pick")), 0);
        // These fields are written straight into the functor, which the operator cannot notice. A
        // test that changes them after a calculation has to call kvd_functor_eval_recalc, or the
        // skip rule may leave the old output in place.
        pick()->index = index;
        pick()->value = value;
    }
    kvd_err run(kvd_matrix *out) { return kvdsupport::matrix_calc(op_, {}, {out}); }

    std::optional<kvdsupport::ParallelSettings> keep_;
    Owned made_;
    void *op_ = nullptr;
};

TEST_F(EvalOperator, NewOperatorSaysItHasNoFunctor) {
    // The capture has to start before the object is made, because the message is posted during
    // creation.
    kvdsupport::ConsoleCapture console;
    void *o = made_.object("kvd_functor_eval");
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(console.texts().size(), 1u);
    EXPECT_EQ(console.texts()[0], "kvd.functor.eval: unable to create object for evaluation");
    auto *e = static_cast<kvd_functor_eval *>(o);
    EXPECT_EQ(e->classname, _kvd_sym_nothing);
    EXPECT_EQ(e->category, nullptr);
    EXPECT_EQ(e->functor.object, nullptr);
    kvd_matrix *out = made_.matrix("float32", 1, {4});
    mark(out);
    const auto before = bytes(out);
    // Without a functor the calculation succeeds but writes nothing, so the marked bytes must come
    // back unchanged.
    EXPECT_EQ(kvdsupport::matrix_calc(o, {}, {out}), 0);
    EXPECT_EQ(bytes(out), before);

    console.clear();
    // A category alone does not name a functor. The message joins category, dot and class name, so
    // the empty class name leaves "mine." with its dot at the end.
    EXPECT_EQ(set(o, "category", Y("mine")), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(set(o, "basis", Y("mine"), Y("nosuch")), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(console.texts(), (std::vector<std::string>{
                                   "kvd.functor.eval: unable to create object for evaluation 'mine.'",
                                   "kvd.functor.eval: unable to create object for evaluation 'mine.nosuch'"}));
    EXPECT_EQ(set(o, "classname", Y("distance.euclidean")), 0);
    EXPECT_NE(e->functor.object, nullptr);
    // The operator gives out its functor under the name "method" and answers null for other names
    // such as "scale".
    EXPECT_EQ(kvd_functor_eval_subfunctor(e, gensym("method")), e->functor.object);
    EXPECT_EQ(kvd_functor_eval_subfunctor(e, gensym("scale")), nullptr);
}

// Row 0 is zero; the others are draws after seeding, coordinate by coordinate, planes 1 to 31.
TEST_F(EvalOperator, PlaneTableFollowsTheSeed) {
    for (long i = 0; i < 32; i++) EXPECT_EQ(x()->table[0][i], 0);
    EXPECT_EQ(x()->table[1][0], 1869621492);
    EXPECT_EQ(x()->table[2][0], 1900983342);
    int32_t first[32][32];
    std::memcpy(first, x()->table, sizeof first);
    ASSERT_EQ(set(op_, "seed", L(99)), 0);
    EXPECT_NE(std::memcmp(first, x()->table, sizeof first), 0);
    // Seed -1138 brings back the table of a new operator, so it is the starting seed, and the
    // table depends on the seed and not on what was drawn before.
    ASSERT_EQ(set(op_, "seed", L(-1138)), 0);
    EXPECT_EQ(std::memcmp(first, x()->table, sizeof first), 0);
    ASSERT_EQ(set(op_, "align", L(3)), 0);
    EXPECT_EQ(std::memcmp(first, x()->table, sizeof first), 0) << "align leaves the table";
}

// The step divides by the extent, not by the extent minus 1.
TEST_F(EvalOperator, GridStepsByScaleOverExtent) {
    use_pick(0);
    kvd_matrix *out = made_.matrix("float64", 1, {4});
    ASSERT_EQ(run(out), 0);
    // Four cells over scale 1 step by 1/4, so the last cell is at 0.75 and the end of the range is
    // not reached. With offset 1 and scale 2 below, the last cell is 1 + 3 x 0.5 = 2.5.
    const double want[] = {0, 0.25, 0.5, 0.75};
    for (long k = 0; k < 4; k++) EXPECT_EQ(at<double>(out, k), want[k]);
    ASSERT_EQ(set(op_, "offset", F(1)), 0);
    ASSERT_EQ(set(op_, "scale", F(2)), 0);
    ASSERT_EQ(run(out), 0);
    EXPECT_EQ(at<double>(out, 3), 2.5);
}

// With align 0 plane p is evaluated at its own offsets (plane 0 at the cell's own coordinates);
// otherwise one value goes to every plane.
TEST_F(EvalOperator, AlignSwitchesThePlaneOffsets) {
    use_pick(1);
    for (const char *type : {"float32", "float64", "long"}) {
        ASSERT_EQ(set(op_, "align", L(0)), 0);
        kvd_matrix *out = made_.matrix(type, 3, {2, 2});
        ASSERT_EQ(run(out), 0);
        // Reads cell (1, 1) of plane p as a double whatever the output type, so that one set of
        // checks serves the three types.
        auto v = [&](long p) {
            return out->info.type == _kvd_sym_long      ? double(at<int32_t>(out, 1, 1, p))
                   : out->info.type == _kvd_sym_float32 ? double(at<float>(out, 1, 1, p))
                                                         : at<double>(out, 1, 1, p);
        };
        EXPECT_NE(v(0), v(1)) << type;
        EXPECT_NE(v(1), v(2)) << type;
        if (out->info.type == _kvd_sym_float64) {
            // Two rows step by 1/2, so coordinate 1 of row 1 is 0.5. Plane 0 has the zero row of
            // the table and adds nothing, while plane 2 adds a whole number from its own row.
            EXPECT_EQ(v(0), 0.5);
            EXPECT_EQ(v(2), 0.5 + double(x()->table[2][1]));
        }
        if (out->info.type == _kvd_sym_long) {
            EXPECT_EQ(v(0), 32768);
            // In 16.16 the whole-number offset is shifted up by 16 bits, which keeps only its low
            // half. The sum is formed unsigned because it may wrap, which would be undefined for
            // signed integers.
            EXPECT_EQ(v(1), double(int32_t(32768u + (uint32_t(x()->table[1][1]) << 16))));
        }
        ASSERT_EQ(set(op_, "align", L(1)), 0);
        ASSERT_EQ(run(out), 0);
        EXPECT_EQ(v(0), v(1)) << type;
        EXPECT_EQ(v(1), v(2)) << type;
    }
}

// 16.16 results: long holds them as they are, char x 255 from 1.0 up.
TEST_F(EvalOperator, ValuesPerOutputType) {
    struct Case {
        double value;
        int32_t l;
        uint8_t c;
    };
    // For char, 0.5 x 255 = 127.5 is truncated to 127, and -1 and 3 clamp to 0 and 255. A long
    // output keeps the 16.16 number itself, so 3.0 stays 196608.
    const Case cases[] = {{1.0, 65536, 255}, {0.5, 32768, 127}, {-1.0, -65536, 0}, {3.0, 196608, 255}};
    use_pick(-1);
    kvd_matrix *l = made_.matrix("long", 2, {2, 2}), *c = made_.matrix("char", 2, {2, 2});
    kvd_matrix *f = made_.matrix("float32", 1, {2, 2});
    for (const Case &k : cases) {
        pick()->value = k.value;
        // Without this call the second and later rows could be taken for unchanged, since the
        // value was written behind the operator's back.
        ASSERT_EQ(kvd_functor_eval_recalc(x()), 0);
        ASSERT_EQ(run(l), 0);
        ASSERT_EQ(run(c), 0);
        ASSERT_EQ(run(f), 0);
        EXPECT_EQ(at<int32_t>(l, 1, 1, 1), k.l) << k.value;
        EXPECT_EQ(at<uint8_t>(c, 1, 1, 1), k.c) << k.value;
        EXPECT_EQ(at<float>(f, 1, 1), float(k.value));
    }
}

TEST_F(EvalOperator, UnchangedOutputsAreSkipped) {
    use_pick(0);
    kvd_matrix *out = made_.matrix("float32", 1, {4, 2});
    ASSERT_EQ(run(out), 0);
    // The output is overwritten with a pattern after the first run. If the pattern survives the
    // next run, the calculation was skipped.
    mark(out);
    const auto marked = bytes(out);
    ASSERT_EQ(run(out), 0);
    EXPECT_EQ(bytes(out), marked);
    kvd_matrix_info i = out->info;
    // The matrix object is the same but its type and contents are new, so the skip must not apply:
    // cell 3 of 4 has to be written again as 0.75.
    i.type = _kvd_sym_float64;
    ASSERT_EQ(kvd_matrix_setinfo(out, &i), 0);
    ASSERT_EQ(run(out), 0);
    EXPECT_EQ(at<double>(out, 3, 1), 0.75);
    // The first atom names the functor within the operator, and the rest is passed on to it.
    // Coordinate 1 in row 1 of 2 is then 0.5.
    EXPECT_EQ(send_list(op_, "setattr", {Y("method"), Y("index"), L(1)}), 0);
    EXPECT_EQ(pick()->index, 1);
    ASSERT_EQ(run(out), 0);
    EXPECT_EQ(at<double>(out, 3, 1), 0.5) << "setattr counts as a change";
}

TEST_F(EvalOperator, BadOutputs) {
    EXPECT_EQ(kvd_functor_eval_matrix_calc(nullptr, nullptr, nullptr), KVD_ERR_INVALID_PTR);
    use_pick(0);
    EXPECT_EQ(kvdsupport::matrix_calc(op_, {}, {}), 0);
    kvd_matrix *nodata = made_.matrix("float32", 1, {4});
    kvd_matrix_freedata(nodata);
    EXPECT_EQ(run(nodata), KVD_ERR_INVALID_OUTPUT);
    // Handle storage can only be read while the matrix is locked, so the calculation has to lock
    // it and give the lock back.
    kvd_matrix_info hi = kvdsupport::shape("float32", 1, {4}, 0x8002);
    kvd_matrix *handle = kvd_matrix_new(&hi);
    kvdsupport::Freer fh{handle};
    EXPECT_EQ(run(handle), 0);
    // kvd_matrix_lock answers the previous state, so 0 means that the calculation left the matrix
    // unlocked. This lock also makes the read below valid.
    EXPECT_EQ(kvd_matrix_lock(handle, 1), 0) << "lock given back";
    EXPECT_EQ(at<float>(handle, 3), 0.75f);
    kvd_matrix_lock(handle, 0);
    // An object matrix has no numeric cells to fill. It is accepted with 0 and left as it was.
    kvd_matrix *obj = made_.matrix("object", 1, {4});
    mark(obj);
    const auto marked = bytes(obj);
    EXPECT_EQ(run(obj), 0);
    EXPECT_EQ(bytes(obj), marked);
}

// The three all-zero evaluations run on the calling thread before the work is split.
TEST_F(EvalOperator, LazyBuildsRunOnTheCallingThread) {
    use_pick(0);
    split_over(8);
    for (const char *type : {"long", "float32", "float64"}) {
        // The records keep the first call in each number type, so they are cleared before each
        // output type.
        for (FirstCall &f : first_call) f.reset();
        kvd_matrix *out = made_.matrix(type, 2, {16, 64});
        ASSERT_EQ(run(out), 0);
        for (FirstCall &f : first_call) {
            EXPECT_EQ(f.thread, std::this_thread::get_id()) << type;
            // The first call is made with as many coordinates as the output has dimensions, 2
            // here. All three number types are called first, whatever the output type.
            EXPECT_EQ(f.count, 2) << type;
            EXPECT_TRUE(f.zeros) << type;
        }
    }
}

}  // namespace

namespace {

// Split over 8 workers: each piece's walk along dimension 1 begins at start + step x (its first
// row). Runs alone: the worker count is pinned.
template <class F> F table_offset(int32_t e) {
    // Shifting as unsigned avoids undefined behaviour for negative or large entries and drops
    // their high 16 bits: 65537 becomes 65536, which is 1.0.
    if constexpr (std::is_same_v<F, int32_t>) return int32_t(uint32_t(e) << 16);
    else return F(e);
}

template <class T> void check_eval_split(const kvd_functor_eval &x, kvd_matrix *out) {
    using F = std::conditional_t<std::is_integral_v<T>, int32_t, T>;
    const long rows = out->info.dim[1];
    auto conv = [](double v) {
        if constexpr (std::is_same_v<F, int32_t>) return kvd_functor_float64_to_fixed(v);
        else return F(v);
    };
    for (long y = 0; y < rows; y++)
        for (long c = 0; c < out->info.dim[0]; c++)
            for (long p = 0; p < out->info.planecount; p++) {
                // The expected coordinate starts at the first row of the piece holding y and adds
                // the step once for each further row. Where a walk starts decides its rounding, so
                // one walk from row 0 for the whole matrix could differ in the last bits and fail
                // the exact comparison.
                const F c1 = model_walk(conv(x.offset[1]), conv(x.step[1]), piece_start(y, rows, 8), y);
                ASSERT_EQ(at<T>(out, c, y, p), T(model_add(c1, table_offset<F>(x.table[p][1]))))
                    << c << "," << y << "," << p;
            }
}

TEST_F(EvalOperator, SplitPiecesBeginAtTheirFirstRow) {
    use_pick(1);
    // 0.1 and 3.3 / 43 have no exact binary form, so rounding builds up along the rows, and 43
    // rows do not divide evenly by 8. Both make a wrong piece start visible.
    ASSERT_EQ(set(op_, "offset", F(0.3), F(0.1)), 0);
    ASSERT_EQ(set(op_, "scale", F(2), F(3.3)), 0);
    split_over(8);
    kvd_matrix *f = made_.matrix("float32", 3, {4, 43}), *l = made_.matrix("long", 3, {4, 43});
    ASSERT_EQ(run(f), 0);
    ASSERT_EQ(run(l), 0);
    check_eval_split<float>(*x(), f);
    check_eval_split<int32_t>(*x(), l);
}

TEST_F(EvalOperator, SettersDuringSplitCalculations) {
    use_pick(0);
    split_over(8);
    calculate_while_changing(
        1, 150,
        [&](Owned &own) {
            kvd_matrix *out = own.matrix("float32", 3, {32, 48});
            // The returned function runs after this one has ended, so the output pointer is
            // captured by value. A captured reference would dangle.
            return [=, this] { return run(out); };
        },
        [&](long i) {
            EXPECT_EQ(set(op_, "seed", L(i)), 0);
            EXPECT_EQ(set(op_, "align", L(i % 2)), 0);
            // Changing the method replaces the functor while other calculations may be using it,
            // which is a harder case than the plain number settings above.
            EXPECT_EQ(set(op_, "method", Y(i % 2 ? "distance.euclidean" : "fixture.pick")), 0);
        });
}

}  // namespace
