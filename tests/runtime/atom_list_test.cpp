// Atoms, the linked-list class, the box link and attribute listing.
#include "runtime_support.h"

#include "kvd_atom.h"
#include "kvd_linklist.h"
#include "kvd_symbols.h"
#include "kvd_zav.h"
#include "support/boxes.h"

using runtimetest::ConsoleCapture;

namespace {

TEST(Atoms, AccessorsAndTheEmptySymbol) {
    initialize();
    zav_atom a[3];
    kvd_atom_setlong(&a[0], 42);
    kvd_atom_setfloat(&a[1], 2.5);
    kvd_atom_setsym(&a[2], gensym("x"));
    EXPECT_EQ(kvd_atom_getlong(&a[0]), 42);
    EXPECT_EQ(kvd_atom_getfloat(&a[1]), 2.5);
    EXPECT_EQ(kvd_atom_getsym(&a[2]), gensym("x"));
    // A long holds no symbol: the empty symbol, never null.
    EXPECT_EQ(kvd_atom_getsym(&a[0]), _kvd_sym_nothing);
    EXPECT_NE(kvd_atom_getsym(&a[0]), nullptr);
    // Start values that differ from the expected ones show that the calls really write their
    // results.
    int64_t l = -1;
    double d = 0;
    zav_symbol *s = nullptr;
    // The index comes first, then the number of atoms, then the array.
    EXPECT_EQ(kvd_atom_arg_getlong(&l, 0, 3, a), 0);
    EXPECT_EQ(l, 42);
    EXPECT_EQ(kvd_atom_arg_getdouble(&d, 1, 3, a), 0);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(kvd_atom_arg_getsym(&s, 2, 3, a), 0);
    EXPECT_EQ(s, gensym("x"));
    // Reset, so that the 42 from the earlier call can't hide a write by the failing one.
    l = -1;
    EXPECT_NE(kvd_atom_arg_getlong(&l, 3, 3, a), 0);  // no such argument: left alone
    EXPECT_EQ(l, -1);
}

// Counts frees of t_counted objects across the whole program, so a test must zero it before
// comparing.
int g_freed = 0;
void *counted_free(void *) {
    g_freed++;
    return nullptr;
}

// The static makes the class once, on the first call, which must come after initialize(). Objects
// have the size of PlainObject, which is what makes the casts in these tests valid.
void *counted_class() {
    static void *c = [] {
        void *k = kvd_class_new("t_counted", nullptr, KVD_METHOD(counted_free),
                                (long)sizeof(runtimetest::PlainObject), A_CANT, 0);
        kvd_class_register(k);
        return k;
    }();
    return c;
}

// The data pointer carries the number itself, not an address. Returns 1 for a match and 0
// otherwise.
long match_value(void *o, void *data) {
    return ((runtimetest::PlainObject *)o)->value == (long)(intptr_t)data;
}

TEST(LinkedLists, ListsMadeByNameOwnTheirEntries) {
    initialize();
    kvd_linklist *l = (kvd_linklist *)kvd_object_new(_kvd_sym_kvd_linklist);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(kvd_object_classname(l), gensym("kvd_linklist"));
    EXPECT_EQ(kvd_linklist_getsize(l), 0);
    EXPECT_EQ(kvd_linklist_findcount(l, match_value, (void *)1), 0);
    g_freed = 0;
    // The value 1 occurs twice, so counting matches for 1 gives 2 while the list holds 4.
    for (long v : {1, 2, 1, 3}) {
        auto *o = (runtimetest::PlainObject *)kvd_object_alloc(counted_class());
        o->value = v;
        kvd_linklist_append(l, o);
    }
    EXPECT_EQ(kvd_linklist_getsize(l), 4);
    EXPECT_EQ(kvd_linklist_findcount(l, match_value, (void *)1), 2);
    EXPECT_EQ(kvd_linklist_findcount(l, match_value, (void *)9), 0);
    EXPECT_EQ(g_freed, 0);  // counting frees nothing
    void *first = kvd_linklist_getindex(l, 0);
    EXPECT_EQ(kvd_linklist_objptr2index(l, first), 0);
    kvd_linklist_deleteindex(l, 0);  // frees it
    EXPECT_EQ(g_freed, 1);
    // Deleting index 0 moved the rest down, so this is the second object appended, with value 2.
    void *kept = kvd_linklist_getindex(l, 0);
    kvd_linklist_chuckindex(l, 0);  // does not
    EXPECT_EQ(g_freed, 1);
    EXPECT_EQ(kvd_linklist_getsize(l), 2);
    kvd_linklist_free(l);  // empties the list, which stays
    // One was freed by deleteindex and two were still in the list: 1 + 2 = 3. The chucked object
    // is not among them.
    EXPECT_EQ(g_freed, 3);
    EXPECT_EQ(kvd_linklist_getsize(l), 0);
    kvd_object_free(l);
    kvd_object_free(kept);
    // The chucked object belongs to the test, and its own free makes the fourth.
    EXPECT_EQ(g_freed, 4);
}

// The untyped call hands over the number in a pointer-sized argument, and the new total goes back
// the same way.
void *counted_bump(runtimetest::PlainObject *o, void *by) {
    o->value += (long)(intptr_t)by;
    return (void *)o->value;
}

TEST(LinkedLists, MethodsReachEveryEntryOrOne) {
    initialize();
    // The method is added after the class was registered, and objects made afterwards must still
    // answer it.
    kvd_class_addmethod(counted_class(), KVD_METHOD(counted_bump), "bump", A_CANT, 0);
    kvd_linklist *l = kvd_linklist_new();
    for (int i = 0; i < 3; i++) kvd_linklist_append(l, kvd_object_alloc(counted_class()));
    kvd_linklist_methodall(l, gensym("bump"), 10);
    // The call to all entries left 10 in each; this one adds 5 to the middle entry only, so index
    // 0 stays at 10.
    EXPECT_EQ(kvd_linklist_methodindex(l, 1, gensym("bump"), 5), (void *)15);
    EXPECT_EQ(((runtimetest::PlainObject *)kvd_linklist_getindex(l, 0))->value, 10);
    kvd_object_free(l);
}

TEST(BoxLink, InnerObjectAndWrapperEntry) {
    initialize();
    void *box = kvdsupport::layer_box_new();
    void *inner = runtimetest::plain_object("t_inner");
    EXPECT_EQ(zav_kvd_obex_kvdob_get(nullptr), nullptr);
    EXPECT_EQ(zav_kvd_obex_kvdob_get(inner), nullptr);  // no box of the layer
    EXPECT_EQ(zav_kvd_obex_kvdob_get(box), nullptr);
    // One call links both ways: the box finds its inner object, and the inner object finds the box
    // under "zavwrapper".
    EXPECT_EQ(zav_kvd_obex_kvdob_set(box, inner), 0);
    EXPECT_EQ(zav_kvd_obex_kvdob_get(box), inner);
    void *wrapper = nullptr;
    EXPECT_EQ(object_obex_lookup(inner, gensym("zavwrapper"), &wrapper), 0);
    EXPECT_EQ(wrapper, box);
    // Neither owns the other.
    kvd_object_free(inner);
    EXPECT_TRUE(object_valid(box));
    EXPECT_EQ(object_free(box), 0);
}

TEST(AttributeListing, PrintsNameAndTypeIndentedByDepth) {
    initialize();
    void *attr = zav_attr_value_new("dim", gensym("long"), 0, 0, nullptr);
    ASSERT_NE(attr, nullptr);
    ConsoleCapture console;
    kvd_attr_entry e = {gensym("dim"), attr};
    object_print_attr(&e, nullptr);
    object_print_attr(nullptr, nullptr);
    // Neither a null entry nor an entry without an attribute prints anything, so the single
    // expected line comes from the first call.
    kvd_attr_entry empty = {gensym("dim"), nullptr};
    object_print_attr(&empty, nullptr);
    EXPECT_EQ(console.texts(), (std::vector<std::string>{"     attribute: name=dim type=long"}));
    // The entry only points at the attribute, so the test frees it.
    object_free(attr);
}

}  // namespace
