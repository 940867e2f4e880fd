// How a functor family sets up its classes: one ClassSpec per class, handed to make_class,
// which creates the class (kvd_class_new), adds the attributes in order, the three evaluators
// and any further methods, completes it (kvd_functor_setup_class) and registers it. A class
// initialiser is then one line:
//
//     const kvd::functor::Attr kBiasAttrs[] = {
//         {"beta", offsetof(kvd_functor_transfer_bias, beta), setter(bias_setattr_beta)},
//     };
//     kvd_err kvd_functor_transfer_bias_init(void) {
//         return kvd::functor::make_class({"kvd_functor_transfer_bias", ..., "transfer", "bias",
//                                          kBiasAttrs, evals});
//     }
#ifndef KVD_FUNCTOR_CLASS_H
#define KVD_FUNCTOR_CLASS_H

#include <cstddef>
#include <span>

#include "kvd_attr.h"
#include "functor/functor_guard.h"
#include "kvd_functor.h"
#include "kvd_symbols.h"
#include "runtime/kit_class.h"

namespace kvd::functor {

// One attribute of the object. Every functor attribute has a setter of its class; the getter is
// the attribute kind's default (the field at `offset`) unless one is given. `array` > 0 makes
// an array attribute of at most that many elements, with the 64-bit count field at `count`, or
// none when `count` is 0 (a fixed-length array).
struct Attr {
    const char *name;
    size_t offset;
    kvd_attr_setter set;
    zav_symbol *const *type = &_kvd_sym_float64;
    long array = 0;
    kvd_attr_getter get = nullptr;
    long flags = 0;
    size_t count = 0;
};

// A setter or getter whose owner argument is the class's own struct, as the attribute calls it.
template <class F> inline kvd_attr_setter setter(F *f) {
    return reinterpret_cast<kvd_attr_setter>(reinterpret_cast<void (*)(void)>(f));
}
template <class F> inline kvd_attr_getter getter(F *f) {
    return reinterpret_cast<kvd_attr_getter>(reinterpret_cast<void (*)(void)>(f));
}

struct ClassSpec {
    const char *classname;
    zav_method mnew;
    zav_method mfree;
    long size;
    const char *category;
    const char *name;  // the registered name, "euclidean.squared"
    std::span<const Attr> attrs;
    zav_method evalfixed;  // kit::method(kvd_functor_<family>_<name>_eval_fixed), ...
    zav_method evalfloat32;
    zav_method evalfloat64;
    std::span<const kit::Method> methods = {};  // added after the evaluators
    void **cls = nullptr;                        // receives the class
};

// 'OMEM' when no class could be made; otherwise the first error of the steps after it.
kvd_err make_class(const ClassSpec &spec);

// A getter's answer of n float64 values: into the caller's array when it gives one (at most its
// count), else into a new one (sysmem_newptr; none for n 0). 'OMEM' when that cannot be had.
kvd_err get_float64_list(const double *values, long n, long *argc, zav_atom **argv);

// The first atom of a setter as a float64, or false when there is none (the setter then
// changes nothing and answers 0).
bool first_float(long argc, const zav_atom *argv, double *v);

// The start of every setter: the object, the guard, a first atom. `go` says whether to go on,
// `e` is the setter's answer:
//     Setting<X> s(x, argc, argv);
//     if (!s.go) return s.e;
template <class X> struct Setting {
    kvd_err e = KVD_ERR_NONE;
    SetterHold hold;
    bool go;
    Setting(X *x, long argc, const zav_atom *argv) : go(false) {
        if (!x) e = KVD_ERR_INVALID_PTR;
        else if (!hold) e = KVD_ERR_GENERIC;
        else go = argc > 0 && argv;
    }
};

// The wrapper's object freed and the named functor made into it; on failure the wrapper is left
// empty (an object made without an interface is freed too) and the creation's error answered.
kvd_err remake_functor(kvd_functor_wrapper *w, zav_symbol *name);

}  // namespace kvd::functor

#endif
