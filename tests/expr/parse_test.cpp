// Parsing: the builder's grouping, infix conversion, cleaning, folding and the verbose dumps,
// with the console texts each case posts.
#include <cstring>

#include "expr_support.h"

using namespace etest;

namespace {

struct Case {
    const char *text;
    const char *tree;  // "EMPTY" for an empty slot
    // The texts in the order they are posted, empty for a silent case. The whole list is compared,
    // so an extra message fails as surely as a missing one.
    std::vector<std::string> console;
};

// Demands the error kind for each captured line, so a case that posts a plain message cannot go
// through here. The capture must have been started before the parsing it is to judge.
void check(const Case &c, const std::string &got, ConsoleCapture &con) {
    EXPECT_EQ(got, c.tree) << c.text;
    EXPECT_EQ(con.texts(), c.console) << c.text;
    for (auto &l : con.lines()) EXPECT_EQ(l.kind, ZAV_POST_ERROR) << c.text << ": " << l.text;
}

TEST(ExprParse, TheBuilderGroupsAndClassifies) {
    initialize();
    // The tree is read straight after the build, so groups and commas still show: in "max(a, ,,
    // (b))" the middle child is the comma token itself. "(a" is closed by the end of the text,
    // while a surplus ")" is an error. Constant names are case-sensitive, so "pi" stays a
    // variable.
    const Case cases[] = {
        {"sin(x)", "sin(x)", {}},
        {"(a)", "(a)", {}},
        {"(a", "(a)", {}},
        {"PI", "3.1415926535897931", {}},
        {"pi", "pi", {}},
        {"a & b", "a, [&], b", {}},
        {"max(a, (b))", "max(a, ,, (b))", {}},
        {"kvd.nonexistent(1)", "kvd.nonexistent, (1)", {}},
        {"sin x", "EMPTY", {"kvd.expr: operator expects parentheses sin"}},
        {"sin", "EMPTY", {"kvd.expr: operator expects parentheses: sin"}},
        {"a)", "EMPTY", {"kvd.expr: unmatched parentheses at depth 0 in a)"}},
        {"(a))", "EMPTY", {"kvd.expr: unmatched parentheses at depth 0 in (a))"}},
        {"a = b", "EMPTY", {"kvd.expr: special is not infix: ="}},
    };
    for (const Case &c : cases) {
        Expr e;
        // The slot and count are filled by hand instead of through set, which would also run the
        // later stages and hide what the builder alone produces.
        e->expr[0] = gensym(c.text);
        e->count = 1;
        ConsoleCapture con;
        kvd_expr_sym2tok(e.get(), 0);
        kvd_tree *tree = e->trees[0];
        // The return value and the slot must agree: a successful build leaves a tree in slot 0,
        // and a failed one leaves it null, which prints as "EMPTY".
        if (kvd_expr_buildtree(e.get(), tree) == KVD_ERR_NONE)
            EXPECT_NE(e->trees[0], nullptr) << c.text;
        else
            EXPECT_EQ(e->trees[0], nullptr) << c.text;
        check(c, e.tree(), con);
    }
    EXPECT_EQ(kvd_expr_buildtree(Expr().get(), nullptr), KVD_ERR_GENERIC);
}

TEST(ExprParse, UnknownTokensAreDroppedWithAPlainMessage) {
    initialize();
    Expr e;
    // The tree is made by hand and tokens are appended directly, because the tokenizer skips
    // characters that fit no pattern and would not pass on a token of unknown type.
    e->trees[0] = kvd_tree_new();
    kvd_expr_append_token(e.get(), 0, "a");
    kvd_expr_append_token(e.get(), 0, "#");
    ConsoleCapture con;
    EXPECT_EQ(kvd_expr_buildtree(e.get(), e->trees[0]), KVD_ERR_NONE);
    EXPECT_EQ(e.tree(), "a");
    ASSERT_EQ(con.lines().size(), 1u);
    EXPECT_EQ(con.lines()[0].text, "kvd.expr: excountered token 0, ignoring");
    // Dropping the token is no failure: the build succeeds, "a" remains, and the message is an
    // ordinary one. That is why this test does not use check.
    EXPECT_NE(con.lines()[0].kind, ZAV_POST_ERROR);
}

TEST(ExprParse, InfixBecomesPrefixAndGroupsAndCommasGo) {
    initialize();
    // Multiplication binds before addition, so "a + b * c" nests mult inside add, and equal
    // precedence groups from the left. A minus at the start, or after an operator or comma, is
    // unary and becomes sub(0, x), bound before a neighbouring *. A group of several children
    // keeps the first and posts an error; an empty group stays and posts one too.
    const Case cases[] = {
        {"a + b * c", "add(a, mult(b, c))", {}},
        {"a < b == c", "eq(lt(a, b), c)", {}},
        {"!a && b", "and(not(a), b)", {}},
        {"a || b && c", "or(a, and(b, c))", {}},
        {"a - b - c", "sub(sub(a, b), c)", {}},
        {"a >= b != c <= d", "neq(gte(a, b), lte(c, d))", {}},
        {"-a*b", "mult(sub(0, a), b)", {}},
        {"a*-b", "mult(a, sub(0, b))", {}},
        {"min(a, -b)", "min(a, sub(0, b))", {}},
        {"((a))", "a", {}},
        {"(a + b) * c", "mult(add(a, b), c)", {}},
        {"sin((a))", "sin(a)", {}},
        {"a & b", "a, [&], b", {}},
        {"in[0] in[1]", "in[0], in[1]", {}},
        {"in[0], in[1]", "in[0], in[1]", {}},
        {"kvd.nonexistent(1)", "kvd.nonexistent, 1", {}},
        {"a +", "EMPTY", {"kvd.expr: missing siblings converting infix to prefix (+)"}},
        {"* a", "EMPTY", {"kvd.expr: missing siblings converting infix to prefix (*)"}},
        {"(a, b)", "a", {"kvd.expr: GROUP node on clean pass has more than 1 child node"}},
        {"()", "()", {"kvd.expr: GROUP node on clean pass has no child node"}},
        {"", "", {}},
    };
    for (const Case &c : cases) {
        Expr e;
        ConsoleCapture con;
        e.set(c.text);
        check(c, e.tree(), con);
    }
}

TEST(ExprParse, ConstantCallsFoldInFloat64) {
    initialize();
    // Division by zero folds to 0, and round takes halves away from zero, so -2.5 gives -3. A
    // two-operand operator ignores a third operand: add(1, 2, 3) is 1 + 2 = 3. PI keeps its full
    // double, unlike a typed literal.
    const std::pair<const char *, double> cases[] = {
        {"1 + 2 * 3", 7},
        {"10-4-3", 3},
        {"2*-3", -6},
        {"7/0", 0},
        {"round(-2.5)", -3},
        {"-3", -3},
        {"sin(1)", 0.8414709848078965},
        {"2*PI", 6.283185307179586},
        {"E", 2.71828182845905},
        {"add(1, 2, 3)", 3},
        {"add(5)", 10},                   // a two-operand operator combines one operand with itself
        {"not(0)", 1},
        {"0.1 + 0", 0.10000000149011612}, // literals are single precision
        {"max(2., 3)", 3},
        {"sqrt(abs(-16))", 4},
    };
    for (auto [text, want] : cases) {
        Expr e;
        e.set(text);
        ASSERT_NE(e->trees[0], nullptr) << text;
        kvd_tree_node *n = kvd_tree_node_getchild(e->trees[0], 0);
        ASSERT_NE(n, nullptr) << text;
        auto *t = static_cast<kvd_expr_token *>(n->thing);
        ASSERT_EQ(t->type, KVD_EXPR_TOKEN_NUMBER) << text << ": " << e.tree();
        // Compared exactly, without a tolerance, so a fold carried out in single precision would
        // fail at sin(1) or 2*PI.
        EXPECT_EQ(t->val.a_w.w_float, want) << text;
        // The folded node takes the number in place of the call and must lose its operands, or a
        // later walk would still meet them.
        EXPECT_EQ(kvd_tree_node_getchildcount(n), 0) << text;
    }
    Expr e;
    // Folding works on subtrees: 1 + 2 becomes 3, but the variable keeps the multiplication from
    // being folded.
    e.set("a * (1 + 2)");
    EXPECT_EQ(e.tree(), "mult(a, 3)");
}

// The lines one stage posts: its header after the separator, then the dump, up to the next.
std::vector<std::string> stage(const std::vector<std::string> &lines, const std::string &name) {
    std::vector<std::string> out;
    // Starts at 1 because a header counts only when the line before it is the separator; a dumped
    // line that happens to match the name is passed over. A stage that was not posted gives an
    // empty list.
    for (size_t i = 1; i < lines.size(); i++) {
        if (lines[i] != name || lines[i - 1] != "--------------------------") continue;
        for (size_t j = i + 1; j < lines.size() && lines[j] != "--------------------------"; j++)
            out.push_back(lines[j]);
    }
    return out;
}

TEST(ExprParse, VerboseDumpsEveryStage) {
    initialize();
    Expr e;
    e->verbose = 1;
    ConsoleCapture con;
    e.set("a + b * c");
    const auto lines = con.texts();
    EXPECT_EQ(stage(lines, "parsed tokens"),
              (std::vector<std::string>{"ROOT (NULL)", "     WORD a", "     SPECIAL +", "     WORD b", "     SPECIAL *",
                                        "     WORD c"}));
    EXPECT_EQ(stage(lines, "built tree"),
              (std::vector<std::string>{"ROOT (NULL)", "     VARIABLE a", "     INOP +", "     VARIABLE b",
                                        "     INOP *", "     VARIABLE c"}));
    // Indentation is five spaces for a child of the root and four more for each level below, so
    // the operands of mult stand at thirteen.
    const std::vector<std::string> prefix{"ROOT (NULL)",           "     OP add",           "         VARIABLE a",
                                          "         OP mult",      "             VARIABLE b", "             VARIABLE c"};
    // This expression has no groups, commas or constant calls, so the cleaning and folding stages
    // have nothing to change and must repeat the same dump.
    EXPECT_EQ(stage(lines, "converted infix to prefix"), prefix);
    EXPECT_EQ(stage(lines, "cleaned tree"), prefix);
    EXPECT_EQ(stage(lines, "flattened constants"), prefix);
    // Five stages each post a separator and a name, 10 lines, and a dump of the root and five
    // tokens, 30 lines: 40 in all. A stray line anywhere would break the sum.
    EXPECT_EQ(lines.size(), 5 * 2 + 6 * 5u);
    for (auto &l : con.lines()) EXPECT_NE(l.kind, ZAV_POST_ERROR);

    con.clear();
    e.set("1 + 2 * 3");
    EXPECT_EQ(con.texts().back(), "     NUMBER 7.000000");
    EXPECT_EQ(stage(con.texts(), "flattened constants"), (std::vector<std::string>{"ROOT (NULL)", "     NUMBER 7.000000"}));

    // A failed build dumps its tokens and nothing after them.
    con.clear();
    e.set("a)");
    const auto failed = con.texts();
    // The error text counts as part of this stage because it is posted after the token dump with
    // no further separator following.
    EXPECT_EQ(stage(failed, "parsed tokens"),
              (std::vector<std::string>{"ROOT (NULL)", "     WORD a", "     RPAREN )",
                                        "kvd.expr: unmatched parentheses at depth 0 in a)"}));
    EXPECT_TRUE(stage(failed, "built tree").empty());
}

TEST(ExprParse, GroupsDumpWithoutAValue) {
    initialize();
    Expr e;
    e->verbose = 1;
    ConsoleCapture con;
    e.set("()");
    // The type name is still followed by its blank, so the expected text ends in a space.
    EXPECT_EQ(stage(con.texts(), "built tree"), (std::vector<std::string>{"ROOT (NULL)", "     GROUP "}));
}

}  // namespace
