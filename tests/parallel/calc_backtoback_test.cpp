// Many small splits in a row, from two threads at once: the hand-off between the calling thread and
// the pool's threads loses no piece and runs none twice, whichever thread gets the pool.
#include <atomic>
#include <thread>

#include "parallel/parallel_support.h"

namespace paralleltest {
namespace {

class ParallelBackToBack : public ParallelTest {};

std::atomic<long> g_pool_pieces{0};

// Adds 1 to every cell of its piece (one char plane); the cells show how often each was computed.
void bump(void *, long, long *dim, long, kvd_matrix_info *info, char *data, kvd_parallel_piece *piece) {
    if (piece->worker_index < piece->worker_count - 1) g_pool_pieces++;
    for (long y = 0; y < dim[1]; y++)
        for (long x = 0; x < dim[0]; x++) data[y * info->dimstride[1] + x * info->dimstride[0]]++;
}

TEST_F(ParallelBackToBack, HundredThousandSmallSplitsFromTwoThreads) {
    kvd_parallel_threads_set(8);
    kvd_parallel_thresh_set(1);
    constexpr long kSplits = 50000;  // on each thread
    struct Lane {
        kvd_matrix_info info = make_info(1, 1, {4, 11});
        std::vector<char> cells = std::vector<char>(size_t(info.size), 0);
        long wrong = 0;
    } lanes[2];
    auto run = [&](Lane &lane) {
        for (long i = 0; i < kSplits; i++) {
            kvd_parallel_ndim_simplecalc1(KVD_PARALLEL_CALC(bump), nullptr, 2, lane.info.dim, 1, &lane.info,
                                          lane.cells.data(), 0);
            // Each cell computed exactly once by this calculation: a lost or doubled piece shows.
            for (long y = 0; y < 11; y++)
                for (long x = 0; x < 4; x++) {
                    char &c = lane.cells[size_t(y * lane.info.dimstride[1] + x)];
                    lane.wrong += c != 1;
                    c = 0;
                }
        }
    };
    std::thread other(run, std::ref(lanes[1]));
    run(lanes[0]);
    other.join();
    EXPECT_EQ(lanes[0].wrong, 0);
    EXPECT_EQ(lanes[1].wrong, 0);
    EXPECT_GT(g_pool_pieces.load(), 0) << "pieces ran on the pool's threads";
}

}  // namespace
}  // namespace paralleltest
