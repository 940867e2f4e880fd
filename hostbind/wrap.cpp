// Wrapping a library class into a box class: forwarders for its methods by type, set and get
// messages for its attributes, and the standard messages every wrapped box answers.
#include "hostbind/hostbind_internal.h"

#include "kvd_ob3d.h"
#include "kvd_object.h"
#include "kvd_zav_attr.h"
#include "kvd_zav_wrap.h"

#include <cstring>

using namespace kvd_zav;

namespace {

// The forwarder of a library method of this type; null for a private one.
zav_method forwarder(int type, long flags) {
    // The forwarder depends only on the first declared type. A null result tells wrap_methods to
    // add no message.
    switch (type) {
    case A_GIMME: return KVD_METHOD(zav_kvd_gimme_method);
    case A_CANT: return nullptr;
    case A_GIMMEBACK:
        // With the flag the answer leaves through the dumpout outlet; without it, it is returned
        // to the caller.
        return flags & ZAV_KVD_WRAP_GIMMEBACK_DUMPOUT ? KVD_METHOD(zav_kvd_obex_gimmeback_dumpout)
                                                      : KVD_METHOD(zav_kvd_typed_method);
    case A_DEFER: return KVD_METHOD(zav_kvd_defer_method);
    case A_USURP:
    // Both kinds share one forwarder, since the low priority is kept in the flags of the record
    // that kvd_usurplist_build makes from the library class.
    case A_USURP_LOW: return KVD_METHOD(zav_kvd_usurp_method);
    case A_DEFER_LOW: return KVD_METHOD(zav_kvd_defer_low_method);
    default: return KVD_METHOD(zav_kvd_typed_method);
    }
}

// A null class gives a null table, so callers may pass one and nothing is added.
void wrap_attributes(const Target &t, void *kvdclass) {
    auto *table = kvdclass ? static_cast<zav_hashtab *>(class_attr_table(static_cast<zav_class *>(kvdclass))) : nullptr;
    long n = 0;
    zav_symbol **keys = nullptr;
    if (!table || hashtab_getkeys(table, &n, &keys) != ZAV_ERR_NONE) return;
    for (long i = 0; i < n; i++)
        if (void *attr = class_attr_get(static_cast<zav_class *>(kvdclass), keys[i]))
            add_attr_messages(t, attr, KVD_METHOD(zav_kvd_attr_set), KVD_METHOD(zav_kvd_attr_getdump));
    // Only the array of keys is released; the attributes looked up through it stay with the class.
    if (keys) sysmem_freeptr(keys);
}

void wrap_methods(const Target &t, void *kvdclass, long flags) {
    if (!kvdclass) return;
    // The first entry is never wrapped.
    const zav_messlist *e = class_messlist(static_cast<zav_class *>(kvdclass));
    for (e = e ? e + 1 : nullptr; e && e->m_sym; e++) {
        // Preset messages are skipped only while ready() holds; otherwise they are wrapped like
        // the rest.
        if (ready() && is_preset_message(e->m_sym)) continue;
        // Whatever the library method declares, the box message is registered as A_GIMME, because
        // the forwarders take the message name and a list of atoms.
        if (zav_method f = forwarder(e->m_type[0], flags)) add_message(t, f, e->m_sym->s_name, A_GIMME);
    }
    wrap_attributes(t, kvdclass);
}

// Null when either object is missing, which wrap_methods and wrap_attributes take as nothing to
// do, so the target made from a null box is never used.
void *inner_class(void *box, void *inner) { return box && inner ? object_class(inner) : nullptr; }

// The messages of the standard wrap, in their order.
void standard_messages(const Target &t, bool inletinfo) {
    struct Row {
        const char *name;
        zav_method fn;
    };
    const Row deferred[] = {
        {"getattributes", KVD_METHOD(zav_kvd_object_attr_dump)},
        {"getstate", KVD_METHOD(zav_kvd_object_state_dump)},
        {"summary", KVD_METHOD(zav_kvd_object_summary)},
        {"importattrs", KVD_METHOD(kvd_object_importattrs)},
        {"exportattrs", KVD_METHOD(kvd_object_exportattrs)},
        {"exportsummary", KVD_METHOD(kvd_object_exportsummary)},
    };
    // Each row becomes two messages through add_pair: "getstate" gets the dispatcher and
    // "getstate_defer" holds the function.
    for (const Row &d : deferred) add_by_type(t, A_DEFER_LOW, d.fn, d.name);
    const Row direct[] = {
        {"dumpout", KVD_METHOD(zav_kvd_obex_dumpout)},
        {"quickref", KVD_METHOD(zav_kvd_object_quickref)},
        {"attr_getnames", KVD_METHOD(zav_kvd_obex_attr_getnames)},
        {"attr_get", KVD_METHOD(zav_kvd_obex_attr_getobject)},
        {"attr_gettarget", KVD_METHOD(zav_kvd_obex_attr_gettarget)},
        {"attrindex", KVD_METHOD(zav_kvd_attrindex)},
    };
    // These are registered directly as A_CANT, with no dispatcher and no partner, so a call
    // reaches the function at once.
    for (const Row &d : direct) add_message(t, d.fn, d.name, A_CANT);
    if (inletinfo) add_message(t, KVD_METHOD(stdinletinfo), "inletinfo", A_CANT);
}

Target old_style() { return {Style::Old, nullptr}; }
Target of_class(zav_class *c) { return {Style::Class, c}; }
Target of_box(void *box) { return {Style::Object, box}; }

}  // namespace

// ---- methods ----

void zav_kvd_class_addmethods_flags(void *kvdclass, long flags) { wrap_methods(old_style(), kvdclass, flags); }
void zav_kvd_class_addmethods(void *kvdclass) { zav_kvd_class_addmethods_flags(kvdclass, 0); }

void zav_kvd_class_wrap_addmethods_flags(zav_class *c, void *kvdclass, long flags) {
    if (c) wrap_methods(of_class(c), kvdclass, flags);
}
void zav_kvd_class_wrap_addmethods(zav_class *c, void *kvdclass) { zav_kvd_class_wrap_addmethods_flags(c, kvdclass, 0); }

// No check of box or inner is needed here, because inner_class turns a missing one into a null
// class.
void zav_kvd_object_wrap_addmethods_flags(void *box, void *inner, long flags) {
    wrap_methods(of_box(box), inner_class(box, inner), flags);
}
void zav_kvd_object_wrap_addmethods(void *box, void *inner) { zav_kvd_object_wrap_addmethods_flags(box, inner, 0); }

// ---- attributes ----

void zav_kvd_class_attrlist2methods(void *kvdclass) { wrap_attributes(old_style(), kvdclass); }

void zav_kvd_class_wrap_attrlist2methods(zav_class *c, void *kvdclass) {
    if (c) wrap_attributes(of_class(c), kvdclass);
}

void zav_kvd_object_wrap_attrlist2methods(void *box, void *inner) {
    wrap_attributes(of_box(box), inner_class(box, inner));
}

// ---- the standard wrap ----

void zav_kvd_classex_standard_wrap(zav_class *, void *kvdclass, long flags) {
    // The class argument is unnamed and unused: all messages go in by the old style, which carries
    // no class. The standard messages are added even without a library class.
    if (kvdclass) zav_kvd_class_addmethods_flags(kvdclass, flags);
    standard_messages(old_style(), !(flags & ZAV_KVD_WRAP_NO_INLETINFO));
}

void zav_kvd_class_wrap_standard(zav_class *c, void *kvdclass, long flags) {
    if (c && kvdclass) zav_kvd_class_wrap_addmethods_flags(c, kvdclass, flags);
    if (c) standard_messages(of_class(c), !(flags & ZAV_KVD_WRAP_NO_INLETINFO));
}

void zav_kvd_object_wrap_standard(void *box, void *inner, long flags) {
    if (box && inner) zav_kvd_object_wrap_addmethods_flags(box, inner, flags);
    // A single box never gets "inletinfo" here, whatever the flags say.
    if (box) standard_messages(of_box(box), false);
}

void zav_kvd_class_wrap_ob3d_inletinfo(zav_class *c, void *kvdclass, long flags) {
    // The flag keeps the standard wrap from adding its own "inletinfo", so the name is registered
    // once, with the function below.
    zav_kvd_class_wrap_standard(c, kvdclass, flags | ZAV_KVD_WRAP_NO_INLETINFO);
    if (c) class_addmethod(c, KVD_METHOD(zav_kvd_gl_inletinfo), "inletinfo", A_CANT, 0);
}

// ---- forwarders ----

void *zav_kvd_gimme_method(void *box, zav_symbol *s, long argc, zav_atom *argv) {
    // The count and the atoms are handed on as they are, and whatever the inner method returns is
    // dropped.
    if (void *inner = zav_kvd_obex_kvdob_get(box)) kvd_object_method(inner, s, argc, argv);
    return nullptr;
}

void *zav_kvd_typed_method(void *box, zav_symbol *s, long argc, zav_atom *argv) {
    void *inner = zav_kvd_obex_kvdob_get(box);
    // typedmess matches the atoms to the argument types of the inner method, so this one forwarder
    // serves methods of differing signatures. Without an inner object the answer is null.
    return inner ? typedmess(inner, s, argc, argv) : nullptr;
}

zav_err zav_kvd_obex_gimmeback(void *box, zav_symbol *s, long argc, zav_atom *argv) {
    void *inner = zav_kvd_obex_kvdob_get(box);
    if (!inner) return ZAV_ERR_NONE;
    // Zeroed first, so the type tested below is defined even if the call writes no result.
    zav_atom rv{};
    zav_err e = object_method_typed(inner, s, argc, argv, &rv);
    // The caller gets only the error code, so an object returned by the method has no other holder
    // here and is freed.
    if (rv.a_type == A_OBJ && rv.a_w.w_obj) freeobject(rv.a_w.w_obj);
    return e;
}

zav_err zav_kvd_obex_gimmeback_dumpout(void *box, zav_symbol *s, long argc, zav_atom *argv) {
    void *inner = zav_kvd_obex_kvdob_get(box);
    // The message name is needed as well, since the answer is sent under it.
    if (!inner || !s) return ZAV_ERR_NONE;
    zav_atom rv{};
    zav_err e = object_method_typed(inner, s, argc, argv, &rv);
    // A method that gave no value sends nothing, not even its name.
    if (rv.a_type == A_NOTHING) return e;
    bool array = rv.a_type == A_OBJ;
    long n = 1;
    zav_atom *v = &rv;
    if (array) {
        // A returned object stands for a list, so its atoms are sent instead of the object.
        // Starting from 0 and null means that if none are delivered, the name goes out alone.
        n = 0;
        v = nullptr;
        object_getvalueof(rv.a_w.w_obj, &n, &v);
    }
    // "getdim" answers as "dim".
    zav_symbol *name = std::strncmp(s->s_name, "get", 3) == 0 ? gensym(s->s_name + 3) : s;
    zav_outlet *dumpout = zav_kvd_obex_dumpout_get(box);
    // The outlet takes a short count, so the length is checked before the cast. A list that does
    // not fit is not sent, but is still released below.
    if (dumpout && count_fits(box, n)) outlet_anything(dumpout, name, short(v ? n : 0), v);
    if (array) {
        // Released only after the outlet call, which reads these atoms. For a plain value v points
        // at rv on the stack and must not be freed, hence the test of array.
        if (n && v) sysmem_freeptr(v);
        freeobject(rv.a_w.w_obj);
    }
    // This is the result of the inner call; whether anything was sent does not change it.
    return e;
}
