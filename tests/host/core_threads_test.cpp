// The object half from several threads at once: symbols, classes, allocation, registration.
#include <atomic>
#include <thread>

#include "core_testutil.h"

using namespace coretest;

namespace {

// Uses the object library from several threads at once and checks that nothing is lost or left
// behind. Each probe object points to an atomic counter on the test's stack, and both of its
// methods add to it, so calls made on different threads can be totalled. One test runs the full
// cycle from creation to free on a few contested names, the other calls a method while a second
// thread adds methods to the same class. Totals are read only after the threads are joined.
struct Counter {
    zav_object ob;
    std::atomic<long> *hits;
};

void *counter_notify(Counter *c, zav_symbol *, zav_symbol *, void *, void *) {
    c->hits->fetch_add(1);
    return nullptr;
}

void *counter_bump(Counter *c, long n) {
    c->hits->fetch_add(n);
    return nullptr;
}

TEST(CoreThreads, ConcurrentSymbolsRegistrationAndAllocation) {
    constexpr int kThreads = 8, kRounds = 300;
    zav_class *c = class_new("threaded_counter", nullptr, nullptr, sizeof(Counter), nullptr, 0);
    class_addmethod(c, ZAV_METHOD(counter_notify), "notify", A_CANT, 0);
    class_addmethod(c, ZAV_METHOD(counter_bump), "bump", A_CANT, 0);
    class_register(S("thread_space"), c);
    std::atomic<long> hits{0};
    // Sized in advance so that threads write without a lock, each in its own range: thread 2 in
    // round 5 writes slot 2 * 300 + 5 = 605.
    std::vector<zav_symbol *> first(kThreads * kRounds);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            zav_symbol *ns = gensym("thread_space");
            for (int i = 0; i < kRounds; i++) {
                // Every thread interns the same texts.
                first[size_t(t * kRounds + i)] = gensym(("shared_" + std::to_string(i)).c_str());
                symbol_unique();
                zav_class *found = class_findbyname(ns, gensym("threaded_counter"));
                auto *o = static_cast<Counter *>(object_new(ns, gensym("threaded_counter")));
                if (!o || found != c) {
                    ADD_FAILURE() << "lookup or allocation failed";
                    return;
                }
                // Must come before the attach, since another thread may notify this object through
                // the shared name as soon as it is attached.
                o->hits = &hits;
                // Sixteen names for eight threads make collisions likely; round 17 uses name_1
                // again.
                zav_symbol *name = gensym(("name_" + std::to_string(i % 16)).c_str());
                // The holder may belong to another thread that frees it at any moment, so it is
                // only compared and never followed.
                void *holder = object_register(ns, name, o);
                object_attach(ns, name, o);
                object_method(o, gensym("bump"), 1);
                if (holder == o) {
                    object_notify(o, gensym("changed"), nullptr);
                }
                void *scratch = sysmem_newptr(64);
                zav_hashtab *h = hashtab_new(0);
                hashtab_store(h, name, o);
                hashtab_chuck(h);
                sysmem_freeptr(scratch);
                object_detach(ns, name, o);
                object_free(o);
            }
        });
    }
    for (auto &th : threads) th.join();
    for (int t = 1; t < kThreads; t++)
        for (int i = 0; i < kRounds; i++) ASSERT_EQ(first[size_t(t * kRounds + i)], first[size_t(i)]);
    // The bumps alone give 8 * 300 = 2400. Notifications add a number that depends on timing, so
    // only the lower bound can be checked.
    EXPECT_GE(hits.load(), long(kThreads * kRounds));
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(object_findregistered(S("thread_space"), gensym(("name_" + std::to_string(i)).c_str())), nullptr);
}

TEST(CoreThreads, MethodsAddedWhileOthersDispatch) {
    zav_class *c = class_new("threaded_growing", nullptr, nullptr, sizeof(Counter), nullptr, 0);
    class_addmethod(c, ZAV_METHOD(counter_bump), "bump", A_CANT, 0);
    std::atomic<long> hits{0};
    auto *o = static_cast<Counter *>(object_alloc(c));
    o->hits = &hits;
    std::atomic<bool> done{false};
    std::thread adder([&] {
        for (int i = 0; i < 500; i++)
            class_addmethod(c, ZAV_METHOD(counter_bump), ("grown_" + std::to_string(i)).c_str(), A_CANT, 0);
        // Set after the last method is added, so the loop below keeps dispatching while the class
        // grows.
        done = true;
    });
    long calls = 0;
    zav_symbol *bump = gensym("bump");
    while (!done) {
        object_method(o, bump, 1);
        calls++;
    }
    adder.join();
    // If the adder finishes first, calls may be 0 and the comparison still holds.
    EXPECT_EQ(hits.load(), calls);
    // The last name added reaches the same function as "bump", so it adds exactly one.
    object_method(o, gensym("grown_499"), 1);
    EXPECT_EQ(hits.load(), calls + 1);
    object_free(o);
}

}  // namespace
