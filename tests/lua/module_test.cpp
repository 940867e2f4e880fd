// The module: opening it, creating objects by dotted name, ownership and registered functions.
#include <lauxlib.h>

#include <cstdio>

#include "kvd_matrix.h"
#include "kvd_object.h"
#include "lua/lua_support.h"

namespace kvdlua {
namespace {

// index must be positive, since the key pushed here would shift a negative one. Keys must be
// strings: lua_tostring changes a number key in place, which would confuse lua_next. Sorting is
// needed because lua_next promises no order.
std::vector<std::string> sorted_keys(lua_State *L, int index) {
    std::vector<std::string> keys;
    lua_pushnil(L);
    while (lua_next(L, index)) {
        keys.push_back(lua_tostring(L, -2));
        lua_pop(L, 1);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

TEST_F(LuaTest, OpeningGivesExactlyTheFourFunctions) {
    const std::vector<std::string> four{"attr", "findregistered", "matrix", "new"};
    ok("return require 'kvd'");
    EXPECT_EQ(sorted_keys(L, 1), four);
    lua_settop(L, 0);
    // Opened under another name, as a host does with "korvid".
    lua_pushcfunction(L, luaopen_kvd);
    // The name is passed as the argument, the way require passes it to a loader; the last check
    // then finds the module under the global of that name.
    lua_pushstring(L, "korvid");
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0);
    EXPECT_EQ(sorted_keys(L, 1), four);
    ok("assert(type(korvid.new) == 'function')");
}

TEST_F(LuaTest, NewOfAnUnknownNameRaises) {
    EXPECT_EQ(fails("kvd.new('kvd.nosuch')"), "kvd.nosuch is not a valid Korvid object name");
    // A number is refused although Lua could convert it to a string, so the check is stricter than
    // luaL_checkstring.
    EXPECT_NE(fails("kvd.new(5)").find("bad argument #1 to 'new' (string expected, got number)"), std::string::npos);
}

TEST_F(LuaTest, NewLoadsTheClassThroughItsBoxAndLeavesNoBox) {
    // Holds only while no earlier test in the same process has made a "kvd.loadme" box, because
    // the first box registers the class for good.
    ASSERT_FALSE(loadme_class_loaded());
    ok("o = kvd.new('kvd.loadme', 'mine')");
    EXPECT_TRUE(loadme_class_loaded());
    EXPECT_EQ(live_boxes(), 0);
    // A word constructor gets the name argument, the empty symbol when it is no string.
    ok("assert(o.name == 'mine')");
    ok("p = kvd.new('kvd.loadme', 7)");
    ok("assert(p.name == '')");
    EXPECT_EQ(live_boxes(), 0);
}

TEST_F(LuaTest, MatrixAndNewKvdMatrixGiveOwnedWrappers) {
    for (const char *make : {"kvd.matrix(4, 'char', 320, 240)", "kvd.new('kvd.matrix', 4, 'char', 320, 240)"}) {
        lua_settop(L, 0);
        // The script keeps the matrix in a local, so after it returns the stack slot is the only
        // reference left. The values land in slots 1 to 5: userdata, text, plane count, type and
        // dimensions.
        ASSERT_EQ(run(L, std::string("local m = ") + make + " return m, tostring(m), m.planecount, m.type, m.dim"), "");
        auto *u = static_cast<kvd_lua_userdata *>(lua_touserdata(L, 1));
        ASSERT_NE(u, nullptr) << make;
        // Read out now because u points into memory that Lua owns and that goes away with the
        // collection below.
        void *w = u->object;
        EXPECT_EQ(kvd_object_classname(w), gensym("kvd_matrix_wrapper"));
        char text[64];
        std::snprintf(text, sizeof text, "kvd_matrix_wrapper: %p", w);
        EXPECT_STREQ(lua_tostring(L, 2), text);
        EXPECT_EQ(lua_tonumber(L, 3), 4);
        EXPECT_STREQ(lua_tostring(L, 4), "char");
        lua_rawgeti(L, 5, 1);
        lua_rawgeti(L, 5, 2);
        EXPECT_EQ(lua_tonumber(L, -2), 320);
        EXPECT_EQ(lua_tonumber(L, -1), 240);
        // Owned: collecting the only userdata frees the wrapper.
        lua_settop(L, 0);
        collect();
        EXPECT_FALSE(object_valid(w)) << make;
    }
}

// The two classes are fed differently: the window constructor gets every argument with the class
// name first, the render constructor a single symbol.
TEST_F(LuaTest, WindowAndRenderGetTheirConstructorArguments) {
    register_graphics_fixtures();
    ok("w = kvd.new('kvd.window', 'ctx', 3)");
    Made m = last_made();
    EXPECT_EQ(m.classname, gensym("kvd_window"));
    ASSERT_EQ(m.atoms.size(), 3u);  // argument 1 included
    EXPECT_EQ(m.atoms[0].a_w.w_sym, gensym("kvd.window"));
    EXPECT_EQ(m.atoms[1].a_w.w_sym, gensym("ctx"));
    EXPECT_EQ(m.atoms[2].a_w.w_long, 3);
    // window_new never writes the field, so the 1 is set outside the constructor.
    ok("assert(w.visible == 1)");

    ok("r = kvd.new('kvd.gl.render', 'ctx', 'ignored')");
    m = last_made();
    EXPECT_EQ(m.classname, gensym("kvd_gl_render"));
    ASSERT_EQ(m.atoms.size(), 1u);
    EXPECT_EQ(m.atoms[0].a_type, A_SYM);
    EXPECT_EQ(m.atoms[0].a_w.w_sym, gensym("ctx"));
    ok("r = kvd.new('kvd.gl.render')");
    m = last_made();
    // Leaving out the context still gives the constructor one symbol atom, not an empty list.
    ASSERT_EQ(m.atoms.size(), 1u);
    EXPECT_EQ(m.atoms[0].a_w.w_sym, gensym(""));
}

TEST_F(LuaTest, NamesOver255CharactersAreCut) {
    std::string longname(300, 'a');
    void *o = new_fixture();
    ASSERT_EQ(kvd_object_register(o, gensym(longname.substr(0, 255).c_str())), o);
    ok("assert(kvd.findregistered(string.rep('a', 300)) ~= nil)");
    // "kvd." and 300 letters make 304 characters. The cut to 255 keeps the four of the prefix,
    // with the dot turned into an underscore, and 251 letters.
    EXPECT_EQ(kvd_lua_classname(gensym(("kvd." + longname).c_str()))->s_name, "kvd_" + std::string(251, 'a'));
    kvd_object_free(o);
}

TEST_F(LuaTest, CollectionFreesObjectsFromNewButNotRegisteredOnes) {
    void *shared = new_fixture();
    ASSERT_EQ(kvd_object_register(shared, gensym("shared")), shared);
    ok("a = kvd.new('kvd.fixture') b = kvd.findregistered('shared')");
    // One from kvd.new and the shared one. Only the first belongs to Lua, so the count falls to 1
    // once both userdata are collected.
    EXPECT_EQ(live_fixtures(), 2);
    ok("a = nil b = nil");
    collect();
    EXPECT_EQ(live_fixtures(), 1);
    EXPECT_TRUE(object_valid(shared));
    // A name under which nothing is registered gives no result at all.
    ok("assert(select('#', kvd.findregistered('nobody')) == 0)");
    kvd_object_free(shared);
}

TEST_F(LuaTest, PushingOwnedThenNotOwnedLeavesItNotOwned) {
    void *o = new_fixture();
    kvd_lua_push(L, o, 1);
    kvd_lua_push(L, o, 0);
    lua_getmetatable(L, -1);
    // The metatable's "instance" table maps an object's address, as a light userdata, to whether
    // Lua owns it.
    lua_getfield(L, -1, "instance");
    lua_pushlightuserdata(L, o);
    lua_rawget(L, -2);
    // A missing entry would read as nil and also count as false, so the type is checked before the
    // value.
    EXPECT_EQ(lua_type(L, -1), LUA_TBOOLEAN);
    EXPECT_FALSE(lua_toboolean(L, -1));
    lua_settop(L, 0);
    collect();
    EXPECT_TRUE(object_valid(o));
    kvd_object_free(o);
}

TEST_F(LuaTest, NullAndFreedObjectsArePushedAsNil) {
    EXPECT_EQ(kvd_lua_push(L, nullptr, 1), nullptr);
    EXPECT_TRUE(lua_isnil(L, -1));
    void *o = new_fixture();
    kvd_object_free(o);
    EXPECT_EQ(kvd_lua_push(L, o, 0), nullptr);
    EXPECT_TRUE(lua_isnil(L, -1));
    // A refused push still leaves exactly one value, nil, so callers can count on the same stack
    // height either way.
    EXPECT_EQ(lua_gettop(L), 2);
}

int extra_hello(lua_State *L) {
    lua_pushstring(L, kvd_lua_checkto(L, 1) ? "hello" : "?");
    return 1;
}
int extra_upvalue(lua_State *L) {
    // Compares the argument with the closure's first upvalue. o.same(o) is true only if the bridge
    // stored the indexed userdata there.
    lua_pushboolean(L, lua_rawequal(L, 1, lua_upvalueindex(1)));
    return 1;
}

TEST_F(LuaTest, RegisteredFunctionsReachOnlyStatesWithoutTheMetatable) {
    void *o = new_fixture();
    // Pushing o before the registration gives this state its metatable for the class, so the new
    // functions never appear here, only in the fresh state made later.
    kvd_lua_push(L, o, 0);
    lua_setglobal(L, "o");
    static const luaL_Reg kExtra[] = {{"hello", extra_hello}, {"same", extra_upvalue}, {nullptr, nullptr}};
    ASSERT_EQ(kvd_lua_class_register(gensym("kvd_fixture"), kExtra), 0);
    // Bytes with the ending null entry included: three entries of two 8-byte pointers make 48, and
    // the two entries of kOther make 32.
    EXPECT_EQ(kvd_lua_getreg_size(kExtra), 48);
    EXPECT_NE(kvd_lua_get_class_regs(gensym("kvd_fixture")), kExtra);  // a copy
    EXPECT_EQ(fails("return o:hello()"), "invalid attribute hello");

    lua_State *fresh = new_state();
    ASSERT_EQ(run(fresh, "kvd = require 'kvd'"), "");
    kvd_lua_push(fresh, o, 0);
    lua_setglobal(fresh, "o");
    EXPECT_EQ(run(fresh, "assert(o:hello() == 'hello') assert(o.same(o))"), "");
    // Registering again replaces the list.
    static const luaL_Reg kOther[] = {{"other", extra_hello}, {nullptr, nullptr}};
    ASSERT_EQ(kvd_lua_class_register(gensym("kvd_fixture"), kOther), 0);
    EXPECT_EQ(kvd_lua_getreg_size(kvd_lua_get_class_regs(gensym("kvd_fixture"))), 32);
    lua_close(fresh);
    EXPECT_EQ(kvd_lua_class_register(nullptr, kOther), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_lua_getreg_size(nullptr), 0);
    lua_settop(L, 0);
    kvd_object_free(o);
}

}  // namespace
}  // namespace kvdlua
