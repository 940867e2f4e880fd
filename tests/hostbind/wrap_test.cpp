// Wrapping a library class: the forwarder each method type gets, the messages of attributes, the
// standard messages in the three styles, and the inlet rule of 3D-object boxes.
#include "wrapped_support.h"

#include "kvd_ob3d.h"

using namespace hbtest;
using kvdsupport::F;

namespace {

zav_class *fixture_boxes() {
    // Static, so the wrapped class is built once and shared by the tests that ask for it.
    static zav_class *c = wrapped_class("hbtest.wrapped", fixture_class(), 0);
    return c;
}

// Answers the function behind a message, or null when the box does not have it; the tests use the
// null to show that something was not wrapped.
zav_method fn_of(void *box, const char *name) { return zgetfn(box, S(name)); }

// The first argument type of a message, or -1 when the box has no such message, so a missing
// message cannot pass for one of the expected types.
int type_of(void *box, const char *name) {
    auto *e = static_cast<zav_messlist *>(object_mess(box, S(name)));
    return e ? e->m_type[0] : -1;
}

// The order counts: TheStandardMessagesInEachStyle compares it with the order in the class's
// message list.
std::vector<std::string> standard = {"getattributes", "getstate", "summary", "importattrs", "exportattrs",
                                     "exportsummary", "dumpout", "quickref", "attr_getnames", "attr_get",
                                     "attr_gettarget", "attrindex"};

}  // namespace

class Wrap : public HostbindTest {};

TEST_F(Wrap, EachMethodTypeGetsItsForwarder) {
    WBox *b = wrapped_box(fixture_boxes(), "hbtest_fixture");
    // Both coalescing types share one forwarder; the low flag is kept in the box's record. All six
    // are A_GIMME for the host, so the forwarder gets the raw atoms and any conversion to declared
    // types happens behind it.
    struct Case {
        const char *name;
        zav_method fn;
    } cases[] = {
        {"m_long", KVD_METHOD(zav_kvd_typed_method)},      {"m_gimme", KVD_METHOD(zav_kvd_gimme_method)},
        {"m_defer", KVD_METHOD(zav_kvd_defer_method)},     {"m_usurp", KVD_METHOD(zav_kvd_usurp_method)},
        {"m_deferlow", KVD_METHOD(zav_kvd_defer_low_method)}, {"m_usurplow", KVD_METHOD(zav_kvd_usurp_method)},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(fn_of(b, k.name), k.fn) << k.name;
        EXPECT_EQ(type_of(b, k.name), A_GIMME) << k.name;
    }
    // A private method is left out of the wrapping, so sending its name does nothing.
    EXPECT_EQ(fn_of(b, "m_private"), nullptr);
    send(b, "m_private", {L(1)});
    EXPECT_EQ(journal().size(), 0u);
    // The box's own "importattrs" is the deferred standard one, not the inner class's.
    EXPECT_EQ(fn_of(b, "importattrs"), KVD_METHOD(zav_defer_low_method));
    EXPECT_EQ(fn_of(b, "importattrs_defer"), KVD_METHOD(kvd_object_importattrs));
    // A long method converts the atoms to its declared type.
    send(b, "m_long", {F(3.7)});
    // 3.7 arrives as 3: the float atom is truncated to the declared long, not rounded.
    EXPECT_EQ(static_cast<Fixture *>(zav_kvd_obex_kvdob_get(b))->last_long, 3);
    send(b, "m_gimme", {L(1), Y("x")});
    auto calls = journal().take();
    ASSERT_EQ(calls.size(), 1u);
    // The call lands on the inner object although it was sent to the box, under the same name and
    // with its atoms unchanged.
    EXPECT_EQ(calls[0].target, zav_kvd_obex_kvdob_get(b));
    EXPECT_EQ(text(calls[0]), "m_gimme 1 x");
    // The inner class's coalescing methods are coalesced for the box.
    on_scheduler([&] {
        // From the scheduler both sends wait in one record, and the second replaces the first.
        send(b, "m_usurplow", {L(1)});
        send(b, "m_usurplow", {L(2)});
    });
    zav_run_main_queue();
    EXPECT_EQ(texts(journal().take()), (std::vector<std::string>{"m_usurplow 2"}));
    object_free(b);
}

TEST_F(Wrap, AttributesBecomeSetAndGetMessagesByTheirMethodTypes) {
    WBox *b = wrapped_box(fixture_boxes(), "hbtest_fixture");
    EXPECT_EQ(fn_of(b, "dim"), KVD_METHOD(zav_kvd_attr_set));
    EXPECT_EQ(fn_of(b, "getdim"), KVD_METHOD(zav_kvd_attr_getdump));
    // Read-only: only the get message.
    EXPECT_EQ(fn_of(b, "ro"), nullptr);
    EXPECT_EQ(fn_of(b, "getro"), KVD_METHOD(zav_kvd_attr_getdump));
    // Neither: nothing.
    EXPECT_EQ(fn_of(b, "hidden"), nullptr);
    EXPECT_EQ(fn_of(b, "gethidden"), nullptr);
    // A deferred set: the dispatcher and its private partner.
    EXPECT_EQ(fn_of(b, "deferred"), KVD_METHOD(zav_defer_method));
    EXPECT_EQ(fn_of(b, "deferred_defer"), KVD_METHOD(zav_kvd_attr_set));
    // A_CANT keeps the real setter from being called as an ordinary message; it is reached through
    // the dispatcher under the public name.
    EXPECT_EQ(type_of(b, "deferred_defer"), A_CANT);
    // Has to listen before the get message is sent, since the answer leaves through the dumpout
    // during that send.
    Dumpout out(b);
    send(b, "dim", {L(8), L(9)});
    send(b, "getdim");
    EXPECT_EQ(out.take(), (std::vector<std::string>{"dim 8 9"}));
    on_scheduler([&] { send(b, "deferred", {L(4)}); });
    // The scheduler's set is still waiting here, so the field keeps 0 until the main queue runs
    // and stores 4.
    EXPECT_EQ(static_cast<Fixture *>(zav_kvd_obex_kvdob_get(b))->deferred, 0);
    zav_run_main_queue();
    EXPECT_EQ(static_cast<Fixture *>(zav_kvd_obex_kvdob_get(b))->deferred, 4);
    object_free(b);
}

TEST_F(Wrap, AnswersGoOutOfTheDumpoutWithFlagBitZero) {
    // The same library class is wrapped twice with different flags, so any difference between the
    // boxes comes from the flag alone.
    zav_class *with = wrapped_class("hbtest.answers1", answers_class(), ZAV_KVD_WRAP_GIMMEBACK_DUMPOUT);
    zav_class *without = wrapped_class("hbtest.answers0", answers_class(), 0);
    WBox *a = wrapped_box(with, "hbtest_answers");
    WBox *b = wrapped_box(without, "hbtest_answers");
    EXPECT_EQ(fn_of(a, "getdim"), KVD_METHOD(zav_kvd_obex_gimmeback_dumpout));
    EXPECT_EQ(fn_of(b, "getdim"), KVD_METHOD(zav_kvd_typed_method));
    Dumpout out_a(a), out_b(b);
    // With the flag, the answer goes out of the dumpout under the message's name: "dim 320 240"
    // for getdim and "one 7" for one. Without it, the method runs but its answer goes nowhere.
    send(a, "getdim");
    send(a, "one");
    send(b, "getdim");
    EXPECT_EQ(out_a.take(), (std::vector<std::string>{"dim 320 240", "one 7"}));
    EXPECT_TRUE(out_b.take().empty());
    // Called directly, the function reports success through its return value and sends nothing out
    // of the dumpout, in contrast to the forwarder used above.
    EXPECT_EQ(zav_kvd_obex_gimmeback(a, S("getdim"), 0, nullptr), ZAV_ERR_NONE);
    EXPECT_TRUE(out_a.take().empty());
    object_free(a);
    object_free(b);
}

TEST_F(Wrap, TheStandardMessagesInEachStyle) {
    // Class style, and with flag bit 1 (no "inletinfo").
    zav_class *plain = wrapped_class("hbtest.std", fixture_class(), 0);
    zav_class *noinfo = wrapped_class("hbtest.std_noinlet", fixture_class(), ZAV_KVD_WRAP_NO_INLETINFO);
    // Old style.
    static zav_class *old = nullptr;
    // Static classes are made once, so a repeated run of the test does not set them up again.
    if (!old) {
        setup(&old, "hbtest.std_old", nullptr, ZAV_METHOD(wbox_free), long(sizeof(WBox)), nullptr, A_CANT, 0);
        zav_kvd_classex_setup(long(offsetof(WBox, obex)));
        // The null class means the one just set up, so this must follow setup directly.
        zav_kvd_classex_standard_wrap(nullptr, fixture_class(), 0);
    }
    // Per object, on a box of a class that was never wrapped.
    static zav_class *bare = [] {
        zav_class *k = class_new("hbtest.std_obj", nullptr, ZAV_METHOD(wbox_free), long(sizeof(WBox)), nullptr, A_CANT, 0);
        zav_kvd_class_obex_setup(k, long(offsetof(WBox, obex)));
        return k;
    }();
    auto *per = static_cast<WBox *>(object_alloc(bare));
    void *inner = kvd_object_alloc(fixture_class());
    // Builds the box's coalescing list with the inner object's class included. The m_usurp check
    // at the end of this test needs that list, because bare itself was never wrapped.
    zav_kvd_object_wrap_complete(per, inner);
    zav_kvd_obex_kvdob_set(per, inner);
    zav_kvd_object_wrap_standard(per, inner, 0);

    struct Case {
        const char *name;
        void *box;
        bool inletinfo;
    };
    void *in_plain = wrapped_box(plain, "hbtest_fixture");
    void *in_noinfo = wrapped_box(noinfo, "hbtest_fixture");
    void *in_old = zav_kvd_obex_new(old, S("hbtest_fixture"));
    // An old-style box gets its inner object here by hand, since zav_kvd_obex_new was given just
    // the class and a name.
    zav_kvd_obex_kvdob_set(in_old, kvd_object_alloc(fixture_class()));
    // The per-object box has no "inletinfo" although its flags are 0: that message comes with the
    // two class styles and not with per-object wrapping.
    const Case cases[] = {{"class", in_plain, true}, {"no inletinfo", in_noinfo, false}, {"old", in_old, true},
                          {"per object", per, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        for (const std::string &m : standard) EXPECT_NE(fn_of(k.box, m.c_str()), nullptr) << m;
        EXPECT_EQ(fn_of(k.box, "inletinfo"), k.inletinfo ? KVD_METHOD(stdinletinfo) : nullptr);
        EXPECT_EQ(fn_of(k.box, "getstate"), KVD_METHOD(zav_defer_low_method));
        // The dump itself sits behind the "_defer" partner, so a getstate from the scheduler waits
        // for the main thread.
        EXPECT_EQ(fn_of(k.box, "getstate_defer"), KVD_METHOD(zav_kvd_object_state_dump));
        EXPECT_EQ(type_of(k.box, "attr_get"), A_CANT);
        EXPECT_EQ(fn_of(k.box, "dim"), KVD_METHOD(zav_kvd_attr_set));
        EXPECT_EQ(fn_of(k.box, "m_gimme"), KVD_METHOD(zav_kvd_gimme_method));
        // The preset messages reach the object runtime's, with the box.
        send(k.box, "exportsummary");
    }
    // The order of the standard messages after the wrapped ones.
    std::vector<std::string> order;
    // The message list ends with an entry whose symbol is null. Names outside `standard` are
    // skipped, so the wrapped methods do not disturb the comparison, while a standard message
    // listed twice would make the result too long.
    for (const zav_messlist *e = class_messlist(plain); e->m_sym; e++)
        for (const std::string &m : standard)
            if (m == e->m_sym->s_name) order.push_back(m);
    EXPECT_EQ(order, standard);
    // The per-object box coalesces the inner class's coalescing methods too.
    journal().take();
    on_scheduler([&] {
        send(per, "m_usurp", {L(1)});
        send(per, "m_usurp", {L(2)});
    });
    zav_run_main_queue();
    EXPECT_EQ(texts(journal().take()), (std::vector<std::string>{"m_usurp 2"}));
    object_free(in_plain);
    object_free(in_noinfo);
    object_free(in_old);
    object_free(per);
}

TEST_F(Wrap, NullClassesBoxesAndInnerObjectsWrapNothing) {
    // A bare class with no free function. The calls below hand over null in each position in turn
    // and must return without adding a message or touching memory.
    zav_class *c = class_new("hbtest.wrapnull", nullptr, nullptr, long(sizeof(WBox)), nullptr, A_CANT, 0);
    zav_kvd_class_wrap_addmethods(c, nullptr);
    zav_kvd_class_wrap_attrlist2methods(c, nullptr);
    zav_kvd_class_wrap_addmethods(nullptr, fixture_class());
    void *inner = kvd_object_alloc(fixture_class());
    zav_kvd_object_wrap_addmethods(nullptr, inner);
    kvd_object_free(inner);
    zav_kvd_object_wrap_attrlist2methods(nullptr, nullptr);
    zav_kvd_class_wrap_standard(c, nullptr, 0);  // the standard messages only
    // "dim" would come from a library class, and "getstate" is a standard message, so the pair
    // shows which half of the wrapping was done.
    EXPECT_EQ(class_mess(c, S("dim")), nullptr);
    EXPECT_NE(class_mess(c, S("getstate")), nullptr);
    void *box = object_alloc(c);
    zav_kvd_object_wrap_standard(box, nullptr, 0);
    EXPECT_EQ(zgetfn(box, S("m_gimme")), nullptr);
    // The box goes first, since it still refers to its class.
    object_free(box);
    class_free(c);
}

TEST_F(Wrap, ThreeDObjectBoxesGetTheirOwnInletRule) {
    zav_class *c = class_new("hbtest.ob3d", nullptr, ZAV_METHOD(wbox_free), long(sizeof(WBox)), nullptr, A_CANT, 0);
    zav_kvd_class_obex_setup(c, long(offsetof(WBox, obex)));
    // Puts the 3D rule in the place of stdinletinfo as the class's "inletinfo".
    zav_kvd_class_wrap_ob3d_inletinfo(c, fixture_class(), 0);
    EXPECT_EQ(class_method(c, S("inletinfo")), KVD_METHOD(zav_kvd_gl_inletinfo));

    // The rule reads the box's "automatic" and "matrixoutput".
    static void *gl = [] {
        // Borrows Fixture for storage: "automatic" lives in its `ro` field and "matrixoutput" in
        // `planecount`, so the test can set both by writing to the inner object directly.
        void *k = kvd_class_new("hbtest_gl", nullptr, nullptr, long(sizeof(Fixture)), A_CANT, 0);
        kvd_class_addattr(k, kvd_attr_offset_new("automatic", S("long"), 0, nullptr, nullptr, long(offsetof(Fixture, ro))));
        kvd_class_addattr(k, kvd_attr_offset_new("matrixoutput", S("long"), 0, nullptr, nullptr,
                                                 long(offsetof(Fixture, planecount))));
        kvd_class_register(k);
        return k;
    }();
    // Wrapped without the ordinary "inletinfo", because the rule is called directly below and not
    // through a message.
    zav_class *boxes = wrapped_class("hbtest.glbox", gl, ZAV_KVD_WRAP_NO_INLETINFO);
    WBox *b = wrapped_box(boxes, "hbtest_gl");
    Fixture *f = static_cast<Fixture *>(zav_kvd_obex_kvdob_get(b));
    struct Case {
        int64_t automatic, matrixoutput;
        char flag;
    } cases[] = {{1, 0, 1}, {1, 1, 1}, {0, 0, 1}, {0, 1, 0}, {0, 5, 0}};
    // The flag becomes 0 when automatic is 0 and matrixoutput is not, and 1 otherwise. The row {0,
    // 5, 0} shows that any value but 0 counts as on, and {1, 1, 1} that automatic wins.
    for (const Case &k : cases) {
        f->ro = k.automatic;
        f->planecount = k.matrixoutput;
        // Inlets 0 and 3 must give the same answer: the rule goes by the attributes, not by the
        // inlet.
        for (long inlet : {0L, 3L}) {
            // 7 is neither possible answer, so a rule that left the flag unwritten would be
            // noticed.
            char flag = 7;
            zav_kvd_gl_inletinfo(b, nullptr, inlet, &flag);
            EXPECT_EQ(flag, k.flag) << k.automatic << " " << k.matrixoutput << " inlet " << inlet;
        }
    }
    // Without the attributes: cold.
    WBox *other = wrapped_box(fixture_boxes(), "hbtest_fixture");
    char flag = 7;
    zav_kvd_gl_inletinfo(other, nullptr, 0, &flag);
    EXPECT_EQ(flag, 1);
    object_free(b);
    object_free(other);
}
