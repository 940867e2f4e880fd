// Calculations from Lua ("matrixcalc", the slab's "method") and protected calls of Lua functions
// from native code.
#include <lauxlib.h>

#include "kvd_object.h"
#include "lua/lua_support.h"

namespace kvdlua {
namespace {

// Drives native operators from Lua scripts and Lua functions from native code, and checks what
// each side sees afterwards. The Calc tests evaluate a script expression through number() and then
// read what the recording operator received with recorded(). The Docall tests push arguments, call
// a global by name with kvd_lua_docall, and inspect the return code, the Lua stack and the
// console. Failures take two forms: some raise a Lua error, while others are posted to the console
// and returned as a code.
constexpr kvd_err kEror = 0x45524f52;

class Calc : public LuaTest {
  protected:
    void SetUp() override {
        LuaTest::SetUp();
        // The fixture classes must be registered before the script below creates a kvd.recop, and
        // the recorder is cleared so that call counts start at 0.
        register_calc_fixtures();
        recorder_reset();
        // Each matrix is reachable in two ways, as a Lua global and by its registered name, so
        // tests can pass either a or 'a'.
        ok("a = kvd.matrix('a', 1, 'char', 4) b = kvd.matrix('b', 1, 'char', 4) c = kvd.matrix('c', 1, 'char', 4)");
        ok("f = kvd.new('kvd.recop')");
    }
    void *matrix(const char *name) { return kvd_object_findregistered(gensym(name)); }
    double number(const std::string &expr) {
        EXPECT_EQ(run(L, "return " + expr), "") << expr;
        double v = lua_tonumber(L, -1);
        // The whole stack is cleared, so this cannot be used while a test keeps values on it.
        lua_settop(L, 0);
        return v;
    }
};

TEST_F(Calc, MatrixcalcHandsOneMatrixListsToTheOperator) {
    EXPECT_EQ(number("f:matrixcalc('a', 'b')"), 0);
    Recorded r = recorded();
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.inputs, std::vector<void *>{matrix("a")});
    EXPECT_EQ(r.outputs, std::vector<void *>{matrix("b")});
    // Both lists were chucked; the matrices live on.
    EXPECT_FALSE(object_valid(r.lists[0]));
    // The recorded list pointers are stale by now and serve just for the validity check.
    EXPECT_FALSE(object_valid(r.lists[1]));
    EXPECT_TRUE(object_valid(matrix("a")));
    EXPECT_TRUE(object_valid(matrix("b")));
    // Userdata and tables of them stand for their matrices.
    EXPECT_EQ(number("f:matrixcalc({a, 'b', c}, b)"), 0);
    // The record is a copy, so it has to be fetched again after each call.
    r = recorded();
    EXPECT_EQ(r.inputs, (std::vector<void *>{matrix("a"), matrix("b"), matrix("c")}));
    EXPECT_EQ(r.outputs, std::vector<void *>{matrix("b")});
}

TEST_F(Calc, MatrixcalcAnswersAndPostsTheOperatorsCode) {
    recop_answer(KVD_ERR_MISMATCH_PLANE);
    // An operator's error does not raise in Lua; it comes back as the number and is posted as
    // text.
    EXPECT_EQ(number("f:matrixcalc('a', 'b')"), double(KVD_ERR_MISMATCH_PLANE));
    EXPECT_TRUE(console.saw("kvd_recop: mismatch plane"));
    // The answer stays set until changed, so it is put back to success.
    recop_answer(0);
}

TEST_F(Calc, ElementWiseOperatorThroughMatrixcalc) {
    // The last pair tests the upper limit of char: 250 + 10 = 260 is held at 255 and does not wrap
    // to 4.
    ok("op = kvd.new('kvd.op') op.op = '+' a[0] = {1, 2, 3, 250} b[0] = {10, 20, 30, 10}");
    EXPECT_EQ(number("op:matrixcalc({'a', 'b'}, 'c')"), 0);
    ok("local r = c[0] assert(r[1] == 11 and r[2] == 22 and r[3] == 33 and r[4] == 255)");
    ok("la = kvd.matrix('la', 1, 'long', 4) lb = kvd.matrix('lb', 1, 'long', 4) "
       "fc = kvd.matrix('fc', 1, 'float32', 4)");
    // The console is emptied first so that the message found below belongs to this call.
    console.clear();
    EXPECT_EQ(number("op:matrixcalc({la, lb}, fc)"), 1297306704.0);  // 'MSTP'
    EXPECT_TRUE(console.saw("kvd_op: mismatch type"));
}

TEST_F(Calc, MatricesThatAreNoneRaiseBeforeAnyListIsMade) {
    EXPECT_EQ(fails("f:matrixcalc({5}, 'b')"), "invalid matrix type: must be a string or korvid object");
    // The first argument is valid here, so both have to be checked before a list is built from
    // either.
    EXPECT_EQ(fails("f:matrixcalc('a', {'b', 5})"), "invalid matrix type: must be a string or korvid object");
    EXPECT_EQ(fails("f:matrixcalc('a', 'nosuch')"), "invalid matrix object");
    EXPECT_EQ(fails("f:matrixcalc(io.stdout, 'b')"), "invalid matrix object");
    // An unknown name, a foreign userdata and a korvid object that is not a matrix all end in the
    // same message.
    EXPECT_EQ(fails("f:matrixcalc(f, 'b')"), "invalid matrix object");
    EXPECT_EQ(recorded().calls, 0);
    // A wrapper whose matrix was freed elsewhere.
    kvd_object_free(matrix("c"));
    EXPECT_EQ(fails("f:matrixcalc(c, 'b')"), "invalid matrix object");
    // Reading a plane through the stale wrapper goes through the same check as passing it to an
    // operator.
    EXPECT_EQ(fails("return c[0]"), "invalid matrix object");
    EXPECT_TRUE(object_valid(matrix("a")));
    EXPECT_TRUE(object_valid(matrix("b")));
}

TEST_F(Calc, AListOfAnotherTypeIsPostedAndLeftEmpty) {
    // A bad element inside a table raises, but an argument that is no list at all does not: the
    // operator still runs, with an empty input list, and its code 0 is returned.
    EXPECT_EQ(number("f:matrixcalc(true, 'b')"), 0);
    EXPECT_EQ(number("f:matrixcalc(5, 'b')"), 0);
    EXPECT_TRUE(console.saw("Invalid matrix list argument.  Must be a table, userdata or string"));
    Recorded r = recorded();
    EXPECT_TRUE(r.inputs.empty());
    EXPECT_EQ(r.outputs.size(), 1u);
}

TEST_F(Calc, MatrixcalcComesWithTheDescriptionAndRegisteredFunctionsReplaceIt) {
    // Reading matrixcalc from a matrix raises instead of giving nil, hence the pcall.
    ok("assert(f.matrixcalc) assert(not pcall(function() return a.matrixcalc end))");
    // The lambda captures nothing, so it converts to the plain C function pointer that luaL_Reg
    // needs.
    static const luaL_Reg kOwn[] = {{"matrixcalc", [](lua_State *S) {
                                         lua_pushstring(S, "own");
                                         return 1;
                                     }},
                                    {nullptr, nullptr}};
    // Registration uses the native class name kvd_recop, while scripts create the object as
    // kvd.recop. A state opened afterwards has to find the registered function in place of the
    // built-in one.
    ASSERT_EQ(kvd_lua_class_register(gensym("kvd_recop"), kOwn), 0);
    lua_State *fresh = new_state();
    ASSERT_EQ(run(fresh, "kvd = require 'kvd' assert(kvd.new('kvd.recop'):matrixcalc() == 'own')"), "");
    lua_close(fresh);
}

TEST_F(Calc, SlabMethodCompilesTheHostObjectOfItsValue) {
    void *x = new_other();
    ok("s = kvd.new('kvd.gl.slab')");
    // The host object reaches Lua wrapped in an atom and is stored as a global, so the script can
    // pass it on as a value.
    zav_atom a;
    atom_setobj(&a, x);
    lua_zav_push_atom(L, &a);
    lua_setglobal(L, "x");
    ok("s:method('compile', x)");
    EXPECT_EQ(recorded().calls, 1);
    EXPECT_EQ(recorded().compiled, x);
    // An unknown method name or one that is not a string is ignored without an error, and the call
    // count stays at 1.
    ok("s:method('other', x) s:method(5, x)");
    EXPECT_EQ(recorded().calls, 1);
    ok("assert(not pcall(function() return f.method end))");
    kvd_object_free(x);
}

// ---- protected calls from native code ----

class Docall : public LuaTest {
  protected:
    void SetUp() override {
        LuaTest::SetUp();
        o = new_fixture();
    }
    // Teardown runs in the reverse order of setup, so the object is freed while the Lua state
    // still exists.
    void TearDown() override {
        kvd_object_free(o);
        LuaTest::TearDown();
    }
    void push_args() {
        lua_pushnumber(L, 1);
        lua_pushstring(L, "two");
    }
    void *o = nullptr;
};

TEST_F(Docall, SuccessLeavesTheResults) {
    ok("function add(x, y) return x + 1, y .. '!' end");
    // This value lies under the arguments and must survive: the call may take just its own two
    // arguments off the stack.
    lua_pushstring(L, "below");
    push_args();
    EXPECT_EQ(kvd_lua_docall(o, L, gensym("add"), 2), 0);
    ASSERT_EQ(lua_gettop(L), 3);
    EXPECT_STREQ(lua_tostring(L, 1), "below");
    EXPECT_EQ(lua_tonumber(L, 2), 2);
    EXPECT_STREQ(lua_tostring(L, 3), "two!");
}

// When no function is found the arguments are not consumed, so the caller still has to remove
// them.
TEST_F(Docall, AMissingFunctionIsPostedAndTheArgumentsStay) {
    push_args();
    EXPECT_EQ(kvd_lua_docall(o, L, gensym("nosuch"), 2), kEror);
    ASSERT_EQ(lua_gettop(L), 2);
    EXPECT_STREQ(lua_tostring(L, 2), "two");
    std::vector<kvdsupport::ConsoleLine> lines = console.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "lua_call error: nosuch not found");
    EXPECT_EQ(lines[0].kind, ZAV_POST_ERROR);
}

TEST_F(Docall, ARaisingFunctionPostsTheTracebackAndLeavesTheError) {
    ok("function fail() error('broken') end");
    push_args();
    EXPECT_EQ(kvd_lua_docall(o, L, gensym("fail"), 2), kEror);
    // Unlike with a missing function, the two arguments are gone and one error value stands in
    // their place.
    ASSERT_EQ(lua_gettop(L), 1);
    std::string error = lua_tostring(L, 1);
    EXPECT_NE(error.find("broken\nstack traceback:"), std::string::npos) << error;
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_EQ(console.lines()[0].text, "lua_docall error: " + error);
}

TEST_F(Docall, WithoutAHandlerThePlainMessageIsPosted) {
    lua_pushnil(L);
    // The traceback handler is looked up in the registry under this key; without it the call still
    // has to be protected.
    lua_setfield(L, LUA_REGISTRYINDEX, "DEBUG_STACKTRACE");
    // Level 0 keeps Lua from putting the source position in front, so the message is exactly
    // "broken".
    ok("function fail() error('broken', 0) end");
    EXPECT_EQ(kvd_lua_docall(o, L, gensym("fail"), 0), kEror);
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_STREQ(lua_tostring(L, 1), "broken");
    EXPECT_TRUE(console.saw("lua_docall error: broken"));
}

// The name is absent, so looking it up runs __index, which raises. The lookup therefore has to
// happen inside the protected call; an error outside one would reach Lua's panic handler and end
// the process.
TEST_F(Docall, AGlobalsTableThatRaisesIsPostedAndTheProcessGoesOn) {
    ok("setmetatable(_G, {__index = function(t, k) error('no globals here', 0) end})");
    EXPECT_EQ(kvd_lua_docall(o, L, gensym("missing"), 0), kEror);
    EXPECT_TRUE(console.saw("lua_docall error: no globals here"));
    lua_settop(L, 0);
}

TEST_F(Docall, BadCountsAndNamesTouchNothing) {
    push_args();
    // Two values are on the stack, so a count of 3 would reach below its bottom.
    EXPECT_EQ(kvd_lua_docall(o, L, gensym("print"), 3), kEror);
    EXPECT_EQ(kvd_lua_docall(o, L, gensym("print"), -1), kEror);
    EXPECT_EQ(console.texts(), (std::vector<std::string>(2, "lua_docall error: bad argument count")));
    // A null name gives the error code without a message, so the console still holds two lines.
    EXPECT_EQ(kvd_lua_docall(o, L, nullptr, 1), kEror);
    EXPECT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(console.lines().size(), 2u);
}

}  // namespace
}  // namespace kvdlua
