// The tokenizer: how expression text is cut and typed by the four patterns.
#include "expr_support.h"

using namespace etest;

namespace {

// The flat token sequence of one text: "TYPE text" per token, numbers by their exact digits.
std::vector<std::string> tokens(Expr &e, const char *text) {
    e->expr[0] = gensym(text);
    e->count = 1;
    // Resetting the index, along with the text and the count, lets one test cut several texts with
    // the same expression.
    e->parseindex = 0;
    kvd_expr_sym2tok(e.get(), 0);
    std::vector<std::string> out;
    kvd_tree *t = e->trees[0];
    for (long i = 0; t && i < kvd_tree_node_getchildcount(t); i++) {
        auto *tok = static_cast<kvd_expr_token *>(kvd_tree_node_getchild(t, i)->thing);
        // Indexed by the token type, so the names must stay in the order of the type constants, 0
        // to 6; a type outside that range prints as "?".
        static const char *names[] = {"UNKNOWN", "WORD", "NUMBER", "SPECIAL", "LPAREN", "RPAREN", "COMMA"};
        std::string s = tok->type >= 0 && tok->type < 7 ? names[tok->type] : "?";
        char b[64];
        // Seventeen digits identify a double exactly, which exposes literals read in single
        // precision: 0.1 prints as 0.10000000149011612. Tokens that are not floats are taken to
        // hold a symbol.
        if (tok->val.a_type == A_FLOAT) std::snprintf(b, sizeof b, " %.17g", tok->val.a_w.w_float);
        else std::snprintf(b, sizeof b, " %s", tok->val.a_w.w_sym->s_name);
        out.push_back(s + b);
    }
    return out;
}

TEST(ExprTokens, TextIsCutAsThePatternsMatch) {
    initialize();
    struct Case {
        const char *text;
        std::vector<std::string> want;
    };
    // Numbers have no exponent form, so "1.5e3" leaves "e3" as a word. A word takes one dotted
    // part, so the second dot in "noise.value.cubicspline" ends it. Two-character operators are
    // tried before single ones. Characters that fit no pattern, such as ^ or $, are dropped
    // without a message.
    const Case cases[] = {
        {"1.5e3", {"NUMBER 1.5", "WORD e3"}},
        {"2^3", {"NUMBER 2", "NUMBER 3"}},
        {"2.", {"NUMBER 2"}},
        {".5", {"NUMBER 0.5"}},
        {"0.1", {"NUMBER 0.10000000149011612"}},
        {"noise.value.cubicspline", {"WORD noise.value", "WORD cubicspline"}},
        {"in[3].p[1]", {"WORD in[3].p[1]"}},
        {"in[00]", {"WORD in[00]"}},
        {"a.b[1][2]", {"WORD a.b[1][2]"}},
        {"@seed 3", {"WORD @seed", "NUMBER 3"}},
        {"x_1(y,", {"WORD x_1", "LPAREN (", "WORD y", "COMMA ,"}},
        {"a&&b&c||d|e", {"WORD a", "SPECIAL &&", "WORD b", "SPECIAL &", "WORD c", "SPECIAL ||", "WORD d",
                         "SPECIAL |", "WORD e"}},
        {">= > <= < == = != !", {"SPECIAL >=", "SPECIAL >", "SPECIAL <=", "SPECIAL <", "SPECIAL ==", "SPECIAL =",
                                 "SPECIAL !=", "SPECIAL !"}},
        {" ;:$ ^ . ", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        Expr e;
        ConsoleCapture con;
        EXPECT_EQ(tokens(e, c.text), c.want) << c.text;
        EXPECT_TRUE(con.lines().empty()) << c.text;
    }
}

TEST(ExprTokens, TypesOfTokenTexts) {
    initialize();
    const std::pair<const char *, long> cases[] = {
        {",", KVD_EXPR_TOKEN_COMMA},     {")", KVD_EXPR_TOKEN_RPAREN},   {"(", KVD_EXPR_TOKEN_LPAREN},
        {"in[0]", KVD_EXPR_TOKEN_WORD},  {"3.5", KVD_EXPR_TOKEN_NUMBER}, {"&&", KVD_EXPR_TOKEN_SPECIAL},
        {"#", KVD_EXPR_TOKEN_UNKNOWN},   {"((", KVD_EXPR_TOKEN_UNKNOWN}, {"", KVD_EXPR_TOKEN_UNKNOWN},
        {"#5", KVD_EXPR_TOKEN_NUMBER},   // unanchored: a number anywhere in the text
    };
    // Each text is typed as a whole, not cut first, so "((" is unknown although a single "(" is a
    // parenthesis.
    for (auto [text, type] : cases) EXPECT_EQ(kvd_expr_token2type(text), type) << text;
}

TEST(ExprTokens, AppendingNeedsATreeAndANumberThatReads) {
    initialize();
    Expr e;
    ConsoleCapture con;
    // With no tree in the slot there is nowhere to append, and the call fails with the first of
    // the two messages checked below.
    EXPECT_EQ(kvd_expr_append_token(e.get(), 0, "a"), KVD_ERR_GENERIC);
    e->trees[0] = kvd_tree_new();
    // The text is typed as a number because a digit occurs in it, but it does not read as one from
    // its start. The token is still appended, with value 0, and the call succeeds after posting
    // "#5: bad number".
    EXPECT_EQ(kvd_expr_append_token(e.get(), 0, "#5"), KVD_ERR_NONE);
    auto *t = static_cast<kvd_expr_token *>(kvd_tree_node_getchild(e->trees[0], 0)->thing);
    EXPECT_EQ(t->type, KVD_EXPR_TOKEN_NUMBER);
    EXPECT_EQ(t->val.a_w.w_float, 0.0);
    EXPECT_EQ(con.texts(), (std::vector<std::string>{"kvd.expr: no tree to append token", "#5: bad number"}));
    EXPECT_EQ(con.lines()[0].kind, ZAV_POST_ERROR);
}

TEST(ExprTokens, WithoutPatternsNothingIsCutUntilTheyAreMadeAgain) {
    initialize();
    Expr e;
    // A local object whose destructor runs on any way out of the test. After a normal run init has
    // then been called twice, the second time with the patterns already made.
    struct Remake {
        ~Remake() { kvd_expr_pcre_init(); }  // later tests need the patterns whatever happens here
    } remake;
    kvd_expr_pcre_dispose();
    // The patterns are shared by all expressions, so disposing of them stops the cutting even for
    // this one, which was created earlier.
    EXPECT_TRUE(tokens(e, "a + 1").empty());
    EXPECT_EQ(kvd_expr_token2type("a"), KVD_EXPR_TOKEN_UNKNOWN);
    EXPECT_EQ(kvd_expr_pcre_init(), KVD_ERR_NONE);
    EXPECT_EQ(tokens(e, "a + 1"), (std::vector<std::string>{"WORD a", "SPECIAL +", "NUMBER 1"}));
}

}  // namespace
