// Sparse convolution, value convolution and value cubic-spline noise.
#include <atomic>
#include <cmath>
#include <vector>

#include "functor_support.h"
#include "kvd_functor_filter.h"
#include "kvd_functor_noise_convolution.h"
#include "kvd_memory.h"
#include "kvd_rand.h"
#include "support/atoms.h"
#include "support/console.h"

namespace {

using namespace functortest;
using kvdsupport::F;
using kvdsupport::L;
using kvdsupport::S;
using kvdsupport::Y;

using Sparse = kvd_functor_noise_sparse_convolution;
using Value = kvd_functor_noise_value_convolution;
using Spline = kvd_functor_noise_value_cubicspline;

// The length of the list is the coordinate count: {0.3} asks for one-coordinate noise and {0.3,
// 0.7} for two. The call goes through the class interface, so it includes the count checks and the
// tables built on demand, which the direct kernel calls further down do without.
double eval(const Made &m, std::vector<double> c) { return m.fi->evalfloat64(m.object, long(c.size()), c.data()); }

// A filter that counts its evaluations and weighs everything 1.
std::atomic<long> g_filter_calls{0};
double counting_eval64(Probe *, long, const double *) {
    g_filter_calls++;
    return 1.0;
}
// Registers fixture.counting with a float64 evaluator. A test has to call this before it names the
// class in a "filter" attribute, and has to zero g_filter_calls itself, since the evaluator just
// adds to it.
void counting_class() {
    fixture_class("fixture", "counting", sizeof(Probe), nullptr, nullptr, [](void *c) {
        kvd_class_addmethod(c, as_method(counting_eval64), "evalfloat64", A_CANT, 0);
    });
}

// ---- sparse convolution ----

TEST(SparseConvolution, ReferenceValueAndCreationDraws) {
    initialize();
    Made m("noise.sparse.convolution");
    // The generator is one stream for the whole process, so this draw has to come straight after
    // creation: it shows where the object's table builds left the stream.
    const long next = kvd_rand();
    // The pool reseeds last and takes 33 draws per impulse.
    kvd_rand_setseed(-1138);
    // 3072 impulses times 33 draws are 101376. The draw after those must be the one seen after
    // creation, so a builder that drew once more or less, or in another order, would show here.
    for (long i = 0; i < 101376; i++) kvd_rand();
    EXPECT_EQ(next, kvd_rand());
    EXPECT_NEAR(eval(m, {0.3, 0.7}), 1.64254, 5e-6);
    auto *x = static_cast<Sparse *>(m.object);
    EXPECT_EQ(x->impulsecount, 3072);
    // Ids count from 1, so index 7 holds id 8.
    EXPECT_EQ(x->impulses[7].float64.id, 8);
    // The fixed form is the float64 one times 65536, truncated toward zero.
    EXPECT_EQ(x->impulses[7].fixed.coords[31], int32_t(x->impulses[7].float64.coords[31] * 65536));
    // Impulse values are whole multiples of 1 / impulsecount, here k / 3072, so scaling back
    // leaves no fraction.
    EXPECT_EQ(std::fmod(x->impulses[7].float64.value * 3072, 1.0), 0.0);
}

TEST(SparseConvolution, SeedsAndCells) {
    Made m("noise.sparse.convolution");
    const double a = eval(m, {2.2, -1.3});
    set_attr(m.object, "seed", {L(42)});
    EXPECT_NE(eval(m, {2.2, -1.3}), a);
    set_attr(m.object, "seed", {L(-1138)});
    // Going back to the first seed has to restore the value to the last bit: nothing of the tables
    // built for seed 42 may survive.
    EXPECT_EQ(eval(m, {2.2, -1.3}), a);
    // The same offsets in another cell draw other impulses: no period of 1.
    EXPECT_NE(eval(m, {0.5, 0.5}), eval(m, {1.5, 1.5}));
}

// The pool holds density x tablesize impulses, so changing either attribute resizes it. A refused
// value leaves density, table size and pool as they were.
TEST(SparseConvolution, DensityAndTableSize) {
    Made m("noise.sparse.convolution");
    auto *x = static_cast<Sparse *>(m.object);
    // The fraction is cut off, not rounded: 2.9 gives 2, and 2 x 1024 makes 2048 impulses.
    set_attr(x, "density", {F(2.9)});
    EXPECT_EQ(x->density, 2);
    EXPECT_EQ(x->impulsecount, 2048);
    // Zero, a negative value and one beyond 32 bits are refused, and the 2 set before stays.
    for (double bad : {0.0, -3.0, 3e9}) {
        set_attr(x, "density", {F(bad)});
        EXPECT_EQ(x->density, 2) << bad;
    }
    set_attr(x, "tablesize", {L(0)});
    EXPECT_EQ(x->tablesize, 1024);
    // Sizes go up to the next power of two, 1000 to 1024. The mask, size - 1, can then wrap a hash
    // with a single AND.
    set_attr(x, "tablesize", {L(1000)});
    EXPECT_EQ(x->tablesize, 1024);
    EXPECT_EQ(x->mask, 1023);
    EXPECT_EQ(x->impulsecount, 2048);
    set_attr(x, "tablesize", {L(4096)});
    EXPECT_EQ(x->impulsecount, 8192);
    set_attr(x, "density", {F(600000)});  // 600000 x 4096 impulses do not fit
    EXPECT_EQ(x->density, 2);
    // The refusals above must leave a pool that still evaluates.
    EXPECT_NE(eval(m, {0.3, 0.7}), 0.0);
}

TEST(SparseConvolution, KernelTable) {
    Made m("noise.sparse.convolution");
    auto *x = static_cast<Sparse *>(m.object);
    EXPECT_EQ(x->filtertable.count, 0);  // built at the first evaluation
    eval(m, {0.3, 0.7});
    EXPECT_EQ(x->filtertable.count, 401);
    // Once the table exists, a new sample rate rebuilds it at once, without waiting for an
    // evaluation. It holds 4 x samplerate + 1 entries: 201 at a rate of 50, against the 401 seen
    // before.
    set_attr(x, "samplerate", {L(50)});
    ASSERT_EQ(x->filtertable.count, 201);
    // Distance 4.0 is 4 x 50 = 200, the last index. This is the far edge that still reads the
    // table.
    EXPECT_EQ(kvd_functor_noise_sparse_convolution_kernel_float64(x, 4.0), x->filtertable.float64[200]);
    // 4.02 x 50 is 201, one past the end, so the kernel answers 0 and does not index the table.
    EXPECT_EQ(kvd_functor_noise_sparse_convolution_kernel_float64(x, 4.02), 0.0);
    EXPECT_EQ(kvd_functor_noise_sparse_convolution_kernel_float32(x, 0.0f), x->filtertable.float32[0]);
    // Rates that are zero or negative are refused, and so is 2^29, for which four times the rate
    // would already be 2^31. The rate of 50 stays.
    for (long bad : {0L, -4L, long(1) << 29}) {
        set_attr(x, "samplerate", {L(bad)});
        EXPECT_EQ(x->samplerate, 50) << bad;
    }
    // The table and the filter itself agree up to the table's rounding of the distance.
    const double table = eval(m, {0.3, 0.7});
    set_attr(x, "kernel", {L(0)});
    EXPECT_NEAR(eval(m, {0.3, 0.7}), table, 0.05);
    // With "kernel" still 0 this takes the filter path again, now without the fast root, and has
    // to stay within the same distance of the table's result.
    set_attr(x, "fastsqrt", {L(0)});
    EXPECT_NEAR(eval(m, {0.3, 0.7}), table, 0.05);
}

TEST(SparseConvolution, SignOfAZeroSum) {
    Made m("noise.sparse.convolution");
    set_attr(m.object, "filter", {Y("transfer.step")});
    // The list names the sub-functor first, then its attribute and the value. A threshold of 1e9
    // lies above the distances that occur here, so the step filter weighs them 0.
    EXPECT_EQ(send_list(m.object, "setattr", {Y("filter"), Y("threshold"), F(1e9)}), 0);
    set_attr(m.object, "kernel", {L(0)});  // the filter itself, now 0 everywhere
    EXPECT_EQ(eval(m, {0.3, 0.7}), 0.0);
    set_attr(m.object, "sign", {L(1)});
    // The signed form maps a sum of 0 to -1, not to 0.
    EXPECT_EQ(eval(m, {0.3, 0.7}), -1.0);
    set_attr(m.object, "abs", {L(1)});
    // "abs" works on the signed result: |-1| is 1. Taken before the sign mapping it would change
    // nothing and -1 would remain.
    EXPECT_EQ(eval(m, {0.3, 0.7}), 1.0);
}

TEST(SparseConvolution, Filter) {
    Made m("noise.sparse.convolution");
    auto *x = static_cast<Sparse *>(m.object);
    kvdsupport::ConsoleTexts console;
    const double a = eval(m, {0.3, 0.7});
    // An unknown filter is reported on the console while the attribute call itself returns 0.
    // Value convolution differs here: it returns KVD_ERR_INVALID_PTR for the same mistake.
    EXPECT_EQ(set_attr(x, "filter", {Y("nosuch")}), 0);
    EXPECT_EQ(console.lines(), std::vector<std::string>{
                                   "kvd.functor.noise.sparse.convolution: unable to create convolution filter object 'nosuch'."});
    EXPECT_EQ(eval(m, {0.3, 0.7}), a);  // the old table stays in use
    set_attr(x, "kernel", {L(0)});
    EXPECT_EQ(eval(m, {0.3, 0.7}), 0.0);  // no filter to evaluate
    set_attr(x, "kernel", {L(1)});
    // A new filter gets the noise's width, 0 until "width" is set.
    EXPECT_EQ(set_attr(x, "filter", {Y("sinc")}), 0);
    // The cast holds because "sinc" was just set. A pointer taken before a filter change must not
    // be used after it.
    auto *sinc = static_cast<kvd_functor_filter_sinc *>(x->filter_functor.object);
    ASSERT_NE(sinc, nullptr);
    EXPECT_EQ(sinc->width, 0.0);
    set_attr(x, "width", {F(1.5)});
    // "width" is passed on to the filter object the noise holds at that moment.
    EXPECT_EQ(sinc->width, 1.5);
    // "subfunctor" hands out the held object itself, so changes made through it act on this noise.
    EXPECT_EQ(kvd_object_method(x, S("subfunctor"), S("filter")), sinc);
}

TEST(SparseConvolution, Counts) {
    Made m("noise.sparse.convolution");
    kvdsupport::ConsoleTexts console;
    std::vector<double> seven(7, 0.5);
    EXPECT_EQ(m.fi->evalfloat64(m.object, 7, seven.data()), 0.0);
    // The second refusal is silent: the console check below finds one line for two calls.
    EXPECT_EQ(m.fi->evalfloat64(m.object, 7, seven.data()), 0.0);
    EXPECT_EQ(console.lines(),
              std::vector<std::string>{"kvd.functor.noise.sparse.convolution: too many coordinates (7) -- max is 6"});
    // With a count of 0 the result is 0, even with a null coordinate pointer.
    EXPECT_EQ(m.fi->evalfloat64(m.object, 0, nullptr), 0.0);
    // A refused count leaves the object usable. The same array serves here, read for its first
    // coordinate.
    EXPECT_NE(m.fi->evalfloat64(m.object, 1, seven.data()), 0.0);
}

TEST(SparseConvolution, FixedIsFloat32Truncated) {
    Made m("noise.sparse.convolution");
    for (int i = 0; i < 20; i++) {
        // The first coordinate starts at -100000, about -1.53 in 16.16, so negative cells are
        // covered too.
        const int32_t c[2] = {i * 23456 - 100000, i * 9876};
        // These integers stay below 2^24 and 65536 is a power of two, so the floats are exact.
        // Both evaluators see the same point, and the results can be compared for equality.
        const float f[2] = {c[0] / 65536.0f, c[1] / 65536.0f};
        EXPECT_EQ(m.fi->evalfixed(m.object, 2, c), int32_t(m.fi->evalfloat32(m.object, 2, f) * 65536.0f));
    }
}

TEST(SparseConvolution, NoPoolGivesZero) {
    Made m("noise.sparse.convolution");
    auto *x = static_cast<Sparse *>(m.object);
    // The argument picks which of the coming allocations fails, counted from 1, and 0 switches the
    // failure off again.
    zav_test_fail_allocation(2);  // the pool, after the permutation table
    set_attr(x, "seed", {L(5)});
    zav_test_fail_allocation(0);
    // A failed build leaves no pool at all, not the one of the earlier seed, and evaluation has to
    // cope with the null pointer.
    EXPECT_EQ(x->impulses, nullptr);
    EXPECT_EQ(eval(m, {0.3, 0.7}), 0.0);
    kvd_functor_noise_impulse *pool = nullptr;
    EXPECT_EQ(kvd_functor_noise_sparse_convolution_impulses_init(&pool, 4, 9), 0);
    EXPECT_EQ(pool[3].float32.id, 4);
    // A count of 0 is an error and also empties the caller's pointer, which held the pool of four
    // until now.
    EXPECT_EQ(kvd_functor_noise_sparse_convolution_impulses_init(&pool, 0, 9), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(pool, nullptr);
}

TEST(SparseConvolution, ThreadsAgreeWithOneThread) {
    Made m("noise.sparse.convolution");
    std::vector<double> expect(100);
    for (size_t i = 0; i < expect.size(); i++) expect[i] = eval(m, {i * 0.173, 1.0 - i * 0.05});
    // The kernel table is built at the first evaluation, so a fresh object makes the threads meet
    // during that build. The expected values come from another object, evaluated by one thread
    // beforehand.
    Made fresh("noise.sparse.convolution");
    auto at = [&](size_t i) { return eval(fresh, {i * 0.173, 1.0 - i * 0.05}); };
    EXPECT_EQ(disagreements(at, expect), std::vector<int>(8, 0));
}

// ---- value convolution ----

TEST(ValueConvolution, ReferenceValueAndPointsVisited) {
    Made m("noise.value.convolution");
    auto *x = static_cast<Value *>(m.object);
    EXPECT_EQ(x->filtertable.count, 401);  // built at creation
    EXPECT_NEAR(eval(m, {0.3, 0.7}), 1.42259, 5e-6);
    // The reference value is taken before this point because the filter is replaced from here on.
    // The counter is zeroed after both attributes are set, so filter calls made while setting them
    // do not count.
    counting_class();
    set_attr(x, "filter", {Y("fixture.counting")});
    set_attr(x, "kernel", {L(0)});
    g_filter_calls = 0;
    eval(m, {0.3});
    // The noise visits 4 lattice points per coordinate, and with the kernel table off each costs
    // one filter call.
    EXPECT_EQ(g_filter_calls, 4);
    g_filter_calls = 0;
    eval(m, {0.3, 0.7, 0.1});
    // The points multiply over the coordinates: 4 x 4 x 4 = 64.
    EXPECT_EQ(g_filter_calls, 64);
}

TEST(ValueConvolution, Filter) {
    Made m("noise.value.convolution");
    auto *x = static_cast<Value *>(m.object);
    kvdsupport::ConsoleTexts console;
    void *held = x->filter_functor.object;
    // Naming the filter that is already held must not replace the object, or settings made on it
    // would be lost.
    EXPECT_EQ(set_attr(x, "filter", {Y("lanczossinc")}), 0);
    EXPECT_EQ(x->filter_functor.object, held);
    const double a = eval(m, {0.3, 0.7});
    EXPECT_EQ(set_attr(x, "filter", {Y("nosuch")}), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(console.lines(), std::vector<std::string>{"kvd.noise.value.convolution: unable to create filter evaluator 'nosuch'"});
    EXPECT_EQ(eval(m, {0.3, 0.7}), a);
    set_attr(x, "kernel", {L(0)});
    // The failed "filter" left no filter object. The old table had hidden that so far; with
    // "kernel" at 0 the result drops to 0.
    EXPECT_EQ(eval(m, {0.3, 0.7}), 0.0);
    EXPECT_EQ(set_attr(x, "filter", {Y("sinc")}), 0);
    // As in sparse convolution, a new filter starts with the noise's own width, still 0 here.
    EXPECT_EQ(static_cast<kvd_functor_filter_sinc *>(x->filter_functor.object)->width, 0.0);
    set_attr(x, "width", {F(2.5)});
    EXPECT_EQ(static_cast<kvd_functor_filter_sinc *>(x->filter_functor.object)->width, 2.5);
}

TEST(ValueConvolution, UnnormalisedSum) {
    Made m("noise.value.convolution");
    bool outside = false;
    // The sum is not divided by the sum of its weights, so lattice values from 0 up to 1 can give
    // results outside that range. One such point is enough, and the loop stops there.
    for (int i = 0; i < 200 && !outside; i++) {
        const double v = eval(m, {i * 0.37, i * 0.11});
        outside = v < 0 || v > 1;
    }
    EXPECT_TRUE(outside);
}

TEST(ValueConvolution, DelegatedAttributes) {
    Made m("noise.value.convolution");
    auto *x = static_cast<Value *>(m.object);
    // This attribute is made by hand and added to no class. The delegate uses it to find which
    // attribute of the held filter is meant, here alpha.
    void *attr = kvd_attr_offset_new("alpha", _kvd_sym_float64, 0, nullptr, nullptr, 0);
    ASSERT_NE(attr, nullptr);
    const double before = x->filtertable.float64[50];
    zav_atom a = F(3);
    EXPECT_EQ(kvd_functor_noise_value_convolution_setattr_delegate(x, attr, 1, &a), 0);
    EXPECT_EQ(static_cast<kvd_functor_filter_lanczossinc *>(x->filter_functor.object)->alpha, 3.0);
    EXPECT_NE(x->filtertable.float64[50], before);  // rebuilt
    long argc = 0;
    zav_atom *argv = nullptr;
    // The getter allocates the atoms, since argc and argv start empty. The caller owns them and
    // frees them with sysmem_freeptr.
    EXPECT_EQ(kvd_functor_noise_value_convolution_getattr_delegate(x, attr, &argc, &argv), 0);
    ASSERT_EQ(argc, 1);
    EXPECT_EQ(atom_getfloat(argv), 3.0);
    sysmem_freeptr(argv);
    // The delegate reports a null object as KVD_ERR_GENERIC, not KVD_ERR_INVALID_PTR.
    EXPECT_EQ(kvd_functor_noise_value_convolution_setattr_delegate(nullptr, attr, 1, &a), KVD_ERR_GENERIC);
    kvd_object_free(attr);
}

// ---- value cubic spline ----

TEST(ValueCubicSpline, ReferenceValueAndLatticePoints) {
    Made m("noise.value.cubicspline");
    auto *x = static_cast<Spline *>(m.object);
    EXPECT_NEAR(eval(m, {0.3, 0.7}), 0.403370, 5e-7);
    // The hash of the cells (2, 3) picks the lattice entry, the same lookup the noise does at a
    // lattice point.
    const double two_three = x->lattice.float64[kvd_functor_noise_hash_float64_eval(
        2, std::vector<double>{2, 3}.data(), x->permutations, x->mask)];
    EXPECT_EQ(two_three, 0.546875);
    // The default curve passes through its lattice values, so a whole-numbered point returns the
    // entry unchanged. A B-spline blends the neighbours in as well, which is why the value differs
    // once that basis is set below.
    EXPECT_EQ(eval(m, {2, 3}), two_three);
    // 16.16: the lattice value but for its lowest 8 bits.
    const int32_t fixed = m.fix({2 * 65536, 3 * 65536});
    EXPECT_LE(std::abs(fixed - int32_t(0.546875 * 65536)), 255);
    // The hash depends on the order of the coordinates, so (2, 3) and (3, 2) read different
    // entries.
    EXPECT_NE(m.fix({2 * 65536, 3 * 65536}), m.fix({3 * 65536, 2 * 65536}));
    set_attr(x, "basis", {Y("bspline")});
    EXPECT_NE(eval(m, {2, 3}), two_three);
}

TEST(ValueCubicSpline, UnknownBasisKeepsTheCurve) {
    Made m("noise.value.cubicspline");
    auto *x = static_cast<Spline *>(m.object);
    const double a = eval(m, {1.3, 2.6, 0.2});
    // The name is stored and the call succeeds, but the curve in use stays. The attribute can
    // therefore name a basis that is not the one evaluated.
    EXPECT_EQ(set_attr(x, "basis", {Y("nosuch")}), 0);
    EXPECT_EQ(x->basis, S("nosuch"));
    EXPECT_EQ(eval(m, {1.3, 2.6, 0.2}), a);
}

TEST(ValueCubicSpline, SignedForms) {
    Made m("noise.value.cubicspline");
    const double u = eval(m, {2, 3});
    const int32_t uf = m.fix({2 * 65536, 3 * 65536});
    set_attr(m.object, "sign", {L(1)});
    EXPECT_EQ(eval(m, {2, 3}), 2 * u - 1);
    // The low 8 bits go first, then the value is doubled and 1.0, which is 65536, is taken off.
    // For 35840, or 0.546875: 35840 >> 8 = 140, 140 x 512 = 71680, and 71680 - 65536 = 6144, or
    // 0.09375, the same as 2 x 0.546875 - 1.
    EXPECT_EQ(m.fix({2 * 65536, 3 * 65536}), (uf >> 8) * 512 - 65536);
    EXPECT_NEAR(m.f32({0.3f, 0.7f}), 2 * 0.403370 - 1, 2e-6);
}

TEST(ValueCubicSpline, Counts) {
    Made m("noise.value.cubicspline");
    kvdsupport::ConsoleTexts console;
    std::vector<double> nine(9, 0.5);
    EXPECT_EQ(m.fi->evalfloat64(m.object, 9, nine.data()), 0.0);
    EXPECT_EQ(console.lines(),
              std::vector<std::string>{"kvd.functor.noise.value.cubicspline: too many coordinates (9) -- max is 8"});
    EXPECT_EQ(m.fi->evalfloat64(m.object, 0, nullptr), 0.0);
    // Eight is the highest count accepted. It reads the first eight values of the array that was
    // refused at nine.
    EXPECT_GT(m.fi->evalfloat64(m.object, 8, nine.data()), 0.0);
}

}  // namespace
