// The choice between a single and a split run, the shape of the pieces and the debug lines.
#include <string>

#include "parallel/parallel_support.h"

namespace paralleltest {
namespace {

class ParallelSplit : public ParallelTest {};

// The base must be set before the run, because Recorder::calc subtracts it to get each piece's
// data offset. Calls add up when a recorder is used again, so tests that count them use a new one.
long run_recorded(Recorder &r, kvd_matrix_info &info, std::vector<char> &buf, long flags = 0) {
    r.base = buf.data();
    return kvd_parallel_ndim_simplecalc1(KVD_PARALLEL_CALC(Recorder::calc), &r, info.dimcount,
                                         info.dim, info.planecount, &info, buf.data(), flags);
}

TEST_F(ParallelSplit, TenRowsOverFourWorkersGiveTwoTwoTwoFour) {
    kvd_parallel_threads_set(4);
    kvd_parallel_thresh_set(1);
    kvd_matrix_info info = make_info(1, 1, {5, 10});
    std::vector<char> buf(info.size);
    Recorder r;
    run_recorded(r, info, buf);

    auto calls = r.sorted();
    ASSERT_EQ(calls.size(), 4u);
    // Each worker gets 10 / 4 = 2 rows and the last one also takes the remainder, 10 - 3 * 2 = 4.
    // A piece starts at its index times 2.
    const long rows[] = {2, 2, 2, 4}, starts[] = {0, 2, 4, 6};
    for (long i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].worker_index, i);
        EXPECT_EQ(calls[i].worker_count, 4);
        EXPECT_EQ(calls[i].rows, rows[i]);
        EXPECT_EQ(calls[i].start_row, starts[i]);
        EXPECT_EQ(calls[i].dim1, rows[i]);
        EXPECT_EQ(calls[i].info_dim1, rows[i]);
        // Rows of 5 bytes are padded to 16, so the last piece starts at 6 * 16 = 96 bytes.
        EXPECT_EQ(calls[i].data_offset, starts[i] * info.dimstride[1]);
        EXPECT_NE(calls[i].info, &info) << "each piece gets its own copy of the record";
    }
    EXPECT_EQ(calls[3].thread, std::this_thread::get_id()) << "the last piece is the caller's";
    for (long i = 0; i < 3; i++) EXPECT_NE(calls[i].thread, std::this_thread::get_id());
    EXPECT_EQ(info.dim[1], 10) << "the caller's record is left alone";
}

// 3 / 8 is 0 rows per worker, so seven pieces are empty and their function is not called, while
// the last takes all 3 rows.
TEST_F(ParallelSplit, ThreeRowsOverEightWorkersRunOnlyTheLastPiece) {
    kvd_parallel_threads_set(8);
    kvd_parallel_thresh_set(1);
    kvd_parallel_debug_set(1);
    kvd_matrix_info info = make_info(1, 1, {4, 3});
    std::vector<char> buf(info.size);
    Recorder r;
    // Has to exist before the run, since the debug lines are posted during it.
    ConsoleCapture console;
    run_recorded(r, info, buf);
    kvd_parallel_debug_set(0);

    auto calls = r.sorted();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].worker_index, 7);
    EXPECT_EQ(calls[0].rows, 3);
    EXPECT_EQ(calls[0].start_row, 0);
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());

    // Every worker reports, the empty ones too; the pool threads post in any order.
    auto texts = console.texts();
    std::sort(texts.begin(), texts.end());
    std::vector<std::string> expected;
    for (int i = 0; i < 7; i++) expected.push_back("wid " + std::to_string(i) + ", dim 0, offset 0");
    expected.push_back("wid 7, dim 3, offset 0");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(texts, expected);
}

TEST_F(ParallelSplit, SingleRunPostsOneDebugLine) {
    kvd_parallel_enable_set(0);
    kvd_parallel_debug_set(1);
    kvd_matrix_info info = make_info(1, 1, {200, 200});
    std::vector<char> buf(info.size);
    Recorder r;
    ConsoleCapture console;
    run_recorded(r, info, buf);
    kvd_parallel_debug_set(0);
    EXPECT_EQ(console.texts(), std::vector<std::string>{"parallel single"});
    auto calls = r.sorted();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].info, &info) << "a single run passes the caller's own record";
    EXPECT_EQ(calls[0].rows, 200);
    EXPECT_EQ(calls[0].worker_count, 1);
}

// One row of the table below: the switch, the extents, the raw threshold and whether a split is
// expected.
struct SplitCase {
    const char *name;
    long on;
    std::vector<long> dims;
    long thresh;
    bool split;
};

TEST_F(ParallelSplit, SplitsOnlyLargeRegionsOfTwoRowsOrMore) {
    // The threshold is compared with the cell count of the whole region and is inclusive: 500 * 2
    // = 1000 splits at 1000 but not at 1001. Size alone is not enough, as 100000 cells in a single
    // row stay single.
    const SplitCase cases[] = {
        {"cells equal to the threshold", 1, {500, 2}, 1000, true},
        {"one cell below the threshold", 1, {500, 2}, 1001, false},
        {"a single row", 1, {100000, 1}, 10, false},
        {"one dimension", 1, {100000}, 10, false},
        {"parallel processing off", 0, {500, 500}, 10, false},
        {"three dimensions", 1, {10, 10, 10}, 1000, true},
        {"threshold 0 counts as 1", 1, {1, 2}, 0, true},
    };
    kvd_parallel_threads_set(4);
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.name);
        kvd_parallel_enable_set(c.on);
        // The setter would turn 0 into 1 before the calculator saw it; the raw write tests how the
        // calculator itself treats 0.
        set_thresh_raw(c.thresh);
        kvd_matrix_info info = make_info(1, 1, c.dims);
        std::vector<char> buf(info.size);
        Recorder r;
        run_recorded(r, info, buf);
        auto calls = r.sorted();
        ASSERT_FALSE(calls.empty());
        // The worker count is checked, not the number of calls: 2 rows over 4 workers give 2 / 4 =
        // 0 rows each, so only the last piece is called although the run was split.
        EXPECT_EQ(calls.back().worker_count, c.split ? 4 : 1);
    }
}

TEST_F(ParallelSplit, WholeMatrixFlagKeepsDataAndExtentInEveryPiece) {
    kvd_parallel_threads_set(3);
    kvd_parallel_thresh_set(1);
    kvd_matrix_info info = make_info(4, 2, {7, 9});
    std::vector<char> buf(info.size);
    Recorder r;
    // With this flag the data pointer is not moved to the piece's first row and the record keeps
    // all 9 rows, so a function has to find its rows from the start in the piece record.
    run_recorded(r, info, buf, KVD_PARALLEL_IO_WHOLE);
    auto calls = r.sorted();
    ASSERT_EQ(calls.size(), 3u);
    for (const PieceCall &c : calls) {
        EXPECT_EQ(c.data_offset, 0);
        EXPECT_EQ(c.info_dim1, 9);
        EXPECT_EQ(c.dim1, c.rows) << "the region's own extents are still the piece's";
    }
}

TEST_F(ParallelSplit, SharedTaskIsMadeOnceAndDroppedByAWorkerCountChange) {
    kvd_parallel_threads_set(3);
    kvd_parallel_thresh_set(1);
    kvd_matrix_info info = make_info(1, 1, {4, 6});
    std::vector<char> buf(info.size);
    Recorder r;
    EXPECT_EQ(_kvd_parallel_task, nullptr);
    run_recorded(r, info, buf);
    // The task is created by the first split and not by the setter, as the null check before the
    // run shows.
    void *first = _kvd_parallel_task;
    ASSERT_NE(first, nullptr);
    run_recorded(r, info, buf);
    // The pointers are compared while the task is still alive; after the count changes, first must
    // not be used any more.
    EXPECT_EQ(_kvd_parallel_task, first);
    EXPECT_EQ(static_cast<parallel_task *>(first)->workercount, 3);

    kvd_parallel_threads_set(2);
    EXPECT_EQ(_kvd_parallel_task, nullptr);
    Recorder r2;
    run_recorded(r2, info, buf);
    EXPECT_EQ(r2.sorted().size(), 2u);
}

// Thread counts are held to 0 to 8, the threshold to at least 1, and the two switches become 1 for
// any nonzero value, negative ones included.
TEST_F(ParallelSplit, SettingsAreClamped) {
    kvd_parallel_threads_set(12);
    EXPECT_EQ(_kvd_parallelthreads, 8);
    kvd_parallel_threads_set(-3);
    EXPECT_EQ(_kvd_parallelthreads, 0);
    kvd_parallel_thresh_set(0);
    EXPECT_EQ(_kvd_parallelthresh, 1);
    kvd_parallel_thresh_set(-7);
    EXPECT_EQ(_kvd_parallelthresh, 1);
    kvd_parallel_enable_set(5);
    EXPECT_EQ(_kvd_parallel, 1);
    kvd_parallel_debug_set(-1);
    EXPECT_EQ(_kvd_paralleldebug, 1);
    kvd_parallel_debug_set(0);
}

TEST_F(ParallelSplit, ZeroThreadsMeansTheProcessorCountAtMostEight) {
    kvd_parallel_threads_set(0);
    kvd_parallel_thresh_set(1);
    // 64 rows leave work for every worker up to the maximum of 8, with 8 rows each in that case.
    kvd_matrix_info info = make_info(1, 1, {2, 64});
    std::vector<char> buf(info.size);
    Recorder r;
    run_recorded(r, info, buf);
    auto calls = r.sorted();
    ASSERT_FALSE(calls.empty());
    // Calls are sorted by worker index, so the last entry belongs to the highest worker. On a
    // single processor the expected count is 1, which a single run reports too.
    EXPECT_EQ(calls.back().worker_count, std::min(parallel_processorcount(), 8L));
}

}  // namespace
}  // namespace paralleltest
