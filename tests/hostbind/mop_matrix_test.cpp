// The road of a matrix through an operator box: inlets, output modes, "outputmatrix", "bang",
// "clear", errors on the console, a class's own procedure, and two threads feeding one box.
#include "mop_support.h"

#include <atomic>
#include <map>
#include <thread>

#include "kvd_op.h"

using namespace hbtest;
using kvdsupport::ConsoleCapture;

namespace {

// Box classes "hbtest.box<i><o>" (class style: standard and operator wraps) for the test
// operators, and "hbtest.kvdop" for the element-wise operator; creation arguments are the
// operator box's.
std::map<zav_symbol *, void *> &libraries() {
    // Keyed by symbol pointer, which works because equal text gives the same symbol. Built on
    // first use and then shared by the tests, like the box classes themselves.
    static std::map<zav_symbol *, void *> m;
    return m;
}

// One constructor serves the box classes made here: cls tells which one was asked for, and the map
// gives the inner class to create. The class must have come through box_class_for, which fills the
// map. The inner object is handed over before the attribute arguments are applied, so that these
// find something to act on.
void *box_new(zav_symbol *cls, long argc, zav_atom *argv) {
    void *lib = libraries()[cls];
    auto *b = static_cast<MBox *>(zav_kvd_object_alloc(class_findbyname(S("box"), cls), kvd_class_nameget(lib)));
    zav_kvd_mop_setup_simple(b, kvd_object_alloc(lib), argc, argv);
    zav_kvd_attr_args(b, argc, argv);
    return b;
}

// A name already registered gives back its class, so SetUp and the tests may ask for the same one
// again; lib then goes unused. The wraps are applied before the class is registered, and the map
// is filled before the caller can make a box of it.
zav_class *box_class_for(const std::string &name, void *lib) {
    if (zav_class *c = class_findbyname(S("box"), S(name.c_str()))) return c;
    zav_class *c = class_new(name.c_str(), ZAV_METHOD(box_new), ZAV_METHOD(mbox_free), long(sizeof(MBox)), nullptr, A_GIMME, 0);
    zav_kvd_class_obex_setup(c, long(offsetof(MBox, obex)));
    zav_kvd_class_wrap_standard(c, lib, 0);
    zav_kvd_class_mop_wrap(c, lib, 0);
    class_register(S("box"), c);
    libraries()[S(name.c_str())] = lib;
    return c;
}

std::string boxclass(long inputs, long outputs) {
    // Two inputs and one output give "hbtest.box21". The name is returned, not the class, because
    // make() builds the box from text.
    std::string name = "hbtest.box" + std::to_string(inputs) + std::to_string(outputs);
    box_class_for(name, op_class(inputs, outputs));
    return name;
}

// Holds for boxes whose inner object is an Op. "hbtest.kvdop" wraps kvd_op instead, so its boxes
// must not be passed here.
Op *op_of(void *box) { return static_cast<Op *>(zav_kvd_obex_kvdob_get(box)); }

}  // namespace

class MopMatrix : public HostbindTest {
  protected:
    void SetUp() override {
        HostbindTest::SetUp();
        p = zav_patcher_new();
        cap = zav_patcher_newbox(p, "cap", "capture 3");
        box_class_for("hbtest.kvdop", kvd_class_findbyname(S("kvd_op")));
    }
    void TearDown() override {
        // The tests don't free the boxes they make in the patcher; these go with it, before the
        // base drains the main queue a last time.
        object_free(p);
        HostbindTest::TearDown();
    }
    // A box in the patcher, each output corded to the capture's inlet of the same number.
    MBox *make(const std::string &text, long outputs) {
        auto *b = static_cast<MBox *>(zav_patcher_newbox(p, nullptr, text.c_str()));
        // A box that could not be made gives null and gets no cords. Outlets count from 0 here,
        // whereas the io functions count from 1.
        for (long k = 0; b && k < outputs; k++) zav_box_connect(b, k, cap, k);
        return b;
    }
    // What the capture heard: "inlet:selector atoms".
    std::vector<std::string> heard() {
        // Reading empties the capture, so each call tells what came since the last one. The atoms
        // are read as symbols, which fits "kvd_matrix" messages carrying a name.
        std::vector<std::string> out;
        for (long i = 0; i < zav_capture_count(cap); i++) {
            zav_capture_record r;
            zav_capture_get(cap, i, &r);
            std::string line = std::to_string(r.inlet) + ":" + r.selector->s_name;
            for (long k = 0; k < r.argc; k++) line += std::string(" ") + atom_getsym(&r.argv[k])->s_name;
            out.push_back(line);
        }
        zav_capture_clear(cap);
        return out;
    }
    void in(void *box, long inlet, const std::string &text) { zav_box_send(box, inlet, text.c_str()); }
    std::string named(void *box, bool input, long k) { return io_name(box, input, k)->s_name; }

    zav_patcher *p = nullptr;
    void *cap = nullptr;
};

TEST_F(MopMatrix, NormalModeCalculatesAndSendsTheLastOutputFirst) {
    MBox *b = make(boxclass(2, 2), 2);
    named_matrix("mopm_a", "char", 4, {3, 2});
    in(b, 0, "kvd_matrix mopm_a");
    EXPECT_EQ(op_of(b)->calls, 1);
    EXPECT_EQ(heard(), (std::vector<std::string>{"1:kvd_matrix " + named(b, false, 2), "0:kvd_matrix " + named(b, false, 1)}));
    // Adapted to the incoming matrix; input 1 lends it only for the call.
    EXPECT_EQ(shape(io_matrix(b, false, 1)), "4 char 3x2");
    EXPECT_EQ(io_matrix(b, true, 1), nullptr);
    EXPECT_EQ(io_name(b, true, 1), S(""));
    // No atoms, an inlet without input: nothing.
    EXPECT_EQ(zav_kvd_mop_kvd_matrix(b, S("kvd_matrix"), 0, nullptr), 0);
    EXPECT_TRUE(heard().empty());
    kvd_object_free(kvd_object_findregistered(S("mopm_a")));
}

TEST_F(MopMatrix, OutputModes) {
    MBox *b = make(boxclass(2, 1), 1);
    void *a = named_matrix("mopm_modes", "char", 4, {2, 2});
    // This matrix differs from the box in type, plane count and size, so an adaptation in a mode
    // that should not adapt would show.
    void *foo = named_matrix("mopm_foo", "long", 1, {5});
    kvd_mop *m = mop(b);
    std::string out = "0:kvd_matrix " + named(b, false, 1);
    // 0: inlet 1 still copies into input 2; inlet 0 does nothing.
    send(b, "outputmode", {L(0)});
    // The modes are tried in turn on one box, so the call count has to stay 0 until mode 7 runs
    // the operator for the first time.
    EXPECT_EQ(m->outputmode, 0);
    in(b, 1, "kvd_matrix mopm_foo");
    EXPECT_EQ(shape(io_matrix(b, true, 2)), "4 char 1x1");  // copied into its own shape
    in(b, 0, "kvd_matrix mopm_modes");
    EXPECT_EQ(op_of(b)->calls, 0);
    EXPECT_TRUE(heard().empty());
    send(b, "bang");
    EXPECT_TRUE(heard().empty());
    // 2: the incoming name alone goes on, nothing runs.
    send(b, "outputmode", {L(2)});
    in(b, 0, "kvd_matrix mopm_foo extra");
    EXPECT_EQ(heard(), (std::vector<std::string>{"0:kvd_matrix mopm_foo"}));
    EXPECT_EQ(op_of(b)->calls, 0);
    // "bang" has no incoming matrix to pass on, so in mode 2 it sends the box's own output.
    send(b, "bang");
    EXPECT_EQ(heard(), (std::vector<std::string>{out}));
    // 3: the present outputs, without reading the matrix beyond checking it.
    send(b, "outputmode", {L(3)});
    in(b, 0, "kvd_matrix mopm_modes");
    EXPECT_EQ(heard(), (std::vector<std::string>{out}));
    EXPECT_EQ(op_of(b)->calls, 0);
    EXPECT_EQ(shape(io_matrix(b, false, 1)), "4 char 1x1");
    // Any other mode is the normal one.
    send(b, "outputmode", {L(7)});
    in(b, 0, "kvd_matrix mopm_modes");
    EXPECT_EQ(op_of(b)->calls, 1);
    EXPECT_EQ(heard(), (std::vector<std::string>{out}));
    send(b, "bang");
    EXPECT_EQ(heard(), (std::vector<std::string>{out}));
    // The attributes read back through the box.
    Dumpout d(b);
    send(b, "getoutputmode");
    send(b, "getadapt");
    // The mode reads back as 7, as it was given, although it acts as the normal one.
    EXPECT_EQ(d.take(), (std::vector<std::string>{"outputmode 7", "adapt 1"}));
    kvd_object_free(a);
    kvd_object_free(foo);
}

TEST_F(MopMatrix, UnknownNamesAndCalculationErrorsGoToTheConsole) {
    MBox *b = make(boxclass(2, 1), 1);
    ConsoleCapture console;
    in(b, 0, "kvd_matrix mopm_nosuch");
    void *plain = kvd_object_alloc(fixture_class());
    kvd_object_register(plain, S("mopm_notamatrix"));
    in(b, 0, "kvd_matrix mopm_notamatrix");
    send(b, "outputmode", {L(2)});
    in(b, 0, "kvd_matrix mopm_nosuch");
    zav_run_main_queue();
    auto lines = console.lines();
    // Two lines come from the normal mode and one from mode 2, which calculates nothing but still
    // looks the name up.
    ASSERT_EQ(lines.size(), 3u);
    for (const auto &l : lines) {
        EXPECT_EQ(l.text, "matrix unknown");  // shown at the box, its class name taken off
        EXPECT_EQ(l.owner, b);
        EXPECT_EQ(l.kind, ZAV_POST_ERROR);
    }
    EXPECT_TRUE(heard().empty());
    kvd_object_free(plain);

    // The element-wise operator with a long matrix into a float32 box: "mismatch type".
    MBox *op = make("hbtest.kvdop 1 float32 4 4", 1);
    void *l = named_matrix("mopm_long", "long", 1, {4, 4});
    console.clear();
    in(op, 0, "kvd_matrix mopm_long");
    zav_run_main_queue();
    EXPECT_EQ(console.texts(), (std::vector<std::string>{"mismatch type"}));
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(io_name(op, true, 1), S(""));  // also after a failed calculation
    kvd_object_free(l);
}

TEST_F(MopMatrix, ErrorsFromTheSchedulerArePostedOnTheMainThread) {
    MBox *b = make(boxclass(2, 1), 1);
    ConsoleCapture console;
    // The call returns after the message has been handled, so the empty console shows that the
    // error is waiting in the main queue.
    on_scheduler([&] { in(b, 0, "kvd_matrix mopm_nosuch"); });
    EXPECT_TRUE(console.lines().empty());
    zav_run_main_queue();
    EXPECT_EQ(console.texts(), (std::vector<std::string>{"matrix unknown"}));
}

TEST_F(MopMatrix, WithoutAnInnerObjectNothingIsCalculatedNorSent) {
    MBox *b = make(boxclass(2, 1), 1);
    void *inner = zav_kvd_obex_kvdob_get(b);
    // Detached for the test and put back at the end, so that the box is freed with its inner
    // object in place.
    zav_kvd_obex_kvdob_set(b, nullptr);
    named_matrix("mopm_noinner", "char", 4, {2, 2});
    ConsoleCapture console;
    // Called directly because a message sent to the inlet would not give back the error code. The
    // temporary vector lives until the whole expression is done, so its data pointer holds during
    // the call.
    EXPECT_EQ(zav_kvd_mop_kvd_matrix(b, S("kvd_matrix"), 1, std::vector<zav_atom>{Y("mopm_noinner")}.data()),
              KVD_ERR_INVALID_PTR);
    zav_run_main_queue();
    EXPECT_EQ(console.texts(), (std::vector<std::string>{"invalid pointer"}));
    EXPECT_TRUE(heard().empty());
    zav_kvd_obex_kvdob_set(b, inner);
    kvd_object_free(kvd_object_findregistered(S("mopm_noinner")));
}

TEST_F(MopMatrix, ClearZeroesTheBoxsOwnMatricesOnly) {
    MBox *b = make(boxclass(3, 1), 1);
    void *a = named_matrix("mopm_clear", "char", 4, {2, 2});
    zav_atom v = L(9);
    kvd_object_method(a, S("setall"), 1L, &v);
    for (auto [input, k] : {std::pair{true, 2L}, {true, 3L}, {false, 1L}})
        kvd_object_method(io_matrix(b, input, k), S("setall"), 1L, &v);
    kvd_mop_io_matrix(zav_kvd_mop_getinput(b, 1), a);  // as if lent
    send(b, "clear");
    for (auto [input, k] : {std::pair{true, 2L}, {true, 3L}, {false, 1L}}) {
        char *d = nullptr;
        kvd_object_method(io_matrix(b, input, k), S("getdata"), &d);
        EXPECT_EQ(d[0], 0);
    }
    char *d = nullptr;
    kvd_object_method(a, S("getdata"), &d);
    EXPECT_EQ(d[0], 9);
    // Taken out again before the matrix is freed, or the box would keep a pointer to it.
    kvd_mop_io_matrix(zav_kvd_mop_getinput(b, 1), nullptr);
    kvd_object_free(a);
}

TEST_F(MopMatrix, AnOperatorWithoutInputsStillRuns) {
    MBox *b = make(boxclass(0, 1), 1);
    void *a = named_matrix("mopm_noinputs", "char", 2, {3});
    in(b, 0, "kvd_matrix mopm_noinputs");
    EXPECT_EQ(op_of(b)->calls, 1);
    EXPECT_EQ(shape(io_matrix(b, false, 1)), "2 char 3");  // adaptation still used it
    EXPECT_EQ(heard().size(), 1u);
    kvd_object_free(a);
}

namespace {
long g_proc_calls = 0;
// Sends nothing itself, so an empty capture shows that the normal output was replaced too.
void *count_proc(void *, kvd_mop *) {
    g_proc_calls++;
    return nullptr;
}
}  // namespace

TEST_F(MopMatrix, AClassProcedureReachesOnlyBoxesMadeAfterIt) {
    // Made before the procedure is set, since boxes pick it up when they are created.
    MBox *before = make(boxclass(1, 1), 1);
    void *lib = op_class(1, 1);
    zav_kvd_classex *cx = zav_kvd_classex_get(before);
    EXPECT_EQ(zav_kvd_classex_mop_mproc(nullptr, lib, count_proc), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(zav_kvd_classex_mop_mproc(cx, lib, count_proc), 0);
    MBox *after = make(boxclass(1, 1), 1);
    void *a = named_matrix("mopm_proc", "char", 4, {2, 2});
    g_proc_calls = 0;
    in(before, 0, "kvd_matrix mopm_proc");
    EXPECT_EQ(g_proc_calls, 0);
    EXPECT_EQ(heard().size(), 1u);
    in(after, 0, "kvd_matrix mopm_proc");
    EXPECT_EQ(g_proc_calls, 1);
    EXPECT_TRUE(heard().empty());  // the procedure does its own output
    EXPECT_EQ(zav_kvd_mop_getmproc(mop(after)), count_proc);
    // Passing null takes the procedure off again, from the class's adornment as well, so that
    // later boxes of this class calculate normally.
    zav_kvd_object_mop_mproc(after, zav_kvd_obex_kvdob_get(after), nullptr);
    EXPECT_EQ(zav_kvd_mop_getmproc(static_cast<kvd_mop *>(kvd_class_adornment_get(lib, S("kvd_mop")))), nullptr);
    kvd_object_free(a);
}

// ---- two threads ----

namespace {

// "hbtest_check": copies input 1 into its output and checks, under the box's lock, that the copy
// is whole: every byte the same as input 1's first.
std::atomic<long> g_torn{0}, g_calcs{0};
kvd_err check_calc(void *, kvd_linklist *inputs, kvd_linklist *outputs) {
    void *in = kvd_linklist_getindex(inputs, 0), *out = kvd_linklist_getindex(outputs, 0);
    kvd_object_method(out, S("frommatrix"), in);
    kvd_matrix_info info{};
    char *src = nullptr, *dst = nullptr;
    kvd_object_method(out, S("getinfo"), &info);
    kvd_object_method(in, S("getdata"), &src);
    kvd_object_method(out, S("getdata"), &dst);
    // One row is the whole content here: 256 cells of 4 char planes are 1024 bytes. Each is
    // compared with input 1's first byte, so a mix of ones and twos counts as torn.
    for (long i = 0; src && dst && i < info.dim[0] * info.planecount; i++)
        if (dst[i] != src[0]) g_torn++;
    g_calcs++;
    return KVD_ERR_NONE;
}

}  // namespace

TEST_F(MopMatrix, SchedulerAndMainThreadFeedingOneBox) {
    static void *lib = [] {
        void *c = kvd_class_new("hbtest_check", nullptr, nullptr, long(sizeof(Op)), A_CANT, 0);
        kvd_class_addmethod(c, KVD_METHOD(check_calc), "matrix_calc", A_CANT, 0);
        kvd_class_addadornment(c, kvd_mop_new(1, 1));
        kvd_class_register(c);
        return c;
    }();
    box_class_for("hbtest.check", lib);
    // No output is corded, so the runs send nothing to the capture from two threads.
    MBox *b = make("hbtest.check", 0);
    void *ones = named_matrix("mopm_ones", "char", 4, {256});
    void *twos = named_matrix("mopm_twos", "char", 4, {256});
    zav_atom v1 = L(1), v2 = L(2);
    kvd_object_method(ones, S("setall"), 1L, &v1);
    kvd_object_method(twos, S("setall"), 1L, &v2);
    g_torn = 0;
    g_calcs = 0;
    constexpr int kRounds = 300;
    // on_scheduler blocks its caller until the function has run, so it gets a thread of its own;
    // otherwise the two loops would run one after the other and never meet.
    std::thread feeder([&] {
        on_scheduler([&] {
            for (int i = 0; i < kRounds; i++) in(b, 0, "kvd_matrix mopm_ones");
        });
    });
    for (int i = 0; i < kRounds; i++) in(b, 0, "kvd_matrix mopm_twos");
    // Joined before the counters are read and the matrices freed, since the scheduler's loop uses
    // both.
    feeder.join();
    // 2 * 300 = 600: no message was dropped or merged with another, whichever thread sent it.
    EXPECT_EQ(g_calcs, 2 * kRounds);
    EXPECT_EQ(g_torn, 0);
    EXPECT_EQ(io_name(b, true, 1), S(""));
    kvd_object_free(ones);
    kvd_object_free(twos);
}
