// Class interfaces: forwarding of list methods, private methods and attributes to the object
// itself (position 0) or to the object held in a field.
#include "runtime_support.h"

#include <stddef.h>

#include <algorithm>

#include "kvd_attr.h"
#include "kvd_interface.h"
#include "kvd_symbols.h"

using runtimetest::ConsoleCapture;

namespace {

// ---- the interface class ----

struct Iface {
    // The header comes first, so a pointer to the object is also a pointer to its header.
    kvd_object_header ob;
    // Backs both the "value" and the "label" attribute of the class.
    long value;
};

// "bump": adds its numbers to value; answers the object it ran on.
void *iface_bump(Iface *x, zav_symbol *, long argc, zav_atom *argv) {
    for (long i = 0; i < argc; i++) x->value += atom_getlong(&argv[i]);
    return x;
}
// "query": answers value in the result atom.
void *iface_query(Iface *x, zav_symbol *, long, zav_atom *, zav_atom *rv) {
    atom_setlong(rv, x->value);
    return nullptr;
}
// Answers the object it ran on, so a caller can tell whether the call was forwarded. It is
// registered as A_CANT, which makes it private and reachable only through the decorator.
void *iface_secret(Iface *x) { return x; }
// The pointer value is a mark: 1 means the interface's method ran, 2 means holder_shared did.
void *iface_shared(Iface *, zav_symbol *, long, zav_atom *) { return (void *)1; }
// Registered with a typed A_LONG argument, a kind that can't be forwarded. It is here to provoke
// the report.
void *iface_setval(Iface *x, long v) {
    x->value = v;
    return nullptr;
}

// Changes the arguments in place before they are stored, so setting 5 stores 6. A filter that ran
// twice would show as 7.
kvd_err plus_one(void *, void *, long argc, zav_atom *argv) {
    for (long i = 0; i < argc; i++) atom_setlong(&argv[i], atom_getlong(&argv[i]) + 1);
    return 0;
}

// Built once, on the first call. The order inside matters: methods, marks and attributes must be
// complete before another class takes this one as its interface, because they are copied from
// here.
void *iface_class() {
    static void *c = [] {
        void *k = kvd_class_new("t_iface", nullptr, nullptr, (long)sizeof(Iface), A_CANT, 0);
        kvd_class_addmethod(k, KVD_METHOD(iface_bump), "bump", A_GIMME, 0);
        kvd_class_addmethod(k, KVD_METHOD(iface_query), "query", A_GIMMEBACK, 0);
        kvd_class_addmethod(k, KVD_METHOD(iface_secret), "secret", A_CANT, 0);
        kvd_class_addmethod(k, KVD_METHOD(iface_shared), "shared", A_GIMME, 0);
        kvd_class_addmethod(k, KVD_METHOD(iface_setval), "setval", A_LONG, 0);
        // The class keeps its method entries in a table by name. An entry is an object itself, so
        // an attribute can be attached to it.
        auto *methods = (zav_hashtab *)class_extra_lookup((zav_class *)k, gensym("methods"));
        void *bump = nullptr;
        hashtab_lookup(methods, gensym("bump"), &bump);
        object_addattr_parse(bump, "undocumented", gensym("long"), 0, "1");
        void *value = kvd_attr_offset_new("value", _kvd_sym_long, 0, nullptr, nullptr,
                                          (long)offsetof(Iface, value));
        kvd_attr_addfilterset_proc(value, plus_one);
        kvd_class_addattr(k, value);
        // Uses the same field as "value" but has no filter. Its name collides with the holder's
        // own "label".
        kvd_class_addattr(k, kvd_attr_offset_new("label", _kvd_sym_long, 0, nullptr, nullptr,
                                                 (long)offsetof(Iface, value)));
        kvd_class_register(k);
        return k;
    }();
    return c;
}

// ---- classes that take it ----

// Its fields begin with the interface's: position 0.
struct Derived {
    // Must stay first: at position 0 the object's own pointer is used as the Iface pointer.
    Iface base;
    long extra;
};

// Holds an interface object in a field.
struct Holder {
    kvd_object_header ob;
    long label;  // its own "label" attribute
    // Its offset is the position given to kvd_class_addinterface. The class has no free method, so
    // whoever made the inner object must free it.
    Iface *inner;
};

void *holder_shared(Holder *, zav_symbol *, long, zav_atom *) { return (void *)2; }

void *derived_class() {
    static void *c = [] {
        initialize();
        void *k = kvd_class_new("t_iface_derived", nullptr, nullptr, (long)sizeof(Derived), A_CANT, 0);
        ConsoleCapture console;  // "setval" is reported
        // Position 0 means the object itself serves as the interface object, with no field to
        // follow.
        EXPECT_EQ(kvd_class_addinterface(k, iface_class(), 0, 0), 0);
        kvd_class_register(k);
        return k;
    }();
    return c;
}

// Made with the console captured: the lines that adding posts.
std::vector<std::string> g_holder_lines;

// Its own "shared" and "label" are added before the interface, so they are already there when the
// interface's entries of the same name arrive.
void *holder_class() {
    static void *c = [] {
        initialize();
        void *k = kvd_class_new("t_iface_holder", nullptr, nullptr, (long)sizeof(Holder), A_CANT, 0);
        kvd_class_addmethod(k, KVD_METHOD(holder_shared), "shared", A_GIMME, 0);
        kvd_class_addattr(k, kvd_attr_offset_new("label", _kvd_sym_long, 0, nullptr, nullptr,
                                                 (long)offsetof(Holder, label)));
        ConsoleCapture console;
        // A position other than 0 is the offset of the pointer to the interface object. The flag
        // asks for a line about each overridden name.
        EXPECT_EQ(kvd_class_addinterface(k, iface_class(), (long)offsetof(Holder, inner),
                                         KVD_INTERFACE_REPORT_OVERRIDES),
                  0);
        // Filled only on the first call of holder_class(), so a test must have made the class
        // before reading the lines. The fixture's SetUp sees to that.
        g_holder_lines = console.texts();
        kvd_class_register(k);
        return k;
    }();
    return c;
}

// The cast is unchecked: T must be the struct whose size the class was made with.
template <class T> T *make(void *c) { return (T *)kvd_object_alloc(c); }

// Makes the untyped call, passing the count and the atom array. The count is widened to pointer
// size because the arguments of such a call are read at that width.
void *bump(void *o, std::vector<long> vals) {
    std::vector<zav_atom> a(vals.size());
    for (size_t i = 0; i < vals.size(); i++) atom_setlong(&a[i], vals[i]);
    return kvd_object_method(o, gensym("bump"), (void *)(intptr_t)a.size(), a.data());
}

long query(void *o) {
    // Zeroed, so a forwarder that leaves the result alone does not make this read garbage.
    zav_atom rv{};
    kvd_object_method_typed(o, gensym("query"), 0, nullptr, &rv);
    return atom_getlong(&rv);
}

class Interfaces : public ::testing::Test {
  protected:
    void SetUp() override {
        derived_class();
        holder_class();
        d_ = make<Derived>(derived_class());
        h_ = make<Holder>(holder_class());
        inner_ = make<Iface>(iface_class());
        // The holder only points at the object; without this line its forwarded calls would find
        // an empty field.
        h_->inner = inner_;
    }
    // Frees the inner object through the fixture's own pointer, so a test may overwrite h_->inner
    // without restoring it.
    void TearDown() override {
        kvd_object_free(d_);
        kvd_object_free(h_);
        kvd_object_free(inner_);
    }
    Derived *d_;
    Holder *h_;
    Iface *inner_;
};

TEST_F(Interfaces, ListMethodsRunOnTheObjectAtPositionZero) {
    // Getting d_ back proves that the method ran on the outer object: 2 + 3 = 5 lands in its own
    // base.
    EXPECT_EQ(bump(d_, {2, 3}), d_);
    EXPECT_EQ(d_->base.value, 5);
    EXPECT_EQ(query(d_), 5);
}

TEST_F(Interfaces, ListMethodsRunOnTheHeldObjectAtOtherPositions) {
    // Getting inner_ back proves that the call followed the field.
    EXPECT_EQ(bump(h_, {4}), inner_);
    EXPECT_EQ(inner_->value, 4);
    // In Holder, label lies where Iface has value, right after the header. A call that ran on the
    // holder by mistake would add the 4 here.
    EXPECT_EQ(h_->label, 0);
    EXPECT_EQ(query(h_), 4);
    // Typed calls take the same road.
    zav_atom a;
    atom_setlong(&a, 6);
    EXPECT_EQ(kvd_object_method_typed(h_, gensym("bump"), 1, &a, nullptr), 0);
    // 4 from the untyped call plus 6 from the typed one.
    EXPECT_EQ(inner_->value, 10);
}

TEST_F(Interfaces, AnEmptyFieldAnswersZero) {
    // Every kind of forwarding must stop at a null field: methods answer null, reading gives 0,
    // and setting returns an error.
    h_->inner = nullptr;
    ConsoleCapture console;
    EXPECT_EQ(bump(h_, {1}), nullptr);
    EXPECT_EQ(query(h_), 0);
    EXPECT_EQ(kvd_object_method(h_, gensym("secret")), nullptr);
    EXPECT_EQ(object_attr_getlong(h_, gensym("value")), 0);
    EXPECT_NE(object_attr_setlong(h_, gensym("value"), 3), 0);
}

TEST_F(Interfaces, TheClassesOwnMethodsWin) {
    // The holder has its own "shared" and answers 2. The derived class has none, so the
    // interface's answers 1.
    EXPECT_EQ(kvd_object_method(h_, gensym("shared"), (void *)0, nullptr), (void *)2);
    EXPECT_EQ(kvd_object_method(d_, gensym("shared"), (void *)0, nullptr), (void *)1);
}

TEST_F(Interfaces, PrivateMethodsGoThroughTheDecorator) {
    // The plain call finds no such method on the holder and ends at the same object as the
    // explicit call to the decorator below.
    EXPECT_EQ(kvd_object_method(h_, gensym("secret")), inner_);
    EXPECT_EQ(kvd_object_method(h_, gensym("decorator"), gensym("secret")), inner_);
    EXPECT_EQ(kvd_object_method(h_, gensym("decorator"), gensym("no_such_method")), nullptr);
    // At position 0 the decorator would answer the object itself: the call stops at 0.
    EXPECT_EQ(kvd_object_method(d_, gensym("decorator"), gensym("secret")), nullptr);
    // Private methods of an interface at position 0 are therefore not reached by a plain call
    // either.
    EXPECT_EQ(kvd_object_method(d_, gensym("secret")), nullptr);
    // A field that points back at the object does not loop either.
    h_->inner = (Iface *)h_;
    EXPECT_EQ(kvd_object_method(h_, gensym("secret")), nullptr);
}

TEST_F(Interfaces, OtherMethodTypesAreReportedAndLeftOut) {
    // Reporting is not enough: no entry may be left in the class, since it would have no forwarder
    // that fits.
    EXPECT_EQ(kvd_class_mess(holder_class(), gensym("setval")), nullptr);
    EXPECT_NE(std::find(g_holder_lines.begin(), g_holder_lines.end(),
                        "kvd_class_interface_methodhash_cb: unsupported method type for setval. "
                        "trying to add from t_iface to t_iface_holder"),
              g_holder_lines.end());
}

TEST_F(Interfaces, ForwardedEntriesKeepTheInterfacesMarks) {
    // Reads the forwarded entry itself rather than calling through it, to see that the mark set on
    // the interface's "bump" came along.
    auto *methods = (zav_hashtab *)class_extra_lookup((zav_class *)holder_class(), gensym("methods"));
    void *e = nullptr;
    ASSERT_EQ(hashtab_lookup(methods, gensym("bump"), &e), 0);
    EXPECT_EQ(object_attr_getlong(e, gensym("undocumented")), 1);
    EXPECT_NE(object_attr_get(e, gensym("interface_methodinfo")), nullptr);
    auto *ifaces = (zav_hashtab *)class_extra_lookup((zav_class *)holder_class(), gensym("interfaces"));
    void *found = nullptr;
    ASSERT_NE(ifaces, nullptr);
    // The class also records its interfaces by name, and the table holds the interface class
    // itself, not a copy.
    EXPECT_EQ(hashtab_lookup(ifaces, gensym("t_iface"), &found), 0);
    EXPECT_EQ(found, iface_class());
}

TEST_F(Interfaces, AttributesAreClonedAndReadTheInterfaceObject) {
    void *own = kvd_class_attr_get(iface_class(), gensym("value"));
    void *clone = kvd_object_attr_get(h_, gensym("value"));
    ASSERT_NE(clone, nullptr);
    // A separate attribute object, because the holder's version must first follow the field, while
    // the interface's reads its object directly.
    EXPECT_NE(clone, own);
    EXPECT_EQ(clone, kvd_class_attr_get(holder_class(), gensym("value")));
    // Written straight into the inner object, so the read below can only be right if it goes
    // through the holder's field.
    inner_->value = 41;
    EXPECT_EQ(object_attr_getlong(h_, gensym("value")), 41);
    // The interface's set filter adds 1, once.
    EXPECT_EQ(object_attr_setlong(h_, gensym("value"), 5), 0);
    // 5 + 1 = 6. A 7 would mean that the filter ran both on the clone and on the interface's
    // attribute.
    EXPECT_EQ(inner_->value, 6);
    // At position 0 the interface attribute reads the object's own field.
    d_->base.value = 7;
    EXPECT_EQ(object_attr_getlong(d_, gensym("value")), 7);
    EXPECT_EQ(object_attr_setlong(d_, gensym("value"), 1), 0);
    // The filter applies at position 0 too: 1 + 1 = 2.
    EXPECT_EQ(d_->base.value, 2);
}

TEST_F(Interfaces, AnOverriddenAttributeKeepsTheClassesOwn) {
    // The two fields get different values, so the result tells which one was read: 3 is the
    // holder's own, 9 would be the interface's.
    h_->label = 3;
    inner_->value = 9;
    EXPECT_EQ(object_attr_getlong(h_, gensym("label")), 3);
    EXPECT_NE(std::find(g_holder_lines.begin(), g_holder_lines.end(),
                        "kvd_class_interface_attrhash_cb: IGNORING OVERRIDDEN ATTRIBUTE label. "
                        "trying to add from t_iface to t_iface_holder"),
              g_holder_lines.end());
}

TEST(InterfaceAdding, OverridesAreSilentWithoutFlagBitZero) {
    initialize();
    void *k = kvd_class_new("t_iface_quiet", nullptr, nullptr, (long)sizeof(Holder), A_CANT, 0);
    // The class's own "label" creates the collision that is to stay silent.
    kvd_class_addattr(k, kvd_attr_offset_new("label", _kvd_sym_long, 0, nullptr, nullptr,
                                             (long)offsetof(Holder, label)));
    ConsoleCapture console;
    EXPECT_EQ(kvd_class_addinterface(k, iface_class(), (long)offsetof(Holder, inner), 0), 0);
    // Only the override lines are looked for, not an empty console, since "setval" may still be
    // reported without the flag.
    for (auto &t : console.texts()) EXPECT_EQ(t.find("IGNORING"), std::string::npos) << t;
}

TEST(InterfaceAdding, BadArgumentsAreRefused) {
    initialize();
    void *k = kvd_class_new("t_iface_bad", nullptr, nullptr, (long)sizeof(Holder), A_CANT, 0);
    EXPECT_EQ(kvd_class_addinterface(nullptr, iface_class(), 0, 0), KVD_ERR_GENERIC);
    EXPECT_EQ(kvd_class_addinterface(k, nullptr, 0, 0), KVD_ERR_GENERIC);
    // A pointer field must fit inside the object.
    EXPECT_EQ(kvd_class_addinterface(k, iface_class(), (long)sizeof(Holder), 0), KVD_ERR_GENERIC);
    // A negative position would point before the object.
    EXPECT_EQ(kvd_class_addinterface(k, iface_class(), -8, 0), KVD_ERR_GENERIC);
    // The refused calls must leave nothing behind, not even methods added before the error was
    // noticed.
    EXPECT_EQ(kvd_class_mess(k, gensym("bump")), nullptr);
}

// A class that takes the holder class as its interface reaches the holder's forwarded private
// methods through both decorators.
struct Outer {
    kvd_object_header ob;
    Holder *holder;
};

TEST(InterfaceAdding, DecoratorsOfTheInterfaceAreForwardedToo) {
    initialize();
    void *k = kvd_class_new("t_iface_outer", nullptr, nullptr, (long)sizeof(Outer), A_CANT, 0);
    ASSERT_EQ(kvd_class_addinterface(k, holder_class(), (long)offsetof(Outer, holder), 0), 0);
    auto *o = make<Outer>(k);
    auto *h = make<Holder>(holder_class());
    auto *inner = make<Iface>(iface_class());
    o->holder = h;
    h->inner = inner;
    // The call passes two levels: the outer decorator leads to the holder, which doesn't have
    // "secret" itself, and the holder's decorator leads on to the inner object.
    EXPECT_EQ(kvd_object_method(o, gensym("secret")), inner);
    // List methods are forwarded twice in the same way, from outer to holder to inner.
    EXPECT_EQ(bump(o, {5}), inner);
    EXPECT_EQ(inner->value, 5);
    // None of the three owns another, so each is freed on its own.
    kvd_object_free(o);
    kvd_object_free(h);
    kvd_object_free(inner);
}

TEST(InterfaceForwarders, MissingRecordsAnswerZeroOrError) {
    initialize();
    void *o = runtimetest::plain_object("t_iface_plain");
    ConsoleCapture console;
    // Calls the forwarder directly for a name the class has no method entry for: it reports the
    // name and answers null.
    EXPECT_EQ(kvd_interface_method_gimmeback(o, gensym("nothing_here"), 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(console.texts(), std::vector<std::string>{
                                   "kvd_interface_method_gimmeback: couldn't find methodobject nothing_here"});
    EXPECT_EQ(kvd_interface_method_decorator(o, gensym("secret")), nullptr);
    void *plain_attr = kvd_attr_offset_new("x", _kvd_sym_long, 0, nullptr, nullptr, 0);
    long argc = 0;
    zav_atom *argv = nullptr;
    // This attribute was not made by adding an interface, so it has no record of where the
    // interface object is. Both accessors must refuse it.
    EXPECT_EQ(kvd_interface_attr_getter(o, plain_attr, &argc, &argv), KVD_ERR_GENERIC);
    EXPECT_EQ(kvd_interface_attr_setter(o, plain_attr, 0, nullptr), KVD_ERR_GENERIC);
    // It was not added to a class, so the test still owns it.
    kvd_object_free(plain_attr);
    kvd_object_free(o);
}

TEST(InterfaceTester, ListsTheAttributesOfItsObject) {
    initialize();
    // The tester forwards to a matrix, so without that class there is nothing to check.
    if (!kvd_class_findbyname(_kvd_sym_kvd_matrix)) GTEST_SKIP() << "no matrix class in this build";
    ConsoleCapture console;
    EXPECT_EQ(kvd_interface_tester_init(), 0);
    auto texts = console.texts();
    // Finds the first line that begins with the prefix. rfind with position 0 can match only at
    // the start, so it doesn't search the rest of the line.
    auto at = [&](const std::string &prefix) {
        return std::find_if(texts.begin(), texts.end(),
                            [&](const std::string &t) { return t.rfind(prefix, 0) == 0; });
    };
    auto object = at("OBJECT: ptr=");
    ASSERT_NE(object, texts.end());
    EXPECT_NE(object->find("class=kvd_interface_tester"), std::string::npos);
    auto classattrs = at("     CLASS ATTRIBUTES:");
    ASSERT_NE(classattrs, texts.end());
    // Iterators into the same vector, so this compares the order of the lines: the object comes
    // before its attributes.
    EXPECT_LT(object, classattrs);
    // The search begins at the heading, so an attribute line printed earlier would not count.
    EXPECT_NE(std::find_if(classattrs, texts.end(),
                           [](const std::string &t) {
                               return t.rfind("     attribute: name=planecount type=long", 0) == 0;
                           }),
              texts.end());
    // The forwarded attributes read the object's matrix.
    void *o = kvd_object_new(gensym("kvd_interface_tester"));
    ASSERT_NE(o, nullptr);
    // An unreachable matrix would read as 0, so at least one plane shows that the value came from
    // it.
    EXPECT_GE(object_attr_getlong(o, gensym("planecount")), 1);
    kvd_object_free(o);
}

}  // namespace
