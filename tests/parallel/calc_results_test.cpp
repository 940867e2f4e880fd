// Results of split calculations: equal to single runs, right under concurrent callers, and safe
// when a piece calls back into the calculator or changes the worker count.
#include <string.h>

#include <atomic>
#include <chrono>
#include <random>

#include "parallel/parallel_support.h"

namespace paralleltest {
namespace {

class ParallelResults : public ParallelTest {};

// Strides are in bytes, so the address is worked out on char before the cast. The result points to
// plane 0 of the cell, and the caller indexes the other planes.
float *cell(char *base, const kvd_matrix_info *in, long x, long y, long z) {
    return reinterpret_cast<float *>(base + x * in->dimstride[0] + y * in->dimstride[1] +
                                     z * in->dimstride[2]);
}

// out = 3 a + b + 0.5 per element, over up to 3 dimensions of float32.
void triple(void *, long dimcount, long *dim, long planecount, kvd_matrix_info *ia, char *a,
            kvd_matrix_info *ib, char *b, kvd_matrix_info *io, char *o, kvd_parallel_piece *) {
    // With two dimensions dim[2] is not consulted; the loop runs once with z = 0, so the third
    // stride adds nothing.
    const long depth = dimcount > 2 ? dim[2] : 1;
    for (long z = 0; z < depth; z++)
        for (long y = 0; y < dim[1]; y++)
            for (long x = 0; x < dim[0]; x++)
                for (long p = 0; p < planecount; p++)
                    cell(o, io, x, y, z)[p] =
                        3.0f * cell(a, ia, x, y, z)[p] + cell(b, ib, x, y, z)[p] + 0.5f;
}

// Inputs and output share one record. The output starts as 0x5a and triple writes only cells, so
// comparing whole buffers also catches writes into row padding: 37 cells of 12 bytes take 444,
// padded to 448, and the last 4 bytes of each row must stay 0x5a.
struct Three {
    kvd_matrix_info info;
    std::vector<char> a, b, out;

    // info must stay declared before the buffers, as members are built in declaration order and
    // the buffers take their size from it.
    explicit Three(std::vector<long> dims, long planes = 3, unsigned seed = 1)
        : info(make_info(4, planes, dims)), a(info.size), b(info.size), out(info.size, 0x5a) {
        // A fixed seed gives two objects of the same shape identical inputs, which lets the split
        // and the single run be compared.
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-100.0f, 100.0f);
        for (size_t i = 0; i + 4 <= a.size(); i += 4) {
            float x = u(rng), y = u(rng);
            memcpy(&a[i], &x, 4);
            memcpy(&b[i], &y, 4);
        }
    }
    void run() {
        long dim[KVD_MATRIX_MAXDIMCOUNT];
        memcpy(dim, info.dim, sizeof dim);
        kvd_parallel_ndim_simplecalc3(KVD_PARALLEL_CALC(triple), nullptr, info.dimcount, dim,
                                      info.planecount, &info, a.data(), &info, b.data(), &info,
                                      out.data(), 0, 0, 0);
    }
    // Calls triple directly over the whole region, without the calculator, for an independent
    // reference. It works on a copy with a fresh 0x5a output, so it may be called before or after
    // run and leaves this object unchanged.
    std::vector<char> expected() const {
        std::vector<char> e(info.size, 0x5a);
        Three copy = *this;
        copy.out = e;
        long dim[KVD_MATRIX_MAXDIMCOUNT];
        memcpy(dim, info.dim, sizeof dim);
        kvd_parallel_piece piece{};
        triple(nullptr, info.dimcount, dim, info.planecount, &copy.info, copy.a.data(), &copy.info,
               copy.b.data(), &copy.info, copy.out.data(), &piece);
        return copy.out;
    }
};

TEST_F(ParallelResults, SplitRunsAreBitIdenticalToSingleRuns) {
    // The shapes include row counts below the worker count, such as 2 rows for 8 workers, and
    // three-dimensional regions, where the rows of dimension 1 are still what is divided.
    const std::vector<long> shapes[] = {{37, 53}, {5, 3, 17}, {1, 100}, {100, 2}, {64, 9, 2}};
    kvd_parallel_thresh_set(1);
    for (long workers : {2L, 3L, 8L}) {
        kvd_parallel_threads_set(workers);
        for (const auto &dims : shapes) {
            SCOPED_TRACE(testing::Message() << workers << " workers, " << dims.size() << " dims, "
                                            << dims[0] << " x " << dims[1]);
            Three split(dims);
            split.run();
            // Switched off only for the reference run; it must be on again before the next shape,
            // or that one would not be split.
            kvd_parallel_enable_set(0);
            Three single(dims);
            single.run();
            kvd_parallel_enable_set(1);
            EXPECT_EQ(split.out, single.out);
            EXPECT_EQ(split.out, split.expected());
        }
    }
}

TEST_F(ParallelResults, ConcurrentCallersAllGetRightResults) {
    kvd_parallel_threads_set(8);
    kvd_parallel_thresh_set(1);
    constexpr int kThreads = 4, kRounds = 40;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([t, &wrong] {
            // Each thread has its own seed, 100 to 103, and so its own inputs; results mixed up
            // between callers would not match.
            Three m({48, 40}, 2, 100 + t);
            const std::vector<char> expected = m.expected();
            for (int round = 0; round < kRounds; round++) {
                // Wipes the previous round's correct result, so a piece that is skipped in this
                // round shows.
                std::fill(m.out.begin(), m.out.end(), 0x5a);
                m.run();
                if (m.out != expected) wrong++;
            }
        });
    for (auto &th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A piece that runs a calculation of its own: the inner one cannot share the busy task.
struct Nested {
    std::atomic<long> inner_single{0}, inner_calls{0};
};

void nested_inner(void *data, long, long *, long, kvd_matrix_info *, char *, kvd_parallel_piece *piece) {
    auto *n = static_cast<Nested *>(data);
    n->inner_calls++;
    // A worker count of 1 in the piece record is how a calculation function can tell that its run
    // was not split.
    if (piece->worker_count == 1) n->inner_single++;
}

void nested_outer(void *data, long, long *, long, kvd_matrix_info *, char *, kvd_parallel_piece *) {
    // 256 cells in 16 rows are well over the threshold of 1, so size is no reason for this inner
    // calculation to stay single. The buffer is local because several outer pieces run at once.
    kvd_matrix_info inner = make_info(1, 1, {16, 16});
    std::vector<char> buf(inner.size);
    kvd_parallel_ndim_simplecalc1(KVD_PARALLEL_CALC(nested_inner), data, 2, inner.dim, 1, &inner,
                                  buf.data(), 0);
}

TEST_F(ParallelResults, PieceCallingTheCalculatorRunsItsWorkSingle) {
    kvd_parallel_threads_set(4);
    kvd_parallel_thresh_set(1);
    kvd_matrix_info info = make_info(1, 1, {8, 8});
    std::vector<char> buf(info.size);
    Nested n;
    kvd_parallel_ndim_simplecalc1(KVD_PARALLEL_CALC(nested_outer), &n, 2, info.dim, 1, &info,
                                  buf.data(), 0);
    // 8 rows over 4 workers give 4 outer pieces of 2 rows, each starting one inner calculation.
    // Inner runs split four ways would give 16 calls instead.
    EXPECT_EQ(n.inner_calls.load(), 4);
    EXPECT_EQ(n.inner_single.load(), 4);
}

void change_count_inside(void *, long, long *, long, kvd_matrix_info *, char *,
                         kvd_parallel_piece *piece) {
    // Only one piece makes the change. 6 rows over 3 workers leave worker 0 with 2 rows, so its
    // function does get called.
    if (piece->worker_index == 0) kvd_parallel_threads_set(2);
}

TEST_F(ParallelResults, WorkerCountChangedInsideAPieceTakesEffectAtTheNextSplit) {
    kvd_parallel_threads_set(3);
    kvd_parallel_thresh_set(1);
    kvd_matrix_info info = make_info(1, 1, {4, 6});
    std::vector<char> buf(info.size);
    kvd_parallel_ndim_simplecalc1(KVD_PARALLEL_CALC(change_count_inside), nullptr, 2, info.dim, 1,
                                  &info, buf.data(), 0);
    // The setting itself changes at once; the next calculation shows that it is also used.
    EXPECT_EQ(_kvd_parallelthreads, 2);
    Recorder r;
    r.base = buf.data();
    kvd_parallel_ndim_simplecalc1(KVD_PARALLEL_CALC(Recorder::calc), &r, 2, info.dim, 1, &info,
                                  buf.data(), 0);
    EXPECT_EQ(r.sorted().size(), 2u);
}

struct Slow {
    std::atomic<int> started{0}, finished{0};
};

void slow_piece(void *data, long, long *, long, kvd_matrix_info *, char *, kvd_parallel_piece *) {
    auto *s = static_cast<Slow *>(data);
    s->started++;
    // Keeps the pieces busy long enough for the main thread to change the worker count while the
    // split is still running.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    s->finished++;
}

TEST_F(ParallelResults, WorkerCountChangeWaitsForARunningSplit) {
    kvd_parallel_threads_set(4);
    kvd_parallel_thresh_set(1);
    // 8 rows give each of the 4 workers 2 rows, so all four pieces run and finished can reach 4.
    kvd_matrix_info info = make_info(1, 1, {4, 8});
    std::vector<char> buf(info.size);
    Slow s;
    std::thread calc([&] {
        kvd_parallel_ndim_simplecalc1(KVD_PARALLEL_CALC(slow_piece), &s, 2, info.dim, 1, &info,
                                      buf.data(), 0);
    });
    while (s.started.load() == 0) std::this_thread::yield();
    kvd_parallel_threads_set(2);
    // Read before the join on purpose: after it the count would be 4 even if the setter had not
    // waited.
    EXPECT_EQ(s.finished.load(), 4) << "the task was dropped while its pieces ran";
    EXPECT_EQ(_kvd_parallel_task, nullptr);
    calc.join();
}

}  // namespace
}  // namespace paralleltest
