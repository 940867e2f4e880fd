// "op": the operand forms (constants, matrices, names of registered matrices, the matrix itself)
// for one- and two-operand operators, and the errors.
#include "matrix_cells_support.h"

using namespace matrixtest;

namespace {

// A registered float32 matrix of 3 x 2 and 2 planes whose every cell holds the given values.
class Named {
  public:
    // The cells are filled before the name is registered, so whoever finds the matrix by name sees
    // its final values.
    Named(const char *name, float p0, float p1, const char *type = "float32")
        : m_(new_matrix(type, 2, {3, 2})) {
        send(m_, "setall", {F(p0), F(p1)});
        kvd_object_register(m_, S(name));
    }
    // The name goes first: freeing the matrix while it is still registered would leave a name that
    // leads to freed memory.
    ~Named() {
        kvd_object_unregister(m_);
        kvd_object_free(m_);
    }
    // A copy would unregister and free the same matrix a second time.
    Named(const Named &) = delete;
    Named &operator=(const Named &) = delete;
    // The pointer is lent and ends with this object; callers must not free it.
    kvd_matrix *get() const { return m_; }

  private:
    kvd_matrix *m_;
};

// Compares the planes listed and ignores further ones. It loops over two extents, so it is meant
// for matrices of two dimensions. A failed ASSERT leaves this helper but not the test that called
// it.
template <class T> void expect_every_cell(kvd_matrix *m, std::vector<T> planes) {
    for (long y = 0; y < m->info.dim[1]; y++)
        for (long x = 0; x < m->info.dim[0]; x++)
            for (size_t p = 0; p < planes.size(); p++)
                ASSERT_EQ(get<T>(m, {x, y}, long(p)), planes[p]) << "cell " << x << " " << y << " plane " << p;
}

// One constant goes to all four planes, several go to one plane each. From 1 2 3 4, adding 254
// gives 255, then 256 and more, held at 255; "-m" with 2 gives -1 in plane 0, which wraps to 255;
// "!-" with 10 gives 10 - 1 = 9.
TEST_F(MatrixTest, OpWithConstantsOnACharMatrix) {
    struct {
        std::vector<zav_atom> atoms;
        std::vector<uint8_t> planes;
    } cases[] = {
        {{Y("+"), L(10)}, {11, 12, 13, 14}},
        {{Y("+"), L(1), L(2), L(3), L(4)}, {2, 4, 6, 8}},
        {{Y("+"), L(1), L(2)}, {2, 4, 3, 4}},       // planes without a constant add 0
        {{Y("+"), L(254)}, {255, 255, 255, 255}},   // char "+" saturates
        {{Y("-m"), L(2)}, {255, 0, 1, 2}},          // "-m" wraps
        {{Y("!-"), L(10)}, {9, 8, 7, 6}},           // the constant minus the matrix
        {{Y("pass")}, {1, 2, 3, 4}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(atom_getsym(&c.atoms[0])->s_name);
        // "op" writes its result into the matrix that receives it, so a new one is made for each
        // case.
        kvd_matrix *m = new_matrix("char", 4, {4, 3});
        ASSERT_NE(m, nullptr);
        Freer f{m};
        send(m, "setall", {L(1), L(2), L(3), L(4)});
        EXPECT_EQ(send(m, "op", c.atoms), 0);
        expect_every_cell<uint8_t>(m, c.planes);
    }
}

// With A = (6, -8), B = (2, 0.5) and the matrix M = (3, 1), two operands replace M on both sides:
// A - B = (4, -8.5). One operand takes the right side: M - A = (-3, 9). Constants after an operand
// form the right side: A * (3, 0.5) = (18, -4).
TEST_F(MatrixTest, OpOperandForms) {
    // Both stay registered until the test ends, which lets the table name them as symbols or pass
    // the pointers.
    Named a("mtest_op_A", 6, -8), b("mtest_op_B", 2, 0.5f);
    struct {
        const char *what;
        std::vector<zav_atom> atoms;
        std::vector<float> planes;  // the matrix, 3 and 1 before (-3 and 1 where marked), afterwards
        // Starts plane 0 at -3, so that "abs" has something to change.
        bool negative = false;
    } cases[] = {
        {"two matrices by name", {Y("*"), Y("mtest_op_A"), Y("mtest_op_B")}, {12, -4}},
        {"two matrices as objects", {Y("-"), O(a.get()), O(b.get())}, {4, -8.5f}},
        {"one operand: matrix and operand", {Y("-"), Y("mtest_op_A")}, {-3, 9}},
        {"operand and constants", {Y("*"), Y("mtest_op_A"), L(3), F(0.5)}, {18, -4}},
        {"only the name: the matrix with itself", {Y("*")}, {9, 1}},
        {"a name nobody holds stands for the matrix", {Y("+"), Y("mtest_nobody_here")}, {6, 2}},
        {"a third operand is not read", {Y("+"), Y("mtest_op_A"), Y("mtest_op_B"), Y("mtest_op_A")}, {8, -7.5f}},
        {"one-operand operator on the matrix", {Y("abs")}, {3, 1}, true},
        {"one-operand operator on a constant", {Y("abs"), L(-3)}, {3, 3}},
        {"one-operand operator on a matrix", {Y("abs"), Y("mtest_op_A")}, {6, 8}},
        {"one-operand operator ignores an operand before constants",
         {Y("abs"), Y("mtest_op_A"), F(-2.5)},
         {2.5f, 2.5f}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        kvd_matrix *m = new_matrix("float32", 2, {3, 2});
        ASSERT_NE(m, nullptr);
        Freer f{m};
        send(m, "setall", {F(c.negative ? -3 : 3), F(1)});
        EXPECT_EQ(send(m, "op", c.atoms), 0);
        expect_every_cell<float>(m, c.planes);
    }
    // The operands are only read.
    expect_every_cell<float>(a.get(), {6, -8});
    expect_every_cell<float>(b.get(), {2, 0.5f});
}

TEST_F(MatrixTest, OpTemporaryTakesTheOperandsShape) {
    // "op - A 1": the constants have A's shape (a smaller region), so only A's cells are computed.
    Named a("mtest_op_small", 5, 5);
    kvd_matrix *m = new_matrix("float32", 2, {6, 4});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    send(m, "setall", {F(-1)});
    EXPECT_EQ(send(m, "op", {Y("-"), Y("mtest_op_small"), L(1)}), 0);
    // Inside the 3 x 2 corner 5 - 1 gives 4. The starting value -1 differs from that result, so a
    // cell computed outside the corner would show.
    for (long y = 0; y < 4; y++)
        for (long x = 0; x < 6; x++) ASSERT_EQ(get<float>(m, {x, y}, 1), x < 3 && y < 2 ? 4.0f : -1.0f);
}

// An unknown operator is reported on the console alone: the answer is still 0, so a caller cannot
// tell from the code that nothing was done.
TEST_F(MatrixTest, OpWithAnUnknownOperatorPostsAndLeavesTheMatrix) {
    kvd_matrix *m = new_matrix("char", 4, {3, 3});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    send(m, "setall", {L(5)});
    Console con;
    EXPECT_EQ(send(m, "op", {Y("frobnicate"), L(3)}), 0);
    // The whole list is compared, so a second line would fail too.
    EXPECT_EQ(con.lines(), std::vector<std::string>{"kvd_op: no operator frobnicate"});
    expect_every_cell<uint8_t>(m, {5, 5, 5, 5});
}

// The operands are checked before a cell is written, which is why the matrix still holds 5 after
// each error.
TEST_F(MatrixTest, OpErrors) {
    kvd_matrix *m = new_matrix("char", 4, {3, 3});
    ASSERT_NE(m, nullptr);
    Freer f{m};
    send(m, "setall", {L(5)});
    // Differs from the char matrix in type, plane count and extents alike; the type is the
    // mismatch reported.
    Named fl("mtest_op_float", 1, 1);
    // A name that leads to an object of another class is an error, unlike a name nobody holds,
    // which stands for the matrix itself.
    auto *other = static_cast<kvd_object_header *>(kvd_object_new(S("kvd_op")));  // no matrix
    ASSERT_NE(other, nullptr);
    Freer fo{other};
    kvd_object_register(other, S("mtest_op_not_a_matrix"));
    struct {
        const char *what;
        std::vector<zav_atom> atoms;
        kvd_err result;
    } cases[] = {
        {"an object that is no matrix", {Y("+"), O(other)}, KVD_ERR_GENERIC},
        {"a name held by no matrix", {Y("*"), Y("mtest_op_not_a_matrix"), O(m)}, KVD_ERR_GENERIC},
        {"types differ", {Y("+"), Y("mtest_op_float")}, KVD_ERR_MISMATCH_TYPE},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(send(m, "op", c.atoms), c.result);
        expect_every_cell<uint8_t>(m, {5, 5, 5, 5});
    }
    // The name is given up here because the Freer frees the object at the end of the test.
    kvd_object_unregister(other);
    EXPECT_EQ(kvd_matrix_op(nullptr, S("op"), 0, nullptr), KVD_ERR_INVALID_PTR);
}

}  // namespace
