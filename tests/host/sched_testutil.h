// Helpers for the scheduler tests: run a lambda as the scheduler thread, and a fixture that leaves
// the main queue empty around each test.
#pragma once

#include <gtest/gtest.h>

#include "zav.h"

namespace schedtest {

template <class F>
void on_scheduler(F f) {
    zav_run_as_scheduler(
        [](void *p) -> void * {
            (*static_cast<F *>(p))();
            return nullptr;
        },
        &f);
}

// Which of the host's threads a callback ran on.
struct ThreadSeen {
    long main = -1, timer = -1, inpoll = -1;
    void take() {
        main = systhread_ismainthread();
        timer = systhread_istimerthread();
        inpoll = sched_isinpoll();
    }
};

class SchedTest : public ::testing::Test {
protected:
    void SetUp() override { zav_run_main_queue(); }
    void TearDown() override { EXPECT_EQ(zav_run_main_queue(), 0) << "test left items queued"; }
};

}  // namespace schedtest
