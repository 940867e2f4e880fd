// Fixtures of the host binding tests: a journal of calls, a library class with methods of every
// deferred and coalescing type, box classes in the class and old styles, and running code on the
// scheduler thread.
#ifndef HOSTBIND_SUPPORT_H
#define HOSTBIND_SUPPORT_H

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kvd_error.h"
#include "kvd_memory.h"
#include "kvd_object.h"
#include "kvd_startup.h"
#include "kvd_zav.h"
#include "support/atoms.h"
#include "support/boxes.h"
#include "support/console.h"

namespace hbtest {

using kvdsupport::L;
using kvdsupport::S;
using kvdsupport::Y;

// ---- what the test functions heard ----

struct Heard {
    void *target;
    std::string s;
    std::vector<zav_atom> atoms;
    bool on_main;
};

struct Journal {
    std::mutex m;
    std::vector<Heard> calls;
    void add(void *target, zav_symbol *s, long argc, zav_atom *argv) {
        std::lock_guard g(m);
        calls.push_back({target, s ? s->s_name : "", std::vector<zav_atom>(argv, argv + (argv && argc > 0 ? argc : 0)),
                         systhread_ismainthread() != 0});
    }
    std::vector<Heard> take() {
        std::lock_guard g(m);
        std::vector<Heard> out;
        out.swap(calls);
        return out;
    }
    size_t size() {
        std::lock_guard g(m);
        return calls.size();
    }
};

inline Journal &journal() {
    static Journal j;
    return j;
}

// Every function of the fixtures: records the call.
inline void *note(void *target, zav_symbol *s, long argc, zav_atom *argv) {
    journal().add(target, s, argc, argv);
    return nullptr;
}

// "sel a1 a2" of a call, for comparing.
inline std::string text(const Heard &h) {
    std::string out = h.s;
    for (const zav_atom &a : h.atoms) {
        char buf[64];
        if (a.a_type == A_LONG) snprintf(buf, sizeof buf, " %lld", (long long)a.a_w.w_long);
        else if (a.a_type == A_FLOAT) snprintf(buf, sizeof buf, " %g", a.a_w.w_float);
        else snprintf(buf, sizeof buf, " %s", a.a_type == A_SYM ? a.a_w.w_sym->s_name : "?");
        out += buf;
    }
    return out;
}

inline std::vector<std::string> texts(const std::vector<Heard> &hs) {
    std::vector<std::string> out;
    for (const Heard &h : hs) out.push_back(text(h));
    return out;
}

// ---- the inner library class: "hbtest_inner", one method per deferred and coalescing type ----

struct Inner {
    kvd_object_header ob;
    long value;
};

inline void *inner_class() {
    static void *c = [] {
        initialize();
        void *k = kvd_class_new("hbtest_inner", nullptr, nullptr, long(sizeof(Inner)), A_CANT, 0);
        kvd_class_addmethod(k, KVD_METHOD(note), "ldefer", A_DEFER, 0);
        kvd_class_addmethod(k, KVD_METHOD(note), "lusurp", A_USURP, 0);
        kvd_class_addmethod(k, KVD_METHOD(note), "ldeferlow", A_DEFER_LOW, 0);
        kvd_class_addmethod(k, KVD_METHOD(note), "lusurplow", A_USURP_LOW, 0);
        kvd_class_addmethod(k, KVD_METHOD(note), "lplain", A_GIMME, 0);
        kvd_class_register(k);
        return k;
    }();
    return c;
}

inline void *inner_new() { return kvd_object_alloc(inner_class()); }

// ---- box classes ----

struct Box {
    zav_object ob;
    zav_kvd_obex *obex;
    long seen_inlet;
};

// Class style, "hbtest.box": box functions of the four types, forwarders to the inner object's
// methods of those types, and "probe", which records the inlet it came through.
inline void *box_probe(Box *x, zav_symbol *s, long argc, zav_atom *argv) {
    x->seen_inlet = zav_kvd_obex_inletnumber_get(x);
    return note(x, s, argc, argv);
}

inline void *box_free(Box *x) {
    zav_kvd_obex_free(x);
    return nullptr;
}

inline zav_class *box_class() {
    static zav_class *c = [] {
        initialize();
        zav_class *k = class_new("hbtest.box", nullptr, ZAV_METHOD(box_free), long(sizeof(Box)), nullptr, A_CANT, 0);
        zav_kvd_class_obex_setup(k, long(offsetof(Box, obex)));
        zav_kvd_class_addmethod_defer(k, ZAV_METHOD(note), "de");
        zav_kvd_class_addmethod_defer_low(k, ZAV_METHOD(note), "delow");
        zav_kvd_class_addmethod_usurp(k, ZAV_METHOD(note), "co");
        zav_kvd_class_addmethod_usurp_low(k, ZAV_METHOD(note), "colow");
        class_addmethod(k, ZAV_METHOD(box_probe), "probe", A_GIMME, 0);
        // The forwarders that wrapping gives the inner class's methods of these types.
        class_addmethod(k, ZAV_METHOD(zav_kvd_defer_method), "ldefer", A_GIMME, 0);
        class_addmethod(k, ZAV_METHOD(zav_kvd_defer_low_method), "ldeferlow", A_GIMME, 0);
        class_addmethod(k, ZAV_METHOD(zav_kvd_usurp_method), "lusurp", A_GIMME, 0);
        class_addmethod(k, ZAV_METHOD(zav_kvd_usurp_method), "lusurplow", A_GIMME, 0);
        class_addmethod(k, ZAV_METHOD(note), "lplain", A_GIMME, 0);
        class_register(S("box"), k);
        return k;
    }();
    return c;
}

// A box of hbtest.box wrapping a new hbtest_inner.
inline Box *box_new() {
    inner_class();  // its coalescing methods are read when the box is made
    auto *b = static_cast<Box *>(zav_kvd_object_alloc(box_class(), S("hbtest_inner")));
    if (b) zav_kvd_obex_kvdob_set(b, inner_new());
    return b;
}

// Frees the box and its inner object.
inline void box_delete(Box *b) {
    void *inner = zav_kvd_obex_kvdob_get(b);
    object_free(b);
    if (inner) kvd_object_free(inner);
}

// ---- threads ----

// Runs f on the scheduler thread and waits for it.
inline void on_scheduler(const std::function<void()> &f) {
    zav_run_as_scheduler(
        [](void *p) -> void * {
            (*static_cast<const std::function<void()> *>(p))();
            return nullptr;
        },
        const_cast<std::function<void()> *>(&f));
}

inline void send(void *box, const char *s, std::vector<zav_atom> atoms = {}) {
    typedmess(box, S(s), long(atoms.size()), atoms.empty() ? nullptr : atoms.data());
}

// The main queues drained and the journal cleared before each test.
class HostbindTest : public ::testing::Test {
  protected:
    void SetUp() override {
        initialize();
        zav_init_main_thread();
        zav_run_main_queue();
        journal().take();
    }
    void TearDown() override {
        zav_kvd_queuestate(0);
        zav_run_main_queue();
    }
};

}  // namespace hbtest

#endif
