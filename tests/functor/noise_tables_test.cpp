// Noise tables: the seeded builds, their sizes, the lattice hash, the common attributes and the
// sub-functor maker.
#include <vector>

#include "functor_support.h"
#include "kvd_functor_noise.h"
#include "kvd_memory.h"
#include "kvd_rand.h"
#include "support/atoms.h"
#include "support/console.h"

namespace {

using namespace functortest;
using kvdsupport::F;
using kvdsupport::L;
using kvdsupport::S;

// Copies let two tables be compared by content, and they outlive a rebuild that replaces the
// original.
std::vector<int32_t> table(const int32_t *p, long n) { return std::vector<int32_t>(p, p + n); }
std::vector<double> table(const double *p, long n) { return std::vector<double>(p, p + n); }

// Builds a permutation table and a lattice from one size and seed and owns them until the end of
// the scope. A copy would dispose of the same tables twice, so pass it by reference.
struct Tables {
    int32_t *perm = nullptr;
    kvd_functor_noise_lattice lattice = {};
    Tables(long n, long seed) {
        initialize();
        // The builder's result is checked with EXPECT because ASSERT returns from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(kvd_functor_noise_permutations_init(&perm, n, seed), 0);
        EXPECT_EQ(kvd_functor_noise_lattice_init(&lattice, n, seed), 0);
    }
    ~Tables() {
        kvd_disposeptr(perm);
        kvd_disposeptr(lattice.fixed);
        kvd_disposeptr(lattice.float32);
        kvd_disposeptr(lattice.float64);
    }
};

TEST(NoiseTables, ReferenceTablesOfSize16) {
    Tables t(16, -1138);
    EXPECT_EQ(table(t.perm, 16), (std::vector<int32_t>{5, 4, 5, 0, 3, 6, 13, 0, 11, 9, 10, 5, 15, 10, 14, 3}));
    // The lattice comes from the first numbers drawn, while the permutation table above holds
    // later ones, so the two lists differ although their seed is the same.
    const std::vector<int32_t> first = {4, 14, 13, 15, 0, 11, 3, 6, 10, 0, 5, 3, 5, 10, 9, 5};
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(t.lattice.float64[i], first[size_t(i)] / 16.0) << i;
        EXPECT_EQ(t.lattice.float32[i], float(first[size_t(i)] / 16.0)) << i;
        // An entry k / 16 in 16.16 is k x 4096: 14 gives 0.875 and 57344.
        EXPECT_EQ(t.lattice.fixed[i], first[size_t(i)] * 4096) << i;
    }
}

TEST(NoiseTables, LatticeIsTheFirstPassOverTheSize) {
    Tables t(1024, -1138);
    EXPECT_EQ(t.perm[0], 1012);
    const std::vector<double> begin = {244 / 1024.0, 46 / 1024.0, 573 / 1024.0, 463 / 1024.0};
    // The same rule at another size: first-pass numbers such as 244 are divided by 1024.
    EXPECT_EQ(table(t.lattice.float64, 4), begin);
    for (int i = 0; i < 1024; i++) {
        // Entries are used as indexes in the next hash step, so they have to stay inside the
        // table.
        ASSERT_GE(t.perm[i], 0);
        ASSERT_LT(t.perm[i], 1024);
        ASSERT_EQ(t.lattice.fixed[i], int32_t(t.lattice.float64[i] * 65536)) << i;
    }
}

TEST(NoiseTables, SizeOneHoldsZeros) {
    Tables t(1, 99);
    EXPECT_EQ(t.perm[0], 0);
    EXPECT_EQ(t.lattice.float64[0], 0.0);
    const double c[3] = {5.5, -7.25, 1e9};
    // A mask of 0 leaves index 0 whatever the coordinates are, the one entry there is.
    EXPECT_EQ(kvd_functor_noise_hash_float64_eval(3, c, t.perm, 0), 0);
}

TEST(NoiseTables, EqualSeedsGiveEqualTables) {
    Tables a(256, 42), b(256, 42), c(256, 43);
    EXPECT_EQ(table(a.perm, 256), table(b.perm, 256));
    EXPECT_EQ(table(a.lattice.float64, 256), table(b.lattice.float64, 256));
    // Seeds 42 and 43 are neighbours, and even that small step has to give another table.
    EXPECT_NE(table(a.perm, 256), table(c.perm, 256));
}

long g_ticks = 1000;
// A tick source under the test's control: it returns a new number at each call, so builds that ask
// for ticks can be told apart and repeated.
long next_tick() { return ++g_ticks; }

TEST(NoiseTables, SeedZeroTakesTheTickCountEachBuild) {
    initialize();
    kvd_rand_set_tick_source(next_tick);
    // The counter is shared with other tests that use this source, so it is set back here. The
    // ticks below are then known: a takes 1001 and 1002, b takes 1003 and 1004.
    g_ticks = 1000;
    Tables a(256, 0), b(256, 0);
    // The source is taken out again before the checks, so a later test does not inherit it.
    kvd_rand_set_tick_source(nullptr);
    EXPECT_NE(table(a.perm, 256), table(b.perm, 256));
    // Each builder reads its own tick: the lattice is no longer the first pass of the table.
    Tables perm(256, 1001), lattice(256, 1002);
    // A tick acts just like a seed given outright: 1001 made the permutation table of a, and 1002
    // its lattice.
    EXPECT_EQ(table(a.perm, 256), table(perm.perm, 256));
    EXPECT_EQ(table(a.lattice.float64, 256), table(lattice.lattice.float64, 256));
}

TEST(NoiseTables, HashOfOneCoordinateIsItsCell) {
    Tables t(1024, -1138);
    const double m05 = -0.5, three = 3.0;
    const float m05f = -0.5f;
    const int32_t m05fix = -32768;
    // Cells are floored: -0.5 lies in cell -1, and -1 & 1023 is 1023. Truncation would put it in
    // cell 0 together with 0.5. The float32 and fixed forms have to agree, or the three evaluators
    // would read different entries.
    EXPECT_EQ(kvd_functor_noise_hash_float64_eval(1, &m05, t.perm, 1023), 1023);
    EXPECT_EQ(kvd_functor_noise_hash_float32_eval(1, &m05f, t.perm, 1023), 1023);
    EXPECT_EQ(kvd_functor_noise_hash_fixed_eval(1, &m05fix, t.perm, 1023), 1023);
    EXPECT_EQ(kvd_functor_noise_hash_float64_eval(1, &three, t.perm, 1023), 3);
    // Two coordinates: P[c0] + c0 + c1.
    const double p[2] = {5.5, 2.25};
    // 5.5 and 2.25 lie in cells 5 and 2. The first cell is sent through the table before the
    // second is added, so swapping the coordinates changes the hash.
    EXPECT_EQ(kvd_functor_noise_hash_float64_eval(2, p, t.perm, 1023), (t.perm[5] + 5 + 2) & 1023);
    EXPECT_EQ(kvd_functor_noise_lattice_float64_eval(2, p, t.perm, t.lattice.float64, 1023),
              t.lattice.float64[(t.perm[5] + 5 + 2) & 1023]);
    // Far cells wrap and stay masked.
    const double far[3] = {-2e9, 3e9, -1e300};
    const long h = kvd_functor_noise_hash_float64_eval(3, far, t.perm, 1023);
    // For cells beyond the integer range the test asks for an index inside the table, not for a
    // particular one.
    EXPECT_GE(h, 0);
    EXPECT_LE(h, 1023);
}

TEST(NoiseTables, BuilderErrors) {
    initialize();
    EXPECT_EQ(kvd_functor_noise_permutations_init(nullptr, 16, 1), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_functor_noise_lattice_init(nullptr, 16, 1), KVD_ERR_INVALID_PTR);
    int32_t *p = nullptr;
    zav_test_fail_allocation(1);
    EXPECT_EQ(kvd_functor_noise_permutations_init(&p, 16, 1), KVD_ERR_INVALID_PTR);
    zav_test_fail_allocation(0);
    // The caller's pointer stays null after the failed allocation, so it can be tested or disposed
    // of without further care.
    EXPECT_EQ(p, nullptr);
    // The float32 table fails: it is absent, the float64 one keeps what it held.
    Tables t(16, 5);
    double *old64 = t.lattice.float64;
    // The third allocation is the float32 table. The fixed one has been made by then, and the
    // float64 one has not been touched.
    zav_test_fail_allocation(3);
    EXPECT_EQ(kvd_functor_noise_lattice_init(&t.lattice, 16, 6), KVD_ERR_INVALID_PTR);
    zav_test_fail_allocation(0);
    EXPECT_NE(t.lattice.fixed, nullptr);
    EXPECT_EQ(t.lattice.float32, nullptr);
    // The builder stops at the failure, so the old float64 table stays in place. After an error
    // the lattice can be incomplete, and each pointer needs its own check.
    EXPECT_EQ(t.lattice.float64, old64);
    const double v[2] = {0.25, 0.999};
    int32_t *fix = nullptr;
    ASSERT_EQ(kvd_functor_noise_lattice_fixed_init(v, &fix, 2), 0);
    // 0.999 x 65536 is 65470.46, truncated to 65470.
    EXPECT_EQ(table(fix, 2), (std::vector<int32_t>{16384, 65470}));
    kvd_disposeptr(fix);
}

// ---- the common attributes, on cell noise ----

kvd_functor_noise_cell *cell_of(const Made &m) { return static_cast<kvd_functor_noise_cell *>(m.object); }

TEST(NoiseAttributes, Flags) {
    Made m("noise.cell");
    auto *x = cell_of(m);
    // Flags are limited to 0 and 1: 7 becomes 1, -3 becomes 0, and 2.5 becomes 1.
    EXPECT_EQ(set_attr(x, "abs", {L(7)}), 0);
    EXPECT_EQ(x->abs, 1);
    EXPECT_EQ(set_attr(x, "sign", {L(-3)}), 0);
    EXPECT_EQ(x->sign, 0);
    EXPECT_EQ(set_attr(x, "sign", {F(2.5)}), 0);
    EXPECT_EQ(x->sign, 1);
    // The object is checked before the arguments, which are null here too.
    EXPECT_EQ(kvd_functor_noise_cell_abs(nullptr, nullptr, 1, nullptr), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_functor_noise_cell_seed(nullptr, nullptr, 0, nullptr), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_functor_noise_cell_tablesize(nullptr, nullptr, 0, nullptr), KVD_ERR_INVALID_PTR);
}

TEST(NoiseAttributes, SeedRebuildsAndComesBack) {
    Made a("noise.cell"), b("noise.cell");
    auto *x = cell_of(a);
    EXPECT_EQ(x->seed, -1138);
    EXPECT_EQ(table(x->permutations, 1024), table(cell_of(b)->permutations, 1024));
    // These are copies, not pointers, because setting the seed replaces the tables they are
    // compared with later.
    const std::vector<int32_t> before = table(x->permutations, 1024);
    const std::vector<double> lat = table(x->lattice.float64, 1024);
    set_attr(x, "seed", {L(77)});
    EXPECT_EQ(x->seed, 77);
    EXPECT_NE(table(x->permutations, 1024), before);
    set_attr(x, "seed", {L(-1138)});
    EXPECT_EQ(table(x->permutations, 1024), before);
    EXPECT_EQ(table(x->lattice.float64, 1024), lat);
    // Only the low 32 bits count.
    set_attr(x, "seed", {L((int64_t(1) << 32) + 5)});
    EXPECT_EQ(x->seed, 5);
}

TEST(NoiseAttributes, TableSizes) {
    Made m("noise.cell");
    auto *x = cell_of(m);
    struct Step {
        int64_t value;
        int64_t size;
    };
    // Sizes go up to the next power of two: 1000 to 1024 and 1025 to 2048. Zero, negative values
    // and those whose power of two would be 2^31 are refused and leave 2048 in place. Size 1 is
    // allowed and gives mask 0.
    const Step steps[] = {{1000, 1024}, {1025, 2048}, {0, 2048}, {-5, 2048}, {(int64_t(1) << 30) + 1, 2048},
                          {INT32_MAX, 2048}, {1, 1}, {16, 16}};
    for (const Step &s : steps) {
        // The temporary vector lives until the end of this statement, long enough for the call to
        // read its atom.
        EXPECT_EQ(kvd_functor_noise_cell_tablesize(x, nullptr, 1, std::vector<zav_atom>{L(s.value)}.data()), 0);
        EXPECT_EQ(x->tablesize, s.size) << s.value;
        EXPECT_EQ(x->mask, s.size - 1) << s.value;
    }
    // Rebuilt with the seed held: size 16 is the reference table.
    EXPECT_EQ(table(x->permutations, 16), (std::vector<int32_t>{5, 4, 5, 0, 3, 6, 13, 0, 11, 9, 10, 5, 15, 10, 14, 3}));
}

TEST(NoiseAttributes, AnEqualSizeRebuildsNothing) {
    Made m("noise.cell");
    auto *x = cell_of(m);
    // Seed 0 takes a new tick at each build. A rebuild that would otherwise give an identical
    // table becomes visible as a changed one.
    kvd_rand_set_tick_source(next_tick);
    zav_atom a = L(0);
    kvd_functor_noise_cell_seed(x, nullptr, 1, &a);
    const std::vector<int32_t> t0 = table(x->permutations, 1024);
    a = L(1024);
    kvd_functor_noise_cell_tablesize(x, nullptr, 1, &a);
    // 1024 is the size already held, so no tick is taken and the table is unchanged.
    EXPECT_EQ(table(x->permutations, 1024), t0);
    a = L(1000);  // another value of the same size builds again, from a new tick
    kvd_functor_noise_cell_tablesize(x, nullptr, 1, &a);
    EXPECT_NE(table(x->permutations, 1024), t0);
    kvd_rand_set_tick_source(nullptr);
}

// ---- sub-functors ----

TEST(NoiseEvaluator, MakesOrReportsAndLeavesEmpty) {
    initialize();
    kvdsupport::ConsoleTexts console;
    kvd_functor_wrapper w = {};
    // The two symbols are joined into the class name distance.euclidean. On success the wrapper
    // holds both the object and its interface.
    EXPECT_EQ(kvd_functor_noise_evaluator_init(&w, S("distance"), S("euclidean")), 0);
    ASSERT_NE(w.object, nullptr);
    ASSERT_NE(w.interface, nullptr);
    const double c[2] = {3, 4};
    // The interface is called with the wrapper's own object, and the distance of (3, 4) from the
    // origin is 5.
    EXPECT_EQ(w.interface->evalfloat64(w.object, 2, c), 5.0);
    // The wrapper still holds a working object at this point. A failed replacement empties both
    // fields, so callers must check the object before they evaluate.
    EXPECT_EQ(kvd_functor_noise_evaluator_init(&w, S("noise"), S("nosuch")), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(w.object, nullptr);
    EXPECT_EQ(w.interface, nullptr);
    EXPECT_EQ(console.lines(),
              std::vector<std::string>{"kvd.functor.noise: unable to create evaluator object 'noise.nosuch'."});
    // A null class symbol fails in the same way. The wrapper ends empty, so there is no object
    // left for the test to free.
    EXPECT_EQ(kvd_functor_noise_evaluator_init(&w, nullptr, S("euclidean")), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(w.object, nullptr);
}

}  // namespace
