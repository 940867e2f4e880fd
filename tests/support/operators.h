// Matrix-operator test helpers shared by the test programs: the parallel settings kept and given
// back, and "matrix_calc" by name with lists that do not own their matrices.
#ifndef KVD_TEST_SUPPORT_OPERATORS_H
#define KVD_TEST_SUPPORT_OPERATORS_H

#include <initializer_list>

#include "kvd_linklist.h"
#include "kvd_object.h"
#include "kvd_parallel.h"
#include "kvd_symbols.h"

namespace kvdsupport {

// Keeps the calculator's settings from its making (after start-up) and gives them back.
class ParallelSettings {
  public:
    ParallelSettings()
        : on_(_kvd_parallel), threads_(_kvd_parallelthreads), thresh_(_kvd_parallelthresh) {}
    ~ParallelSettings() {
        kvd_parallel_enable_set(on_);
        kvd_parallel_threads_set(threads_);
        kvd_parallel_thresh_set(thresh_);
    }
    ParallelSettings(const ParallelSettings &) = delete;
    ParallelSettings &operator=(const ParallelSettings &) = delete;

    // Split: every region of two rows or more goes over 3 workers; otherwise one run.
    static void split(bool on) {
        kvd_parallel_enable_set(on);
        kvd_parallel_threads_set(3);
        kvd_parallel_thresh_set(1);
    }

  private:
    long on_, threads_, thresh_;
};

// "matrix_calc" by name with lists of the given matrices (null ones left out).
inline kvd_err matrix_calc(void *op, std::initializer_list<void *> ins,
                           std::initializer_list<void *> outs) {
    kvd_linklist *in = kvd_linklist_new(), *out = kvd_linklist_new();
    linklist_flags(in, ZAV_OBEX_NOT_OWNED);
    linklist_flags(out, ZAV_OBEX_NOT_OWNED);
    for (void *m : ins)
        if (m) linklist_append(in, m);
    for (void *m : outs)
        if (m) linklist_append(out, m);
    kvd_err e = (kvd_err)(intptr_t)kvd_object_method(op, _kvd_sym_matrix_calc, in, out);
    kvd_object_free(in);
    kvd_object_free(out);
    return e;
}

}  // namespace kvdsupport

#endif
