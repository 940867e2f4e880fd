// What the calculator and the task classes share inside the library.
#ifndef KVD_MATRIX_PARALLEL_INTERNAL_H
#define KVD_MATRIX_PARALLEL_INTERNAL_H

#include "kvd_parallel.h"

namespace kvd_parallel_detail {

// Registers parallel_task and parallel_worker in "nobox" and sets up the three pools.
kvd_err parallel_init();

// Stores data and proc in the task and in each of its workers, then executes it: what
// parallel_task_data, parallel_task_workerproc and parallel_task_execute do in turn, with one
// reading of the worker list instead of three. The task's list holds at most 8 workers.
kvd_err parallel_task_run(parallel_task *task, void *data, parallel_workerproc_fn proc);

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
