// The calculation gives, bit for bit and message for message, what evaluating each plane node by
// node gives (kvd_expr_prepcalc, kvd_expr_treecalc, "frommatrix" into the plane), over element
// types, plane counts, shapes, caching and split rows, on two calls in a row.
#include <cmath>
#include <limits>
#include <random>

#include "calc_support.h"
#include "kvd_matrix_copy.h"

using namespace etest;

namespace {

// Checks the planned calculation against a plain reference. node_by_node evaluates the tree of one
// output plane at a time, setting x->plane before the preparation, and copies the one-plane result
// into that plane; a plane with no tree, a failed preparation or no result is skipped and keeps
// its contents. The test gives both sides the same text, attributes and inputs, then compares
// console texts and cell bytes. Inputs are refilled before each call, so a kept result that should
// have been recomputed would show.
void node_by_node(kvd_expr *x, void *inputs, kvd_matrix *out) {
    // Each tree works on one plane in the expression's precision, whatever the output's type; the
    // copy at the end converts.
    kvd_matrix_info rec = out->info;
    rec.type = x->precision;
    rec.planecount = 1;
    for (long p = 0; p < out->info.planecount && x->count > 0; p++) {
        // With fewer trees than planes they repeat: 2 trees over 4 planes go 0, 1, 0, 1. The loop
        // condition keeps a count of 0 away from the modulo.
        kvd_tree *tree = x->trees[p % x->count];
        x->plane = p;
        if (!tree || kvd_expr_prepcalc(x, tree, inputs, &rec, nullptr) != KVD_ERR_NONE) continue;
        void *result = kvd_expr_treecalc(x, tree);
        if (!result) continue;
        kvd_matrix_frommatrix_info copy{};
        // Entry p alone names a source, plane 0 of the result; -1 elsewhere keeps the copy from
        // touching planes already written.
        for (long &m : copy.planemap) m = -1;
        copy.planemap[p] = 0;
        kvd_object_method(out, gensym("frommatrix"), result, &copy);
    }
}

// Values with the awkward ones among them: zeros of both signs, halves, large and tiny numbers.
void randomise(kvd_matrix *m, std::mt19937 &gen) {
    const double special[] = {0.0, -0.0, 0.5, -2.5, 1e30, -1e-30, 255, 3};
    for (long p = 0; p < m->info.planecount; p++)
        fill_plane(m, p, [&](long) {
            const unsigned r = gen();
            // About one draw in seven picks a special value, by higher bits of the same draw: 21
            // is divisible by 7 and 21 >> 3 is 2, which gives 0.5.
            if (r % 7 == 0) return special[(r >> 3) % 8];
            if (m->info.type == _kvd_sym_char) return double(r % 256);
            // Thousandths from -10 to 10: a remainder of 12500 gives 2.5. The cast to int comes
            // first because an unsigned subtraction would wrap for remainders below 10000.
            return double(int(r % 20001) - 10000) / 1000.0;
        });
}

struct Layout {
    const char *what;
    const char *precision, *out_type, *in_type;
    long out_planes, in_planes;
    std::vector<long> dims;
};

const Layout kLayouts[] = {
    {"float32 4 planes, 2-D", "float32", "float32", "float32", 4, 4, {37, 5}},
    {"float32 from chars into chars", "float32", "char", "char", 4, 4, {19, 6}},
    {"float64 from one plane, 3-D", "float64", "float32", "float32", 3, 1, {9, 4, 3}},
    {"long into float64, 1-D", "long", "float64", "long", 2, 3, {23}},
    {"char into long", "char", "long", "char", 2, 2, {11, 3}},
    {"float32 from float64 into long", "float32", "long", "float64", 1, 2, {8, 8}},
    {"float32, one plane in and out", "float32", "float32", "float32", 1, 1, {13, 7}},
    {"float32, one plane into two", "float32", "float32", "float32", 2, 1, {5, 3, 2}},
};

const char *const kTexts[] = {
    "in[0]*0.5+in[1]*0.5",
    "in[0]",
    "in[1].p[1] - in[0]",
    "norm[0]*2 + in[0]",
    "(in[0] + 1) * (snorm[1] - in[1]) / 3",
    "sin(in[0]) + cos(norm[0]) * sqrt(abs(in[1]))",
    "in[0] > in[1] && !(in[0] == 0) || cell[0] % 3",
    "max(min(in[0], 2), -2) + atan2(in[1], 0.5)",
    "floor(in[0] * 10) - trunc(in[1] * 10) + round(in[0]) + ceil(in[1])",
    "pow(abs(in[0]), 0.5) + hypot(in[0], in[1]) + exp(in[1] / 1000)",
    "add(in[0]) + sub(in[1]) + pass(in[0])",
    "avg(in[0], absdiff(in[1], 1)) + fold(in[0], 1) + wrap(in[1], 2)",
    "in[0] + in[1] + in[2]",  // a missing input gives zeros
    "etest_ref_registered + etest_ref_registered.p[1] * in[0]",
    "in[0] & in[1]",  // stays infix: nothing is written
    "in[0] * etestfn(norm[0], in[0].p[0]) + etestfn(in[1], @scale 3)",
    "1 + 2 * 3",
    "norm[0] * 2",
    "in[0]*2 + in[0]*3 + in[0]*4 + in[0]*5 + in[0]*6 + in[0]*7 + in[0]*8 + in[0]*9 + in[0]*10",
};

class Reference : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        initialize();
        // Registers etestfn before the expressions that name it are parsed.
        test_functor_class();
    }
    Parallel parallel{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Parallel, Reference, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Split" : "Single"; });

kvd_matrix *make(zav_symbol *type, long planes, const std::vector<long> &dims) {
    kvd_matrix_info in;
    kvd_matrix_info_default(&in);
    in.type = type;
    in.planecount = planes;
    in.dimcount = long(dims.size());
    for (size_t d = 0; d < dims.size(); d++) in.dim[d] = dims[d];
    return kvd_matrix_new(&in);
}

TEST_P(Reference, PlannedEqualsNodeByNode) {
    // The fixed seed makes a failure repeat with the same values.
    std::mt19937 gen(11);
    for (const Layout &s : kLayouts) {
        for (long cache : {1, 0}) {
            for (const char *text : kTexts) {
                kvd_matrix *a = make(gensym(s.in_type), s.in_planes, s.dims);
                kvd_matrix *b = make(gensym(s.in_type), s.in_planes, s.dims);
                kvd_matrix *reg = make(gensym(s.in_type), 2, s.dims);
                kvd_matrix *got = make(gensym(s.out_type), s.out_planes, s.dims);
                kvd_matrix *want = make(gensym(s.out_type), s.out_planes, s.dims);
                kvdsupport::Freer f1{a}, f2{b}, f3{reg}, f4{got}, f5{want};
                kvd_object_register(reg, gensym("etest_ref_registered"));
                List inputs{a, b};
                // Two expressions, so that results kept in the nodes of one cannot serve the
                // other.
                Expr planned, reference;
                for (Expr *e : {&planned, &reference}) {
                    zav_atom p = Y(s.precision);
                    object_attr_setvalueof(e->get(), gensym("precision"), 1, &p);
                    object_attr_setlong(e->get(), gensym("cache"), cache);
                    e->set(std::string(text));
                }
                // With caching on, the second call meets whatever the first left in the nodes.
                for (int call = 0; call < 2; call++) {
                    for (kvd_matrix *m : {a, b, reg}) randomise(m, gen);
                    ConsoleCapture con;
                    EXPECT_EQ(calculate(planned, inputs.get(), got), KVD_ERR_NONE);
                    const auto planned_texts = con.texts();
                    // Leaves only the reference's messages for the comparison.
                    con.clear();
                    node_by_node(reference.get(), inputs.get(), want);
                    EXPECT_EQ(planned_texts, con.texts()) << s.what << ": " << text;
                    // Comparing bytes makes 0.0 and -0.0 different and lets a NaN match its own
                    // bit pattern, which comparing numbers would not.
                    ASSERT_EQ(cell_bytes(got), cell_bytes(want))
                        << s.what << ", cache " << cache << ", call " << call << ": " << text;
                }
                // The name is given up before the Freer releases the matrix at the end of the loop
                // body.
                kvd_object_unregister(reg);
            }
        }
    }
}

}  // namespace
