// Library objects in Lua: attributes, method calls and their results, argument checks, and
// objects freed behind Lua's back.
#include <lauxlib.h>

#include <thread>

#include "kvd_attr.h"
#include "kvd_object.h"
#include "kvd_zav_attr.h"
#include "lua/lua_support.h"

namespace kvdlua {
namespace {

// Gives each case a fixture as the global "o" that Lua does not own. A case may free it early, in
// which case it should set the member to null or leave a pointer that object_valid rejects.
class Objects : public LuaTest {
  protected:
    void SetUp() override {
        LuaTest::SetUp();
        o = new_fixture("fixture");
        kvd_lua_push(L, o, 0);
        lua_setglobal(L, "o");
    }
    void TearDown() override {
        // The state closes first, so its userdata are finalized while o still exists.
        LuaTest::TearDown();
        if (o && object_valid(o)) kvd_object_free(o);
    }
    void *o = nullptr;
};

TEST_F(Objects, AttributesReadAsNilNumberOrTable) {
    ok("assert(o.empty == nil)");
    ok("assert(o.value == 1.5)");
    ok("local d = o.dim assert(type(d) == 'table' and #d == 2 and d[1] == 4 and d[2] == 3)");
    ok("o.dim = {320, 240} o.value = 2");
    auto *x = static_cast<Fixture *>(o);
    EXPECT_EQ(x->dimcount, 2);
    EXPECT_EQ(x->dim[0], 320);
    EXPECT_EQ(x->dim[1], 240);
    EXPECT_EQ(x->value, 2.0);
    // A table gives at most its first 64 elements.
    ok("local t = {} for i = 1, 70 do t[i] = i end o.dim = t");
    // Two limits apply in turn: the bridge takes 64 of the 70 elements, and the attribute's
    // capacity keeps 32 of those.
    EXPECT_EQ(x->dimcount, 32);
    EXPECT_EQ(x->dim[31], 32);
}

TEST_F(Objects, MissingAttributesAndBadKeysRaise) {
    EXPECT_EQ(fails("return o.nosuch"), "invalid attribute nosuch");
    EXPECT_EQ(fails("o.nosuch = 1"), "invalid attribute nosuch");
    // A key that is not a string is reported by its type, not its value, for reading and writing
    // alike.
    EXPECT_EQ(fails("return o[5]"), "invalid attribute number");
    EXPECT_EQ(fails("o[true] = 1"), "invalid attribute boolean");
}

TEST_F(Objects, AttrReadsAndSetsByRegisteredName) {
    ASSERT_EQ(kvd_object_register(o, gensym("named")), o);
    // Two arguments read the attribute and a third one sets it.
    ok("assert(kvd.attr('named', 'value') == 1.5) kvd.attr('named', 'value', 7) assert(o.value == 7)");
    EXPECT_EQ(fails("kvd.attr('nosuch', 'value')"), "kvd.attr: unable to find object nosuch");
    EXPECT_EQ(fails("kvd.attr('named', 'nosuch')"), "invalid attribute nosuch");
}

TEST_F(Objects, AttributeFunctionsTakeObjectAndName) {
    // Made global as plain functions, so they are reached without the metatable and must check
    // their own arguments.
    lua_pushcfunction(L, kvd_lua_get_attribute);
    lua_setglobal(L, "get");
    lua_pushcfunction(L, kvd_lua_set_attribute);
    lua_setglobal(L, "set");
    ok("set(o, 'value', 3) assert(get(o, 'value') == 3)");
    EXPECT_NE(fails("get(o, 5)").find("bad argument #2"), std::string::npos);
}

TEST_F(Objects, MethodResults) {
    ok("local a, b, c = o:three() assert(a == 1 and b == 2.5 and c == 'x')");
    ok("assert(select('#', o:three()) == 3)");
    ok("assert(select('#', o:none()) == 0)");
    // A C function is only promised 20 free stack slots, so 100 results need the bridge to grow
    // the stack. select(100, ...) checks that the last value arrived as well.
    ok("assert(select('#', o:many(100)) == 100) assert(select(100, o:many(100)) == 100)");
    ok("assert(o:secret() == 'secret')");
    // An object result is a userdata the bridge does not own.
    ok("c = o:child() assert(type(c) == 'userdata') assert(tostring(c):find('^kvd_other: '))");
    ok("c = nil");
    // With c cleared nothing in Lua refers to the child, yet it must live on because the fixture
    // still owns it.
    collect();
    EXPECT_TRUE(object_valid(static_cast<Fixture *>(o)->child));
}

// A lone table is unpacked into the argument list. Objects are compared by their text, which
// contains the address, so the check holds even if the result is a new userdata.
TEST_F(Objects, ArgumentsComeAsAListOrOneTable) {
    ok("local a, b, c = o:echo(1, 'two', 3.5) assert(a == 1 and b == 'two' and c == 3.5)");
    ok("local a, b = o:echo({5, 6}) assert(a == 5 and b == 6)");
    // A library object becomes an object atom and comes back as a userdata of it.
    ok("local c = o:child() local back = o:echo(c) assert(tostring(back) == tostring(c))");
    // 32 arguments are the most that pass. One more raises in both forms, unlike an attribute
    // table, whose extra elements are dropped silently.
    ok("local t = {} for i = 1, 32 do t[i] = i end assert(select('#', o:echo(unpack(t))) == 32)");
    EXPECT_EQ(fails("local t = {} for i = 1, 33 do t[i] = i end o:echo(unpack(t))"), "too many arguments (33), at most 32");
    EXPECT_EQ(fails("local t = {} for i = 1, 33 do t[i] = i end o:echo(t)"), "too many arguments (33), at most 32");
}

TEST_F(Objects, ResultsBeyondTheStackRaise) {
    // The call has to fail as a whole with a Lua error and not return a shortened list.
    EXPECT_EQ(fails("o:many(100000)"), "stack overflow");
}

TEST_F(Objects, TheMethodsTableLeavesOutAttributesAndBarePrivates) {
    // The comma expression pushes o first and then yields -1 as its index, all before
    // lua_getmetatable is called.
    lua_getmetatable(L, (lua_getglobal(L, "o"), -1));
    lua_getfield(L, -1, "methods");
    for (const char *m : {"nop", "three", "echo", "secret"}) {
        lua_getfield(L, -1, m);
        EXPECT_EQ(lua_type(L, -1), LUA_TLIGHTUSERDATA) << m;
        lua_pop(L, 1);
    }
    // Each is absent for its own reason: "getdim" and "value" clash with attributes, "hidden" is
    // private without a wrapper, and "dim" is no method at all.
    for (const char *m : {"getdim", "value", "hidden", "dim"}) {
        lua_getfield(L, -1, m);
        EXPECT_TRUE(lua_isnil(L, -1)) << m;
        lua_pop(L, 1);
    }
    // The typed wrapper's entry stands for the private method.
    lua_getfield(L, -1, "secret");
    auto *c = static_cast<zav_class *>(kvd_object_class(o));
    // The entry points at the typed wrapper's own record, so a call through it uses the wrapper's
    // signature.
    EXPECT_EQ(lua_touserdata(L, -1), class_typedwrapper_get(c, gensym("secret")));
    lua_settop(L, 0);
    EXPECT_EQ(fails("return o:getdim()"), "invalid attribute getdim");
}

TEST_F(Objects, TheMethodsTableAsksTheHostBindingLayerWhetherANameIsAnAttribute) {
    // Host-side attributes of the object, named like its methods "three" and "nop": both methods
    // stay out, the others stay in.
    ASSERT_EQ(zav_kvd_object_addattr(o, kvd_attribute_new("three", gensym("long"), 0, nullptr, nullptr)), 0);
    ASSERT_EQ(zav_kvd_object_addattr(o, kvd_attribute_new("nop", gensym("long"), 0, nullptr, nullptr)), 0);
    // Builds the table afresh, because SetUp pushed o before these two attributes were added.
    kvd_lua_push_methods(L, o);
    for (const char *m : {"three", "nop"}) {
        lua_getfield(L, -1, m);
        EXPECT_TRUE(lua_isnil(L, -1)) << m;
        lua_pop(L, 1);
    }
    lua_getfield(L, -1, "echo");
    EXPECT_EQ(lua_type(L, -1), LUA_TLIGHTUSERDATA);
}

TEST_F(Objects, TheAttributesTableNamesEveryAttribute) {
    kvd_lua_push_attributes(L, o);
    for (const char *a : {"dim", "value", "empty", "name"}) {
        lua_getfield(L, -1, a);
        // The table works as a set: each attribute name maps to true.
        EXPECT_EQ(lua_toboolean(L, -1), 1) << a;
        lua_pop(L, 1);
    }
}

TEST_F(Objects, ArgumentOneMustBeAnObjectOfTheMethodsClass) {
    void *other = new_other();
    kvd_lua_push(L, other, 1);
    lua_setglobal(L, "other");
    // Covers a foreign full userdata, a light userdata holding a valid object address, two values
    // that are no userdata, and an object of a class with its own "nop". A matching method name
    // does not make up for the wrong class.
    for (const char *arg : {"io.stdout", "light", "5", "nil", "other"}) {
        lua_pushlightuserdata(L, o);
        lua_setglobal(L, "light");
        EXPECT_EQ(fails(std::string("o.nop(") + arg + ")"), "invalid Korvd object at index 1") << arg;
    }
    // The same checks guard indexing and the object functions.
    EXPECT_EQ(fails("getmetatable(o).__index(io.stdout, 'value')"), "invalid Korvd object at index 1");
    EXPECT_EQ(fails("getmetatable(o).__tostring(light)"), "invalid Korvd object at index 1");
    // The finalizer ignores a foreign userdata, while the other metamethods raise.
    ok("getmetatable(o).__gc(io.stdout)");
    lua_pushnumber(L, 1);
    lua_pushlightuserdata(L, o);
    zav_atom a;
    kvd_lua_to_atom(L, -1, &a);  // a light userdata goes to the host's conversion
    EXPECT_EQ(a.a_type, A_OBJ);
    ok("assert(io.type(io.stdout) == 'file' and io.stdout:write(''))");  // the file is left whole
}

TEST_F(Objects, FreedObjectsRaiseOnUseAndAreNotFreedAgain) {
    ok("owned = kvd.new('kvd.fixture') owned2 = owned");
    ok("c = o:child() c2 = o:child()");
    // Has to be read before o is freed, since the pointer lives inside the fixture.
    void *child = static_cast<Fixture *>(o)->child;
    // The owner frees o, on another thread; its child goes with it.
    std::thread([&] { kvd_object_free(o); }).join();
    ASSERT_FALSE(object_valid(o));
    ASSERT_FALSE(object_valid(child));
    EXPECT_EQ(fails("o:nop()"), "invalid Korvid object");
    EXPECT_EQ(fails("return o.value"), "invalid Korvid object");
    EXPECT_EQ(fails("o.value = 1"), "invalid Korvid object");
    EXPECT_EQ(fails("c:nop()"), "invalid Korvid object");
    // Printing is the exception: tostring still works on a freed object and gives its class name,
    // so error messages and dumps can show it.
    ok("assert(tostring(o):find('^kvd_fixture: '))");
    lua_getglobal(L, "o");
    EXPECT_EQ(kvd_lua_to(L, -1), nullptr);
    lua_settop(L, 0);
    lua_getglobal(L, "o");
    // kvd_lua_checkto raises where kvd_lua_to only answers null, so it has to run inside a
    // protected call.
    lua_pushcfunction(L, [](lua_State *S) {
        kvd_lua_checkto(S, 1);
        return 0;
    });
    // Moves the function below the userdata, the order lua_pcall expects.
    lua_insert(L, 1);
    ASSERT_NE(lua_pcall(L, 1, 0, 0), 0);
    EXPECT_EQ(message(lua_tostring(L, -1)), "invalid Korvid object");
    lua_settop(L, 0);
    ok("o = nil c = nil c2 = nil");
    collect();  // the cleared userdata free nothing
    // The one left is the fixture made by kvd.new; o was already counted down when the thread
    // freed it.
    EXPECT_EQ(live_fixtures(), 1);
    ok("owned = nil");
    collect();
    EXPECT_EQ(live_fixtures(), 1);  // owned2 still holds it
    ok("owned2 = nil");
    collect();
    EXPECT_EQ(live_fixtures(), 0);
    // Keeps TearDown from looking at the freed pointer.
    o = nullptr;
}

TEST_F(Objects, OwnedObjectFreedByItsFirstCollectedUserdataClearsTheOthers) {
    void *x = new_fixture();
    kvd_lua_push(L, x, 1);
    lua_setglobal(L, "first");
    ok("second = first");  // the same userdata
    // A second push gives a separate userdata, so the object now has two, while "first" and
    // "second" are one.
    kvd_lua_push(L, x, 1);
    lua_setglobal(L, "third");  // another userdata of the same object
    ok("first = nil second = nil");
    collect();
    // Ownership belongs to the object and is not counted per userdata: collecting one frees it
    // even though "third" is still in use, and "third" then raises instead of reaching freed
    // memory.
    EXPECT_FALSE(object_valid(x));
    EXPECT_EQ(fails("third:nop()"), "invalid Korvid object");
    ok("third = nil");
    collect();
}

TEST_F(Objects, ObjectsInSeveralStatesAreClearedInEach) {
    lua_State *other = new_state();
    ASSERT_EQ(run(other, "kvd = require 'kvd'"), "");
    kvd_lua_push(other, o, 0);
    lua_setglobal(other, "o");
    // No collection runs before the checks below, so the free itself must reach the userdata in
    // both states.
    kvd_object_free(o);
    EXPECT_EQ(fails("o:nop()"), "invalid Korvid object");
    EXPECT_EQ(message(run(other, "o:nop()")), "invalid Korvid object");
    lua_close(other);
    o = nullptr;
}

}  // namespace
}  // namespace kvdlua
