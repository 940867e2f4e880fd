// The conversion operators' fixture: converters made by class name, matrices filled with random
// bytes, "matrix_calc" by name with lists that do not own the matrices, and the expected output
// of a matrix built row by row with the row kernels. Parameterised on single or split runs.
#ifndef KVD_TESTS_COLOUR_OPS_SUPPORT_H
#define KVD_TESTS_COLOUR_OPS_SUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "colour_support.h"
#include "kvd_matrix.h"
#include "kvd_object.h"
#include "kvd_parallel.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"
#include "support/matrices.h"
#include "support/operators.h"

namespace colourtest {

// A matrix's row y of slice z as bytes (dim[0] cells of its planes).
inline Bytes row_bytes(const kvd_matrix *m, long y = 0, long z = 0) {
    const kvd_matrix_info &in = m->info;
    const char *p = m->data + y * in.dimstride[1] + z * in.dimstride[2];
    return Bytes(p, p + in.dim[0] * in.planecount);
}

inline void fill_random(kvd_matrix *m, unsigned seed) {
    std::mt19937 gen(seed);
    for (long i = 0; i < m->info.size; i++) m->data[i] = char(gen());
}

class ConvFixture : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        initialize();
        parallel_.emplace();
        kvdsupport::ParallelSettings::split(GetParam());
    }
    void TearDown() override {
        for (void *o : made_) kvd_object_free(o);
        parallel_.reset();
    }

    void *converter(const std::string &cls) {
        void *x = kvd_object_new(gensym(("kvd_" + cls).c_str()));
        EXPECT_NE(x, nullptr) << cls;
        if (x) made_.push_back(x);
        return x;
    }

    kvd_matrix *matrix(const char *type, long planes, std::initializer_list<long> dims,
                       long flags = 0) {
        kvd_matrix *m = kvdsupport::new_matrix(type, planes, dims, flags);
        EXPECT_NE(m, nullptr);
        if (m) made_.push_back(m);
        return m;
    }
    kvd_matrix *random_matrix(long planes, std::initializer_list<long> dims, unsigned seed = 5) {
        kvd_matrix *m = matrix("char", planes, dims);
        if (m) fill_random(m, seed);
        return m;
    }

    // "matrix_calc" by name with one-entry lists (an absent matrix gives an empty list).
    static kvd_err calc(void *x, void *in, void *out) {
        return kvdsupport::matrix_calc(x, {in}, {out});
    }

  private:
    std::vector<void *> made_;
    std::optional<kvdsupport::ParallelSettings> parallel_;
};

inline std::string split_name(const ::testing::TestParamInfo<bool> &info) {
    return info.param ? "Split" : "Single";
}

// Each row of every slice of out is fn over the same row of in, count units.
inline void expect_rows(const kvd_matrix *in, const kvd_matrix *out, kvd_uyvy_row_fn fn,
                        long count, const std::string &what) {
    const long slices = in->info.dimcount > 2 ? in->info.dim[2] : 1;
    const long rows = in->info.dimcount > 1 ? in->info.dim[1] : 1;
    for (long z = 0; z < slices; z++)
        for (long y = 0; y < rows; y++) {
            const Bytes src = row_bytes(in, y, z);
            Bytes want(size_t(out->info.dim[0] * out->info.planecount), 0);
            fn(count, src.data(), want.data());
            ASSERT_EQ(row_bytes(out, y, z), want) << what << ", row " << y << ", slice " << z;
        }
}

}  // namespace colourtest

#endif
