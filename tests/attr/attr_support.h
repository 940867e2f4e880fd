// Fixtures for the attribute tests: atoms, attribute objects made by class name as library code
// makes them, an owner class with attributes, a box stand-in and a client that records
// notifications.
#ifndef ATTR_SUPPORT_H
#define ATTR_SUPPORT_H

#include <gtest/gtest.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kvd_attr.h"
#include "kvd_error.h"
#include "kvd_memory.h"
#include "kvd_object.h"
#include "kvd_startup.h"
#include "support/atoms.h"
#include "support/boxes.h"
#include "support/console.h"

namespace attrtest {

using kvdsupport::F;
using kvdsupport::L;
using kvdsupport::O;
using kvdsupport::S;
using kvdsupport::Y;

// Makes live attribute objects, owners, boxes and clients so that a test can drive attributes
// through messages looked up by name and watch the result. The class makers build their class
// once, in a function-local static, and the instance makers call them before creating an object.
// Values cross between test and attribute as vectors of atoms: set_values sends one, get_values
// copies out the answer and frees its array, and same_atom and text_of compare and print atoms. A
// client stores its notifications until heard counts them by message.
inline bool same_atom(const zav_atom &a, const zav_atom &b) {
    if (a.a_type != b.a_type) return false;
    switch (a.a_type) {
    case A_LONG: return a.a_w.w_long == b.a_w.w_long;
    // Plain float comparison: a NaN atom differs even from itself, while 0.0 and -0.0 count as the
    // same.
    case A_FLOAT: return a.a_w.w_float == b.a_w.w_float;
    case A_SYM: return a.a_w.w_sym == b.a_w.w_sym;
    default: return a.a_w.w_obj == b.a_w.w_obj;
    }
}

inline std::string text_of(const std::vector<zav_atom> &v) {
    std::string s;
    for (const zav_atom &a : v) {
        if (!s.empty()) s += ' ';
        switch (a.a_type) {
        case A_LONG: s += std::to_string(a.a_w.w_long); break;
        // std::to_string gives six decimals, so 0.5 prints as 0.500000 and values that differ only
        // further down print alike.
        case A_FLOAT: s += std::to_string(a.a_w.w_float); break;
        case A_SYM: s += a.a_w.w_sym ? (*a.a_w.w_sym->s_name ? a.a_w.w_sym->s_name : "<empty>") : "<null>"; break;
        default: s += "<obj>"; break;
        }
    }
    return s;
}

// The cast goes through void (*)(), the generic function type that GCC's check of function casts
// lets pass; the result suits the getter and setter parameters below.
template <class F> inline void *W(F *f) { return reinterpret_cast<void *>(reinterpret_cast<void (*)()>(f)); }
template <class F> inline zav_method M(F *f) { return reinterpret_cast<zav_method>(reinterpret_cast<void (*)()>(f)); }

// Attribute objects, made by class name.
inline void *new_attribute(const char *name, const char *type, long flags = 0, void *getter = nullptr,
                           void *setter = nullptr) {
    initialize();
    return kvd_object_new(S("kvd_attribute"), name, S(type), flags, getter, setter);
}
inline void *new_offset(const char *name, const char *type, long offset, long flags = 0, void *getter = nullptr,
                        void *setter = nullptr) {
    initialize();
    return kvd_object_new(S("kvd_attr_offset"), name, S(type), flags, getter, setter, offset);
}
inline void *new_offset_array(const char *name, const char *type, long size, long offsetcount, long offset,
                              long flags = 0) {
    initialize();
    // The two zeros stand in the getter and setter places, and flags moves ahead of them, unlike
    // the order of this helper's own parameters.
    return kvd_object_new(S("kvd_attr_offset_array"), name, S(type), size, flags, 0, 0, offsetcount, offset);
}

// The values as the host reads them: the attribute's "get" message with no array of our own.
inline std::vector<zav_atom> get_values(void *attr, void *owner) {
    long n = 0;
    zav_atom *a = nullptr;
    kvd_object_method(attr, S("get"), owner, &n, &a);
    // A null array gives an empty vector whatever n says; otherwise n atoms are copied before the
    // array is released.
    std::vector<zav_atom> v(a ? a : nullptr, a ? a + n : nullptr);
    // The array is the caller's to free, and the size is given in bytes, not in atoms.
    if (a) kvd_freebytes(a, n * long(sizeof(zav_atom)));
    return v;
}
// v is taken by value so that the attribute gets a writable array, which lives only until the call
// returns.
inline void set_values(void *attr, void *owner, std::vector<zav_atom> v) {
    kvd_object_method(attr, S("set"), owner, ZAV_W_(long(v.size())), v.data());
}

// ---- an owner class with attributes of every kind ----

struct Owner {
    kvd_object_header ob;
    int64_t l;
    double f;
    zav_symbol *s;
    int64_t arr[4];
    // The "arr" attribute is given this field's offset for its count, next to a fixed size of 4
    // cells.
    int64_t count;
    int64_t ro;
    int64_t legacy_calls;
    std::vector<zav_atom> *legacy_set;  // what the "legacy" message received
    std::vector<zav_atom> *legacy_get;  // what "getlegacy" answers
};

inline void *owner_new() {
    // The class is looked up by name, so it must be registered already; make_owner sees to that.
    auto *o = static_cast<Owner *>(kvd_object_alloc(kvd_class_findbyname(S("attrtest_owner"))));
    if (!o) return nullptr;
    // The object is raw memory from kvd_object_alloc and no C++ constructor runs, so the vectors
    // are held by pointer and made here.
    o->legacy_set = new std::vector<zav_atom>;
    o->legacy_get = new std::vector<zav_atom>;
    return o;
}
inline void owner_free(Owner *o) {
    delete o->legacy_set;
    delete o->legacy_get;
}
// The message protocol of objects without attribute objects.
inline kvd_err owner_getlegacy(Owner *o, long *argc, zav_atom **argv) {
    o->legacy_calls++;
    *argc = long(o->legacy_get->size());
    // With no values argc is 0 and argv stays as the caller set it.
    if (!*argc) return KVD_ERR_NONE;
    *argv = static_cast<zav_atom *>(kvd_getbytes(*argc * long(sizeof(zav_atom))));
    for (long i = 0; i < *argc; i++) (*argv)[i] = (*o->legacy_get)[size_t(i)];
    return KVD_ERR_NONE;
}
inline kvd_err owner_legacy(Owner *o, long argc, zav_atom *argv) {
    o->legacy_calls++;
    o->legacy_set->assign(argv, argv + argc);
    return KVD_ERR_NONE;
}

inline void *owner_class() {
    static void *c = [] {
        initialize();
        void *c = kvd_class_new("attrtest_owner", M(owner_new), M(owner_free), long(sizeof(Owner)), A_CANT, 0);
        kvd_class_addmethod(c, M(owner_getlegacy), "getlegacy", A_CANT, 0);
        kvd_class_addmethod(c, M(owner_legacy), "legacy", A_CANT, 0);
        kvd_class_addattr(c, new_offset("lval", "long", offsetof(Owner, l)));
        kvd_class_addattr(c, new_offset("fval", "float64", offsetof(Owner, f)));
        kvd_class_addattr(c, new_offset("sval", "symbol", offsetof(Owner, s)));
        kvd_class_addattr(c, new_offset_array("arr", "long", 4, offsetof(Owner, count), offsetof(Owner, arr)));
        kvd_class_addattr(c, new_offset("ro", "long", offsetof(Owner, ro), KVD_ATTR_USER_NO_SET));
        // Registered last, once the methods and attributes are on the class.
        kvd_class_register(c);
        return c;
    }();
    return c;
}
inline Owner *make_owner() {
    // Needed for its side effect: kvd_object_new finds the class by name.
    owner_class();
    return static_cast<Owner *>(kvd_object_new(S("attrtest_owner")));
}

// ---- a box of the host binding layer whose class has the attribute "lval" ----

struct Box {
    kvd_object_header ob;
    int64_t l;
    zav_kvd_obex *obex;
};
inline zav_class *box_class() {
    static zav_class *c = [] {
        zav_class *k = kvdsupport::layer_box_class<Box>("attrtest_box");
        class_addattr(k, new_offset("lval", "long", offsetof(Box, l)));
        return k;
    }();
    return c;
}
inline void *make_box() { return zav_kvd_object_alloc(box_class(), nullptr); }
inline void wrap(void *box, void *inner) { zav_kvd_obex_kvdob_set(box, inner); }
inline void unwrap(void *box) { zav_kvd_obex_kvdob_set(box, nullptr); }

// ---- a client that records what it is notified of ----

struct Client {
    kvd_object_header ob;
    std::vector<std::pair<zav_symbol *, void *>> *heard;
};
inline void *client_notify(Client *c, zav_symbol *, zav_symbol *msg, void *, void *data) {
    // Only the data pointer is kept, not what it points to, so a later check can compare it but
    // should not count on its target.
    c->heard->push_back({msg, data});
    return nullptr;
}
inline void client_free(Client *c) { delete c->heard; }
inline void *client_class() {
    static void *c = [] {
        initialize();
        // No constructor is given, so a client has to come from make_client, which sets up its
        // list by hand.
        void *c = kvd_class_new("attrtest_client", nullptr, M(client_free), long(sizeof(Client)), A_CANT, 0);
        kvd_class_addmethod(c, M(client_notify), "notify", A_CANT, 0);
        kvd_class_register(c);
        return c;
    }();
    return c;
}
inline Client *make_client(void *listen_to) {
    auto *c = static_cast<Client *>(kvd_object_alloc(client_class()));
    // Must exist before the attach, since client_notify writes through it as soon as a message
    // arrives.
    c->heard = new std::vector<std::pair<zav_symbol *, void *>>;
    object_attach_byptr(c, listen_to);
    return c;
}
inline long heard(const Client *c, const char *msg) {
    long n = 0;
    for (auto &h : *c->heard) n += h.first == S(msg);
    return n;
}

// ---- console capture ----

using Console = kvdsupport::ConsoleCapture;

}  // namespace attrtest

#endif
