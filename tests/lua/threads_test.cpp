// Two threads, each with its own states, push, collect and register functions while a third
// frees the objects they hold (run under ThreadSanitizer too).
#include <barrier>
#include <thread>

#include "kvd_object.h"
#include "lua/lua_support.h"

namespace kvdlua {
namespace {

// The scripts below spell this count out as 0, 15, so both must change together.
constexpr int kShared = 16;
constexpr int kRounds = 20;

int one(lua_State *L) {
    lua_pushnumber(L, 1);
    return 1;
}
int two(lua_State *L) {
    lua_pushnumber(L, 2);
    return 1;
}

TEST(LuaThreads, FreesOnAThirdThreadClearEveryState) {
    register_fixtures();
    void *shared[kShared];
    // The two Lua threads and the freeing thread each wait three times a round. A thread that left
    // early would block the others, so failures are counted in bad and the rounds go on.
    std::barrier sync(3);
    std::atomic<long> bad{0};

    auto lua_thread = [&](int id) {
        lua_State *L = new_state();
        run(L, "kvd = require 'kvd' held = {}");
        static const luaL_Reg kOne[] = {{"extra", one}, {nullptr, nullptr}};
        static const luaL_Reg kTwo[] = {{"extra", two}, {nullptr, nullptr}};
        for (int r = 0; r < kRounds; r++) {
            sync.arrive_and_wait();  // the shared objects exist
            if (!run(L, "for i = 0, 15 do held[i] = kvd.findregistered('s' .. i) end").empty()) bad++;
            sync.arrive_and_wait();  // the third thread starts freeing them
            // The two threads register different tables in the same round: in round 0 thread 0
            // takes kTwo and thread 1 takes kOne. Either may come last, so the script accepts 1 or
            // 2.
            kvd_lua_class_register(gensym("kvd_other"), (r + id) % 2 ? kOne : kTwo);
            lua_State *fresh = new_state();
            if (!run(fresh, "local k = require 'kvd' local o = k.findregistered('other') local v = o:extra() "
                            "assert(v == 1 or v == 2)")
                     .empty())
                bad++;
            lua_close(fresh);
            if (!run(L, "for i = 1, 20 do local x = kvd.new('kvd.fixture') local y = kvd.findregistered('other') end "
                        "collectgarbage()")
                     .empty())
                bad++;
            sync.arrive_and_wait();  // every shared object is freed
            // The wrappers in held outlive their objects, and a call through one must raise an
            // error. Emptying held lets the next round start with new wrappers.
            if (!run(L, "for i = 0, 15 do local ok, e = pcall(held[i].nop, held[i]) "
                        "assert(not ok and e:find('invalid Korvid object')) end held = {} collectgarbage()")
                     .empty())
                bad++;
        }
        lua_close(L);
    };

    // Registered before the threads start, because both look it up by name in every round; it is
    // freed after they have joined.
    void *other = new_other();
    ASSERT_EQ(kvd_object_register(other, gensym("other")), other);
    std::thread a(lua_thread, 0), b(lua_thread, 1);
    std::thread freer([&] {
        for (int r = 0; r < kRounds; r++) {
            for (int i = 0; i < kShared; i++) {
                shared[i] = new_fixture();
                kvd_object_register(shared[i], gensym(("s" + std::to_string(i)).c_str()));
            }
            sync.arrive_and_wait();
            sync.arrive_and_wait();
            // Runs while the Lua threads register methods, open states and collect garbage, which
            // is the overlap under test.
            for (void *o : shared) kvd_object_free(o);
            sync.arrive_and_wait();
        }
    });
    a.join();
    b.join();
    freer.join();
    EXPECT_EQ(bad.load(), 0);
    // Counts the shared fixtures freed here, 16 in each of 20 rounds, and also those the scripts
    // made and left to the collector.
    EXPECT_EQ(live_fixtures(), 0);
    kvd_object_free(other);
}

}  // namespace
}  // namespace kvdlua
