// Adding box messages in the three styles, and the registrations of box functions of the
// deferred and coalescing types: a public dispatcher taking a list of atoms, then the private
// partner that holds the function, named from the message ("%s_defer", "%s_usurp",
// "%s_usurp_low").
#include "hostbind/hostbind_internal.h"

namespace kvd_zav {

namespace {

constexpr const char *kDefer = "%s_defer";
constexpr const char *kUsurp = "%s_usurp";
constexpr const char *kUsurpLow = "%s_usurp_low";

}  // namespace

zav_err add_message(const Target &t, zav_method fn, const char *name, int type) {
    switch (t.style) {
    case Style::Old: return addmess(fn, name, type, 0);
    case Style::Class: return class_addmethod(static_cast<zav_class *>(t.where), fn, name, type, 0);
    case Style::Object: return object_addmethod(t.where, fn, name, type, 0);
    }
    return ZAV_ERR_GENERIC;
}

zav_err add_pair(const Target &t, zav_method dispatcher, zav_method fn, const char *name, const char *suffix) {
    if (!name) return ZAV_ERR_INVALID_PTR;
    add_message(t, dispatcher, name, A_GIMME);
    zav_symbol *partner = format_name(suffix, name);
    zav_err e = add_message(t, fn, partner->s_name, A_CANT);
    // A box gets its coalescing record at once: the box's list was built when it was made.
    if (e == ZAV_ERR_NONE && t.style == Style::Object && dispatcher == KVD_METHOD(zav_kvd_usurp_method))
        usurp_add_late(t.where, gensym(name), fn,
                       ZAV_KVD_USURP_BOX | (suffix == kUsurpLow ? ZAV_KVD_USURP_LOW : 0));
    return e;
}

bool dispatcher_of(long type, zav_method *dispatcher, const char **suffix) {
    switch (type) {
    case A_DEFER: *dispatcher = KVD_METHOD(zav_defer_method), *suffix = kDefer; return true;
    case A_USURP: *dispatcher = KVD_METHOD(zav_kvd_usurp_method), *suffix = kUsurp; return true;
    case A_DEFER_LOW: *dispatcher = KVD_METHOD(zav_defer_low_method), *suffix = kDefer; return true;
    case A_USURP_LOW: *dispatcher = KVD_METHOD(zav_kvd_usurp_method), *suffix = kUsurpLow; return true;
    default: return false;
    }
}

zav_err add_by_type(const Target &t, long type, zav_method fn, const char *name) {
    if (type == A_GIMME) return add_message(t, fn, name, A_GIMME);
    zav_method dispatcher;
    const char *suffix;
    if (!dispatcher_of(type, &dispatcher, &suffix)) return ZAV_ERR_NONE;
    return add_pair(t, dispatcher, fn, name, suffix);
}

}  // namespace kvd_zav

using namespace kvd_zav;

namespace {

zav_err add(const Target &t, long type, zav_method fn, const char *name) {
    zav_method dispatcher;
    const char *suffix;
    dispatcher_of(type, &dispatcher, &suffix);
    return add_pair(t, dispatcher, fn, name, suffix);
}

Target old_style() { return {Style::Old, nullptr}; }
Target of_class(zav_class *c) { return {Style::Class, c}; }
Target of_box(void *box) { return {Style::Object, box}; }

}  // namespace

// The twelve registrations: four kinds in three styles.
#define KVD_ZAV_REGISTRATION(kind, type)                                                        \
    zav_err zav_addmethod_##kind(zav_method fn, const char *name) {                             \
        return add(old_style(), type, fn, name);                                                \
    }                                                                                           \
    zav_err zav_kvd_class_addmethod_##kind(zav_class *c, zav_method fn, const char *name) {     \
        return add(of_class(c), type, fn, name);                                                \
    }                                                                                           \
    zav_err zav_kvd_object_addmethod_##kind(void *box, zav_method fn, const char *name) {       \
        return add(of_box(box), type, fn, name);                                                \
    }
KVD_ZAV_REGISTRATION(defer, A_DEFER)
KVD_ZAV_REGISTRATION(defer_low, A_DEFER_LOW)
KVD_ZAV_REGISTRATION(usurp, A_USURP)
KVD_ZAV_REGISTRATION(usurp_low, A_USURP_LOW)
#undef KVD_ZAV_REGISTRATION
