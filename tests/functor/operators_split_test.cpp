// The evaluate operator and the sampler split over 8 workers: each piece's walk along dimension 1
// begins at start + step x (its first row) and adds the step from there, in every number type.
// The stress cases change the operator while 8-worker calculations run (also under
// ThreadSanitizer). These tests pin the worker count and must not run beside another split.
#include <optional>

#include "operator_support.h"

namespace {

using namespace functortest;
using kvdsupport::F;
using kvdsupport::L;
using kvdsupport::Y;

// Compares matrices computed by 8 workers with a model that repeats the operators' own arithmetic,
// cell by cell and without tolerance. The fixture registers the coordinate-returning functor and
// pins the split before each test, so that the operators' output shows the coordinates themselves.
// The model starts dimension 1 anew at the first row of each piece, because the rounding of
// repeated sums depends on where a walk begins. The last two tests change settings while other
// threads calculate, then check that the final settings alone decide the result.
constexpr long kWorkers = 8;

template <class F> F to_work(double v) {
    if constexpr (std::is_same_v<F, int32_t>) return kvd_functor_float64_to_fixed(v);
    else return F(v);
}
// The value stored for v at weight 1: 16.16 keeps 8 fractional bits of each factor.
template <class F> double weighted(F v) {
    // Weight 1 is 65536, which becomes 256 after the same shift by 8. The value 74565 is shifted
    // to 291 and multiplied back to 74496, so its low 8 bits are lost and 1.13671875 is stored.
    // The product is taken unsigned because a signed overflow would be undefined.
    if constexpr (std::is_same_v<F, int32_t>) return kvd_functor_fixed_to_float64(int32_t(uint32_t(v >> 8) * 256u));
    else return double(v * F(1));
}

class Split : public ::testing::Test {
  protected:
    void SetUp() override {
        initialize();
        pick_class();
        // This has to come before split_over, which changes the process-wide parallel settings.
        // Members are destroyed in reverse order, so the objects in made_ are freed while keep_
        // still exists.
        keep_.emplace();
        split_over(kWorkers);
    }
    std::optional<kvdsupport::ParallelSettings> keep_;
    Owned made_;
};

// Coordinate `index` of plane 0 on the evaluate grid, as the model computes it.
template <class F> struct EvaluateModel {
    const kvd_functor_evaluate &x;
    long rows;
    long workers;
    F start(long i) const {
        // For float32 the origin is narrowed first, then added to the offset in double and
        // narrowed again. The other types add in double and convert once; mixing up the two orders
        // can change the last bit and fail the exact comparison.
        if constexpr (std::is_same_v<F, float>) return float(x.offset[i] + double(float(x.effective_origin[i])));
        else return to_work<F>(x.effective_origin[i] + x.offset[i]);
    }
    double at(long index, const long *cell) const {
        // Just dimension 1 is cut into pieces, so the other walks begin at 0. With 37 rows and 8
        // workers a piece has 4 rows: row 13 walks from row 12, and the last piece runs from row
        // 28 to row 36.
        const long from = index == 1 ? piece_start(cell[1], rows, workers) : 0;
        const F c = model_walk(start(index), to_work<F>(x.step[index]), from, cell[index]);
        // The table entry is added after the walk and not to its start, since floating-point sums
        // depend on their order.
        return weighted(model_add(c, to_work<F>(x.table[index][0])));
    }
};

template <class F> void check_evaluate(void *op, kvd_matrix *out, long index, const char *precision) {
    const auto &x = *static_cast<kvd_functor_evaluate *>(op);
    // With one worker piece_start answers 0 for every row, so the second model is a single walk
    // from the top. It is there to prove that the split can be seen in the numbers at all.
    const EvaluateModel<F> split{x, out->info.dim[1], kWorkers}, single{x, out->info.dim[1], 1};
    bool differs = false;
    const long depth = out->info.dimcount > 2 ? out->info.dim[2] : 1;
    for (long z = 0; z < depth; z++)
        for (long y = 0; y < out->info.dim[1]; y++)
            for (long c = 0; c < out->info.dim[0]; c++) {
                const long cell[3] = {c, y, z};
                // The plane comes before z in the arguments of at, so the 0 here is the plane.
                ASSERT_EQ(at<double>(out, c, y, 0, z), split.at(index, cell))
                    << precision << " index " << index << " at " << c << "," << y << "," << z;
                differs |= split.at(index, cell) != single.at(index, cell);
            }
    // Where a sum of steps rounds differently from one product, the pieces show it.
    if (!std::is_same_v<F, int32_t> && index == 1) {
        // Fixed point is exempt because start and step are whole numbers there, and adding a step
        // r times equals adding step * r.
        EXPECT_TRUE(differs) << precision << ": the model shows no split";
    }
}

TEST_F(Split, EvaluatePiecesBeginAtTheirFirstRow) {
    void *op = made_.object("kvd_functor_evaluate");
    ASSERT_EQ(set(op, "basis", Y("fixture.pick")), 0);
    ASSERT_EQ(set(op, "origin", F(0.3), F(0.2), F(-1)), 0);
    ASSERT_EQ(set(op, "offset", F(0.01), F(0.05), F(0.7)), 0);
    ASSERT_EQ(set(op, "scale", F(1.3), F(3.7), F(2.1)), 0);
    // The basis setter makes the functor, so its pointer can be taken just after that. The test
    // then writes the index straight into it, which needs no setter because no calculation is
    // running.
    auto *pick = static_cast<Pick *>(static_cast<kvd_functor_evaluate *>(op)->functor.object);
    for (const char *precision : {"fixed", "float32", "float64"}) {
        ASSERT_EQ(set(op, "precision", Y(precision)), 0);
        for (long index : {0L, 1L, 2L}) {
            pick->index = index;
            kvd_matrix *flat = made_.matrix("float64", 1, {5, 37});
            kvd_matrix *cube = made_.matrix("float64", 1, {3, 17, 4});
            for (kvd_matrix *out : {flat, cube}) {
                // A matrix with two dimensions gives the functor no coordinate 2, and it would
                // answer its fixed value instead.
                if (index >= out->info.dimcount) continue;
                ASSERT_EQ(calc(op, made_.empty(), out), 0);
                // The character at index 5 is '3' in "float32", '6' in "float64" and the
                // terminating zero in "fixed", so the read stays inside each string.
                const bool f32 = precision[5] == '3', fixed = precision[1] == 'i';
                if (fixed) check_evaluate<int32_t>(op, out, index, precision);
                else if (f32) check_evaluate<float>(op, out, index, precision);
                else check_evaluate<double>(op, out, index, precision);
            }
        }
    }
}

template <class F, class T> void check_sampler(const kvd_functor_sampler_regular &x, kvd_matrix *out) {
    const long rows = out->info.dim[1];
    for (long y = 0; y < rows; y++)
        for (long c = 0; c < out->info.dim[0]; c++) {
            const F c0 = model_walk(to_work<F>(x.offset[0]), to_work<F>(x.step[0]), 0, c);
            // Plane 1 restarts at each piece as in the evaluate operator: 29 rows make pieces of
            // 3, and the last one covers rows 21 to 28.
            const F c1 = model_walk(to_work<F>(x.offset[1]), to_work<F>(x.step[1]), piece_start(y, rows, kWorkers), y);
            ASSERT_EQ(at<T>(out, c, y, 0), T(c0)) << c << "," << y;
            ASSERT_EQ(at<T>(out, c, y, 1), T(c1)) << c << "," << y;
        }
}

TEST_F(Split, SamplerPiecesBeginAtTheirFirstRow) {
    void *op = made_.object("kvd_functor_sampler_regular");
    ASSERT_EQ(set(op, "offset", F(0.1), F(-0.3)), 0);
    ASSERT_EQ(set(op, "scale", F(1.9), F(7.3)), 0);
    const auto &x = *static_cast<kvd_functor_sampler_regular *>(op);
    kvd_matrix *f32 = made_.matrix("float32", 2, {7, 29});
    kvd_matrix *f64 = made_.matrix("float64", 2, {7, 29});
    kvd_matrix *l = made_.matrix("long", 2, {7, 29});
    for (kvd_matrix *m : {f32, f64, l}) ASSERT_EQ(kvdsupport::matrix_calc(op, {}, {m}), 0);
    check_sampler<float, float>(x, f32);
    check_sampler<double, double>(x, f64);
    // The long matrix holds raw 16.16 numbers, so 0.5 would appear as 32768, and the walk is done
    // in integers.
    check_sampler<int32_t, int32_t>(x, l);
}

// Setters wait for a running calculation and calculations for each other: a new basis, seed or
// rotation never frees what the workers read. At the end the operator computes what a fresh one
// with the same settings computes.
TEST_F(Split, EvaluateSettersDuringCalculations) {
    probe_class("fixture", "probe");
    void *op = made_.object("kvd_functor_evaluate");
    ASSERT_EQ(set(op, "basis", Y("distance.euclidean")), 0);
    const char *names[] = {"distance.euclidean", "fixture.probe", "distance.manhattan"};
    calculate_while_changing(
        2, 150,
        [&](Owned &own) {
            kvd_matrix *in = own.empty(), *out = own.matrix("float32", 4, {32, 48});
            // The pointers are captured by value because the locals of this setup are gone when
            // the calculation runs. The matrices live on in the thread's own holder.
            return [=] { return calc(op, in, out); };
        },
        [&](long i) {
            EXPECT_EQ(set(op, "basis", Y(names[i % 3])), 0);
            EXPECT_EQ(set(op, "seed", L(i)), 0);
            EXPECT_EQ(set(op, "rotation", F(0.01 * double(i)), F(0.2)), 0);
            EXPECT_EQ(set(op, "precision", Y(i % 2 ? "fixed" : "float64")), 0);
            const kvd_err e = send_list(op, "setattr", {Y("basis"), Y("value"), F(double(i))});
            if (i % 3 == 1) {
                EXPECT_EQ(e, 0);  // only the probe has a "value"
            }
        });
    // The last change was i = 149, which leaves basis index 2, "distance.manhattan", seed 149 and
    // rotation 1.49; 149 is odd, so the precision is "fixed". The probe's "value" plays no part in
    // this state.
    void *fresh = made_.object("kvd_functor_evaluate");
    ASSERT_EQ(set(fresh, "basis", Y(names[149 % 3])), 0);
    ASSERT_EQ(set(fresh, "seed", L(149)), 0);
    ASSERT_EQ(set(fresh, "rotation", F(1.49), F(0.2)), 0);
    ASSERT_EQ(set(fresh, "precision", Y("fixed")), 0);
    kvd_matrix *mine = made_.matrix("float32", 4, {32, 48}), *theirs = made_.matrix("float32", 4, {32, 48});
    ASSERT_EQ(calc(op, made_.empty(), mine), 0);
    ASSERT_EQ(calc(fresh, made_.empty(), theirs), 0);
    EXPECT_EQ(bytes(mine), bytes(theirs));
}

TEST_F(Split, SamplerSettersDuringCalculations) {
    void *op = made_.object("kvd_functor_sampler_regular");
    calculate_while_changing(
        1, 300,
        [&](Owned &own) {
            kvd_matrix *out = own.matrix("float32", 2, {32, 48});
            return [=] { return kvdsupport::matrix_calc(op, {}, {out}); };
        },
        [&](long i) {
            EXPECT_EQ(set(op, "scale", F(double(i)), F(1)), 0);
            EXPECT_EQ(set(op, "offset", F(0.5), F(double(-i))), 0);
        });
    kvd_matrix *out = made_.matrix("float32", 2, {32, 48});
    ASSERT_EQ(kvdsupport::matrix_calc(op, {}, {out}), 0);
    EXPECT_EQ(at<float>(out, 0, 0, 1), -299.0f);
    EXPECT_EQ(at<float>(out, 0, 0, 0), 0.5f);
    // The scale 299 spans 32 columns in 31 steps of about 9.645. The model adds the rounded step
    // 31 times, since 0.5 + 299 computed at once could differ in the last bits.
    EXPECT_EQ(at<float>(out, 31, 0, 0), model_walk(0.5f, float(299.0 / 31), 0, 31));
}

}  // namespace
