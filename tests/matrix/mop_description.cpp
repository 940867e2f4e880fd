// The operator I/O description: entry names, growing and shrinking, copies, the functions that
// set every entry, and the hand-over to the operator's calculation.
#include <string>
#include <vector>

#include "kvd_mop.h"
#include "matrix_support.h"

using namespace matrixtest;

namespace {

// Descriptions are built with a number of inputs and outputs, changed, and then checked for
// agreement between their counts, their lists and the names of their entries. names() flattens a
// list into strings, so one comparison covers order, numbering and length. Allocation failures are
// forced during adding and construction to show what state is left behind. Later tests cover
// lookup, removal, copying and the calls that set every entry at once. The last one sends
// "matrix_calc" with a small operator class that stores the two lists it receives.
std::vector<std::string> names(kvd_linklist *list) {
    std::vector<std::string> out;
    for (long i = 0; i < kvd_linklist_getsize(list); i++)
        out.push_back(static_cast<kvd_mop_io *>(kvd_linklist_getindex(list, i))->ioname->s_name);
    return out;
}

using Names = std::vector<std::string>;

// Creates the description by class name, the way a client would; the construction failure test
// calls kvd_mop_new directly instead.
kvd_mop *new_mop(long in, long out) {
    return static_cast<kvd_mop *>(kvd_object_new(S("kvd_mop"), in, out));
}

TEST_F(MatrixTest, EntriesAreNamedInOrder) {
    kvd_mop *x = new_mop(2, 3);
    ASSERT_NE(x, nullptr);
    Freer f{x};
    // The first entry has no number and the second is numbered 2, so there is never an "in1".
    EXPECT_EQ(names(x->inputlist), (Names{"in", "in2"}));
    EXPECT_EQ(names(x->outputlist), (Names{"out", "out2", "out3"}));
    EXPECT_EQ(x->caninplace, 1);
    EXPECT_EQ(x->adapt, 1);
    EXPECT_EQ(x->outputmode, 1);
    EXPECT_EQ(object_attr_getlong(x, S("inputcount")), 2);
    EXPECT_EQ(object_attr_getlong(x, S("outputcount")), 3);
}

TEST_F(MatrixTest, EntryDefaults) {
    kvd_mop_io *io = kvd_mop_io_new();
    ASSERT_NE(io, nullptr);
    Freer f{io};
    EXPECT_EQ(io->ioname, S("io"));
    // Room for more than the four default types, so the returned count shows how many there are
    // and not how many fit.
    zav_symbol *types[16] = {};
    EXPECT_EQ(object_attr_getsym_array(io, S("types"), 16, types), 4);
    EXPECT_EQ(types[0], S("char"));
    EXPECT_EQ(types[3], S("float64"));
    EXPECT_EQ(object_attr_getlong(io, S("mindimcount")), 1);
    EXPECT_EQ(object_attr_getlong(io, S("maxdimcount")), 32);
    EXPECT_EQ(object_attr_getlong(io, S("minplanecount")), 1);
    EXPECT_EQ(object_attr_getlong(io, S("maxplanecount")), 32);
    EXPECT_EQ(object_attr_getlong(io, S("dimlink")), 1);
    EXPECT_EQ(io->matrix, nullptr);
    EXPECT_EQ(io->ioproc, nullptr);
}

TEST_F(MatrixTest, AddingEntriesContinuesTheNumbering) {
    // Starting at 1 and adding 2 gives 3 entries. Starting at -1 and adding 3 also gives 3,
    // because the -1 is not added to. Adding 0 changes nothing.
    struct {
        long start;
        long add;
        long wantcount;
        Names want;
    } cases[] = {
        {1, 2, 3, {"in", "in2", "in3"}},
        {-1, 3, 3, {"in", "in2", "in3"}},  // a variable number of inputs starts over
        {2, 0, 2, {"in", "in2"}},
    };
    for (auto &c : cases) {
        kvd_mop *x = new_mop(c.start, 1);
        ASSERT_NE(x, nullptr);
        Freer f{x};
        // The message answers null on success, so the effect is read from the count and the names.
        EXPECT_EQ(kvd_object_method(x, S("addinputs"), c.add), nullptr);
        EXPECT_EQ(x->inputcount, c.wantcount);
        EXPECT_EQ(names(x->inputlist), c.want);
    }
    // Outputs follow the same rule: one present and two added end at "out3".
    kvd_mop *x = new_mop(0, 1);
    ASSERT_NE(x, nullptr);
    Freer f{x};
    EXPECT_EQ(kvd_mop_addoutputs(x, 2), KVD_ERR_NONE);
    EXPECT_EQ(names(x->outputlist), (Names{"out", "out2", "out3"}));
}

TEST_F(MatrixTest, AFailedAddLeavesTheCountEqualToTheEntries) {
    kvd_mop *x = new_mop(1, 1);
    ASSERT_NE(x, nullptr);
    Freer f{x};
    // Fail somewhere after the first new entry, whichever allocations the list makes per append.
    for (long nth = 2; nth < 12; nth++) {
        // The failure is armed just before the call and switched off with 0 right after it, so
        // that it cannot hit the checks or the next round.
        zav_test_fail_allocation(nth);
        kvd_err e = kvd_mop_addinputs(x, 5);
        zav_test_fail_allocation(0);
        // The same description is used in every round, so whatever a failed round left is what the
        // next one builds on. Count and list must therefore agree after each round, not only after
        // a success.
        EXPECT_EQ(x->inputcount, kvd_linklist_getsize(x->inputlist)) << nth;
        // Once an add gets through, a later failure point would not be reached either.
        if (e == KVD_ERR_NONE) break;
        EXPECT_EQ(e, KVD_ERR_OUT_OF_MEMORY);
    }
    Names got = names(x->inputlist);
    // Numbering must have no gaps or repeats across the failed rounds: index 1 is "in2", index 2
    // is "in3".
    for (size_t i = 1; i < got.size(); i++) EXPECT_EQ(got[i], "in" + std::to_string(i + 1));
}

TEST_F(MatrixTest, ConstructionFailureAnswersNull) {
    for (long nth = 1; nth < 8; nth++) {
        zav_test_fail_allocation(nth);
        kvd_mop *x = kvd_mop_new(2, 2);
        zav_test_fail_allocation(0);
        // Either answer is accepted, since some failure points may lie beyond what construction
        // allocates. What must not appear is a description with fewer entries than asked for.
        if (x) {
            EXPECT_EQ(kvd_linklist_getsize(x->inputlist), 2);
            EXPECT_EQ(kvd_linklist_getsize(x->outputlist), 2);
            kvd_object_free(x);
        }
    }
}

TEST_F(MatrixTest, GetInputCountsFromOne) {
    kvd_mop *x = new_mop(2, 1);
    ASSERT_NE(x, nullptr);
    Freer f{x};
    // Entries count from 1 while the list counts from 0, so input 1 is list index 0. Both 0 and a
    // number past the end answer null, as does a null description.
    EXPECT_EQ(kvd_object_method(x, S("getinput"), 0), nullptr);
    EXPECT_EQ(kvd_object_method(x, S("getinput"), 1), kvd_linklist_getindex(x->inputlist, 0));
    EXPECT_EQ(kvd_mop_getinput(x, 2)->ioname, S("in2"));
    EXPECT_EQ(kvd_mop_getinput(x, 3), nullptr);
    EXPECT_EQ(kvd_mop_getoutput(x, 1)->ioname, S("out"));
    EXPECT_EQ(kvd_object_method(x, S("getoutputlist")), x->outputlist);
    EXPECT_EQ(kvd_mop_getinput(nullptr, 1), nullptr);
    EXPECT_EQ(kvd_mop_getinputlist(nullptr), nullptr);
}

TEST_F(MatrixTest, DeleteTailRemovesTheLastEntry) {
    kvd_mop *x = new_mop(3, 0);
    ASSERT_NE(x, nullptr);
    Freer f{x};
    // Count and list shrink together: from three inputs "in3" goes and the first two keep their
    // names.
    EXPECT_EQ(kvd_mop_input_deletetail(x), KVD_ERR_NONE);
    EXPECT_EQ(x->inputcount, 2);
    EXPECT_EQ(names(x->inputlist), (Names{"in", "in2"}));
    EXPECT_EQ(kvd_mop_output_deletetail(x), KVD_ERR_NONE);  // no outputs: nothing changes
    EXPECT_EQ(x->outputcount, 0);
    EXPECT_EQ(kvd_linklist_getsize(x->outputlist), 0);
}

TEST_F(MatrixTest, NewcopyCopiesEntriesAndSharesTheirMatrices) {
    kvd_matrix *m = new_matrix("char", 4, {2, 2});
    ASSERT_NE(m, nullptr);
    // Declared before the guards of both descriptions, so it is destroyed last and the matrix
    // outlives the entries that point to it.
    Freer fm{m};
    kvd_mop *x = new_mop(2, 1);
    ASSERT_NE(x, nullptr);
    Freer fx{x};
    // Just a recognisable word; the test compares it and never follows it.
    x->special = reinterpret_cast<void *>(0x77);
    x->outputmode = 3;
    kvd_mop_io *in2 = kvd_mop_getinput(x, 2);
    kvd_mop_io_matrix(in2, m);
    kvd_mop_io_ioproc(in2, kvd_mop_ioproc_copy_trunc);
    // One type in place of the default four, so a copy whose entries were merely created anew
    // would be noticed.
    zav_atom t = Y("float32");
    object_attr_setvalueof(in2, S("types"), 1, &t);

    auto *y = static_cast<kvd_mop *>(kvd_object_method(x, S("newcopy")));
    ASSERT_NE(y, nullptr);
    Freer fy{y};
    EXPECT_EQ(y->special, x->special);
    EXPECT_EQ(y->outputmode, 3);
    EXPECT_EQ(names(y->inputlist), (Names{"in", "in2"}));
    kvd_mop_io *c2 = kvd_mop_getinput(y, 2);
    // The copy has its own list and its own entries, but the matrix pointer in them is the same
    // one. Changing that matrix therefore shows through both descriptions.
    EXPECT_NE(c2, in2);
    EXPECT_EQ(c2->matrix, m);
    EXPECT_EQ(c2->ioproc, kvd_mop_ioproc_copy_trunc);
    EXPECT_EQ(c2->typecount, 1);
    EXPECT_EQ(c2->types[0], S("float32"));
    EXPECT_NE(y->inputlist, x->inputlist);
}

TEST_F(MatrixTest, NewcopyOfADescriptionMissingAnEntryFails) {
    kvd_mop *x = new_mop(1, 1);
    ASSERT_NE(x, nullptr);
    Freer f{x};
    x->inputcount = 2;  // counts one more input than the list holds
    EXPECT_EQ(kvd_mop_newcopy(x), nullptr);
    // The count is put back before the description is destroyed, so it matches its list again.
    x->inputcount = 1;
}

TEST_F(MatrixTest, SettingEveryEntry) {
    kvd_mop *x = new_mop(2, 2);
    ASSERT_NE(x, nullptr);
    Freer f{x};
    EXPECT_EQ(kvd_mop_single_type(x, S("float64")), KVD_ERR_NONE);
    EXPECT_EQ(kvd_mop_single_planecount(x, 3), KVD_ERR_NONE);
    // Indexes 0 and 1 are the inputs, 2 and 3 the outputs; the link checks below rely on this
    // order.
    kvd_mop_io *all[] = {kvd_mop_getinput(x, 1), kvd_mop_getinput(x, 2), kvd_mop_getoutput(x, 1),
                         kvd_mop_getoutput(x, 2)};
    for (kvd_mop_io *io : all) {
        EXPECT_EQ(io->typecount, 1);
        EXPECT_EQ(io->types[0], S("float64"));
        // A single plane count is stored as equal lower and upper bounds.
        EXPECT_EQ(io->minplanecount, 3);
        EXPECT_EQ(io->maxplanecount, 3);
    }
    // Sends the message to inputs and outputs alike; the 5 arrives as a pointer-sized word.
    kvd_mop_methodall(x, S("special"), 5);
    for (kvd_mop_io *io : all) EXPECT_EQ(io->special, reinterpret_cast<void *>(5));

    EXPECT_EQ(kvd_mop_input_nolink(x, 2), KVD_ERR_NONE);
    EXPECT_EQ(kvd_mop_output_nolink(x, 9), KVD_ERR_NONE);  // no such entry
    // The sum is 0 when all three links of the second input are cleared. The first input must keep
    // its own.
    EXPECT_EQ(all[1]->typelink + all[1]->dimlink + all[1]->planelink, 0);
    EXPECT_EQ(all[0]->typelink, 1);
    EXPECT_EQ(kvd_mop_single_type(nullptr, S("long")), KVD_ERR_NONE);
}

// An operator that records the lists it was handed.
struct Operator {
    kvd_object_header ob;
    void *ins, *outs;
};

kvd_err operator_calc(Operator *op, void *ins, void *outs) {
    op->ins = ins;
    op->outs = outs;
    // An error code rather than success, so the test can tell that the description passes the
    // operator's answer on.
    return KVD_ERR_MISMATCH_TYPE;
}

TEST_F(MatrixTest, MatrixCalcHandsTheListsToTheOperator) {
    // A static initialised once, so the class is registered a single time even if the test runs
    // repeatedly in one process.
    static void *cls = [] {
        void *c = kvd_class_new("mtest_operator", nullptr, nullptr, long(sizeof(Operator)), A_CANT, 0);
        kvd_class_addmethod(c, KVD_METHOD(operator_calc), "matrix_calc", A_CANT, 0);
        kvd_class_register(c);
        return c;
    }();
    auto *op = static_cast<Operator *>(kvd_object_alloc(cls));
    Freer fo{op};
    kvd_mop *x = new_mop(1, 1);
    ASSERT_NE(x, nullptr);
    Freer f{x};
    EXPECT_EQ(kvd_object_method(x, S("matrix_calc"), op), (void *)KVD_ERR_MISMATCH_TYPE);
    EXPECT_EQ(op->ins, x->inputlist);
    EXPECT_EQ(op->outs, x->outputlist);
}

}  // namespace
