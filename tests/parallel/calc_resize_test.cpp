// A matrix resized by one thread while another calculates with it: the calculation works on the
// old shape or the new one, never on freed memory (run under AddressSanitizer and
// ThreadSanitizer too).
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "kvd_linklist.h"
#include "kvd_matrix.h"
#include "kvd_attr.h"
#include "kvd_matrix_cells.h"
#include "kvd_matrix_copy.h"
#include "kvd_object.h"
#include "kvd_op.h"
#include "kvd_symbols.h"
#include "parallel_support.h"
#include "support/atoms.h"
#include "support/matrices.h"

namespace {

using kvdsupport::Freer;
using paralleltest::ParallelTest;

constexpr long kSmall[2] = {8, 2}, kLarge[2] = {400, 300};  // the large one is split over workers

// Goes through kvd_matrix_setinfo like any other caller; type and plane count stay the same, so
// only the extents change between the two shapes.
void set_shape(kvd_matrix *m, const long *dim) {
    kvd_matrix_info in = kvdsupport::shape("char", 4, {dim[0], dim[1]});
    kvd_matrix_setinfo(m, &in);
}

// Every cell of the matrix holds v or every cell holds 0 (a fresh block), in one of the two shapes.
::testing::AssertionResult consistent(kvd_matrix *m, unsigned char v) {
    kvd_matrix_info in;
    kvd_matrix_getinfo(m, &in);
    // The matrix may be resized at any moment, so the cells are examined in a private copy and the
    // matrix's own data pointer is never read here.
    kvd_matrix *copy = kvd_matrix_new(&in);
    Freer f{copy};
    if (!copy || kvd_matrix_frommatrix(copy, m, nullptr) != KVD_ERR_NONE) return ::testing::AssertionFailure() << "no copy";
    const bool small = in.dim[0] == kSmall[0] && in.dim[1] == kSmall[1];
    const bool large = in.dim[0] == kLarge[0] && in.dim[1] == kLarge[1];
    if (!small && !large) return ::testing::AssertionFailure() << "shape " << in.dim[0] << " x " << in.dim[1];
    const auto *d = reinterpret_cast<unsigned char *>(copy->data);
    // The first byte decides which of the two fills is expected; every other byte must then match
    // it, so a half-written result fails even if it holds only v and 0.
    const unsigned char first = d[0];
    if (first != v && first != 0) return ::testing::AssertionFailure() << "cell " << int(first);
    // The inner loop counts bytes, 4 char planes per cell, and rows are found through the copy's
    // own stride, so row padding is not compared.
    for (long y = 0; y < in.dim[1]; y++)
        for (long x = 0; x < in.dim[0] * 4; x++)
            if (d[y * copy->info.dimstride[1] + x] != first)
                return ::testing::AssertionFailure() << "mixed cells at " << x << ", " << y;
    return ::testing::AssertionSuccess();
}

class CalcWhileResizing : public ParallelTest {
  protected:
    void SetUp() override {
        ParallelTest::SetUp();
        kvd_parallel_threads_set(4);
        a = kvdsupport::new_matrix("char", 4, {kLarge[0], kLarge[1]});
        b = kvdsupport::new_matrix("char", 4, {kLarge[0], kLarge[1]});
        x = kvdsupport::new_matrix("char", 4, {kSmall[0], kSmall[1]});
        // Constant inputs make the sum 3 in every cell, whatever shape the output has.
        std::memset(a->data, 1, size_t(a->info.size));
        std::memset(b->data, 2, size_t(b->info.size));
    }
    void TearDown() override {
        for (void *m : {a, b, x}) kvd_object_free(m);
        ParallelTest::TearDown();
    }
    // Runs calc `rounds` times while another thread switches x between the two shapes.
    void race(int rounds, const std::function<void()> &calc) {
        std::atomic<bool> done{false};
        std::thread resizer([&] {
            // x starts small, so step 0 makes it large, step 1 small again, and so on until done
            // is set.
            for (int i = 0; !done.load(); i++) set_shape(x, i % 2 ? kSmall : kLarge);
        });
        for (int i = 0; i < rounds; i++) calc();
        // The flag must be set before the join, or the resizer would never end. The join comes
        // before the return because the thread uses the local flag, and because x is freed in
        // TearDown.
        done = true;
        resizer.join();
    }
    kvd_matrix *a = nullptr, *b = nullptr, *x = nullptr;
};

TEST_F(CalcWhileResizing, OperatorWritesTheOldShapeOrTheNew) {
    kvd_linklist *ins = kvd_linklist_new(), *outs = kvd_linklist_new();
    // The lists must not own the matrices: f1 and f2 free the lists at the end of the test, and
    // TearDown frees a, b and x afterwards.
    linklist_flags(ins, ZAV_OBEX_NOT_OWNED);
    linklist_flags(outs, ZAV_OBEX_NOT_OWNED);
    linklist_append(ins, a);
    linklist_append(ins, b);
    linklist_append(outs, x);
    void *op = kvd_object_new(gensym("kvd_op"));
    kvd_attr_setsym(op, gensym("op"), gensym("+"));
    Freer f1{ins}, f2{outs}, f3{op};
    race(150, [&] {
        EXPECT_EQ(intptr_t(kvd_object_method(op, _kvd_sym_matrix_calc, ins, outs)), 0);
        // The resizer keeps running here, so x may already have a fresh block of zeros; consistent
        // accepts that as well as the sum 1 + 2.
        EXPECT_TRUE(consistent(x, 3));
    });
}

TEST_F(CalcWhileResizing, MatrixOpCopiesAndFillsKeepTheirStorage) {
    // y is never resized, so in the copies between x and y only one side changes shape.
    kvd_matrix *y = kvdsupport::new_matrix("char", 4, {kLarge[0], kLarge[1]});
    Freer f{y};
    race(100, [&] {
        zav_atom args[] = {kvdsupport::Y("+"), kvdsupport::L(1)};
        // Only the return codes are checked, since the resizer may replace the contents of x
        // between any two calls.
        EXPECT_EQ(kvd_matrix_op(x, gensym("op"), 2, args), 0);
        EXPECT_EQ(kvd_matrix_frommatrix(y, x, nullptr), 0);
        EXPECT_EQ(kvd_matrix_frommatrix(x, a, nullptr), 0);
        zav_atom seven = kvdsupport::L(7);
        EXPECT_EQ(kvd_matrix_setall(x, gensym("setall"), 1, &seven), 0);
        // Cell (7, 1) is the last one of the 8 x 2 shape, so the position is valid in both shapes.
        zav_atom cell[] = {kvdsupport::L(7), kvdsupport::L(1), kvdsupport::Y("val"), kvdsupport::L(9)};
        EXPECT_EQ(kvd_matrix_setcell(x, gensym("setcell"), 4, cell), 0);
    });
}

}  // namespace
