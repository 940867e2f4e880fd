// Box and class extension records: set-up in both styles, the three ways of making a box, the
// fields, proxies, dumpout and adornments, and the back-pointer of the inner object.
#include "hostbind_support.h"

#include <cstring>

using namespace hbtest;
using kvdsupport::ConsoleCapture;

namespace {

// Old style: a class made with setup(), its record added while it is under construction.
struct OldBox {
    zav_object ob;
    // Moves obex away from the place directly behind the header, so reading it depends on the
    // offset given at set-up.
    long pad;
    zav_kvd_obex *obex;
};
zav_class *g_old = nullptr;
zav_kvd_classex *g_old_record = nullptr;

// Builds the class on the first call and returns the same one later. initialize() has to come
// first, and zav_kvd_classex_setup has to follow setup() directly, because it takes no class and
// works on the one under construction.
zav_class *old_class() {
    if (!g_old) {
        initialize();
        setup(&g_old, "hbtest.old", nullptr, ZAV_METHOD(kvdsupport::layer_box_free), long(sizeof(OldBox)), nullptr,
              A_CANT, 0);
        g_old_record = zav_kvd_classex_setup(long(offsetof(OldBox, obex)));
    }
    return g_old;
}

// A box class that never ran a set-up.
zav_class *bare_class() {
    static zav_class *c = [] {
        // Objects have the size of Box and so have room for a record pointer, but no class record
        // tells where it is.
        zav_class *k = class_new("hbtest.bare", nullptr, nullptr, long(sizeof(Box)), nullptr, A_CANT, 0);
        class_register(S("box"), k);
        return k;
    }();
    return c;
}

// Reads the numbers in list order. A box without a list, or without a record, gives an empty
// vector.
std::vector<long> proxy_numbers(void *box) {
    std::vector<long> out;
    zav_linklist *l = zav_kvd_obex_proxylist_get(box);
    for (long i = 0; l && i < linklist_getsize(l); i++) out.push_back(zav_proxy_getnumber(linklist_getindex(l, i)));
    return out;
}

}  // namespace

class Records : public HostbindTest {};

TEST_F(Records, ClassRecordsAreFoundFromTheBox) {
    Box *b = box_new();
    zav_kvd_classex *cx = zav_kvd_classex_get(b);
    ASSERT_NE(cx, nullptr);
    EXPECT_EQ(cx->obexoffset, long(offsetof(Box, obex)));
    EXPECT_EQ(cx->reserved, nullptr);
    // The record found through the box and the one stored under the class's extra entry must be
    // the same pointer, not merely equal in content.
    EXPECT_EQ(class_extra_lookup(box_class(), S("zav_kvd_classex")), cx);
    EXPECT_EQ(zav_kvd_obex_get(b), b->obex);

    // old_class() runs as the argument is evaluated, so g_old_record is filled by the time the
    // next line reads it.
    void *o = zav_kvd_obex_new(old_class(), nullptr);
    ASSERT_NE(g_old_record, nullptr);
    EXPECT_EQ(zav_kvd_classex_get(o), g_old_record);
    EXPECT_EQ(zav_kvd_obex_get(o), static_cast<OldBox *>(o)->obex);
    EXPECT_NE(zav_kvd_obex_get(o), nullptr);
    object_free(o);
    box_delete(b);
}

TEST_F(Records, AnOffsetInsideTheHeaderIsRefused) {
    zav_class *c = class_new("hbtest.badoffset", nullptr, nullptr, 64, nullptr, A_CANT, 0);
    // Offset 0 would put the record pointer over the object header. The next one lies behind the
    // header but is not aligned for a pointer.
    EXPECT_NE(zav_kvd_class_obex_setup(c, 0), ZAV_ERR_NONE);
    EXPECT_NE(zav_kvd_class_obex_setup(c, long(sizeof(zav_object)) + 1), ZAV_ERR_NONE);
    EXPECT_NE(zav_kvd_class_obex_setup(nullptr, 32), ZAV_ERR_NONE);
    // A refused set-up must leave no entry behind, or later lookups would take the class for one
    // with a record.
    EXPECT_EQ(class_mess(c, S("zav_kvd_classex")), nullptr);
    class_free(c);
}

TEST_F(Records, ABoxWithoutRecordAnswersNothing) {
    void *bare = zav_kvd_object_alloc(bare_class(), nullptr);
    Box *made = box_new();
    // A class entry with a null slot counts as no record.
    zav_class *nullslot = class_new("hbtest.nullslot", nullptr, nullptr, long(sizeof(Box)), nullptr, A_CANT, 0);
    class_addmethod(nullslot, nullptr, "zav_kvd_classex", A_CANT, 0);
    void *nulled = object_alloc(nullslot);
    // A box whose record pointer was cleared.
    void *cleared = zav_kvd_object_alloc(box_class(), nullptr);
    // Kept so that it can be put back before the box is freed. Without that, freeing the box could
    // not reach the record and what hangs on it.
    zav_kvd_obex *saved = zav_kvd_obex_get(cleared);
    EXPECT_EQ(zav_kvd_obex_set(cleared, nullptr), 0);
    zav_atom a = L(1);
    ConsoleCapture console;
    // The four kinds fail at different points, with no box, no class entry, an empty entry and an
    // empty record pointer, yet callers must see the same answers from all of them.
    for (void *box : {static_cast<void *>(nullptr), bare, nulled, cleared}) {
        SCOPED_TRACE(box == bare ? "bare" : box == nulled ? "null slot" : box ? "cleared" : "null");
        EXPECT_EQ(zav_kvd_obex_get(box), nullptr);
        EXPECT_EQ(zav_kvd_obex_kvdob_get(box), nullptr);
        EXPECT_EQ(zav_kvd_obex_usurplist_get(box), nullptr);
        EXPECT_EQ(zav_kvd_obex_proxylist_get(box), nullptr);
        EXPECT_EQ(zav_kvd_obex_inletnumber_get(box), 0);
        EXPECT_EQ(zav_kvd_obex_dumpout_get(box), nullptr);
        EXPECT_EQ(zav_kvd_obex_adornmentlist_get(box), nullptr);
        EXPECT_EQ(zav_kvd_obex_box_get(box), nullptr);
        // These setters return nothing, so the test asks that they come back without harm. For the
        // box field the getter that follows also shows that nothing was stored.
        zav_kvd_obex_usurplist_set(box, nullptr);
        zav_kvd_obex_dumpout_set(box, nullptr);
        zav_kvd_obex_box_set(box, made);
        EXPECT_EQ(zav_kvd_obex_box_get(box), nullptr);
        EXPECT_EQ(zav_kvd_obex_kvdob_set(box, made), KVD_ERR_GENERIC);
        EXPECT_EQ(zav_kvd_obex_proxy_new(box, 1), KVD_ERR_GENERIC);
        EXPECT_EQ(zav_kvd_obex_proxy_append(box, 1), KVD_ERR_GENERIC);
        EXPECT_EQ(zav_kvd_obex_proxy_deletetail(box), KVD_ERR_GENERIC);
        EXPECT_EQ(zav_kvd_obex_proxy_resize(box, 2), KVD_ERR_GENERIC);
        // As this is refused, made is not handed over to any of the boxes and is still deleted
        // here at the end.
        EXPECT_EQ(zav_kvd_obex_addadornment(box, made), KVD_ERR_GENERIC);
        EXPECT_EQ(zav_kvd_obex_adornment_get(box, S("hbtest_inner")), nullptr);
        zav_kvd_obex_dumpout(box, S("x"), 1, &a);
        // Must leave the box itself alone, since three of the four are still used and freed after
        // the loop.
        zav_kvd_obex_free(box);
    }
    EXPECT_EQ(zav_kvd_obex_set(nullptr, nullptr), KVD_ERR_GENERIC);
    // A null box is an error, but a box whose class has no record gives 0 and stores nothing. So
    // saved does not end up with two owners, and 0 does not prove that a record was set.
    EXPECT_EQ(zav_kvd_obex_set(bare, saved), 0);  // nowhere to write
    EXPECT_TRUE(console.lines().empty());
    EXPECT_EQ(zav_kvd_obex_set(cleared, saved), 0);
    object_free(cleared);
    object_free(nulled);
    class_free(nullslot);
    object_free(bare);
    box_delete(made);
}

// Every creation marks the class: 0x20000 set, 0x10000 clear, whatever the flags were.
TEST_F(Records, EachCreationMarksTheClass) {
    // One way of making a box: the class whose flags are watched and a function that returns a new
    // box of it.
    struct Case {
        const char *name;
        zav_class *cls;
        std::function<void *()> make;
    };
    const Case cases[] = {
        {"newobject", old_class(), [] { return zav_kvd_obex_new(old_class(), nullptr); }},
        {"object_alloc", box_class(), [] { return zav_kvd_object_alloc(box_class(), nullptr); }},
        {"wrap_complete", box_class(),
         [] {
             // The box is allocated first and completed afterwards, with no inner object. The
             // marking has to happen on this path too.
             void *b = object_alloc(box_class());
             zav_kvd_object_wrap_complete(b, nullptr);
             return b;
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        for (long before : {0L, 0x10000L, 0x30000L, 0x10005L}) {
            // The flags are written before every creation, because the class is shared and would
            // otherwise still carry the mark of the box before.
            class_setflags(k.cls, before);
            void *b = k.make();
            ASSERT_NE(b, nullptr);
            // The other bits must survive: 0x10005 becomes 0x20005, and 0x30000 becomes 0x20000.
            EXPECT_EQ(class_getflags(k.cls), (before & ~0x30000L) | 0x20000L);
            EXPECT_NE(zav_kvd_obex_get(b), nullptr);
            object_free(b);
        }
    }
    // A box whose class never ran a set-up is made, without record, and marks its class too.
    class_setflags(bare_class(), 0x10000);
    void *bare = zav_kvd_object_alloc(bare_class(), nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(class_getflags(bare_class()), 0x20000);
    object_free(bare);
    // With allocation made to fail, the creation gives null instead of a half-made box. The switch
    // goes back to 0 at once, so that later allocations are not hit.
    zav_test_fail_allocation(1);
    EXPECT_EQ(zav_kvd_object_alloc(box_class(), nullptr), nullptr);
    zav_test_fail_allocation(0);
}

TEST_F(Records, ANewBoxHasEmptyFieldsAndThePatcherBox) {
    Box *b = box_new();
    zav_kvd_obex *x = zav_kvd_obex_get(b);
    // The inner object is the one field box_new fills. The others start empty, and the lists come
    // into being with the first proxy or adornment.
    EXPECT_NE(x->kvdob, nullptr);
    EXPECT_EQ(x->proxylist, nullptr);
    EXPECT_EQ(x->inletnum, 0);
    EXPECT_EQ(x->dumpout, nullptr);
    EXPECT_EQ(x->adornmentlist, nullptr);
    EXPECT_EQ(x->box, nullptr);  // made outside a patcher
    box_delete(b);

    // Inside a patcher the box field is the patcher box that "#B" names while the box is made.
    zav_class *c = class_new("hbtest.inpatcher",
                             ZAV_METHOD(+[](zav_symbol *, long, zav_atom *) -> void * {
                                 // The patcher calls this while it makes the box, which is the
                                 // time when "#B" can be found. The object returned is of
                                 // box_class(), so the class registered here serves as a creator
                                 // only.
                                 return zav_kvd_object_alloc(box_class(), nullptr);
                             }),
                             nullptr, long(sizeof(Box)), nullptr, A_GIMME, 0);
    class_register(S("box"), c);
    zav_patcher *p = zav_patcher_new();
    void *in = zav_patcher_newbox(p, "a", "hbtest.inpatcher");
    ASSERT_NE(in, nullptr);
    void *jb = nullptr;
    // Asks the host for the same entry, to compare it with what the record kept.
    object_obex_lookup(in, S("#B"), &jb);
    EXPECT_NE(jb, nullptr);
    EXPECT_EQ(zav_kvd_obex_box_get(in), jb);
    object_free(p);
}

TEST_F(Records, FieldsReadBackWhatWasSet) {
    Box *b = box_new();
    zav_linklist *own = zav_kvd_obex_usurplist_get(b);  // the box frees it as it goes
    // One empty list serves as a test value for three fields in turn. Each field is put back
    // before the list is freed, or the box would later free a list that is gone.
    zav_linklist *l = linklist_new();
    zav_kvd_obex_usurplist_set(b, l);
    EXPECT_EQ(zav_kvd_obex_usurplist_get(b), l);
    zav_kvd_obex_usurplist_set(b, own);
    zav_kvd_obex_proxylist_set(b, l);
    EXPECT_EQ(zav_kvd_obex_proxylist_get(b), l);
    zav_kvd_obex_proxylist_set(b, nullptr);
    zav_kvd_obex_adornmentlist_set(b, l);
    EXPECT_EQ(zav_kvd_obex_adornmentlist_get(b), l);
    zav_kvd_obex_adornmentlist_set(b, nullptr);
    object_free(l);
    zav_outlet *o = outlet_new(b, nullptr);
    zav_kvd_obex_dumpout_set(b, o);
    EXPECT_EQ(zav_kvd_obex_dumpout_get(b), o);
    zav_kvd_obex_box_set(b, l);
    EXPECT_EQ(zav_kvd_obex_box_get(b), l);
    zav_kvd_obex_inletnumber_set(b, 7);
    EXPECT_EQ(b->obex->inletnum, 7);
    EXPECT_EQ(zav_kvd_obex_inletnumber_get(b), 0);  // the host's answer, not the field
    box_delete(b);
}

// ---- proxies ----

TEST_F(Records, ProxiesResizeFromTheRight) {
    // The steps below all work on this one box, so the result of one is the starting point of the
    // next.
    Box *b = box_new();
    EXPECT_EQ(zav_kvd_obex_proxy_deletetail(b), KVD_ERR_GENERIC);  // no list yet
    // Proxies are made from the highest number down, since a new inlet appears to the left of
    // those already there. Two proxies and the box's own inlet make three.
    EXPECT_EQ(zav_kvd_obex_proxy_new(b, 2), 0);
    EXPECT_EQ(zav_kvd_obex_proxy_new(b, 1), 0);
    EXPECT_EQ(proxy_numbers(b), (std::vector<long>{2, 1}));  // the rightmost first
    EXPECT_EQ(inlet_count(b), 3);
    // A count to resize to and the proxy numbers expected afterwards, in list order.
    struct Step {
        long count;
        std::vector<long> after;
    };
    const Step steps[] = {
        {2, {2, 1}},           // the present count: nothing changes
        {4, {4, 3, 2, 1}},     // 3 made before 4; 4 at the front
        {2, {2, 1}},           // 4 and 3 go
        {-3, {}},              // negative counts as 0
        {1, {1}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.count);
        EXPECT_EQ(zav_kvd_obex_proxy_resize(b, s.count), 0);
        EXPECT_EQ(proxy_numbers(b), s.after);
        EXPECT_EQ(inlet_count(b), long(s.after.size()) + 1);
        // Ties the list to the inlets as the host sees them: inlet k must hold the proxy numbered
        // k. With {4, 3, 2, 1}, i = 0 asks inlet 4 and expects number 4.
        for (size_t i = 0; i < s.after.size(); i++)
            EXPECT_EQ(zav_proxy_getnumber(inlet_nth(b, long(s.after.size() - i))), s.after[i]);
    }
    // The last step left proxy 1, so the appended 2 becomes the rightmost inlet and goes to the
    // front of the list.
    EXPECT_EQ(zav_kvd_obex_proxy_append(b, 2), 0);
    EXPECT_EQ(proxy_numbers(b), (std::vector<long>{2, 1}));
    // The tail is meant by inlets, not by list order: the rightmost inlet goes, which is the first
    // entry, and {2, 1} becomes {1}.
    EXPECT_EQ(zav_kvd_obex_proxy_deletetail(b), 0);
    EXPECT_EQ(proxy_numbers(b), (std::vector<long>{1}));
    EXPECT_EQ(zav_kvd_obex_proxy_deletetail(b), 0);
    EXPECT_EQ(zav_kvd_obex_proxy_deletetail(b), KVD_ERR_GENERIC);  // empty list
    EXPECT_EQ(inlet_count(b), 1);
    // Leaves three proxies on the box so that freeing it has some to take along.
    zav_kvd_obex_proxy_resize(b, 3);
    box_delete(b);  // the proxies go with the record, each once
}

TEST_F(Records, TheInletNumberIsThatOfTheMessage) {
    zav_class *c = class_new("hbtest.inlets",
                             ZAV_METHOD(+[](zav_symbol *, long, zav_atom *) -> void * {
                                 void *b = zav_kvd_object_alloc(box_class(), nullptr);
                                 // Counts down for the same reason as above. The box ends up with
                                 // inlets 0 to 3.
                                 for (long k = 3; k >= 1; k--) zav_kvd_obex_proxy_new(b, k);
                                 return b;
                             }),
                             nullptr, long(sizeof(Box)), nullptr, A_GIMME, 0);
    class_register(S("box"), c);
    zav_patcher *p = zav_patcher_new();
    auto *b = static_cast<Box *>(zav_patcher_newbox(p, "a", "hbtest.inlets"));
    ASSERT_NE(b, nullptr);
    for (long inlet : {0L, 1L, 2L, 3L}) {
        // Reset before each message, so a number left over from the one before cannot pass for the
        // right answer.
        b->seen_inlet = -1;
        zav_box_send(b, inlet, "probe");
        EXPECT_EQ(b->seen_inlet, inlet);
    }
    // The last message came in through inlet 3, and the field keeps that number after the message
    // is over.
    EXPECT_EQ(b->obex->inletnum, 3);  // the proxies write the field
    box_probe(b, S("probe"), 0, nullptr);
    // The field still holds 3 at this point, so the 0 shows that the answer does not come from it.
    EXPECT_EQ(b->seen_inlet, 0);  // a direct call
    // The layer reaches the host's function through this pointer, which must have been resolved at
    // start-up.
    EXPECT_EQ(fp_proxy_getinlet, &proxy_getinlet);
    object_free(p);
    journal().take();
}

// ---- dumpout, adornments ----

TEST_F(Records, DumpoutSendsWhenThereIsOne) {
    zav_patcher *p = zav_patcher_new();
    // This box is made outside the patcher, so it has to be deleted by hand, before the patcher
    // that holds the capture box at the other end of the cord.
    Box *b = box_new();
    void *cap = zav_patcher_newbox(p, "c", "capture");
    zav_atom a[] = {L(1), Y("two")};
    zav_kvd_obex_dumpout(b, S("x"), 2, a);  // no dumpout yet: nothing
    zav_kvd_obex_dumpout_set(b, outlet_new(b, nullptr));
    ASSERT_EQ(zav_box_connect(b, 0, cap, 0), 0);
    zav_kvd_obex_dumpout(b, S("x"), 2, a);
    ASSERT_EQ(zav_capture_count(cap), 1);
    zav_capture_record r;
    zav_capture_get(cap, 0, &r);
    EXPECT_EQ(r.selector, S("x"));
    EXPECT_EQ(r.argc, 2);
    // More atoms than the host's 16-bit count are refused, never sent as another count.
    std::vector<zav_atom> many(40000, L(0));
    ConsoleCapture console;
    zav_kvd_obex_dumpout(b, S("x"), long(many.size()), many.data());
    EXPECT_EQ(zav_capture_count(cap), 1);
    ASSERT_EQ(console.lines().size(), 1u);
    // The refusal is reported under the box's class name and gives the count that was asked for.
    EXPECT_EQ(console.lines()[0].text, "hbtest.box: 40000 atoms are too many for one message");
    box_delete(b);
    object_free(p);
}

TEST_F(Records, AdornmentsAreFoundByClassNameFirstAddedFirst) {
    Box *b = box_new();
    EXPECT_EQ(zav_kvd_obex_addadornment(b, nullptr), KVD_ERR_GENERIC);
    EXPECT_EQ(zav_kvd_obex_adornment_get(b, S("hbtest_inner")), nullptr);  // no list
    // Two of the same class, so the lookup has to choose between them.
    void *first = inner_new(), *second = inner_new();
    void *other = kvd_object_new(S("kvd_linklist"));
    // Added before the others, so a lookup that just took the first entry without comparing class
    // names would fail below.
    EXPECT_EQ(zav_kvd_obex_addadornment(b, other), 0);
    EXPECT_EQ(zav_kvd_obex_addadornment(b, first), 0);
    EXPECT_EQ(zav_kvd_obex_addadornment(b, second), 0);
    EXPECT_EQ(zav_kvd_obex_adornment_get(b, S("hbtest_inner")), first);
    EXPECT_EQ(zav_kvd_obex_adornment_get(b, S("kvd_linklist")), other);
    EXPECT_EQ(zav_kvd_obex_adornment_get(b, S("nosuch")), nullptr);
    EXPECT_EQ(zav_kvd_obex_adornment_get(b, nullptr), nullptr);
    box_delete(b);  // the adornments go with the box
    // Once added, an adornment belongs to the box, and the test must not free it as well.
    EXPECT_FALSE(object_valid(first));
    EXPECT_FALSE(object_valid(other));
}

// ---- the inner object's back-pointer ----

TEST_F(Records, TheInnerObjectNamesOnlyItsPresentLiveBox) {
    // Reads the entry through which an inner object knows its box. The result starts as null, so a
    // missing entry reads as no box.
    auto wrapper_of = [](void *o) {
        void *w = nullptr;
        object_obex_lookup(o, S("zavwrapper"), &w);
        return w;
    };
    Box *b = box_new();
    void *first = zav_kvd_obex_kvdob_get(b);
    EXPECT_EQ(wrapper_of(first), b);
    void *second = inner_new();
    // Replacing the inner object does not free the old one: first is still read below, given back
    // to the box later and freed by the test.
    EXPECT_EQ(zav_kvd_obex_kvdob_set(b, second), 0);
    EXPECT_EQ(wrapper_of(second), b);
    EXPECT_EQ(wrapper_of(first), nullptr);  // replaced: forgets the box
    EXPECT_EQ(zav_kvd_obex_kvdob_set(b, nullptr), 0);
    EXPECT_EQ(zav_kvd_obex_kvdob_get(b), nullptr);
    EXPECT_EQ(wrapper_of(second), nullptr);
    // A second box took the object over: the first no longer touches its entry.
    Box *other = box_new();
    // The object goes to b first and then to other, while b still holds it in its own field. When
    // b then lets go of it, b must check that the entry still names b before clearing it, or other
    // would lose its link.
    EXPECT_EQ(zav_kvd_obex_kvdob_set(b, second), 0);
    // Fetched before it is replaced, since other will not free it and the test has to do so at the
    // end.
    void *others = zav_kvd_obex_kvdob_get(other);
    EXPECT_EQ(zav_kvd_obex_kvdob_set(other, second), 0);
    EXPECT_EQ(zav_kvd_obex_kvdob_set(b, first), 0);
    EXPECT_EQ(wrapper_of(second), other);
    // The inner object outlives its box.
    object_free(other);
    EXPECT_EQ(wrapper_of(second), nullptr);
    ConsoleCapture console;
    kvd_object_error(second, "hbtest_inner: alone");
    ASSERT_EQ(console.lines().size(), 1u);
    // The error line finds no box to name as its owner. With a stale entry it would point to the
    // freed one.
    EXPECT_EQ(console.lines()[0].owner, nullptr);
    EXPECT_EQ(console.lines()[0].text, "hbtest_inner: alone");
    // Freed before its box: the box's free reads nothing of it.
    kvd_object_free(first);
    object_free(b);
    // Neither object belongs to a box any more, so both are freed by hand.
    kvd_object_free(second);
    kvd_object_free(others);
}

// ---- start-up ----

TEST(HostbindStartup, TheLayerIsReadyAfterStartUp) {
    initialize();
    EXPECT_NE(_kvd_usurp_class, nullptr);
    // The global pointer and the lookup by name must lead to the same class, as code may use
    // either.
    EXPECT_EQ(kvd_class_findbyname(S("kvd_usurp")), _kvd_usurp_class);
    EXPECT_NE(kvd_class_method(_kvd_usurp_class, S("usurp_method")), nullptr);
    EXPECT_NE(kvd_class_method(_kvd_usurp_class, S("getowner")), nullptr);
    EXPECT_EQ(fp_proxy_getinlet, &proxy_getinlet);
    // A second run must not register another class, or objects made before and after it would
    // differ in class.
    EXPECT_EQ(kvd_usurp_init(), 0);  // again: the same class
    EXPECT_EQ(kvd_class_findbyname(S("kvd_usurp")), _kvd_usurp_class);
}

namespace {
// Called with the name of a start-up step. It lets allocation fail from the layer's own step on,
// so that the steps before it run normally.
void fail_at_layer(const char *step) {
    if (std::strcmp(step, "kvd_zav_init") == 0) zav_test_fail_allocation(1);
}
}  // namespace

TEST(HostbindStartupDeathTest, AClassThatCannotBeMadeIsReported) {
    // In this style the child runs the test program afresh, so initialize() does its full work
    // there even if another test in this process has called it before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child has to survive the failed allocation and reach its own exit, where code 0 means
    // that the class pointer stayed null and 1 that a class was made after all. The text is looked
    // for in what the child wrote to standard error.
    EXPECT_EXIT(
        {
            kvd_startup_set_observer(fail_at_layer);
            initialize();
            zav_test_fail_allocation(0);
            std::exit(_kvd_usurp_class ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "couldn't allocate memory for class kvd_usurp");
}
