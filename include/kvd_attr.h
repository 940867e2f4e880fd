/* Attribute objects, attribute filters and attribute access by name.
 *
 * An attribute is a library object of one of three classes that differ in where the value lives:
 * kvd_attribute owns an array of values, kvd_attr_offset keeps one value in a field of the owner,
 * kvd_attr_offset_array an array of values in the owner. The host and the library reach them
 * through their private methods ("getname", "gettype", "getmethod", "get", "set", ...). */
#ifndef KVD_ATTR_H
#define KVD_ATTR_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- flags ---- */
enum {
    KVD_ATTR_NO_GET = 0x1,
    KVD_ATTR_NO_SET = 0x2,
    KVD_ATTR_USER_NO_GET = 0x100,
    KVD_ATTR_USER_NO_SET = 0x200,
    KVD_ATTR_GET_DEFER = 0x10000,
    KVD_ATTR_GET_USURP = 0x20000,
    KVD_ATTR_GET_DEFER_LOW = 0x40000,
    KVD_ATTR_GET_USURP_LOW = 0x80000,
    KVD_ATTR_SET_DEFER = 0x1000000,
    KVD_ATTR_SET_USURP = 0x2000000,
    KVD_ATTR_SET_DEFER_LOW = 0x4000000,
    KVD_ATTR_SET_USURP_LOW = 0x8000000,
    KVD_ATTR_TOUCHED = 0x20000000
};

/* getter(owner, attribute, &count, &atoms): with a count and an array given it fills at most
 * count atoms of the caller's array, otherwise it allocates the array for the caller. */
typedef kvd_err (*kvd_attr_getter)(void *owner, void *attr, long *argc, zav_atom **argv);
typedef kvd_err (*kvd_attr_setter)(void *owner, void *attr, long argc, zav_atom *argv);

/* The record that follows the object header in every attribute object. */
typedef struct kvd_attr_common {
    zav_symbol *name;
    zav_symbol *type;   /* char, long, float32, float64, symbol, object, pointer or atom */
    long flags;
    kvd_attr_getter getter;
    kvd_attr_setter setter;
    void *filterget;    /* owned; answers "filter" */
    void *filterset;    /* owned */
    void *reserved;
} kvd_attr_common;

typedef struct kvd_attribute {
    kvd_object_header ob;
    kvd_attr_common common;
    void *data;         /* owned array of count values */
    long count;
} kvd_attribute;

typedef struct kvd_attr_offset {
    kvd_object_header ob;
    kvd_attr_common common;
    long offset;        /* byte offset of the value in the owner */
} kvd_attr_offset;

typedef struct kvd_attr_offset_array {
    kvd_object_header ob;
    kvd_attr_common common;
    long offset;        /* byte offset of element 0 in the owner */
    long size;          /* maximum number of elements */
    long offsetcount;   /* byte offset of the owner's 64-bit count field; 0: fixed count = size */
} kvd_attr_offset_array;

/* Classes, set by kvd_attr_init. */
KVD_EXPORT extern void *_kvd_attribute_class;
KVD_EXPORT extern void *_kvd_attr_offset_class;
KVD_EXPORT extern void *_kvd_attr_offset_array_class;
KVD_EXPORT extern void *_kvd_attr_filter_clip_class;
KVD_EXPORT extern void *_kvd_attr_filter_proc_class;

/* ---- start-up ---- */
/* Registers kvd_attribute, kvd_attr_offset, kvd_attr_offset_array, kvd_attr_filter_clip and
 * kvd_attr_filter_proc in this order. */
KVD_EXPORT kvd_err kvd_attr_init(void);
KVD_EXPORT kvd_err kvd_attribute_init(void);
KVD_EXPORT kvd_err kvd_attr_offset_init(void);
KVD_EXPORT kvd_err kvd_attr_offset_array_init(void);
KVD_EXPORT kvd_err kvd_attr_filter_clip_init(void);
KVD_EXPORT kvd_err kvd_attr_filter_proc_init(void);
/* Adds the methods common to the three attribute classes. */
KVD_EXPORT kvd_err kvd_attr_setup_class(void *c);

/* ---- helpers ---- */
/* Stored width of a type: 1 char, 8 long, 4 float32, 8 float64, 8 symbol, 8 object and pointer,
 * 16 atom; 0 (after posting "kvd.attribute: unknown type") for any other type. */
KVD_EXPORT long kvd_attribute_sizeof(zav_symbol *type);
/* 1 when the attribute's name is s: a search predicate for lists of attributes. */
KVD_EXPORT long kvd_attr_symcompare(void *attr, zav_symbol *s);

/* ---- methods common to the attribute classes (attr is the attribute object) ---- */
KVD_EXPORT zav_symbol *kvd_attr_getname(void *attr);
KVD_EXPORT zav_symbol *kvd_attr_gettype(void *attr);
/* For get: the wrapped getter when a get filter is installed, else the getter; likewise set. */
KVD_EXPORT zav_method kvd_attr_getmethod(void *attr, zav_symbol *which);
KVD_EXPORT kvd_err kvd_attr_setmethod(void *attr, zav_symbol *which, zav_method fn);
/* Host method type of the box-side get or set method: 0x44, 0x42, 0x43, 0x41 or 8. */
KVD_EXPORT long kvd_attr_getmethodtype(void *attr, zav_symbol *which);
KVD_EXPORT long kvd_attr_canget(void *attr);
KVD_EXPORT long kvd_attr_canset(void *attr);
KVD_EXPORT long kvd_attr_usercanget(void *attr);
KVD_EXPORT long kvd_attr_usercanset(void *attr);
/* Install (or with null remove) a filter; 'EROR' for an object without a "filter" method. */
KVD_EXPORT kvd_err kvd_attr_filterget(void *attr, void *filter);
KVD_EXPORT kvd_err kvd_attr_filterset(void *attr, void *filter);
KVD_EXPORT void *kvd_attr_get_filterset(void *attr);
/* The "get" / "set" messages: getter or setter with the filter; always answer 0. */
KVD_EXPORT kvd_err kvd_attr_get(void *attr, void *owner, long *argc, zav_atom **argv);
KVD_EXPORT kvd_err kvd_attr_set(void *attr, void *owner, long argc, zav_atom *argv);
/* What getmethod hands out with a filter installed: the getter's or setter's own answer. */
KVD_EXPORT kvd_err kvd_attr_filterget_wrap(void *owner, void *attr, long *argc,
                                           zav_atom **argv);
KVD_EXPORT kvd_err kvd_attr_filterset_wrap(void *owner, void *attr, long argc,
                                           zav_atom *argv);
/* Dollar atoms $1..$n, one per value (1 to 9). */
KVD_EXPORT kvd_err kvd_attr_getformat(void *attr, void *owner, long *argc,
                                      zav_atom **argv);
/* The value as text, at most maxatoms numbers and maxchars characters (0: no limit), " ..." when
 * cut. With *text and *textsize given the text goes into that buffer, else into a new one. */
KVD_EXPORT kvd_err kvd_attr_gettext(void *attr, void *owner, long *textsize,
                                    char **text, long maxatoms, long maxchars, long flags);

/* ---- kvd_attribute ---- */
KVD_EXPORT kvd_attribute *kvd_attribute_new(const char *name, zav_symbol *type, long flags,
                                            kvd_attr_getter get, kvd_attr_setter set);
KVD_EXPORT void kvd_attribute_free(kvd_attribute *attr);
KVD_EXPORT kvd_err kvd_attribute_method_get(void *owner, kvd_attribute *attr, long *argc,
                                            zav_atom **argv);
KVD_EXPORT kvd_err kvd_attribute_method_set(void *owner, kvd_attribute *attr, long argc,
                                            zav_atom *argv);
KVD_EXPORT long kvd_attribute_getsize(kvd_attribute *attr);
KVD_EXPORT kvd_attribute *kvd_attribute_clone(kvd_attribute *attr);

/* ---- kvd_attr_offset ---- */
KVD_EXPORT kvd_attr_offset *kvd_attr_offset_new(const char *name, zav_symbol *type, long flags,
                                                kvd_attr_getter get, kvd_attr_setter set,
                                                long offset);
KVD_EXPORT void kvd_attr_offset_free(kvd_attr_offset *attr);
KVD_EXPORT kvd_err kvd_attr_offset_get(void *owner, kvd_attr_offset *attr, long *argc,
                                       zav_atom **argv);
KVD_EXPORT kvd_err kvd_attr_offset_set(void *owner, kvd_attr_offset *attr, long argc,
                                       zav_atom *argv);
KVD_EXPORT long kvd_attr_offset_getsize(kvd_attr_offset *attr);
KVD_EXPORT kvd_err kvd_attr_offset_offset(kvd_attr_offset *attr, long offset);
KVD_EXPORT long kvd_attr_offset_getoffset(kvd_attr_offset *attr);
KVD_EXPORT kvd_attr_offset *kvd_attr_offset_clone(kvd_attr_offset *attr);

/* ---- kvd_attr_offset_array ---- */
KVD_EXPORT kvd_attr_offset_array *kvd_attr_offset_array_new(const char *name, zav_symbol *type,
                                                            long size, long flags,
                                                            kvd_attr_getter get,
                                                            kvd_attr_setter set, long offsetcount,
                                                            long offset);
KVD_EXPORT void kvd_attr_offset_array_free(kvd_attr_offset_array *attr);
/* The owner's count field is clamped to 0..size, so a getter never reads past the array. */
KVD_EXPORT kvd_err kvd_attr_offset_array_get(void *owner, kvd_attr_offset_array *attr, long *argc,
                                             zav_atom **argv);
/* Takes at most size values; with a count field stores the count, else clears the rest. */
KVD_EXPORT kvd_err kvd_attr_offset_array_set(void *owner, kvd_attr_offset_array *attr, long argc,
                                             zav_atom *argv);
KVD_EXPORT long kvd_attr_offset_array_getsize(kvd_attr_offset_array *attr);
KVD_EXPORT kvd_err kvd_attr_offset_array_size(kvd_attr_offset_array *attr, long size);
KVD_EXPORT kvd_err kvd_attr_offset_array_offset(kvd_attr_offset_array *attr, long offset);
KVD_EXPORT long kvd_attr_offset_array_getoffset(kvd_attr_offset_array *attr);
KVD_EXPORT kvd_err kvd_attr_offset_array_offsetcount(kvd_attr_offset_array *attr, long offsetcount);
KVD_EXPORT long kvd_attr_offset_array_getoffsetcount(kvd_attr_offset_array *attr);
KVD_EXPORT kvd_attr_offset_array *kvd_attr_offset_array_clone(kvd_attr_offset_array *attr);

/* ---- filters ---- */
/* Every filter answers the private message "filter" (count, atoms, owner, attribute) and
 * rewrites the atoms in place. */
typedef kvd_err (*kvd_attr_filter_fn)(void *owner, void *attr, long argc, zav_atom *argv);

typedef struct kvd_attr_filter_clip {
    kvd_object_header ob;
    zav_symbol *type;       /* element type of the attribute served; float64 by default */
    double scale;           /* 1.0 */
    double min;             /* 0.0 */
    double max;             /* 1.0 */
    unsigned char usescale; /* 0 */
    unsigned char usemin;   /* 1 */
    unsigned char usemax;   /* 1 */
} kvd_attr_filter_clip;

typedef struct kvd_attr_filter_proc {
    kvd_object_header ob;
    kvd_attr_filter_fn proc;
} kvd_attr_filter_proc;

KVD_EXPORT kvd_attr_filter_clip *kvd_attr_filter_clip_new(void);
KVD_EXPORT void kvd_attr_filter_clip_free(kvd_attr_filter_clip *f);
/* Scales, clips to min then max, and makes whole numbers for char and long. */
KVD_EXPORT kvd_err kvd_attr_filter_clip_filter(kvd_attr_filter_clip *f, long argc, zav_atom *argv,
                                               void *owner, void *attr);
KVD_EXPORT kvd_attr_filter_proc *kvd_attr_filter_proc_new(kvd_attr_filter_fn proc);
KVD_EXPORT void kvd_attr_filter_proc_free(kvd_attr_filter_proc *f);
KVD_EXPORT kvd_err kvd_attr_filter_proc_filter(kvd_attr_filter_proc *f, long argc, zav_atom *argv,
                                               void *owner, void *attr);
KVD_EXPORT kvd_err kvd_attr_filter_proc_setproc(kvd_attr_filter_proc *f, kvd_attr_filter_fn proc);
KVD_EXPORT kvd_attr_filter_fn kvd_attr_filter_proc_getproc(kvd_attr_filter_proc *f);

/* Installers: make a filter, configure it and install it; 0, or 'EROR' for a null attribute or
 * a filter that cannot be made. A filter they replace is freed. */
KVD_EXPORT kvd_err kvd_attr_addfilterset_clip(void *attr, double min, double max, long usemin,
                                              long usemax);
KVD_EXPORT kvd_err kvd_attr_addfilterget_clip(void *attr, double min, double max, long usemin,
                                              long usemax);
KVD_EXPORT kvd_err kvd_attr_addfilterset_clip_scale(void *attr, double scale, double min,
                                                    double max, long usemin, long usemax);
KVD_EXPORT kvd_err kvd_attr_addfilterget_clip_scale(void *attr, double scale, double min,
                                                    double max, long usemin, long usemax);
KVD_EXPORT kvd_err kvd_attr_addfilter_clip(void *attr, double min, double max, long usemin,
                                           long usemax);
/* Set filter with scale, then a get filter with 1/scale so that reads give back what was set. */
KVD_EXPORT kvd_err kvd_attr_addfilter_clip_scale(void *attr, double scale, double min, double max,
                                                 long usemin, long usemax);
KVD_EXPORT kvd_err kvd_attr_addfilterset_proc(void *attr, kvd_attr_filter_fn proc);
KVD_EXPORT kvd_err kvd_attr_addfilterget_proc(void *attr, kvd_attr_filter_fn proc);

/* ---- access by name ----
 * Through the host's attribute when the object has one of that name; otherwise by message:
 * "get<name>" (count pointer, atom-array pointer) reads, "<name>" (count, atoms) writes. Setters
 * then touch the same attribute on the object's box, when a distinct box has one. The _old forms
 * use the messages only. Array getters answer the number of values available and never write
 * more than max values; setters pass at most 256 values in one message. */
KVD_EXPORT int64_t kvd_attr_getlong(void *o, zav_symbol *name);
KVD_EXPORT double kvd_attr_getfloat(void *o, zav_symbol *name);
KVD_EXPORT zav_symbol *kvd_attr_getsym(void *o, zav_symbol *name);
KVD_EXPORT kvd_err kvd_attr_setlong(void *o, zav_symbol *name, int64_t v);
KVD_EXPORT kvd_err kvd_attr_setfloat(void *o, zav_symbol *name, double v);
KVD_EXPORT kvd_err kvd_attr_setsym(void *o, zav_symbol *name, zav_symbol *v);

KVD_EXPORT long kvd_attr_getlong_array(void *o, zav_symbol *name, long max, int64_t *vals);
KVD_EXPORT long kvd_attr_getchar_array(void *o, zav_symbol *name, long max, uint8_t *vals);
KVD_EXPORT long kvd_attr_getfloat_array(void *o, zav_symbol *name, long max, float *vals);
KVD_EXPORT long kvd_attr_getdouble_array(void *o, zav_symbol *name, long max, double *vals);
KVD_EXPORT long kvd_attr_getsym_array(void *o, zav_symbol *name, long max, zav_symbol **vals);
KVD_EXPORT kvd_err kvd_attr_setlong_array(void *o, zav_symbol *name, long count,
                                          const int64_t *vals);
KVD_EXPORT kvd_err kvd_attr_setchar_array(void *o, zav_symbol *name, long count,
                                          const uint8_t *vals);
KVD_EXPORT kvd_err kvd_attr_setfloat_array(void *o, zav_symbol *name, long count,
                                           const float *vals);
KVD_EXPORT kvd_err kvd_attr_setdouble_array(void *o, zav_symbol *name, long count,
                                            const double *vals);
KVD_EXPORT kvd_err kvd_attr_setsym_array(void *o, zav_symbol *name, long count,
                                         zav_symbol *const *vals);

KVD_EXPORT int64_t kvd_attr_getlong_old(void *o, zav_symbol *name);
KVD_EXPORT double kvd_attr_getfloat_old(void *o, zav_symbol *name);
KVD_EXPORT zav_symbol *kvd_attr_getsym_old(void *o, zav_symbol *name);
KVD_EXPORT kvd_err kvd_attr_setlong_old(void *o, zav_symbol *name, int64_t v);
KVD_EXPORT kvd_err kvd_attr_setfloat_old(void *o, zav_symbol *name, double v);
KVD_EXPORT kvd_err kvd_attr_setsym_old(void *o, zav_symbol *name, zav_symbol *v);
KVD_EXPORT long kvd_attr_getlong_array_old(void *o, zav_symbol *name, long max, int64_t *vals);
KVD_EXPORT long kvd_attr_getchar_array_old(void *o, zav_symbol *name, long max, uint8_t *vals);
KVD_EXPORT long kvd_attr_getfloat_array_old(void *o, zav_symbol *name, long max, float *vals);
KVD_EXPORT long kvd_attr_getdouble_array_old(void *o, zav_symbol *name, long max, double *vals);
KVD_EXPORT long kvd_attr_getsym_array_old(void *o, zav_symbol *name, long max, zav_symbol **vals);
KVD_EXPORT kvd_err kvd_attr_setlong_array_old(void *o, zav_symbol *name, long count,
                                              const int64_t *vals);
KVD_EXPORT kvd_err kvd_attr_setchar_array_old(void *o, zav_symbol *name, long count,
                                              const uint8_t *vals);
KVD_EXPORT kvd_err kvd_attr_setfloat_array_old(void *o, zav_symbol *name, long count,
                                               const float *vals);
KVD_EXPORT kvd_err kvd_attr_setdouble_array_old(void *o, zav_symbol *name, long count,
                                                const double *vals);
KVD_EXPORT kvd_err kvd_attr_setsym_array_old(void *o, zav_symbol *name, long count,
                                             zav_symbol *const *vals);

/* The object's box when it has one, else the object. */
KVD_EXPORT void *kvd_object_gettopmost(void *o);
/* A user-level set on the object's box when it has one, else on the object. */
KVD_EXPORT kvd_err kvd_attr_user_setvalueof(void *o, zav_symbol *name, long argc, zav_atom *argv);
/* Tell a distinct box that its attribute of that name changed; 0 when there is no such box. */
KVD_EXPORT kvd_err kvd_attr_user_touch(void *o, zav_symbol *name);
KVD_EXPORT kvd_err kvd_attr_user_touch_parse(void *o, const char *names);
/* Clear KVD_ATTR_TOUCHED on one or on every attribute of the object. */
KVD_EXPORT void kvd_attr_clean(void *o, zav_symbol *name);
KVD_EXPORT void kvd_attr_cleanall(void *o);
/* Per-object attributes; a distinct box hears "attr_added" (after a successful add) and
 * "attr_deleted" (before the delete) with the attribute object. */
KVD_EXPORT kvd_err kvd_object_addattr(void *o, void *attr);
KVD_EXPORT kvd_err kvd_object_deleteattr(void *o, zav_symbol *name);
/* The names of the class's attributes; the caller frees *names with sysmem_freeptr. */
KVD_EXPORT kvd_err kvd_class_attr_getnames(void *c, long *count, zav_symbol ***names);

#ifdef __cplusplus
}
#endif

#endif
