// The host's Lua framework: conversions in both directions, states made with the host allocator,
// the stack-trace handler, and typed calls of a given method entry.
#include <zav_lua.h>

#include <lauxlib.h>

#include <cmath>
#include <limits>
#include <string>

#include "core_testutil.h"

using namespace coretest;

namespace {

// Tests how Lua values and atoms convert into each other, how a state allocates and reports
// errors, and how a method entry is called with atoms. State owns one Lua state for a test, and
// to_atom_of evaluates an expression in it and leaves the stack empty. The tests that push values
// themselves address them by stack slot, so their order matters. The TypedFun tests use no Lua:
// their methods record what they receive in the global seen, and object_method_typedfun calls them
// through the entry that class_mess finds.
struct State {
    lua_State *L = zav_lua_newstate();
    // The destructor also runs when the test stops at its null check, and lua_close needs a real
    // state.
    ~State() {
        if (L) lua_close(L);
    }
};

// Prefixing "return " makes the expression a chunk whose value lands on top of the stack, at index
// -1. If the chunk fails, the error text is there instead, so the EXPECT names the expression.
zav_atom to_atom_of(lua_State *L, const char *expr) {
    std::string chunk = std::string("return ") + expr;
    EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0) << expr;
    zav_atom a;
    lua_zav_to_atom(L, -1, &a);
    lua_settop(L, 0);
    return a;
}

TEST(LuaLayer, NumbersBecomeLongsOnlyWhenIntegralWithin64Bits) {
    State s;
    ASSERT_NE(s.L, nullptr);
    // The test reads l for A_LONG and f for A_FLOAT; the other stays 0. Lua numbers here are
    // doubles: -2^63 is exactly the smallest 64-bit integer, while 2^63 is one above the largest
    // and must stay a float. -0.0 counts as integral and loses its sign.
    struct Case {
        const char *expr;
        long type;
        int64_t l;
        double f;
    } cases[] = {
        {"3", A_LONG, 3, 0},
        {"-7", A_LONG, -7, 0},
        {"-0.0", A_LONG, 0, 0},
        {"2^53", A_LONG, int64_t(1) << 53, 0},
        {"-2^63", A_LONG, std::numeric_limits<int64_t>::min(), 0},
        {"2^63", A_FLOAT, 0, 9223372036854775808.0},
        {"2.5", A_FLOAT, 0, 2.5},
        {"1/0", A_FLOAT, 0, HUGE_VAL},
    };
    for (const Case &c : cases) {
        zav_atom a = to_atom_of(s.L, c.expr);
        EXPECT_EQ(a.a_type, c.type) << c.expr;
        if (c.type == A_LONG) EXPECT_EQ(a.a_w.w_long, c.l) << c.expr;
        else EXPECT_EQ(a.a_w.w_float, c.f) << c.expr;
    }
    // Kept out of the table because NaN is unequal to itself, so EXPECT_EQ could never pass.
    zav_atom nan = to_atom_of(s.L, "0/0");
    EXPECT_EQ(nan.a_type, A_FLOAT);
    EXPECT_TRUE(std::isnan(nan.a_w.w_float));
}

TEST(LuaLayer, StringsBooleansAndTheRest) {
    State s;
    ASSERT_NE(s.L, nullptr);
    zav_atom str = to_atom_of(s.L, "'hello'");
    EXPECT_EQ(str.a_type, A_SYM);
    // Symbols are unique per text, so comparing pointers is enough.
    EXPECT_EQ(str.a_w.w_sym, gensym("hello"));
    EXPECT_EQ(to_atom_of(s.L, "true").a_w.w_long, 1);
    EXPECT_EQ(to_atom_of(s.L, "false").a_type, A_LONG);
    EXPECT_EQ(to_atom_of(s.L, "false").a_w.w_long, 0);
    // Covers nil, a table, a function, a coroutine and two full userdata; only light userdata can
    // stand for an object.
    for (const char *e : {"nil", "{}", "print", "coroutine.create(function() end)", "io.stdout", "newproxy()"})
        EXPECT_EQ(to_atom_of(s.L, e).a_type, A_NOTHING) << e;
}

TEST(LuaLayer, LightUserdataIsAnObjectOnlyWhileItLives) {
    State s;
    ASSERT_NE(s.L, nullptr);
    zav_class *c = fresh_class("lua_probe");
    void *o = object_alloc(c);
    int local = 0;
    zav_atom a;
    lua_pushlightuserdata(s.L, o);
    lua_zav_to_atom(s.L, -1, &a);
    EXPECT_EQ(a.a_type, A_OBJ);
    EXPECT_EQ(a.a_w.w_obj, o);
    EXPECT_EQ(lua_to_zav_object(s.L, -1), o);
    // A valid address that is no object, so the conversion has to look the pointer up and not just
    // test it for null. This value goes into slot 2 and the string into slot 3.
    lua_pushlightuserdata(s.L, &local);
    lua_zav_to_atom(s.L, -1, &a);
    EXPECT_EQ(a.a_type, A_NOTHING);
    EXPECT_EQ(lua_to_zav_object(s.L, -1), nullptr);
    lua_pushstring(s.L, "x");
    EXPECT_EQ(lua_to_zav_object(s.L, -1), nullptr);
    object_free(o);
    // Slot 1 still holds the address of the freed object, which must no longer count as one.
    lua_zav_to_atom(s.L, 1, &a);
    EXPECT_EQ(a.a_type, A_NOTHING);
    EXPECT_EQ(lua_to_zav_object(s.L, 1), nullptr);
}

TEST(LuaLayer, AtomsPushOneValueEach) {
    State s;
    ASSERT_NE(s.L, nullptr);
    zav_class *c = fresh_class("lua_probe");
    void *o = object_alloc(c);
    zav_atom atoms[6];
    atom_setlong(&atoms[0], -4);
    atom_setfloat(&atoms[1], 0.25);
    atom_setsym(&atoms[2], gensym("word"));
    atom_setobj(&atoms[3], o);
    atoms[4] = zav_atom{};
    atom_setobj(&atoms[5], &atoms[0]);  // no host object
    // The result is the number of values pushed. An atom that can't be converted pushes nil, so
    // six atoms fill six slots and atom i stays at slot i + 1.
    for (const zav_atom &a : atoms) EXPECT_EQ(lua_zav_push_atom(s.L, &a), 1);
    ASSERT_EQ(lua_gettop(s.L), 6);
    EXPECT_EQ(lua_tonumber(s.L, 1), -4);
    EXPECT_EQ(lua_tonumber(s.L, 2), 0.25);
    EXPECT_STREQ(lua_tostring(s.L, 3), "word");
    EXPECT_EQ(lua_type(s.L, 4), LUA_TLIGHTUSERDATA);
    EXPECT_EQ(lua_touserdata(s.L, 4), o);
    EXPECT_TRUE(lua_isnil(s.L, 5));
    EXPECT_TRUE(lua_isnil(s.L, 6));
    object_free(o);
    // The atom still carries the old pointer, and Lua must get nil, not a dangling address.
    lua_zav_push_atom(s.L, &atoms[3]);
    EXPECT_TRUE(lua_isnil(s.L, -1));
}

TEST(LuaLayer, StacktraceHandlerAddsTheTraceback) {
    State s;
    ASSERT_NE(s.L, nullptr);
    // The handler keeps the traceback function the state was made with.
    ASSERT_EQ(luaL_dostring(s.L, "debug.traceback = nil"), 0);
    // The handler goes in first, at slot 1, because the last argument of lua_pcall is the stack
    // index of its message handler.
    lua_getfield(s.L, LUA_REGISTRYINDEX, ZAV_LUA_STACKTRACE);
    ASSERT_EQ(lua_type(s.L, -1), LUA_TFUNCTION);
    ASSERT_EQ(luaL_loadstring(s.L, "local function inner() error('boom') end inner()"), 0);
    ASSERT_NE(lua_pcall(s.L, 0, 0, 1), 0);
    std::string text = lua_tostring(s.L, -1);
    // Searching backwards from position 0 can only match there, so this tests that the text starts
    // with the message.
    EXPECT_EQ(text.rfind("[string \"local function inner() error('boom') end in...\"]:1: boom\nstack traceback:", 0), 0u)
        << text;
    // The function that failed is named only if the handler runs before the stack unwinds.
    EXPECT_NE(text.find("in function 'inner'"), std::string::npos) << text;
    // A value that is not text passes unchanged.
    lua_settop(s.L, 0);
    // With the stack cleared, the handler is pushed again so that it is at slot 1 for this call
    // too.
    lua_getfield(s.L, LUA_REGISTRYINDEX, ZAV_LUA_STACKTRACE);
    ASSERT_EQ(luaL_loadstring(s.L, "error({})"), 0);
    ASSERT_NE(lua_pcall(s.L, 0, 0, 1), 0);
    EXPECT_EQ(lua_type(s.L, -1), LUA_TTABLE);
}

TEST(LuaLayer, StatesAllocateThroughTheHost) {
    // Making a state is exempt from injected failures; what it allocates afterwards is not.
    zav_test_fail_allocation(1);
    State s;
    ASSERT_NE(s.L, nullptr);
    // Still pending, so making the state did not use up the failure; the next chunk does, and the
    // count drops to 0.
    EXPECT_EQ(zav_test_fail_allocation_pending(), 1);
    EXPECT_NE(luaL_dostring(s.L, "return string.rep('a', 100)"), 0);
    EXPECT_STREQ(lua_tostring(s.L, -1), "not enough memory");
    EXPECT_EQ(zav_test_fail_allocation_pending(), 0);
    lua_settop(s.L, 0);
    // The state has to stay usable after the memory error. The type of io.write also shows that
    // the io library is loaded.
    EXPECT_EQ(luaL_dostring(s.L, "return string.rep('a', 3) .. type(io.write)"), 0);
    EXPECT_STREQ(lua_tostring(s.L, -1), "aaafunction");
}

// ---- typed calls of a given entry ----

struct Seen {
    // No call can pass -1 arguments, so an untouched record differs from a call with none.
    long argc = -1;
    zav_symbol *s = nullptr;
    int64_t l = 0;
};
Seen seen;

void *m_list(Probe *, zav_symbol *s, long argc, zav_atom *) {
    seen.s = s;
    seen.argc = argc;
    return nullptr;
}
void *m_long(Probe *, int64_t v) {
    seen.l = v;
    // The integer travels in the pointer result, and the typed call turns it into a long atom: 5
    // comes back as 6.
    return (void *)(intptr_t)(v + 1);
}
zav_err m_back(Probe *, zav_symbol *, long argc, zav_atom *, zav_atom *rv) {
    // The value goes out through rv and the error code through the return, so the test can tell
    // the two apart: two arguments give 20 and 7.
    atom_setlong(rv, argc * 10);
    return 7;
}
void *m_private(Probe *) { return nullptr; }

TEST(TypedFun, CallsTheGivenEntryAsTypedDispatchWould) {
    zav_class *c = fresh_class("typedfun");
    class_addmethod(c, ZAV_METHOD(m_list), "list", A_GIMME, 0);
    class_addmethod(c, ZAV_METHOD(m_long), "long", A_LONG, 0);
    class_addmethod(c, ZAV_METHOD(m_back), "back", A_GIMMEBACK, 0);
    class_addmethod(c, ZAV_METHOD(m_private), "private", A_CANT, 0);
    void *o = object_alloc(c);
    zav_atom args[2] = {kvdsupport::L(5), kvdsupport::L(6)};
    zav_atom rv{};

    seen = Seen{};
    // The symbol passed to the call takes precedence over the entry's name; with null, the method
    // receives its own name "list".
    EXPECT_EQ(object_method_typedfun(o, class_mess(c, gensym("list")), gensym("other"), 2, args, &rv), 0);
    EXPECT_EQ(seen.s, gensym("other"));
    EXPECT_EQ(seen.argc, 2);
    EXPECT_EQ(object_method_typedfun(o, class_mess(c, gensym("list")), nullptr, 0, nullptr, &rv), 0);
    EXPECT_EQ(seen.s, gensym("list"));

    EXPECT_EQ(object_method_typedfun(o, class_mess(c, gensym("long")), nullptr, 1, args, &rv), 0);
    EXPECT_EQ(seen.l, 5);
    EXPECT_EQ(rv.a_type, A_LONG);
    EXPECT_EQ(rv.a_w.w_long, 6);

    EXPECT_EQ(object_method_typedfun(o, class_mess(c, gensym("back")), nullptr, 2, args, &rv), 7);
    EXPECT_EQ(rv.a_w.w_long, 20);

    ConsoleCapture console;
    // A_CANT marks a method whose arguments atoms can't describe, so the call is refused with -1
    // and a console line.
    EXPECT_EQ(object_method_typedfun(o, class_mess(c, gensym("private")), nullptr, 0, nullptr, &rv), -1);
    EXPECT_TRUE(console.saw("private method \"private\" cannot be called with atoms"));

    // Refuses a missing entry, a count of 2 without atoms, and a missing object. Null atoms with
    // count 0 are fine, as the second "list" call shows.
    EXPECT_EQ(object_method_typedfun(o, nullptr, nullptr, 0, nullptr, &rv), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(object_method_typedfun(o, class_mess(c, gensym("list")), nullptr, 2, nullptr, &rv),
              ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(object_method_typedfun(nullptr, class_mess(c, gensym("list")), nullptr, 0, nullptr, &rv),
              ZAV_ERR_INVALID_PTR);
    object_free(o);
}

TEST(TypedFun, ClassNewTypeIsTheConstructorsFirstType) {
    // The last argument of fresh_class is the first type of the constructor, which class_newtype
    // must return; a null class gives 0.
    EXPECT_EQ(class_newtype(fresh_class("newtype", nullptr, nullptr, sizeof(Probe), A_GIMME)), A_GIMME);
    EXPECT_EQ(class_newtype(fresh_class("newtype", nullptr, nullptr, sizeof(Probe), A_CANT)), A_CANT);
    EXPECT_EQ(class_newtype(nullptr), 0);
}

}  // namespace
