// Box and class extension records: the layer's start-up, class set-up, making and freeing a
// box's record, its fields, proxies, dumpout and adornments.
//
// Who frees what: the class record lives as long as its class. A box's record is freed by
// zav_kvd_obex_free (the box class calls it from its free function); with it go the coalesced-
// call records, the proxy list with its proxies and the adornment list with its adornments. The
// inner object and the outlets are not the record's: the box class frees the one, the host the
// others.
#include "hostbind/hostbind_internal.h"

#include "kvd_error.h"
#include "kvd_memory.h"
#include "kvd_object.h"
#include "kvd_startup.h"

#include <cstdio>
#include <cstring>

using namespace kvd_zav;

long (*fp_proxy_getinlet)(void *box) = nullptr;

namespace {

bool g_ready = false;
zav_symbol *g_preset[3] = {};  // the messages the standard wrap installs deferred versions of

// Box creation marks the class: 0x10000 and 0x20000 cleared, then 0x20000 set.
constexpr long kFlagsCleared = 0x30000;
constexpr long kFlagsSet = 0x20000;

// The inner object forgets its box, when it still names this one. The box class may have freed
// it already, and an inner object kept alive elsewhere must not point at a freed box.
void forget_box(void *inner, void *box) {
    if (!inner || !object_valid(inner)) return;
    void *named = nullptr;
    if (object_obex_lookup(inner, _kvd_sym_zavwrapper, &named) == ZAV_ERR_NONE && named == box)
        object_obex_storeflags(inner, _kvd_sym_zavwrapper, nullptr, ZAV_OBEX_NOT_OWNED);
}

// Steps 2 to 9 of making a box: the class mark, then the record and its fields.
void *complete(void *box, zav_class *marked, zav_symbol *kvdclassname) {
    if (!box) return nullptr;
    if (marked) class_setflags(marked, (class_getflags(marked) & ~kFlagsCleared) | kFlagsSet);
    zav_kvd_classex *cx = classex_of(box);
    if (!cx) return box;
    auto *x = static_cast<zav_kvd_obex *>(kvd_getbytes(long(sizeof(zav_kvd_obex))));
    *obex_slot(box, cx) = x;
    if (!x) return box;
    std::memset(x, 0, sizeof *x);
    x->usurplist = kvd_usurplist_build(box, kvdclassname);
    x->box = _kvd_sym_hash_B ? _kvd_sym_hash_B->s_thing : nullptr;
    return box;
}

zav_kvd_classex *classex_new(long obexoffset) {
    // The record pointer must not overwrite the object header, and is read as a pointer.
    if (obexoffset < long(sizeof(zav_object)) || obexoffset % long(sizeof(void *))) return nullptr;
    auto *cx = static_cast<zav_kvd_classex *>(kvd_getbytes(long(sizeof(zav_kvd_classex))));
    if (!cx) return nullptr;
    cx->obexoffset = obexoffset;
    cx->attrlist = nullptr;
    cx->reserved = nullptr;
    return cx;
}

}  // namespace

// ---- shared helpers ----

namespace kvd_zav {

bool ready() { return g_ready; }

bool is_preset_message(zav_symbol *s) {
    return s && (s == g_preset[0] || s == g_preset[1] || s == g_preset[2]);
}

zav_symbol *format_name(const char *fmt, const char *s) {
    char buf[kNameBuffer];
    int n = std::snprintf(buf, sizeof buf, fmt, s);
    if (n < 0) return _kvd_sym_nothing;
    if (size_t(n) >= sizeof buf) {
        // Cut at a character boundary: drop a character whose bytes did not all fit.
        size_t end = sizeof buf - 1;
        size_t lead = end;
        while (lead > 0 && (static_cast<unsigned char>(buf[lead - 1]) & 0xc0) == 0x80) lead--;
        if (lead > 0 && (static_cast<unsigned char>(buf[lead - 1]) & 0x80)) {
            unsigned char c = static_cast<unsigned char>(buf[lead - 1]);
            size_t need = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
            if (end - (lead - 1) < need) buf[lead - 1] = '\0';
        }
    }
    return gensym(buf);
}

bool count_fits(void *box, long argc) {
    if (argc <= kMaxHostCount) return true;
    zav_symbol *cls = box && object_valid(box) ? object_classname(box) : nullptr;
    kvd_object_error(box, "%s: %ld atoms are too many for one message", cls ? cls->s_name : "", argc);
    return false;
}

}  // namespace kvd_zav

// ---- start-up ----

kvd_err kvd_zav_init(void) {
    g_preset[0] = _kvd_sym_importattrs;
    g_preset[1] = _kvd_sym_exportattrs;
    g_preset[2] = _kvd_sym_exportsummary;
    g_ready = true;
    kvd_usurp_init();
    fp_proxy_getinlet = reinterpret_cast<long (*)(void *)>(_kvd_sym_proxy_getinlet_binding->s_thing);
    return KVD_ERR_NONE;
}

// ---- class set-up ----

zav_kvd_classex *zav_kvd_classex_setup(long obexoffset) {
    initialize();
    zav_kvd_classex *cx = classex_new(obexoffset);
    if (!cx) return nullptr;
    if (addmess(reinterpret_cast<zav_method>(cx), _kvd_sym_zav_kvd_classex->s_name, A_CANT, 0) != ZAV_ERR_NONE) {
        kvd_freebytes(cx, long(sizeof *cx));
        return nullptr;
    }
    return cx;
}

zav_err zav_kvd_class_obex_setup(zav_class *c, long obexoffset) {
    initialize();
    if (!c) return ZAV_ERR_INVALID_PTR;
    zav_kvd_classex *cx = classex_new(obexoffset);
    if (!cx) return ZAV_ERR_GENERIC;
    zav_err e = class_addmethod(c, reinterpret_cast<zav_method>(cx), _kvd_sym_zav_kvd_classex->s_name, A_CANT, 0);
    if (e != ZAV_ERR_NONE) {
        kvd_freebytes(cx, long(sizeof *cx));
        return e;
    }
    return class_extra_store(c, _kvd_sym_zav_kvd_classex, cx);
}

zav_kvd_classex *zav_kvd_classex_get(void *box) { return classex_of(box); }

// ---- making and freeing boxes ----

void *zav_kvd_obex_new(zav_class *c, zav_symbol *kvdclassname) {
    void *box = newobject(c);
    return complete(box, box ? object_class(box) : nullptr, kvdclassname);
}

void *zav_kvd_object_alloc(zav_class *c, zav_symbol *kvdclassname) {
    return complete(object_alloc(c), c, kvdclassname);
}

void zav_kvd_object_wrap_complete(void *box, void *inner) {
    if (!box) return;
    complete(box, object_class(box), inner ? object_classname(inner) : nullptr);
}

void zav_kvd_obex_free(void *box) {
    if (!box) return;
    drop_pending(box);
    // Any probed box ends its probe when it goes, whatever its class.
    probe_forget(box);
    zav_kvd_classex *cx = classex_of(box);
    if (!cx) return;
    zav_kvd_obex **slot = obex_slot(box, cx);
    zav_kvd_obex *x = *slot;
    if (!x) return;
    if (x->usurplist) kvd_object_free(x->usurplist);
    if (x->proxylist) kvd_object_free(x->proxylist);
    if (x->adornmentlist) kvd_object_free(x->adornmentlist);
    forget_box(x->kvdob, box);
    *slot = nullptr;
    kvd_freebytes(x, long(sizeof *x));
}

void zav_kvd_object_free(void *box) { zav_kvd_obex_free(box); }

// ---- fields ----

zav_kvd_obex *zav_kvd_obex_get(void *box) { return obex_of(box); }

kvd_err zav_kvd_obex_set(void *box, zav_kvd_obex *x) {
    if (!box) return KVD_ERR_GENERIC;
    if (zav_kvd_classex *cx = classex_of(box)) *obex_slot(box, cx) = x;
    return KVD_ERR_NONE;
}

void *zav_kvd_obex_kvdob_get(void *box) {
    zav_kvd_obex *x = obex_of(box);
    return x ? x->kvdob : nullptr;
}

kvd_err zav_kvd_obex_kvdob_set(void *box, void *inner) {
    zav_kvd_obex *x = obex_of(box);
    if (!x) return KVD_ERR_GENERIC;
    void *previous = x->kvdob;
    if (inner) object_obex_storeflags(inner, _kvd_sym_zavwrapper, box, ZAV_OBEX_NOT_OWNED);
    if (previous != inner) forget_box(previous, box);
    x->kvdob = inner;
    return KVD_ERR_NONE;
}

#define KVD_OBEX_FIELD(field, type, getter, setter) \
    type getter(void *box) {                         \
        zav_kvd_obex *x = obex_of(box);              \
        return x ? x->field : nullptr;               \
    }                                                \
    void setter(void *box, type v) {                 \
        if (zav_kvd_obex *x = obex_of(box)) x->field = v; \
    }
KVD_OBEX_FIELD(usurplist, zav_linklist *, zav_kvd_obex_usurplist_get, zav_kvd_obex_usurplist_set)
KVD_OBEX_FIELD(proxylist, zav_linklist *, zav_kvd_obex_proxylist_get, zav_kvd_obex_proxylist_set)
KVD_OBEX_FIELD(dumpout, zav_outlet *, zav_kvd_obex_dumpout_get, zav_kvd_obex_dumpout_set)
KVD_OBEX_FIELD(adornmentlist, kvd_linklist *, zav_kvd_obex_adornmentlist_get, zav_kvd_obex_adornmentlist_set)
KVD_OBEX_FIELD(box, void *, zav_kvd_obex_box_get, zav_kvd_obex_box_set)
#undef KVD_OBEX_FIELD

long zav_kvd_obex_inletnumber_get(void *box) { return obex_of(box) ? proxy_getinlet(box) : 0; }

void zav_kvd_obex_inletnumber_set(void *box, long n) {
    if (zav_kvd_obex *x = obex_of(box)) __atomic_store_n(&x->inletnum, n, __ATOMIC_RELAXED);
}

// ---- proxies ----

namespace {

zav_kvd_obex *with_proxylist(void *box, kvd_err *err) {
    zav_kvd_obex *x = obex_of(box);
    *err = KVD_ERR_GENERIC;
    if (!x) return nullptr;
    *err = KVD_ERR_OUT_OF_MEMORY;
    if (!x->proxylist && !(x->proxylist = linklist_new())) return nullptr;
    *err = KVD_ERR_NONE;
    return x;
}

// proxy_new or proxy_append, then into the list at `index` (-1: the end).
kvd_err add_proxy(void *box, long n, void *(*make)(void *, long, long *), long index) {
    kvd_err err;
    zav_kvd_obex *x = with_proxylist(box, &err);
    if (!x) return err;
    void *p = make(box, n, &x->inletnum);
    if (!p) return KVD_ERR_OUT_OF_MEMORY;
    long at = index < 0 ? linklist_append(x->proxylist, p) : linklist_insertindex(x->proxylist, p, index);
    if (at < 0) {
        proxy_delete(p);
        return KVD_ERR_OUT_OF_MEMORY;
    }
    return KVD_ERR_NONE;
}

// The list owns its proxies: the entry is taken off without freeing it, then deleted once.
void delete_front(zav_linklist *l) {
    void *p = linklist_getindex(l, 0);
    linklist_chuckindex(l, 0);
    if (p) proxy_delete(p);
}

}  // namespace

kvd_err zav_kvd_obex_proxy_new(void *box, long inletnumber) { return add_proxy(box, inletnumber, proxy_new, -1); }

kvd_err zav_kvd_obex_proxy_append(void *box, long inletnumber) {
    return add_proxy(box, inletnumber, proxy_append, 0);
}

kvd_err zav_kvd_obex_proxy_deletetail(void *box) {
    zav_kvd_obex *x = obex_of(box);
    if (!x || !x->proxylist || linklist_getsize(x->proxylist) < 1) return KVD_ERR_GENERIC;
    delete_front(x->proxylist);
    return KVD_ERR_NONE;
}

kvd_err zav_kvd_obex_proxy_resize(void *box, long count) {
    if (count < 0) count = 0;
    kvd_err err;
    zav_kvd_obex *x = with_proxylist(box, &err);
    if (!x) return err;
    long n = linklist_getsize(x->proxylist);
    for (; n > count; n--) delete_front(x->proxylist);
    // A proxy that cannot be made is skipped; the next number is still tried.
    for (long k = n + 1; k <= count; k++)
        if (void *p = proxy_append(box, k, &x->inletnum))
            if (linklist_insertindex(x->proxylist, p, 0) < 0) proxy_delete(p);
    return KVD_ERR_NONE;
}

// ---- dumpout, adornments ----

void *zav_kvd_obex_dumpout(void *box, zav_symbol *s, long argc, zav_atom *argv) {
    zav_kvd_obex *x = obex_of(box);
    if (!x || !x->dumpout || !count_fits(box, argc)) return nullptr;
    outlet_anything(x->dumpout, s, short(argc < 0 ? 0 : argc), argv);
    return nullptr;
}

kvd_err zav_kvd_obex_addadornment(void *box, void *adornment) {
    zav_kvd_obex *x = obex_of(box);
    if (!x || !adornment) return KVD_ERR_GENERIC;
    if (!x->adornmentlist) {
        x->adornmentlist = static_cast<kvd_linklist *>(kvd_object_new(_kvd_sym_kvd_linklist));
        if (!x->adornmentlist) return KVD_ERR_OUT_OF_MEMORY;
    }
    if (kvd_linklist_append(x->adornmentlist, adornment) < 0) return KVD_ERR_OUT_OF_MEMORY;
    return KVD_ERR_NONE;
}

void *zav_kvd_obex_adornment_get(void *box, zav_symbol *classname) {
    zav_kvd_obex *x = obex_of(box);
    if (!x || !x->adornmentlist || !classname) return nullptr;
    void *found = nullptr;
    kvd_linklist_findfirst(x->adornmentlist, &found, reinterpret_cast<zav_cmpfn>(kvd_object_classname_compare),
                           classname);
    return found;
}
