// What the calculator and the task classes share inside the library.
#ifndef KVD_MATRIX_PARALLEL_INTERNAL_H
#define KVD_MATRIX_PARALLEL_INTERNAL_H

#include "kvd_parallel.h"

namespace kvd_parallel_detail {

// Registers parallel_task and parallel_worker in "nobox" and sets up the three pools.
kvd_err parallel_init();

// Depth of split work on this thread: the calling thread while it runs a split calculation, a pool
// thread while it runs a piece. Nonzero means waiting for the calculator would wait for itself.
int &inside_split();

struct InsideSplit {
    InsideSplit() { ++inside_split(); }
    ~InsideSplit() { --inside_split(); }
    InsideSplit(const InsideSplit &) = delete;
    InsideSplit &operator=(const InsideSplit &) = delete;
};

}  // namespace kvd_parallel_detail

#endif
