// Fixtures for wrapped boxes: a library class with attributes of every kind and methods of every
// type, box classes wrapping it in each style, and a capture of what a box sends out of its
// dumpout.
#ifndef WRAPPED_SUPPORT_H
#define WRAPPED_SUPPORT_H

#include "hostbind_support.h"

#include <cstdint>
#include <string>
#include <vector>

#include "kvd_attr.h"
#include "kvd_zav_attr.h"
#include "kvd_zav_wrap.h"

namespace hbtest {

// ---- the library class "hbtest_fixture" ----

struct Fixture {
    // The header is the first member, so a pointer to a Fixture and a pointer to its header are
    // the same address. Keep it first.
    kvd_object_header ob;
    // Count of dim elements in use: fixture_class registers its offset together with that of dim,
    // whose capacity is 32. floatcount does the same for floats, with a capacity of 8.
    int64_t dimcount;
    int64_t dim[32];
    int64_t floatcount;
    double floats[8];
    int64_t planecount;
    int64_t ro;
    int64_t hidden;
    int64_t deferred;
    zav_symbol *name;
    int64_t last_long;
};

// Takes one long, as its A_LONG registration says, and leaves it in last_long. That field has no
// attribute, so a test reads it straight from the struct.
inline void *fixture_long(Fixture *x, long v) {
    x->last_long = v;
    return nullptr;
}

// The class is built by the initialiser of a static local, so the first call registers it and
// later calls answer the same pointer.
inline void *fixture_class() {
    static void *c = [] {
        initialize();
        void *k = kvd_class_new("hbtest_fixture", nullptr, nullptr, long(sizeof(Fixture)), A_CANT, 0);
        // Both count and at are byte offsets into Fixture, the first of the live count and the
        // second of the array; size is the capacity in elements.
        auto arr = [&](const char *n, const char *type, long size, long flags, size_t count, size_t at) {
            kvd_class_addattr(k, kvd_attr_offset_array_new(n, gensym(type), size, flags, nullptr, nullptr, long(count),
                                                           long(at)));
        };
        auto one = [&](const char *n, const char *type, long flags, size_t at) {
            kvd_class_addattr(k, kvd_attr_offset_new(n, gensym(type), flags, nullptr, nullptr, long(at)));
        };
        arr("dim", "long", 32, 0, offsetof(Fixture, dimcount), offsetof(Fixture, dim));
        arr("floats", "float64", 8, 0, offsetof(Fixture, floatcount), offsetof(Fixture, floats));
        one("planecount", "long", 0, offsetof(Fixture, planecount));
        // From here the attributes differ in their flags: ro refuses only setting by the user,
        // hidden refuses getting as well, and deferred carries the deferred-set flag.
        one("ro", "long", KVD_ATTR_USER_NO_SET, offsetof(Fixture, ro));
        one("hidden", "long", KVD_ATTR_USER_NO_GET | KVD_ATTR_USER_NO_SET, offsetof(Fixture, hidden));
        one("deferred", "long", KVD_ATTR_SET_DEFER, offsetof(Fixture, deferred));
        one("name", "symbol", 0, offsetof(Fixture, name));
        kvd_class_addmethod(k, KVD_METHOD(fixture_long), "m_long", A_LONG, 0);
        // The methods from here on share the function note, so what tells them apart is the name
        // and the type code.
        kvd_class_addmethod(k, KVD_METHOD(note), "m_gimme", A_GIMME, 0);
        kvd_class_addmethod(k, KVD_METHOD(note), "m_private", A_CANT, 0);
        kvd_class_addmethod(k, KVD_METHOD(note), "m_defer", A_DEFER, 0);
        kvd_class_addmethod(k, KVD_METHOD(note), "m_usurp", A_USURP, 0);
        kvd_class_addmethod(k, KVD_METHOD(note), "m_deferlow", A_DEFER_LOW, 0);
        kvd_class_addmethod(k, KVD_METHOD(note), "m_usurplow", A_USURP_LOW, 0);
        kvd_class_register(k);
        return k;
    }();
    return c;
}

// A type-14 method answering the dims 320 240 (in "hbtest_answers", which has no attributes).
inline zav_err answers_getdim(void *, zav_symbol *, long, zav_atom *, zav_atom *rv) {
    // The answer must fit the single atom at rv, so the two numbers travel as one atomarray
    // object.
    zav_atom v[2] = {L(320), L(240)};
    atom_setobj(rv, atomarray_new(2, v));
    return ZAV_ERR_NONE;
}
// Counterpart to answers_getdim: a plain long in rv, with no object around it.
inline zav_err answers_getone(void *, zav_symbol *, long, zav_atom *, zav_atom *rv) {
    atom_setlong(rv, 7);
    return ZAV_ERR_NONE;
}

inline void *answers_class() {
    static void *c = [] {
        initialize();
        // Instances are a bare object header, since both methods ignore the object they are called
        // on.
        void *k = kvd_class_new("hbtest_answers", nullptr, nullptr, long(sizeof(kvd_object_header)), A_CANT, 0);
        kvd_class_addmethod(k, KVD_METHOD(answers_getdim), "getdim", A_GIMMEBACK, 0);
        kvd_class_addmethod(k, KVD_METHOD(answers_getone), "one", A_GIMMEBACK, 0);
        kvd_class_register(k);
        return k;
    }();
    return c;
}

// ---- wrapped boxes ----

// A box with a host-side attribute of its own: "hostval" (long).
struct WBox {
    zav_object ob;
    // wrapped_class hands the offset of this field to the class setup, so the zav_kvd_obex calls
    // work only on boxes that have it.
    zav_kvd_obex *obex;
    int64_t hostval;
};

inline void *wbox_free(WBox *x) {
    // The inner object is reached through the obex, so it is fetched before the obex is freed and
    // released after it. A box that never got an inner object skips the last step.
    void *inner = zav_kvd_obex_kvdob_get(x);
    zav_kvd_obex_free(x);
    if (inner) kvd_object_free(inner);
    return nullptr;
}

// A class-style box class named `name` wrapping kvdclass with the standard wrap and `flags`.
inline zav_class *wrapped_class(const char *name, void *kvdclass, long flags) {
    // The order matters: the obex offset is set before the wrap, and the class is registered once
    // both are in place.
    zav_class *c = class_new(name, nullptr, ZAV_METHOD(wbox_free), long(sizeof(WBox)), nullptr, A_CANT, 0);
    zav_kvd_class_obex_setup(c, long(offsetof(WBox, obex)));
    zav_kvd_class_wrap_standard(c, kvdclass, flags);
    class_register(S("box"), c);
    return c;
}

inline void *host_attr(const char *name) {
    // Makes the attribute but adds it to no class; the caller does that. The offset is valid only
    // for classes whose instances are WBox.
    return kvd_attr_offset_new(name, S("long"), 0, nullptr, nullptr, long(offsetof(WBox, hostval)));
}

// A box of the class with a new inner object of kvdclass and a dumpout.
inline WBox *wrapped_box(zav_class *c, const char *kvdclassname, bool dumpout = true) {
    auto *b = static_cast<WBox *>(zav_kvd_object_alloc(c, S(kvdclassname)));
    // The name must be that of a registered class, so call fixture_class or answers_class first.
    // The box owns the new object from here, and wbox_free releases it.
    zav_kvd_obex_kvdob_set(b, kvd_object_new(S(kvdclassname)));
    if (dumpout) zav_kvd_obex_dumpout_set(b, outlet_new(b, nullptr));
    return b;
}

// What a box sends out of its dumpout, as text ("dim 320 240").
class Dumpout {
  public:
    explicit Dumpout(void *box) : p_(zav_patcher_new()), cap_(zav_patcher_newbox(p_, "cap", "capture")) {
        // Listens to the last outlet, so the box needs its outlets, the dumpout among them, before
        // this object is made.
        zav_box_connect(box, outlet_count(box) - 1, cap_, 0);
    }
    ~Dumpout() { object_free(p_); }
    // Answers one line for each captured message and then clears the capture, so the next call
    // reports only what came later. A message without arguments is its selector alone, with no
    // trailing space.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        for (long i = 0; i < zav_capture_count(cap_); i++) {
            zav_capture_record r;
            zav_capture_get(cap_, i, &r);
            std::string line = r.selector->s_name;
            if (r.argc) {
                // Null and zero ask atom_gettext for a buffer of its own, which is freed below
                // once its text is copied into the line.
                char *t = nullptr;
                long n = 0;
                atom_gettext(r.argc, r.argv, &n, &t, ZAV_ATOM_GETTEXT_SYM_NO_QUOTE);
                line += std::string(" ") + (t ? t : "");
                if (t) sysmem_freeptr(t);
            }
            out.push_back(line);
        }
        zav_capture_clear(cap_);
        return out;
    }

  private:
    // Must stay declared before cap_: members are initialised in this order, and the capture box
    // is made inside this patcher.
    zav_patcher *p_;
    void *cap_;
};

inline std::vector<std::string> quickref(void *box) {
    zav_symbol *lines[256] = {};
    // Starting at -1 makes the result empty if the call leaves the count alone.
    long n = -1;
    zav_kvd_object_quickref(box, &n, lines);
    std::vector<std::string> out;
    for (long i = 0; i < n; i++) out.push_back(lines[i]->s_name);
    return out;
}

inline bool contains(const std::vector<std::string> &v, const std::string &s) {
    // Whole entries are compared, so "dim" is not found in a list that holds only "dim 320 240".
    for (const std::string &x : v)
        if (x == s) return true;
    return false;
}

}  // namespace hbtest

#endif
