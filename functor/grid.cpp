// The functor operators' shared state and helpers (grid.h).
#include "functor/grid.h"

#include <algorithm>

#include "kvd_mop.h"
#include "kvd_object.h"
#include "kvd_symbols.h"

namespace kvd::functor::grid {

// Keeps the state an operator carries between calculations, and does the shared work of building
// operator classes and the functors they hold. A state must pass through state_init once before
// use, since that overwrites the lock handle without freeing it, and ends in state_free.
// note_output records a matrix, its type and its data pointer, which same_output later compares.
// For set-up, make_class creates the class with its attributes, while take_names and remake choose
// and replace the functor.
void state_init(kvd_functor_op_state &s) {
    s = {};
    // Without a lock the operator still computes; only concurrent callers are not held apart.
    systhread_mutex_new(&s.calc, 0);
}

void state_free(kvd_functor_op_state &s) {
    if (s.calc) systhread_mutex_free(s.calc);
    s = {};
}

bool same_output(const kvd_functor_op_state &s, void *m, const kvd_matrix_info &info, const char *data) {
    // A null last_output matches nothing, not even a null m, which is how forget_output forces a
    // mismatch.
    return s.last_output && s.last_output == m && s.last_type == info.type && s.last_data == data;
}

void note_output(kvd_functor_op_state &s, void *m, const kvd_matrix_info &info, char *data) {
    s.last_output = m;
    s.last_type = info.type;
    s.last_data = data;
}

void *list_at(void *list, long i) {
    return list ? kvd_object_method(list, _kvd_sym_getindex, i) : nullptr;
}

void prime(const kvd_functor_wrapper &w, long n) {
    if (!w.object || !w.interface) return;
    const int32_t zf[kMax] = {};
    const float z32[kMax] = {};
    const double z64[kMax] = {};
    // The evaluators are told n coordinates, so n must not exceed the kMax zeros each array holds.
    n = std::clamp<long>(n, 0, kMax);
    if (w.interface->evalfixed) w.interface->evalfixed(w.object, n, zf);
    if (w.interface->evalfloat32) w.interface->evalfloat32(w.object, n, z32);
    if (w.interface->evalfloat64) w.interface->evalfloat64(w.object, n, z64);
}

bool store_values(double *dst, long argc, const zav_atom *argv) {
    if (!argv) return false;
    const long n = std::min(argc, kMax);
    bool changed = false;
    for (long i = 0; i < n; i++) {
        const double v = atom_getfloat(&argv[i]);
        // Storing 1, 2 over 1, 3 answers true; elements past argc keep their values. A NaN
        // compares unequal even to itself, so it always counts as a change.
        changed |= dst[i] != v;
        dst[i] = v;
    }
    return changed;
}

bool same_extents(const int64_t *prev, const kvd_matrix_info &info, long n) {
    for (long i = 0; i < n; i++)
        if (prev[i] != info.dim[i]) return false;
    return true;
}

void add_attrs(void *c, std::span<const AttrRow> rows) {
    constexpr long kFlags = KVD_ATTR_GET_DEFER_LOW | KVD_ATTR_SET_USURP_LOW;
    for (const AttrRow &r : rows) {
        void *a = r.array ? kit::array_attr(r.name, *r.type, r.array, kFlags, 0, r.offset, nullptr, r.set)
                          : kit::offset_attr(r.name, *r.type, kFlags, r.offset, nullptr, r.set);
        kit::add_attr(c, a, r.look);
    }
}

kvd_err make_class(void **cls, const kit::ClassDef &def, std::span<const kit::Method> methods,
                   std::span<const AttrRow> attrs, long inputs, long outputs) {
    // A second call does nothing, even after a failed registration, because *cls is already set by
    // then.
    if (*cls) return KVD_ERR_NONE;
    void *c = kit::class_new(def, methods.data(), methods.size());
    if (!c) return KVD_ERR_OUT_OF_MEMORY;
    if (kvd_mop *mop = kvd_mop_new(inputs, outputs)) kvd_class_addadornment(c, mop);
    add_attrs(c, attrs);
    *cls = c;
    return kvd_class_register(c);
}

bool take_names(zav_symbol *&category, zav_symbol *&classname, long argc, const zav_atom *argv) {
    if (argc < 1 || !argv) return false;
    if (argc == 1) {
        zav_symbol *name = atom_getsym(&argv[0]);
        // Symbols are compared by pointer. A single atom replaces only the name and leaves the
        // category as it was.
        if (name == classname) return false;
        classname = name;
        return true;
    }
    zav_symbol *cat = atom_getsym(&argv[0]), *name = atom_getsym(&argv[1]);
    if (cat == category && name == classname) return false;
    category = cat;
    classname = name;
    return true;
}

kvd_err remake(kvd_functor_wrapper &w, zav_symbol *name) {
    const kvd_err e = kvd_functor_wrapper_init(&w, nullptr, name);
    if (e) {
        // A class without an interface still made its object: it is of no use here.
        if (w.object) kvd_object_free(w.object);
        w = {};
    }
    return e;
}

kvd_err send_setattr(void *functor, long argc, zav_atom *argv) {
    zav_atom rv;
    // Preset to 0 so that a method which leaves rv alone counts as success.
    atom_setlong(&rv, 0);
    const kvd_err e = kvd_object_method_typed(functor, _kvd_sym_setattr, argc, argv, &rv);
    // A failed call takes precedence; otherwise the status the method left in rv is the answer.
    return e ? e : kvd_err(atom_getlong(&rv));
}

}  // namespace kvd::functor::grid
