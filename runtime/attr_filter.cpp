// Attribute filters: the clip filter (scale, bounds, whole numbers for integer attributes), the
// procedure filter, and the functions that make one and install it on an attribute.
#include "attr_internal.h"
#include "kvd_object.h"

#include <cstddef>

using namespace kvd_attr_priv;

void *_kvd_attr_filter_clip_class = nullptr;
void *_kvd_attr_filter_proc_class = nullptr;

namespace {

// Function pointers change type through void (*)(), which the compiler accepts as any function.
template <class F> inline zav_method fn(F *f) { return reinterpret_cast<zav_method>(reinterpret_cast<void (*)()>(f)); }

// Truncation toward zero that saturates at the ends of the 64-bit range; NaN becomes 0.
int64_t to_long(double v) {
    if (!(v == v)) return 0;
    if (v >= 9223372036854775808.0) return INT64_MAX;
    if (v < -9223372036854775808.0) return INT64_MIN;
    return int64_t(v);
}

}  // namespace

// ---- clip filter ----

kvd_attr_filter_clip *kvd_attr_filter_clip_new(void) {
    auto *f = static_cast<kvd_attr_filter_clip *>(kvd_object_alloc(_kvd_attr_filter_clip_class));
    if (!f) return nullptr;
    f->type = syms().float64;
    f->scale = 1.0;
    f->min = 0.0;
    f->max = 1.0;
    f->usescale = 0;
    f->usemin = 1;
    f->usemax = 1;
    return f;
}

void kvd_attr_filter_clip_free(kvd_attr_filter_clip *) {}

kvd_err kvd_attr_filter_clip_filter(kvd_attr_filter_clip *f, long argc, zav_atom *argv, void *, void *) {
    if (!f) return KVD_ERR_INVALID_PTR;
    if (argc < 1 || !argv) return KVD_ERR_NONE;
    Elem e = elem_of(f->type);
    bool whole = e == Elem::Char || e == Elem::Long;
    if (!whole && e != Elem::Float32 && e != Elem::Float64) return KVD_ERR_NONE;
    for (long i = 0; i < argc; i++) {
        double v = atom_getfloat(&argv[i]);
        if (f->usescale) v *= f->scale;
        if (f->usemin && v < f->min) v = f->min;
        if (f->usemax && v > f->max) v = f->max;
        if (whole) atom_setlong(&argv[i], to_long(v));
        else atom_setfloat(&argv[i], v);
    }
    return KVD_ERR_NONE;
}

// ---- procedure filter ----

kvd_attr_filter_proc *kvd_attr_filter_proc_new(kvd_attr_filter_fn proc) {
    auto *f = static_cast<kvd_attr_filter_proc *>(kvd_object_alloc(_kvd_attr_filter_proc_class));
    if (!f) return nullptr;
    f->proc = proc;
    return f;
}

void kvd_attr_filter_proc_free(kvd_attr_filter_proc *) {}

kvd_err kvd_attr_filter_proc_filter(kvd_attr_filter_proc *f, long argc, zav_atom *argv, void *owner, void *attr) {
    if (!f || !owner || !attr || !f->proc) return KVD_ERR_INVALID_PTR;
    return f->proc(owner, attr, argc, argv);
}

kvd_err kvd_attr_filter_proc_setproc(kvd_attr_filter_proc *f, kvd_attr_filter_fn proc) {
    if (f) f->proc = proc;
    return KVD_ERR_NONE;
}

kvd_attr_filter_fn kvd_attr_filter_proc_getproc(kvd_attr_filter_proc *f) { return f ? f->proc : nullptr; }

// ---- installers ----

namespace {

// Installs the filter as the attribute's get or set filter. The installer replaces the filter
// that was there, so it frees it; a filter the attribute refuses is freed instead.
void install(void *attr, void *filter, bool get) {
    kvd_attr_common *c = library_common(attr);
    void *old = c ? (get ? c->filterget : c->filterset) : nullptr;
    const Syms &S = syms();
    kvd_err e = kvd_err(intptr_t(kvd_object_method(attr, get ? S.filterget : S.filterset, filter)));
    if (e != KVD_ERR_NONE) {
        kvd_object_free(filter);
        return;
    }
    if (old && old != filter) kvd_object_free(old);
}

// A clip filter for the attribute's own type, set up through its attributes in the given order.
void *make_clip(void *attr, const double *scale, double min, double max, long usemin, long usemax) {
    const Syms &S = syms();
    void *f = kvd_object_new(S.kvd_attr_filter_clip);
    if (!f) return nullptr;
    kvd_attr_setsym(f, S.type, static_cast<zav_symbol *>(kvd_object_method(attr, S.gettype)));
    if (scale) kvd_attr_setfloat(f, S.scale, *scale);
    kvd_attr_setfloat(f, S.min, min);
    kvd_attr_setfloat(f, S.max, max);
    kvd_attr_setlong(f, S.usemin, usemin);
    kvd_attr_setlong(f, S.usemax, usemax);
    if (scale) kvd_attr_setlong(f, S.usescale, 1);
    return f;
}

kvd_err add_clip(void *attr, const double *scale, double min, double max, long usemin, long usemax, bool get) {
    if (!attr) return KVD_ERR_GENERIC;
    void *f = make_clip(attr, scale, min, max, usemin, usemax);
    if (!f) return KVD_ERR_GENERIC;
    install(attr, f, get);
    return KVD_ERR_NONE;
}

kvd_err add_proc(void *attr, kvd_attr_filter_fn proc, bool get) {
    if (!attr) return KVD_ERR_GENERIC;
    void *f = kvd_object_new(syms().kvd_attr_filter_proc, reinterpret_cast<void *>(proc));
    if (!f) return KVD_ERR_GENERIC;
    install(attr, f, get);
    return KVD_ERR_NONE;
}

}  // namespace

kvd_err kvd_attr_addfilterset_clip(void *attr, double min, double max, long usemin, long usemax) {
    return add_clip(attr, nullptr, min, max, usemin, usemax, false);
}

kvd_err kvd_attr_addfilterget_clip(void *attr, double min, double max, long usemin, long usemax) {
    return add_clip(attr, nullptr, min, max, usemin, usemax, true);
}

kvd_err kvd_attr_addfilterset_clip_scale(void *attr, double scale, double min, double max, long usemin,
                                         long usemax) {
    return add_clip(attr, &scale, min, max, usemin, usemax, false);
}

kvd_err kvd_attr_addfilterget_clip_scale(void *attr, double scale, double min, double max, long usemin,
                                         long usemax) {
    return add_clip(attr, &scale, min, max, usemin, usemax, true);
}

kvd_err kvd_attr_addfilter_clip(void *attr, double min, double max, long usemin, long usemax) {
    return kvd_attr_addfilterset_clip(attr, min, max, usemin, usemax);
}

kvd_err kvd_attr_addfilter_clip_scale(void *attr, double scale, double min, double max, long usemin,
                                      long usemax) {
    kvd_err e = kvd_attr_addfilterset_clip_scale(attr, scale, min, max, usemin, usemax);
    if (e != KVD_ERR_NONE) return e;
    // Reads divide by the scale again, so a value reads back as it was written.
    return kvd_attr_addfilterget_clip_scale(attr, 1.0 / scale, 0.0, 0.0, 0, 0);
}

kvd_err kvd_attr_addfilterset_proc(void *attr, kvd_attr_filter_fn proc) { return add_proc(attr, proc, false); }

kvd_err kvd_attr_addfilterget_proc(void *attr, kvd_attr_filter_fn proc) { return add_proc(attr, proc, true); }

// ---- classes ----

kvd_err kvd_attr_filter_clip_init(void) {
    if (_kvd_attr_filter_clip_class) return KVD_ERR_NONE;
    void *c = kvd_class_new("kvd_attr_filter_clip", fn(kvd_attr_filter_clip_new), fn(kvd_attr_filter_clip_free),
                            long(sizeof(kvd_attr_filter_clip)), A_CANT, 0);
    if (!c) return KVD_ERR_OUT_OF_MEMORY;
    kvd_class_addmethod(c, fn(kvd_attr_filter_clip_filter), "filter", A_CANT, 0);
    const Syms &S = syms();
    struct Field {
        const char *name;
        zav_symbol *type;
        long offset;
    };
    const Field fields[] = {
        {"type", S.symbol, long(offsetof(kvd_attr_filter_clip, type))},
        {"scale", S.float64, long(offsetof(kvd_attr_filter_clip, scale))},
        {"min", S.float64, long(offsetof(kvd_attr_filter_clip, min))},
        {"max", S.float64, long(offsetof(kvd_attr_filter_clip, max))},
        {"usescale", S.char_, long(offsetof(kvd_attr_filter_clip, usescale))},
        {"usemin", S.char_, long(offsetof(kvd_attr_filter_clip, usemin))},
        {"usemax", S.char_, long(offsetof(kvd_attr_filter_clip, usemax))},
    };
    for (const Field &f : fields) {
        void *a = kvd_object_new(gensym("kvd_attr_offset"), const_cast<char *>(f.name), f.type, 0, 0, 0, f.offset);
        if (a) kvd_class_addattr(c, a);
    }
    kvd_err e = kvd_class_register(c);
    _kvd_attr_filter_clip_class = c;
    return e;
}

kvd_err kvd_attr_filter_proc_init(void) {
    if (_kvd_attr_filter_proc_class) return KVD_ERR_NONE;
    void *c = kvd_class_new("kvd_attr_filter_proc", fn(kvd_attr_filter_proc_new), fn(kvd_attr_filter_proc_free),
                            long(sizeof(kvd_attr_filter_proc)), A_CANT, 0);
    if (!c) return KVD_ERR_OUT_OF_MEMORY;
    kvd_class_addmethod(c, fn(kvd_attr_filter_proc_filter), "filter", A_CANT, 0);
    kvd_class_addmethod(c, fn(kvd_attr_filter_proc_setproc), "setproc", A_CANT, 0);
    kvd_class_addmethod(c, fn(kvd_attr_filter_proc_getproc), "getproc", A_CANT, 0);
    kvd_err e = kvd_class_register(c);
    _kvd_attr_filter_proc_class = c;
    return e;
}
