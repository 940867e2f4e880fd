// Attributes through boxes: host-side lists and their messages, inner attributes, the host's
// queries, creation arguments and "attrindex".
#include "wrapped_support.h"

using namespace hbtest;
using kvdsupport::ConsoleCapture;
using kvdsupport::F;

namespace {

zav_class *fixture_boxes() {
    // Built on first use and kept, so the tests share one class instead of defining it again.
    static zav_class *c = wrapped_class("hbtest.fixture", fixture_class(), 0);
    return c;
}

// The same, with the host-side attribute "hostval" in its class list.
zav_class *hosted_boxes() {
    // The initialiser runs once, so the attribute is added to the class list a single time however
    // many tests ask for the class.
    static zav_class *c = [] {
        zav_class *k = wrapped_class("hbtest.hosted", fixture_class(), 0);
        zav_kvd_class_addattr(k, host_attr("hostval"));
        return k;
    }();
    return c;
}

// A client that counts "attr_modified" and keeps the attribute it came with.
struct Client {
    // The object header comes first because the object functions treat a pointer to the struct as
    // a pointer to the object.
    zav_object ob;
    long heard;
    void *attr;
};
// For "attr_modified" the data argument carries the attribute that changed; other notifications
// are ignored.
void *client_notify(Client *c, zav_symbol *, zav_symbol *msg, void *, void *data) {
    if (msg == S("attr_modified")) {
        c->heard++;
        c->attr = data;
    }
    return nullptr;
}
Client *client_of(void *o) {
    static zav_class *cls = [] {
        zav_class *k = class_new("hbtest_client", nullptr, nullptr, long(sizeof(Client)), nullptr, A_CANT, 0);
        class_addmethod(k, ZAV_METHOD(client_notify), "notify", A_CANT, 0);
        return k;
    }();
    auto *c = static_cast<Client *>(object_alloc(cls));
    // Attaching makes the new client a listener of o, so the notifications o sends reach
    // client_notify.
    object_attach_byptr(c, o);
    return c;
}

Fixture *inner_of(void *box) { return static_cast<Fixture *>(zav_kvd_obex_kvdob_get(box)); }

// The values in use are the first dimcount elements of the inner object's array; the rest is left
// out.
std::vector<int64_t> dims(void *box) {
    Fixture *f = inner_of(box);
    return std::vector<int64_t>(f->dim, f->dim + f->dimcount);
}

}  // namespace

class Attrs : public HostbindTest {};

TEST_F(Attrs, HostSideAttributesAreSetAndReadThroughTheBox) {
    WBox *b = wrapped_box(hosted_boxes(), "hbtest_fixture");
    Dumpout out(b);
    // A box without attributes of its own uses the class record's list itself, not a copy.
    EXPECT_EQ(zav_kvd_obex_attrlist_get(b), static_cast<zav_kvd_classex *>(zav_kvd_classex_get(b))->attrlist);
    // The attribute's name works as a message that sets it, and the name with "get" in front sends
    // the value out of the dump outlet.
    send(b, "hostval", {L(12)});
    EXPECT_EQ(b->hostval, 12);
    send(b, "gethostval");
    EXPECT_EQ(out.take(), (std::vector<std::string>{"hostval 12"}));
    EXPECT_EQ(zav_kvd_obex_attr_usercanset(b, S("hostval")), 1);
    // The question covers the host-side list alone, so an inner attribute that can be set still
    // answers 0.
    EXPECT_EQ(zav_kvd_obex_attr_usercanset(b, S("dim")), 0);  // the inner object's
    // The temporary vector lives until the end of the full statement, so its data stays valid
    // during the call.
    EXPECT_EQ(zav_kvd_obex_attr_method_direct(b, S("hostval"), 1, std::vector<zav_atom>{L(3)}.data()), 0);
    EXPECT_EQ(b->hostval, 3);
    // A count of 0 and a null pointer let the call allocate the atoms, which the caller frees.
    long n = 0;
    zav_atom *v = nullptr;
    EXPECT_EQ(zav_kvd_obex_attr_get(b, S("hostval"), &n, &v), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(atom_getlong(v), 3);
    sysmem_freeptr(v);
    // Reading an unknown name succeeds as long as the box has a host-side list, while setting one
    // is an error. Without a list, reading fails too, as the next test shows.
    EXPECT_EQ(zav_kvd_obex_attr_get(b, S("nosuch"), &n, &v), 0);
    EXPECT_EQ(zav_kvd_obex_attr_set(b, S("nosuch"), 0, nullptr), KVD_ERR_GENERIC);
    // The host reaches both kinds by name, each with its own owner.
    EXPECT_EQ(object_attr_getlong(b, S("hostval")), 3);
    EXPECT_EQ(object_attr_setlong(b, S("planecount"), 5), 0);
    EXPECT_EQ(inner_of(b)->planecount, 5);
    // The target is the object that holds the value: the box for host-side attributes, the inner
    // object for its own, and null when neither knows the name.
    EXPECT_EQ(zav_kvd_obex_attr_gettarget(b, S("hostval")), b);
    EXPECT_EQ(zav_kvd_obex_attr_gettarget(b, S("planecount")), inner_of(b));
    EXPECT_EQ(zav_kvd_obex_attr_gettarget(b, S("nosuch")), nullptr);
    EXPECT_EQ(zav_kvd_obex_attr_getobject(b, S("planecount")), object_attr_get(inner_of(b), S("planecount")));
    object_free(b);
}

TEST_F(Attrs, ABoxWithoutHostSideListAnswersError) {
    WBox *b = wrapped_box(fixture_boxes(), "hbtest_fixture");
    long n = 0;
    zav_atom *v = nullptr;
    // This class was given no host-side attributes, so there is no list at all, which is different
    // from an empty one.
    EXPECT_EQ(zav_kvd_obex_attrlist_get(b), nullptr);
    EXPECT_EQ(zav_kvd_obex_attr_get(b, S("x"), &n, &v), KVD_ERR_GENERIC);
    EXPECT_EQ(zav_kvd_obex_attr_set(b, S("x"), 0, nullptr), KVD_ERR_GENERIC);
    EXPECT_EQ(zav_kvd_obex_attr_set(nullptr, S("x"), 0, nullptr), KVD_ERR_GENERIC);
    EXPECT_EQ(zav_kvd_obex_attrlist_get(nullptr), nullptr);
    // The "get" message of a host-side attribute reports it on the console, from the main queue.
    ConsoleCapture console;
    zav_kvd_obex_attr_getdump(b, S("getx"), 0, nullptr);
    // The report waits in the main queue; reading the console before running the queue would find
    // nothing.
    zav_run_main_queue();
    EXPECT_EQ(console.texts(), (std::vector<std::string>{"hbtest.fixture: error type unspecified"}));
    object_free(b);
}

TEST_F(Attrs, AddingNeedsARecordABoxAndAnAttribute) {
    void *a = host_attr("x");
    EXPECT_EQ(zav_kvd_classex_addattr(nullptr, a), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(zav_kvd_class_addattr(nullptr, a), KVD_ERR_INVALID_PTR);
    // Made with class_new alone, this class lacks the record that host-side attributes are kept
    // in.
    zav_class *bare = class_new("hbtest.norecord", nullptr, nullptr, 64, nullptr, A_CANT, 0);
    EXPECT_EQ(zav_kvd_class_addattr(bare, a), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(zav_kvd_class_addattr(fixture_boxes(), nullptr), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(zav_kvd_object_addattr(nullptr, a), KVD_ERR_INVALID_PTR);
    // The refused attribute has not left a message named after it in the class.
    EXPECT_EQ(class_mess(bare, S("x")), nullptr);
    class_free(bare);
    // Each call above refused the attribute, so it still belongs to the test.
    object_free(a);
}

// One setting must reach listeners on the box and on the patcher box around it, once each.
TEST_F(Attrs, SettingNotifiesTheBoxAndItsPatcherBox) {
    // The patcher creates objects by class name, so this class has a constructor that returns a
    // ready box. The plus sign turns the lambda into a plain function pointer for the macro.
    zav_class *c = class_new("hbtest.patched",
                             ZAV_METHOD(+[](zav_symbol *, long, zav_atom *) -> void * {
                                 return wrapped_box(hosted_boxes(), "hbtest_fixture");
                             }),
                             nullptr, long(sizeof(WBox)), nullptr, A_GIMME, 0);
    // Registering the class is what lets zav_patcher_newbox find it by name below.
    class_register(S("box"), c);
    zav_patcher *p = zav_patcher_new();
    void *b = zav_patcher_newbox(p, "b", "hbtest.patched");
    ASSERT_NE(b, nullptr);
    void *jb = zav_kvd_obex_box_get(b);
    ASSERT_NE(jb, nullptr);
    Client *at_box = client_of(b), *at_patcherbox = client_of(jb);
    send(b, "hostval", {L(4)});
    EXPECT_EQ(at_box->heard, 1);
    EXPECT_EQ(at_patcherbox->heard, 1);
    EXPECT_EQ(at_box->attr, zav_kvd_obex_attr_getobject(b, S("hostval")));
    // An inner attribute set through the box: touched, and the box's clients hear of it.
    void *dim = object_attr_get(inner_of(b), S("dim"));
    // Clears the touched mark first, so that finding it set afterwards is due to this message.
    kvd_attr_clean(inner_of(b), S("dim"));
    send(b, "dim", {L(2), L(3)});
    EXPECT_EQ(at_box->heard, 2);
    EXPECT_EQ(at_box->attr, dim);
    EXPECT_TRUE(reinterpret_cast<kvd_attr_offset_array *>(dim)->common.flags & KVD_ATTR_TOUCHED);
    EXPECT_EQ(dims(b), (std::vector<int64_t>{2, 3}));
    // The clients go before the patcher that holds the objects they listen to.
    object_free(at_box);
    object_free(at_patcherbox);
    object_free(p);
}

// Adding an attribute to one box gives that box its own list, which still offers the class's
// attributes; other boxes of the class are not affected.
TEST_F(Attrs, APerObjectAttributeKeepsTheClassOnes) {
    WBox *b = wrapped_box(hosted_boxes(), "hbtest_fixture");
    WBox *other = wrapped_box(hosted_boxes(), "hbtest_fixture");
    void *mine = kvd_attribute_new("mine", S("long"), 0, nullptr, nullptr);
    EXPECT_EQ(zav_kvd_object_addattr(b, mine), 0);
    zav_linklist *own = zav_kvd_obex_attrlist_get(b);
    ASSERT_NE(own, zav_kvd_obex_attrlist_get(other));
    // The class's hostval and the new one.
    EXPECT_EQ(linklist_getsize(own), 2);
    send(b, "hostval", {L(9)});
    EXPECT_EQ(b->hostval, 9);
    // The new attribute has no field in the box to store into, yet it can be set and read back
    // through the same calls as hostval.
    send(b, "mine", {L(5)});
    long n = 0;
    zav_atom *v = nullptr;
    zav_kvd_obex_attr_get(b, S("mine"), &n, &v);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(atom_getlong(v), 5);
    sysmem_freeptr(v);
    // The other box still uses the class list, which has not gained the attribute.
    EXPECT_EQ(zav_kvd_obex_attr_getobject(other, S("mine")), nullptr);
    object_free(b);  // its list goes, the class's attributes stay
    send(other, "hostval", {L(1)});
    EXPECT_EQ(other->hostval, 1);
    object_free(other);
}

TEST_F(Attrs, NamesListHostSideAttributesFirst) {
    WBox *b = wrapped_box(hosted_boxes(), "hbtest_fixture");
    long n = 0;
    zav_symbol **names = nullptr;
    EXPECT_EQ(zav_kvd_obex_attr_getnames(b, &n, &names), 0);
    ASSERT_GT(n, 1);
    EXPECT_EQ(names[0], S("hostval"));
    std::vector<std::string> rest;
    for (long i = 1; i < n; i++) rest.push_back(names[i]->s_name);
    EXPECT_TRUE(contains(rest, "dim"));
    EXPECT_TRUE(contains(rest, "hidden"));  // every attribute: the listings filter
    // Only the array is freed, not the symbols in it.
    sysmem_freeptr(names);
    struct Case {
        const char *message;
        long is_attr;
    } cases[] = {{"dim", 1}, {"getdim", 1}, {"hostval", 1}, {"gethostval", 1}, {"m_long", 0}, {"get", 0}, {"getm_long", 0}};
    // Both the plain name and the name after "get" count. An ordinary method does not, with or
    // without "get", and neither does the bare word "get".
    for (const Case &k : cases) EXPECT_EQ(zav_kvd_method_is_attr(b, S(k.message)), k.is_attr) << k.message;
    EXPECT_EQ(zav_kvd_method_is_attr(nullptr, S("dim")), 0);
    object_free(b);
}

// ---- creation arguments ----

TEST_F(Attrs, CreationArgumentsAreAppliedGroupByGroup) {
    std::vector<zav_atom> atoms = {L(3), L(4), Y("@dim"), L(320), L(240), Y("@planecount"), L(1)};
    // The first name starting with @ stands at index 2, after the plain arguments 3 and 4. With no
    // such name the offset equals the count, so the whole list is plain arguments.
    EXPECT_EQ(zav_kvd_attr_args_offset(long(atoms.size()), atoms.data()), 2);
    std::vector<zav_atom> none = {L(3), L(4)};
    EXPECT_EQ(zav_kvd_attr_args_offset(2, none.data()), 2);
    struct Case {
        const char *name;
        std::vector<zav_atom> atoms;
        std::vector<int64_t> dim;
        int64_t planecount, hostval;
        std::vector<std::string> console;
    };
    // A group is a name and the values up to the next name. An unknown or read-only name is
    // reported and skipped, and later groups still apply. A name directly followed by another sets
    // an empty value, so dim becomes {}, but a name at the very end is ignored and leaves {9}.
    const std::vector<Case> cases = {
        {"two groups", atoms, {320, 240}, 1, 0, {}},
        {"unknown", {Y("@foo"), L(1), Y("@planecount"), L(2)}, {9}, 2, 0,
         {"hbtest.hosted: \"foo\" is not a valid attribute argument"}},
        {"last name alone", {Y("@planecount"), L(2), Y("@dim")}, {9}, 2, 0, {}},
        {"no values", {Y("@dim"), Y("@planecount"), L(1)}, {}, 1, 0, {}},
        {"host-side first", {Y("@hostval"), L(6)}, {9}, 0, 6, {}},
        {"attrindex", {Y("@attrindex"), Y("dim"), L(2), L(7)}, {9, 0, 7}, 0, 0, {}},
        {"read-only", {Y("@ro"), L(1)}, {9}, 0, 0, {"hbtest.hosted: \"ro\" is not a valid attribute argument"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        WBox *b = wrapped_box(hosted_boxes(), "hbtest_fixture");
        // A starting value of {9} tells an attribute left alone from one set to nothing. In the
        // "attrindex" case index 2 gets 7 and the gap at index 1 is filled with 0, giving {9, 0,
        // 7}.
        inner_of(b)->dim[0] = 9;
        inner_of(b)->dimcount = 1;
        ConsoleCapture console;
        // The test cases are const and the call takes a writable array, so it gets a copy.
        std::vector<zav_atom> a = k.atoms;
        zav_kvd_attr_args(b, long(a.size()), a.data());
        EXPECT_EQ(dims(b), k.dim);
        EXPECT_EQ(inner_of(b)->planecount, k.planecount);
        EXPECT_EQ(b->hostval, k.hostval);
        EXPECT_EQ(console.texts(), k.console);
        object_free(b);
    }
}

TEST_F(Attrs, ArgumentSafeMethodsTakeCreationArguments) {
    // Static, so that the inner class is registered once.
    static void *cls = [] {
        void *k = kvd_class_new("hbtest_argsafe", nullptr, nullptr, long(sizeof(Fixture)), A_CANT, 0);
        kvd_class_addmethod(k, KVD_METHOD(fixture_long), "setlong", A_LONG, 0);
        // Lets @value in the creation arguments call the method setlong, although the class has no
        // attribute called "value".
        kvd_class_method_addargsafe(k, "value", "setlong");
        kvd_class_register(k);
        return k;
    }();
    zav_class *c = wrapped_class("hbtest.argsafe", cls, 0);
    WBox *b = wrapped_box(c, "hbtest_argsafe");
    std::vector<zav_atom> a = {Y("@value"), F(8.9)};
    zav_kvd_attr_args(b, 2, a.data());
    // The method is declared to take a long, so 8.9 arrives as 8.
    EXPECT_EQ(inner_of(b)->last_long, 8);
    object_free(b);
}

// ---- attrindex ----

TEST_F(Attrs, AttrindexSetsOneElement) {
    struct Case {
        std::vector<zav_atom> atoms;
        std::vector<int64_t> dim;
        std::vector<std::string> console;
    };
    // Starting from {320, 240}, index 3 lengthens the list and fills index 2 with 0. An index that
    // is negative or too large is reported and changes nothing.
    const Case cases[] = {
        {{Y("dim"), L(3), L(10)}, {320, 240, 0, 10}, {}},
        {{Y("dim"), L(0), L(64)}, {64, 240}, {}},
        {{Y("dim"), L(1)}, {320, 0}, {}},  // no value: 0
        {{Y("dim"), L(-1), L(5)}, {320, 240}, {"hbtest.fixture: attrindex: index -1 out of range"}},
        {{Y("dim"), L(40000), L(5)}, {320, 240}, {"hbtest.fixture: attrindex: index 40000 out of range"}},
    };
    for (const Case &k : cases) {
        WBox *b = wrapped_box(fixture_boxes(), "hbtest_fixture");
        send(b, "dim", {L(320), L(240)});
        // Created after the setup message, so that it captures what attrindex itself prints.
        ConsoleCapture console;
        std::vector<zav_atom> a = k.atoms;
        zav_kvd_attrindex(b, nullptr, long(a.size()), a.data());
        EXPECT_EQ(dims(b), k.dim);
        EXPECT_EQ(console.texts(), k.console);
        object_free(b);
    }
}

// A box with host-side attributes still reads an inner one it lacks from the inner object.
TEST_F(Attrs, AttrindexReadsTheInnerAttributeAHostSideListLacks) {
    WBox *b = wrapped_box(hosted_boxes(), "hbtest_fixture");
    send(b, "dim", {L(320), L(240)});
    std::vector<zav_atom> a = {Y("dim"), L(1), L(99)};
    // attrindex reads the whole value, changes one element and writes everything back. If the read
    // stopped at the host-side list, the first element, 320, would be lost.
    zav_kvd_attrindex(b, nullptr, 3, a.data());
    EXPECT_EQ(dims(b), (std::vector<int64_t>{320, 99}));
    send(b, "hostval", {L(5)});
    // Index 1 turns the value 5 into the pair 5 and 6, of which a one-value attribute stores the
    // first.
    a = {Y("hostval"), L(1), L(6)};
    zav_kvd_attrindex(b, nullptr, 3, a.data());
    EXPECT_EQ(b->hostval, 5);  // a one-value attribute keeps its first value
    object_free(b);
}
