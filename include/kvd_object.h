/* Classes, objects and dispatch by name. Library classes live in the name space "korvid". */
#ifndef KVD_OBJECT_H
#define KVD_OBJECT_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- classes ---- */

/* Starts the library, then makes a host class with the given argument types (ended by 0) and
 * gives it "class_korvid", "importattrs" and "exportattrs". Null when the host made none. */
KVD_EXPORT void *kvd_class_new(const char *name, zav_method mnew, zav_method mfree, long size,
                               long type, ...);
/* Type lists are ended by 0. */
KVD_EXPORT kvd_err kvd_class_addmethod(void *c, zav_method m, const char *name, ...);
KVD_EXPORT kvd_err kvd_class_addtypedwrapper(void *c, zav_method m, const char *name, ...);
KVD_EXPORT kvd_err kvd_class_addattr(void *c, void *attr);
KVD_EXPORT kvd_err kvd_class_addadornment(void *c, void *adornment);
KVD_EXPORT kvd_err kvd_class_register(void *c);
KVD_EXPORT void *kvd_class_findbyname(zav_symbol *name);
KVD_EXPORT kvd_err kvd_class_free(void *c);
KVD_EXPORT zav_symbol *kvd_class_nameget(void *c);
KVD_EXPORT zav_method kvd_class_method(void *c, zav_symbol *name);
KVD_EXPORT zav_messlist *kvd_class_mess(void *c, zav_symbol *name);
KVD_EXPORT void *kvd_class_attr_get(void *c, zav_symbol *name);
KVD_EXPORT void *kvd_class_adornment_get(void *c, zav_symbol *classname);
KVD_EXPORT zav_messlist *kvd_class_typedwrapper_get(void *c, zav_symbol *name);
/* The function behind an attribute's get or set message; *attr receives the attribute. */
KVD_EXPORT zav_method kvd_class_attr_method(void *c, zav_symbol *methodname, void **attr);
/* 1 when name is not null and is the class's name. */
KVD_EXPORT long kvd_class_symcompare(void *c, zav_symbol *name);
/* Argument safety: the extra "<method>_argsafe" holds the target symbol. */
KVD_EXPORT kvd_err kvd_class_method_addargsafe(void *c, const char *methodname, const char *target);
KVD_EXPORT zav_symbol *kvd_class_method_argsafe_get(void *c, zav_symbol *methodname);
KVD_EXPORT zav_symbol *kvd_object_method_argsafe_get(void *o, zav_symbol *methodname);

/* ---- objects ---- */

/* Starts the library and makes an object of the class registered under classname in "korvid",
 * handing it up to 8 words. Null when there is no such class or its new function fails. */
KVD_EXPORT void *kvd_object_new(zav_symbol *classname, ...);
KVD_EXPORT void *kvd_object_new_imp(zav_symbol *classname, void *p1, void *p2, void *p3, void *p4,
                                    void *p5, void *p6, void *p7, void *p8);
/* Dispatch by name; the method's word result unchanged. */
KVD_EXPORT void *kvd_object_method(void *o, zav_symbol *s, ...);
KVD_EXPORT void *kvd_object_method_imp(void *o, zav_symbol *s, void *p1, void *p2, void *p3, void *p4,
                                       void *p5, void *p6, void *p7, void *p8);
/* Callers in C and C++ pass their words through fixed argument lists, padded with zeros. */
#define kvd_object_new(cls, ...) kvd_object_new_imp((cls), ZAV_PAD8(__VA_ARGS__))
#define kvd_object_method(o, s, ...) kvd_object_method_imp((o), (s), ZAV_PAD8(__VA_ARGS__))

KVD_EXPORT kvd_err kvd_object_method_typed(void *o, zav_symbol *s, long argc, zav_atom *argv,
                                           zav_atom *rv);
/* Null when the object has no such method. */
KVD_EXPORT zav_method kvd_object_getmethod(void *o, zav_symbol *s);
/* A zeroed object of the class with its header filled in. */
KVD_EXPORT void *kvd_object_alloc(void *c);
KVD_EXPORT kvd_err kvd_object_free(void *o);
KVD_EXPORT void *kvd_object_class(void *o);
KVD_EXPORT zav_symbol *kvd_object_classname(void *o);
KVD_EXPORT long kvd_object_classname_compare(void *o, zav_symbol *name);
KVD_EXPORT void *kvd_object_attr_get(void *o, zav_symbol *name);
KVD_EXPORT long kvd_object_attr_usercanget(void *o, zav_symbol *name);
KVD_EXPORT long kvd_object_attr_usercanset(void *o, zav_symbol *name);

/* ---- registration and notification, in "korvid" ---- */

/* The object holding the name afterwards (the earlier one when the name was taken), or null. */
KVD_EXPORT void *kvd_object_register(void *o, zav_symbol *name);
KVD_EXPORT kvd_err kvd_object_unregister(void *o);
KVD_EXPORT void *kvd_object_findregistered(zav_symbol *name);
/* The object's name when it is registered in "korvid", else null. */
KVD_EXPORT zav_symbol *kvd_object_findregisteredbyptr(void *o);
KVD_EXPORT void *kvd_object_attach(zav_symbol *name, void *client);
KVD_EXPORT kvd_err kvd_object_detach(zav_symbol *name, void *client);
KVD_EXPORT kvd_err kvd_object_notify(void *o, zav_symbol *msg, void *data);

/* ---- small methods for classes to bind ---- */
KVD_EXPORT void *kvd_method_true(void *o);
KVD_EXPORT void *kvd_method_false(void *o);
KVD_EXPORT kvd_err kvd_object_exportsummary(void *o, zav_symbol *s, long argc, zav_atom *argv);

/* ---- attribute presets and listing ---- */
KVD_EXPORT kvd_err kvd_object_exportattrs(void *o, zav_symbol *s, long argc, zav_atom *argv);
KVD_EXPORT kvd_err kvd_object_importattrs(void *o, zav_symbol *s, long argc, zav_atom *argv);
/* One entry of a table of attributes: name and attribute object. */
typedef struct kvd_attr_entry {
    zav_symbol *key;
    void *value;
} kvd_attr_entry;
/* Prints the attribute (and its own attributes, indented) on the console; owner may be null. */
KVD_EXPORT void object_print_attr(kvd_attr_entry *entry, void *owner);

#ifdef __cplusplus
}
#endif

#endif
