#ifndef ZAV_ATTR_H
#define ZAV_ATTR_H
/* The host's attribute interface. An attribute is any object that answers the private methods
 * "getname", "gettype" and "getmethod" (symbol get or set: its getter or setter function), and
 * optionally "canget", "canset", "usercanget", "usercanset" (a missing one counts as yes).
 * The host reads and writes values only through the getter and setter:
 *   getter(owner, attr, &argc, &argv): with *argc and *argv both set it fills at most *argc atoms
 *   of the caller's array; otherwise it allocates the array, which the caller frees with
 *   sysmem_freeptr. Answers an error code.
 *   setter(owner, attr, argc, argv). Answers an error code.
 * An object's attributes are its own ones (the hash table in its extension entry "attributes"),
 * then what its class's private method "attr_get" answers (boxes), then its class's attributes.
 * A class method "attr_gettarget" names the owner handed to getters and setters (else the object),
 * and "attr_getnames" lists the names behind "attr_get". */

#include "zav.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Flag bits of host-made value attributes (the library's attribute objects use the same bits). */
enum {
    ZAV_ATTR_NO_GET = 0x1,
    ZAV_ATTR_NO_SET = 0x2,
    ZAV_ATTR_USER_NO_GET = 0x100,
    ZAV_ATTR_USER_NO_SET = 0x200
};

typedef zav_err (*zav_attr_getter)(void *owner, void *attr, long *argc, zav_atom **argv);
typedef zav_err (*zav_attr_setter)(void *owner, void *attr, long argc, zav_atom *argv);

/* ---- finding attributes ---- */
ZAV_EXPORT void *object_attr_get(void *o, zav_symbol *name);  /* the attribute object or null */
/* All names, the object's own first; free *names with sysmem_freeptr (null when *count is 0). */
ZAV_EXPORT zav_err object_attr_getnames(void *o, long *count, zav_symbol ***names);
ZAV_EXPORT long object_attr_usercanget(void *o, zav_symbol *name);  /* 0 when there is none */
ZAV_EXPORT long object_attr_usercanset(void *o, zav_symbol *name);
/* The function behind the message `methodname`: the setter of attribute `methodname`, or for
 * "get<name>" the getter of attribute <name> (*get = 1). Null when neither exists. */
ZAV_EXPORT zav_method object_attr_method(void *o, zav_symbol *methodname, void **attr, long *get);
ZAV_EXPORT zav_method class_attr_method(zav_class *c, zav_symbol *methodname, void **attr,
                                        long *get);

/* ---- values as atoms ---- */
/* With *argc 0 or *argv null, *argv becomes a new array (caller frees with sysmem_freeptr);
 * otherwise at most *argc atoms are written into the caller's array. */
ZAV_EXPORT zav_err object_attr_getvalueof(void *o, zav_symbol *name, long *argc, zav_atom **argv);
/* A user-level set: refused (-1) when the attribute answers usercanset or canset with 0. */
ZAV_EXPORT zav_err object_attr_setvalueof(void *o, zav_symbol *name, long argc, zav_atom *argv);

/* ---- typed values (code level: only canget / canset are consulted) ---- */
ZAV_EXPORT int64_t object_attr_getlong(void *o, zav_symbol *name);       /* 0 without a value */
ZAV_EXPORT double object_attr_getfloat(void *o, zav_symbol *name);       /* 0.0 without a value */
ZAV_EXPORT zav_symbol *object_attr_getsym(void *o, zav_symbol *name);    /* null without a value,
                                                                            "" for a non-symbol */
ZAV_EXPORT void *object_attr_getobj(void *o, zav_symbol *name);          /* null unless an object */
ZAV_EXPORT zav_err object_attr_setlong(void *o, zav_symbol *name, int64_t v);
ZAV_EXPORT zav_err object_attr_setfloat(void *o, zav_symbol *name, double v);
ZAV_EXPORT zav_err object_attr_setsym(void *o, zav_symbol *name, zav_symbol *v);
ZAV_EXPORT zav_err object_attr_setobj(void *o, zav_symbol *name, void *v);
/* Array getters copy at most `max` values and answer how many they copied. */
ZAV_EXPORT long object_attr_getlong_array(void *o, zav_symbol *name, long max, int64_t *vals);
ZAV_EXPORT long object_attr_getchar_array(void *o, zav_symbol *name, long max, uint8_t *vals);
ZAV_EXPORT long object_attr_getfloat_array(void *o, zav_symbol *name, long max, float *vals);
ZAV_EXPORT long object_attr_getdouble_array(void *o, zav_symbol *name, long max, double *vals);
ZAV_EXPORT long object_attr_getsym_array(void *o, zav_symbol *name, long max, zav_symbol **vals);
ZAV_EXPORT zav_err object_attr_setlong_array(void *o, zav_symbol *name, long count,
                                             const int64_t *vals);
ZAV_EXPORT zav_err object_attr_setchar_array(void *o, zav_symbol *name, long count,
                                             const uint8_t *vals);
ZAV_EXPORT zav_err object_attr_setfloat_array(void *o, zav_symbol *name, long count,
                                              const float *vals);
ZAV_EXPORT zav_err object_attr_setdouble_array(void *o, zav_symbol *name, long count,
                                               const double *vals);
ZAV_EXPORT zav_err object_attr_setsym_array(void *o, zav_symbol *name, long count,
                                            zav_symbol *const *vals);

/* ---- change notification ---- */
/* Sends "attr_modified" with the attribute object as data to the object's attached clients. */
ZAV_EXPORT zav_err object_attr_touch(void *o, zav_symbol *name);
ZAV_EXPORT zav_err object_attr_touch_parse(void *o, const char *names);  /* "a b c" */

/* ---- per-object attributes ----
 * The target may also be a method entry of a class's "methods" extra; it shares its attributes
 * with the entry's method object (object_getmethod_object). */
/* The object takes the attribute over (a previous one of the same name is freed) and frees it
 * with itself. */
ZAV_EXPORT zav_err object_addattr(void *o, void *attr);
ZAV_EXPORT zav_err object_deleteattr(void *o, zav_symbol *name);  /* frees it; -1 when absent */
/* A host-made value attribute "zav_attr_value" holding `text` parsed as atoms: words become
 * symbols, numbers longs or floats, "double quoted text" one symbol. Type `symbol` keeps the
 * whole text as one symbol; `long`/`char` and `float32`/`float64` convert the numbers. Setting
 * it again under the same name replaces the value. */
ZAV_EXPORT zav_err object_addattr_parse(void *o, const char *name, zav_symbol *type, long flags,
                                        const char *text);
ZAV_EXPORT void *zav_attr_value_new(const char *name, zav_symbol *type, long flags, long argc,
                                const zav_atom *argv);

/* ---- attributes of attributes ---- */
ZAV_EXPORT zav_err object_attr_addattr_parse(void *o, const char *attrname, const char *attrattrname,
                                             zav_symbol *type, long flags, const char *text);
ZAV_EXPORT zav_err object_attr_attr_getvalueof(void *o, zav_symbol *attrname,
                                               zav_symbol *attrattrname, long *argc,
                                               zav_atom **argv);
ZAV_EXPORT zav_err object_attr_attr_setvalueof(void *o, zav_symbol *attrname,
                                               zav_symbol *attrattrname, long argc,
                                               zav_atom *argv);

/* ---- values of whole objects (private methods "getvalueof" / "setvalueof"; atom arrays) ---- */
ZAV_EXPORT zav_err object_getvalueof(void *o, long *argc, zav_atom **argv);  /* a copy, caller frees */
ZAV_EXPORT zav_err object_setvalueof(void *o, long argc, zav_atom *argv);

#ifdef __cplusplus
}
#endif

#endif
