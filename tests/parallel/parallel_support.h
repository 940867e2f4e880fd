// Shared fixture of the calculator tests: the library started, the settings restored after each
// test, and a calculation function that records every piece it is handed.
#ifndef KVD_TEST_PARALLEL_SUPPORT_H
#define KVD_TEST_PARALLEL_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "kvd_parallel.h"
#include "kvd_startup.h"
#include "support/console.h"

namespace paralleltest {

using kvdsupport::ConsoleCapture;

class ParallelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        initialize();
        kvd_parallel_utils_init();
        on_ = _kvd_parallel;
        threads_ = _kvd_parallelthreads;
        thresh_ = _kvd_parallelthresh;
        debug_ = _kvd_paralleldebug;
        kvd_parallel_enable_set(1);
        kvd_parallel_debug_set(0);
        kvd_parallel_threads_set(threads_);  // every test starts without a shared task
    }
    void TearDown() override {
        kvd_parallel_enable_set(on_);
        kvd_parallel_threads_set(threads_);
        kvd_parallel_thresh_set(thresh_);
        kvd_parallel_debug_set(debug_);
    }

    // Bypasses the setter's clamping, as a direct write by other code would.
    static void set_thresh_raw(long v) { __atomic_store_n(&_kvd_parallelthresh, v, __ATOMIC_RELAXED); }

  private:
    long on_ = 0, threads_ = 0, thresh_ = 0, debug_ = 0;
};

// A packed matrix record of the given type size, planes and extents (rows padded to 16 bytes
// unless tight).
inline kvd_matrix_info make_info(long elsize, long planes, std::vector<long> dims,
                                 bool tight = false) {
    kvd_matrix_info in{};
    in.type = gensym(elsize == 1 ? "char" : elsize == 8 ? "float64" : "float32");
    in.planecount = planes;
    in.dimcount = (long)dims.size();
    for (long &d : in.dim) d = 1;
    long stride = planes * elsize;
    for (size_t i = 0; i < dims.size(); i++) {
        in.dim[i] = dims[i];
        in.dimstride[i] = stride;
        stride *= dims[i];
        if (i == 0 && !tight) stride = (stride + 15) / 16 * 16;
    }
    in.size = stride;
    return in;
}

struct PieceCall {
    long worker_index, worker_count;
    long start_row, rows;          // from the piece record
    long dim1, info_dim1;          // the extents handed over and the info copy's dim[1]
    long data_offset;              // bytes from the matrix's first cell
    const kvd_matrix_info *info;
    std::thread::id thread;
};

// One-matrix calculation function that records its calls; data is the Recorder.
struct Recorder {
    std::mutex m;
    std::vector<PieceCall> calls;
    const char *base = nullptr;

    std::vector<PieceCall> sorted() {
        std::lock_guard<std::mutex> g(m);
        auto v = calls;
        std::sort(v.begin(), v.end(),
                  [](const PieceCall &a, const PieceCall &b) { return a.worker_index < b.worker_index; });
        return v;
    }

    static void calc(void *data, long, long *dim, long, kvd_matrix_info *info, char *d,
                     kvd_parallel_piece *piece) {
        auto *r = static_cast<Recorder *>(data);
        std::lock_guard<std::mutex> g(r->m);
        r->calls.push_back({piece->worker_index, piece->worker_count, piece->start[1],
                            piece->extent[1], dim[1], info->dim[1], (long)(d - r->base), info,
                            std::this_thread::get_id()});
    }
};

}  // namespace paralleltest

#endif
