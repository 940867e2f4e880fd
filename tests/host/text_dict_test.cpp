// Dictionaries: values of each kind, key order, nested dictionaries and their ownership.
#include "file_testutil.h"

using filetest::is_long;
using filetest::is_sym;
using filetest::S;

namespace {

std::vector<zav_symbol *> keys_of(zav_dictionary *d) {
    long n = -1;
    zav_symbol **keys = nullptr;
    EXPECT_EQ(dictionary_getkeys(d, &n, &keys), 0);
    // Copies the pointers so that the array from dictionary_getkeys can be freed here; the symbols
    // themselves are not freed. An empty dictionary gives a null array and a count of 0, which
    // makes an empty range.
    std::vector<zav_symbol *> out(keys, keys + n);
    sysmem_freeptr(keys);
    return out;
}

TEST(Dictionary, ValuesOfEachKind) {
    zav_dictionary *d = dictionary_new();
    ASSERT_NE(d, nullptr);
    zav_atom list[3];
    atom_setlong(&list[0], 1);
    atom_setsym(&list[1], S("two"));
    atom_setfloat(&list[2], 3.5);
    ASSERT_EQ(dictionary_appendlong(d, S("n"), 42), 0);
    ASSERT_EQ(dictionary_appendfloat(d, S("f"), 0.25), 0);
    ASSERT_EQ(dictionary_appendsym(d, S("s"), S("word")), 0);
    ASSERT_EQ(dictionary_appendatoms(d, S("list"), 3, list), 0);
    // A null pointer is accepted because the count is 0; with a count of 2 it is refused, as a
    // later test shows.
    ASSERT_EQ(dictionary_appendatoms(d, S("empty"), 0, nullptr), 0);

    int64_t l = 0;
    double f = 0;
    zav_symbol *s = nullptr;
    EXPECT_EQ(dictionary_getlong(d, S("n"), &l), 0);
    EXPECT_EQ(l, 42);
    EXPECT_EQ(dictionary_getfloat(d, S("n"), &f), 0);  // longs and floats convert
    EXPECT_EQ(f, 42.0);
    EXPECT_EQ(dictionary_getlong(d, S("f"), &l), 0);
    // The conversion to a whole number drops the fraction, so 0.25 reads as 0.
    EXPECT_EQ(l, 0);
    EXPECT_EQ(dictionary_getsym(d, S("s"), &s), 0);
    EXPECT_EQ(s, S("word"));
    long argc = 0;
    zav_atom *argv = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, S("list"), &argc, &argv), 0);
    ASSERT_EQ(argc, 3);
    EXPECT_TRUE(is_sym(argv[1], "two"));
    // An entry with no atoms still exists: reading its atoms succeeds with a count of 0, while
    // asking it for a long fails because there is no value to give.
    ASSERT_EQ(dictionary_getatoms(d, S("empty"), &argc, &argv), 0);
    EXPECT_EQ(argc, 0);

    // Wrong kinds and missing keys are errors that leave the output alone.
    s = nullptr;
    EXPECT_NE(dictionary_getsym(d, S("n"), &s), 0);
    EXPECT_EQ(s, nullptr);
    EXPECT_NE(dictionary_getlong(d, S("s"), &l), 0);
    EXPECT_NE(dictionary_getlong(d, S("empty"), &l), 0);
    EXPECT_NE(dictionary_getlong(d, S("absent"), &l), 0);
    zav_dictionary *child = nullptr;
    // A plain number is not taken for a nested dictionary.
    EXPECT_NE(dictionary_getdictionary(d, S("n"), &child), 0);
    EXPECT_EQ(dictionary_hasentry(d, S("list")), 1);
    EXPECT_EQ(dictionary_hasentry(d, S("absent")), 0);
    // The failed lookups above have added no entries.
    EXPECT_EQ(dictionary_getentrycount(d), 5);
    EXPECT_EQ(dictionary_free(d), 0);
}

TEST(Dictionary, KeysKeepInsertionOrderThroughReplaceAndDelete) {
    zav_dictionary *d = dictionary_new();
    for (const char *k : {"c", "a", "b"}) dictionary_appendlong(d, S(k), 1);
    // Replacing a value may change its kind, here from long to symbol, and the key keeps its place
    // between c and b.
    ASSERT_EQ(dictionary_appendsym(d, S("a"), S("replaced")), 0);
    EXPECT_EQ(keys_of(d), (std::vector<zav_symbol *>{S("c"), S("a"), S("b")}));
    zav_symbol *s;
    ASSERT_EQ(dictionary_getsym(d, S("a"), &s), 0);
    EXPECT_EQ(s, S("replaced"));

    ASSERT_EQ(dictionary_deleteentry(d, S("c")), 0);
    // Deleting a key that is already gone is an error.
    EXPECT_NE(dictionary_deleteentry(d, S("c")), 0);
    EXPECT_EQ(keys_of(d), (std::vector<zav_symbol *>{S("a"), S("b")}));

    std::vector<std::string> seen;
    // The callback is a plain function pointer, so the lambda captures nothing and reaches the
    // vector through the last argument.
    dictionary_funall(
        d,
        [](zav_symbol *key, long argc, zav_atom *, void *arg) {
            static_cast<std::vector<std::string> *>(arg)->push_back(std::string(key->s_name) + ":" +
                                                                    std::to_string(argc));
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"a:1", "b:1"}));

    dictionary_deleteentry(d, S("a"));
    dictionary_deleteentry(d, S("b"));
    long n = -1;
    // A non-null start value proves that dictionary_getkeys itself writes null when there are no
    // keys.
    zav_symbol **keys = reinterpret_cast<zav_symbol **>(1);
    ASSERT_EQ(dictionary_getkeys(d, &n, &keys), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(keys, nullptr);
    object_free(d);  // a dictionary is an object
}

// An appended dictionary is owned by its parent, which frees it when the entry is replaced or
// deleted or when the parent goes. The tree here is root, then params, then gain.
TEST(Dictionary, NestedDictionariesBelongToTheirParent) {
    zav_dictionary *root = dictionary_new();
    zav_dictionary *params = dictionary_new();
    zav_dictionary *param = dictionary_new();
    zav_atom value;
    atom_setfloat(&value, 0.5);
    dictionary_appendatoms(param, S("value"), 1, &value);
    ASSERT_EQ(dictionary_appenddictionary(params, S("gain"), param), 0);
    ASSERT_EQ(dictionary_appenddictionary(root, S("params"), params), 0);
    // Replacing an entry normally frees the old child, so storing the same child under its own key
    // must be recognised, or params would be freed while still in use.
    ASSERT_EQ(dictionary_appenddictionary(root, S("params"), params), 0);  // the same again: kept

    zav_dictionary *got = nullptr;
    ASSERT_EQ(dictionary_getdictionary(root, S("params"), &got), 0);
    EXPECT_EQ(got, params);
    ASSERT_EQ(dictionary_getdictionary(got, S("gain"), &got), 0);
    EXPECT_EQ(got, param);

    // One parent each, and no dictionary inside itself.
    zav_dictionary *other = dictionary_new();
    // params already belongs to root. A second owner would mean freeing it twice.
    EXPECT_NE(dictionary_appenddictionary(other, S("stolen"), params), 0);
    // root already contains param two levels down, so this would close a loop.
    EXPECT_NE(dictionary_appenddictionary(param, S("loop"), root), 0);
    EXPECT_NE(dictionary_appenddictionary(root, S("self"), root), 0);
    // A refused append leaves no entry behind.
    EXPECT_FALSE(dictionary_hasentry(other, S("stolen")));

    // Replacing or deleting a child frees it; freeing a child on its own detaches it.
    ASSERT_EQ(dictionary_appendlong(params, S("gain"), 0), 0);
    EXPECT_FALSE(object_valid(param));
    zav_dictionary *spare = dictionary_new();
    ASSERT_EQ(dictionary_appenddictionary(other, S("spare"), spare), 0);
    // The child takes its entry out of the parent, so freeing other afterwards does not meet a
    // dangling pointer.
    ASSERT_EQ(dictionary_free(spare), 0);
    EXPECT_FALSE(dictionary_hasentry(other, S("spare")));
    dictionary_free(other);

    dictionary_free(root);
    EXPECT_FALSE(object_valid(params));
}

TEST(Dictionary, RefusesNullAndForeignPointers) {
    zav_dictionary *d = dictionary_new();
    int64_t l;
    // Real, readable memory that is no dictionary, so the calls must tell by checking the object
    // and not by a null test.
    static char not_a_dictionary[64];
    auto *fake = reinterpret_cast<zav_dictionary *>(not_a_dictionary);
    EXPECT_NE(dictionary_appendlong(nullptr, S("k"), 1), 0);
    EXPECT_NE(dictionary_appendlong(d, nullptr, 1), 0);
    EXPECT_NE(dictionary_appendlong(fake, S("k"), 1), 0);
    EXPECT_NE(dictionary_appenddictionary(d, S("k"), fake), 0);
    EXPECT_NE(dictionary_appendatoms(d, S("k"), 2, nullptr), 0);
    EXPECT_NE(dictionary_getlong(fake, S("k"), &l), 0);
    // The query functions have no error code to give, so they answer 0 for a bad dictionary.
    EXPECT_EQ(dictionary_hasentry(nullptr, S("k")), 0);
    EXPECT_EQ(dictionary_getentrycount(fake), 0);
    EXPECT_NE(dictionary_free(nullptr), 0);

    // An object atom stored with appendatoms is lent, not owned.
    zav_dictionary *lent = dictionary_new();
    zav_atom a;
    // Storing a dictionary as an object atom makes it readable through dictionary_getdictionary,
    // but freeing d leaves it alive, and the test must free it itself. dictionary_appenddictionary
    // would have handed it over.
    atom_setobj(&a, lent);
    dictionary_appendatoms(d, S("ref"), 1, &a);
    zav_dictionary *got = nullptr;
    EXPECT_EQ(dictionary_getdictionary(d, S("ref"), &got), 0);
    EXPECT_EQ(got, lent);
    dictionary_free(d);
    EXPECT_TRUE(object_valid(lent));
    dictionary_free(lent);
}

}  // namespace
