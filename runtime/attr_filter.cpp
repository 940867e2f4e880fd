// Attribute filters: the clip filter (scale, bounds, whole numbers for integer attributes), the
// procedure filter, and the functions that make one and install it on an attribute.
#include "attr_internal.h"
#include "kvd_object.h"
#include "runtime/kit_class.h"

#include <cstddef>

using namespace kvd_attr_priv;
namespace kit = kvd::kit;

// Changes attribute values on their way in or out, either by scaling, clamping and truncating them
// or by calling a function the caller supplies. An installer builds a filter object, sets it up
// and hands it to the attribute as its get or set filter. The attribute then sends it "filter"
// with an atom array, and the filter rewrites those atoms in place. The init functions must have
// filled the two class pointers before a filter can be allocated.
void *_kvd_attr_filter_clip_class = nullptr;
void *_kvd_attr_filter_proc_class = nullptr;

namespace {

// Truncation toward zero that saturates at the ends of the 64-bit range; NaN becomes 0.
int64_t to_long(double v) {
    // NaN is the one value that differs from itself. It has to go first, because both range tests
    // below are false for it and casting it to an integer is undefined.
    if (!(v == v)) return 0;
    // The bound is 2^63: INT64_MAX has no exact double, and 2^63 itself no longer fits, hence >=.
    // The lower end, -2^63, is exact and does fit, so a plain < is enough there.
    if (v >= 9223372036854775808.0) return INT64_MAX;
    if (v < -9223372036854775808.0) return INT64_MIN;
    return int64_t(v);
}

}  // namespace

// ---- clip filter ----

kvd_attr_filter_clip *kvd_attr_filter_clip_new(void) {
    // Until its attributes are changed, a new filter clamps to 0..1 and does not scale.
    auto *f = static_cast<kvd_attr_filter_clip *>(kvd_object_alloc(_kvd_attr_filter_clip_class));
    if (!f) return nullptr;
    f->type = _kvd_sym_float64;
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
    const kvd::kit::Elem e = kvd::kit::elem_of(f->type);
    bool whole = e == kvd::kit::Elem::Char || e == kvd::kit::Elem::Long;
    // Atoms of an attribute whose type is not numeric pass through unchanged, without an error.
    if (!kvd::kit::is_numeric(e)) return KVD_ERR_NONE;
    for (long i = 0; i < argc; i++) {
        double v = atom_getfloat(&argv[i]);
        // Scaling comes before the bounds, so the limits apply to the scaled value: with scale 2
        // and bounds 0..1, 0.7 becomes 1.4 and then 1.
        if (f->usescale) v *= f->scale;
        if (f->usemin && v < f->min) v = f->min;
        // The upper bound is tested last, so it wins if min is above max. Both comparisons are
        // false for NaN, which a float attribute therefore keeps.
        if (f->usemax && v > f->max) v = f->max;
        // Truncation follows the bounds: a long attribute with max 2.5 turns 3 into 2.5 and stores
        // 2.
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
    // With no function set, the filter answers an error and leaves the atoms as they were. The
    // function's own result is passed back, but filtered_get and filtered_set carry on with the
    // atoms whatever it is.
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
    // The old filter has to be read before the message is sent, since the attribute overwrites its
    // pointer then. An attribute without the common record yields null here, so nothing of its own
    // is freed.
    void *old = c ? (get ? c->filterget : c->filterset) : nullptr;
    zav_symbol *install = get ? _kvd_sym_filterget : _kvd_sym_filterset;
    kvd_err e = kvd_err(intptr_t(kvd_object_method(attr, install, filter)));
    if (e != KVD_ERR_NONE) {
        kvd_object_free(filter);
        return;
    }
    // Installing the same filter twice must not free the one now in use.
    if (old && old != filter) kvd_object_free(old);
}

// A clip filter for the attribute's own type, set up through its attributes in the given order.
void *make_clip(void *attr, const double *scale, double min, double max, long usemin, long usemax) {
    void *f = kvd_object_new(_kvd_sym_kvd_attr_filter_clip);
    if (!f) return nullptr;
    // The type is asked for by message, not read from the common record, so this does not depend
    // on library_common. It decides whether the filter writes whole numbers.
    kvd_attr_setsym(f, _kvd_sym_type, static_cast<zav_symbol *>(kvd_object_method(attr, _kvd_sym_gettype)));
    if (scale) kvd_attr_setfloat(f, _kvd_sym_scale, *scale);
    kvd_attr_setfloat(f, _kvd_sym_min, min);
    kvd_attr_setfloat(f, _kvd_sym_max, max);
    kvd_attr_setlong(f, _kvd_sym_usemin, usemin);
    kvd_attr_setlong(f, _kvd_sym_usemax, usemax);
    // Without a scale the constructor's usescale of 0 stays, and the multiplication is skipped.
    if (scale) kvd_attr_setlong(f, _kvd_sym_usescale, 1);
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
    void *f = kvd_object_new(_kvd_sym_kvd_attr_filter_proc, reinterpret_cast<void *>(proc));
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
    // Filters writes alone; values are read back as they are stored.
    return kvd_attr_addfilterset_clip(attr, min, max, usemin, usemax);
}

kvd_err kvd_attr_addfilter_clip_scale(void *attr, double scale, double min, double max, long usemin,
                                      long usemax) {
    // With scale 0.01 and bounds 0..1, writing 50 stores 0.5 and reading multiplies by 100 to give
    // 50, while writing 250 is clamped to 1 and reads as 100. The get filter has both bounds off,
    // so it does not clamp the unscaled value.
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
    static const kit::Method methods[] = {{"filter", kit::method(kvd_attr_filter_clip_filter), {A_CANT}}};
    void *c = kit::class_new({"kvd_attr_filter_clip", kit::method(kvd_attr_filter_clip_new),
                              kit::method(kvd_attr_filter_clip_free), long(sizeof(kvd_attr_filter_clip))},
                             methods);
    if (!c) return KVD_ERR_OUT_OF_MEMORY;
    struct Field {
        const char *name;
        zav_symbol *type;
        size_t offset;
    };
    // The type symbols are taken as they stand during this call, so they have to be set up before
    // it.
    const Field fields[] = {
        {"type", _kvd_sym_symbol, offsetof(kvd_attr_filter_clip, type)},
        {"scale", _kvd_sym_float64, offsetof(kvd_attr_filter_clip, scale)},
        {"min", _kvd_sym_float64, offsetof(kvd_attr_filter_clip, min)},
        {"max", _kvd_sym_float64, offsetof(kvd_attr_filter_clip, max)},
        {"usescale", _kvd_sym_char, offsetof(kvd_attr_filter_clip, usescale)},
        {"usemin", _kvd_sym_char, offsetof(kvd_attr_filter_clip, usemin)},
        {"usemax", _kvd_sym_char, offsetof(kvd_attr_filter_clip, usemax)},
    };
    // These are the names make_clip sets the filter up through; renaming one here means changing
    // the symbol used there.
    for (const Field &f : fields) kit::add_attr(c, kit::offset_attr(f.name, f.type, 0, f.offset));
    kvd_err e = kvd_class_register(c);
    _kvd_attr_filter_clip_class = c;
    return e;
}

kvd_err kvd_attr_filter_proc_init(void) {
    if (_kvd_attr_filter_proc_class) return KVD_ERR_NONE;
    static const kit::Method methods[] = {
        {"filter", kit::method(kvd_attr_filter_proc_filter), {A_CANT}},
        {"setproc", kit::method(kvd_attr_filter_proc_setproc), {A_CANT}},
        {"getproc", kit::method(kvd_attr_filter_proc_getproc), {A_CANT}},
    };
    void *c = kit::class_new({"kvd_attr_filter_proc", kit::method(kvd_attr_filter_proc_new),
                              kit::method(kvd_attr_filter_proc_free), long(sizeof(kvd_attr_filter_proc))},
                             methods);
    if (!c) return KVD_ERR_OUT_OF_MEMORY;
    kvd_err e = kvd_class_register(c);
    _kvd_attr_filter_proc_class = c;
    return e;
}
