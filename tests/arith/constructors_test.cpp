// Every class of the arithmetic answers its new function with an object, starting the library
// first when it has not started yet. Each case needs a process in which nothing has started it.
#include <gtest/gtest.h>

#include <string>

#include "kvd_la.h"
#include "kvd_object.h"
#include "kvd_op.h"
#include "kvd_op_fn.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"

namespace {

struct Case {
    const char *name;
    void *(*make)();
};

const Case kCases[] = {
    {"op", [] { return (void *)kvd_op_new(); }},
    {"op_fn", [] { return (void *)kvd_op_fn_object_new(gensym("t_record"), 2); }},
    {"la_mult", [] { return (void *)kvd_la_mult_new(); }},
    {"la_uppertri", [] { return (void *)kvd_la_uppertri_new(); }},
    {"la_trace", [] { return (void *)kvd_la_trace_new(); }},
    {"la_diagproduct", [] { return (void *)kvd_la_diagproduct_new(); }},
    {"la_determinant", [] { return (void *)kvd_la_determinant_new(); }},
    {"la_inverse", [] { return (void *)kvd_la_inverse_new(); }},
};

class FirstObject : public ::testing::TestWithParam<Case> {};

TEST_P(FirstObject, StartsTheLibraryAndAnswersAnObject) {
    if (_kvd_initialized) GTEST_SKIP() << "the library already started in this process";
    void *o = GetParam().make();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(_kvd_initialized, 1);
    EXPECT_NE(_kvd_sym_matrix_calc, nullptr);
    kvd_object_free(o);
}

INSTANTIATE_TEST_SUITE_P(, FirstObject, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

}  // namespace
