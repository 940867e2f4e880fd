// Message lists begin with the host's private entry; class flags; old-style set-up; per-object
// methods; the "anything" catch-all; list results nobody receives; reference-page marks; the
// common symbol table; boxes made outside a patcher.
#include "core_testutil.h"

#include <set>

using namespace coretest;
using kvdsupport::L;
using kvdsupport::Y;

namespace {

// Describes the latest call only. The field who names the function that ran, which is needed
// because several functions are registered under the same message name.
struct Calls {
    int n = 0;
    void *self = nullptr;
    zav_symbol *s = nullptr;
    long argc = -1;
    int64_t l = 0;
    const char *who = nullptr;
};
Calls calls;

void *m_class(Probe *x, int64_t v) {
    // The old count is read before the assignment, so n keeps growing while all other fields are
    // replaced. A field left over from an earlier call cannot pass for a new one.
    calls = {calls.n + 1, x, nullptr, -1, v, "class"};
    return nullptr;
}
void *m_own(Probe *x, int64_t v) {
    calls = {calls.n + 1, x, nullptr, -1, v, "own"};
    // Adding 100 marks the per-object method in the result as well: 7 comes back as 107, while
    // m_class answers null.
    return reinterpret_cast<void *>(intptr_t(v + 100));
}
void *m_anything(Probe *x, zav_symbol *s, long argc, zav_atom *argv) {
    // s holds the name that was sent, not "anything", so one method can serve many messages. The
    // first atom is read only if there is one.
    calls = {calls.n + 1, x, s, argc, argc ? atom_getlong(argv) : 0, "anything"};
    return nullptr;
}
void *m_list(Probe *x, zav_symbol *s, long argc, zav_atom *) {
    calls = {calls.n + 1, x, s, argc, 0, "list"};
    return nullptr;
}

// A type-14 method handing back a list (an atom array) or an object it keeps.
void *g_handed = nullptr;
void *m_listback(Probe *x, zav_symbol *, long, zav_atom *, zav_atom *rv) {
    zav_atom two[2] = {L(1), L(2)};
    // With x->other set, the method hands out an object it keeps; otherwise it makes a new array
    // for each call. The address is also kept in g_handed, so a test can ask later whether the
    // array still exists.
    g_handed = x->other ? x->other : atomarray_new(2, two);
    atom_setobj(rv, g_handed);
    return nullptr;
}

std::vector<zav_symbol *> walk_from_second(zav_class *c) {
    std::vector<zav_symbol *> out;
    // Starts one past the beginning because the first entry is the host's private one, and stops
    // at the entry with a null name that ends the list.
    for (zav_messlist *e = class_messlist(c) + 1; e->m_sym; e++) out.push_back(e->m_sym);
    return out;
}

}  // namespace

TEST(CoreMessageList, BeginsWithOnePrivateEntry) {
    zav_class *c = fresh_class("private_first");
    class_addmethod(c, ZAV_METHOD(m_class), "a", A_LONG, 0);
    class_addmethod(c, ZAV_METHOD(m_class), "b", A_LONG, 0);
    zav_messlist *first = class_messlist(c);
    EXPECT_EQ(first[0].m_type[0], A_CANT);
    // A walk that skips the first entry skips nothing public.
    EXPECT_EQ(walk_from_second(c), (std::vector<zav_symbol *>{S("a"), S("b")}));
    auto *methods = static_cast<zav_hashtab *>(class_extra_lookup(c, S("methods")));
    ASSERT_NE(methods, nullptr);
    // The table under "methods" holds only a and b; the private first entry is left out of it.
    EXPECT_EQ(hashtab_getsize(methods), 2);
    // Copies keep one private entry of their own.
    class_register(S("private_space"), c);
    // The copy has a list of its own. Copying the source's private entry as if it were a method
    // would make it show up as an extra name in the walk below.
    zav_class *copy = class_copy(S("private_space"), class_nameget(c), S("private_space"), S("private_copy"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(class_messlist(copy)[0].m_type[0], A_CANT);
    EXPECT_EQ(walk_from_second(copy), (std::vector<zav_symbol *>{S("a"), S("b")}));
}

TEST(CoreClassFlags, AreAWordTheHostGivesNoMeaning) {
    zav_class *c = fresh_class("flags");
    EXPECT_EQ(class_getflags(c), 0);
    ASSERT_EQ(class_setflags(c, 0x10000 | 0x4), ZAV_ERR_NONE);
    // What a box creation does with it: clear 0x30000, set 0x20000.
    class_setflags(c, (class_getflags(c) & ~0x30000L) | 0x20000);
    // Traced: 0x10004 with 0x30000 cleared leaves 0x4, and setting 0x20000 gives 0x20004. The
    // unrelated bit 0x4 survives.
    EXPECT_EQ(class_getflags(c), 0x20004);
    // Reading the flags of a null class gives 0, while setting them reports the bad pointer.
    EXPECT_EQ(class_getflags(nullptr), 0);
    EXPECT_EQ(class_setflags(nullptr, 1), ZAV_ERR_INVALID_PTR);
}

// ---- old-style set-up ----

zav_class *g_oldstyle = nullptr;
void *oldstyle_new(zav_symbol *, long argc, zav_atom *argv) {
    // g_oldstyle must have been filled by setup before an instance is made, because newobject
    // allocates from the class it is given.
    auto *x = static_cast<Probe *>(newobject(g_oldstyle));
    if (x && argc) x->value = long(atom_getlong(argv));
    return x;
}
void *oldstyle_bang(Probe *x) {
    x->value++;
    return nullptr;
}

TEST(CoreOldStyle, SetUpAddsToTheClassUnderConstruction) {
    // setup stores the class through its first argument, returns it, registers it among the boxes
    // and makes it the class that later addbang and addmess calls extend.
    zav_class *got = setup(&g_oldstyle, "oldstyle_box", ZAV_METHOD(oldstyle_new), nullptr, sizeof(Probe), nullptr,
                           A_GIMME, 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got, g_oldstyle);
    EXPECT_EQ(class_findbyname(S("box"), S("oldstyle_box")), got);
    EXPECT_EQ(addbang(ZAV_METHOD(oldstyle_bang)), ZAV_ERR_NONE);
    EXPECT_EQ(addmess(ZAV_METHOD(m_class), "set", A_LONG, 0), ZAV_ERR_NONE);
    // The methods are listed in the order they were added, and addbang uses the name "bang".
    EXPECT_EQ(walk_from_second(got), (std::vector<zav_symbol *>{S("bang"), S("set")}));
    zav_atom five = L(5);
    auto *x = static_cast<Probe *>(newinstance(S("oldstyle_box"), 1, &five));
    ASSERT_NE(x, nullptr);
    typedmess(x, S("bang"), 0, nullptr);
    // The atom set the value to 5 on creation, and one bang raised it to 6.
    EXPECT_EQ(x->value, 6);
    freeobject(x);
    EXPECT_FALSE(object_valid(x));
    // A second setup takes the following addmess; a name in use is refused.
    ConsoleCapture cap;
    // The first argument may be null when the caller wants only the return value. The name is
    // taken by now, so nothing is made and the console line names the class.
    EXPECT_EQ(setup(nullptr, "oldstyle_box", ZAV_METHOD(oldstyle_new), nullptr, sizeof(Probe), nullptr, A_GIMME, 0),
              nullptr);
    EXPECT_TRUE(cap.saw("oldstyle_box"));
    zav_class *second = setup(nullptr, "oldstyle_second", nullptr, nullptr, sizeof(Probe), nullptr, 0);
    // addmess takes no class argument: the method goes to the class from the latest successful
    // setup, which the two checks below confirm from both sides.
    addmess(ZAV_METHOD(m_class), "only_here", A_LONG, 0);
    EXPECT_NE(class_method(second, S("only_here")), nullptr);
    EXPECT_EQ(class_method(got, S("only_here")), nullptr);
}

TEST(CoreOldStyle, AddmessWithoutAClassIsRefused) {
    int rc = 0;
    // A new thread has no class under construction, whatever the test above left behind on its own
    // thread. The capture is made inside the thread that causes the message.
    std::thread t([&] {
        ConsoleCapture cap;
        rc = int(addmess(ZAV_METHOD(m_class), "x", A_LONG, 0));
        EXPECT_TRUE(cap.saw("no class is being set up"));
    });
    // rc is written by the other thread, so it may be read only after the join.
    t.join();
    EXPECT_EQ(rc, ZAV_ERR_GENERIC);
    EXPECT_EQ(newobject(nullptr), nullptr);
}

// ---- per-object methods ----

class CoreOwnMethods : public ::testing::Test {
  protected:
    // Two objects of one class: a gets its own "shared", which covers the class's, and "mine",
    // which the class lacks. b gets neither and shows that the additions stay with a.
    void SetUp() override {
        calls = {};
        c = fresh_class("own");
        class_addmethod(c, ZAV_METHOD(m_class), "shared", A_LONG, 0);
        a = static_cast<Probe *>(object_alloc(c));
        b = static_cast<Probe *>(object_alloc(c));
        ASSERT_EQ(object_addmethod(a, ZAV_METHOD(m_own), "shared", A_LONG, 0), ZAV_ERR_NONE);
        ASSERT_EQ(object_addmethod(a, ZAV_METHOD(m_own), "mine", A_LONG, 0), ZAV_ERR_NONE);
    }
    void TearDown() override {
        object_free(a);
        object_free(b);
    }
    zav_class *c = nullptr;
    Probe *a = nullptr, *b = nullptr;
};

TEST_F(CoreOwnMethods, AreFoundBeforeTheClassesByEveryLookup) {
    zav_atom seven = L(7);
    // m_own answers 7 + 100 = 107; the class's method would have answered null.
    EXPECT_EQ(intptr_t(typedmess(a, S("shared"), 1, &seven)), 107);
    EXPECT_STREQ(calls.who, "own");
    typedmess(b, S("shared"), 1, &seven);  // the other object keeps the class's
    EXPECT_STREQ(calls.who, "class");
    EXPECT_EQ(intptr_t(object_method(a, S("mine"), 3)), 103);
    EXPECT_EQ(zgetfn(a, S("mine")), ZAV_METHOD(m_own));
    EXPECT_EQ(object_getmethod(a, S("shared")), ZAV_METHOD(m_own));
    // A method added to a does not leak to b, so the lookup gives the same method_false as for a
    // name nobody knows.
    EXPECT_EQ(object_getmethod(b, S("mine")), ZAV_METHOD(method_false));
    EXPECT_EQ(object_getmethod(a, S("absent")), ZAV_METHOD(method_false));
    auto *e = static_cast<zav_messlist *>(object_mess(a, S("mine")));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_sym, S("mine"));
    EXPECT_EQ(e->m_type[0], A_LONG);
    EXPECT_EQ(object_mess(b, S("mine")), nullptr);
    void *mo = object_getmethod_object(a, S("mine"));
    ASSERT_TRUE(object_valid(mo));
    // The method object leads to the same entry that object_mess found, so both routes describe
    // one method.
    EXPECT_EQ(object_method(mo, S("getmesslist")), e);
}

// Callback for walking the table: the host passes each stored method object along with arg, the
// vector that collects the names.
void collect_name(void *mo, void *arg) {
    auto *names = static_cast<std::vector<zav_symbol *> *>(arg);
    auto *e = static_cast<zav_messlist *>(object_method(mo, S("getmesslist")));
    // A missing entry is recorded as null and not skipped, so it makes the comparison fail.
    names->push_back(e ? e->m_sym : nullptr);
}

TEST_F(CoreOwnMethods, AreListedUnderMethods) {
    void *h = nullptr;
    ASSERT_EQ(object_obex_lookup(a, S("methods"), &h), ZAV_ERR_NONE);
    std::vector<zav_symbol *> names;
    hashtab_objfunall(static_cast<zav_hashtab *>(h), collect_name, &names);
    // The names come back in the order they were added.
    EXPECT_EQ(names, (std::vector<zav_symbol *>{S("shared"), S("mine")}));
    // The table exists only on an object that has methods of its own; for b the lookup fails.
    EXPECT_NE(object_obex_lookup(b, S("methods"), &h), ZAV_ERR_NONE);
}

TEST_F(CoreOwnMethods, AddingANameAgainReplacesIt) {
    // The replacement also changes the declared type from A_LONG to A_GIMME. The old types must go
    // with the old function, or m_list would get a converted long where it expects name, count and
    // atoms.
    ASSERT_EQ(object_addmethod(a, ZAV_METHOD(m_list), "mine", A_GIMME, 0), ZAV_ERR_NONE);
    zav_atom one = L(1);
    typedmess(a, S("mine"), 1, &one);
    EXPECT_STREQ(calls.who, "list");
    EXPECT_EQ(calls.s, S("mine"));
    void *h = nullptr;
    object_obex_lookup(a, S("methods"), &h);
    // "shared" and "mine": adding a name again must not leave a second entry.
    EXPECT_EQ(hashtab_getsize(static_cast<zav_hashtab *>(h)), 2);
}

TEST_F(CoreOwnMethods, ManyOfThemAndTheirAttributesGoWithTheObject) {
    for (int i = 0; i < 300; i++)
        ASSERT_EQ(object_addmethod(a, ZAV_METHOD(m_own), ("own_" + std::to_string(i)).c_str(), A_LONG, 0),
                  ZAV_ERR_NONE);
    // A sample from start to end of the list: 0, 37, 74 and so on up to 296. It shows that early
    // entries are still found after many later additions.
    for (int i = 0; i < 300; i += 37)
        EXPECT_EQ(zgetfn(a, S(("own_" + std::to_string(i)).c_str())), ZAV_METHOD(m_own)) << i;
    void *mo = object_getmethod_object(a, S("own_5"));
    object_addattr_parse(mo, "undocumented", S("long"), 0, "1");
    EXPECT_EQ(object_refpage_method_is_undocumented(a, mo), 1);
    // The mark was put on own_5 only, so its neighbour must still answer 0.
    EXPECT_EQ(object_refpage_method_is_undocumented(a, object_getmethod_object(a, S("own_6"))), 0);
}

TEST_F(CoreOwnMethods, BadInput) {
    // The address of a plain int stands for a pointer that is not an object; the host must refuse
    // it with an error.
    int not_an_object = 0;
    EXPECT_EQ(object_addmethod(nullptr, ZAV_METHOD(m_own), "x", 0), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(object_addmethod(&not_an_object, ZAV_METHOD(m_own), "x", 0), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(object_addmethod(a, ZAV_METHOD(m_own), nullptr, 0), ZAV_ERR_INVALID_PTR);
}

// ---- the catch-all ----

TEST(CoreCatchAll, TakesWhatNothingElseAnswers) {
    calls = {};
    zav_class *c = fresh_class("catchall");
    class_addmethod(c, ZAV_METHOD(m_class), "known", A_LONG, 0);
    class_addmethod(c, ZAV_METHOD(m_anything), "anything", A_GIMME, 0);
    auto *o = static_cast<Probe *>(object_alloc(c));
    // Gives the object an attribute, so that a message with the attribute's name can be tested
    // against the catch-all.
    object_addattr_parse(o, "level", S("long"), 0, "1");
    zav_atom four = L(4);
    typedmess(o, S("whatever"), 1, &four);
    EXPECT_STREQ(calls.who, "anything");
    // The catch-all gets the name that was sent, which is its only way to know what was asked.
    EXPECT_EQ(calls.s, S("whatever"));
    EXPECT_EQ(calls.l, 4);
    EXPECT_EQ(object_method_typed(o, S("known"), 1, &four, nullptr), ZAV_ERR_NONE);
    EXPECT_STREQ(calls.who, "class");
    // Attribute messages come first.
    calls = {};
    typedmess(o, S("level"), 1, &four);
    // The message set the attribute to 4 without running any method, so attributes take precedence
    // over "anything".
    EXPECT_EQ(calls.n, 0);
    EXPECT_EQ(object_attr_getlong(o, S("level")), 4);
    // Word calls carry no atoms, so they never reach it.
    EXPECT_EQ(object_method(o, S("whatever"), 9), nullptr);
    EXPECT_EQ(calls.n, 0);
    // A per-object catch-all serves one object.
    zav_class *plain = fresh_class("catchall_plain");
    void *p = object_alloc(plain);
    // Without a catch-all the same message is an error. After the method is added to p alone, it
    // succeeds.
    EXPECT_EQ(object_method_typed(p, S("whatever"), 0, nullptr, nullptr), ZAV_ERR_GENERIC);
    object_addmethod(p, ZAV_METHOD(m_anything), "anything", A_GIMME, 0);
    EXPECT_EQ(object_method_typed(p, S("whatever"), 0, nullptr, nullptr), ZAV_ERR_NONE);
    EXPECT_EQ(calls.self, p);
    object_free(p);
    object_free(o);
}

// ---- list results nobody receives ----

TEST(CoreUnclaimedResults, AListNobodyReceivesIsFreed) {
    zav_class *c = fresh_class("unclaimed");
    class_addmethod(c, ZAV_METHOD(m_listback), "values", A_GIMMEBACK, 0);
    auto *o = static_cast<Probe *>(object_alloc(c));
    // typedmess gives the caller no way to get at the result atom, so the host has to free the
    // array itself or it would leak.
    typedmess(o, S("values"), 0, nullptr);
    EXPECT_FALSE(object_valid(g_handed));
    object_method_typed(o, S("values"), 0, nullptr, nullptr);
    EXPECT_FALSE(object_valid(g_handed));
    // The third word, the result atom, is null here, so the word call also counts as one without a
    // receiver.
    object_method(o, S("values"), 0, nullptr, nullptr);
    EXPECT_FALSE(object_valid(g_handed));
    // With a result atom the caller owns it.
    zav_atom rv{};
    ASSERT_EQ(object_method_typed(o, S("values"), 0, nullptr, &rv), ZAV_ERR_NONE);
    EXPECT_TRUE(object_valid(atom_getobj(&rv)));
    // Having received the array through rv, the caller must free it.
    object_free(atom_getobj(&rv));
    // An object that is not a list stays the method's.
    o->other = object_alloc(c);
    typedmess(o, S("values"), 0, nullptr);
    // The method handed out an object that is not an atom array and still refers to it. Freeing it
    // as unclaimed would leave x->other pointing at a dead object.
    EXPECT_TRUE(object_valid(o->other));
    object_free(o->other);
    object_free(o);
}

// ---- reference-page marks ----

TEST(CoreRefpage, MarksOfAMethodEntry) {
    zav_class *c = fresh_class("refpage");
    for (const char *m : {"plain", "hidden", "group"}) class_addmethod(c, ZAV_METHOD(m_class), m, A_LONG, 0);
    auto *methods = static_cast<zav_hashtab *>(class_extra_lookup(c, S("methods")));
    // Fetches the method object stored in the class's table by name; it is null if the name is not
    // there.
    auto entry = [&](const char *m) {
        void *e = nullptr;
        hashtab_lookup(methods, S(m), &e);
        return e;
    };
    // The marks are ordinary long attributes set on the method object, and the two queries below
    // read them back independently of each other.
    object_addattr_parse(entry("hidden"), "undocumented", S("long"), 0, "1");
    object_addattr_parse(entry("group"), "groupreference", S("long"), 0, "1");
    void *o = object_alloc(c);
    struct Case {
        const char *method;
        long undocumented, group;
    } cases[] = {{"plain", 0, 0}, {"hidden", 1, 0}, {"group", 0, 1}};
    for (const Case &k : cases) {
        EXPECT_EQ(object_refpage_method_is_undocumented(o, entry(k.method)), k.undocumented) << k.method;
        EXPECT_EQ(object_refpage_method_is_groupreference(o, entry(k.method)), k.group) << k.method;
    }
    // The method object obtained through the instance carries the mark that was set through the
    // class's table.
    EXPECT_EQ(object_refpage_method_is_undocumented(o, object_getmethod_object(o, S("hidden"))), 1);
    // A null method counts as not marked; it is not an error.
    EXPECT_EQ(object_refpage_method_is_undocumented(o, nullptr), 0);
    object_free(o);
}

// ---- the common symbol table ----

TEST(CoreCommonSymbols, OneSymbolPerEntry) {
    zav_common_symbols *cs = common_symbols_gettable();
    // Reads the structure as an array of symbol pointers. This works only while it consists of
    // nothing but such pointers, in index order.
    auto **entry = reinterpret_cast<zav_symbol **>(cs);
    std::set<zav_symbol *> seen;
    for (long i = 0; i < ZAV_COMMON_SYMBOL_COUNT; i++) {
        ASSERT_NE(entry[i], nullptr) << i;
        // Looking up the entry's name must give back the same address, so code may compare a table
        // entry directly with the result of gensym.
        EXPECT_EQ(gensym(entry[i]->s_name), entry[i]) << i;
        seen.insert(entry[i]);
    }
    // A set drops duplicates, so equal sizes prove that no symbol fills two entries.
    EXPECT_EQ(long(seen.size()), ZAV_COMMON_SYMBOL_COUNT);
    // Index 712 is read next, so the table needs at least 713 entries.
    EXPECT_GE(ZAV_COMMON_SYMBOL_COUNT, 713);
    EXPECT_EQ(entry[712], S("kvd_gl_texture"));
    // The index constant and the named member must lead to the same slot; inserting an entry in
    // front of it would shift both away from 712.
    EXPECT_EQ(entry[ZAV_COMMON_GL_TEXTURE], cs->s_gl_texture);
    EXPECT_EQ(entry[15], S("#B"));
    EXPECT_EQ(entry[16], S("zavwrapper"));
    EXPECT_EQ(cs->s_patcher, S("#P"));
    EXPECT_EQ(cs->s_zav->s_thing, zav_app_object());
}

// ---- boxes made outside a patcher ----

struct Loader {
    zav_object ob;
};
// Starts as a non-null value, so finding null later proves that loader_new ran and stored what it
// saw.
void *g_seen_b = reinterpret_cast<void *>(1);
std::string g_loaded;

// Stands for a box whose creation also loads a library class. The name needs at least four
// characters, as the first four are dropped: "kvd.fixture_loaded" becomes "kvd_fixture_loaded".
void *loader_new(zav_symbol *name, long, zav_atom *) {
    // Read during creation, because newinstance puts the previous value back before it returns.
    g_seen_b = S("#B")->s_thing;
    // Loading the module registers its library class.
    g_loaded = std::string("kvd_") + (name->s_name + 4);
    zav_class *lib = class_new(g_loaded.c_str(), nullptr, nullptr, sizeof(Probe), nullptr, 0);
    class_register(S("korvid"), lib);
    // The class is looked up by the name passed in, so this function needs no global holding its
    // class.
    return object_alloc(class_findbyname(S("box"), name));
}

TEST(CoreNewInstance, MakesABoxOfTheClassOfThatName) {
    zav_class *c = class_new("kvd.fixture_loaded", ZAV_METHOD(loader_new), nullptr, sizeof(Loader), nullptr, A_GIMME, 0);
    ASSERT_EQ(class_register(S("box"), c), ZAV_ERR_NONE);
    // Any recognisable address will do; it is only compared, to show that the value is cleared
    // during creation and restored afterwards.
    void *sentinel = &g_seen_b;
    S("#B")->s_thing = sentinel;
    void *box = newinstance(S("kvd.fixture_loaded"), 0, nullptr);
    ASSERT_TRUE(object_valid(box));
    EXPECT_EQ(g_seen_b, nullptr);                 // outside any patcher
    EXPECT_EQ(S("#B")->s_thing, sentinel);        // and put back
    EXPECT_NE(class_findbyname(S("korvid"), S("kvd_fixture_loaded")), nullptr);
    EXPECT_EQ(freeobject(box), ZAV_ERR_NONE);
    EXPECT_FALSE(object_valid(box));
    // The symbol outlives this test, so the marker is removed before it can affect later ones.
    S("#B")->s_thing = nullptr;
    EXPECT_EQ(newinstance(S("kvd.nosuch"), 0, nullptr), nullptr);
    EXPECT_EQ(newinstance(nullptr, 0, nullptr), nullptr);
    // Two atoms are announced but no array is given, so creation is refused even though the class
    // exists.
    EXPECT_EQ(newinstance(S("kvd.fixture_loaded"), 2, nullptr), nullptr);
}
