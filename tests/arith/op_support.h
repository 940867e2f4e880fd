// Shared fixture of the element-wise operator tests: matrices made and filled by cell, lists that
// do not own them, and the calculation run by name with parallel processing off or split.
#ifndef KVD_TEST_OP_SUPPORT_H
#define KVD_TEST_OP_SUPPORT_H

#include <gtest/gtest.h>

#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "kvd_linklist.h"
#include "kvd_matrix.h"
#include "kvd_object.h"
#include "kvd_op.h"
#include "kvd_parallel.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"
#include "support/matrices.h"

namespace kvdtest {

using kvdsupport::new_matrix;

// Cell (x, y, z) plane p of a matrix, in the matrix's own strides.
template <class T> T &at(kvd_matrix *m, long x, long y = 0, long p = 0, long z = 0) {
    const kvd_matrix_info &in = m->info;
    return *reinterpret_cast<T *>(m->data + x * in.dimstride[0] + y * in.dimstride[1] +
                                  z * in.dimstride[2] + p * (long)sizeof(T));
}

// Fills every element with f(x, y, p) over the first two dimensions (all slices of further ones).
template <class T, class F> void fill(kvd_matrix *m, F f) {
    const kvd_matrix_info &in = m->info;
    const long depth = in.dimcount > 2 ? in.dim[2] : 1;
    for (long z = 0; z < depth; z++)
        for (long y = 0; y < in.dim[1]; y++)
            for (long x = 0; x < in.dim[0]; x++)
                for (long p = 0; p < in.planecount; p++) at<T>(m, x, y, p, z) = (T)f(x, y, p);
}

inline std::vector<char> bytes(kvd_matrix *m) { return {m->data, m->data + m->info.size}; }

class OpFixture : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        initialize();
        on_ = _kvd_parallel;
        threads_ = _kvd_parallelthreads;
        thresh_ = _kvd_parallelthresh;
        set_split(GetParam());
        op_ = static_cast<kvd_op *>(kvd_object_new(gensym("kvd_op")));
        ASSERT_NE(op_, nullptr);
    }
    void TearDown() override {
        for (kvd_matrix *m : made_) kvd_object_free(m);
        kvd_object_free(op_);
        kvd_parallel_enable_set(on_);
        kvd_parallel_threads_set(threads_);
        kvd_parallel_thresh_set(thresh_);
    }

    // Split: every region of two rows or more goes over 3 workers.
    static void set_split(bool split) {
        kvd_parallel_enable_set(split);
        kvd_parallel_threads_set(3);
        kvd_parallel_thresh_set(1);
    }

    kvd_matrix *matrix(zav_symbol *type, long planes, std::initializer_list<long> dims,
                       long flags = 0) {
        kvd_matrix *m = new_matrix(type, planes, dims, flags);
        EXPECT_NE(m, nullptr);
        made_.push_back(m);
        return m;
    }

    void set_ops(std::initializer_list<const char *> names) {
        std::vector<zav_symbol *> s;
        for (const char *n : names) s.push_back(gensym(n));
        ASSERT_EQ(object_attr_setsym_array(op_, gensym("op"), (long)s.size(), s.data()), 0);
    }

    // "matrix_calc" by name with lists that do not own the matrices.
    kvd_err calc(void *in0, void *in1, void *out) { return calc_with(op_, in0, in1, out); }

    static kvd_err calc_with(kvd_op *op, void *in0, void *in1, void *out) {
        kvd_linklist *ins = kvd_linklist_new(), *outs = kvd_linklist_new();
        linklist_flags(ins, ZAV_OBEX_NOT_OWNED);
        linklist_flags(outs, ZAV_OBEX_NOT_OWNED);
        if (in0) linklist_append(ins, in0);
        if (in1) linklist_append(ins, in1);
        if (out) linklist_append(outs, out);
        kvd_err e = (kvd_err)(intptr_t)kvd_object_method(op, _kvd_sym_matrix_calc, ins, outs);
        kvd_object_free(ins);
        kvd_object_free(outs);
        return e;
    }

    kvd_op *op_ = nullptr;

  private:
    std::vector<kvd_matrix *> made_;
    long on_ = 0, threads_ = 0, thresh_ = 0;
};

inline std::string split_name(const ::testing::TestParamInfo<bool> &info) {
    return info.param ? "Split" : "Single";
}

}  // namespace kvdtest

#endif
