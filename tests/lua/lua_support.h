// The Lua bridge's tests: a state per case with the module in package.preload, scripts run
// protected, and the fixture classes they drive.
#ifndef KVD_TEST_LUA_SUPPORT_H
#define KVD_TEST_LUA_SUPPORT_H

#include <gtest/gtest.h>
#include <zav_lua.h>

#include <atomic>
#include <string>
#include <vector>

#include "kvd_lua.h"
#include "support/console.h"

namespace kvdlua {

// ---- fixture classes (fixtures.cpp) ----

// kvd_fixture. Constructor: the name argument.
// Attributes: "dim" (long array, two values at first), "value" (float64), "empty" (no value),
// "name" (the constructor's name argument). Methods: "nop" (does nothing), "three" (an atom array
// of 1, 2.5 and "x"), "none" (no result atom), "child" (a library object the fixture keeps),
// "many" (an atom array of n longs 1..n), "echo" (an atom array of its arguments), "getdim" and
// "value" (messages named after attributes), "secret" (private with a typed wrapper), "hidden"
// (private without one).
struct Fixture {
    zav_object ob;
    int64_t dimcount;
    int64_t dim[32];
    double value;
    int64_t emptycount;
    int64_t empty[4];
    zav_symbol *name;
    void *child;
};
// Registers kvd_fixture, kvd_other and the box module "kvd.loadme", a box class whose first box
// registers the library class "kvd_loadme" (a word constructor keeping its name argument in the
// attribute "name"), as a host module loaded on demand would.
void register_fixtures();
bool loadme_class_loaded();
long live_fixtures();                     // fixtures made and not yet freed
long live_boxes();                        // "kvd.loadme" boxes not yet freed
void *new_fixture(const char *name = "");

// kvd_other: another class with a method "nop".
void *new_other();
// kvd_window and kvd_gl_render: list constructors that record what they were given. kvd_window
// has the long attribute "visible".
void register_graphics_fixtures();
struct Made {
    zav_symbol *classname = nullptr;
    std::vector<zav_atom> atoms;
};
Made last_made();
// kvd_recop: an operator with a matrix-operator description whose "matrix_calc" records its lists
// and answers the code set with recop_answer. kvd_gl_slab: "compile" records its argument.
void register_calc_fixtures();
struct Recorded {
    long calls = 0;
    std::vector<void *> inputs, outputs;
    void *lists[2] = {nullptr, nullptr};
    void *compiled = nullptr;
    kvd_err answer = 0;
};
Recorded recorded();
void recorder_reset();
void recop_answer(kvd_err e);

// ---- states and scripts ----

// A state from the host's state maker, with require "kvd" served from package.preload.
lua_State *new_state();

// Runs code protected; "" on success, else the error text. Results are left on the stack.
std::string run(lua_State *L, const std::string &code);
// An error text without the chunk and line in front.
std::string message(const std::string &error);

class LuaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        register_fixtures();
        L = new_state();
        ASSERT_NE(L, nullptr);
        ASSERT_EQ(run(L, "kvd = require 'kvd'"), "");
        lua_settop(L, 0);
    }
    void TearDown() override {
        if (L) lua_close(L);
    }
    // Runs code and expects it to succeed.
    void ok(const std::string &code) {
        std::string e = run(L, code);
        EXPECT_EQ(e, "") << code;
    }
    // Runs code and answers its error message, without the place Lua puts in front of it
    // ("[string \"...\"]:1: ").
    std::string fails(const std::string &code) {
        std::string e = run(L, code);
        EXPECT_NE(e, "") << code;
        return message(e);
    }
    void collect() { lua_gc(L, LUA_GCCOLLECT, 0); }

    lua_State *L = nullptr;
    kvdsupport::ConsoleCapture console;
};

}  // namespace kvdlua

#endif
