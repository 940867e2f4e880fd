// The set of live objects behind object_valid and object_free: exact for many objects freed in
// any order, and for objects that stay while other threads make and free theirs.
#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "core_testutil.h"

using namespace coretest;

namespace {

TEST(CoreLiveSet, ManyObjectsAreValidExactlyUntilFreedInAnyOrder) {
    zav_class *c = fresh_class("liveset_many");
    std::vector<void *> objects(20000);
    for (void *&o : objects) {
        o = object_alloc(c);
        ASSERT_NE(o, nullptr);
    }
    std::shuffle(objects.begin(), objects.end(), std::mt19937(7));
    // Freed in three rounds; after each, every object answers for itself.
    const size_t rounds[] = {objects.size() / 3, objects.size() * 2 / 3, objects.size()};
    size_t freed = 0;
    for (size_t end : rounds) {
        for (; freed < end; freed++) ASSERT_EQ(object_free(objects[freed]), ZAV_ERR_NONE);
        size_t wrong = 0;
        for (size_t i = 0; i < objects.size(); i++)
            if (bool(object_valid(objects[i])) != (i >= freed)) wrong++;
        EXPECT_EQ(wrong, 0u) << "after freeing " << freed;
    }
    long local = 0;
    void *plain = sysmem_newptr(64);
    for (void *foreign : {static_cast<void *>(&local), plain}) {
        EXPECT_FALSE(object_valid(foreign));
        EXPECT_EQ(object_free(foreign), ZAV_ERR_INVALID_PTR);
    }
    sysmem_freeptr(plain);
    EXPECT_EQ(class_free(c), ZAV_ERR_NONE);
}

TEST(CoreLiveSet, ObjectsStayValidWhileOtherThreadsMakeAndFreeTheirs) {
    zav_class *c = fresh_class("liveset_threads");
    std::vector<void *> stable(2000);
    for (void *&o : stable) o = object_alloc(c);
    std::atomic<bool> stop{false};
    std::atomic<long> misses{0};
    std::vector<std::thread> threads;
    // Makers grow and shrink every part of the set, moving the stable objects' neighbours.
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&] {
            std::vector<void *> mine;
            for (int round = 0; round < 40; round++) {
                for (int i = 0; i < 500; i++) mine.push_back(object_alloc(c));
                for (void *o : mine) object_free(o);
                mine.clear();
            }
        });
    }
    for (int t = 0; t < 2; t++) {
        threads.emplace_back([&] {
            while (!stop.load())
                for (void *o : stable)
                    if (!object_valid(o)) misses.fetch_add(1);
        });
    }
    for (int t = 0; t < 4; t++) threads[size_t(t)].join();
    stop.store(true);
    for (size_t t = 4; t < threads.size(); t++) threads[t].join();
    EXPECT_EQ(misses.load(), 0);
    for (void *o : stable) EXPECT_EQ(object_free(o), ZAV_ERR_NONE);
    EXPECT_EQ(class_free(c), ZAV_ERR_NONE);
}

}  // namespace
