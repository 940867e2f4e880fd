// Boxes made from text in a patcher: their patcher box and patcher, their inlets and outlets,
// what they are asked, how they go, and the host's own boxes.
#include "patcher_testutil.h"
#include "sched_testutil.h"

using namespace patchertest;
using coretest::fresh_class;

TEST_F(PatcherTest, NewBoxSeesItsPatcherBoxAndKeepsIt) {
    // Clearing the binding first gives the later check on s_thing a known value: making a box must
    // put back what was bound before, not leave the new patcher box there.
    S("#B")->s_thing = nullptr;
    TBox *a = box("a", "tbox 2 3");
    ASSERT_NE(a, nullptr);
    void *jb = nullptr, *pp = nullptr;
    ASSERT_EQ(object_obex_lookup(a, S("#B"), &jb), ZAV_ERR_NONE);
    ASSERT_EQ(object_obex_lookup(a, S("#P"), &pp), ZAV_ERR_NONE);
    EXPECT_EQ(a->seen_b, jb);  // bound while the new function ran
    EXPECT_EQ(a->seen_p, p);
    EXPECT_EQ(a->seen_patcher, p);
    EXPECT_EQ(pp, p);
    EXPECT_EQ(S("#B")->s_thing, nullptr);
    auto *j = static_cast<zav_jbox *>(jb);
    EXPECT_EQ(jbox_get_id(j), S("a"));
    EXPECT_EQ(jbox_get_object(j), a);
    EXPECT_EQ(jbox_get_patcher(j), p);
    EXPECT_EQ(zav_patcher_getbox(p, S("a")), a);
    // The patcher box is not owned by the box's extension records: both live until the box goes.
    TBox *b = box(nullptr, "tbox");
    void *jb2 = nullptr;
    object_obex_lookup(b, S("#B"), &jb2);
    // A null id makes the patcher choose one. The first is "obj-1" even though box a was made
    // earlier, since a brought its own id.
    EXPECT_EQ(jbox_get_id(static_cast<zav_jbox *>(jb2)), S("obj-1"));
    // From here jb and a are stale pointers. jb is only handed to object_valid, and the patcher is
    // asked for "a" by id.
    zav_box_delete(a);
    EXPECT_FALSE(object_valid(jb));
    EXPECT_EQ(zav_patcher_getbox(p, S("a")), nullptr);
}

TEST_F(PatcherTest, InletsAndOutletsAreInTheirDocumentedOrder) {
    TBox *a = box("a", "tbox 3 2");
    // The first argument is the number of proxies and the second the number of outlets. The box
    // itself is inlet 0, so 3 proxies make 4 inlets.
    ASSERT_EQ(inlet_count(a), 4);
    EXPECT_EQ(inlet_nth(a, 0), a);
    for (long k = 1; k <= 3; k++) {
        EXPECT_EQ(zav_proxy_getnumber(inlet_nth(a, k)), k) << k;
        // The box's own list counts proxies from 0 while inlets count them from 1, so inlet 3 is
        // proxies[2].
        EXPECT_EQ(inlet_nth(a, k), (*a->proxies)[size_t(k - 1)]);
    }
    // Valid indexes are 0 to 3 here; one past the end and a negative one both give null.
    EXPECT_EQ(inlet_nth(a, 4), nullptr);
    EXPECT_EQ(inlet_nth(a, -1), nullptr);
    ASSERT_EQ(outlet_count(a), 2);
    EXPECT_EQ(zav_outlet_gettype(outlet_nth(a, 0)), S("type0"));
    EXPECT_EQ(zav_outlet_gettype(outlet_nth(a, 1)), S("type1"));
    EXPECT_EQ(zav_outlet_getowner(outlet_nth(a, 1)), a);
    EXPECT_EQ(outlet_nth(a, 2), nullptr);
    // A proxy appended later goes to the right end.
    void *late = proxy_append(a, 4, &a->inlet);
    EXPECT_EQ(inlet_nth(a, 4), late);
    // The box is inlet 0 but not a proxy, so asking it for a proxy number gives -1 and not 0.
    EXPECT_EQ(zav_proxy_getnumber(a), -1);
    // The address of a plain int stands for any pointer that is no object: the count is 0 and no
    // proxy is made on it.
    int not_an_object = 0;
    EXPECT_EQ(inlet_count(&not_an_object), 0);
    EXPECT_EQ(proxy_new(&not_an_object, 1, nullptr), nullptr);
}

TEST_F(PatcherTest, ProxiesTellTheInletOfTheMessageBeingHandled) {
    TBox *src = box("src", "tbox 0 1");
    TBox *dst = box("dst", "tbox 3 0");
    for (long k = 0; k <= 3; k++) ASSERT_EQ(zav_box_connect(src, 0, dst, k), ZAV_ERR_NONE);
    // A tbox answers "out <outlet> <message>" by sending that message from the outlet. The "out"
    // itself leaves no entry in the log, which is why four cords give four entries.
    send(src, 0, "out 0 go");
    // Each cord in turn: inlet 0, then proxies 1, 2, 3, each writing its number into the field.
    std::vector<Got> g = log().take();
    ASSERT_EQ(g.size(), 4u);
    for (long k = 0; k <= 3; k++) {
        EXPECT_EQ(g[size_t(k)].box, dst);
        EXPECT_EQ(g[size_t(k)].inlet, k);
        // Inlet 0 is the box itself, so no proxy writes the field for it and its value is not
        // checked.
        if (k) {
            EXPECT_EQ(g[size_t(k)].field, k);
        }
    }
    // A direct call is not an inlet's.
    log().clear();
    typedmess(dst, S("direct"), 0, nullptr);
    EXPECT_EQ(log().take()[0].inlet, 0);
    send(dst, 2, "again");
    // take leaves the entries in the log: the direct call is still entry 0, so this message is
    // entry 1.
    EXPECT_EQ(log().take()[1].inlet, 2);
    EXPECT_EQ(proxy_getinlet(dst), 0);  // nothing being handled now
    // The function's address hangs on a symbol, so code can find it by name without linking to it.
    EXPECT_EQ(S("__proxy_getinlet__")->s_thing, reinterpret_cast<void *>(&proxy_getinlet));
}

TEST_F(PatcherTest, WhatCannotBeMadeOrConnectedIsReportedByIds) {
    TBox *a = box("a", "tbox 1 1");
    TBox *b = box("b", "tbox 1 1");
    // A case is one act, the code it must return and the single console line it must post. Acts
    // that make a box turn a null result into -1, because box returns a pointer and not a code.
    struct Case {
        std::function<long()> act;
        long rc;
        const char *text;
    } cases[] = {
        {[&] { return box("x", "nosuch 1 2") ? 0L : -1L; }, -1, "box x: no class \"nosuch\""},
        {[&] { return box("a", "tbox") ? 0L : -1L; }, -1, "box a: id already in use"},
        {[&] { return box("y", "") ? 0L : -1L; }, -1, "box y: no class name in \"\""},
        {[&] { return box("y", "3 tbox") ? 0L : -1L; }, -1, "box y: no class name in \"3 tbox\""},
        {[&] { return box("z", "tbox 0 0 refuse") ? 0L : -1L; }, -1, "box z: couldn't create \"tbox 0 0 refuse\""},
        {[&] { return zav_box_connect(a, 1, b, 0); }, ZAV_ERR_GENERIC, "connect a 1 b 0: a has no outlet 1"},
        {[&] { return zav_box_connect(a, 0, b, 2); }, ZAV_ERR_GENERIC, "connect a 0 b 2: b has no inlet 2"},
        {[&] { return zav_box_connect(a, -1, b, 0); }, ZAV_ERR_GENERIC, "connect a -1 b 0: a has no outlet -1"},
        {[&] { return zav_box_connect(a, 0, b, 1) + zav_box_connect(a, 0, b, 1); }, ZAV_ERR_DUPLICATE,
         "connect a 0 b 1: already connected"},
        {[&] { return zav_box_disconnect(a, 0, b, 0); }, ZAV_ERR_GENERIC, "disconnect a 0 b 0: no such cord"},
        {[&] { return zav_box_send(b, 5, "hi"); }, ZAV_ERR_GENERIC, "send b 5: b has no inlet 5"},
        {[&] { return zav_box_send(b, 0, ""); }, ZAV_ERR_GENERIC, "send b 0: no message"},
    };
    // The cases share a and b, so their order matters: the duplicate case leaves the cord from a 0
    // to b 1 in place, and the disconnect case therefore asks for inlet 0, which has none. The
    // duplicate case adds two return codes, so its first connect must succeed for the sum to
    // match.
    for (const Case &k : cases) {
        console.clear();
        EXPECT_EQ(k.act(), k.rc) << k.text;
        // The whole console is compared with a one-element list, so a second report fails the case
        // just as a missing one does.
        EXPECT_EQ(console.texts(), std::vector<std::string>{k.text});
    }
    // A box whose new function refused must not leave its id behind in the patcher.
    EXPECT_EQ(zav_patcher_getbox(p, S("z")), nullptr);
    EXPECT_EQ(zav_box_connect(nullptr, 0, b, 0), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(zav_patcher_newbox(nullptr, "q", "tbox"), nullptr);
}

TEST_F(PatcherTest, DeletingABoxFreesItsInletsAndOutletsOnce) {
    TBox *a = box("a", "tbox 0 1");
    TBox *b = box("b", "tbox 3 2");
    TBox *c = box("c", "tbox 0 0");
    for (long k = 0; k <= 3; k++) zav_box_connect(a, 0, b, k);
    zav_box_connect(b, 1, c, 0);
    // The list is reached through b, which is about to be freed, so the addresses are copied out
    // while b still lives.
    std::vector<void *> proxies = *b->proxies;
    // This splits the work on purpose: of three proxies the box frees two itself, and the host
    // must free the one left without touching the others again.
    log().free_own_proxies = 2;  // the free function deletes two, the host the third
    ASSERT_EQ(zav_box_delete(b), ZAV_ERR_NONE);
    EXPECT_EQ(log().freed, std::vector<TBox *>{b});
    for (void *px : proxies) EXPECT_FALSE(object_valid(px));
    // The cords went with it: nothing arrives, nothing is reported.
    log().clear();
    console.clear();
    send(a, 0, "out 0 go");
    EXPECT_TRUE(trail().empty());
    EXPECT_TRUE(console.texts().empty());
    // object_free of a box is the same.
    object_free(c);
    // Freeing the object directly must also take its id out of the patcher, as zav_box_delete
    // does.
    EXPECT_EQ(zav_patcher_getbox(p, S("c")), nullptr);
}

TEST_F(PatcherTest, FreeingThePatcherDeletesItsBoxesLastFirst) {
    // A braced list is evaluated from left to right, so the boxes are made in the order a, b, c.
    std::vector<TBox *> made = {box("a", "tbox"), box("b", "tbox"), box("c", "tbox")};
    zav_box_connect(made[0], 0, made[2], 0);
    object_free(p);
    // p belongs to the fixture, so it gets a new patcher and does not keep pointing at the freed
    // one.
    p = zav_patcher_new();
    // The cord from a to c has no effect on the order: c, b, a.
    EXPECT_EQ(log().freed, (std::vector<TBox *>{made[2], made[1], made[0]}));
}

TEST_F(PatcherTest, AssistAndInletTemperature) {
    TBox *a = box("a", "tbox 1 1");
    // The call takes no length, so the buffer must have the full ZAV_ASSIST_SIZE.
    char text[ZAV_ASSIST_SIZE];
    ASSERT_EQ(zav_box_assist(a, ZAV_ASSIST_INLET, 1, text), ZAV_ERR_NONE);
    EXPECT_STREQ(text, "in 1");
    zav_box_assist(a, ZAV_ASSIST_OUTLET, 0, text);
    EXPECT_STREQ(text, "out 0");
    void *pr = box("p", "print");
    zav_box_assist(pr, ZAV_ASSIST_INLET, 0, text);
    // The buffer still held "out 0" from the call before, so an empty string shows that it was
    // overwritten and not merely left alone.
    EXPECT_STREQ(text, "");
    EXPECT_EQ(zav_box_assist(a, 1, 0, nullptr), ZAV_ERR_INVALID_PTR);
    // stdinletinfo: inlet 0 hot, the others cold; a box without "inletinfo" is hot everywhere.
    EXPECT_EQ(zav_box_inlet_is_hot(a, 0), 1);
    EXPECT_EQ(zav_box_inlet_is_hot(a, 1), 0);
    EXPECT_EQ(zav_box_inlet_is_hot(pr, 3), 1);
}

TEST_F(PatcherTest, CaptureRecordsAndPassesOn) {
    void *cap = box("cap", "capture 2");
    TBox *after = box("after", "tbox");
    ASSERT_EQ(inlet_count(cap), 3);
    zav_box_connect(cap, 0, after, 0);
    send(cap, 2, "hello 1 2.5 word");
    // The clock moves between the two messages so that the second record can be told by its time,
    // 50.
    zav_sched_advance(50);
    // The second message is sent from the scheduler's thread, so the two records must carry
    // different thread ids.
    schedtest::on_scheduler([&] { zav_box_send(cap, 0, "bang"); });
    ASSERT_EQ(zav_capture_count(cap), 2);
    zav_capture_record r{};
    ASSERT_EQ(zav_capture_get(cap, 0, &r), ZAV_ERR_NONE);
    EXPECT_EQ(r.selector, S("hello"));
    ASSERT_EQ(r.argc, 3);
    EXPECT_EQ(atom_getlong(&r.argv[0]), 1);
    EXPECT_EQ(atom_getfloat(&r.argv[1]), 2.5);
    EXPECT_EQ(atom_getsym(&r.argv[2]), S("word"));
    EXPECT_EQ(r.inlet, 2);
    EXPECT_EQ(r.thread, systhread_self());
    zav_capture_get(cap, 1, &r);
    EXPECT_EQ(r.selector, S("bang"));
    EXPECT_EQ(r.inlet, 0);
    EXPECT_EQ(r.time, 50.0);
    EXPECT_NE(r.thread, systhread_self());
    // The first message came in at inlet 2, yet the next box reports 0: the number is that of the
    // inlet the cord leads to, not of the one the message entered capture by.
    EXPECT_EQ(trail(), (std::vector<std::string>{"after:hello@0", "after:bang@0"}));
    EXPECT_EQ(zav_capture_get(cap, 2, &r), ZAV_ERR_GENERIC);
    zav_capture_clear(cap);
    EXPECT_EQ(zav_capture_count(cap), 0);
    // A box that is not a capture counts as having no records.
    EXPECT_EQ(zav_capture_count(after), 0);
}

TEST_F(PatcherTest, PrintPostsEachMessage) {
    void *pr = box("pr", "print");
    void *named = box("named", "print seen");
    // The messages cover the forms print tells apart: a selector with arguments, a bare number, a
    // list written with and without its selector, and a symbol with a space. "list a" comes out as
    // "a", while "two words" keeps its quotes so that it still reads as one symbol.
    const char *sent[] = {"hello 1 2.5", "bang", "5", "1 2 3", "2.5", "list a", "\"two words\" x"};
    for (const char *m : sent) send(pr, 0, m);
    send(named, 0, "hi");
    EXPECT_EQ(console.texts(), (std::vector<std::string>{"print: hello 1 2.5", "print: bang", "print: 5",
                                                         "print: 1 2 3", "print: 2.5", "print: a",
                                                         "print: \"two words\" x", "seen: hi"}));
}

TEST_F(PatcherTest, NewInstanceMakesAnUnconnectedBox) {
    zav_atom args[2] = {L(1), L(2)};
    // Made directly by class, the object has no patcher around it, so nothing is bound for its new
    // function to see.
    auto *x = static_cast<TBox *>(newinstance(S("tbox"), 2, args));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->seen_b, nullptr);
    EXPECT_EQ(x->seen_p, nullptr);
    // The arguments 1 and 2 mean one proxy and two outlets; with the box itself that makes two
    // inlets.
    EXPECT_EQ(inlet_count(x), 2);
    EXPECT_EQ(outlet_count(x), 2);
    void *jb = nullptr;
    EXPECT_NE(object_obex_lookup(x, S("#B"), &jb), ZAV_ERR_NONE);
    freeobject(x);
}

TEST(PatcherDrag, MatchesItsRoleAndRecordsWhatIsAdded) {
    zav_drag *d = zav_drag_new(S("material"));
    zav_class *c = fresh_class("dragged");
    void *o = object_alloc(c);
    EXPECT_EQ(jdrag_matchdragrole(d, S("material"), 0), 1);
    EXPECT_EQ(jdrag_matchdragrole(d, S("file"), 0), 0);
    EXPECT_EQ(jdrag_matchdragrole(nullptr, S("material"), 0), 0);
    EXPECT_EQ(jdrag_object_add(d, o, S("import_material")), ZAV_ERR_NONE);
    EXPECT_EQ(jdrag_object_add(d, nullptr, S("x")), ZAV_ERR_INVALID_PTR);
    // Of the two adds only the first counts, since the null object was refused.
    ASSERT_EQ(zav_drag_added_count(d), 1);
    void *who = nullptr;
    zav_symbol *msg = nullptr;
    ASSERT_EQ(zav_drag_added(d, 0, &who, &msg), ZAV_ERR_NONE);
    EXPECT_EQ(who, o);
    EXPECT_EQ(msg, S("import_material"));
    object_free(d);
    // The drag only records the object and does not own it, so the test frees both.
    object_free(o);
}
