// Printing the stack: one line per slot, in the form of its type.
#include <cstdio>

#include "lua/lua_support.h"

namespace kvdlua {
namespace {

// Seven values of different types go on the stack, so slot 3 shows as "3 (-5)", since 3 - 7 - 1 =
// -5. The fixture is pushed owned, which leaves its freeing to lua_close in TearDown. The final
// lua_gettop checks that the dump takes away whatever it pushes.
TEST_F(LuaTest, DumpPrintsOneLinePerSlot) {
    void *o = new_fixture();
    int local = 0;
    lua_pushnil(L);
    lua_pushboolean(L, 1);
    lua_pushnumber(L, 1.5);
    lua_pushstring(L, "text");
    lua_pushlightuserdata(L, &local);
    kvd_lua_push(L, o, 1);
    lua_newtable(L);
    const void *table = lua_topointer(L, -1);
    testing::internal::CaptureStdout();
    kvd_lua_dump(L, "title");
    std::string out = testing::internal::GetCapturedStdout();
    char expect[1024];
    std::snprintf(expect, sizeof expect,
                  "DUMP lua_State (%p) title\n"
                  "1 (-7): nil\n"
                  "2 (-6): boolean (true)\n"
                  "3 (-5): number (1.500000)\n"
                  "4 (-4): string (text)\n"
                  "5 (-3): lightuserdata (%p)\n"
                  "6 (-2): kvd_fixture: %p\n"
                  "7 (-1): table (%p)\n",
                  static_cast<void *>(L), static_cast<void *>(&local), o, table);
    EXPECT_EQ(out, expect);
    EXPECT_EQ(lua_gettop(L), 7);
}

TEST_F(LuaTest, DumpPrintsTheErrorOfAFailingTostring) {
    // Level 0 keeps Lua from putting a position in front of the message, so the dumped line holds
    // just the words given to error.
    ASSERT_EQ(run(L, "tostring = function() error('no text here', 0) end"), "");
    void *o = new_fixture();
    kvd_lua_push(L, o, 1);
    testing::internal::CaptureStdout();
    kvd_lua_dump(L, "t");
    std::string out = testing::internal::GetCapturedStdout();
    // The leading newline anchors the match to the start of a line, after the title line.
    EXPECT_NE(out.find("\n1 (-1): no text here\n"), std::string::npos) << out;
    EXPECT_EQ(lua_gettop(L), 1);
}

}  // namespace
}  // namespace kvdlua
