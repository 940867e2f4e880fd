// What boxes say about themselves: "getattributes", "getstate", "summary", the quick reference
// and the reference-page marks.
#include "wrapped_support.h"

#include "kvd_op.h"

using namespace hbtest;
using kvdsupport::ConsoleCapture;

namespace {

// The static lambda builds the class once per process and the tests below share it, so a test that
// needs more attributes adds them to its own box. "hostval" and "ping" sit on the box class
// itself; the other attributes come from the wrapped fixture class.
zav_class *hosted() {
    static zav_class *c = [] {
        zav_class *k = wrapped_class("hbtest.described", fixture_class(), 0);
        zav_kvd_class_addattr(k, host_attr("hostval"));
        class_addmethod(k, ZAV_METHOD(note), "ping", 0);
        return k;
    }();
    return c;
}

// The values set here are the ones the expected strings below quote. Five floats are given because
// the quick reference prints four and then dots. The journal is emptied last, so the setters'
// calls don't stay in it.
WBox *described() {
    WBox *b = wrapped_box(hosted(), "hbtest_fixture");
    send(b, "dim", {L(320), L(240)});
    send(b, "floats", {L(1), L(2), L(3), L(4), L(5)});
    send(b, "name", {Y("abc")});
    journal().take();
    return b;
}

}  // namespace

class BoxDescription : public HostbindTest {};

TEST_F(BoxDescription, AttributesAndStateListHostSideOnesFirst) {
    WBox *b = described();
    Dumpout out(b);
    send(b, "getattributes");
    EXPECT_EQ(out.take(), (std::vector<std::string>{"attributes hostval deferred dim floats name planecount ro"}));
    send(b, "getstate");
    EXPECT_EQ(out.take(), (std::vector<std::string>{"hostval 0", "deferred 0", "dim 320 240", "floats 1. 2. 3. 4. 5.",
                                                     "name abc", "planecount 0", "ro 0"}));
    object_free(b);
}

TEST_F(BoxDescription, FromTheSchedulerTheyWaitForTheMainThread) {
    WBox *b = described();
    Dumpout out(b);
    // on_scheduler returns after the send has finished, so an empty outlet below means the answer
    // is queued for the main thread, not that the scheduler is still at work.
    on_scheduler([&] { send(b, "getattributes"); });
    EXPECT_TRUE(out.take().empty());
    zav_run_main_queue();
    EXPECT_EQ(out.take().size(), 1u);
    object_free(b);
}

TEST_F(BoxDescription, ABoxWithoutDumpoutSaysNothing) {
    WBox *b = wrapped_box(hosted(), "hbtest_fixture", false);
    ConsoleCapture console;
    for (const char *m : {"getattributes", "getstate", "summary"}) send(b, m);
    EXPECT_TRUE(console.lines().empty());
    object_free(b);
}

TEST_F(BoxDescription, SummaryDescribesAttributesAndMessages) {
    WBox *b = described();
    Dumpout out(b);
    send(b, "summary");
    std::vector<std::string> lines = out.take();
    // This part has a fixed order: the object name, then the attributes as "getattributes" orders
    // them. The messages that follow are checked by membership, not by position.
    std::vector<std::string> expected = {
        "summary objectname hbtest.described",
        "summary kvd_attribute hostval get 1 set 1 int",
        "summary kvd_attribute deferred get 1 set 1 int",
        "summary kvd_attribute dim get 1 set 1 int array 32",
        "summary kvd_attribute floats get 1 set 1 float array 8",
        "summary kvd_attribute name get 1 set 1 symbol",
        "summary kvd_attribute planecount get 1 set 1 int",
        "summary kvd_attribute ro get 1 set 0 int",
    };
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(expected.size())), expected);
    std::vector<std::string> messages(lines.begin() + long(expected.size()), lines.end());
    for (const char *m : {"summary message m_long", "summary message m_gimme", "summary message m_defer",
                          "summary message getstate", "summary message importattrs", "summary message ping"})
        EXPECT_TRUE(contains(messages, m)) << m;
    // "dim", "getdim" and "hostval" belong to attributes, which have their own lines above, so
    // they aren't listed again as messages.
    for (const char *m : {"summary message dim", "summary message getdim", "summary message m_private",
                          "summary message dumpout", "summary message hostval"})
        EXPECT_FALSE(contains(messages, m)) << m;
    // Inner type names are turned into host ones, as "char" into "int" and "float32" into "float";
    // "atom" comes back unchanged.
    EXPECT_EQ(kvd2zavtype(S("char")), S("int"));
    EXPECT_EQ(kvd2zavtype(S("float32")), S("float"));
    EXPECT_EQ(kvd2zavtype(S("atom")), S("atom"));
    object_free(b);
}

TEST_F(BoxDescription, AnOperatorBoxDescribesItsInputsAndOutputs) {
    static zav_class *c = wrapped_class("hbtest.op", kvd_class_findbyname(S("kvd_op")), 0);
    WBox *b = wrapped_box(c, "kvd_op");
    Dumpout out(b);
    send(b, "summary");
    std::vector<std::string> lines = out.take();
    // The whole list is compared, so a change to the operator class's attributes or messages shows
    // up here. Both inputs are counted, but only the second gets a "matrixinput" line.
    std::vector<std::string> expected = {
        "summary objectname hbtest.op",
        "summary matrixinputcount 2",
        "summary matrixinput in2 planelink 1 typelink 1 dimlink 1 inmode resamp types char long float32 float64",
        "summary matrixoutputcount 1",
        "summary matrixoutput out planelink 1 typelink 1 dimlink 1 types char long float32 float64",
        "summary kvd_attribute op get 1 set 1 symbol array 32",
        "summary message getattributes",
        "summary message getstate",
        "summary message summary",
        "summary message importattrs",
        "summary message exportattrs",
        "summary message exportsummary",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(contains(quickref(b), "    op [symbol array[32]] (val = pass)"));
    // Two symbols print as the first one and dots, while the five floats of described() print four
    // before theirs.
    send(b, "op", {Y("+"), Y("-")});
    EXPECT_TRUE(contains(quickref(b), "    op [symbol array[32]] (val = + ...)"));
    object_free(b);
}

TEST_F(BoxDescription, TheQuickReference) {
    WBox *b = described();
    send(b, "deferred", {L(1)});  // deferred to the main thread, which runs it at once
    std::vector<std::string> q = quickref(b);
    ASSERT_GE(q.size(), 2u);
    EXPECT_EQ(q[0], "");
    EXPECT_EQ(q[1], "Attributes:");
    // Here attributes are sorted by name whichever side they come from, so "hostval" falls between
    // "floats" and "name" instead of leading as it does in "getattributes". The "(get)" ending
    // marks "ro", which can be read but not set.
    std::vector<std::string> attrs = {
        "    deferred [long] (val = 1)",
        "    dim [long array[32]] (val = 320 240)",
        "    floats [float64 array[8]] (val = 1.00 2.00 3.00 4.00 ...)",
        "    hostval [long] (val = 0)",
        "    name [symbol] (val = abc)",
        "    planecount [long] (val = 0)",
        "    ro [long] (val = 0) (get)",
    };
    EXPECT_EQ(std::vector<std::string>(q.begin() + 2, q.begin() + 2 + long(attrs.size())), attrs);
    std::vector<std::string> rest(q.begin() + 2 + long(attrs.size()), q.end());
    ASSERT_GE(rest.size(), 2u);
    EXPECT_EQ(rest[0], "");
    EXPECT_EQ(rest[1], "Messages:");
    EXPECT_TRUE(contains(rest, "    ping "));
    EXPECT_TRUE(contains(rest, "    m_long [variable]"));
    EXPECT_FALSE(contains(rest, "    dim [variable]"));
    EXPECT_TRUE(std::is_sorted(rest.begin() + 2, rest.end()));
    send(b, "name", {Y("")});
    EXPECT_TRUE(contains(quickref(b), "    name [symbol] (val = <none>)"));
    // The answer is 1 when the first name sorts before the second or equals it, and 0 otherwise;
    // it is not a three-way result.
    EXPECT_EQ(quickref_symcompare(S("a"), S("b")), 1);
    EXPECT_EQ(quickref_symcompare(S("b"), S("b")), 1);
    EXPECT_EQ(quickref_symcompare(S("c"), S("b")), 0);
    object_free(b);
}

TEST_F(BoxDescription, TheQuickReferenceHoldsAt256Lines) {
    WBox *b = wrapped_box(hosted(), "hbtest_fixture");
    char name[16];
    for (int i = 0; i < 300; i++) {
        // Zero padding makes name order equal number order. The blank line and the heading take
        // two of the 256 lines, which leaves 254 for attributes: a000 to a253, the last at index
        // 255. The class's own attributes sort after these and no longer fit.
        snprintf(name, sizeof name, "a%03d", i);
        zav_kvd_object_addattr(b, kvd_attribute_new(name, S("long"), 0, nullptr, nullptr));
    }
    std::vector<std::string> q = quickref(b);
    ASSERT_EQ(q.size(), 256u);
    EXPECT_EQ(q[1], "Attributes:");
    EXPECT_EQ(q[2], "    a000 [long] (val =)");  // no value yet
    EXPECT_EQ(q[255], "    a253 [long] (val =)");
    EXPECT_FALSE(contains(q, "Messages:"));
    // A line longer than the buffer is cut, a long inner name shows no value.
    object_free(b);
    std::string longname(300, 'x');
    b = wrapped_box(hosted(), "hbtest_fixture");
    zav_kvd_object_addattr(b, kvd_attribute_new(longname.c_str(), S("long"), 0, nullptr, nullptr));
    q = quickref(b);
    bool cut = false;
    // A missing line fails too, because cut stays false until one is found. Four spaces and 300
    // letters already make 304 characters, of which 255 are kept.
    for (const std::string &l : q)
        if (l.rfind("    xxx", 0) == 0) cut = l.size() == 255;
    EXPECT_TRUE(cut);
    object_free(b);
}

TEST_F(BoxDescription, ReferencePageMarksOfTheInnerClass) {
    WBox *b = wrapped_box(hosted(), "hbtest_fixture");
    // The marks are put on the entry in the inner class's method table, not on the box, so the
    // queries have to reach through the box to the class it wraps.
    auto *methods = static_cast<zav_hashtab *>(class_extra_lookup(static_cast<zav_class *>(fixture_class()), S("methods")));
    void *entry = nullptr;
    ASSERT_EQ(hashtab_lookup(methods, S("m_long"), &entry), 0);
    object_addattr_parse(entry, "undocumented", S("long"), 0, "1");
    object_addattr_parse(entry, "groupreference", S("long"), 0, "1");
    EXPECT_EQ(zav_kvd_method_is_undocumented(b, S("m_long")), 1);
    EXPECT_EQ(zav_kvd_method_is_groupreference(b, S("m_long")), 1);
    EXPECT_EQ(zav_kvd_method_is_undocumented(b, S("m_gimme")), 0);
    EXPECT_EQ(zav_kvd_method_is_undocumented(b, S("nosuch")), 0);
    EXPECT_EQ(zav_kvd_method_is_undocumented(nullptr, S("m_long")), 0);
    object_free(b);
}
