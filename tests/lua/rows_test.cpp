// Matrix rows as Lua tables: reading, writing, conversions, rows outside the matrix, and cells
// that are not packed.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "kvd_matrix.h"
#include "kvd_object.h"
#include "lua/lua_support.h"

namespace kvdlua {
namespace {

// The script made by each test keeps its wrapper in the global m, so later ok, fails and row calls
// reach the same matrix by name. A second make in a test rebinds m to a new matrix.
class Rows : public LuaTest {
  protected:
    // The wrapper made by the script as global m, and its matrix.
    void *make(const std::string &script) {
        // The return is appended to the same chunk, so a script passed here must not end in a
        // return of its own.
        EXPECT_EQ(run(L, script + " return m"), "");
        void *w = kvd_lua_to(L, -1);
        // Clearing the stack drops one reference only. The global m still holds the wrapper, so a
        // collection does not take the matrix while the test uses its pointer.
        lua_settop(L, 0);
        // This hands back the matrix behind the wrapper, which info and data then query directly,
        // without passing through Lua.
        return kvd_object_method(w, gensym("getmatrix"));
    }
    kvd_matrix_info info(void *m) {
        kvd_matrix_info in;
        kvd_object_method(m, gensym("getinfo"), &in);
        return in;
    }
    char *data(void *m) {
        char *p = nullptr;
        kvd_object_method(m, gensym("getdata"), &p);
        return p;
    }
    // The row as Lua reads it.
    std::vector<double> row(const char *expr) {
        EXPECT_EQ(run(L, std::string("return ") + expr), "") << expr;
        std::vector<double> v;
        if (!lua_istable(L, -1)) return v;
        // Lua tables count from 1, so element i of the table ends up in v[i - 1]. The pop after
        // each read keeps the table at index -1 for the next one.
        for (int i = 1; i <= int(lua_objlen(L, -1)); i++) {
            lua_rawgeti(L, -1, i);
            v.push_back(lua_tonumber(L, -1));
            lua_pop(L, 1);
        }
        lua_settop(L, 0);
        return v;
    }
};

TEST_F(Rows, ACharRowReadsAndWritesItsCellsPlaneAfterPlane) {
    void *m = make("m = kvd.matrix(2, 'char', 3, 2)");
    kvd_matrix_info in = info(m);
    char *d = data(m);
    // Rows are reached through dimstride[1], because a row may take more bytes than its 6 elements
    // (3 cells of 2 planes). Row 0 gets 0 to 5 and row 1 gets 10 to 15, so a mixed-up row or order
    // shows in the values.
    for (int r = 0; r < 2; r++)
        for (int k = 0; k < 6; k++) d[r * in.dimstride[1] + k] = char(10 * r + k);
    EXPECT_EQ(row("m[1]"), (std::vector<double>{10, 11, 12, 13, 14, 15}));
    // A numeric string is accepted as a row number, unlike other strings, which name attributes.
    EXPECT_EQ(row("m['1']"), row("m[1]"));
    EXPECT_EQ(row("m[1.9]"), row("m[1]"));  // truncated toward zero

    // The row has six elements, so the values 7 and 8 are dropped without an error.
    ok("m[1] = {1, 2, 3, 4, 5, 6, 7, 8}");
    EXPECT_EQ(row("m[1]"), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(row("m[0]"), (std::vector<double>{0, 1, 2, 3, 4, 5}));  // the other row untouched
    // A short table changes only the elements it has; the rest keep 3 to 6 from the write before.
    ok("m[1] = {90, 91}");
    EXPECT_EQ(row("m[1]"), (std::vector<double>{90, 91, 3, 4, 5, 6}));
    // 300.7 is truncated to 300 and keeps its low 8 bits, 300 - 256 = 44. In the same way -1
    // becomes 255.
    ok("m[0] = {300.7, -1}");
    EXPECT_EQ(row("m[0]"), (std::vector<double>{44, 255, 2, 3, 4, 5}));
}

TEST_F(Rows, EachTypeReadsAndWritesItsOwnElements) {
    // make returns the matrix of m only. The script also leaves f and d as globals, which the
    // later lines read by name.
    make("m = kvd.matrix(1, 'long', 2, 1) f = kvd.matrix(1, 'float32', 2) d = kvd.matrix(1, 'float64', 2)");
    ok("m[0] = {-2.9, 7.5} f[0] = {0.1, -3} d[0] = {0.1, 1e300}");
    EXPECT_EQ(row("m[0]"), (std::vector<double>{-2, 7}));
    // 0.1 is rounded to float when stored, so the value read back is double(0.1f), not 0.1.
    EXPECT_EQ(row("f[0]"), (std::vector<double>{double(0.1f), -3}));
    EXPECT_EQ(row("d[0]"), (std::vector<double>{0.1, 1e300}));
}

TEST_F(Rows, ConversionsOfValuesOutsideTheTypes) {
    const double inf = HUGE_VAL, nan = std::numeric_limits<double>::quiet_NaN();
    // value is Lua source placed inside a table constructor, so 0/0 is NaN and 1/0 is infinity.
    // Huge values and infinities end as 0 in char, at the nearest limit in long, and in float32 as
    // infinity once they pass its range. 257.9 into char is truncated to 257, whose low 8 bits are
    // 1.
    struct Case {
        const char *type;
        const char *value;
        double stored;
    } cases[] = {
        {"char", "1e20", 0},       {"char", "-1e20", 0},          {"char", "0/0", 0},
        {"char", "1/0", 0},        {"char", "-1/0", 0},           {"char", "257.9", 1},
        {"long", "1e20", 2147483647}, {"long", "-1e20", -2147483648.0}, {"long", "0/0", 0},
        {"long", "1/0", 2147483647}, {"long", "-1/0", -2147483648.0}, {"long", "-2147483648.5", -2147483648.0},
        {"float32", "1e20", double(1e20f)}, {"float32", "-1e20", double(-1e20f)}, {"float32", "1e40", inf},
        {"float32", "-1e40", -inf}, {"float32", "1/0", inf},     {"float32", "-1/0", -inf},
        {"float32", "0/0", nan},
    };
    for (const Case &c : cases) {
        make(std::string("m = kvd.matrix(1, '") + c.type + "', 1)");
        std::vector<double> got;
        {
            SCOPED_TRACE(std::string(c.type) + " " + c.value);
            ok(std::string("m[0] = {") + c.value + "}");
            got = row("m[0]");
        }
        // Stops before got[0] is read if the row came back empty.
        ASSERT_EQ(got.size(), 1u);
        // NaN is unequal to itself, so it needs its own check in place of EXPECT_EQ.
        if (std::isnan(c.stored)) EXPECT_TRUE(std::isnan(got[0])) << c.type << " " << c.value;
        else EXPECT_EQ(got[0], c.stored) << c.type << " " << c.value;
    }
}

TEST_F(Rows, RowsOutsideTheMatrixRaiseAndChangeNothing) {
    void *m = make("m = kvd.matrix(1, 'char', 4, 2) m[0] = {1, 2, 3, 4} m[1] = {5, 6, 7, 8}");
    // Rows 0 and 1 exist, so -1 and 2 lie just outside. The low 32 bits of 2^40 are all zero, so a
    // key narrowed to 32 bits before the range check would pass as row 0.
    for (const char *key : {"-1", "2", "2^40", "-2^40", "0/0", "1/0", "'2'"}) {
        std::string text;
        // The expected message uses Lua's own text for the key, because the spelling of NaN and
        // infinity can differ between platforms.
        ASSERT_EQ(run(L, std::string("return tostring(") + key + ")"), "");
        text = lua_tostring(L, -1);
        lua_settop(L, 0);
        EXPECT_EQ(fails(std::string("return m[") + key + "]"), "matrix row " + text + " out of range") << key;
        // A write that got through would leave nines in a row, which the two comparisons after the
        // loop would catch.
        EXPECT_EQ(fails(std::string("m[") + key + "] = {9, 9, 9, 9}"), "matrix row " + text + " out of range") << key;
    }
    EXPECT_EQ(row("m[0]"), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(row("m[1]"), (std::vector<double>{5, 6, 7, 8}));
    // A one-dimensional matrix has row 0 only.
    make("m = kvd.matrix(1, 'char', 4)");
    EXPECT_EQ(row("m[0]").size(), 4u);
    EXPECT_EQ(fails("return m[1]"), "matrix row 1 out of range");
    (void)m;
}

TEST_F(Rows, WritesFromValuesThatAreNoRowOfNumbers) {
    make("m = kvd.matrix(1, 'char', 3, 2) m[1] = {1, 2, 3}");
    EXPECT_EQ(fails("m[1] = 5"), "matrix row must be a table");
    EXPECT_EQ(fails("m[1] = 'abc'"), "matrix row must be a table");
    // The 7 stands before the bad element, yet the row still reads {1, 2, 3} further down. A write
    // that raises must therefore store none of its elements.
    EXPECT_EQ(fails("m[1] = {7, 'x', 9}"), "matrix row element 2 is not a number");
    // A nil in the middle is reported as element 2; it does not end the row early.
    EXPECT_EQ(fails("m[1] = {7, nil, 9}"), "matrix row element 2 is not a number");
    EXPECT_EQ(fails("m[1] = {7, 8, {}}"), "matrix row element 3 is not a number");
    EXPECT_EQ(row("m[1]"), (std::vector<double>{1, 2, 3}));
    ok("m[1] = {'0', '5', ' 7 '}");  // numeric strings read as Lua reads them
    EXPECT_EQ(row("m[1]"), (std::vector<double>{0, 5, 7}));
}

TEST_F(Rows, OtherKeysIndexAsForAnyObject) {
    make("m = kvd.matrix(2, 'char', 3, 2)");
    // A string that is no number goes to the object's attributes, for reading and for writing, so
    // the row functions must pass such keys on.
    ok("assert(m.planecount == 2) m.planecount = 1 assert(m.planecount == 1)");
    EXPECT_EQ(fails("return m.nosuch"), "invalid attribute nosuch");
    // A boolean is neither a row number nor a name, so the message carries the type of the key.
    EXPECT_EQ(fails("m[true] = 1"), "invalid attribute boolean");
}

TEST_F(Rows, BothWaysOfMakingAMatrixCarryTheRowFunctions) {
    for (const char *make_it : {"kvd.matrix(1, 'char', 2)", "kvd.new('kvd.matrix', 1, 'char', 2)"}) {
        ASSERT_EQ(run(L, std::string("return getmetatable(") + make_it + ")"), "");
        // The metatable is now at -2 with __index above it, which is why the next lookup goes
        // through -2.
        lua_getfield(L, -1, "__index");
        EXPECT_EQ(lua_tocfunction(L, -1), kvd_lua_matrix_index) << make_it;
        lua_getfield(L, -2, "__newindex");
        EXPECT_EQ(lua_tocfunction(L, -1), kvd_lua_matrix_newindex) << make_it;
        lua_settop(L, 0);
    }
    // Other classes keep the ordinary ones.
    kvd_lua_push(L, new_fixture(), 1);
    lua_getmetatable(L, -1);
    lua_getfield(L, -1, "__index");
    EXPECT_EQ(lua_tocfunction(L, -1), kvd_lua_index);
}

TEST_F(Rows, PaddedCellsOfReferencedDataNeverTouchThePadding) {
    // Two planes of char in cells 4 bytes apart, rows 16 bytes apart: bytes 2 and 3 of each cell
    // and the rest of each row are padding.
    unsigned char block[32];
    // The fill value differs from every value written below, so a stray write into the padding
    // changes a byte.
    std::memset(block, 0xEE, sizeof block);
    kvd_matrix_info in;
    kvd_matrix_info_default(&in);
    in.flags = KVD_MATRIX_DATA_REFERENCE | KVD_MATRIX_DATA_FLAGS_USE;
    in.planecount = 2;
    in.dimcount = 2;
    in.dim[0] = 3;
    in.dim[1] = 2;
    auto *x = kvd_matrix_new(&in);
    ASSERT_NE(x, nullptr);
    in.flags = KVD_MATRIX_DATA_REFERENCE;
    // Two planes use 2 of the 4 bytes of a cell, three cells use 12 of the 16 bytes of a row, and
    // two rows make the 32 bytes of block.
    in.dimstride[0] = 4;
    in.dimstride[1] = 16;
    in.size = 32;
    ASSERT_EQ(kvd_matrix_setinfo_ex(x, &in), 0);
    ASSERT_EQ(kvd_object_register(x, gensym("padded")), x);
    ok("m = kvd.matrix('padded')");  // a wrapper of the matrix registered under the name
    ASSERT_EQ(run(L, "return m[0]"), "");  // no data yet: an empty table
    EXPECT_EQ(lua_objlen(L, -1), 0u);
    lua_settop(L, 0);
    ok("m[0] = {1, 2, 3, 4, 5, 6}");  // and no write
    kvd_object_method(x, gensym("data"), block);

    ok("m[1] = {1, 2, 3, 4, 5, 6, 7, 8}");
    EXPECT_EQ(row("m[1]"), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // Row 1 as it must lie in memory: three cells of two values and two untouched bytes, then four
    // untouched bytes at the end of the row.
    const unsigned char want[16] = {1, 2, 0xEE, 0xEE, 3, 4, 0xEE, 0xEE, 5, 6, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(block + 16, want, 16), 0);
    for (int i = 0; i < 16; i++) EXPECT_EQ(block[i], 0xEE) << i;
    EXPECT_EQ(row("m[0]"), (std::vector<double>(6, 0xEE)));
    ok("m = nil");
    collect();  // the wrapper frees the matrix it held
    // x may point to freed memory here, so it is only tested for validity and not used as a
    // matrix.
    EXPECT_FALSE(object_valid(x));
}

}  // namespace
}  // namespace kvdlua
