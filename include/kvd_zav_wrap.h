/* Host binding layer: wrapping a library class into a box class. Every public method of the
 * library class becomes a box message with a forwarder chosen by its type, every attribute users
 * may set or read a pair of messages ("<name>", "get<name>"), and the standard wrap adds the
 * self-description, preset, dumpout and attribute-query messages. Three styles: old (the class
 * under construction), class (a host class), per object (one box). */
#ifndef KVD_ZAV_WRAP_H
#define KVD_ZAV_WRAP_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ZAV_KVD_WRAP_GIMMEBACK_DUMPOUT = 1, /* type-14 results go out of the dumpout */
    ZAV_KVD_WRAP_NO_INLETINFO = 2       /* the standard wrap adds no "inletinfo" */
};

/* ---- methods (each ends with the attribute wrapping of its style) ---- */
KVD_EXPORT void zav_kvd_class_addmethods_flags(void *kvdclass, long flags);
KVD_EXPORT void zav_kvd_class_addmethods(void *kvdclass);
KVD_EXPORT void zav_kvd_class_wrap_addmethods_flags(zav_class *c, void *kvdclass, long flags);
KVD_EXPORT void zav_kvd_class_wrap_addmethods(zav_class *c, void *kvdclass);
KVD_EXPORT void zav_kvd_object_wrap_addmethods_flags(void *box, void *inner, long flags);
KVD_EXPORT void zav_kvd_object_wrap_addmethods(void *box, void *inner);

/* ---- attributes ---- */
KVD_EXPORT void zav_kvd_class_attrlist2methods(void *kvdclass);
KVD_EXPORT void zav_kvd_class_wrap_attrlist2methods(zav_class *c, void *kvdclass);
KVD_EXPORT void zav_kvd_object_wrap_attrlist2methods(void *box, void *inner);

/* ---- the standard wrap ---- */
KVD_EXPORT void zav_kvd_classex_standard_wrap(zav_class *c, void *kvdclass, long flags);
KVD_EXPORT void zav_kvd_class_wrap_standard(zav_class *c, void *kvdclass, long flags);
/* Never adds "inletinfo". */
KVD_EXPORT void zav_kvd_object_wrap_standard(void *box, void *inner, long flags);
/* The standard wrap without the host's "inletinfo", then zav_kvd_gl_inletinfo as "inletinfo". */
KVD_EXPORT void zav_kvd_class_wrap_ob3d_inletinfo(zav_class *c, void *kvdclass, long flags);

/* ---- forwarders to the inner object ---- */
/* A list-of-atoms method, at once. */
KVD_EXPORT void *zav_kvd_gimme_method(void *box, zav_symbol *s, long argc, zav_atom *argv);
/* typedmess: the atoms converted to the method's declared types. */
KVD_EXPORT void *zav_kvd_typed_method(void *box, zav_symbol *s, long argc, zav_atom *argv);
/* A method that answers atoms; the answer is dropped. */
KVD_EXPORT zav_err zav_kvd_obex_gimmeback(void *box, zav_symbol *s, long argc, zav_atom *argv);
/* A method that answers atoms; the answer goes out of the dumpout ("getdim" answers as "dim"). */
KVD_EXPORT zav_err zav_kvd_obex_gimmeback_dumpout(void *box, zav_symbol *s, long argc, zav_atom *argv);

#ifdef __cplusplus
}
#endif

#endif
