// The matrix probe: which boxes can be probed, what the refresh sends every 100 ms of scheduler
// time and to whom, and how probing ends.
#include "mop_support.h"

#include <map>


using namespace hbtest;

namespace {

// A receiver standing for the probe window: a capture box bound to the receive name.
class Receiver {
  public:
    // The probe finds its window through the symbol's s_thing, so a test switches reception on or
    // off simply by creating or destroying a Receiver.
    Receiver() : cap_(newinstance(S("capture"), 0, nullptr)) { S("__kvd_matrix_probe_receive")->s_thing = cap_; }
    ~Receiver() {
        // Unbind before freeing, so the receive name does not point at a freed box if a refresh
        // comes later.
        S("__kvd_matrix_probe_receive")->s_thing = nullptr;
        object_free(cap_);
    }
    // Turns each captured message into one line, selector first, and then empties the capture, so
    // the next take() holds only what arrived since. A non-symbol argument shows as "?" and makes
    // the comparison fail visibly.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        for (long i = 0; i < zav_capture_count(cap_); i++) {
            zav_capture_record r;
            zav_capture_get(cap_, i, &r);
            std::string line = r.selector->s_name;
            for (long k = 0; k < r.argc; k++)
                line += std::string(" ") + (r.argv[k].a_type == A_SYM ? r.argv[k].a_w.w_sym->s_name : "?");
            out.push_back(line);
        }
        zav_capture_clear(cap_);
        return out;
    }

  private:
    void *cap_;
};

// Scheduler time moves by ms, then the main thread runs what the clock queued.
void run_for(double ms) {
    zav_sched_advance(ms);
    zav_run_main_queue();
}

std::vector<std::string> repeat(const std::string &line, size_t n) { return std::vector<std::string>(n, line); }

}  // namespace

class Probe : public HostbindTest {
  protected:
    // The probe outlives a test body, so it is ended here even when an assertion left the test
    // early. Receivers local to the test are already destroyed, and the 200 ms, two refresh
    // periods, lets leftover clock work run before the base fixture goes down.
    void TearDown() override {
        zav_kvd_mop_kvd_matrix_endprobe(nullptr);
        run_for(200);
        HostbindTest::TearDown();
    }
};

TEST_F(Probe, AnOperatorBoxReportsItsProbedOutlet) {
    Receiver rx;
    MBox *b = mop_box(2, 2);
    // Outlets count from 0 in probevalue but outputs count from 1 in io_name, so outlet 1 below is
    // output 2.
    std::string out2 = std::string("kvd_matrix ") + io_name(b, false, 2)->s_name;
    EXPECT_EQ(zav_kvd_mop_kvd_matrix_startprobe(b), b);
    zav_kvd_mop_kvd_matrix_probevalue(b, nullptr, 1);
    // At once, then every 100 ms: four refreshes over 0 to 300 ms.
    run_for(0);
    run_for(100);
    run_for(100);
    run_for(100);
    EXPECT_EQ(rx.take(), repeat(out2, 4));
    // Starting again on the probed box answers null and the refresh goes on.
    EXPECT_EQ(zav_kvd_mop_kvd_matrix_startprobe(b), nullptr);
    run_for(100);
    EXPECT_EQ(rx.take(), repeat(out2, 1));
    // A negative outlet counts as the first.
    zav_kvd_mop_kvd_matrix_probevalue(b, nullptr, -4);
    // The new outlet value brings its own refresh at once: the clock stands at 400 ms, and one
    // line arrives without waiting for 500 ms.
    run_for(0);
    EXPECT_EQ(rx.take(), repeat(std::string("kvd_matrix ") + io_name(b, false, 1)->s_name, 1));
    // An unprobeable box stops the probe and is not taken.
    void *plain = zav_kvd_object_alloc(mop_box_class("hbtest.mop"), nullptr);
    EXPECT_EQ(zav_kvd_mop_kvd_matrix_startprobe(plain), nullptr);
    run_for(100);
    run_for(100);
    EXPECT_TRUE(rx.take().empty());
    object_free(plain);
    object_free(b);
}

TEST_F(Probe, TexturesAndMoviesReportTheirOwnWay) {
    Receiver rx;
    MBox *b = mop_box(1, 2);
    // The fields are written directly on the inner object; op_class exposes the same memory as
    // attributes, which is how a texture output announces itself.
    auto *op = static_cast<Op *>(zav_kvd_obex_kvdob_get(b));
    op->output_texture = 1;
    op->texture_name = S("tex_a");
    zav_kvd_mop_kvd_matrix_startprobe(b);
    zav_kvd_mop_kvd_matrix_probevalue(b, nullptr, 1);
    run_for(0);
    EXPECT_EQ(rx.take(), (std::vector<std::string>{"kvd_gl_texture tex_a"}));
    EXPECT_EQ(common_symbols_gettable()->s_gl_texture, S("kvd_gl_texture"));
    object_free(b);

    // For this class name the first output is reported even though outlet 1, which would be output
    // 2, is asked for.
    MBox *movie = mop_box(1, 2, {}, "kvd.movie~");
    zav_kvd_mop_kvd_matrix_startprobe(movie);
    zav_kvd_mop_kvd_matrix_probevalue(movie, nullptr, 1);
    run_for(0);
    EXPECT_EQ(rx.take(), (std::vector<std::string>{std::string("kvd_matrix ") + io_name(movie, false, 1)->s_name}));
    object_free(movie);
}

namespace {

struct Other {
    zav_object ob;
    zav_kvd_obex *obex;
    zav_symbol *name;
};

zav_atomarray *other_outputmess(Other *) {
    zav_atom a[2];
    atom_setsym(&a[0], S("kvd_matrix"));
    atom_setsym(&a[1], S("from_outputmess"));
    return atomarray_new(2, a);
}

zav_atomarray *short_outputmess(Other *) {
    zav_atom a;
    atom_setsym(&a, S("kvd_matrix"));
    return atomarray_new(1, &a);
}

// Classes of their own, not registered: only their names matter to the probe (and the box
// module may have registered a real "kvd.matrix").
zav_class *other_class(const char *name, zav_method outputmess) {
    // The cache lasts across tests and is keyed by name alone, so the outputmess of the first call
    // for a name stays; a later call with a different one gets the old class.
    static std::map<std::string, zav_class *> made;
    if (zav_class *c = made[name]) return c;
    zav_class *c = class_new(name, nullptr, ZAV_METHOD(kvdsupport::layer_box_free), long(sizeof(Other)), nullptr, A_CANT, 0);
    zav_kvd_class_obex_setup(c, long(offsetof(Other, obex)));
    if (outputmess) class_addmethod(c, outputmess, "getoutputmess", A_CANT, 0);
    // Makes the name field readable as an attribute, which is where the "kvd.matrix" case gets the
    // name it sends.
    class_addattr(c, kvd_attr_offset_new("name", S("symbol"), 0, nullptr, nullptr, long(offsetof(Other, name))));
    return made[name] = c;
}

}  // namespace

TEST_F(Probe, BoxesWithoutADescription) {
    Receiver rx;
    // A box named "kvd.matrix" reports its own name, other classes answer through getoutputmess. A
    // one-atom answer has a selector but no matrix name, so nothing is sent, though the box is
    // still accepted for probing.
    struct Case {
        const char *cls;
        zav_method outputmess;
        std::vector<std::string> sent;
    } cases[] = {
        {"kvd.matrix", nullptr, {"kvd_matrix the_name"}},
        {"hbtest.outputmess", ZAV_METHOD(other_outputmess), {"kvd_matrix from_outputmess"}},
        {"hbtest.shortmess", ZAV_METHOD(short_outputmess), {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.cls);
        auto *o = static_cast<Other *>(zav_kvd_object_alloc(other_class(k.cls, k.outputmess), nullptr));
        o->name = S("the_name");
        EXPECT_EQ(zav_kvd_mop_kvd_matrix_startprobe(o), o);
        zav_kvd_mop_kvd_matrix_probevalue(o, nullptr, 0);
        run_for(0);
        EXPECT_EQ(rx.take(), k.sent);
        object_free(o);
    }
}

TEST_F(Probe, WithoutAReceiverNothingIsSentButTheClockRuns) {
    MBox *b = mop_box(2, 1);
    zav_kvd_mop_kvd_matrix_startprobe(b);
    zav_kvd_mop_kvd_matrix_probevalue(b, nullptr, 0);
    run_for(0);
    run_for(100);
    Receiver rx;  // the window opens later
    // The refreshes at 0 and 100 ms found no receiver and were not kept; only the one at 200 ms
    // arrives, hence a size of 1.
    run_for(100);
    EXPECT_EQ(rx.take().size(), 1u);
    object_free(b);
}

TEST_F(Probe, ProbevalueBeforeStartprobeSendsNothing) {
    Receiver rx;
    // No box has been started, so there is nothing to refresh and no clock output in either step.
    zav_kvd_mop_kvd_matrix_probevalue(nullptr, nullptr, 0);
    run_for(0);
    run_for(100);
    EXPECT_TRUE(rx.take().empty());
}

TEST_F(Probe, FreeingTheProbedBoxEndsTheProbe) {
    Receiver rx;
    // Both boxes share a class and shape, so only the identity of the freed box can decide whether
    // the probe ends.
    MBox *b = mop_box(2, 1), *other = mop_box(2, 1);
    zav_kvd_mop_kvd_matrix_startprobe(b);
    zav_kvd_mop_kvd_matrix_probevalue(b, nullptr, 0);
    run_for(0);
    object_free(other);  // not the probed box: the probe goes on
    run_for(100);
    EXPECT_EQ(rx.take().size(), 2u);
    object_free(b);
    run_for(100);
    EXPECT_TRUE(rx.take().empty());
    // A probed box of any class: its record's free ends the probe.
    auto *o = static_cast<Other *>(zav_kvd_object_alloc(other_class("kvd.matrix", nullptr), nullptr));
    zav_kvd_mop_kvd_matrix_startprobe(o);
    zav_kvd_mop_kvd_matrix_probevalue(o, nullptr, 0);
    run_for(0);
    // Drops the first refresh so that the final check sees only what comes after the free.
    rx.take();
    object_free(o);
    run_for(100);
    EXPECT_TRUE(rx.take().empty());
}

TEST_F(Probe, TheSettingsObjectOpensAndEndsIt) {
    // Clears earlier records so that the single entry counted below comes from showprobe.
    zav_app_clear();
    // The symbol holds the function's address itself, not an object.
    EXPECT_EQ(S("matrixprobe_show")->s_thing, reinterpret_cast<void *>(zav_kvd_mop_kvd_matrix_showprobe));
    zav_kvd_mop_kvd_matrix_showprobe();
    ASSERT_EQ(zav_app_recorded_count(), 1);
    zav_symbol *name = nullptr;
    long argc = 0;
    const zav_atom *argv = nullptr;
    ASSERT_EQ(zav_app_recorded(0, &name, &argc, &argv), 0);
    EXPECT_EQ(name, S("openfilefront"));
    ASSERT_EQ(argc, 2);
    EXPECT_EQ(atom_getsym(&argv[0]), S("__kvd_matrix_probe_window_ptr"));
    EXPECT_EQ(atom_getsym(&argv[1]), S("kvd_matrix_probe.zavpat"));
    Receiver rx;
    MBox *b = mop_box(2, 1);
    zav_kvd_mop_kvd_matrix_startprobe(b);
    zav_kvd_mop_kvd_matrix_probevalue(b, nullptr, 0);
    run_for(0);
    // Ends the probe by message through the object bound to "korvid". Only the refresh at 0 ms has
    // been sent by then, so the later 100 ms step adds nothing to the count of 1.
    typedmess(S("korvid")->s_thing, S("endprobe"), 0, nullptr);
    run_for(100);
    EXPECT_EQ(rx.take().size(), 1u);
    object_free(b);
}

TEST_F(Probe, ClassesGetTheSixHooks) {
    // Kept out of the class registry, so it can be freed directly at the end of the test.
    zav_class *c = class_new("hbtest.probehooks", nullptr, nullptr, 64, nullptr, A_CANT, 0);
    EXPECT_EQ(zav_kvd_mop_setup_probing(c), 0);
    // The matrix and texture hook names share one function for each of the three actions, which
    // makes six hooks from three functions.
    for (const char *h : {"kvd_matrix_startprobe", "kvd_gl_texture_startprobe"})
        EXPECT_EQ(class_method(c, S(h)), KVD_METHOD(zav_kvd_mop_kvd_matrix_startprobe));
    for (const char *h : {"kvd_matrix_probevalue", "kvd_gl_texture_probevalue"})
        EXPECT_EQ(class_method(c, S(h)), KVD_METHOD(zav_kvd_mop_kvd_matrix_probevalue));
    for (const char *h : {"kvd_matrix_endprobe", "kvd_gl_texture_endprobe"}) {
        EXPECT_EQ(class_method(c, S(h)), KVD_METHOD(zav_kvd_mop_kvd_matrix_endprobe));
        EXPECT_EQ(class_mess(c, S(h))->m_type[0], A_CANT);
    }
    class_free(c);
}
