// The calculation: values, planes, caching, and the calculation's own answers and messages. Each
// test runs with rows split over workers and without.
#include <cmath>
#include <thread>

#include "calc_support.h"
#include "kvd_attr.h"

using namespace etest;

namespace {

// Runs expressions over small matrices whose contents make the right answer easy to work out, and
// compares whole planes, return codes and console texts with it. A test sets a text on an Expr,
// which parses it, then calls calculate, which sends "matrix_calc" with the inputs and outputs,
// and reads the result with plane. Many tests fill the output with a marker value first, or spoil
// a kept result, to tell a plane that was written from one left alone. Freer releases the matrices
// at the end of a scope, so a test that registers one takes the name away before that.
class Calc : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { initialize(); }
    // Built before SetUp runs and undone by its destructor, so the split settings do not reach
    // later tests.
    Parallel parallel{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Parallel, Calc, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Split" : "Single"; });

using V = std::vector<double>;

TEST_P(Calc, ValuesOfExpressions) {
    struct Case {
        const char *text;
        V want;
    };
    // Outputs here are five cells in one dimension. norm[0] is the index over 4, so cell 1 is
    // 0.25, and snorm[0] spreads the same cells over -1 to 1. 10-4-3 giving 3 shows grouping from
    // the left, 7/0 gives 0, and round(-2.5) goes away from zero.
    const Case cases[] = {
        {"norm[0]", {0, 0.25, 0.5, 0.75, 1}},
        {"snorm[0]*2", {-2, -1, 0, 1, 2}},
        {"cell[0]%2", {0, 1, 0, 1, 0}},
        {"1+2*3", V(5, 7)},
        {"10-4-3", V(5, 3)},
        {"2*-3", V(5, -6)},
        {"7/0", V(5, 0)},
        {"round(-2.5)", V(5, -3)},
        {"2*PI", V(5, double(6.2831855f))},
        {"pi", V(5, 0)},       // a variable naming nothing
        {"1.5e3", V(5, 1.5)},  // 1.5, then the variable e3
        {"2^3", V(5, 2)},      // "^" is skipped
        {"add(5)", V(5, 10)},
        {"norm[0]*in[0]", V(5, 0)},  // no inputs: zeros
        {"dim[0] - cell[0]", {5, 4, 3, 2, 1}},
    };
    for (const Case &c : cases) EXPECT_EQ(values_of(c.text), c.want) << c.text;
    // Chars hold the value times 255 with the fraction cut: 0.25 gives 63.75 and is stored as 63,
    // 0.5 gives 127.5 and is stored as 127.
    EXPECT_EQ(values_of("norm[0]", "char"), (V{0, 63, 127, 191, 255}));
    // Both the output and the precision are float64 here; in the default float32 precision the
    // constants would lose digits, as 2*PI does in the table. The comparison is exact, so E has to
    // be this 15-digit value.
    EXPECT_EQ(values_of("E", "float64", 5, "float64"), V(5, 2.71828182845905));
    EXPECT_EQ(values_of("sin(1)", "float64", 5, "float64"), V(5, 0.8414709848078965));
}

TEST_P(Calc, AGroupOfTwoIsItsFirstWithTheMessageAtParse) {
    ConsoleCapture con;
    // The text is parsed and then calculated inside values_of, so the single message also shows
    // that the calculation adds none of its own.
    EXPECT_EQ(values_of("(1,2)"), V(5, 1));
    EXPECT_EQ(con.texts(), (std::vector<std::string>{"kvd.expr: GROUP node on clean pass has more than 1 child node"}));
}

TEST_P(Calc, PlanesTakeTheExpressionOfTheirIndexModuloTheCount) {
    Expr e;
    // Two expressions over four planes: planes 0 and 2 take the first, planes 1 and 3 the second.
    e.set({Y("1"), Y("2")});
    kvd_matrix *out = new_matrix("float32", 4, {3, 2});
    kvdsupport::Freer f{out};
    EXPECT_EQ(calculate(e, nullptr, out), KVD_ERR_NONE);
    for (long p = 0; p < 4; p++) EXPECT_EQ(plane(out, p), V(6, p % 2 ? 2 : 1)) << p;

    // One expression now serves all four planes. With two rows, norm[1] is 0 along the first and 1
    // along the second.
    e.set(std::string("norm[1]"));
    calculate(e, nullptr, out);
    for (long p = 0; p < 4; p++) EXPECT_EQ(plane(out, p), (V{0, 0, 0, 1, 1, 1})) << p;
}

TEST_P(Calc, AFailedExpressionLeavesItsPlanes) {
    Expr e;
    ConsoleCapture con;
    // The first text fails to parse and leaves its slot empty, but it still holds its place:
    // cell[0] stays at index 1 and serves planes 1 and 3.
    e.set({Y("a)"), Y("cell[0]")});
    kvd_matrix *out = new_matrix("float32", 4, {3});
    kvdsupport::Freer f{out};
    // The 9s mark planes 0 and 2 as untouched; zeros there would look like a fresh matrix.
    kvd_object_method(out, gensym("setall"), 1L, std::vector<zav_atom>{F(9)}.data());
    EXPECT_EQ(calculate(e, nullptr, out), KVD_ERR_NONE);
    for (long p = 0; p < 4; p++) EXPECT_EQ(plane(out, p), p % 2 ? (V{0, 1, 2}) : V(3, 9)) << p;
    EXPECT_EQ(con.texts(), (std::vector<std::string>{"kvd.expr: unmatched parentheses at depth 0 in a)"}));
}

TEST_P(Calc, AnInfixWithoutOperatorIsReportedAtEveryCalculation) {
    Expr e;
    e.set(std::string("in[0] & in[1]"));
    kvd_matrix *in = new_matrix("float32", 1, {4, 2});
    kvd_matrix *out = new_matrix("float32", 1, {4, 2});
    kvdsupport::Freer f1{in}, f2{out};
    kvd_object_method(out, gensym("setall"), 1L, std::vector<zav_atom>{F(3)}.data());
    List inputs{in, in};
    // The capture starts after the text was set, so the two messages expected below come from the
    // two calculations, one each.
    ConsoleCapture con;
    for (int call = 0; call < 2; call++) EXPECT_EQ(calculate(e, inputs.get(), out), KVD_ERR_NONE);
    EXPECT_EQ(con.texts(), std::vector<std::string>(2, "kvd.expr: could not resolve variable &"));
    EXPECT_EQ(plane(out), V(8, 3));
}

TEST_P(Calc, InputsAreReadPlaneForPlane) {
    kvd_matrix *in = new_matrix("float32", 4, {3, 2});
    kvd_matrix *out = new_matrix("float32", 4, {3, 2});
    kvdsupport::Freer f1{in}, f2{out};
    // The value names its place: plane 2, cell 3 holds 23, so reading a wrong plane or cell shows
    // in the result.
    for (long p = 0; p < 4; p++) fill_plane(in, p, [p](long i) { return 10 * p + i; });
    List inputs{in};
    struct Case {
        const char *text;
        std::function<double(long p, long i)> want;
    };
    // A plain in[0] reads the plane being computed, while .p[n] fixes it for all planes. For
    // in[0]*2 + in[0].p[3], plane 1, cell 2 gives 2 * 12 + 32 = 56. in[1] is past the end of the
    // list and reads as zeros.
    const Case cases[] = {
        {"in[0]", [](long p, long i) { return 10 * p + i; }},
        {"in[0].p[1]", [](long, long i) { return 10 + i; }},
        {"in[0]*2 + in[0].p[3]", [](long p, long i) { return 2 * (10 * p + i) + 30 + i; }},
        {"in[1]", [](long, long) { return 0; }},
    };
    for (const Case &c : cases) {
        Expr e;
        e.set(std::string(c.text));
        EXPECT_EQ(calculate(e, inputs.get(), out), KVD_ERR_NONE);
        for (long p = 0; p < 4; p++) {
            V want;
            for (long i = 0; i < 6; i++) want.push_back(c.want(p, i));
            EXPECT_EQ(plane(out, p), want) << c.text << " plane " << p;
        }
    }
}

// Inputs of another type, plane count or extent are converted and scaled as copying them would.
TEST_P(Calc, InputsOfOtherShapesAreCopiedAsTheMatrixCopies) {
    kvd_matrix *chars = new_matrix("char", 3, {4, 2});
    kvd_matrix *small = new_matrix("float32", 1, {2, 1});
    kvd_matrix *out = new_matrix("float32", 2, {4, 2});
    kvdsupport::Freer f1{chars}, f2{small}, f3{out};
    for (long p = 0; p < 3; p++) fill_plane(chars, p, [p](long i) { return 51 * p + i; });
    fill_plane(small, 0, [](long i) { return i + 1; });
    List inputs{chars, small};
    Expr e;
    e.set(std::string("in[0] + in[1]"));
    calculate(e, inputs.get(), out);
    for (long p = 0; p < 2; p++) {
        V want;
        // Chars become floats through _c2ftab. The two cells of small stretch over four, so the
        // first half of a row adds 1 and the second half 2, and its one row and one plane serve
        // both of the output's. Plane 1, cell 5 is thus _c2ftab[56] + 1.
        for (long i = 0; i < 8; i++) want.push_back(double(_c2ftab[51 * p + i] + float(i % 4 < 2 ? 1 : 2)));
        EXPECT_EQ(plane(out, p), want) << p;
    }
}

// Zeros, never what a good input gave before.
TEST_P(Calc, InputsThatAreNoMatricesGiveZeros) {
    kvd_matrix *in = new_matrix("float32", 1, {3, 2});
    kvd_matrix *out = new_matrix("float32", 1, {3, 2});
    kvdsupport::Freer f1{in}, f2{out};
    fill_plane(in, 0, [](long) { return 5; });
    // other only serves as an object that is not a matrix.
    Expr e, other;
    kvd_object_register(other.get(), gensym("etest_calc_not_matrix"));
    List not_matrix{other.get()}, empty;
    struct Case {
        const char *text;
        void *bad;
    };
    const Case cases[] = {
        {"in[0] + 1", not_matrix.get()},
        {"in[0] + 1", empty.get()},
        {"in[0] + 1", nullptr},
        {"in[0].p[0] + 1", not_matrix.get()},
        {"etest_calc_registered_good + 1", nullptr},
    };
    kvd_object_register(in, gensym("etest_calc_registered_good"));
    for (const Case &c : cases) {
        e.set(std::string(c.text));
        // A good input first, 5 + 1 = 6, so that there is an earlier result which could wrongly be
        // served again. The bad input must then give 0 + 1 = 1.
        calculate(e, in, out);
        EXPECT_EQ(plane(out), V(6, 6)) << c.text;
        if (c.bad) {
            calculate(e, c.bad, out);
        } else if (std::string(c.text).find("registered") != std::string::npos) {
            // Moves the name from the matrix to an object that is none. The text is not set again,
            // so the calculation itself has to notice what the name now stands for.
            kvd_object_unregister(in);
            kvd_object_register(other.get(), gensym("etest_calc_registered_good"));
            calculate(e, nullptr, out);
        } else {
            calculate(e, nullptr, out);
        }
        EXPECT_EQ(plane(out), V(6, 1)) << c.text;
    }
    kvd_object_unregister(other.get());
}

TEST_P(Calc, CachedNodesAreServedUntilTheOutputChanges) {
    Expr e;
    e.set(std::string("norm[0]*2"));
    kvd_matrix *out = new_matrix("float32", 1, {5, 2});
    kvdsupport::Freer f{out};
    calculate(e, nullptr, out);
    EXPECT_EQ(plane(out), (V{0, .5, 1, 1.5, 2, 0, .5, 1, 1.5, 2}));
    // The call node keeps its result: what it holds is what the next calculation gives.
    auto *call = static_cast<kvd_expr_token *>(kvd_tree_node_getchild(e->trees[0], 0)->thing);
    ASSERT_NE(call->data, nullptr);
    // Overwrites the kept result with 7s. No recomputation of norm[0]*2 could give them, so 7s in
    // the output prove that the node's matrix was reused.
    kvd_object_method(call->data, gensym("setall"), 1L, std::vector<zav_atom>{F(7)}.data());
    calculate(e, nullptr, out);
    EXPECT_EQ(plane(out), V(10, 7));
    // "cache" 0 computes everything again, with the same results.
    object_attr_setlong(e.get(), gensym("cache"), 0);
    calculate(e, nullptr, out);
    EXPECT_EQ(plane(out), (V{0, .5, 1, 1.5, 2, 0, .5, 1, 1.5, 2}));
    object_attr_setlong(e.get(), gensym("cache"), 1);
    // Spoils the result again with caching back on, so the checks below pass only if a change of
    // type or shape discards it. Going through call->data each time matters, since the node may
    // have made a new matrix meanwhile.
    kvd_object_method(call->data, gensym("setall"), 1L, std::vector<zav_atom>{F(7)}.data());
    // Another element type, then another shape, makes it anew.
    kvd_matrix *doubles = new_matrix("float64", 1, {5, 2});
    kvd_matrix *wider = new_matrix("float32", 1, {3, 2});
    kvdsupport::Freer f2{doubles}, f3{wider};
    zav_atom a = Y("float64");
    object_attr_setvalueof(e.get(), gensym("precision"), 1, &a);
    calculate(e, nullptr, doubles);
    EXPECT_EQ(plane(doubles), (V{0, .5, 1, 1.5, 2, 0, .5, 1, 1.5, 2}));
    kvd_object_method(call->data, gensym("setall"), 1L, std::vector<zav_atom>{F(7)}.data());
    calculate(e, nullptr, wider);
    // Three cells a row make norm 0, 0.5, 1, doubled to 0, 1, 2; a 7 here would mean the old
    // result was kept.
    EXPECT_EQ(plane(wider), (V{0, 1, 2, 0, 1, 2}));
}

TEST_P(Calc, InputsAreFollowedOnEveryCall) {
    Expr e;
    e.set(std::string("in[0]*2"));
    kvd_matrix *in = new_matrix("float32", 1, {3, 2});
    kvd_matrix *out = new_matrix("float32", 1, {3, 2});
    kvdsupport::Freer f1{in}, f2{out};
    // Caching is left at its default, under which the previous test saw a result reused. Nodes
    // that depend on an input must still be computed again: 2, then 8.
    for (double v : {1.0, 4.0}) {
        fill_plane(in, 0, [v](long) { return v; });
        calculate(e, in, out);
        EXPECT_EQ(plane(out), V(6, 2 * v));
    }
}

TEST_P(Calc, ARegisteredMatrixGivesEachPlaneItsOwnAndFollowsItsContents) {
    kvd_matrix *reg = new_matrix("float32", 4, {3, 2});
    kvd_matrix *out = new_matrix("float32", 4, {3, 2});
    kvdsupport::Freer f1{reg}, f2{out};
    ASSERT_EQ(kvd_object_register(reg, gensym("etest_calc_registered")), reg);
    Expr e;
    // The bare name reads the plane being computed and .p[0] reads plane 0, so plane p is (base +
    // p) + base. With base 5, plane 3 gives 8 + 5 = 13.
    e.set(std::string("etest_calc_registered*1 + etest_calc_registered.p[0]"));
    for (double base : {1.0, 5.0}) {
        for (long p = 0; p < 4; p++) fill_plane(reg, p, [=](long) { return base + p; });
        calculate(e, nullptr, out);
        for (long p = 0; p < 4; p++) EXPECT_EQ(plane(out, p), V(6, 2 * base + p)) << base << " " << p;
    }
    kvd_object_unregister(reg);
}

// A result matrix of another dimension count is made anew (dim[1] of a 5 x 3 output stayed 3).
TEST_P(Calc, ADimensionCountOfItsOwnMakesTheResultAnew) {
    Expr e;
    e.set(std::string("dim[1]"));
    kvd_matrix *rect = new_matrix("float32", 1, {5, 3});
    // Same length in dimension 0 as rect, so it is the dimension count that has to trigger the new
    // result. A matrix without a second dimension answers 1 for dim[1].
    kvd_matrix *line = new_matrix("float32", 1, {5});
    kvdsupport::Freer f1{rect}, f2{line};
    calculate(e, nullptr, rect);
    EXPECT_EQ(plane(rect), V(15, 3));
    calculate(e, nullptr, line);
    EXPECT_EQ(plane(line), V(5, 1));
}

// With fewer operands than it takes, an operator combines the first with itself, on every call.
TEST_P(Calc, OneOperandOfATwoOperandOperatorIsCombinedWithItself) {
    kvd_matrix *in = new_matrix("float32", 1, {3, 2});
    kvd_matrix *out = new_matrix("float32", 1, {3, 2});
    kvdsupport::Freer f1{in}, f2{out};
    fill_plane(in, 0, [](long i) { return i; });
    Expr e;
    e.set(std::string("add(in[0])"));
    // Repeated because the operand is combined with itself: were the doubled result fed back in,
    // cell 1 would go 2, 4, 8 instead of staying 2.
    for (int call = 0; call < 3; call++) {
        calculate(e, in, out);
        EXPECT_EQ(plane(out), (V{0, 2, 4, 6, 8, 10})) << call;
    }
    // An operand that yields nothing is left out; with none left the plane is not written.
    ConsoleCapture con;
    // @x yields no matrix, which leaves in[0] alone, and in[0] - in[0] is 0 in each cell.
    e.set(std::string("sub(in[0], @x)"));
    calculate(e, in, out);
    EXPECT_EQ(plane(out), V(6, 0));
    EXPECT_EQ(con.texts(), (std::vector<std::string>{"kvd.expr: null matrix in kvd_expr_treecalc"}));
    con.clear();
    e.set(std::string("abs(@x)"));
    // The 4s show that the plane was not written; the zeros of the previous result could not tell.
    fill_plane(out, 0, [](long) { return 4; });
    calculate(e, in, out);
    EXPECT_EQ(plane(out), V(6, 4));
    EXPECT_EQ(con.texts(), (std::vector<std::string>{"kvd.expr: null matrix in kvd_expr_treecalc"}));
}

TEST_P(Calc, OperandCountsAreReported) {
    kvd_matrix *out = new_matrix("float32", 1, {3});
    kvdsupport::Freer f{out};
    ConsoleCapture con;
    Expr e;
    // The third operand is dropped with a warning. There are no inputs, so in[0] is 0 and the
    // minimum with cell[0] is 0 throughout.
    e.set(std::string("min(in[0], cell[0], 2)"));
    calculate(e, nullptr, out);
    EXPECT_EQ(plane(out), V(3, 0));
    e.set(std::string("max(in[0])"));
    calculate(e, nullptr, out);
    e.set(std::string("atan2()"));
    calculate(e, nullptr, out);
    const auto lines = con.lines();
    // One line for min, one for the operand max lacks and two for atan2, which has none. Asserted
    // because the checks below index the lines.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "warning: extra arguments to op min");
    EXPECT_EQ(lines[1].text, "kvd.expr: missing arguments to op max");
    EXPECT_EQ(lines[2].text, "kvd.expr: missing arguments to op atan2");
    EXPECT_EQ(lines[3].text, "kvd.expr: missing arguments to op atan2");
    EXPECT_NE(lines[0].kind, lines[1].kind);  // the warning is plain text, the others errors
}

TEST_P(Calc, TwoOperandsSideBySideGiveTheFirst) {
    for (const char *text : {"in[0] in[1]", "in[0], in[1]"}) {
        kvd_matrix *a = new_matrix("float32", 1, {3, 2});
        kvd_matrix *b = new_matrix("float32", 1, {3, 2});
        kvd_matrix *out = new_matrix("float32", 1, {3, 2});
        kvdsupport::Freer f1{a}, f2{b}, f3{out};
        fill_plane(a, 0, [](long i) { return i; });
        // The 9s would show in the output if the second operand took part.
        fill_plane(b, 0, [](long) { return 9; });
        List inputs{a, b};
        Expr e;
        e.set(std::string(text));
        calculate(e, inputs.get(), out);
        EXPECT_EQ(plane(out), (V{0, 1, 2, 3, 4, 5})) << text;
    }
}

TEST_P(Calc, TheOutputIsEntryZeroOfAListOrAMatrix) {
    Expr e;
    e.set(std::string("3"));
    kvd_matrix *out = new_matrix("long", 2, {2, 2});
    kvd_matrix *other = new_matrix("long", 1, {2});
    kvdsupport::Freer f1{out}, f2{other};
    // Only out, at entry 0, is computed. other keeps the zeros it was made with, and out is
    // written in both planes although the text is a single constant.
    List outputs{out, other};
    EXPECT_EQ(calculate(e, nullptr, outputs.get()), KVD_ERR_NONE);
    EXPECT_EQ(plane(out, 1), V(4, 3));
    EXPECT_EQ(plane(other), V(2, 0));
}

TEST_P(Calc, AnswersForMissingAndEmptyOutputs) {
    Expr e;
    e.set(std::string("1"));
    List empty;
    // No output, an empty list, an output that is no matrix and a null expression share one
    // answer, unlike the matrix without data further down.
    EXPECT_EQ(calculate(e, nullptr, nullptr), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(calculate(e, nullptr, empty.get()), KVD_ERR_INVALID_PTR);
    // An output that is no matrix gets nothing written.
    List not_matrix{e.get()};
    EXPECT_EQ(calculate(e, nullptr, not_matrix.get()), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_expr_matrix_calc(nullptr, nullptr, nullptr), KVD_ERR_INVALID_PTR);

    // Data in a handle: the output is locked for the calculation and left as it was found, also
    // when it has no data.
    kvd_matrix_info in = kvdsupport::shape("float32", 1, {3}, KVD_MATRIX_DATA_HANDLE | KVD_MATRIX_DATA_FLAGS_USE);
    kvd_matrix *handled = kvd_matrix_new(&in);
    kvdsupport::Freer f1{handled};
    ASSERT_NE(handled, nullptr);
    EXPECT_EQ(calculate(e, nullptr, handled), KVD_ERR_NONE);
    // "lock" returns the previous state, so null means the calculation had released it. The test
    // now holds the lock itself while plane reads the data, and lets go afterwards.
    EXPECT_EQ(kvd_object_method(handled, gensym("lock"), 1), nullptr);  // it was unlocked
    EXPECT_EQ(plane(handled), V(3, 1));
    kvd_object_method(handled, gensym("lock"), 0);

    kvd_matrix_info ref = kvdsupport::shape("float32", 1, {3}, KVD_MATRIX_DATA_REFERENCE | KVD_MATRIX_DATA_FLAGS_USE);
    kvd_matrix *nodata = kvd_matrix_new(&ref);
    kvdsupport::Freer f2{nodata};
    ASSERT_NE(nodata, nullptr);
    // A matrix that refers to outside data but was given none is a valid object with nowhere to
    // write, hence an answer of its own. The lock must be released on this path too.
    EXPECT_EQ(calculate(e, nullptr, nodata), KVD_ERR_INVALID_OUTPUT);
    EXPECT_EQ(kvd_object_method(nodata, gensym("lock"), 1), nullptr);  // unlocked again
    kvd_object_method(nodata, gensym("lock"), 0);

    Expr none;
    kvd_matrix *out = new_matrix("float32", 1, {3});
    kvdsupport::Freer f3{out};
    EXPECT_EQ(calculate(none, nullptr, out), KVD_ERR_NONE);  // no expression: nothing to compute
    EXPECT_EQ(plane(out), V(3, 0));
}

TEST_P(Calc, PrecisionIsANumericType) {
    Expr e;
    e.set(std::string("norm[0]*3"));
    ConsoleCapture con;
    // A refused value returns an error, leaves the precision at float32 and prints one message.
    for (const char *bad : {"symbol", "float16"}) {
        zav_atom a = Y(bad);
        EXPECT_NE(object_attr_setvalueof(e.get(), gensym("precision"), 1, &a), ZAV_ERR_NONE);
        EXPECT_EQ(e->precision, _kvd_sym_float32);
    }
    EXPECT_EQ(con.texts(), (std::vector<std::string>{
                               "kvd.expr: precision must be char, long, float32 or float64 (symbol)",
                               "kvd.expr: precision must be char, long, float32 or float64 (float16)"}));
    // Every result is made in the precision: in long, thirds of norm are cut to whole numbers.
    zav_atom a = Y("long");
    EXPECT_EQ(object_attr_setvalueof(e.get(), gensym("precision"), 1, &a), ZAV_ERR_NONE);
    kvd_matrix *out = new_matrix("float32", 1, {3});
    kvdsupport::Freer f{out};
    calculate(e, nullptr, out);
    // norm over three cells is 0, 0.5, 1. In long it is cut to 0, 0, 1 before the multiplication,
    // giving 0, 0, 3; cutting only at the end would give 1 in the middle, and float32 1.5.
    EXPECT_EQ(plane(out), (V{0, 0, 3}));
}

// The output as one of the inputs: each plane reads what node by node would (planes before it
// already written).
TEST_P(Calc, TheOutputAsItsOwnInput) {
    kvd_matrix *m = new_matrix("float32", 3, {4, 2});
    kvdsupport::Freer f{m};
    for (long p = 0; p < 3; p++) fill_plane(m, p, [p](long i) { return p + i; });
    Expr e;
    e.set(std::string("in[0] + in[0].p[0]"));
    // The same matrix is input and output, so the order in which planes are written shows in the
    // result.
    calculate(e, m, m);
    for (long p = 0; p < 3; p++) {
        V want;
        // Plane 0 doubles itself to 2i, and the later planes read that new plane 0. Plane 1, cell
        // 3 is 4 + 6 = 10; with the old plane 0 it would be 4 + 3 = 7.
        for (long i = 0; i < 8; i++) want.push_back(p == 0 ? 2.0 * i : double(p + i) + 2.0 * i);
        EXPECT_EQ(plane(m, p), want) << p;
    }
}

}  // namespace
