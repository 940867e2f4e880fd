// Memory running out at any allocation of a script that uses the whole bridge: every run ends in
// success or a Lua error, and nothing is left behind (the ASan run checks for leaks).
#include <lauxlib.h>

#include "kvd_object.h"
#include "lua/lua_support.h"

namespace kvdlua {
namespace {

int extra(lua_State *L) {
    lua_pushboolean(L, kvd_lua_checkto(L, 1) != nullptr);
    return 1;
}

// Owned objects stay out of method results: an object pushed again not owned loses its owner.
const char *const kScript = R"(
    local kvd = require 'kvd'
    local f = kvd.new('kvd.fixture', 'made')
    local m = kvd.matrix(2, 'float32', 3, 2)
    local n = kvd.new('kvd.matrix', 1, 'char', 4)
    local s = kvd.findregistered('shared')
    assert(tostring(f) and tostring(m))
    f.dim = {1, 2, 3}
    local d = f.dim
    local v = s.value
    kvd.attr('shared', 'value', 2.5)
    local a, b, c = f:three()
    local many = {f:many(100)}
    local child = f:child()
    local echoed = {f:echo({1, 'x', child, s}, 'y')}
    local e = {f:echo(1, 2.5, 'word', s)}
    assert(f:extra())
    assert(not pcall(function() return f.nosuch end))
    assert(not pcall(f.nop, io.stdout))
    local dims = m.dim
    m[1] = {1, 2, 3, 4, 5, 6, 7}
    local row = m[1]
    assert(not pcall(function() m[1] = {1, 'x'} end))
    assert(not pcall(function() return m[5] end))
    local op = kvd.new('kvd.op')
    op.op = '+'
    local sum = kvd.matrix(2, 'float32', 3, 2)
    assert(op:matrixcalc({m, m}, sum) == 0)
    assert(not pcall(op.matrixcalc, op, {m, 5}, sum))
    collectgarbage()
    return f, m, n, s, child, row, sum
)";

TEST(LuaMemory, EveryAllocationCanFail) {
    kvdsupport::ConsoleCapture console;  // the failures' own messages
    register_fixtures();
    void *shared = new_fixture("shared");
    ASSERT_EQ(kvd_object_register(shared, gensym("shared")), shared);
    static const luaL_Reg kExtra[] = {{"extra", extra}, {nullptr, nullptr}};
    ASSERT_EQ(kvd_lua_class_register(gensym("kvd_fixture"), kExtra), 0);
    long failed = 0, passed = 0;
    for (long n = 1;; n++) {
        lua_State *L = new_state();
        ASSERT_NE(L, nullptr);
        zav_test_fail_allocation(n);
        std::string e = run(L, kScript);
        bool reached = zav_test_fail_allocation_pending() == 0;
        zav_test_fail_allocation(0);
        (e.empty() ? passed : failed)++;
        lua_close(L);
        ASSERT_EQ(live_fixtures(), 1) << "allocation " << n << ": " << e;
        ASSERT_TRUE(object_valid(shared));
        if (!reached) {
            EXPECT_EQ(e, "");
            break;
        }
        ASSERT_LT(n, 200000);
    }
    EXPECT_GT(failed, 100);
    EXPECT_GE(passed, 1);
    kvd_object_free(shared);
}

}  // namespace
}  // namespace kvdlua
