// Shared helpers of the runtime tests: console capture, start-up recording, a small test class.
#ifndef KVD_TEST_RUNTIME_SUPPORT_H
#define KVD_TEST_RUNTIME_SUPPORT_H

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "kvd_object.h"
#include "kvd_startup.h"
#include "support/console.h"

namespace runtimetest {

using ConsoleLine = kvdsupport::ConsoleLine;
using ConsoleCapture = kvdsupport::ConsoleCapture;

// Records the names of start-up steps for its lifetime.
class StartupRecorder {
  public:
    StartupRecorder() {
        std::lock_guard<std::mutex> g(mutex());
        steps().clear();
        kvd_startup_set_observer(&StartupRecorder::observe);
    }
    ~StartupRecorder() { kvd_startup_set_observer(nullptr); }
    std::vector<std::string> recorded() {
        std::lock_guard<std::mutex> g(mutex());
        return steps();
    }
    long count(const std::string &name) {
        long n = 0;
        for (auto &s : recorded()) n += s == name;
        return n;
    }

  private:
    static std::mutex &mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string> &steps() {
        static std::vector<std::string> v;
        return v;
    }
    static void observe(const char *name) {
        std::lock_guard<std::mutex> g(mutex());
        steps().push_back(name);
    }
};

// Start-up runs once per process: tests of the first start need a process of their own (ctest
// runs every test alone).
#define KVD_REQUIRE_FRESH_PROCESS()                                                  \
    do {                                                                             \
        if (_kvd_initialized) GTEST_SKIP() << "the library already started in this process"; \
    } while (0)

// A plain library class with no fields of its own, registered in "korvid" under `name`.
struct PlainObject {
    kvd_object_header ob;
    long value;
};

inline void *plain_class(const char *name) {
    zav_symbol *s = gensym(name);
    if (void *c = kvd_class_findbyname(s)) return c;
    static std::mutex m;
    std::lock_guard<std::mutex> g(m);
    if (void *c = kvd_class_findbyname(s)) return c;
    void *c = kvd_class_new(name, nullptr, nullptr, (long)sizeof(PlainObject), A_CANT, 0);
    if (c) kvd_class_register(c);
    return c;
}

inline void *plain_object(const char *classname) {
    void *c = plain_class(classname);
    return c ? kvd_object_alloc(c) : nullptr;
}

}  // namespace runtimetest

// Tests written before the folder's support took its name reach it as kvdtest.
namespace kvdtest = runtimetest;

#endif
