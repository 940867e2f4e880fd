// The set-up every functor family's classes share (functor_class.h).
#include "functor/functor_class.h"

#include "kvd_atom.h"
#include "kvd_object.h"

namespace kvd::functor {

// Builds functor classes from a spec and supplies the helpers their getters, setters and owners
// share. make_class gives up early only when no class comes back. After that a failing step does
// not stop the later ones, so a class may be registered even though an error is returned. The atom
// helpers convert between float64 values and atoms, and remake_functor replaces the object in a
// wrapper. None of them takes the functor guard itself, so code that changes a live functor must
// hold it first.
kvd_err make_class(const ClassSpec &spec) {
    void *c = kit::class_new({spec.classname, spec.mnew, spec.mfree, spec.size});
    if (!c) return KVD_ERR_OUT_OF_MEMORY;
    if (spec.cls) *spec.cls = c;
    kvd_err first = KVD_ERR_NONE;
    // Keeps the earliest error: if an attribute and the registration both fail, the attribute's
    // code is returned.
    auto keep = [&](kvd_err e) {
        if (e && !first) first = e;
    };
    for (const Attr &a : spec.attrs) {
        void *attr = a.array > 0
                         ? kit::array_attr(a.name, *a.type, a.array, a.flags, a.count, a.offset, a.get, a.set)
                         : kit::offset_attr(a.name, *a.type, a.flags, a.offset, a.get, a.set);
        keep(kit::add_attr(c, attr));
    }
    const kit::Method evals[] = {
        {"evalfixed", spec.evalfixed, {A_CANT}},
        {"evalfloat32", spec.evalfloat32, {A_CANT}},
        {"evalfloat64", spec.evalfloat64, {A_CANT}},
    };
    for (const kit::Method &m : evals)
        if (m.fn) keep(kit::add_methods(c, &m, 1));
    if (!spec.methods.empty()) keep(kit::add_methods(c, spec.methods.data(), spec.methods.size()));
    keep(kvd_functor_setup_class(c, spec.category, spec.name));
    keep(kvd_class_register(c));
    return first;
}

kvd_err get_float64_list(const double *values, long n, long *argc, zav_atom **argv) {
    if (!argc || !argv) return KVD_ERR_INVALID_PTR;
    if (!values || n < 0) n = 0;
    // A caller's array with *argc 2 and n 5 receives two values, and *argc stays 2.
    if (*argc > 0 && *argv) {
        if (*argc < n) n = *argc;
    } else if (n > 0) {
        *argv = static_cast<zav_atom *>(sysmem_newptr(long(sizeof(zav_atom)) * n));
        if (!*argv) {
            *argc = 0;
            return KVD_ERR_OUT_OF_MEMORY;
        }
    }
    for (long i = 0; i < n; i++) atom_setfloat(&(*argv)[i], values[i]);
    *argc = n;
    return KVD_ERR_NONE;
}

bool first_float(long argc, const zav_atom *argv, double *v) {
    if (argc < 1 || !argv) return false;
    *v = kvd_atom_getfloat(argv);
    return true;
}

kvd_err remake_functor(kvd_functor_wrapper *w, zav_symbol *name) {
    // The old object goes before the new one is made, so a failure cannot fall back to it.
    if (w->object) kvd_object_free(w->object);
    *w = {};
    const kvd_err e = kvd_functor_new_object_with_interface(&w->object, &w->interface, nullptr, name);
    if (e) {
        if (w->object) kvd_object_free(w->object);
        *w = {};
    }
    return e;
}

}  // namespace kvd::functor
