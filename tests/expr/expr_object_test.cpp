// The expression object: creation, its attributes and the "expr" setter.
#include <cstring>

#include "expr_support.h"
#include "kvd_attr.h"
#include "kvd_symbols.h"

using namespace etest;

namespace {

// The object is made through its class name, not through kvd_expr_new as Expr does, so this also
// covers the registered constructor. Precision and cache are read both as fields and as
// attributes.
TEST(ExprObject, StartsEmptyWithItsDefaults) {
    initialize();
    auto *x = static_cast<kvd_expr *>(kvd_object_new(gensym("kvd_expr")));
    ASSERT_NE(x, nullptr);
    Freer f{x};
    for (zav_symbol *s : x->expr) EXPECT_EQ(s, _kvd_sym_nothing);
    for (kvd_tree *t : x->trees) EXPECT_EQ(t, nullptr);
    EXPECT_EQ(x->count, 0);
    EXPECT_EQ(x->precision, _kvd_sym_float32);
    EXPECT_EQ(x->verbose, 0);
    EXPECT_EQ(x->cache, 1);
    EXPECT_EQ(x->extraops, nullptr);
    EXPECT_EQ(x->extraconstants, nullptr);
    EXPECT_EQ(object_attr_getsym(x, gensym("precision")), _kvd_sym_float32);
    EXPECT_EQ(object_attr_getlong(x, gensym("cache")), 1);
}

TEST(ExprObject, ExprTakesNumbersAsTheirTextsAndAtMost32) {
    initialize();
    Expr e;
    // An object atom has no text: it still takes a slot and counts, but its symbol is the empty
    // one. Its tree exists and renders as "", unlike slot 4, which has no tree.
    e.set({L(5), F(0.5), Y("in[0] * 2"), O(e.get())});
    EXPECT_EQ(e->count, 4);
    EXPECT_STREQ(e->expr[0]->s_name, "5");
    EXPECT_STREQ(e->expr[1]->s_name, "0.500000");
    EXPECT_STREQ(e->expr[2]->s_name, "in[0] * 2");
    EXPECT_EQ(e->expr[3], _kvd_sym_nothing);
    EXPECT_EQ(e.tree(0), "5");
    EXPECT_EQ(e.tree(1), "0.5");
    EXPECT_EQ(e.tree(2), "mult(in[0], 2)");
    EXPECT_EQ(e.tree(3), "");
    EXPECT_EQ(e->trees[4], nullptr);

    // The shorter list must also clear slots 2 and 3 left from before. The integer does not fit in
    // 32 bits.
    e.set({L(-9000000000LL), F(1e300)});
    EXPECT_STREQ(e->expr[0]->s_name, "-9000000000");
    EXPECT_EQ(std::strlen(e->expr[1]->s_name), 301u + 7u);  // every digit, then ".000000"
    for (long i = 2; i < KVD_EXPR_MAXEXPRS; i++) EXPECT_EQ(e->expr[i], _kvd_sym_nothing);

    std::vector<zav_atom> many;
    // The numbers run from 0 to 32, so the last one is dropped and slot 31 holds "31".
    for (long i = 0; i < 33; i++) many.push_back(L(i));
    e.set(many);
    EXPECT_EQ(e->count, 32);
    EXPECT_STREQ(e->expr[31]->s_name, "31");
    EXPECT_EQ(e.tree(31), "31");

    e.set(std::vector<zav_atom>{});
    EXPECT_EQ(e->count, 0);
    for (kvd_tree *t : e->trees) EXPECT_EQ(t, nullptr);
}

// This goes through the attribute by name, where Expr::set calls the setter directly. Four places
// are offered for reading, and the answer is the number filled, 2.
TEST(ExprObject, ExprIsSetAndReadByName) {
    initialize();
    Expr e;
    std::vector<zav_atom> atoms{Y("a + 1"), Y("norm[0]")};
    EXPECT_EQ(object_attr_setvalueof(e.get(), gensym("expr"), long(atoms.size()), atoms.data()), ZAV_ERR_NONE);
    EXPECT_EQ(e->count, 2);
    EXPECT_EQ(e.tree(0), "add(a, 1)");
    zav_symbol *back[4] = {};
    EXPECT_EQ(object_attr_getsym_array(e.get(), gensym("expr"), 4, back), 2);
    EXPECT_EQ(back[0], gensym("a + 1"));
    EXPECT_EQ(back[1], gensym("norm[0]"));
}

TEST(ExprObject, FailedExpressionsLeaveOnlyTheirSlotEmpty) {
    initialize();
    Expr e;
    // The capture is opened before the texts are set, because parsing and its messages happen
    // inside the setter.
    ConsoleCapture con;
    e.set({Y("a)"), Y("b")});
    EXPECT_EQ(e.tree(0), "EMPTY");
    EXPECT_EQ(e.tree(1), "b");
    EXPECT_EQ(con.texts(), (std::vector<std::string>{"kvd.expr: unmatched parentheses at depth 0 in a)"}));
}

}  // namespace
