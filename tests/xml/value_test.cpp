// Node values in their two forms, the typed value functions and character data.
#include <cstring>
#include <functional>

#include "kvd_memory.h"
#include "xml/xml_support.h"

namespace {

using namespace xmltest;
using Values = XmlTest;

// Zero and null ask the call for an array of its own, which is freed here by its exact size. A
// node without a value leaves both untouched, and the vector comes out empty.
std::vector<zav_atom> value_of(void *node) {
    long n = 0;
    zav_atom *a = nullptr;
    EXPECT_EQ(kvd_xml_node_getnodevalue(node, nullptr, &n, &a), 0);
    std::vector<zav_atom> v(a, a + n);
    if (a) kvd_freebytes(a, n * long(sizeof(zav_atom)));
    return v;
}

// The length handed back counts the closing zero: the text foo gives 4. The same number is
// therefore the size to free.
std::string string_of(void *node) {
    long len = 0;
    char *t = nullptr;
    EXPECT_EQ(kvd_xml_node_getnodevalueasstring(node, &len, &t), 0);
    std::string s = t ? t : "<null>";
    EXPECT_EQ(len, long(s.size()) + 1);
    if (t) kvd_freebytes(t, len);
    return s;
}

// The text is split at the spaces, and each word gets the narrowest type that fits: 1 becomes a
// long, 2.5 a float, and foo, being no number, a symbol.
TEST_F(Values, TextReadsBackAsAtoms) {
    void *n = el("n");
    EXPECT_EQ(kvd_xml_node_setnodevalueasstring(n, "1 2.5 foo"), 0);
    std::vector<zav_atom> v = value_of(n);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].a_type, A_LONG);
    EXPECT_EQ(v[0].a_w.w_long, 1);
    EXPECT_EQ(v[1].a_type, A_FLOAT);
    EXPECT_EQ(v[1].a_w.w_float, 2.5);
    EXPECT_EQ(v[2].a_type, A_SYM);
    EXPECT_EQ(v[2].a_w.w_sym, S("foo"));
    EXPECT_EQ(string_of(n), "1 2.5 foo");
    // Through the host's attribute interface as well.
    EXPECT_EQ(object_attr_getlong(n, S("nodevalue")), 1);
    kvd_object_free(n);
}

TEST_F(Values, AtomsReadBackAsText) {
    struct Case {
        std::vector<zav_atom> atoms;
        const char *text;
    };
    // Floats are written with six decimals and then lose their trailing zeros but not the point:
    // 1.0 goes from 1.000000 to 1. and so stays apart from the long 1. A value below the sixth
    // decimal, like 0.0000001, shrinks to 0. and is lost.
    const Case cases[] = {
        {{L(3), F(1.0), Y("bar")}, "3 1. bar"},
        {{F(0.25)}, "0.25"},
        {{F(-2.0), F(0.0000001)}, "-2. 0."},
        {{L(-7)}, "-7"},
        {{}, ""},
    };
    void *n = el("n");
    for (const Case &c : cases) {
        // The empty case passes a null array with a count of zero, which must give an empty text
        // and not an error.
        zav_atom *a = c.atoms.empty() ? nullptr : const_cast<zav_atom *>(c.atoms.data());
        EXPECT_EQ(kvd_xml_node_nodevalue(n, nullptr, long(c.atoms.size()), a), 0);
        EXPECT_EQ(string_of(n), c.text);
    }
    // A huge float is written whole: %f gives over 300 digits.
    zav_atom big = F(1e300);
    kvd_xml_node_nodevalue(n, nullptr, 1, &big);
    const std::string s = string_of(n);
    // The number has 301 digits before the point; the zeros after it are cut and the point stays,
    // which makes 302. A fixed small buffer for one atom would not hold it.
    EXPECT_EQ(s.size(), 302u);
    EXPECT_EQ(s.back(), '.');
    kvd_object_free(n);
}

// An object is written as its class name and a dollar atom as $ with its number. The atom of type
// nothing is skipped together with its space, so $2 and 6 stand one space apart.
TEST_F(Values, TextFormOfEachAtomType) {
    void *o = el("held");
    zav_atom dollar;
    dollar.a_type = A_DOLLAR;
    dollar.a_w.w_long = 2;
    zav_atom none;
    none.a_type = A_NOTHING;
    none.a_w.w_long = 0;
    const zav_atom atoms[] = {L(5), F(1.5), Y("sym"), O(o), dollar, none, L(6)};
    char buf[256] = "";
    // The result counts a space after every written atom, the last one too, although that last
    // space is cut from the buffer: 31 against the 30 characters of text.
    EXPECT_EQ(kvd_xml_atoms_totext(buf, 7, atoms), long(strlen("5 1.5 sym kvd_xml_element $2 6 ")));
    EXPECT_STREQ(buf, "5 1.5 sym kvd_xml_element $2 6");
    char one[64] = "x ";
    // Adds to what the buffer already holds and answers just the characters added: 1.5 and the
    // space after it make 4. Here the closing space is kept.
    EXPECT_EQ(kvd_xml_appendatom(&atoms[1], one), 4);
    EXPECT_STREQ(one, "x 1.5 ");
    kvd_object_free(o);
}

TEST_F(Values, CallerBuffersAreFilledUpToTheirSize) {
    void *n = el("n");
    kvd_xml_node_setnodevalueasstring(n, "abcdef");
    char buf[4];
    char *p = buf;
    // With a size and a buffer given, the call fills the caller's memory instead of allocating.
    // The size includes the closing zero, so 4 leaves room for abc.
    long len = 4;
    EXPECT_EQ(kvd_xml_node_getnodevalueasstring(n, &len, &p), 0);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(len, 4);

    kvd_xml_node_setnodevalueasstring(n, "1 2 3 4");
    zav_atom two[2];
    zav_atom *t = two;
    long count = 2;
    EXPECT_EQ(kvd_xml_node_getnodevalue(n, nullptr, &count, &t), 0);
    // Two of the four atoms fit; the rest are dropped without an error, and the count tells how
    // many were stored.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(atom_getlong(&two[1]), 2);

    kvd_xml_node_nodevalue_clear(n);
    // A number the call would not produce, so that an untouched count can be told from one set to
    // zero.
    count = 7;
    t = two;
    EXPECT_EQ(kvd_xml_node_getnodevalue(n, nullptr, &count, &t), 0);  // no value: left alone
    EXPECT_EQ(count, 7);
    EXPECT_EQ(t, two);
    kvd_object_free(n);
}

TEST_F(Values, AtMost2048AtomsAreKept) {
    void *n = el("n");
    std::string text;
    for (int i = 0; i < 3000; i++) text += std::to_string(i) + " ";
    kvd_xml_node_setnodevalueasstring(n, text.c_str());
    EXPECT_EQ(value_of(n).size(), 2048u);
    std::vector<int64_t> many(3000, 9);
    // Too many elements are not an error: the call answers 0 and keeps the first 2048, so a caller
    // learns of the cut only from the count.
    EXPECT_EQ(kvd_xml_node_nodevalue_long_array(n, 3000, many.data()), 0);
    EXPECT_EQ(R(n)->atomcount, 2048);

    std::vector<zav_atom> out(4000);
    long count = 0;  // 0: the array holds 2048
    EXPECT_EQ(kvd_xml_text_toatoms(text.c_str(), &count, out.data()), 0);
    EXPECT_EQ(count, 2048);
    // The count goes in as the room in the array and comes back as the number stored: of the four
    // numbers 7, 8 and 9 are kept.
    count = 3;
    EXPECT_EQ(kvd_xml_text_toatoms("7 8 9 10", &count, out.data()), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(atom_getlong(&out[2]), 9);
    kvd_object_free(n);
}

TEST_F(Values, TypedFunctionsConvertTheFirstAtoms) {
    void *n = el("n");
    // A node without a value answers the default of the type asked for: the nothing symbol, or
    // zero.
    EXPECT_EQ(kvd_xml_node_getnodevalue_sym(n), _kvd_sym_nothing);
    EXPECT_EQ(kvd_xml_node_getnodevalue_long(n), 0);
    EXPECT_EQ(kvd_xml_node_nodevalue_float(n, 2.75f), 0);
    // Reading a float as a long cuts the fraction, so 2.75 gives 2. It does not turn into a
    // symbol, which is why the symbol getter falls back to nothing.
    EXPECT_EQ(kvd_xml_node_getnodevalue_long(n), 2);
    EXPECT_EQ(kvd_xml_node_getnodevalue_float(n), 2.75f);
    EXPECT_EQ(kvd_xml_node_getnodevalue_sym(n), _kvd_sym_nothing);
    zav_symbol *syms[] = {S("a"), S("b"), S("c")};
    EXPECT_EQ(kvd_xml_node_nodevalue_sym_array(n, 3, syms), 0);
    zav_symbol *out[2] = {};
    // The answer is the number of atoms in the value, not the number copied: out has room for two
    // and gets a and b. Do not use it as a bound for reading out.
    EXPECT_EQ(kvd_xml_node_getnodevalue_sym_array(n, 2, out), 3);
    EXPECT_EQ(out[1], S("b"));
    float f[3];
    kvd_xml_node_setnodevalueasstring(n, "1 2.5 x");
    EXPECT_EQ(kvd_xml_node_getnodevalue_float_array(n, 3, f), 3);
    EXPECT_EQ(f[1], 2.5f);
    // A symbol has no number to give, so x fills its place with zero and the positions of the
    // others hold.
    EXPECT_EQ(f[2], 0.0f);
    // A null array is an error even with a count of zero, while a real pointer with zero elements
    // clears the value.
    EXPECT_EQ(kvd_xml_node_nodevalue_long_array(n, 0, nullptr), KVD_ERR_GENERIC);
    int64_t none = 0;
    EXPECT_EQ(kvd_xml_node_nodevalue_long_array(n, 0, &none), 0);  // empty
    EXPECT_EQ(R(n)->valuekind, KVD_XML_VALUE_NONE);
    EXPECT_EQ(kvd_xml_node_nodevalue_sym(nullptr, S("a")), KVD_ERR_GENERIC);
    EXPECT_EQ(kvd_xml_node_getnodevalue_long_array(nullptr, 1, &none), 0);

    void *e = el("e");
    EXPECT_EQ(kvd_xml_element_setattribute_long(e, S("k"), 42), 0);
    EXPECT_EQ(kvd_xml_element_getattribute_long(e, S("k")), 42);
    // A missing attribute gives the default and no error, so these getters cannot tell it from one
    // that really holds that default.
    EXPECT_EQ(kvd_xml_element_getattribute_sym(e, S("missing")), _kvd_sym_nothing);
    const int64_t dims[] = {320, 240};
    EXPECT_EQ(kvd_xml_element_setattribute_long_array(e, S("dim"), 2, dims), 0);
    int64_t back[2] = {};
    EXPECT_EQ(kvd_xml_element_getattribute_long_array(e, S("dim"), 2, back), 2);
    EXPECT_EQ(back[1], 240);
    EXPECT_EQ(kvd_xml_element_setattribute_float(e, nullptr, 1.0f), KVD_ERR_GENERIC);
    EXPECT_EQ(kvd_xml_element_getattribute_float(nullptr, S("k")), 0.0f);
    kvd_object_free(e);
    kvd_object_free(n);
}

// A value owns the objects its atoms name, so held and other are not freed by the test. Each must
// be freed once, when the last value naming it goes, however many atoms named it.
TEST_F(Values, ObjectsInAValueAreFreedOnceAndOnlyWhenDropped) {
    FreeCounter fc;
    void *n = el("n");
    void *held = el("held"), *other = el("other");
    fc.watch(held);
    fc.watch(other);
    zav_atom twice[] = {O(held), O(held)};
    kvd_xml_node_nodevalue(n, nullptr, 2, twice);
    // Setting atoms the node handed out keeps the object they name.
    std::vector<zav_atom> out = value_of(n);
    // Old and new value name the same object. Freeing the old value's objects without looking at
    // the new atoms would leave the node with a dead pointer.
    kvd_xml_node_nodevalue(n, nullptr, long(out.size()), out.data());
    EXPECT_EQ(fc.frees(held), 0);
    zav_atom mix[] = {O(held), O(other)};
    kvd_xml_node_nodevalue(n, nullptr, 2, mix);
    EXPECT_EQ(fc.frees(held), 0);
    // No atom names them any more, so both objects go now: held once, although it was set three
    // times.
    EXPECT_EQ(kvd_xml_node_nodevalue_clear(n), 0);
    EXPECT_EQ(fc.frees(held), 1);
    EXPECT_EQ(fc.frees(other), 1);
    kvd_object_free(n);
}

TEST_F(Values, CharacterDataEdits) {
    struct Case {
        const char *what;
        std::function<void(void *)> edit;
        const char *result;
    };
    // Offsets are pulled into the range 0 to 5, so an insert at -3 lands at the front and one at
    // 99 at the end. Counts are cut to what is left: deleting 10 from offset 1 takes four
    // characters. A negative count deletes nothing. In the last case the text to append is the
    // node's own buffer, so it must still be readable while that buffer grows.
    const Case cases[] = {
        {"deletedata(1, 10)", [](void *t) { kvd_xml_charnode_deletedata(t, 1, 10); }, "h"},
        {"deletedata(1, 2)", [](void *t) { kvd_xml_charnode_deletedata(t, 1, 2); }, "hlo"},
        {"deletedata(2, -1)", [](void *t) { kvd_xml_charnode_deletedata(t, 2, -1); }, "hello"},
        {"deletedata(9, 1)", [](void *t) { kvd_xml_charnode_deletedata(t, 9, 1); }, "hello"},
        {"insertdata(5, !)", [](void *t) { kvd_xml_charnode_insertdata(t, 5, "!"); }, "hello!"},
        {"insertdata(-3, >)", [](void *t) { kvd_xml_charnode_insertdata(t, -3, ">"); }, ">hello"},
        {"insertdata(99, <)", [](void *t) { kvd_xml_charnode_insertdata(t, 99, "<"); }, "hello<"},
        {"replacedata(0, 1, J)", [](void *t) { kvd_xml_charnode_replacedata(t, 0, 1, "J"); }, "Jello"},
        {"replacedata(3, 9, p!)", [](void *t) { kvd_xml_charnode_replacedata(t, 3, 9, "p!"); }, "help!"},
        {"appenddata( you)", [](void *t) { kvd_xml_charnode_appenddata(t, " you"); }, "hello you"},
        {"appenddata(null)", [](void *t) { kvd_xml_charnode_appenddata(t, nullptr); }, "hello"},
        {"appenddata(itself)", [](void *t) { kvd_xml_charnode_appenddata(t, C(t)->data); }, "hellohello"},
    };
    for (const Case &c : cases) {
        void *t = text("hello");
        c.edit(t);
        EXPECT_EQ(data_of(t), c.result) << c.what;
        // The length is kept apart from the data, so every edit has to update it; it is read both
        // from the field and through the attribute interface.
        EXPECT_EQ(C(t)->length, long(strlen(c.result))) << c.what;
        EXPECT_EQ(object_attr_getlong(t, S("length")), long(strlen(c.result))) << c.what;
        kvd_object_free(t);
    }
}

TEST_F(Values, SubstringsOfHello) {
    struct Case {
        long offset, count;
        const char *result;
    };
    // A negative offset moves to 0 without shortening the count, so -2 with 2 gives he. A range
    // past the end or a negative count gives an empty string, which is still allocated and must be
    // freed.
    const Case cases[] = {{1, 3, "ell"}, {0, 5, "hello"}, {3, 10, "lo"}, {9, 2, ""}, {-2, 2, "he"}, {2, -1, ""}};
    void *t = text("hello");
    for (const Case &c : cases) {
        char *s = kvd_xml_charnode_substringdata(t, c.offset, c.count);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, c.result) << c.offset << "," << c.count;
        kvd_freebytes(s, long(strlen(s)) + 1);
    }
    void *empty = text(nullptr);
    EXPECT_EQ(C(empty)->length, 0);
    // A node that has no data answers null, unlike an empty range of existing data. Appending then
    // gives it its first data.
    EXPECT_EQ(kvd_xml_charnode_substringdata(empty, 0, 1), nullptr);
    EXPECT_EQ(kvd_xml_charnode_appenddata(empty, "x"), 0);
    EXPECT_EQ(data_of(empty), "x");
    // By name, through dispatch.
    char *s = static_cast<char *>(kvd_object_method(t, S("substringdata"), 1, 2));
    EXPECT_STREQ(s, "el");
    // Two characters and the closing zero.
    kvd_freebytes(s, 3);
    EXPECT_EQ(kvd_object_method(t, S("splittext"), 1), nullptr);
    kvd_object_free(t);
    kvd_object_free(empty);
}

// The text given at creation goes into the data, and the node value is separate storage that
// starts out empty. A change to one must not be expected to show in the other.
TEST_F(Values, ValueOfACharacterNodeIsApartFromItsData) {
    void *t = text("words");
    EXPECT_TRUE(value_of(t).empty());
    EXPECT_EQ(R(t)->nodename, S("text"));
    EXPECT_EQ(R(t)->nodetype, S("text"));
    void *c = kvd_xml_document_createcomment(doc, "note");
    void *d = kvd_xml_document_createcdatasection(doc, "<raw>");
    EXPECT_EQ(R(c)->nodename, S("comment"));
    EXPECT_EQ(data_of(d), "<raw>");
    EXPECT_EQ(R(d)->ownerdocument, doc);
    // The three know doc as their owner document but were never linked into its tree, so each has
    // to be freed by itself.
    for (void *n : {t, c, d}) kvd_object_free(n);
}

}  // namespace
