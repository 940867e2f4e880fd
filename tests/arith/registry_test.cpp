// The operator registry: its 98 built-in records in order, aliases, the kernels chosen per type,
// lookups of unknown names and types, and storing new records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvd_object.h"
#include "kvd_op_fn.h"
#include "kvd_op_kernels.h"
#include "kvd_op_kernels_cmp.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"

namespace {

// The registry is one global table shared by every test here, built once for the suite, and most
// checks look records up by name and compare kernel pointers. kOrder gives the expected sequence,
// which the order and alias tests walk. One test stores a record of its own that stays in the
// table, so the others must not assume that only the built-in records are present.
class Registry : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        initialize();
        ASSERT_EQ(kvd_op_fn_init(), KVD_ERR_NONE);
    }
    static kvd_op_fn *find(const char *name) { return kvd_op_fn_lookup(gensym(name)); }
};

struct Expected {
    const char *name;
    long argc;
};

// The built-in names in registration order, long names before their aliases.
const Expected kOrder[] = {
    {"pass", 1},   {"mult", 2},   {"*", 2},      {"div", 2},     {"/", 2},      {"add", 2},
    {"+", 2},      {"addmod", 2}, {"+m", 2},     {"sub", 2},     {"-", 2},      {"submod", 2},
    {"-m", 2},     {"mod", 2},    {"%", 2},      {"min", 2},     {"max", 2},    {"avg", 2},
    {"abs", 1},    {"absdiff", 2}, {"flippass", 2}, {"!pass", 2}, {"flipdiv", 2}, {"!/", 2},
    {"flipsub", 2}, {"!-", 2},    {"flipmod", 2}, {"!%", 2},     {"fold", 2},   {"wrap", 2},
    {"bitand", 2}, {"&", 2},      {"bitor", 2},  {"|", 2},       {"bitxor", 2}, {"^", 2},
    {"bitnot", 1}, {"~", 1},      {"rshift", 2}, {">>", 2},      {"lshift", 2}, {"<<", 2},
    {"and", 2},    {"&&", 2},     {"or", 2},     {"||", 2},      {"not", 1},    {"!", 1},
    {"gt", 2},     {">", 2},      {"lt", 2},     {"<", 2},       {"gte", 2},    {">=", 2},
    {"lte", 2},    {"<=", 2},     {"eq", 2},     {"==", 2},      {"neq", 2},    {"!=", 2},
    {"gtp", 2},    {">p", 2},     {"ltp", 2},    {"<p", 2},      {"gtep", 2},   {">=p", 2},
    {"ltep", 2},   {"<=p", 2},    {"eqp", 2},    {"==p", 2},     {"neqp", 2},   {"!=p", 2},
    {"sin", 1},    {"cos", 1},    {"tan", 1},    {"asin", 1},    {"acos", 1},   {"atan", 1},
    {"atan2", 2},  {"sinh", 1},   {"cosh", 1},   {"tanh", 1},    {"asinh", 1},  {"acosh", 1},
    {"atanh", 1},  {"exp", 1},    {"exp2", 1},   {"ln", 1},      {"log", 1},    {"log2", 1},
    {"log10", 1},  {"hypot", 2},  {"pow", 2},    {"sqrt", 1},    {"ceil", 1},   {"floor", 1},
    {"round", 1},  {"trunc", 1},
};
// The loops below take 98 or the array size as their bound, so an added or dropped row has to fail
// at compile time.
static_assert(sizeof kOrder / sizeof *kOrder == 98);

TEST_F(Registry, HoldsTheBuiltInRecordsInOrder) {
    long count = 0;
    zav_symbol **keys = nullptr;
    ASSERT_EQ(hashtab_getkeys(_kvd_op_fn_hashtab, &count, &keys), ZAV_ERR_NONE);
    // At least 98 rather than exactly 98, because the storing test leaves an extra record behind
    // and may run first if the order is shuffled.
    ASSERT_GE(count, 98);
    for (long i = 0; i < 98; ++i) {
        // Keys are expected in the order they were stored, so position i has to match row i of
        // kOrder; later additions come after the built-in ones.
        EXPECT_STREQ(keys[i]->s_name, kOrder[i].name) << "record " << i;
        const kvd_op_fn *x = find(kOrder[i].name);
        ASSERT_NE(x, nullptr) << kOrder[i].name;
        EXPECT_EQ(x->name, gensym(kOrder[i].name));
        EXPECT_EQ(x->argc, kOrder[i].argc) << kOrder[i].name;
        EXPECT_EQ(kvd_object_classname((void *)x), gensym("kvd_op_fn"));
    }
    // The key array was allocated for the caller; the symbols it points to are not freed.
    sysmem_freeptr(keys);
}

void expect_same_kernels(const kvd_op_fn *x, const kvd_op_fn *y) {
    EXPECT_EQ(x->vector_char, y->vector_char);
    EXPECT_EQ(x->vector_long, y->vector_long);
    EXPECT_EQ(x->vector_float32, y->vector_float32);
    EXPECT_EQ(x->vector_float64, y->vector_float64);
}

TEST_F(Registry, AliasesAreSeparateRecordsWithTheSameKernels) {
    // Each record is compared with its successor, so the loop stops one short of the end. "mult"
    // and "*" share all four kernels and are checked, while "*" and "div" do not and are passed
    // over.
    for (size_t i = 0; i + 1 < sizeof kOrder / sizeof *kOrder; ++i) {
        const kvd_op_fn *x = find(kOrder[i].name), *y = find(kOrder[i + 1].name);
        // An alias follows its long name and shares its kernels; other neighbours do not.
        if (x->vector_char == y->vector_char && x->vector_long == y->vector_long &&
            x->vector_float32 == y->vector_float32 && x->vector_float64 == y->vector_float64) {
            EXPECT_NE(x, y);
            EXPECT_EQ(x->argc, y->argc);
        }
    }
    // The loop picks pairs by their kernels, so it cannot tell that a given alias shares them.
    // These named pairs do, and they also fix "log" as the natural logarithm, equal to "ln".
    expect_same_kernels(find("+"), find("add"));
    EXPECT_NE(find("+"), find("add"));
    expect_same_kernels(find("ln"), find("log"));
    expect_same_kernels(find("!="), find("neq"));
}

TEST_F(Registry, CharSumsSaturateUnlessModular) {
    const kvd_op_fn *add = find("+"), *addmod = find("+m"), *sub = find("-"), *submod = find("-m");
    // For chars, 200 + 100 gives 255 when saturating and 44 modulo 256, so the two operators need
    // different kernels. The other types have no such difference and share one.
    EXPECT_EQ(add->vector_char, kvd_op_vector_adds_char);
    EXPECT_EQ(addmod->vector_char, kvd_op_vector_add_char);
    EXPECT_EQ(add->vector_long, addmod->vector_long);
    EXPECT_EQ(add->vector_float32, addmod->vector_float32);
    EXPECT_EQ(add->vector_float64, addmod->vector_float64);
    EXPECT_EQ(sub->vector_char, kvd_op_vector_subs_char);
    EXPECT_EQ(submod->vector_char, kvd_op_vector_sub_char);
    EXPECT_EQ(sub->vector_long, kvd_op_vector_sub_long);
}

TEST_F(Registry, TypesWithoutAKernelCopy) {
    // Chars are unsigned, so copying the input already is the absolute value.
    EXPECT_EQ(find("abs")->vector_char, kvd_op_vector_pass_char);
    EXPECT_EQ(find("abs")->vector_long, kvd_op_vector_abs_long);
    for (const char *name : {"fold", "wrap", "sin", "atan2", "ln", "log", "pow", "trunc"}) {
        // The slot holds the copying kernel rather than null, so a function fetched for a built-in
        // operator can be called without a check.
        EXPECT_EQ(find(name)->vector_char, kvd_op_vector_pass_char) << name;
        EXPECT_EQ(find(name)->vector_long, kvd_op_vector_pass_long) << name;
    }
    for (const char *name : {"&", "|", "^", "~", ">>", "<<"}) {
        EXPECT_EQ(find(name)->vector_float32, kvd_op_vector_pass_float32) << name;
        EXPECT_EQ(find(name)->vector_float64, kvd_op_vector_pass_float64) << name;
    }
    EXPECT_EQ(find("fold")->vector_float32, kvd_op_vector_fold_float32);
    EXPECT_EQ(find(">>")->vector_long, kvd_op_vector_rshift_long);
    EXPECT_EQ(find(">=p")->vector_char, kvd_op_vector_gtep_char);
}

TEST_F(Registry, Sym2fnPicksTheKernelOfTheType) {
    EXPECT_EQ(kvd_op_sym2fn(gensym("sin"), _kvd_sym_float64), kvd_op_vector_sin_float64);
    EXPECT_EQ(kvd_op_sym2fn(gensym("sin"), _kvd_sym_float32), kvd_op_vector_sin_float32);
    EXPECT_EQ(kvd_op_sym2fn(gensym("sin"), _kvd_sym_char), kvd_op_vector_pass_char);
    EXPECT_EQ(kvd_op_sym2fn(gensym("*"), _kvd_sym_long), kvd_op_vector_mult_long);
    // An unknown type, an unknown name and a null all answer the kernel that writes nothing. This
    // differs from a known type the operator does not support, which copies as in the line for
    // char above.
    EXPECT_EQ(kvd_op_sym2fn(gensym("sin"), gensym("symbol")), kvd_op_vector_ignore);
    EXPECT_EQ(kvd_op_sym2fn(gensym("sin"), nullptr), kvd_op_vector_ignore);
    EXPECT_EQ(kvd_op_sym2fn(gensym("no such operator"), _kvd_sym_char), kvd_op_vector_ignore);
    EXPECT_EQ(kvd_op_sym2fn(nullptr, _kvd_sym_char), kvd_op_vector_ignore);
}

TEST_F(Registry, UnknownNamesAnswerNull) {
    EXPECT_EQ(find("no such operator"), nullptr);
    // Names are matched by symbol, so case counts: "ADD" is not "add".
    EXPECT_EQ(find("ADD"), nullptr);
    // The lookup answers null where kvd_op_sym2fn answers a callable kernel, so users of the
    // lookup must test its result.
    EXPECT_EQ(kvd_op_fn_lookup(nullptr), nullptr);
}

TEST_F(Registry, StoreKeepsTheFirstRecordUnderAName) {
    kvd_op_fn *x = kvd_op_fn_object_new(gensym("+"), 2);
    ASSERT_NE(x, nullptr);
    // A new record starts with kernels that do nothing, so it can be stored and called before real
    // ones are set.
    EXPECT_EQ(x->vector_char, kvd_op_vector_ignore);
    EXPECT_EQ(x->vector_float64, kvd_op_vector_ignore);
    const kvd_op_fn *before = find("+");
    // A taken name is refused and the table keeps its record. x stays with the caller, which is
    // why it can be renamed and stored again below.
    EXPECT_EQ(kvd_op_fn_store(gensym("+"), x), KVD_ERR_GENERIC);
    EXPECT_EQ(find("+"), before);
    EXPECT_EQ(find("+")->vector_char, kvd_op_vector_adds_char);

    zav_symbol *fresh = gensym("registry test: halve");
    // The name is changed before storing so that the record's own name agrees with its key, as it
    // does for the built-in records.
    x->name = fresh;
    x->argc = 1;
    EXPECT_EQ(kvd_op_fn_store(fresh, x), KVD_ERR_NONE);
    // The table holds the very object passed in, not a copy, so x must not be freed here once it
    // is stored.
    EXPECT_EQ(kvd_op_fn_lookup(fresh), x);
    EXPECT_EQ(kvd_op_sym2fn(fresh, _kvd_sym_float32), kvd_op_vector_ignore);
    // Even the same record under its own name is refused a second time.
    EXPECT_EQ(kvd_op_fn_store(fresh, x), KVD_ERR_GENERIC);

    EXPECT_EQ(kvd_op_fn_store(nullptr, x), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_op_fn_store(gensym("registry test: null"), nullptr), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_op_fn_lookup(gensym("registry test: null")), nullptr);
}

TEST_F(Registry, BuildingAgainChangesNothing) {
    const long size = hashtab_getsize(_kvd_op_fn_hashtab);
    // Pointers are kept from before, the second one to the last built-in record, because equal
    // contents would not be enough: code that holds a record or the table must find it still valid
    // after another initialization.
    const kvd_op_fn *plus = find("+"), *trunc = find("trunc");
    zav_hashtab *table = _kvd_op_fn_hashtab;
    kvd_op_vector_init();
    EXPECT_EQ(kvd_op_fn_init(), KVD_ERR_NONE);
    EXPECT_EQ(_kvd_op_fn_hashtab, table);
    EXPECT_EQ(hashtab_getsize(_kvd_op_fn_hashtab), size);
    EXPECT_EQ(find("+"), plus);
    EXPECT_EQ(find("trunc"), trunc);
    EXPECT_EQ(kvd_class_findbyname(gensym("kvd_op_fn")), _kvd_op_fn_class);
}

TEST_F(Registry, IgnoreWritesNothing) {
    // The outputs start at 5, which neither copying the input (1, 2) nor adding it to itself (2,
    // 4) would give, so any write shows.
    float a[2] = {1, 2}, out[2] = {5, 5};
    kvd_op_vecdesc da{a, 1}, dout{out, 1};
    kvd_op_vector_ignore(2, nullptr, &da, &da, &dout);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[1], 5);
}

}  // namespace
