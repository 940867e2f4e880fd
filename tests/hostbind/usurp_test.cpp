// Deferred and coalesced calls: what runs at once, what waits for the main thread's queue, which
// arguments a coalesced call gets, and that nothing runs for a freed box.
#include "hostbind_support.h"

#include <atomic>
#include <thread>

using namespace hbtest;
using kvdsupport::ConsoleCapture;

namespace {

// Finds the coalescing record of a message in the box's list, matching by symbol through
// kvd_usurp_symcompare. Answers null when the box has no list or the list has no such message, so
// tests check the result before using it where that is in question.
kvd_usurp *record(void *box, const char *name) {
    zav_linklist *l = zav_kvd_obex_usurplist_get(box);
    void *found = nullptr;
    if (l) linklist_findfirst(l, &found, kvd_usurp_symcompare, S(name));
    return static_cast<kvd_usurp *>(found);
}

}  // namespace

// Gives each test a fresh box `b` and the library object inside it. Box messages are heard with
// `b` as target, those of the inner object with `inner`.
class Calls : public HostbindTest {
  protected:
    void SetUp() override {
        HostbindTest::SetUp();
        b = box_new();
        inner = zav_kvd_obex_kvdob_get(b);
    }
    void TearDown() override {
        // The box goes before the base fixture is torn down, the reverse of the order in SetUp.
        box_delete(b);
        HostbindTest::TearDown();
    }
    Box *b = nullptr;
    void *inner = nullptr;
};

TEST_F(Calls, EachCoalescingMessageHasItsRecord) {
    struct Case {
        const char *name;
        long flags;
        void *target;
    };
    // ZAV_KVD_USURP_BOX marks messages that run on the box itself; without it the target is the
    // inner object. In both cases the record's owner is the box, as the loop checks.
    const Case cases[] = {
        {"co", ZAV_KVD_USURP_BOX, b},
        {"colow", ZAV_KVD_USURP_BOX | ZAV_KVD_USURP_LOW, b},
        {"lusurp", 0, inner},
        {"lusurplow", ZAV_KVD_USURP_LOW, inner},
    };
    // The box also has plain and deferred messages, but just these four coalesce, so the list
    // holds 4 records.
    EXPECT_EQ(linklist_getsize(zav_kvd_obex_usurplist_get(b)), 4);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        kvd_usurp *x = record(b, k.name);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->flags, k.flags);
        EXPECT_EQ(x->owner, b);
        EXPECT_EQ(kvd_usurp_getowner(x), b);
        EXPECT_EQ(object_method(x, S("getowner")), b);
        EXPECT_EQ(x->pendingcount, 0);
        EXPECT_EQ(x->pendingatoms, nullptr);
        // Called at once here (the main thread), on the target with the message's name.
        send(b, k.name, {L(1)});
        // take() empties the journal as well, so the size check in the next round counts that
        // round's call alone.
        auto calls = journal().take();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].target, k.target);
        EXPECT_EQ(text(calls[0]), std::string(k.name) + " 1");
    }
    // A null symbol matches no record: the compare function answers 0, which means "not this one"
    // to linklist_findfirst.
    EXPECT_EQ(kvd_usurp_symcompare(record(b, "co"), nullptr), 0);
    // A box without coalescing messages has no list.
    void *plain = zav_kvd_object_alloc(kvdsupport::layer_box_class<kvdsupport::LayerBox>("kvdtest_layerbox"), nullptr);
    EXPECT_EQ(zav_kvd_obex_usurplist_get(plain), nullptr);
    send(plain, "co", {L(1)});  // nothing to find
    object_free(plain);
    EXPECT_EQ(journal().size(), 0u);
}

TEST_F(Calls, WhatTheSchedulerSendsWaitsForTheMainThread) {
    // The numbers 1 to 9 give the order of sending, so the texts below show how the queues reorder
    // the calls.
    on_scheduler([&] {
        send(b, "de", {L(1)});
        send(b, "delow", {L(2)});
        send(b, "co", {L(3)});
        send(b, "colow", {L(4)});
        send(b, "ldefer", {L(5)});
        send(b, "ldeferlow", {L(6)});
        send(b, "lusurp", {L(7)});
        send(b, "lusurplow", {L(8)});
        send(b, "lplain", {L(9)});  // not a deferred type: at once, on the scheduler
    });
    auto now = journal().take();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(text(now[0]), "lplain 9");
    EXPECT_FALSE(now[0].on_main);
    zav_run_main_queue();
    // lusurp 7 comes before co 3 because each goes to the front, so the later one is ahead. de 1,
    // colow 4 and ldefer 5 keep their sending order, so colow joins the back of the main queue
    // despite its low flag. lusurplow 8 runs with the low-priority calls but ahead of delow 2 and
    // ldeferlow 6.
    auto later = journal().take();
    // Coalesced front-of-queue calls first, then the main queue in order, then the low queue.
    EXPECT_EQ(texts(later), (std::vector<std::string>{"lusurp 7", "co 3", "de 1", "colow 4", "ldefer 5",
                                                      "lusurplow 8", "delow 2", "ldeferlow 6"}));
    for (const Heard &h : later) EXPECT_TRUE(h.on_main) << h.s;
}

TEST_F(Calls, OnTheMainThreadEveryKindRunsAtOnce) {
    for (const char *m : {"de", "delow", "co", "colow", "ldefer", "ldeferlow", "lusurp", "lusurplow"}) {
        send(b, m, {L(1)});
        EXPECT_EQ(journal().size(), 1u) << m;
        journal().take();
    }
    // The result is the number of calls run, so 0 shows that a direct call does not leave a second
    // copy in the queue.
    EXPECT_EQ(zav_run_main_queue(), 0);
}

TEST_F(Calls, CoalescedCallsKeepTheLastArguments) {
    // Three sends with 1, 2 and 3 atoms give one call with the last list, so a pending list may
    // grow while it waits.
    on_scheduler([&] {
        send(b, "co", {L(1)});
        send(b, "co", {L(1), L(2)});
        send(b, "co", {L(1), L(2), L(3)});
    });
    EXPECT_EQ(journal().size(), 0u);
    zav_run_main_queue();
    EXPECT_EQ(texts(journal().take()), (std::vector<std::string>{"co 1 2 3"}));

    // No atoms replace waiting ones; the call still comes, with none.
    on_scheduler([&] {
        send(b, "colow", {L(1), L(2)});
        send(b, "colow");
    });
    zav_run_main_queue();
    auto calls = journal().take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(text(calls[0]), "colow");
    EXPECT_TRUE(calls[0].atoms.empty());
}

TEST_F(Calls, AnEqualCountReusesThePendingArray) {
    kvd_usurp *x = record(b, "co");
    zav_atom *first = nullptr, *second = nullptr, *third = nullptr;
    // The pending pointer is read between the sends, on the scheduler, while the call is still
    // waiting: it is set back to null once the call has run.
    on_scheduler([&] {
        send(b, "co", {L(1), L(2)});
        first = x->pendingatoms;
        send(b, "co", {L(3), L(4)});
        second = x->pendingatoms;
        send(b, "co", {L(5)});
        third = x->pendingatoms;
    });
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    // The count went from 2 to 1, so the old array no longer fits. `third` is not compared with
    // `first`, because an allocator may hand out the same address again.
    EXPECT_EQ(x->pendingcount, 1);
    EXPECT_NE(third, nullptr);
    zav_run_main_queue();
    EXPECT_EQ(texts(journal().take()), (std::vector<std::string>{"co 5"}));
    EXPECT_EQ(x->pendingatoms, nullptr);
}

TEST_F(Calls, AMainThreadCallCancelsTheWaitingOne) {
    // colow 1 is still waiting when the main thread sends colow 2. The direct call must drop the
    // waiting one, or the older value 1 would arrive after the newer 2.
    on_scheduler([&] { send(b, "colow", {L(1)}); });
    send(b, "colow", {L(2)});
    EXPECT_EQ(texts(journal().take()), (std::vector<std::string>{"colow 2"}));
    EXPECT_EQ(zav_run_main_queue(), 0);
    EXPECT_EQ(journal().size(), 0u);
}

TEST_F(Calls, TheQueueStateRunsLowPriorityAndCoalescedCallsAtOnce) {
    EXPECT_EQ(zav_kvd_getqueuestate(), 1);  // the main thread: at once
    long on_sched_clear = -1, on_sched_set = -1;
    on_scheduler([&] { on_sched_clear = zav_kvd_getqueuestate(); });
    EXPECT_EQ(on_sched_clear, 0);
    // Answers the previous state and stores the new one as 0 or 1: passing 5 returns 0 and leaves
    // 1 in the global.
    EXPECT_EQ(zav_kvd_queuestate(5), 0);
    EXPECT_EQ(_zav_kvd_queuestate, 1);
    on_scheduler([&] {
        on_sched_set = zav_kvd_getqueuestate();
        // With the state set, six of the eight kinds run straight away on the scheduler, in
        // sending order. de and ldefer still wait for the main queue.
        for (const char *m : {"de", "delow", "co", "colow", "ldefer", "ldeferlow", "lusurp", "lusurplow"})
            send(b, m, {L(1)});
    });
    EXPECT_EQ(on_sched_set, 1);
    EXPECT_EQ(texts(journal().take()),
              (std::vector<std::string>{"delow 1", "co 1", "colow 1", "ldeferlow 1", "lusurp 1", "lusurplow 1"}));
    zav_run_main_queue();
    EXPECT_EQ(texts(journal().take()), (std::vector<std::string>{"de 1", "ldefer 1"}));
    // The state is global and outlives the box, so it is cleared here; otherwise the later tests'
    // scheduler calls would run at once instead of waiting.
    EXPECT_EQ(zav_kvd_queuestate(0), 1);
}

TEST_F(Calls, PerObjectMessagesOfEveryKind) {
    zav_kvd_object_addmethod_defer(b, ZAV_METHOD(note), "pde");
    zav_kvd_object_addmethod_defer_low(b, ZAV_METHOD(note), "pdelow");
    zav_kvd_object_addmethod_usurp(b, ZAV_METHOD(note), "pco");
    zav_kvd_object_addmethod_usurp_low(b, ZAV_METHOD(note), "pcolow");
    zav_kvd_object_addmethod_usurp(b, ZAV_METHOD(note), "pco");  // again: still one record
    // Four records come from the class, and pco and pcolow add one each. The second pco adds none.
    EXPECT_EQ(linklist_getsize(zav_kvd_obex_usurplist_get(b)), 6);
    EXPECT_EQ(record(b, "pcolow")->flags, ZAV_KVD_USURP_BOX | ZAV_KVD_USURP_LOW);
    // A raw host method with the dispatcher gets no record: its messages do nothing.
    object_addmethod(b, ZAV_METHOD(zav_kvd_usurp_method), "raw", A_GIMME, 0);
    // The partner of "raw" is there under the expected name, but the box's list was built before,
    // and object_addmethod does not touch it. Without a record the dispatcher has nowhere to keep
    // the call, so "raw 6" is missing below.
    object_addmethod(b, ZAV_METHOD(note), "raw_usurp", A_CANT, 0);
    on_scheduler([&] {
        for (long i = 1; i <= 3; i++) {
            send(b, "pco", {L(i)});
            send(b, "pcolow", {L(i)});
        }
        send(b, "pde", {L(4)});
        send(b, "pdelow", {L(5)});
        send(b, "raw", {L(6)});
    });
    EXPECT_EQ(journal().size(), 0u);
    zav_run_main_queue();
    // Of the three rounds the last arguments remain. pco goes to the front, pcolow stands in the
    // main queue ahead of pde because it was sent earlier, and pdelow comes last from the low
    // queue.
    EXPECT_EQ(texts(journal().take()), (std::vector<std::string>{"pco 3", "pcolow 3", "pde 4", "pdelow 5"}));

    // A box made after its per-object messages were given finds them when its list is built.
    void *later = object_alloc(box_class());
    object_addmethod(later, ZAV_METHOD(zav_kvd_usurp_method), "mine", A_GIMME, 0);
    object_addmethod(later, ZAV_METHOD(note), "mine_usurp_low", A_CANT, 0);
    // Builds the list from the box's own messages and the inner object's class. The partner's
    // suffix decides the flags: "_usurp_low" gives the low flag along with the box flag. `inner`
    // still belongs to `b` and must outlive this call.
    zav_kvd_object_wrap_complete(later, inner);
    ASSERT_NE(record(later, "mine"), nullptr);
    EXPECT_EQ(record(later, "mine")->flags, ZAV_KVD_USURP_BOX | ZAV_KVD_USURP_LOW);
    EXPECT_NE(record(later, "lusurp"), nullptr);  // the inner object's class is read too
    object_free(later);
}

TEST_F(Calls, OldStylePairsAreFound) {
    // Static, so the class is set up once even when the test is repeated in one process.
    static zav_class *cls = nullptr;
    if (!cls) {
        setup(&cls, "hbtest.oldpairs", nullptr, ZAV_METHOD(box_free), long(sizeof(Box)), nullptr, A_CANT, 0);
        zav_kvd_classex_setup(long(offsetof(Box, obex)));
        // These calls name no class: they add to the one just set up, so no other setup may come
        // between.
        zav_addmethod_defer(ZAV_METHOD(note), "ode");
        zav_addmethod_defer_low(ZAV_METHOD(note), "odelow");
        zav_addmethod_usurp(ZAV_METHOD(note), "oco");
        zav_addmethod_usurp_low(ZAV_METHOD(note), "ocolow");
    }
    void *o = zav_kvd_obex_new(cls, nullptr);
    EXPECT_EQ(record(o, "oco")->flags, ZAV_KVD_USURP_BOX);
    EXPECT_EQ(record(o, "ocolow")->flags, ZAV_KVD_USURP_BOX | ZAV_KVD_USURP_LOW);
    // Both deferred kinds use the same partner suffix, "_defer"; the dispatcher makes the
    // difference between normal and low priority.
    EXPECT_NE(zgetfn(o, S("ode_defer")), nullptr);
    EXPECT_NE(zgetfn(o, S("odelow_defer")), nullptr);
    on_scheduler([&] {
        for (const char *m : {"ode", "odelow", "oco", "ocolow"}) send(o, m, {L(1)});
    });
    zav_run_main_queue();
    EXPECT_EQ(texts(journal().take()), (std::vector<std::string>{"oco 1", "ode 1", "ocolow 1", "odelow 1"}));
    object_free(o);
}

TEST_F(Calls, PartnerNamesAreCutAlikeOnBothSides) {
    std::string longname(300, 'n');
    zav_kvd_object_addmethod_defer(b, ZAV_METHOD(note), longname.c_str());
    // The 300 letters plus "_defer" are cut to 255 characters, which leaves 255 letters and no
    // suffix. Adding and dispatching must cut in the same way, or the message would not find its
    // method.
    std::string partner = longname.substr(0, 255);
    EXPECT_NE(zgetfn(b, S(partner.c_str())), nullptr);
    send(b, longname.c_str(), {L(1)});
    EXPECT_EQ(journal().take().size(), 1u);
    // A name without partner does nothing.
    zav_defer_method(b, S("nopartner"), 0, nullptr);
    zav_defer_low_method(b, S("nopartner"), 0, nullptr);
    zav_kvd_usurp_method(b, S("nopartner"), 0, nullptr);
    zav_kvd_usurp_method(nullptr, S("co"), 0, nullptr);
    EXPECT_EQ(zav_run_main_queue(), 0);
    EXPECT_EQ(journal().size(), 0u);
}

TEST_F(Calls, TooManyAtomsForTheHostAreRefused) {
    std::vector<zav_atom> many(32768, L(0));
    // The capture has to be in place before the send, since the error is posted along the way.
    ConsoleCapture console;
    on_scheduler([&] { send(b, "de", many); });
    zav_run_main_queue();
    EXPECT_EQ(journal().size(), 0u);
    // An ASSERT, because the next line reads lines()[0] and needs it to exist.
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_EQ(console.lines()[0].text, "hbtest.box: 32768 atoms are too many for one message");
    // Coalesced calls keep their own copy and have no such limit.
    on_scheduler([&] { send(b, "co", many); });
    zav_run_main_queue();
    auto calls = journal().take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].atoms.size(), many.size());
}

TEST_F(Calls, NothingRunsForAFreedBox) {
    Box *doomed = box_new();
    void *doomed_inner = zav_kvd_obex_kvdob_get(doomed);
    on_scheduler([&] {
        for (const char *m : {"de", "delow", "co", "colow", "ldefer", "ldeferlow", "lusurp", "lusurplow"})
            send(doomed, m, {L(1)});
    });
    // Eight calls are waiting by now. Those aimed at the box must go with it, and those aimed at
    // the inner object, such as lusurp, must not run either, so both are freed before the queue is
    // run.
    object_free(doomed);
    // Freeing the box does not free the inner object, so this test does it by hand.
    kvd_object_free(doomed_inner);
    zav_run_main_queue();
    EXPECT_EQ(journal().size(), 0u);
}

// Scheduler and main thread feed one record at once; every call runs on the main thread with
// one whole argument list.
TEST_F(Calls, TwoThreadsFeedingOneRecord) {
    constexpr int kRounds = 2000;
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        on_scheduler([&] {
            // Both atoms carry the same number, so a list mixed from two sends would show as two
            // different values.
            for (int i = 0; i < kRounds; i++) send(b, "co", {L(i), L(i)});
        });
        done = true;
    });
    // While the feeder is busy, !done decides alone and the queue is run in the body. Once it has
    // finished, the condition itself runs the queue and ends the loop when nothing was left.
    for (int i = 0; !done || zav_run_main_queue() > 0; i++) {
        send(b, "co", {L(-i), L(-i)});
        zav_run_main_queue();
    }
    feeder.join();
    zav_run_main_queue();
    auto calls = journal().take();
    // How many calls merge or are cancelled depends on timing, so the count has just a lower
    // bound. If the feeder finishes first, its merged call and one direct call still make 2.
    EXPECT_GE(calls.size(), 2u);
    for (const Heard &h : calls) {
        ASSERT_EQ(h.atoms.size(), 2u);
        EXPECT_EQ(h.atoms[0].a_w.w_long, h.atoms[1].a_w.w_long);
        EXPECT_TRUE(h.on_main);
    }
}
