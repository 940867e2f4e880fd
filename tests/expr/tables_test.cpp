// The evaluator's start-up: its classes and the three tables shared by every expression.
#include <cmath>
#include <cstring>

#include "expr_support.h"
#include "kvd_attr.h"
#include "kvd_mop.h"
#include "kvd_symbols.h"

using namespace etest;

namespace {

// Returns the keys in the order the table hands them out, which the tests compare with the order
// of registration. The names are copied into strings first, because the key array belongs to the
// caller and is released here.
std::vector<std::string> keys_of(zav_hashtab *h) {
    long n = 0;
    zav_symbol **keys = nullptr;
    hashtab_getkeys(h, &n, &keys);
    std::vector<std::string> out;
    for (long i = 0; i < n; i++) out.push_back(keys[i]->s_name);
    sysmem_freeptr(keys);
    return out;
}

// Gives null when the key is absent. The cast is unchecked, so T must be the type that the table
// stores: doubles for constants, objects for the other two.
template <class T> T *lookup(zav_hashtab *h, const char *key) {
    void *v = nullptr;
    return hashtab_lookup(h, gensym(key), &v) == ZAV_ERR_NONE ? static_cast<T *>(v) : nullptr;
}

TEST(ExprTables, MatrixFunctionKeysComeInTheirOrder) {
    initialize();
    std::vector<std::string> want;
    char key[64];
    // Builds the expected order index by index: five plain keys, then the 32 plane keys of that
    // input. That makes 32 * (5 + 32) = 1184 keys, and inputs and planes both stop at 31.
    for (long i = 0; i < 32; i++) {
        for (const char *f : {"dim[%ld]", "norm[%ld]", "snorm[%ld]", "cell[%ld]", "in[%ld]"}) {
            std::snprintf(key, sizeof key, f, i);
            want.push_back(key);
        }
        for (long j = 0; j < 32; j++) {
            std::snprintf(key, sizeof key, "in[%ld].p[%ld]", i, j);
            want.push_back(key);
        }
    }
    ASSERT_EQ(want.size(), 1184u);
    // Compares whole sequences, so the right keys in another order fail too.
    EXPECT_EQ(keys_of(_kvd_expr_mxfn_table), want);
}

TEST(ExprTables, MatrixFunctionEntries) {
    initialize();
    struct Case {
        const char *key;
        kvd_expr_mxfn_fn fn;
        long first, second, always;
    };
    // First, second and third line up with the last three arguments the matrix functions are
    // called with. First is the dimension or input index; second is the mode for the ramps (norm
    // 0, snorm 1, cell 2) and the plane for a fixed-plane input. Always is set for the input
    // entries and clear for dim and the ramps.
    const Case cases[] = {
        {"dim[0]", kvd_expr_mxfn_dim, 0, 0, 0},          {"norm[4]", kvd_expr_mxfn_norm, 4, 0, 0},
        {"snorm[3]", kvd_expr_mxfn_norm, 3, 1, 0},       {"cell[31]", kvd_expr_mxfn_norm, 31, 2, 0},
        {"in[7]", kvd_expr_mxfn_input, 7, 0, 1},         {"in[0].p[5]", kvd_expr_mxfn_input_plane, 0, 5, 1},
        {"in[31].p[31]", kvd_expr_mxfn_input_plane, 31, 31, 1},
    };
    for (const Case &c : cases) {
        auto *e = lookup<kvd_expr_mxfn>(_kvd_expr_mxfn_table, c.key);
        ASSERT_NE(e, nullptr) << c.key;
        EXPECT_EQ(e->fn, c.fn) << c.key;
        EXPECT_EQ(e->first, c.first) << c.key;
        EXPECT_EQ(e->second, c.second) << c.key;
        EXPECT_EQ(e->third, 0) << c.key;
        EXPECT_EQ(e->always, c.always) << c.key;
        EXPECT_EQ(object_class(e), _kvd_expr_mxfn_class);
    }
    // Keys match by their exact text. "in[00]" is not reduced to "in[0]", although the tokenizer
    // accepts it as a word; an index of 32 is past the last key; and a bare "norm" has no entry.
    for (const char *absent : {"in[00]", "dim[32]", "in[1].p[32]", "norm"})
        EXPECT_EQ(lookup<kvd_expr_mxfn>(_kvd_expr_mxfn_table, absent), nullptr) << absent;
}

TEST(ExprTables, ConstantsHoldTheirDoublesBitForBit) {
    initialize();
    // The pairs stand in table order, because the words gathered from them are later compared with
    // the table's own key sequence.
    const std::pair<const char *, double> want[] = {
        {"PI", 3.141592653589793},        {"TWOPI", 6.283185307179586},      {"HALFPI", 1.5707963267948966},
        {"INVPI", 0.3183098861837907},    {"DEGTORAD", 0.017453292519943295}, {"RADTODEG", 57.29577951308232},
        {"E", 2.71828182845905},          {"LN2", 0.6931471805599453},       {"LN10", 2.302585092994046},
        {"LOG10E", 0.4342944819032518},   {"LOG2E", 1.4426950408889634},     {"SQRT2", 1.4142135623730951},
        {"SQRT1_2", 0.7071067811865476},
    };
    std::vector<std::string> words;
    for (auto &[word, value] : want) {
        words.push_back(word);
        double *d = lookup<double>(_kvd_expr_constant_table, word);
        ASSERT_NE(d, nullptr) << word;
        // Compares the stored bytes, so a constant that is off by a single unit in the last place
        // is caught.
        EXPECT_EQ(std::memcmp(d, &value, sizeof value), 0) << word;
    }
    EXPECT_EQ(keys_of(_kvd_expr_constant_table), words);
    EXPECT_EQ(M_PI, 3.141592653589793);
    // "E" lies eleven units in the last place above the double nearest to e.
    double e = M_E;
    // One step here is 2^-51, about 4.4e-16, so eleven steps add about 4.9e-15. That is the
    // distance from 2.718281828459045 to the fifteen-digit 2.71828182845905 held in the table.
    for (int i = 0; i < 11; i++) e = std::nextafter(e, 3.0);
    EXPECT_EQ(*lookup<double>(_kvd_expr_constant_table, "E"), e);
}

TEST(ExprTables, InfixRecordsInTheirOrder) {
    initialize();
    struct Row {
        const char *infix, *prefix;
        long precedence;
    };
    // A lower number binds tighter: "!" at 1 comes before "*" at 2, and "||" at 7 comes last. In
    // "a || b && c" the && with 6 is therefore grouped first, giving or(a, and(b, c)).
    const Row want[] = {
        {"*", "mult", 2}, {"/", "div", 2}, {"%", "mod", 2},  {"+", "add", 3},  {"-", "sub", 3},
        {"&&", "and", 6}, {"||", "or", 7}, {"!", "not", 1},  {">", "gt", 4},   {"<", "lt", 4},
        {">=", "gte", 4}, {"<=", "lte", 4}, {"==", "eq", 5}, {"!=", "neq", 5},
    };
    std::vector<std::string> keys;
    for (const Row &r : want) {
        keys.push_back(r.infix);
        auto *o = lookup<kvd_expr_infixop>(_kvd_expr_infix_table, r.infix);
        ASSERT_NE(o, nullptr) << r.infix;
        // Symbols are interned, so equal text means the same pointer, and comparing pointers is
        // enough.
        EXPECT_EQ(o->infix, gensym(r.infix));
        EXPECT_EQ(o->prefix, gensym(r.prefix));
        EXPECT_EQ(o->precedence, r.precedence);
        EXPECT_EQ(object_class(o), _kvd_expr_infixop_class);
    }
    EXPECT_EQ(keys_of(_kvd_expr_infix_table), keys);
}

TEST(ExprTables, ClassesAreRegisteredWithTheirAttributes) {
    initialize();
    for (const char *name : {"kvd_expr", "kvd_expr_token", "kvd_expr_mxfn", "kvd_expr_infixop", "kvd_tree",
                             "kvd_tree_node"})
        EXPECT_NE(kvd_class_findbyname(gensym(name)), nullptr) << name;

    struct AttrCase {
        const char *name, *type, *label;
    };
    // The type names and labels are compared as interned symbols, and the same flag word is
    // required of all four attributes.
    for (const AttrCase &a : {AttrCase{"expr", "symbol", "Expr"}, AttrCase{"precision", "symbol", "Precision"},
                              AttrCase{"verbose", "long", "Verbose"}, AttrCase{"cache", "long", "Cache"}}) {
        void *attr = kvd_class_attr_get(_kvd_expr_class, gensym(a.name));
        ASSERT_NE(attr, nullptr) << a.name;
        EXPECT_EQ(kvd_attr_gettype(attr), gensym(a.type)) << a.name;
        EXPECT_EQ(static_cast<kvd_attr_offset *>(attr)->common.flags, 0x08040000) << a.name;
        EXPECT_EQ(object_attr_getsym(attr, gensym("label")), gensym(a.label)) << a.name;
    }
    // The label is null because these two token attributes are checked for type and flags alone;
    // nothing is required of their labels.
    for (const AttrCase &a : {AttrCase{"type", "long", nullptr}, AttrCase{"val", "atom", nullptr}}) {
        void *attr = kvd_class_attr_get(_kvd_expr_token_class, gensym(a.name));
        ASSERT_NE(attr, nullptr) << a.name;
        EXPECT_EQ(kvd_attr_gettype(attr), gensym(a.type)) << a.name;
        EXPECT_EQ(static_cast<kvd_attr_offset *>(attr)->common.flags, 0) << a.name;
    }

    auto *mop = static_cast<kvd_mop *>(kvd_class_adornment_get(_kvd_expr_class, _kvd_sym_kvd_mop));
    ASSERT_NE(mop, nullptr);
    // For inputs the sign of the count is what matters, so any negative number passes; the output
    // count must be exactly 1.
    EXPECT_LT(mop->inputcount, 0);
    EXPECT_EQ(mop->outputcount, 1);
}

TEST(ExprTables, TokensKeepTheirValueAndOwnTheirMatrices) {
    initialize();
    zav_atom v = Y("x");
    kvd_expr_token *t = kvd_expr_token_new(KVD_EXPR_TOKEN_WORD, &v);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, KVD_EXPR_TOKEN_WORD);
    EXPECT_EQ(t->val.a_w.w_sym, gensym("x"));
    EXPECT_EQ(object_attr_getlong(t, gensym("type")), KVD_EXPR_TOKEN_WORD);
    // Both marks must start at zero on a new token.
    EXPECT_EQ(t->cacheok + t->visited, 0);

    kvd_matrix *a = kvdsupport::new_matrix("float32", 1, {2});
    kvd_matrix *b = kvdsupport::new_matrix("float32", 1, {2});
    kvd_object_method(t, gensym("data"), a);
    EXPECT_EQ(kvd_object_method(t, gensym("getdata")), a);
    // Setting new data drops the old pointer without freeing it, so from here on the caller is
    // again responsible for a.
    kvd_expr_token_data(t, b);  // the one before is not freed
    EXPECT_TRUE(alive(a));
    // Hands a back to the token through its other matrix field. Freeing the token must then free
    // both matrices, which shows that it owns this field as well as its data.
    t->functorinput = a;
    kvd_object_free(t);
    EXPECT_FALSE(alive(a));
    EXPECT_FALSE(alive(b));

    // Without a value the token gets a long 0 instead of an unset atom, so tokens such as groups
    // can be made with a null argument.
    kvd_expr_token *g = kvd_expr_token_new(KVD_EXPR_TOKEN_GROUP, nullptr);
    EXPECT_EQ(g->val.a_type, A_LONG);
    EXPECT_EQ(g->val.a_w.w_long, 0);
    kvd_object_free(g);
}

}  // namespace
