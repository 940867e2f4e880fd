// Class records: type lists, name spaces, extras, attributes, adornments, freeing.
#include <cstdio>
#include <cstring>

#include "core_testutil.h"

using namespace coretest;

namespace {

// Follows class records from creation to release: method entries and their type lists,
// registration in name spaces, extras, attributes, adornments and copies. Tests fill a class and
// read it back through lookups or the raw message list; registration comes before any step that
// finds a class by name, such as object_new_typed or class_copy. Ownership is observed through
// fake_frees, which fake_free raises, so it is set to zero right before the class_free being
// measured.
void *noop(void *) { return nullptr; }

long list_new_argc = -1;
zav_class *list_new_class = nullptr;
// A new function is not handed its class, so the test must set list_new_class before it creates an
// object. The argument count is recorded to show which calling form was used.
void *list_new(zav_symbol *, long argc, zav_atom *) {
    list_new_argc = argc;
    return object_alloc(list_new_class);
}

TEST(CoreClasses, TypeListsAreCutToWhatAnEntryHolds) {
    zav_class *c = fresh_class("types");
    // class_new takes its first type as 16 bits.
    zav_class *n = class_new("types_first16", ZAV_METHOD(list_new), nullptr, sizeof(Probe), nullptr,
                             0x10000 | A_GIMME, 0);
    ASSERT_NE(n, nullptr);
    // The slot just before the start of the message list holds the name of the class.
    EXPECT_EQ(class_messlist(n)[-1].m_sym, S("types_first16"));
    list_new_class = n;
    class_register(S("types_space"), n);
    zav_atom two[2] = {};
    void *made = object_new_typed(S("types_space"), S("types_first16"), 2, two);
    // Cut to 16 bits, 0x10000 | A_GIMME leaves A_GIMME, so list_new receives a count and an atom
    // array: two atoms make argc 2.
    EXPECT_EQ(list_new_argc, 2);  // called as a list new function
    object_free(made);
    // The trailing 0 ends the type list and is no type itself. Nine types plus that end mark take
    // ten places in m_type.
    ASSERT_EQ(class_addmethod(c, ZAV_METHOD(noop), "nine", 1, 1, 1, 1, 1, 1, 1, 1, 1, 0), ZAV_ERR_NONE);
    ASSERT_EQ(class_addmethod(c, ZAV_METHOD(noop), "empty", 0), ZAV_ERR_NONE);
    zav_messlist *nine = class_mess(c, S("nine"));
    ASSERT_NE(nine, nullptr);
    for (int i = 0; i < 9; i++) EXPECT_EQ(nine->m_type[i], 1);
    EXPECT_EQ(nine->m_type[9], 0);
    EXPECT_EQ(class_mess(c, S("empty"))->m_type[0], 0);
    // Adding a name again replaces the entry in place.
    ASSERT_EQ(class_addmethod(c, ZAV_METHOD(method_true), "empty", A_LONG, 0), ZAV_ERR_NONE);
    EXPECT_EQ(class_mess(c, S("empty"))->m_fun, ZAV_METHOD(method_true));
    EXPECT_EQ(class_mess(c, S("empty"))->m_type[0], A_LONG);
    // Index 0 is the private entry, 1 is "nine", 2 is "empty" and 3 the end mark. Had the second
    // "empty" been appended, it would stand at index 3.
    EXPECT_EQ(class_messlist(c)[3].m_sym, nullptr);  // still two entries after the private one
    EXPECT_EQ(class_addmethod(nullptr, ZAV_METHOD(noop), "x", 0), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(class_addmethod(c, ZAV_METHOD(noop), nullptr, 0), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(class_new(nullptr, nullptr, nullptr, 0, nullptr, 0), nullptr);
    EXPECT_EQ(class_size(n), long(sizeof(Probe)));
}

TEST(CoreClasses, MessageListHasAFixedCapacity) {
    zav_class *c = fresh_class("full");
    char name[32];
    for (int i = 0; i < 1024; i++) {
        // The buffer is overwritten on each turn, so an entry must not depend on the caller's name
        // pointer staying unchanged.
        std::snprintf(name, sizeof name, "m%d", i);
        ASSERT_EQ(class_addmethod(c, ZAV_METHOD(noop), name, 0), ZAV_ERR_NONE);
    }
    ConsoleCapture cap;
    // The 1024 methods above fill the list; one more is refused with an error and a console line,
    // and the entries already there keep working.
    EXPECT_EQ(class_addmethod(c, ZAV_METHOD(noop), "one_too_many", 0), ZAV_ERR_GENERIC);
    EXPECT_TRUE(cap.any_contains("too many methods"));
    EXPECT_EQ(class_method(c, S("m1023")), ZAV_METHOD(noop));
    EXPECT_EQ(class_method(c, S("one_too_many")), nullptr);
}

TEST(CoreClasses, NameSpaces) {
    zav_class *a = class_new("spaced", nullptr, nullptr, sizeof(Probe), nullptr, 0);
    zav_class *b = class_new("spaced", nullptr, nullptr, sizeof(Probe), nullptr, 0);
    zav_symbol *one = S("space_one"), *two = S("space_two");
    EXPECT_EQ(class_register(one, a), ZAV_ERR_NONE);
    // Registering the same class again is accepted; only a different class under a taken name
    // counts as a duplicate. The same name in another space is no conflict.
    EXPECT_EQ(class_register(one, a), ZAV_ERR_NONE);
    EXPECT_EQ(class_register(one, b), ZAV_ERR_DUPLICATE);
    EXPECT_EQ(class_register(two, b), ZAV_ERR_NONE);
    EXPECT_EQ(class_findbyname(one, S("spaced")), a);
    EXPECT_EQ(class_findbyname(two, S("spaced")), b);
    EXPECT_EQ(class_findbyname(one, S("absent")), nullptr);
    // The built-in container classes are registered in the "nobox" space.
    EXPECT_NE(class_findbyname(S("nobox"), S("linklist")), nullptr);
    EXPECT_NE(class_findbyname(S("nobox"), S("atomarray")), nullptr);
    EXPECT_EQ(class_free(b), ZAV_ERR_NONE);
    // Freeing a class also takes it out of its name space, so a lookup cannot return a dead
    // record.
    EXPECT_EQ(class_findbyname(two, S("spaced")), nullptr);
    EXPECT_EQ(class_free(b), ZAV_ERR_INVALID_PTR);
    // An address that was never a class is answered with an error, just as an already freed class
    // is.
    int garbage = 0;
    EXPECT_EQ(class_free(reinterpret_cast<zav_class *>(&garbage)), ZAV_ERR_INVALID_PTR);
}

TEST(CoreClasses, FreeIsRefusedWhileObjectsLive) {
    zav_class *c = fresh_class("busy_class");
    void *o = object_alloc(c);
    // The refusal leaves the class intact, which the live object still needs for its own release.
    EXPECT_EQ(class_free(c), ZAV_ERR_GENERIC);
    object_free(o);
    EXPECT_EQ(class_free(c), ZAV_ERR_NONE);
}

TEST(CoreClasses, ExtrasAndTheMethodsTable) {
    zav_class *c = fresh_class("extras");
    class_addmethod(c, ZAV_METHOD(noop), "early", 0);
    EXPECT_EQ(class_extra_lookup(c, S("interfaces")), nullptr);
    // Only the address is used. The class stores it without taking ownership, as a stack variable
    // could not be freed with the class.
    int payload;
    EXPECT_EQ(class_extra_store(c, S("interfaces"), &payload), ZAV_ERR_NONE);
    EXPECT_EQ(class_extra_lookup(c, S("interfaces")), &payload);
    auto *methods = static_cast<zav_hashtab *>(class_extra_lookup(c, S("methods")));
    ASSERT_NE(methods, nullptr);
    class_addmethod(c, ZAV_METHOD(noop), "late", 0);
    void *e = nullptr;
    // The table holds methods added before it was first asked for, and also picks up those added
    // later.
    EXPECT_EQ(hashtab_lookup(methods, S("early"), &e), ZAV_ERR_NONE);
    // The values are the entries of the message list themselves, not copies.
    EXPECT_EQ(e, class_mess(c, S("early")));
    EXPECT_EQ(hashtab_lookup(methods, S("late"), &e), ZAV_ERR_NONE);
    EXPECT_EQ(e, class_mess(c, S("late")));
    EXPECT_EQ(class_free(c), ZAV_ERR_NONE);
}

// A stand-in attribute: an object that answers "getname".
struct FakeAttr {
    zav_object ob;
    zav_symbol *name;
};
void *fake_getname(FakeAttr *a) { return a->name; }
int fake_frees = 0;
void fake_free(FakeAttr *) { fake_frees++; }

TEST(CoreClasses, AttributesAndAdornments) {
    zav_class *ac = fresh_class("fake_attr", nullptr, ZAV_METHOD(fake_free), sizeof(FakeAttr));
    class_addmethod(ac, ZAV_METHOD(fake_getname), "getname", A_CANT, 0);
    zav_class *c = fresh_class("attributed");
    auto *attr = static_cast<FakeAttr *>(object_alloc(ac));
    // The name must be set before class_addattr, which receives only the object and files it under
    // what "getname" answers.
    attr->name = S("speed");
    EXPECT_EQ(class_addattr(c, attr), ZAV_ERR_NONE);
    EXPECT_EQ(class_attr_get(c, S("speed")), attr);
    EXPECT_EQ(class_attr_get(c, S("absent")), nullptr);
    void *v = nullptr;
    EXPECT_EQ(hashtab_lookup(static_cast<zav_hashtab *>(class_attr_table(c)), S("speed"), &v), ZAV_ERR_NONE);
    EXPECT_EQ(v, attr);
    EXPECT_EQ(class_addattr(c, nullptr), ZAV_ERR_INVALID_PTR);
    auto *orn = static_cast<FakeAttr *>(object_alloc(ac));
    EXPECT_EQ(class_addadornment(c, &orn->ob), ZAV_ERR_NONE);
    // An adornment is found by the class name of its object, not by the name that "getname" would
    // give.
    EXPECT_EQ(class_adornment_get(c, object_classname(orn)), orn);
    EXPECT_EQ(class_adornment_get(c, S("other")), nullptr);
    // The class owns both: freeing it frees them.
    fake_frees = 0;
    EXPECT_EQ(class_free(c), ZAV_ERR_NONE);
    // One call comes from the attribute and one from the adornment.
    EXPECT_EQ(fake_frees, 2);
}

TEST(CoreClasses, CopySharesAttributesWithoutOwningThem) {
    zav_class *ac = fresh_class("fake_attr2", nullptr, ZAV_METHOD(fake_free), sizeof(FakeAttr));
    class_addmethod(ac, ZAV_METHOD(fake_getname), "getname", A_CANT, 0);
    zav_class *src = class_new("copy_source", nullptr, nullptr, sizeof(Probe), nullptr, 0);
    class_addmethod(src, ZAV_METHOD(noop), "m", 0);
    auto *attr = static_cast<FakeAttr *>(object_alloc(ac));
    attr->name = S("shared_attr");
    class_addattr(src, attr);
    // class_copy finds its source by space and name, so the source has to be registered first.
    class_register(S("copy_src_space"), src);
    zav_class *dst = class_copy(S("copy_src_space"), S("copy_source"), S("copy_dst_space"), S("copy_target"));
    ASSERT_NE(dst, nullptr);
    EXPECT_EQ(class_nameget(dst), S("copy_target"));
    EXPECT_EQ(class_method(dst, S("m")), ZAV_METHOD(noop));
    // The copy refers to the very same attribute object, not to a duplicate.
    EXPECT_EQ(class_attr_get(dst, S("shared_attr")), attr);
    EXPECT_EQ(class_copy(S("copy_src_space"), S("absent"), S("copy_dst_space"), S("x")), nullptr);
    fake_frees = 0;
    // The copy goes first, while the source still owns the attribute; the count staying at 0 shows
    // that the copy only borrowed it.
    EXPECT_EQ(class_free(dst), ZAV_ERR_NONE);
    EXPECT_EQ(fake_frees, 0);
    EXPECT_TRUE(object_valid(attr));
    EXPECT_EQ(class_free(src), ZAV_ERR_NONE);
    EXPECT_EQ(fake_frees, 1);
}

}  // namespace
