// Helpers for the object-half tests: console capture and a small probe class.
#ifndef CORE_TESTUTIL_H
#define CORE_TESTUTIL_H

#include <gtest/gtest.h>
#include <zav.h>

#include "support/atoms.h"
#include "support/console.h"

#include <mutex>
#include <string>
#include <vector>

namespace coretest {

using kvdsupport::S;

using Line = kvdsupport::ConsoleLine;
using ConsoleCapture = kvdsupport::ConsoleCapture;

// A plain object with a few fields; its free function counts calls.
struct Probe {
    zav_object ob;
    long value;
    void *other;
};

// Makes a fresh class with a unique name (tests run in one process and share name spaces).
inline zav_class *fresh_class(const char *stem, zav_method mnew = nullptr, zav_method mfree = nullptr,
                              long size = sizeof(Probe), long type = A_CANT) {
    static int n = 0;
    std::string name = std::string(stem) + "_" + std::to_string(++n);
    return class_new(name.c_str(), mnew, mfree, size, nullptr, type, 0);
}

}  // namespace coretest

#endif
