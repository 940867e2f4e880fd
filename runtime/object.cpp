// Classes, objects and dispatch by name: a thin layer over the host's object system that starts
// the library on first use, keeps everything in the "korvid" name space and maps host statuses.
#include "kvd_object.h"
#include "kvd_error.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

// At most this many type words (the last of them 0) reach the host for a class's new function,
// and one fewer for a method.
constexpr int kClassTypeWords = 9;
constexpr int kMethodTypeWords = 8;

zav_symbol *korvid_ns() { return ps_korvid ? ps_korvid : gensym("korvid"); }

// Reads a 0-ended type list into t (first word already known), keeping at most max words with
// the last one 0. Types are small values; they are read as int so that callers passing plain
// int constants are read correctly.
void read_types(long first, va_list ap, long *t, int max) {
    int n = 0;
    t[n] = first;
    while (t[n] != 0 && n < max - 1) t[++n] = va_arg(ap, int);
    t[n] = 0;
    for (int i = n + 1; i < max; i++) t[i] = 0;
}

}  // namespace

// ---- classes ----

void *kvd_class_new(const char *name, zav_method mnew, zav_method mfree, long size, long type, ...) {
    initialize();
    long t[kClassTypeWords];
    va_list ap;
    va_start(ap, type);
    read_types((long)(uint16_t)type, ap, t, kClassTypeWords);
    va_end(ap);
    zav_class *c = class_new(name, mnew, mfree, size, nullptr, t[0], t[1], t[2], t[3], t[4], t[5],
                             t[6], t[7], t[8]);
    if (!c) return nullptr;
    class_addmethod(c, KVD_METHOD(kvd_method_true), "class_korvid", (long)A_CANT, 0L);
    class_addmethod(c, KVD_METHOD(kvd_object_importattrs), "importattrs", (long)A_GIMME, 0L);
    class_addmethod(c, KVD_METHOD(kvd_object_exportattrs), "exportattrs", (long)A_GIMME, 0L);
    return c;
}

static kvd_err add_method(zav_err (*add)(zav_class *, zav_method, const char *, ...), void *c,
                          zav_method m, const char *name, long first, va_list ap) {
    long t[kMethodTypeWords];
    read_types(first, ap, t, kMethodTypeWords);
    return kvd_err_from_zav_err(
        add((zav_class *)c, m, name, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]));
}

kvd_err kvd_class_addmethod(void *c, zav_method m, const char *name, ...) {
    va_list ap;
    va_start(ap, name);
    long first = va_arg(ap, int);
    kvd_err e = add_method(class_addmethod, c, m, name, first, ap);
    va_end(ap);
    return e;
}

kvd_err kvd_class_addtypedwrapper(void *c, zav_method m, const char *name, ...) {
    va_list ap;
    va_start(ap, name);
    long first = va_arg(ap, int);
    kvd_err e = add_method(class_addtypedwrapper, c, m, name, first, ap);
    va_end(ap);
    return e;
}

kvd_err kvd_class_addattr(void *c, void *attr) {
    return kvd_err_from_zav_err(class_addattr((zav_class *)c, attr));
}

kvd_err kvd_class_addadornment(void *c, void *adornment) {
    return kvd_err_from_zav_err(class_addadornment((zav_class *)c, (zav_object *)adornment));
}

kvd_err kvd_class_register(void *c) {
    return kvd_err_from_zav_err(class_register(korvid_ns(), (zav_class *)c));
}

void *kvd_class_findbyname(zav_symbol *name) { return class_findbyname(korvid_ns(), name); }

kvd_err kvd_class_free(void *c) { return kvd_err_from_zav_err(class_free((zav_class *)c)); }

zav_symbol *kvd_class_nameget(void *c) { return class_nameget((zav_class *)c); }

zav_method kvd_class_method(void *c, zav_symbol *name) { return class_method((zav_class *)c, name); }

zav_messlist *kvd_class_mess(void *c, zav_symbol *name) { return class_mess((zav_class *)c, name); }

void *kvd_class_attr_get(void *c, zav_symbol *name) { return class_attr_get((zav_class *)c, name); }

void *kvd_class_adornment_get(void *c, zav_symbol *classname) {
    return class_adornment_get((zav_class *)c, classname);
}

zav_messlist *kvd_class_typedwrapper_get(void *c, zav_symbol *name) {
    return class_typedwrapper_get((zav_class *)c, name);
}

long kvd_class_symcompare(void *c, zav_symbol *name) {
    return name && c && class_nameget((zav_class *)c) == name;
}

// ---- argument safety ----

// "<method>_argsafe"; null when the method name does not fit the key buffer.
static zav_symbol *argsafe_key(const char *method) {
    char key[255];
    if (!method) return nullptr;
    int n = snprintf(key, sizeof key, "%s_argsafe", method);
    if (n < 0 || (size_t)n >= sizeof key) return nullptr;
    return gensym(key);
}

kvd_err kvd_class_method_addargsafe(void *c, const char *methodname, const char *target) {
    zav_symbol *key = argsafe_key(methodname);
    if (!c || !key || !target) return KVD_ERR_INVALID_PTR;
    return kvd_err_from_zav_err(class_extra_store((zav_class *)c, key, gensym(target)));
}

zav_symbol *kvd_class_method_argsafe_get(void *c, zav_symbol *methodname) {
    if (!c || !methodname) return nullptr;
    zav_symbol *key = argsafe_key(methodname->s_name);
    return key ? (zav_symbol *)class_extra_lookup((zav_class *)c, key) : nullptr;
}

zav_symbol *kvd_object_method_argsafe_get(void *o, zav_symbol *methodname) {
    return o ? kvd_class_method_argsafe_get(object_class(o), methodname) : nullptr;
}

// ---- objects ----

void *kvd_object_new_imp(zav_symbol *classname, void *p1, void *p2, void *p3, void *p4, void *p5,
                         void *p6, void *p7, void *p8) {
    initialize();
    init_late();
    if (!classname) return nullptr;
    return object_new_imp(korvid_ns(), classname, p1, p2, p3, p4, p5, p6, p7, p8);
}

void *kvd_object_method_imp(void *o, zav_symbol *s, void *p1, void *p2, void *p3, void *p4,
                            void *p5, void *p6, void *p7, void *p8) {
    return object_method_imp(o, s, p1, p2, p3, p4, p5, p6, p7, p8);
}

// The exported variadic forms read a fixed list of 8 words, as the host's dispatch does; code of
// the library goes through the padding macros of kvd_object.h instead.
#undef kvd_object_new
#undef kvd_object_method

void *kvd_object_new(zav_symbol *classname, ...) {
    void *p[8];
    va_list ap;
    va_start(ap, classname);
    for (void *&w : p) w = va_arg(ap, void *);
    va_end(ap);
    return kvd_object_new_imp(classname, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
}

void *kvd_object_method(void *o, zav_symbol *s, ...) {
    void *p[8];
    va_list ap;
    va_start(ap, s);
    for (void *&w : p) w = va_arg(ap, void *);
    va_end(ap);
    return object_method_imp(o, s, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
}

kvd_err kvd_object_method_typed(void *o, zav_symbol *s, long argc, zav_atom *argv, zav_atom *rv) {
    return kvd_err_from_zav_err(object_method_typed(o, s, argc, argv, rv));
}

zav_method kvd_object_getmethod(void *o, zav_symbol *s) {
    zav_method m = object_getmethod(o, s);
    // The host answers its method_false for a missing method; a class may bind method_false
    // itself, which zgetfn still finds.
    if (m == KVD_METHOD(method_false) && !zgetfn(o, s)) return nullptr;
    return m;
}

void *kvd_object_alloc(void *c) { return object_alloc((zav_class *)c); }

kvd_err kvd_object_free(void *o) { return kvd_err_from_zav_err(object_free(o)); }

void *kvd_object_class(void *o) { return object_class(o); }

zav_symbol *kvd_object_classname(void *o) { return object_classname(o); }

long kvd_object_classname_compare(void *o, zav_symbol *name) {
    return name && o && object_classname(o) == name;
}

// ---- registration and notification ----

void *kvd_object_register(void *o, zav_symbol *name) { return object_register(korvid_ns(), name, o); }

kvd_err kvd_object_unregister(void *o) { return kvd_err_from_zav_err(object_unregister(o)); }

void *kvd_object_findregistered(zav_symbol *name) { return object_findregistered(korvid_ns(), name); }

zav_symbol *kvd_object_findregisteredbyptr(void *o) {
    zav_symbol *ns = nullptr, *name = nullptr;
    if (object_findregisteredbyptr(&ns, &name, o) != ZAV_ERR_NONE) return nullptr;
    return ns == korvid_ns() ? name : nullptr;
}

void *kvd_object_attach(zav_symbol *name, void *client) {
    return object_attach(korvid_ns(), name, client);
}

kvd_err kvd_object_detach(zav_symbol *name, void *client) {
    return kvd_err_from_zav_err(object_detach(korvid_ns(), name, client));
}

kvd_err kvd_object_notify(void *o, zav_symbol *msg, void *data) {
    object_notify(o, msg, data);
    return KVD_ERR_NONE;
}

// ---- small methods ----

void *kvd_method_true(void *) { return (void *)1; }
void *kvd_method_false(void *) { return nullptr; }
kvd_err kvd_object_exportsummary(void *, zav_symbol *, long, zav_atom *) { return KVD_ERR_NONE; }

// ---- attributes ----

zav_method kvd_class_attr_method(void *c, zav_symbol *methodname, void **attr) {
    long get = 0;
    void *a = nullptr;
    zav_method m = c ? class_attr_method((zav_class *)c, methodname, &a, &get) : nullptr;
    if (attr) *attr = a;
    return m;
}

void *kvd_object_attr_get(void *o, zav_symbol *name) { return object_attr_get(o, name); }
long kvd_object_attr_usercanget(void *o, zav_symbol *name) { return object_attr_usercanget(o, name); }
long kvd_object_attr_usercanset(void *o, zav_symbol *name) { return object_attr_usercanset(o, name); }
