// The task and worker classes: worker counts, execution on the three pools, messages, attributes
// and the benchmark report.
#include <atomic>
#include <set>
#include <string>
#include <utility>

#include "kvd_error.h"
#include "kvd_object.h"
#include "parallel/parallel_support.h"

namespace paralleltest {
namespace {

// The fixture adds nothing to ParallelTest; its own name groups these tests. They build tasks
// around record_run, execute them, and then read either the Runs record or the fields of the task
// and its workers.
class ParallelTask : public ParallelTest {};

// The label followed by a time printed as digits, a point and six digits.
bool is_time_line(const std::string &text, const std::string &label) {
    // A text shorter than the label compares unequal instead of throwing, so the substr below
    // starts within the text.
    if (text.compare(0, label.size(), label) != 0) return false;
    const std::string t = text.substr(label.size());
    const size_t point = t.find('.');
    // For "12.345678" the size is 9 and the point is at 2, so 9 - 2 - 1 = 6 digits follow and it
    // passes. ".345678" fails because a digit must come before the point.
    if (point == std::string::npos || point == 0 || t.size() - point - 1 != 6) return false;
    // find() gave only the first point, so a second one fails here as a non-digit, as do a sign or
    // a trailing blank.
    for (size_t i = 0; i < t.size(); i++)
        if (i != point && (t[i] < '0' || t[i] > '9')) return false;
    return true;
}

struct Runs {
    // Guards seen, since workers on several threads push into it at once.
    std::mutex m;
    std::vector<std::pair<long, std::thread::id>> seen;
};

// The data pointer given to parallel_task_new arrives here as w->data and must be a Runs that
// outlives every execution of the task.
long record_run(parallel_worker *w) {
    auto *r = static_cast<Runs *>(w->data);
    std::lock_guard<std::mutex> g(r->m);
    r->seen.push_back({w->id, std::this_thread::get_id()});
    return 0;
}

TEST_F(ParallelTask, WorkerCountFollowsTheRequest) {
    // Requests of 0 or less mean one worker per processor, at most 8: 4 processors give 4, 16 give
    // 8. A positive request ignores the processor count and is only cut at 8, so 12 becomes 8.
    const long cpus = std::min(parallel_processorcount(), 8L);
    const std::pair<long, long> cases[] = {{0, cpus}, {-2, cpus}, {1, 1}, {3, 3}, {8, 8}, {12, 8}};
    for (auto [request, expected] : cases) {
        SCOPED_TRACE(request);
        // With null data this task may be built but not executed, because record_run would
        // dereference the null.
        parallel_task *t = parallel_task_new(nullptr, record_run, request);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->workercount, expected);
        ASSERT_EQ(linklist_getsize(t->workers), expected);
        for (long i = 0; i < expected; i++) {
            auto *w = static_cast<parallel_worker *>(linklist_getindex(t->workers, i));
            EXPECT_EQ(w->id, i);
            EXPECT_EQ(w->task, t);
        }
        EXPECT_EQ(t->priority, 0);
        EXPECT_EQ(t->iteration, 0);
        object_free(t);
    }
    EXPECT_EQ(parallel_task_new(nullptr, nullptr, 2), nullptr);
    EXPECT_EQ(parallel_worker_new(nullptr, record_run, nullptr), nullptr);
}

TEST_F(ParallelTask, ExecuteRunsEveryWorkerOnceOnEachPool) {
    for (unsigned char priority : {0, 4, 8, 5}) {
        SCOPED_TRACE(int(priority));
        Runs runs;
        parallel_task *t = parallel_task_new(&runs, record_run, 5);
        ASSERT_NE(t, nullptr);
        t->priority = priority;
        for (int round = 0; round < 3; round++) {
            // No lock is taken: execute returns only when its workers are done, so nothing else
            // touches seen between rounds.
            runs.seen.clear();
            EXPECT_EQ(parallel_task_execute(t), 0);
            std::set<long> ids;
            for (auto &[id, thread] : runs.seen) {
                ids.insert(id);
                // With five workers the ids are 0 to 4. The last one runs on the thread that
                // called execute, the others on pool threads.
                if (id == 4)
                    EXPECT_EQ(thread, std::this_thread::get_id());
                else
                    EXPECT_NE(thread, std::this_thread::get_id());
            }
            // Both counts are needed: runs of 0, 1, 2, 3, 3 would give five entries but only four
            // different ids.
            EXPECT_EQ(runs.seen.size(), 5u);
            EXPECT_EQ(ids.size(), 5u);
        }
        object_free(t);
    }
}

TEST_F(ParallelTask, OneWorkerRunsOnTheCallingThreadAlone) {
    Runs runs;
    parallel_task *t = parallel_task_new(&runs, record_run, 1);
    parallel_task_execute(t);
    ASSERT_EQ(runs.seen.size(), 1u);
    // Worker 0 is also the last worker here, so it falls to the caller.
    EXPECT_EQ(runs.seen[0].second, std::this_thread::get_id());
    object_free(t);
}

TEST_F(ParallelTask, TasksExecutingAtOnceOnOnePoolAllComplete) {
    constexpr int kThreads = 3, kRounds = 30;
    // Atomic because three threads may raise it; it is judged once, after the joins.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; i++)
        threads.emplace_back([&] {
            // Each thread has its own record and task, so the pool is all they share. An execute
            // that returned on another task's completion would leave fewer than 4 entries.
            Runs runs;
            parallel_task *t = parallel_task_new(&runs, record_run, 4);
            for (int round = 0; round < kRounds; round++) {
                {
                    // The inner block releases the mutex before execute. Holding it longer would
                    // block record_run, which locks the same mutex, partly on this very thread.
                    std::lock_guard<std::mutex> g(runs.m);
                    runs.seen.clear();
                }
                parallel_task_execute(t);
                std::lock_guard<std::mutex> g(runs.m);
                if (runs.seen.size() != 4) wrong++;
            }
            object_free(t);
        });
    for (auto &th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ParallelTask, MessagesReachTaskAndWorkers) {
    parallel_task *t = parallel_task_new(nullptr, record_run, 3);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(object_classname(t), gensym("parallel_task"));
    EXPECT_EQ(class_findbyname(gensym("nobox"), gensym("parallel_task")), object_class(t));
    EXPECT_NE(class_findbyname(gensym("nobox"), gensym("parallel_worker")), nullptr);

    int marker = 0;
    // One message to the task must also reach the workers, which keep their own data pointers.
    kvd_object_method(t, gensym("data"), &marker);
    kvd_object_method(t, gensym("cancel"));
    EXPECT_EQ(t->data, &marker);
    EXPECT_EQ(t->cancel, 1);
    for (long i = 0; i < 3; i++)
        EXPECT_EQ(static_cast<parallel_worker *>(linklist_getindex(t->workers, i))->data, &marker);

    EXPECT_EQ(object_attr_setlong(t, gensym("priority"), 8), 0);
    EXPECT_EQ(t->priority, 8);
    EXPECT_EQ(object_attr_getlong(t, gensym("iteration")), 0);
    auto *w = linklist_getindex(t->workers, 2);
    EXPECT_EQ(object_attr_getlong(w, gensym("id")), 2);
    object_free(t);
}

TEST_F(ParallelTask, TimesAreRecordedOnlyWhenBenchmarking) {
    Runs runs;
    parallel_task *t = parallel_task_new(&runs, record_run, 3);
    parallel_task_execute(t);
    // Exact comparison is right, as a run without benchmarking leaves the initial zeros untouched.
    EXPECT_EQ(t->begintime, 0.0);
    EXPECT_EQ(t->endtime, 0.0);

    object_attr_setlong(t, gensym("benchmark"), 1);
    parallel_task_execute(t);
    EXPECT_GT(t->begintime, 0.0);
    EXPECT_GE(t->endtime, t->begintime);
    for (long i = 0; i < 3; i++) {
        auto *w = static_cast<parallel_worker *>(linklist_getindex(t->workers, i));
        // Each worker's interval must lie inside the task's. Equality is allowed because very
        // short work may begin and end on the same clock reading.
        EXPECT_GE(w->begintime, t->begintime);
        EXPECT_GE(w->endtime, w->begintime);
        EXPECT_LE(w->endtime, t->endtime);
    }
    object_free(t);
}

TEST_F(ParallelTask, BenchmarkReportListsEveryWorker) {
    Runs runs;
    parallel_task *t = parallel_task_new(&runs, record_run, 3);
    t->benchmark = 1;
    parallel_task_execute(t);
    // A worker taken out of the list is reported and skipped.
    void *gone = linklist_getindex(t->workers, 2);
    // Chucking removes the worker without freeing it, so the test frees it below. The report still
    // counts three workers.
    linklist_chuckindex(t->workers, 2);

    ConsoleCapture console;
    parallel_task_benchprint(t);
    auto texts = console.texts();
    // Three heading lines, the total, one line for each of three workers and the average make 8.
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts[0], "PARALLEL BENCH");
    EXPECT_EQ(texts[1], "PROCESSOR COUNT: " + std::to_string(parallel_processorcount()));
    EXPECT_EQ(texts[2], "WORKER COUNT: 3");
    EXPECT_TRUE(is_time_line(texts[3], "TOTAL TASK TIME:  "));
    EXPECT_TRUE(is_time_line(texts[4], "WORKER[0] TIME:  "));
    EXPECT_TRUE(is_time_line(texts[5], "WORKER[1] TIME:  "));
    EXPECT_EQ(texts[6], "error trying to print worker[2]");
    EXPECT_TRUE(is_time_line(texts[7], "AVERAGE WORKER TIME: "));
    object_free(gone);
    object_free(t);
}

}  // namespace
}  // namespace paralleltest
