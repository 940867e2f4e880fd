// Atom arrays, as objects of the class "atomarray" in "nobox".
#include "core.h"

#include <cstring>

// Keeps a private copy of a list of atoms inside an object and hands it out either by reference or
// as a fresh copy. Creation and later replacement both go through atomarray_setatoms, so count and
// buffer change together and av is null exactly when ac is 0. The class methods are thin wrappers
// over the extern "C" functions, and atomarray_class makes sure the class exists before its
// pointer is used.
struct zav_atomarray {
    zav_object ob;
    long ac;
    zav_atom *av;  // sysmem pointer, null when empty
};

namespace {

zav_class *g_atomarray_class = nullptr;

zav_atomarray *make_array(zav_class *c, long argc, const zav_atom *argv) {
    auto *a = static_cast<zav_atomarray *>(object_alloc(c));
    if (!a) return nullptr;
    // atomarray_setatoms frees the previous av, so the fields have to be null already when
    // object_alloc returns.
    if (atomarray_setatoms(a, argc, argv) != ZAV_ERR_NONE) {
        object_free(a);
        return nullptr;
    }
    return a;
}

void *atomarray_new_fn(long argc, zav_atom *argv) {
    return make_array(zav::new_class_or(zav::atomarray_class()), argc, argv);
}

void atomarray_free_fn(zav_atomarray *a) {
    sysmem_freeptr(a->av);
    a->av = nullptr;
    a->ac = 0;
}

#define W(x) reinterpret_cast<void *>(intptr_t(x))
void *m_getatoms(zav_atomarray *a, long *argc, zav_atom **argv) { return W(atomarray_getatoms(a, argc, argv)); }
void *m_setatoms(zav_atomarray *a, long argc, zav_atom *argv) { return W(atomarray_setatoms(a, argc, argv)); }
void *m_copyatoms(zav_atomarray *a, long *argc, zav_atom **argv) { return W(atomarray_copyatoms(a, argc, argv)); }
void *m_getsize(zav_atomarray *a) { return W(atomarray_getsize(a)); }
#undef W

}  // namespace

namespace zav {

zav_class *atomarray_class() {
    // The pointer below stays null until make_atomarray_class has run, so this call must come
    // first.
    ensure_builtin_classes();
    return g_atomarray_class;
}

zav_class *make_atomarray_class() {
    zav_class *c = class_new("atomarray", zav::as_method(atomarray_new_fn),
                             zav::as_method(atomarray_free_fn), long(sizeof(zav_atomarray)), nullptr,
                             A_CANT, 0);
    class_addmethod(c, zav::as_method(m_getatoms), "getatoms", A_CANT, 0);
    class_addmethod(c, zav::as_method(m_setatoms), "setatoms", A_CANT, 0);
    class_addmethod(c, zav::as_method(m_copyatoms), "copyatoms", A_CANT, 0);
    class_addmethod(c, zav::as_method(m_getsize), "getsize", A_CANT, 0);
    return g_atomarray_class = c;
}

}  // namespace zav

extern "C" {

zav_atomarray *atomarray_new(long argc, const zav_atom *argv) { return make_array(zav::atomarray_class(), argc, argv); }

// Lends the internal buffer without copying. The pointer goes stale at the next atomarray_setatoms
// or when the object is freed, and the caller must not free it.
zav_err atomarray_getatoms(zav_atomarray *a, long *argc, zav_atom **argv) {
    if (!a || !argc || !argv) return ZAV_ERR_INVALID_PTR;
    *argc = a->ac;
    *argv = a->av;
    return ZAV_ERR_NONE;
}

zav_err atomarray_setatoms(zav_atomarray *a, long argc, const zav_atom *argv) {
    if (!a) return ZAV_ERR_INVALID_PTR;
    if (argc < 0 || (argc > 0 && !argv)) return ZAV_ERR_GENERIC;
    zav_atom *copy = nullptr;
    if (argc > 0) {
        // The copy is made before the old buffer goes, so a failed allocation leaves the array
        // unchanged and argv may point into a->av itself.
        copy = static_cast<zav_atom *>(sysmem_newptr(long(sizeof(zav_atom)) * argc));
        if (!copy) return ZAV_ERR_OUT_OF_MEMORY;
        std::memcpy(copy, argv, sizeof(zav_atom) * size_t(argc));
    }
    sysmem_freeptr(a->av);
    a->av = copy;
    a->ac = argc;
    return ZAV_ERR_NONE;
}

zav_err atomarray_copyatoms(zav_atomarray *a, long *argc, zav_atom **argv) {
    // Cleared before the checks, so a caller that ignores the error sees an empty list.
    if (argc) *argc = 0;
    if (argv) *argv = nullptr;
    if (!a || !argc || !argv) return ZAV_ERR_INVALID_PTR;
    if (a->ac == 0) return ZAV_ERR_NONE;
    auto *copy = static_cast<zav_atom *>(sysmem_newptr(long(sizeof(zav_atom)) * a->ac));
    if (!copy) return ZAV_ERR_OUT_OF_MEMORY;
    std::memcpy(copy, a->av, sizeof(zav_atom) * size_t(a->ac));
    *argc = a->ac;
    *argv = copy;
    return ZAV_ERR_NONE;
}

long atomarray_getsize(zav_atomarray *a) { return a ? a->ac : 0; }

}  // extern "C"
