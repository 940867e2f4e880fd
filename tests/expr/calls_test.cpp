// Functor and class calls in expressions.
#include "calc_support.h"
#include "kvd_matrix_copy.h"

using namespace etest;

namespace {

using V = std::vector<double>;

// A class of the class word kvd.etestcount: each "matrix_calc" fills its output with
// level * 1000 + the number of calculations so far and answers `answer`; "poke" is private.
struct Counter {
    // The header has to stay first, because the same pointer is used as a plain object by the
    // library and as a Counter by the methods below.
    kvd_object_header ob;
    // counter_new leaves this unset, so the expected cell values of 1 and 2 rely on a new object
    // starting at level 0.
    int64_t level;
};

// The tallies live outside the objects because the tests read them after the objects have been
// freed.
struct Counts {
    long made = 0, freed = 0, calcs = 0, pokes = 0;
    // counter_calc returns this after it has filled its output, so a calculation that reports an
    // error still leaves usable cells behind.
    long answer = KVD_ERR_NONE;
    // It is -1 when counter_calc got no list at all, and 0 when it got an empty one.
    long inputs = 0;  // matrices in the last input list
};
// One instance serves all Counter objects; SetUp resets it so that no test sees the tallies of the
// one before.
Counts counts;

void *counter_class();
void *counter_new() {
    counts.made++;
    return kvd_object_alloc(counter_class());
}
void counter_free(Counter *) { counts.freed++; }
void *counter_poke(Counter *, long) {
    counts.pokes++;
    return nullptr;
}
kvd_err counter_calc(Counter *x, void *inputs, void *outputs) {
    counts.calcs++;
    counts.inputs = inputs ? kvd_linklist_getsize(static_cast<kvd_linklist *>(inputs)) : -1;
    void *out = kvd_object_method(outputs, gensym("getindex"), 0);
    // calcs has already been raised here, so the first calculation writes 1 at level 0 and 7 *
    // 1000 + 1 = 7001 at level 7.
    zav_atom v = F(double(x->level * 1000 + counts.calcs));
    kvd_object_method_typed(out, gensym("setall"), 1, &v, nullptr);
    return kvd_err(counts.answer);
}

// The static initialiser registers the class on the first call, and later calls return the stored
// pointer. counter_new calls back into this function, so no object may be made before the
// initialiser has finished.
void *counter_class() {
    static void *c = [] {
        initialize();
        void *k = kvd_class_new("kvd_etestcount", KVD_METHOD(counter_new), KVD_METHOD(counter_free),
                                long(sizeof(Counter)), A_CANT, 0);
        kvd_class_addmethod(k, KVD_METHOD(counter_calc), "matrix_calc", A_CANT, 0);
        kvd_class_addmethod(k, KVD_METHOD(counter_poke), "poke", A_CANT, 0);
        // Binding the attribute to the field's offset lets "@level 7" in an expression write the
        // field without a setter.
        kvd_class_addattr(k, kvd_attr_offset_new("level", _kvd_sym_long, 0, nullptr, nullptr,
                                                 long(offsetof(Counter, level))));
        kvd_class_register(k);
        return k;
    }();
    return c;
}

// A class whose objects cannot be made.
void *nothing_new() { return nullptr; }
// The constructor returns null, so an expression naming this class can be parsed but gets no
// object to run.
void nothing_class() {
    static void *c = [] {
        void *k = kvd_class_new("kvd_etestnone", KVD_METHOD(nothing_new), nullptr, long(sizeof(kvd_object_header)),
                                A_CANT, 0);
        kvd_class_register(k);
        return k;
    }();
    (void)c;
}

// The parameter goes to Parallel, so each test body runs in both modes and must give the same
// values in each.
class Calls : public ::testing::TestWithParam<bool> {
  protected:
    // The class functions run before a test sets any text, so the names are known when it is
    // parsed. Registration happens once per process, while the counts start afresh for each test.
    void SetUp() override {
        initialize();
        counter_class();
        nothing_class();
        test_functor_class();
        counts = Counts();
    }
    Parallel parallel{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Parallel, Calls, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Split" : "Single"; });

// The second input is filled with -1, a value found nowhere in the first, so cells taken from the
// wrong input would show up.
TEST_P(Calls, TheElementWiseOperatorAsAClassPassesItsFirstInput) {
    kvd_matrix *a = new_matrix("float32", 4, {5, 3});
    kvd_matrix *b = new_matrix("float32", 4, {5, 3});
    kvd_matrix *out = new_matrix("float32", 4, {5, 3});
    kvdsupport::Freer f1{a}, f2{b}, f3{out};
    for (long p = 0; p < 4; p++) {
        fill_plane(a, p, [p](long i) { return p * 100 + i; });
        fill_plane(b, p, [](long) { return -1; });
    }
    List inputs{a, b};
    Expr e;
    e.set(std::string("kvd.op(in[0], in[1])"));
    EXPECT_EQ(calculate(e, inputs.get(), out), KVD_ERR_NONE);
    EXPECT_EQ(cell_bytes(out), cell_bytes(a));
}

// The cached result depends on the output's size: three calls at 3 by 2 cost one calculation, and
// a 4 by 2 output costs a second. Both planes share that one result.
TEST_P(Calls, AClassCallWithoutArgumentsRunsOnceWhileCached) {
    Expr e;
    e.set(std::string("kvd.etestcount()"));
    kvd_matrix *out = new_matrix("float32", 2, {3, 2});
    kvd_matrix *other = new_matrix("float32", 2, {4, 2});
    kvdsupport::Freer f1{out}, f2{other};
    for (int call = 0; call < 3; call++) calculate(e, nullptr, out);
    EXPECT_EQ(counts.calcs, 1);
    EXPECT_EQ(plane(out, 0), V(6, 1));
    EXPECT_EQ(plane(out, 1), V(6, 1));
    calculate(e, nullptr, other);
    EXPECT_EQ(counts.calcs, 2);
    EXPECT_EQ(counts.inputs, 0);
    // Without caching, a new object every plane of every call.
    object_attr_setlong(e.get(), gensym("cache"), 0);
    calculate(e, nullptr, other);
    EXPECT_EQ(counts.calcs, 4);
    // Two planes without caching add calculations 3 and 4, so plane 1 holds 4 in its 8 cells.
    // Together with the two cached ones that makes four objects, each freed.
    EXPECT_EQ(plane(other, 1), V(8, 4));
    EXPECT_EQ(counts.made, 4);
    EXPECT_EQ(counts.freed, 4);
}

// A setting is not an input: norm[0] is the one matrix in the list, while "@level 7" changes the
// object before it calculates.
TEST_P(Calls, SettingsReachTheObjectAsTypedMessages) {
    Expr e;
    kvd_matrix *out = new_matrix("float32", 1, {4});
    kvdsupport::Freer f{out};
    e.set(std::string("kvd.etestcount(norm[0], @level 7)"));
    calculate(e, nullptr, out);
    EXPECT_EQ(plane(out), V(4, 7001));
    EXPECT_EQ(counts.inputs, 1);
    // A private method is not reached with words from the text.
    e.set(std::string("kvd.etestcount(@poke 5 6)"));
    ConsoleCapture con;
    calculate(e, nullptr, out);
    EXPECT_EQ(counts.pokes, 0);
    EXPECT_TRUE(con.saw("private method \"poke\""));
    // The refused message does not stop the call. A new object at level 0 runs the second
    // calculation, giving 0 * 1000 + 2.
    EXPECT_EQ(plane(out), V(4, 2));
}

TEST_P(Calls, TheObjectIsFreedWhateverItsCalculationAnswers) {
    counts.answer = KVD_ERR_GENERIC;
    Expr e;
    e.set(std::string("kvd.etestcount() + in[0]"));
    kvd_matrix *out = new_matrix("float32", 1, {4, 2});
    kvdsupport::Freer f{out};
    for (int call = 0; call < 2; call++) EXPECT_EQ(calculate(e, nullptr, out), KVD_ERR_NONE);
    EXPECT_EQ(counts.made, 1);
    EXPECT_EQ(counts.freed, 1);
    // The class call gives 1, and in[0] adds nothing because no input matrix was passed.
    EXPECT_EQ(plane(out), V(8, 1));  // its result is used all the same, and kept
}

// abs(@y) yields no matrix and is dropped from the list, so the object still calculates, with
// norm[0] as its one input.
TEST_P(Calls, BadArgumentsOfAClassCallAreLeftOut) {
    Expr e;
    e.set(std::string("kvd.etestcount(abs(@y), norm[0])"));
    kvd_matrix *out = new_matrix("float32", 1, {4});
    kvdsupport::Freer f{out};
    ConsoleCapture con;
    calculate(e, nullptr, out);
    EXPECT_EQ(con.texts(), std::vector<std::string>(2, "kvd.expr: null matrix in kvd_expr_treecalc"));
    EXPECT_EQ(counts.inputs, 1);
}

TEST_P(Calls, AClassThatCannotBeMadeYieldsNothing) {
    Expr e;
    e.set(std::string("kvd.etestnone()"));
    // Checking the tree first shows that the text was parsed, so the untouched output below comes
    // from the missing object.
    ASSERT_EQ(e.tree(), "kvd.etestnone()");
    kvd_matrix *out = new_matrix("float32", 1, {4});
    kvdsupport::Freer f{out};
    // A fill of 5 tells an output left alone from one that was cleared to zero.
    fill_plane(out, 0, [](long) { return 5; });
    ConsoleCapture con;
    EXPECT_EQ(calculate(e, nullptr, out), KVD_ERR_NONE);
    EXPECT_EQ(plane(out), V(4, 5));
    EXPECT_TRUE(con.lines().empty());
}

// What kvd_functor_evaluate gives over a coordinate matrix, its basis set as the call sets it.
kvd_matrix *evaluated(kvd_matrix *coordinates, std::vector<zav_atom> settings) {
    void *ev = kvd_object_new(gensym("kvd_functor_evaluate"));
    EXPECT_NE(ev, nullptr);
    // The basis is chosen before the settings are sent, because they are addressed to it: "basis
    // scale 2" here matches "@scale 2" in an expression.
    kvd_attr_setsym(ev, gensym("basis"), gensym("etestfn"));
    if (!settings.empty()) kvd_object_method_typed(ev, gensym("setattr"), long(settings.size()), settings.data(), nullptr);
    kvd_matrix_info info = coordinates->info;
    // The planes of the input are the coordinates of one point, so the result needs a single
    // plane. The caller has to free the returned matrix.
    info.planecount = 1;
    kvd_matrix *out = kvd_matrix_new(&info);
    kvd_object_method(ev, gensym("matrix_calc"), coordinates, out);
    kvd_object_free(ev);
    return out;
}

// Planes of float32 coordinates, each from an expression.
kvd_matrix *coordinates(std::vector<zav_atom> texts, std::initializer_list<long> dims) {
    // There is one plane per text, so expression p fills plane p. The caller owns the matrix.
    kvd_matrix *m = new_matrix("float32", long(texts.size()), dims);
    Expr e;
    e.set(texts);
    calculate(e, nullptr, m);
    return m;
}

TEST_P(Calls, AFunctorCallEqualsTheEvaluateOperatorRunDirectly) {
    kvd_matrix *coords = coordinates({Y("snorm[0]"), Y("snorm[1]")}, {6, 4});
    kvd_matrix *want = evaluated(coords, {Y("basis"), Y("scale"), F(2)});
    kvd_matrix *out = new_matrix("float32", 3, {6, 4});
    kvdsupport::Freer f1{coords}, f2{want}, f3{out};
    // functors_made is a running total, so the test compares differences from this point.
    const long before = functors_made();
    Expr e;
    e.set(std::string("etestfn(snorm[0], snorm[1], @scale 2)"));
    for (int call = 0; call < 3; call++) calculate(e, nullptr, out);
    EXPECT_EQ(functors_made() - before, 1);  // one evaluation object, made on first use
    for (long p = 0; p < 3; p++) EXPECT_EQ(plane(out, p), plane(want)) << p;
    e.set(std::string("etestfn(snorm[0], snorm[1], @scale 2)"));
    calculate(e, nullptr, out);
    EXPECT_EQ(functors_made() - before, 2);  // parsed again: made again
}

TEST_P(Calls, AFunctorSeesItsArgumentsAsPlanes) {
    kvd_matrix *out = new_matrix("float32", 1, {5, 2});
    kvdsupport::Freer f{out};
    // Past the 32nd an argument takes no part: the plane map has 32 entries.
    std::string args32, args33;
    // The 33rd argument goes into args33 with its leading comma, so args32 + args33 reads as one
    // list of 33.
    for (int i = 0; i < 33; i++) (i < 32 ? args32 : args33) += (i ? ", " : "") + std::string("norm[0]");
    kvd_matrix *with32 = new_matrix("float32", 1, {5, 2});
    kvdsupport::Freer f2{with32};
    Expr e32, e33;
    e32.set("etestfn(" + args32 + ")");
    e33.set("etestfn(" + args32 + args33 + ")");
    calculate(e32, nullptr, with32);
    ConsoleCapture con;
    calculate(e33, nullptr, out);
    EXPECT_EQ(con.texts(), (std::vector<std::string>{"kvd.expr: invalid argument for functor etestfn"}));
    EXPECT_EQ(cell_bytes(out), cell_bytes(with32));
    // Without arguments it sees one plane of zeros.
    kvd_matrix *zeros = new_matrix("float32", 1, {5, 2});
    kvd_matrix *want = evaluated(zeros, {Y("basis"), Y("scale"), F(3)});
    kvdsupport::Freer f3{zeros}, f4{want};
    Expr none;
    none.set(std::string("etestfn(@scale 3)"));
    calculate(none, nullptr, out);
    EXPECT_EQ(cell_bytes(out), cell_bytes(want));
}

TEST_P(Calls, AFunctorOverAnInputFollowsItsPlanes) {
    kvd_matrix *in = new_matrix("float32", 3, {4, 3});
    kvd_matrix *out = new_matrix("float32", 3, {4, 3});
    kvdsupport::Freer f1{in}, f2{out};
    // Cell i of plane p holds p + i / 2, for example 3.5 for cell 3 of plane 2, so the planes
    // differ from one another.
    for (long p = 0; p < 3; p++) fill_plane(in, p, [p](long i) { return p + i * 0.5; });
    Expr e;
    e.set(std::string("in[0] + etestfn(in[0])"));
    calculate(e, in, out);
    // Plane p is input plane p plus the functor evaluated over that plane alone.
    for (long p = 0; p < 3; p++) {
        kvd_matrix *one = new_matrix("float32", 1, {4, 3});
        kvdsupport::Freer f3{one};
        kvd_matrix_frommatrix_info copy{};
        // The struct starts zeroed, which would name source plane 0 in every entry, so they are
        // set to -1 before entry 0 picks plane p.
        for (long &m : copy.planemap) m = -1;
        copy.planemap[0] = p;
        kvd_object_method(one, gensym("frommatrix"), in, &copy);
        kvd_matrix *fn = evaluated(one, {});
        kvdsupport::Freer f4{fn};
        V want;
        const V x = plane(one), y = plane(fn);
        // The sum is made in float because the output is float32; a sum kept in double could
        // differ in the last digits.
        for (size_t i = 0; i < x.size(); i++) want.push_back(double(float(x[i]) + float(y[i])));
        EXPECT_EQ(plane(out, p), want) << p;
    }
}

}  // namespace
