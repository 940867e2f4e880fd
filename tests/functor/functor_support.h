// Fixture functor classes and helpers for the functor tests.
//
// A probe answers "evalfloat64" with its "value" plus the sum of the coordinates it was given,
// and notes the count it saw on the calling thread. A composite holds a probe as its "basis"
// sub-functor.
#ifndef KVD_TEST_FUNCTOR_SUPPORT_H
#define KVD_TEST_FUNCTOR_SUPPORT_H

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "functor/functor_guard.h"
#include "kvd_atom.h"
#include "kvd_attr.h"
#include "kvd_error.h"
#include "kvd_functor.h"
#include "kvd_object.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"

namespace functortest {

inline thread_local long probe_seen = -1;

struct Probe {
    kvd_object_header ob;
    double value;
    int64_t seed;
};

struct Composite {
    kvd_object_header ob;
    zav_symbol *basis;
    int64_t seed;
    void *sub;
};

inline zav_method as_method(auto *f) { return KVD_METHOD(f); }
inline kvd_attr_setter as_setter(auto *f) {
    return reinterpret_cast<kvd_attr_setter>(reinterpret_cast<void (*)(void)>(f));
}

inline double probe_eval64(Probe *x, long count, const double *c) {
    probe_seen = count;
    double v = x->value;
    for (long i = 0; i < count; i++) v += c[i];
    return v;
}

// Setters of the fixtures follow the library's rules: the guard, no atom no change.
inline kvd_err probe_set_value(Probe *x, void *, long argc, zav_atom *argv) {
    kvd::functor::SetterHold hold;
    if (!hold) return KVD_ERR_GENERIC;
    if (argc > 0) x->value = atom_getfloat(argv);
    return 0;
}
inline kvd_err probe_set_seed(Probe *x, void *, long argc, zav_atom *argv) {
    kvd::functor::SetterHold hold;
    if (!hold) return KVD_ERR_GENERIC;
    if (argc > 0) x->seed = atom_getlong(argv);
    return 0;
}

// "kvd_functor_<category>_<name with '.' as '_'>".
inline std::string class_name_of(const std::string &category, const std::string &name) {
    std::string n = "kvd_functor_" + category + "_" + name;
    for (char &ch : n)
        if (ch == '.') ch = '_';
    return n;
}

inline void add_attr(void *c, const char *name, zav_symbol *type, size_t offset, kvd_attr_setter set) {
    void *a = kvd_attr_offset_new(name, type, 0, nullptr, set, long(offset));
    ASSERT_NE(a, nullptr);
    kvd_class_addattr(c, a);
}

// Set-up fixtures add the class's methods and attributes, then complete and register it.
template <class Setup>
void *fixture_class(const std::string &category, const std::string &name, size_t size,
                    zav_method mnew, zav_method mfree, Setup setup) {
    initialize();
    const std::string cname = class_name_of(category, name);
    if (void *c = kvd_class_findbyname(gensym(cname.c_str()))) return c;
    void *c = kvd_class_new(cname.c_str(), mnew, mfree, long(size), A_CANT, 0);
    if (!c) return nullptr;
    setup(c);
    kvd_functor_setup_class(c, category.c_str(), name.c_str());
    kvd_class_register(c);
    return c;
}

// A probe class registered as <category>.<name>. Without a new function the host makes zeroed
// objects.
inline void *probe_class(const std::string &category, const std::string &name) {
    return fixture_class(category, name, sizeof(Probe), nullptr, nullptr, [](void *cls) {
        kvd_class_addmethod(cls, as_method(probe_eval64), "evalfloat64", A_CANT, 0);
        add_attr(cls, "value", _kvd_sym_float64, offsetof(Probe, value), as_setter(probe_set_value));
        add_attr(cls, "seed", _kvd_sym_long, offsetof(Probe, seed), as_setter(probe_set_seed));
    });
}

// The probe of the default fixture category, made by name.
inline Probe *new_probe(double value = 0) {
    probe_class("fixture", "probe");
    auto *x = static_cast<Probe *>(kvd_object_new(gensym("kvd_functor_fixture_probe")));
    if (x) x->value = value;
    return x;
}

inline kvd_functor_interface *interface_of(void *c) {
    return static_cast<kvd_functor_interface *>(
        class_extra_lookup(static_cast<zav_class *>(c), _kvd_sym_functor_interface));
}

inline kvd_functor_interface *interface_of_object(void *o) {
    return interface_of(kvd_object_class(o));
}

// A functor made by name with its interface, freed at scope end.
struct Made {
    void *object = nullptr;
    kvd_functor_interface *fi = nullptr;
    kvd_err err = 0;
    explicit Made(const char *name) {
        initialize();
        err = kvd_functor_new_object_with_interface(&object, &fi, nullptr, gensym(name));
    }
    ~Made() {
        if (object) kvd_object_free(object);
    }
    Made(const Made &) = delete;
    Made &operator=(const Made &) = delete;
    double f64(std::initializer_list<double> c) const { return fi->evalfloat64(object, long(c.size()), c.begin()); }
    float f32(std::initializer_list<float> c) const { return fi->evalfloat32(object, long(c.size()), c.begin()); }
    int32_t fix(std::initializer_list<int32_t> c) const { return fi->evalfixed(object, long(c.size()), c.begin()); }
};

// "setattr" (or any list message) with atoms; the status it answers.
inline kvd_err send_list(void *o, const char *msg, std::initializer_list<zav_atom> atoms) {
    zav_atom rv;
    atom_setlong(&rv, 0);
    kvd_err e = kvd_object_method_typed(o, gensym(msg), long(atoms.size()), const_cast<zav_atom *>(atoms.begin()), &rv);
    return e ? e : kvd_err(atom_getlong(&rv));
}

// An attribute set by name, as a box sets it; the setter's status.
inline kvd_err set_attr(void *o, const char *name, std::initializer_list<zav_atom> atoms) {
    zav_err e = object_attr_setvalueof(o, gensym(name), long(atoms.size()), const_cast<zav_atom *>(atoms.begin()));
    return e < 0 ? kvd_err_from_zav_err(e) : kvd_err(e);
}

// value(i) for every i of expect on 8 threads at once, each holding the guard as a calculation's
// pieces do: the number of values per thread that differ from expect.
inline std::vector<int> disagreements(const std::function<double(size_t)> &value, const std::vector<double> &expect) {
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < wrong.size(); t++)
        threads.emplace_back([&, t] {
            kvd::functor::SharedHold hold;
            for (size_t i = 0; i < expect.size(); i++) wrong[t] += value(i) != expect[i];
        });
    for (auto &t : threads) t.join();
    return wrong;
}

}  // namespace functortest

// Tests written before the folder's support took its name reach it as kvdfunctor.
namespace kvdfunctor = functortest;

#endif
