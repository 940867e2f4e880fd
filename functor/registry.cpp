// Functor classes: completion, categories, the registry and its lookups, objects with their
// interface, and the methods every completed class shares (the default evaluators, "eval",
// "setattr").
//
// The registry and the class extras are written when a class is completed (start-up, or a host
// calling an initialiser later) and read from any thread; the host's tables and lists guard
// themselves, so lookups take no lock of ours.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "functor/combine.h"
#include "functor/functor_guard.h"
#include "functor/functor_internal.h"
#include "kvd_atom.h"
#include "kvd_error.h"
#include "kvd_functor.h"
#include "kvd_object.h"
#include "kvd_symbols.h"
#include "runtime/kit_class.h"

using kvd::functor::fn_as;

namespace {

kvd_functor_registry g_registry = {nullptr};
kvd::functor::Once g_registry_once;

zav_hashtab *registry() {
    g_registry_once([] {
        g_registry.classes = hashtab_new(0);
        // Classes are no objects of the table: never freed with it.
        if (g_registry.classes) hashtab_flags(g_registry.classes, ZAV_OBEX_NOT_OWNED);
    });
    return g_registry.classes;
}

void *registered(zav_symbol *name) {
    zav_hashtab *h = registry();
    void *c = nullptr;
    if (!h || !name || hashtab_lookup(h, name, &c) != ZAV_ERR_NONE) return nullptr;
    return c;
}

zav_linklist *category_list(void *c, bool create) {
    auto *cls = static_cast<zav_class *>(c);
    auto *l = static_cast<zav_linklist *>(class_extra_lookup(cls, _kvd_sym_functor_category));
    if (l || !create) return l;
    l = linklist_new();
    if (!l) return nullptr;
    linklist_flags(l, ZAV_OBEX_NOT_OWNED);
    class_extra_store(cls, _kvd_sym_functor_category, l);
    return l;
}

// The general method of each number type and its three aliases, in interface order.
struct TypeNames {
    zav_symbol *const *general;
    zav_symbol *const *alias[3];
};
const TypeNames kTypeNames[] = {
    {&_kvd_sym_evalfixed, {&_kvd_sym_evalfixed_1d, &_kvd_sym_evalfixed_2d, &_kvd_sym_evalfixed_3d}},
    {&_kvd_sym_evalfloat32,
     {&_kvd_sym_evalfloat32_1d, &_kvd_sym_evalfloat32_2d, &_kvd_sym_evalfloat32_3d}},
    {&_kvd_sym_evalfloat64,
     {&_kvd_sym_evalfloat64_1d, &_kvd_sym_evalfloat64_2d, &_kvd_sym_evalfloat64_3d}},
};

void add_private(void *c, zav_method m, zav_symbol *name) {
    kvd_class_addmethod(c, m, name->s_name, A_CANT, 0);
}

template <class F> void fill_group(void *c, const TypeNames &t, F *general, F *const (&alias)[3]) {
    *general = fn_as<F>(kvd_class_method(c, *t.general));
    for (int i = 0; i < 3; i++) *alias[i] = fn_as<F>(kvd_class_method(c, *t.alias[i]));
}

kvd_functor_interface *make_interface(void *c) {
    auto *fi = static_cast<kvd_functor_interface *>(sysmem_newptrclear(sizeof(kvd_functor_interface)));
    if (!fi) return nullptr;
    fill_group(c, kTypeNames[0], &fi->evalfixed, {&fi->evalfixed_1d, &fi->evalfixed_2d, &fi->evalfixed_3d});
    fill_group(c, kTypeNames[1], &fi->evalfloat32,
               {&fi->evalfloat32_1d, &fi->evalfloat32_2d, &fi->evalfloat32_3d});
    fill_group(c, kTypeNames[2], &fi->evalfloat64,
               {&fi->evalfloat64_1d, &fi->evalfloat64_2d, &fi->evalfloat64_3d});
    return fi;
}

// The default evaluators find the object's "evalfloat64" once per call. Entries of a class's
// message list never move, the list is one array of 1024 entries, and functor classes are never
// freed (the registry keeps them), so an entry found once stays valid: a small cache maps a list
// to its entry, and a hit is trusted only when the entry lies inside the object's own list (two
// classes racing for one slot only cost a miss).
constexpr size_t kCacheSlots = 64;
constexpr long kMessEntries = 1024;
std::atomic<zav_messlist *> g_evalfloat64_cache[kCacheSlots];

std::atomic<zav_messlist *> &cache_slot(zav_messlist *base) {
    return g_evalfloat64_cache[(uintptr_t(base) >> 12) % kCacheSlots];
}

// The cached entry, or null on a miss (and for no object).
inline __attribute__((always_inline)) zav_method cached_evalfloat64(void *o) {
    auto *h = static_cast<zav_object *>(o);
    if (!h || !h->o_messlist) return nullptr;
    zav_messlist *base = h->o_messlist;
    zav_messlist *e = cache_slot(base).load(std::memory_order_acquire);
    // Only this class's own "evalfloat64" entry is ever stored inside its list.
    if (__builtin_expect(uintptr_t(e) - uintptr_t(base) < sizeof(zav_messlist) * kMessEntries, 1)) return e->m_fun;
    return nullptr;
}

zav_method evalfloat64_of(void *o) {
    if (zav_method m = cached_evalfloat64(o)) return m;
    auto *h = static_cast<zav_object *>(o);
    if (!h || !h->o_messlist) return nullptr;
    auto *e = static_cast<zav_messlist *>(object_mess(o, _kvd_sym_evalfloat64));
    if (!e) return nullptr;
    cache_slot(h->o_messlist).store(e, std::memory_order_release);
    return e->m_fun;
}

// A miss finds the entry out of line, so the hit path keeps nothing across its one call.
template <class T> [[gnu::noinline]] T eval_default_slow(void *o, long count, const T *coords) {
    return kvd::functor::eval_with(o, count, coords, fn_as<kvd_functor_eval_float64_fn>(evalfloat64_of(o)));
}

template <class T> inline __attribute__((always_inline)) T eval_default(void *o, long count, const T *coords) {
    const zav_method m = cached_evalfloat64(o);
    if (__builtin_expect(!m, 0)) return eval_default_slow(o, count, coords);
    return kvd::functor::eval_with(o, count, coords, fn_as<kvd_functor_eval_float64_fn>(m));
}

}  // namespace

kvd_err kvd::functor::registry_init() { return registry() ? KVD_ERR_NONE : KVD_ERR_OUT_OF_MEMORY; }

extern "C" {

// ---- classes ----

KVD_EXPORT kvd_err kvd_functor_setup_class(void *c, const char *category, const char *name) {
    if (!c || !category || !name) return KVD_ERR_INVALID_PTR;
    zav_symbol *cat = gensym(category);
    if (zav_linklist *l = category_list(c, true)) linklist_append(l, cat);

    char qualified[256];
    std::snprintf(qualified, sizeof qualified, "%s.%s", category, name);
    zav_symbol *qname = gensym(qualified);
    zav_hashtab *h = registry();
    if (!h) return KVD_ERR_OUT_OF_MEMORY;
    if (registered(qname)) return KVD_ERR_NONE;  // completed before

    if (!kvd_class_method(c, _kvd_sym_evalfixed))
        add_private(c, kvd::kit::method(kvd_functor_eval_fixed), _kvd_sym_evalfixed);
    if (!kvd_class_method(c, _kvd_sym_evalfloat32))
        add_private(c, kvd::kit::method(kvd_functor_eval_float32), _kvd_sym_evalfloat32);
    for (const TypeNames &t : kTypeNames) {
        zav_method general = kvd_class_method(c, *t.general);
        if (!general) continue;  // "evalfloat64" has no default
        for (zav_symbol *const *a : t.alias)
            if (!kvd_class_method(c, *a)) add_private(c, general, *a);
    }
    static const kvd::kit::Method messages[] = {
        {"eval", kvd::kit::method(kvd_functor_eval_typed), {A_GIMMEBACK}},
        {"evaluate", kvd::kit::method(kvd_functor_eval_typed), {A_GIMMEBACK}},
        {"setattr", kvd::kit::method(kvd_functor_setattr), {A_GIMME}},
    };
    kvd::kit::add_methods(c, messages);

    if (kvd_functor_interface *fi = make_interface(c))
        class_extra_store(static_cast<zav_class *>(c), _kvd_sym_functor_interface, fi);

    zav_symbol *plain = gensym(name);
    if (!registered(plain)) hashtab_store_safe(h, plain, c);
    hashtab_store_safe(h, qname, c);
    return KVD_ERR_NONE;
}

KVD_EXPORT kvd_err kvd_functor_addcategory(void *c, zav_symbol *category) {
    if (!c || !category) return KVD_ERR_GENERIC;
    zav_linklist *l = category_list(c, true);
    if (!l) return KVD_ERR_GENERIC;
    linklist_append(l, category);
    return KVD_ERR_NONE;
}

KVD_EXPORT zav_linklist *kvd_functor_getcategorylist(void *c) {
    return c ? category_list(c, false) : nullptr;
}

KVD_EXPORT long kvd_functor_category_symcompare(void *a, void *b) { return a == b; }

KVD_EXPORT long kvd_functor_category_match(void *c, zav_symbol *category) {
    zav_linklist *l = kvd_functor_getcategorylist(c);
    if (!l) return 0;
    void *found = nullptr;
    return linklist_findfirst(l, &found, kvd_functor_category_symcompare, category) >= 0;
}

KVD_EXPORT zav_linklist *kvd_functor_classlist_in_category(zav_symbol *category) {
    zav_hashtab *h = registry();
    if (!h) return nullptr;
    long n = 0;
    zav_symbol **keys = nullptr;
    if (hashtab_getkeys(h, &n, &keys) != ZAV_ERR_NONE || !keys) return nullptr;
    zav_linklist *out = nullptr;
    for (long i = 0; i < n; i++) {
        void *c = registered(keys[i]);
        if (!c || (category && !kvd_functor_category_match(c, category))) continue;
        if (!out) {
            if (!(out = linklist_new())) break;
            linklist_flags(out, ZAV_OBEX_NOT_OWNED);
        }
        linklist_append(out, c);
    }
    sysmem_freeptr(keys);
    return out;
}

// ---- lookups and objects ----

KVD_EXPORT void *kvd_functor_lookup(zav_symbol *category, zav_symbol *name) {
    void *c = registered(name);
    if (c && category && !kvd_functor_category_match(c, category)) return nullptr;
    return c;
}

KVD_EXPORT void *kvd_functor_lookup_relaxed(void *, zav_symbol *name) {
    if (!name) return nullptr;
    if (void *c = registered(name)) return c;
    for (const char *p = std::strchr(name->s_name, '.'); p; p = std::strchr(p + 1, '.'))
        if (void *c = registered(gensym(p + 1))) return c;
    return nullptr;
}

KVD_EXPORT kvd_err kvd_functor_new_object_with_interface(void **object,
                                                         kvd_functor_interface **interface,
                                                         void *, zav_symbol *name) {
    if (!object || !interface || !name) return KVD_ERR_INVALID_PTR;
    void *c = kvd_functor_lookup_relaxed(nullptr, name);
    if (!c) return KVD_ERR_INVALID_PTR;
    *object = kvd_object_new(kvd_class_nameget(c));
    if (!*object) return KVD_ERR_INVALID_PTR;
    *interface = static_cast<kvd_functor_interface *>(
        class_extra_lookup(static_cast<zav_class *>(c), _kvd_sym_functor_interface));
    return *interface ? KVD_ERR_NONE : KVD_ERR_INVALID_PTR;
}

KVD_EXPORT kvd_err kvd_functor_wrapper_init(kvd_functor_wrapper *w, void *, zav_symbol *name) {
    if (!w) return KVD_ERR_INVALID_PTR;
    if (w->object) kvd_object_free(w->object);
    w->object = nullptr;
    w->interface = nullptr;
    if (!name) return KVD_ERR_INVALID_PTR;
    return kvd_functor_new_object_with_interface(&w->object, &w->interface, nullptr, name);
}

// ---- shared methods ----

KVD_EXPORT int32_t kvd_functor_eval_fixed(void *o, long count, const int32_t *coords) {
    return eval_default(o, count, coords);
}

KVD_EXPORT float kvd_functor_eval_float32(void *o, long count, const float *coords) {
    return eval_default(o, count, coords);
}

KVD_EXPORT kvd_err kvd_functor_eval_typed(void *o, zav_symbol *, long argc, zav_atom *argv,
                                          zav_atom *rv) {
    float coords[KVD_FUNCTOR_MAXCOORDS];
    const long n = argc > KVD_FUNCTOR_MAXCOORDS ? KVD_FUNCTOR_MAXCOORDS : argc;
    for (long i = 0; i < n && argv; i++) coords[i] = float(atom_getfloat(&argv[i]));
    float v = 0;
    {
        kvd::functor::SharedHold hold;
        auto f = fn_as<kvd_functor_eval_float32_fn>(zgetfn(o, _kvd_sym_evalfloat32));
        if (f) v = f(o, argv ? n : 0, coords);
    }
    if (rv) atom_setfloat(rv, v);
    return KVD_ERR_NONE;
}

KVD_EXPORT kvd_err kvd_functor_setattr(void *o, zav_symbol *, long argc, zav_atom *argv) {
    if (argc < 1 || !argv) return KVD_ERR_GENERIC;
    zav_symbol *name = atom_getsym(&argv[0]);
    if (!name || name == _kvd_sym_nothing) return KVD_ERR_GENERIC;
    kvd::functor::SetterHold hold;
    if (!hold) return KVD_ERR_GENERIC;
    typedef void *(*subfunctor_fn)(void *, zav_symbol *);
    if (auto sub = fn_as<subfunctor_fn>(kvd_object_getmethod(o, _kvd_sym_subfunctor))) {
        void *child = sub(o, name);
        if (child && argc >= 3) {
            zav_atom result;
            atom_setlong(&result, 0);
            kvd_err e = kvd_object_method_typed(child, _kvd_sym_setattr, argc - 1, argv + 1, &result);
            return e ? e : kvd_err(atom_getlong(&result));
        }
    }
    zav_err e = object_attr_setvalueof(o, name, argc - 1, argv + 1);
    // A setter's own code passes through; the host's statuses become library codes.
    return e < 0 ? kvd_err_from_zav_err(e) : kvd_err(e);
}

}  // extern "C"
