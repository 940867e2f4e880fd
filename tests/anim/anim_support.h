// Shared helpers of the transform tests: attribute access by name, a box stand-in that records
// the attributes touched on it, and node chains.
#ifndef KVD_TEST_ANIM_SUPPORT_H
#define KVD_TEST_ANIM_SUPPORT_H

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "kvd_anim.h"
#include "kvd_attr.h"
#include "kvd_object.h"
#include "kvd_quat.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"
#include "spatial/anim_node_ops.h"
#include "spatial/spatial_support.h"
#include "support/atoms.h"
#include "support/console.h"

namespace animtest {

using kvdsupport::ConsoleTexts;
using spatialtest::comps;
using spatialtest::near;

inline void start_library() { initialize(); }

inline ::testing::AssertionResult near(const std::vector<float> &got, std::vector<float> want,
                                       float tol = 1e-6f) {
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "size " << got.size();
    for (size_t i = 0; i < got.size(); ++i)
        if (!(std::fabs(got[i] - want[i]) <= tol)) {
            auto f = ::testing::AssertionFailure();
            f << "component " << i << ": got (";
            for (float x : got) f << x << ' ';
            f << ") want (";
            for (float x : want) f << x << ' ';
            return f << ")";
        }
    return ::testing::AssertionSuccess();
}

inline kvd_quat_interface *make_interface(void *owner) {
    return static_cast<kvd_quat_interface *>(
        kvd_object_new(gensym("kvd_quat_interface"), owner));
}

inline kvd_err set_floats(void *o, const char *name, std::vector<float> v) {
    return kvd_attr_setfloat_array(o, gensym(name), long(v.size()), v.data());
}
inline std::vector<float> get_floats(void *o, const char *name, long n) {
    std::vector<float> v(size_t(n), -999.0f);
    long got = kvd_attr_getfloat_array(o, gensym(name), n, v.data());
    v.resize(size_t(got < n ? got : n));
    return v;
}
inline kvd_err set_sym(void *o, const char *name, const char *s) {
    return kvd_attr_setsym(o, gensym(name), gensym(s));
}
inline kvd_err set_long(void *o, const char *name, int64_t v) {
    return kvd_attr_setlong(o, gensym(name), v);
}
inline zav_symbol *get_sym(void *o, const char *name) { return kvd_attr_getsym(o, gensym(name)); }
inline int64_t get_long(void *o, const char *name) { return kvd_attr_getlong(o, gensym(name)); }

// Sends a list message (the form of "move", "turn", "reset", ...) with float atoms.
inline void send(void *o, const char *msg, std::initializer_list<float> v = {}) {
    std::vector<zav_atom> av;
    for (float f : v) av.push_back(kvdsupport::F(f));
    kvd_object_method(o, gensym(msg), ZAV_W_(av.size()), av.empty() ? nullptr : av.data());
}

// A list message that answers atoms (the conversions): the floats of the atom array it answers,
// which is freed here.
inline std::vector<float> ask(void *o, const char *msg, std::initializer_list<float> v) {
    std::vector<zav_atom> av;
    for (float f : v) av.push_back(kvdsupport::F(f));
    zav_atom rv;
    atom_setlong(&rv, 0);
    kvd_object_method_typed(o, gensym(msg), long(av.size()), av.empty() ? nullptr : av.data(), &rv);
    std::vector<float> out;
    void *arr = atom_getobj(&rv);
    if (!arr) return out;
    long n = 0;
    zav_atom *got = nullptr;
    atomarray_getatoms(static_cast<zav_atomarray *>(arr), &n, &got);
    for (long i = 0; i < n; i++) out.push_back(float(atom_getfloat(&got[i])));
    object_free(arr);
    return out;
}

inline void update(void *o, long flag) { kvd_object_method(o, gensym("update"), ZAV_W_(flag)); }

// ---- a box stand-in ----

// A host class in "nobox" for the test objects, made once per name.
inline zav_class *test_class(const char *name, long size, const char *method = nullptr,
                             zav_method fn = nullptr) {
    zav_class *k = class_new(name, nullptr, nullptr, size, nullptr, A_CANT, 0);
    if (method) class_addmethod(k, fn, method, A_CANT, 0);
    class_register(gensym("nobox"), k);
    return k;
}

// A host object with attributes of the given names; every touch of one reaches its recorder,
// which keeps the names in order and may run a callback (patch code) for each.
class Box {
  public:
    explicit Box(const std::vector<std::string> &attrs) {
        object = object_alloc(box_class());
        recorder = static_cast<Recorder *>(object_alloc(recorder_class()));
        recorder->self = this;
        for (auto &a : attrs) object_addattr_parse(object, a.c_str(), gensym("float32"), 0, "0");
        object_attach_byptr(recorder, object);
    }
    ~Box() {
        object_free(recorder);
        object_free(object);
    }
    Box(const Box &) = delete;
    Box &operator=(const Box &) = delete;

    std::vector<std::string> touched() {
        std::lock_guard<std::mutex> g(m_);
        return touched_;
    }
    long count(const std::string &name) {
        long n = 0;
        for (auto &t : touched()) n += t == name;
        return n;
    }
    void clear() {
        std::lock_guard<std::mutex> g(m_);
        touched_.clear();
    }
    // Runs for every touch, after it was recorded.
    std::function<void(const std::string &)> on_touch;
    void *object = nullptr;

  private:
    struct Recorder {
        zav_object ob;
        Box *self;
    };
    Recorder *recorder = nullptr;
    static void *notify(Recorder *r, zav_symbol *, zav_symbol *msg, void *, void *data) {
        if (msg != gensym("attr_modified") || !data) return nullptr;
        auto *name = static_cast<zav_symbol *>(object_method(data, gensym("getname")));
        std::string n = name && name->s_name ? name->s_name : "";
        {
            std::lock_guard<std::mutex> g(r->self->m_);
            r->self->touched_.push_back(n);
        }
        if (r->self->on_touch) r->self->on_touch(n);
        return nullptr;
    }
    static zav_class *box_class() {
        static zav_class *c = test_class("animtest_box", long(sizeof(zav_object)));
        return c;
    }
    static zav_class *recorder_class() {
        static zav_class *c =
            test_class("animtest_recorder", long(sizeof(Recorder)), "notify", ZAV_METHOD(notify));
        return c;
    }
    std::mutex m_;
    std::vector<std::string> touched_;
};

// Puts o in box: what the host binding layer records when a box wraps a library object.
inline void wrap(void *o, void *box) {
    object_obex_storeflags(o, gensym("zavwrapper"), box, ZAV_OBEX_NOT_OWNED);
}

// Every attribute a node's box shows.
inline std::vector<std::string> node_box_attrs() {
    return {"worldpos", "worldquat", "worldscale", "position", "scale",     "quat",
            "rotate",   "rotatexyz", "movemode",   "turnmode", "parentpos", "parentquat",
            "parentscale", "anim"};
}

// An object of a plain library class in a box with the given attributes.
class Boxed {
  public:
    explicit Boxed(const std::string &attrs) : box(split(attrs)) {
        object = object_alloc(plain_class());
        wrap(object, box.object);
    }
    ~Boxed() { object_free(object); }
    void wrap_in(void *b) { wrap(object, b); }
    Box box;
    void *object = nullptr;

  private:
    static std::vector<std::string> split(const std::string &s) {
        std::vector<std::string> out;
        size_t i = 0;
        while (i < s.size()) {
            size_t j = s.find(' ', i);
            if (j == std::string::npos) j = s.size();
            if (j > i) out.push_back(s.substr(i, j - i));
            i = j + 1;
        }
        return out;
    }
    static zav_class *plain_class() {
        static zav_class *c = test_class("animtest_owner", long(sizeof(zav_object)));
        return c;
    }
};

// ---- nodes ----

// Nodes made by class name and named; whatever is still alive goes at the end of the test.
class Nodes {
  public:
    Nodes() { start_library(); }
    ~Nodes() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (object_valid(*it)) kvd_object_free(*it);
    }
    kvd_anim_node *make(const char *name = nullptr) {
        auto *x = static_cast<kvd_anim_node *>(kvd_object_new(gensym("kvd_anim_node")));
        EXPECT_NE(x, nullptr);
        if (!x) return nullptr;
        made_.push_back(x);
        if (name) {
            EXPECT_EQ(set_sym(x, "name", name), KVD_ERR_NONE) << name;
        }
        return x;
    }
    // child.anim := the parent's name, and the child's first update makes the link.
    static void follow(kvd_anim_node *child, const char *parent) {
        set_sym(child, "anim", parent);
        update(child, 0);
    }
    // child.anim := parent's name and the link made, as the child's next update would.
    static void link(kvd_anim_node *child, kvd_anim_node *parent) {
        set_sym(child, "anim", parent->name->s_name);
        EXPECT_EQ(anode_attach_parent(child), KVD_ERR_NONE);
    }

  private:
    std::vector<void *> made_;
};

inline long child_count(kvd_anim_node *x) {
    return linklist_getsize(static_cast<zav_linklist *>(x->children));
}
inline bool has_child(kvd_anim_node *x, void *c) {
    return linklist_objptr2index(static_cast<zav_linklist *>(x->children), c) >= 0;
}

}  // namespace animtest

#endif
