// Fixtures of the expression tests: things that log their messages and frees.
#ifndef EXPR_SUPPORT_H
#define EXPR_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kvd_expr.h"
#include "kvd_object.h"
#include "kvd_startup.h"
#include "kvd_tree.h"
#include "support/atoms.h"
#include "support/console.h"
#include "support/matrices.h"

namespace etest {

using kvdsupport::ConsoleCapture;
using kvdsupport::Freer;
using kvdsupport::F;
using kvdsupport::L;
using kvdsupport::O;
using kvdsupport::S;
using kvdsupport::Y;

// A thing that writes "poke <id>" into the log when poked and "free <id>" when freed.
struct Thing {
    kvd_object_header ob;
    long id;
};

inline std::vector<std::string> &thing_log() {
    static std::vector<std::string> log;
    return log;
}

inline void thing_free(Thing *t) { thing_log().push_back("free " + std::to_string(t->id)); }
inline void *thing_poke(Thing *t, long extra) {
    thing_log().push_back("poke " + std::to_string(t->id) + (extra ? " " + std::to_string(extra) : ""));
    return nullptr;
}

inline void *thing_class() {
    static void *c = [] {
        initialize();
        void *k = kvd_class_new("etest_thing", nullptr, KVD_METHOD(thing_free), long(sizeof(Thing)), A_CANT, 0);
        kvd_class_addmethod(k, KVD_METHOD(thing_poke), "poke", A_CANT, 0);
        kvd_class_register(k);
        return k;
    }();
    return c;
}

inline Thing *thing(long id) {
    auto *t = static_cast<Thing *>(kvd_object_alloc(thing_class()));
    t->id = id;
    return t;
}

inline bool alive(void *o) { return object_valid(o) != 0; }

}  // namespace etest

#endif
