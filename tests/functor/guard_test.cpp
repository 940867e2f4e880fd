// The functor guard between calculations and setters, the generator's build lock and retired
// tables. The stress cases also run under ThreadSanitizer.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "functor_support.h"
#include "kvd_memory.h"
#include "kvd_rand.h"
#include "matrix/rand_build.h"
#include "support/atoms.h"

namespace {

using namespace functortest;
using kvd::functor::SetterHold;
using kvd::functor::SharedHold;
using kvdsupport::L;
using kvdsupport::S;

// ---- a functor whose setter frees what its evaluation reads ----

struct TableFunctor {
    kvd_object_header ob;
    // Points at `size` doubles, all 1.0. After table_new, table_set_size is the one place that
    // changes the pair, and an evaluation that saw one field new and the other old could read past
    // or inside a freed buffer.
    double *table;
    int64_t size;
};

void *table_class();

void *table_new() {
    // The class is already registered by the time an object is made, so this call just finds it by
    // name.
    auto *x = static_cast<TableFunctor *>(kvd_object_alloc(table_class()));
    if (!x) return nullptr;
    x->table = static_cast<double *>(kvd_newptr(sizeof(double)));
    x->table[0] = 1.0;
    x->size = 1;
    return x;
}
void table_free(TableFunctor *x) { kvd_disposeptr(x->table); }

// The sum of the table, which holds `size` ones: -1 when a setter was caught half way.
double table_eval64(TableFunctor *x, long, const double *) {
    double s = 0;
    for (int64_t i = 0; i < x->size; i++) s += x->table[i];
    // Ones add up exactly in a double, so an intact table answers its own size: 3 entries give
    // 3.0.
    return s == double(x->size) ? s : -1.0;
}

kvd_err table_set_size(TableFunctor *x, void *, long argc, zav_atom *argv) {
    SetterHold hold;
    // The hold is refused when this thread is already inside a calculation. Returning before any
    // field is touched keeps the table as that evaluation reads it.
    if (!hold) return KVD_ERR_GENERIC;
    if (argc < 1) return 0;
    int64_t n = atom_getlong(argv);
    // Zero or negative requests become 1, so an intact table never sums to less than 1.0, the
    // limit the stress test checks.
    if (n < 1) n = 1;
    auto *t = static_cast<double *>(kvd_newptr(long(sizeof(double)) * long(n)));
    // The old table is still in place here, so a failed allocation leaves table and size matching.
    if (!t) return KVD_ERR_OUT_OF_MEMORY;
    for (int64_t i = 0; i < n; i++) t[i] = 1.0;
    // The old buffer can go at once instead of being retired, because the hold keeps calculations
    // out until the function returns.
    kvd_disposeptr(x->table);
    x->table = t;
    x->size = n;
    return 0;
}

void *table_class() {
    return fixture_class("fixture", "table", sizeof(TableFunctor), as_method(table_new), as_method(table_free),
                         [](void *c) {
                             kvd_class_addmethod(c, as_method(table_eval64), "evalfloat64", A_CANT, 0);
                             add_attr(c, "size", _kvd_sym_long, offsetof(TableFunctor, size),
                                      as_setter(table_set_size));
                         });
}

// ---- a functor that evaluates another by message, and may try to change it ----

struct Nested {
    kvd_object_header ob;
    // Owned by this object and separate from Objects::table, so setters aimed at that table do not
    // change what this evaluation returns.
    void *inner;
    int64_t meddle;  // 1: try a setter on the inner functor first
};

// Kept per thread, so a test reads the outcome of the evaluation it ran itself.
thread_local kvd_err meddle_result = -1;

void *nested_class();
void *nested_new() {
    auto *x = static_cast<Nested *>(kvd_object_alloc(nested_class()));
    if (x) x->inner = kvd_object_new(S("kvd_functor_fixture_table"));
    return x;
}
void nested_free(Nested *x) { kvd_object_free(x->inner); }

double nested_eval64(Nested *x, long, const double *) {
    // The thread holds the guard for the running evaluation, so the setter has to be refused;
    // waiting would mean waiting for itself.
    if (x->meddle) meddle_result = set_attr(x->inner, "size", {L(5)});
    zav_atom rv;
    // A message that writes no answer leaves -2 here, which fails the check for at least 1.0.
    // eval_message uses -3 the same way.
    atom_setfloat(&rv, -2);
    kvd_object_method_typed(x->inner, _kvd_sym_eval, 0, nullptr, &rv);  // nested shared hold
    return atom_getfloat(&rv);
}

void *nested_class() {
    return fixture_class("fixture", "nested", sizeof(Nested), as_method(nested_new), as_method(nested_free),
                         [](void *c) { kvd_class_addmethod(c, as_method(nested_eval64), "evalfloat64", A_CANT, 0); });
}

double eval_message(void *o) {
    zav_atom rv;
    atom_setfloat(&rv, -3);
    kvd_object_method_typed(o, _kvd_sym_eval, 0, nullptr, &rv);
    return atom_getfloat(&rv);
}

struct Objects {
    void *table, *nested;
    Objects() {
        initialize();
        // nested_new creates its table by class name, so this class has to be registered before
        // the first nested object is made.
        table_class();
        nested_class();
        table = kvd_object_new(S("kvd_functor_fixture_table"));
        nested = kvd_object_new(S("kvd_functor_fixture_nested"));
    }
    ~Objects() {
        kvd_object_free(nested);
        kvd_object_free(table);
    }
};

TEST(FunctorGuard, SettersCalculationsAndNestedCalculationsNeverOverlap) {
    Objects o;
    ASSERT_TRUE(o.table && o.nested);
    kvd_functor_interface *tfi = interface_of_object(o.table);
    kvd_functor_interface *nfi = interface_of_object(o.nested);
    std::atomic<long> bad{0}, evaluations{0};
    std::atomic<bool> stop{false};

    auto check = [&](double v) {
        evaluations++;
        // The negated comparison also counts NaN as bad, along with the -1 of a half-changed
        // table.
        if (!(v >= 1.0)) bad++;
    };
    // A calculation: a shared hold, workers that hold it again and evaluate through the
    // interface, and the calling thread evaluating too.
    auto calculation = [&] {
        for (int round = 0; round < 40; round++) {
            SharedHold hold;
            std::vector<std::thread> workers;
            for (int w = 0; w < 2; w++)
                workers.emplace_back([&] {
                    // A setter may already be waiting at this point. The hold must still be
                    // granted, because the outer one is not released until this worker has been
                    // joined.
                    SharedHold piece;
                    for (int i = 0; i < 50; i++) {
                        check(tfi->evalfloat64(o.table, 0, nullptr));
                        check(nfi->evalfloat64(o.nested, 0, nullptr));
                    }
                });
            for (int i = 0; i < 50; i++) check(tfi->evalfloat64(o.table, 0, nullptr));
            for (std::thread &t : workers) t.join();
        }
    };
    auto evaluator = [&] {
        while (!stop) check(eval_message(o.nested));
    };
    std::atomic<long> setter_errors{0};
    auto setter = [&](int seed) {
        for (int i = 0; i < 300; i++) {
            // Sizes stay within 1 to 64: seed 1 with i = 2 gives 1 + 65 % 64 = 2. Odd steps set
            // the attribute directly and even ones send "setattr", so both routes meet the guard.
            const int64_t n = 1 + (seed * 31 + i * 17) % 64;
            if (i % 2 ? set_attr(o.table, "size", {L(n)}) : send_list(o.table, "setattr", {kvdsupport::Y("size"), L(n)}))
                setter_errors++;
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; i++) threads.emplace_back(calculation);
    std::thread e1(evaluator), e2(evaluator);
    for (int i = 0; i < 2; i++) threads.emplace_back(setter, i);
    for (std::thread &t : threads) t.join();
    // Set only after the calculations and setters are joined, so the evaluators compete with them
    // for the whole run.
    stop = true;
    e1.join();
    e2.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(setter_errors.load(), 0);
    // A round makes 2 * 50 * 2 evaluations on its workers and 50 on its own thread, 250 in all.
    // Going above the total of 30000 takes at least one more from the evaluators.
    EXPECT_GT(evaluations.load(), 3 * 40 * 250);
}

TEST(FunctorGuard, SetterInsideAnEvaluationAnswersErrorAndChangesNothing) {
    Objects o;
    auto *nested = static_cast<Nested *>(o.nested);
    void *inner = nested->inner;
    auto *t = static_cast<TableFunctor *>(inner);
    nested->meddle = 1;
    // The nested evaluation returns this size, so 3.0 below shows that the attempt to set 5 had no
    // effect.
    ASSERT_EQ(set_attr(inner, "size", {L(3)}), 0);

    meddle_result = -1;
    EXPECT_EQ(eval_message(o.nested), 3.0);
    EXPECT_EQ(meddle_result, KVD_ERR_GENERIC);
    EXPECT_EQ(t->size, 3);

    // On a worker of a calculation, and through "setattr".
    std::thread worker([&] {
        SharedHold piece;
        // The variable is thread-local, so the worker resets and checks its own copy.
        meddle_result = -1;
        EXPECT_EQ(interface_of_object(o.nested)->evalfloat64(o.nested, 0, nullptr), 3.0);
        EXPECT_EQ(meddle_result, KVD_ERR_GENERIC);
        EXPECT_EQ(send_list(inner, "setattr", {kvdsupport::Y("size"), L(9)}), KVD_ERR_GENERIC);
    });
    worker.join();
    EXPECT_EQ(t->size, 3);

    // Outside any calculation the same setter works; inside a setter it re-enters.
    EXPECT_EQ(set_attr(inner, "size", {L(4)}), 0);
    {
        // The setter and the evaluation below run on the thread that already has this hold;
        // without re-entry they would wait for it forever or be refused.
        SetterHold outer;
        ASSERT_TRUE(outer);
        EXPECT_EQ(set_attr(inner, "size", {L(6)}), 0);
        EXPECT_EQ(eval_message(inner), 6.0);  // a setter may evaluate
    }
    EXPECT_EQ(t->size, 6);
}

TEST(FunctorGuard, WaitingSetterNeverBlocksANestedCalculation) {
    Objects o;
    std::atomic<bool> set_done{false};
    kvd_functor_guard_enter_shared();  // the outer calculation
    std::thread setter([&] {
        set_attr(o.table, "size", {L(2)});
        set_done = true;
    });
    // The pause only makes it likely that the setter is queued before the worker asks. The checks
    // hold either way, since the setter cannot finish during the shared hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the setter is waiting now
    double v = 0;
    std::thread worker([&] {
        SharedHold piece;  // must get in: the outer calculation waits for it
        v = eval_message(o.table);
    });
    worker.join();
    EXPECT_GE(v, 1.0);
    EXPECT_FALSE(set_done.load());
    // Has to come before setter.join(), which could not return while this thread keeps its shared
    // hold.
    kvd_functor_guard_leave_shared();
    setter.join();
    EXPECT_TRUE(set_done.load());
}

// ---- seeded builds and retired tables ----

constexpr int kDraws = 4096;

std::vector<long> seeded_sequence(int64_t seed) {
    // Covers the seeding and all the draws. If it were released between them, another build could
    // reseed the generator and change the rest of the sequence.
    kvd::RandBuild hold;
    kvd_rand_setseed(seed);
    std::vector<long> v(kDraws);
    for (long &d : v) d = kvd_rand();
    return v;
}

TEST(FunctorBuildLock, DrawsOfOtherThreadsStayOutOfASeededBuild) {
    initialize();
    const std::vector<long> want = seeded_sequence(-1138);
    std::atomic<bool> stop{false};
    // Draws without a RandBuild of its own, so the hold must keep out plain draws as well as other
    // builds. One foreign draw inside a sequence would upset the whole-vector comparison.
    std::thread noise([&] {
        while (!stop) kvd_rand();
    });
    std::thread other_builds([&] {
        while (!stop) seeded_sequence(99);
    });
    for (int i = 0; i < 20; i++) EXPECT_EQ(seeded_sequence(-1138), want) << i;
    stop = true;
    noise.join();
    other_builds.join();
}

// A lazy table per coordinate count, built inside the evaluation and replaced when the count
// changes; the replaced one is retired.
struct Dir {
    // The coordinate count the table was built for. A Dir is filled before it is published and
    // left unchanged afterwards, so evaluations read it without the build lock.
    long count;
    double v[KVD_FUNCTOR_MAXDIMS];
};
std::atomic<long> dirs_built{0}, dirs_freed{0};
void free_dir(void *p) {
    dirs_freed++;
    kvd_disposeptr(p);
}

struct Lazy {
    kvd_object_header ob;
    std::atomic<Dir *> dir;
};

void *lazy_class();
// Nothing sets dir here, yet lazy_eval64 and lazy_free both test it for null, so they depend on
// the allocation being zeroed.
void *lazy_new() { return kvd_object_alloc(lazy_class()); }
void lazy_free(Lazy *x) {
    if (Dir *d = x->dir.exchange(nullptr)) free_dir(d);
}

double lazy_eval64(Lazy *x, long count, const double *) {
    if (count < 1 || count > KVD_FUNCTOR_MAXDIMS) return 0;
    Dir *d = x->dir.load(std::memory_order_acquire);
    if (!d || d->count != count) {
        kvd::RandBuild hold;  // one build at a time, and its draws whole
        // Looks again under the lock, because another thread may have built the table for this
        // count while this one waited.
        d = x->dir.load(std::memory_order_acquire);
        if (!d || d->count != count) {
            auto *nd = static_cast<Dir *>(kvd_newptr(sizeof(Dir)));
            nd->count = count;
            kvd_rand_setseed(7);
            for (long i = 0; i < count; i++) {
                kvd_rand();
                // Each of the count entries holds count, so the sum is its square: 3 coordinates
                // give 9.
                nd->v[i] = double(count);
            }
            dirs_built++;
            // The release half makes the filled entries visible to the acquire loads above. The
            // exchange hands each old pointer to one builder, so it is retired once.
            Dir *old = x->dir.exchange(nd, std::memory_order_acq_rel);
            if (old) kvd::functor::retire(old, free_dir);
            // Another thread may replace this table before the sum below is done. It is then
            // retired rather than freed, and stays readable while this evaluation is under the
            // guard.
            d = nd;
        }
    }
    double s = 0;
    for (long i = 0; i < d->count; i++) s += d->v[i];
    return s;
}

void *lazy_class() {
    return fixture_class("fixture", "lazy", sizeof(Lazy), as_method(lazy_new), as_method(lazy_free),
                         [](void *c) { kvd_class_addmethod(c, as_method(lazy_eval64), "evalfloat64", A_CANT, 0); });
}

TEST(FunctorGuard, ReplacedLazyTablesAreFreedOnceAfterTheirReaders) {
    initialize();
    lazy_class();
    void *o = kvd_object_new(S("kvd_functor_fixture_lazy"));
    ASSERT_NE(o, nullptr);
    dirs_built = 0;
    dirs_freed = 0;
    std::atomic<long> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; t++)
        threads.emplace_back([&, t] {
            zav_atom args[3] = {kvdsupport::F(0), kvdsupport::F(0), kvdsupport::F(0)};
            for (int i = 0; i < 400; i++) {
                // Neighbouring threads ask for 2 and 3 coordinates at the same step, and each
                // thread alternates, so the table keeps being replaced.
                const long n = 2 + (i + t) % 2;
                zav_atom rv;
                kvd_object_method_typed(o, _kvd_sym_eval, n, args, &rv);
                if (atom_getfloat(&rv) != double(n * n)) bad++;
            }
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(dirs_built.load(), 1);
    EXPECT_EQ(dirs_freed.load(), dirs_built.load() - 1);  // all but the one in use
    kvd_object_free(o);
    EXPECT_EQ(dirs_freed.load(), dirs_built.load());
}

TEST(FunctorGuard, RetireFreesWhenNoCalculationHoldsTheGuard) {
    initialize();
    // Static, so count_free can use it without a capture; it therefore needs the reset below when
    // the test is repeated in one process.
    static std::atomic<int> freed{0};
    auto count_free = [](void *p) {
        freed++;
        kvd_disposeptr(p);
    };
    freed = 0;
    kvd::functor::retire(kvd_newptr(8), count_free);
    EXPECT_EQ(freed.load(), 1);
    {
        SharedHold outer;
        {
            SharedHold inner;
            kvd::functor::retire(kvd_newptr(8), count_free);
        }
        EXPECT_EQ(freed.load(), 1);  // still inside a calculation
    }
    EXPECT_EQ(freed.load(), 2);
    {
        SetterHold hold;
        kvd::functor::retire(kvd_newptr(8), count_free);
        // A setter's hold excludes calculations, so retire frees at once here too.
        EXPECT_EQ(freed.load(), 3);
    }
    kvd::functor::retire(nullptr, count_free);
    EXPECT_EQ(freed.load(), 3);
}

}  // namespace
