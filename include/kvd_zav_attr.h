/* Host binding layer: attributes of boxes, creation arguments and self-description. A box has
 * host-side attributes (attribute objects whose values live in the box, kept in its class's list
 * or its own) and the inner object's attributes, reached through the box's messages. Host-side
 * attributes are always listed first. */
#ifndef KVD_ZAV_ATTR_H
#define KVD_ZAV_ATTR_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

struct zav_kvd_classex;

/* ---- adding host-side attributes ('INVP' without record, box or attribute; 'OMEM' when the
 * list cannot be made). The attribute's set and "get" messages are added by its method types. */

/* Old style: to the class list and the class under construction. */
KVD_EXPORT kvd_err zav_kvd_classex_addattr(struct zav_kvd_classex *cx, void *attr);
/* Class style: the record found as the class extra "zav_kvd_classex". */
KVD_EXPORT kvd_err zav_kvd_class_addattr(zav_class *c, void *attr);
/* Per object: to the box's own list, made on first use as a copy of its class's list. */
KVD_EXPORT kvd_err zav_kvd_object_addattr(void *box, void *attr);
/* The copy step: retains the attribute and appends it to the list. */
KVD_EXPORT void zav_kvd_object_attr_duplicateretain(void *attr, zav_linklist *list);

/* ---- host-side attribute access (box first) ---- */

/* The box's own list, else its class's; null for a null box. */
KVD_EXPORT zav_linklist *zav_kvd_obex_attrlist_get(void *box);
/* The setter, then "attr_modified" to the box's clients and to a distinct patcher box. 'EROR'
 * without a list, attribute or setter. */
KVD_EXPORT kvd_err zav_kvd_obex_attr_set(void *box, zav_symbol *name, long argc, zav_atom *argv);
/* The getter's answer (it allocates the atoms when *argv is null); 0 without such attribute;
 * 'EROR' for a box without host-side list. */
KVD_EXPORT kvd_err zav_kvd_obex_attr_get(void *box, zav_symbol *name, long *argc, zav_atom **argv);
/* The "get<name>" message of a host-side attribute: name and value out of the dumpout. */
KVD_EXPORT void *zav_kvd_obex_attr_getdump(void *box, zav_symbol *s, long argc, zav_atom *argv);
KVD_EXPORT long zav_kvd_obex_attr_usercanset(void *box, zav_symbol *name);
/* The setter without notification; 0. */
KVD_EXPORT kvd_err zav_kvd_obex_attr_method_direct(void *box, zav_symbol *name, long argc, zav_atom *argv);

/* ---- the inner object's attributes through the box ---- */

/* Sets the inner attribute s, marks it touched and notifies "attr_modified" to the box's clients. */
KVD_EXPORT void *zav_kvd_attr_set(void *box, zav_symbol *s, long argc, zav_atom *argv);
/* The inner "get<s>" with (count, atoms); 0. */
KVD_EXPORT kvd_err zav_kvd_attr_get(void *box, zav_symbol *s, long *argc, zav_atom **argv);
/* The "get<name>" message of an inner attribute: name and value out of the dumpout. */
KVD_EXPORT void *zav_kvd_attr_getdump(void *box, zav_symbol *s, long argc, zav_atom *argv);

/* ---- the host's attribute queries (private box methods of the standard wrap) ---- */

/* Host-side names, then the inner object's; *names is the caller's (sysmem_freeptr). */
KVD_EXPORT kvd_err zav_kvd_obex_attr_getnames(void *box, long *count, zav_symbol ***names);
KVD_EXPORT void *zav_kvd_obex_attr_getobject(void *box, zav_symbol *name);
/* The box for a host-side attribute, the inner object for one of its own, else null. */
KVD_EXPORT void *zav_kvd_obex_attr_gettarget(void *box, zav_symbol *name);
/* True when the message (or the message less a leading "get") names an attribute of the box or
 * of its inner object. */
KVD_EXPORT long zav_kvd_method_is_attr(void *box, zav_symbol *name);

/* ---- creation arguments ---- */

/* The atoms before the first symbol that begins with "@". */
KVD_EXPORT long zav_kvd_attr_args_offset(long argc, zav_atom *argv);
/* Applies each "@name values..." group: a host-side attribute, an inner attribute, an
 * argument-safe method, "attrindex"; otherwise posts "<class>: "<name>" is not a valid attribute
 * argument". */
KVD_EXPORT void zav_kvd_attr_args(void *box, long argc, zav_atom *argv);
/* (name, index, value): sets one element of a list-valued attribute through the box's message
 * for it. An index below 0 or beyond the host's count posts
 * "<class>: attrindex: index <i> out of range". */
KVD_EXPORT void *zav_kvd_attrindex(void *box, zav_symbol *s, long argc, zav_atom *argv);

/* ---- self-description (out of the dumpout) ---- */

/* "attributes" and every name users may read or set. */
KVD_EXPORT void *zav_kvd_object_attr_dump(void *box);
/* One message per readable attribute: its name and value. */
KVD_EXPORT void *zav_kvd_object_state_dump(void *box);
/* Lines with selector s: objectname, the matrix inputs and outputs, kvd_attribute, message. */
KVD_EXPORT void *zav_kvd_object_summary(void *box, zav_symbol *s);
/* Fills lines (at least 256) with the quick-reference text; sets *count. */
KVD_EXPORT void *zav_kvd_object_quickref(void *box, long *count, zav_symbol **lines);
/* "int" for char and long, "float" for float32 and float64, else the type itself. */
KVD_EXPORT zav_symbol *kvd2zavtype(zav_symbol *type);
/* Text of a before or equal to text of b, byte-wise. */
KVD_EXPORT long quickref_symcompare(void *a, void *b);
/* The reference-page marks of the inner class's method; 0 when there is none. */
KVD_EXPORT long zav_kvd_method_is_undocumented(void *box, zav_symbol *name);
KVD_EXPORT long zav_kvd_method_is_groupreference(void *box, zav_symbol *name);

#ifdef __cplusplus
}
#endif

#endif
