/* Class interfaces: a class takes over the messages, private entry points and attributes of
 * another class, its interface, and forwards every call to an object of the interface class.
 * The target of a call is the object itself (position 0: its fields begin with the interface's)
 * or the object whose pointer the object holds at that byte position. */
#ifndef KVD_INTERFACE_H
#define KVD_INTERFACE_H

#include "kvd_base.h"
#include "kvd_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Flag bit 0 of kvd_class_addinterface: report interface attributes the class already has. */
#define KVD_INTERFACE_REPORT_OVERRIDES 1

/* One per forwarded method or decorator; lives as long as the class. */
typedef struct kvd_interface_methodinfo {
    long flags;
    long position;
    void *interface_class;
    zav_messlist *entry; /* the interface's method entry */
} kvd_interface_methodinfo;

/* One per forwarded attribute; lives as long as the class. */
typedef struct kvd_interface_attrinfo {
    long flags;
    long position;
    void *interface_class;
    void *attr;            /* the interface's attribute */
    zav_symbol *name;
    kvd_attr_getter get;   /* the interface attribute's own get and set functions */
    kvd_attr_setter set;
} kvd_interface_attrinfo;

/* 'EROR' when either class is null, or when a nonzero position leaves no room for a pointer
 * inside an object of the class; else 0. */
KVD_EXPORT kvd_err kvd_class_addinterface(void *c, void *interface_class, long position,
                                          long flags);

/* The forwarder of list methods (types 8, 14 and 0x41 to 0x44). */
KVD_EXPORT void *kvd_interface_method_gimmeback(void *o, zav_symbol *s, long argc, zav_atom *argv,
                                                zav_atom *rv);
/* The private method "decorator": the interface object on which the private method `name` runs,
 * or null when the class forwards no such method. Never the object itself, so that dispatch
 * does not come back to it. */
KVD_EXPORT void *kvd_interface_method_decorator(void *o, zav_symbol *name);
/* Get and set functions of forwarded attributes; 'EROR' without their record. */
KVD_EXPORT kvd_err kvd_interface_attr_getter(void *o, void *attr, long *argc, zav_atom **argv);
KVD_EXPORT kvd_err kvd_interface_attr_setter(void *o, void *attr, long argc, zav_atom *argv);

/* Self-test: registers kvd_interface_tester (a matrix as its interface), makes one object, sends
 * it "lock" 1 and lists its attributes on the console. */
KVD_EXPORT kvd_err kvd_interface_tester_init(void);

#ifdef __cplusplus
}
#endif

#endif
