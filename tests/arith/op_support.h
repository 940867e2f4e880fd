// Shared fixture of the element-wise operator tests: matrices made and filled by cell, lists that
// do not own them, and the calculation run by name with parallel processing off or split.
#ifndef KVD_TEST_OP_SUPPORT_H
#define KVD_TEST_OP_SUPPORT_H

#include <gtest/gtest.h>

#include <string.h>

#include <initializer_list>
#include <optional>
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
#include "support/operators.h"

namespace arithtest {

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
        parallel_.emplace();
        set_split(GetParam());
        op_ = static_cast<kvd_op *>(kvd_object_new(gensym("kvd_op")));
        ASSERT_NE(op_, nullptr);
    }
    void TearDown() override {
        for (kvd_matrix *m : made_) kvd_object_free(m);
        kvd_object_free(op_);
        parallel_.reset();
    }

    static void set_split(bool split) { kvdsupport::ParallelSettings::split(split); }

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
        return kvdsupport::matrix_calc(op, {in0, in1}, {out});
    }

    kvd_op *op_ = nullptr;

  private:
    std::vector<kvd_matrix *> made_;
    std::optional<kvdsupport::ParallelSettings> parallel_;
};

inline std::string split_name(const ::testing::TestParamInfo<bool> &info) {
    return info.param ? "Split" : "Single";
}

}  // namespace arithtest

#endif
