// Outlets and cords: placement, delivery order, what a cord reports, feedback, boxes and outlets
// that go while a message travels, saving and restoring cords, and threads.
#include "patcher_testutil.h"
#include "sched_testutil.h"

#include <atomic>
#include <thread>

using namespace patchertest;

TEST_F(PatcherTest, OutletsArePlacedWhereAsked) {
    TBox *a = box("a", "tbox 0 0");
    // The box starts without outlets, so the calls alone decide the order. outlet_new puts an
    // outlet at the left end, outlet_append at the right, and outlet_insert_after behind the given
    // one or, with null, leftmost. Step by step: mid; left, mid; left, mid, right; left,
    // after_left, mid, right; and at last first in front of them all.
    zav_outlet *mid = outlet_new(a, "mid");
    zav_outlet *left = outlet_new(a, "left");
    zav_outlet *right = outlet_append(a, S("r"), S("right"));
    zav_outlet *after_left = outlet_insert_after(a, S("al"), S("after_left"), left);
    zav_outlet *first = outlet_insert_after(a, nullptr, S("first"), nullptr);
    std::vector<zav_outlet *> want = {first, left, after_left, mid, right};
    ASSERT_EQ(outlet_count(a), 5);
    for (long i = 0; i < 5; i++) EXPECT_EQ(outlet_nth(a, i), want[size_t(i)]) << i;
    EXPECT_EQ(zav_outlet_getname(right), S("r"));
    EXPECT_EQ(zav_outlet_gettype(left), S("left"));
    TBox *b = box("b", "tbox 0 1");
    EXPECT_EQ(outlet_insert_after(a, nullptr, nullptr, (*b->outlets)[0]), nullptr);  // not a's
    outlet_delete(mid);
    EXPECT_EQ(outlet_count(a), 4);
    // With mid gone the outlets to its right move down by one, so right goes from index 4 to 3.
    EXPECT_EQ(outlet_nth(a, 3), right);
}

TEST_F(PatcherTest, MessagesGoDownCordsInOrderDepthFirst) {
    TBox *a = box("a", "tbox 0 1");
    TBox *b = box("b", "tbox 0 1");
    TBox *c = box("c", "tbox 1 0");
    TBox *d = box("d", "tbox 0 0");
    zav_box_connect(a, 0, b, 0);
    zav_box_connect(a, 0, c, 1);
    zav_box_connect(b, 0, d, 0);
    // react runs while a box is handling its message. b therefore sends on to d before a's outlet
    // has gone on to its second cord, the one to c.
    log().react = [&](TBox *x, zav_symbol *s, long, zav_atom *) {
        if (x == b && s == S("go")) {
            zav_atom m = Y("deeper");
            outlet_anything((*b->outlets)[0], S("deeper"), 1, &m);
        }
    };
    send(a, 0, "out 0 go");
    // An entry reads box:selector@inlet. c comes last although it is connected directly to a,
    // because everything that b sets off finishes first.
    EXPECT_EQ(trail(), (std::vector<std::string>{"b:go@0", "d:deeper@0", "c:go@1"}));
}

TEST_F(PatcherTest, DeletingAnOutletDropsItsCords) {
    TBox *a = box("a", "tbox 0 2");
    TBox *b = box("b", "tbox");
    zav_box_connect(a, 0, b, 0);
    zav_box_connect(a, 1, b, 0);
    outlet_delete((*a->outlets)[0]);
    // Deleting the outlet does not change the box's own list. The stale pointer is taken out here,
    // so that "out 0" finds what used to be outlet 1.
    a->outlets->erase(a->outlets->begin());
    send(a, 0, "out 0 still");  // the old outlet 1
    EXPECT_EQ(trail(), std::vector<std::string>{"b:still@0"});
    long count = 0;
    zav_atom *lines = nullptr;
    void *jb = nullptr;
    object_obex_lookup(a, S("#B"), &jb);
    // baglines fills in a count and an array of atoms, each holding a dictionary for one cord.
    // Both belong to the caller, who frees the dictionaries first and then the array that leads to
    // them.
    object_method(p, S("baglines"), jb, &count, &lines);
    // Only the cord from the old outlet 1 is left; the one from the deleted outlet went with it.
    EXPECT_EQ(count, 1);
    for (long i = 0; i < count; i++) object_free(atom_getobj(&lines[i]));
    sysmem_freeptr(lines);
}

TEST_F(PatcherTest, ACordSaysWhenItsBoxDoesNotUnderstand) {
    TBox *a = box("a", "tbox 0 1");
    TBox *m = box("m", "tmute");
    zav_box_connect(a, 0, m, 0);
    send(a, 0, "out 0 foo 1");
    auto lines = console.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].kind, ZAV_POST_ERROR);
    // The error is posted for the receiving box, not for the sender.
    EXPECT_EQ(lines[0].owner, m);
    EXPECT_EQ(lines[0].text, "doesn't understand \"foo\"");
    console.clear();
    typedmess(m, S("foo"), 0, nullptr);  // a direct call stays silent
    EXPECT_TRUE(console.texts().empty());
}

TEST_F(PatcherTest, AFeedbackCordEndsWithOneStackOverflow) {
    void *c = box("c", "capture");
    // capture passes on whatever it gets, so a cord back into itself makes one message go round
    // until the host stops it.
    zav_box_connect(c, 0, c, 0);
    send(c, 0, "loop");
    auto lines = console.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "stack overflow");
    EXPECT_EQ(lines[0].owner, c);
    EXPECT_EQ(lines[0].kind, ZAV_POST_ERROR);
    // The message from send is recorded once before any outlet is passed, and then once for each
    // of the ZAV_OUTLET_DEPTH_LIMIT nested deliveries; the next one is refused.
    EXPECT_EQ(zav_capture_count(c), ZAV_OUTLET_DEPTH_LIMIT + 1);
    // The box and the thread go on working.
    zav_box_disconnect(c, 0, c, 0);
    send(c, 0, "once");
    // With the cord gone the message is recorded just once, so the count grows by one.
    EXPECT_EQ(zav_capture_count(c), ZAV_OUTLET_DEPTH_LIMIT + 2);
}

TEST_F(PatcherTest, AFeedbackCordOnASmallStackStopsInTime) {
    void *c = box("c", "capture");
    zav_box_connect(c, 0, c, 0);
    zav_systhread t = nullptr;
    // A stack of 128 KB may run out before the depth limit is reached, so the host must also stop
    // by the stack that is left. The thread takes a plain function pointer, hence a lambda without
    // captures and the box passed as its argument.
    ASSERT_EQ(systhread_create(
                  [](void *box) -> void * {
                      zav_box_send(box, 0, "loop");
                      return nullptr;
                  },
                  c, 128 * 1024, 0, 0, &t),
              ZAV_ERR_NONE);
    // The console and the records are read only after the thread has ended.
    systhread_join(t, nullptr);
    EXPECT_EQ(console.texts(), std::vector<std::string>{"stack overflow"});
    EXPECT_GE(zav_capture_count(c), 1);  // how deep it got depends on the frames' size
}

TEST_F(PatcherTest, ACordNeverDeliversToABoxFreedOnTheWay) {
    TBox *a = box("a", "tbox 0 1");
    TBox *b = box("b", "tbox");
    TBox *c = box("c", "tbox");
    zav_box_connect(a, 0, b, 0);
    zav_box_connect(a, 0, c, 0);
    // b is served first and deletes c while a's outlet still has the cord to c ahead of it. That
    // cord must be skipped without touching the freed box.
    log().react = [&](TBox *x, zav_symbol *, long, zav_atom *) {
        if (x == b) zav_box_delete(c);
    };
    send(a, 0, "out 0 go");
    EXPECT_EQ(trail(), std::vector<std::string>{"b:go@0"});
    // The report names c by its id after c has gone, so the id has to come from somewhere other
    // than the box.
    EXPECT_EQ(console.texts(), std::vector<std::string>{"cord from a to c: c was freed, \"go\" not delivered"});
    // The next message only knows the cords that are left.
    console.clear();
    send(a, 0, "out 0 again");
    EXPECT_TRUE(console.texts().empty());
}

TEST_F(PatcherTest, BoxesAndOutletsMayGoWhileTheirMessageTravels) {
    TBox *a = box("a", "tbox 0 1");
    TBox *b = box("b", "tbox 0 1");
    TBox *c = box("c", "tbox");
    zav_box_connect(a, 0, b, 0);
    zav_box_connect(a, 0, c, 0);
    zav_box_connect(b, 0, c, 0);
    // b deletes its sender (and with it the outlet being sent from), then itself.
    log().react = [&](TBox *x, zav_symbol *s, long, zav_atom *) {
        // c's handling of "last" calls react too, while b is still inside its own call. Without
        // this check a would be deleted a second time.
        if (x != b || s != S("go")) return;
        zav_box_delete(a);
        zav_atom m = Y("last");
        outlet_anything((*b->outlets)[0], S("last"), 1, &m);
        // b deletes itself as its last act here, since its outlets list is needed for the send
        // above.
        zav_box_delete(b);
    };
    send(a, 0, "out 0 go");
    // c gets "last" over b's cord but never "go": a was deleted before its second cord had its
    // turn.
    EXPECT_EQ(trail(), (std::vector<std::string>{"b:go@0", "c:last@0"}));
    // Two entries mean that a and b were each freed once, though both were in use when they were
    // deleted.
    EXPECT_EQ(log().freed.size(), 2u);
    EXPECT_EQ(zav_patcher_getbox(p, S("a")), nullptr);
}

TEST_F(PatcherTest, CordsMadeOnTheWayServeTheNextMessage) {
    TBox *a = box("a", "tbox 0 1");
    TBox *b = box("b", "tbox");
    TBox *c = box("c", "tbox");
    zav_box_connect(a, 0, b, 0);
    log().react = [&](TBox *x, zav_symbol *, long, zav_atom *) {
        // The cord is added while a's outlet is still going through its cords for the first
        // message.
        if (x == b) zav_box_connect(a, 0, c, 0);
    };
    send(a, 0, "out 0 one");
    // Left in place, react would try to make the same cord again on the second message.
    log().react = nullptr;
    send(a, 0, "out 0 two");
    // There is no "c:one": a message goes down the cords that were there when it set out.
    EXPECT_EQ(trail(), (std::vector<std::string>{"b:one@0", "b:two@0", "c:two@0"}));
}

// The pattern of retyping an outlet: save its cords, replace it in place, restore them.
TEST_F(PatcherTest, CordsAreSavedAndRestoredAroundANewOutlet) {
    TBox *m = box("m", "tbox 0 2");
    TBox *x = box("x", "tbox 1 0");
    TBox *y = box("y", "tbox");
    TBox *z = box("z", "tbox 0 1");
    // The two cords from outlet 1 are the ones to carry over. The cord from outlet 0 and the one
    // coming in from z must stay as they are.
    zav_box_connect(m, 1, x, 1);
    zav_box_connect(m, 1, y, 0);
    zav_box_connect(m, 0, y, 0);
    zav_box_connect(z, 0, m, 0);
    void *jb = nullptr;
    object_obex_lookup(m, S("#B"), &jb);
    long count = 0;
    zav_atom *lines = nullptr;
    ASSERT_EQ(object_method(p, S("baglines"), jb, &count, &lines), nullptr);
    // Cords in both directions are given: three out of m and one into it.
    ASSERT_EQ(count, 4);
    std::vector<zav_atom> keep;
    for (long i = 0; i < count; i++) {
        auto *d = static_cast<zav_dictionary *>(atom_getobj(&lines[i]));
        long n = 0;
        zav_atom *src = nullptr;
        ASSERT_EQ(dictionary_getatoms(d, S("source"), &n, &src), ZAV_ERR_NONE);
        ASSERT_EQ(n, 2);
        // A source is a box id and an outlet number. Only lines from outlet 1 of m are kept, two
        // of the four; the other dictionaries are freed at once.
        if (atom_getsym(&src[0]) == S("m") && atom_getlong(&src[1]) == 1) keep.push_back(lines[i]);
        else object_free(d);
    }
    // The array can go because keep holds copies of the atoms, and the dictionaries they point to
    // are still alive.
    sysmem_freeptr(lines);
    ASSERT_EQ(keep.size(), 2u);
    object_method(jb, S("dynlet_begin"));
    // The saved lines name outlet 1 by number, so the new outlet must take that same place: right
    // after outlet 0.
    zav_outlet *prev = outlet_nth(m, 0);
    outlet_delete(outlet_nth(m, 1));
    zav_outlet *fresh = outlet_insert_after(m, S(""), S("kvd_gl_texture"), prev);
    object_method(jb, S("dynlet_end"));
    object_method(p, S("restorelines"), long(keep.size()), keep.data());
    for (zav_atom &k : keep) object_free(atom_getobj(&k));
    EXPECT_EQ(outlet_nth(m, 1), fresh);
    // The new outlet is used directly, since m's own list was not brought up to date as the test
    // above does by hand.
    outlet_anything(fresh, S("tex"), 0, nullptr);
    EXPECT_EQ(trail(), (std::vector<std::string>{"x:tex@1", "y:tex@0"}));
    // Every cord of the patcher: a null patcher box.
    object_method(p, S("baglines"), nullptr, &count, &lines);
    // Two cords that were never touched and the two restored ones.
    EXPECT_EQ(count, 4);
    for (long i = 0; i < count; i++) object_free(atom_getobj(&lines[i]));
    sysmem_freeptr(lines);
}

TEST_F(PatcherTest, RestoringALineThatCannotBeReadGoesOn) {
    TBox *a = box("a", "tbox 0 1");
    box("b", "tbox");
    zav_dictionary *bad = dictionary_new(), *gone = dictionary_new(), *good = dictionary_new();
    zav_atom from[2] = {Y("a"), L(0)}, to[2] = {Y("b"), L(0)}, nobody[2] = {Y("nobody"), L(0)};
    // Only the first atom is stored, so this line has a box id without an outlet number, and no
    // destination at all.
    dictionary_appendatoms(bad, S("source"), 1, from);
    dictionary_appendatoms(gone, S("source"), 2, nobody);
    dictionary_appendatoms(gone, S("destination"), 2, to);
    dictionary_appendatoms(good, S("source"), 2, from);
    dictionary_appendatoms(good, S("destination"), 2, to);
    // The second entry is a number and not a dictionary. The third can be read but names a box
    // that the patcher doesn't have, so it gets a different report.
    zav_atom lines[4] = {kvdsupport::O(bad), L(3), kvdsupport::O(gone), kvdsupport::O(good)};
    object_method(p, S("restorelines"), 4L, lines);
    EXPECT_EQ(console.texts(), (std::vector<std::string>{"restorelines: line 0 cannot be read",
                                                         "restorelines: line 1 cannot be read",
                                                         "restorelines: no box \"nobody\""}));
    // The good line comes last, so a delivery here shows that the three failures before it did not
    // end the work.
    send(a, 0, "out 0 ok");
    EXPECT_EQ(trail(), std::vector<std::string>{"b:ok@0"});
    for (zav_dictionary *d : {bad, gone, good}) object_free(d);
}

// The scheduler delivers while the main thread edits the patch.
TEST_F(PatcherTest, DeliveriesAndEditsOnTwoThreads) {
    TBox *a = box("a", "tbox 0 1");
    TBox *b = box("b", "tbox 2 0");
    TBox *c = box("c", "tbox");
    zav_box_connect(a, 0, b, 0);
    std::atomic<bool> done{false};
    // The scheduler's function is a plain pointer without captures, so the box and the flag travel
    // together through its one argument.
    std::pair<TBox *, std::atomic<bool> *> ctx{a, &done};
    std::thread sched([&] {
        zav_run_as_scheduler(
            [](void *arg) -> void * {
                auto *x = static_cast<std::pair<TBox *, std::atomic<bool> *> *>(arg);
                for (int i = 0; i < 2000; i++) zav_box_send(x->first, 0, "out 0 tick");
                x->second->store(true);
                return nullptr;
            },
            &ctx);
    });
    long edits = 0;
    // At least ten rounds of edits are made even if the other thread has finished before this loop
    // starts.
    for (; !done || edits < 10; edits++) {
        zav_box_connect(a, 0, c, 0);
        // This cord leads to the same box as the lasting one but to another inlet, so its
        // deliveries can be told apart in the count below.
        zav_box_connect(a, 0, b, 2);
        zav_box_disconnect(a, 0, c, 0);
        zav_box_disconnect(a, 0, b, 2);
    }
    sched.join();
    long to_b = 0;
    for (const Got &g : log().take()) {
        if (g.box == b && g.inlet == 0) to_b++;
        // How many messages reach c or inlet 2 depends on timing, so only the receivers are
        // checked there.
        EXPECT_TRUE(g.box == b || g.box == c);
    }
    EXPECT_EQ(to_b, 2000);  // the cord that stayed carried every message
}

// Two threads delivering into one box through different proxies each see their own inlet.
TEST_F(PatcherTest, EachThreadSeesItsOwnInlet) {
    TBox *b = box("b", "tbox 2 0");
    std::atomic<long> wrong{0};
    // react runs on both threads at once, which is why the counter it changes is atomic. It is set
    // before either thread starts.
    log().react = [&](TBox *x, zav_symbol *s, long, zav_atom *) {
        long want = s == S("one") ? 1 : 2;
        // Asking many times during one message gives the other thread time to deliver through its
        // own proxy; a number shared between threads would then show up as wrong.
        for (int i = 0; i < 20; i++)
            if (proxy_getinlet(x) != want) wrong++;
    };
    auto run = [&](long inlet, const char *msg) {
        for (int i = 0; i < 500; i++) zav_box_send(b, inlet, msg);
    };
    std::thread t1(run, 1, "one"), t2(run, 2, "two");
    t1.join();
    t2.join();
    EXPECT_EQ(wrong.load(), 0);
    // Two threads with 500 messages each, and none lost from the log.
    EXPECT_EQ(log().take().size(), 1000u);
}
