/* Host binding layer: library classes as host box classes. Every box of such a class keeps a box
 * extension record (its inner library object, proxies, dumpout, adornments, pending coalesced
 * calls), found through the class extension record that the class set-up adds to the box class's
 * message list. Design notes: docs/hostbind.md. */
#ifndef KVD_ZAV_H
#define KVD_ZAV_H

#include "kvd_base.h"
#include "kvd_linklist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- records ---- */

/* One per box class; the function slot of its private message "zav_kvd_classex". */
typedef struct zav_kvd_classex {
    long obexoffset;        /* byte position of the box's record pointer within the box */
    zav_linklist *attrlist; /* host-side attributes of the class; null until the first */
    void *reserved;
} zav_kvd_classex;

/* One per box, at the class's obex position. */
typedef struct zav_kvd_obex {
    void *kvdob;                 /* the inner library object (the box class owns it) */
    zav_linklist *usurplist;     /* kvd_usurp records, one per coalescing message */
    zav_linklist *proxylist;     /* proxy inlets, rightmost first; owns them */
    long inletnum;               /* written by the proxies */
    zav_outlet *dumpout;         /* not owned: outlets belong to the box */
    kvd_linklist *adornmentlist; /* library objects attached to the box; owns them */
    void *box;                   /* what "#B" was bound to when the box was made */
} zav_kvd_obex;

/* One waiting coalesced call of a box. */
typedef struct kvd_usurp {
    kvd_object_header ob;
    void *owner;           /* the box */
    zav_method method;     /* called as (target, name, count, atoms) */
    zav_symbol *name;      /* the box message it serves */
    long flags;            /* ZAV_KVD_USURP_* */
    zav_qelem *qelem;
    long pendingcount;
    zav_atom *pendingatoms; /* owned copy of the latest call's atoms */
    /* private: the array of an earlier call, kept for the next one */
    zav_atom *spareatoms;
    long sparecount;
} kvd_usurp;

enum {
    ZAV_KVD_USURP_LOW = 1, /* back of the main queue (qelem_set), else the front */
    ZAV_KVD_USURP_BOX = 2  /* the target is the box itself, else its inner object */
};

/* ---- start-up ---- */

/* Start-up of the layer (called once by initialize): the preset messages that method wrapping
 * leaves out, the class kvd_usurp, fp_proxy_getinlet. */
KVD_EXPORT kvd_err kvd_zav_init(void);
/* Makes and registers kvd_usurp once; posts "couldn't allocate memory for class kvd_usurp" when
 * the class cannot be made. */
KVD_EXPORT kvd_err kvd_usurp_init(void);
KVD_EXPORT extern void *_kvd_usurp_class;
/* The host's proxy_getinlet, read from "__proxy_getinlet__" at start-up. */
KVD_EXPORT extern long (*fp_proxy_getinlet)(void *box);

/* ---- class set-up ---- */

/* Old style: adds the record to the class under construction (addmess); null on failure. */
KVD_EXPORT zav_kvd_classex *zav_kvd_classex_setup(long obexoffset);
/* Class style: adds the record to c and stores it as the class extra "zav_kvd_classex"; answers
 * the host's result of that store. An offset inside the object header, or not a multiple of the
 * pointer size, is refused (ZAV_ERR_GENERIC). */
KVD_EXPORT zav_err zav_kvd_class_obex_setup(zav_class *c, long obexoffset);
/* The class extension record of the box, or null. */
KVD_EXPORT zav_kvd_classex *zav_kvd_classex_get(void *box);

/* ---- boxes ---- */

/* Make a box with its record: newobject (old style) or object_alloc of c; null when the host
 * makes no box. A class without set-up gives a box without record. */
KVD_EXPORT void *zav_kvd_obex_new(zav_class *c, zav_symbol *kvdclassname);
KVD_EXPORT void *zav_kvd_object_alloc(zav_class *c, zav_symbol *kvdclassname);
/* Gives a box that the caller made its record (the inner object is set separately). */
KVD_EXPORT void zav_kvd_object_wrap_complete(void *box, void *inner);
/* Frees the record and what it owns (coalesced calls, proxies, adornments); pending deferred
 * calls of the box are dropped; the inner object loses its back-pointer. Not the inner object,
 * not the dumpout. Call from the box class's free function. */
KVD_EXPORT void zav_kvd_obex_free(void *box);
KVD_EXPORT void zav_kvd_object_free(void *box);

/* ---- fields (getters answer null or 0 without a record; setters then do nothing) ---- */

KVD_EXPORT zav_kvd_obex *zav_kvd_obex_get(void *box);
/* 'EROR' for a null box; else 0 (nothing written when the class has no record). */
KVD_EXPORT kvd_err zav_kvd_obex_set(void *box, zav_kvd_obex *x);
/* The library object that a box wraps. */
KVD_EXPORT void *zav_kvd_obex_kvdob_get(void *box);
/* Stores the box in the inner object under "zavwrapper" and the inner object in the record; the
 * previous inner object (still live, still naming this box) loses its "zavwrapper". 'EROR' for a
 * box without record. */
KVD_EXPORT kvd_err zav_kvd_obex_kvdob_set(void *box, void *inner);
KVD_EXPORT zav_linklist *zav_kvd_obex_usurplist_get(void *box);
KVD_EXPORT void zav_kvd_obex_usurplist_set(void *box, zav_linklist *l);
KVD_EXPORT zav_linklist *zav_kvd_obex_proxylist_get(void *box);
KVD_EXPORT void zav_kvd_obex_proxylist_set(void *box, zav_linklist *l);
/* The inlet of the message being handled (proxy_getinlet), not the stored field. */
KVD_EXPORT long zav_kvd_obex_inletnumber_get(void *box);
KVD_EXPORT void zav_kvd_obex_inletnumber_set(void *box, long n);
KVD_EXPORT zav_outlet *zav_kvd_obex_dumpout_get(void *box);
KVD_EXPORT void zav_kvd_obex_dumpout_set(void *box, zav_outlet *o);
KVD_EXPORT kvd_linklist *zav_kvd_obex_adornmentlist_get(void *box);
KVD_EXPORT void zav_kvd_obex_adornmentlist_set(void *box, kvd_linklist *l);
KVD_EXPORT void *zav_kvd_obex_box_get(void *box);
KVD_EXPORT void zav_kvd_obex_box_set(void *box, void *patcherbox);

/* ---- proxies ('EROR' without a record, 'OMEM' when a list or proxy cannot be made) ---- */

/* proxy_new(box, n, &inletnum), appended to the list (boxes make them from the highest down). */
KVD_EXPORT kvd_err zav_kvd_obex_proxy_new(void *box, long inletnumber);
/* proxy_append, put at the front of the list. */
KVD_EXPORT kvd_err zav_kvd_obex_proxy_append(void *box, long inletnumber);
/* Deletes the front proxy (the rightmost inlet); 'EROR' also without one. */
KVD_EXPORT kvd_err zav_kvd_obex_proxy_deletetail(void *box);
/* Makes the box have `count` proxies (negative counts as 0), adding or removing at the right. */
KVD_EXPORT kvd_err zav_kvd_obex_proxy_resize(void *box, long count);

/* ---- dumpout and adornments ---- */

/* The message out of the dumpout outlet, when the box has one. */
KVD_EXPORT void *zav_kvd_obex_dumpout(void *box, zav_symbol *s, long argc, zav_atom *argv);
/* The box takes the object over: it is freed with the box's record. */
KVD_EXPORT kvd_err zav_kvd_obex_addadornment(void *box, void *adornment);
/* The first adornment of that class name, or null. */
KVD_EXPORT void *zav_kvd_obex_adornment_get(void *box, zav_symbol *classname);

/* ---- deferred and coalesced calls ----
 * A box function F registered under N with one of these is stored as N (a list-of-atoms
 * dispatcher) and a private partner holding F, named "<N>_defer", "<N>_usurp" or "<N>_usurp_low".
 * F is called as F(box, N, count, atoms). Each answers the host's result for the partner. */

KVD_EXPORT zav_err zav_addmethod_defer(zav_method fn, const char *name);
KVD_EXPORT zav_err zav_addmethod_defer_low(zav_method fn, const char *name);
KVD_EXPORT zav_err zav_addmethod_usurp(zav_method fn, const char *name);
KVD_EXPORT zav_err zav_addmethod_usurp_low(zav_method fn, const char *name);
KVD_EXPORT zav_err zav_kvd_class_addmethod_defer(zav_class *c, zav_method fn, const char *name);
KVD_EXPORT zav_err zav_kvd_class_addmethod_defer_low(zav_class *c, zav_method fn, const char *name);
KVD_EXPORT zav_err zav_kvd_class_addmethod_usurp(zav_class *c, zav_method fn, const char *name);
KVD_EXPORT zav_err zav_kvd_class_addmethod_usurp_low(zav_class *c, zav_method fn, const char *name);
/* Per-object: a coalescing message added to a box that has its record gets its kvd_usurp record
 * at once (unless one of that name exists). */
KVD_EXPORT zav_err zav_kvd_object_addmethod_defer(void *box, zav_method fn, const char *name);
KVD_EXPORT zav_err zav_kvd_object_addmethod_defer_low(void *box, zav_method fn, const char *name);
KVD_EXPORT zav_err zav_kvd_object_addmethod_usurp(void *box, zav_method fn, const char *name);
KVD_EXPORT zav_err zav_kvd_object_addmethod_usurp_low(void *box, zav_method fn, const char *name);

/* Forwarders to the inner object (library methods of the deferred types). */
KVD_EXPORT void *zav_kvd_defer_method(void *box, zav_symbol *s, long argc, zav_atom *argv);
KVD_EXPORT void *zav_kvd_defer_method_doit(void *box, zav_symbol *s, long argc, zav_atom *argv);
KVD_EXPORT void *zav_kvd_defer_low_method(void *box, zav_symbol *s, long argc, zav_atom *argv);
/* Dispatchers of box functions: the partner "<s>_defer" through defer / defer_low. */
KVD_EXPORT void *zav_defer_method(void *box, zav_symbol *s, long argc, zav_atom *argv);
KVD_EXPORT void *zav_defer_low_method(void *box, zav_symbol *s, long argc, zav_atom *argv);
/* The dispatcher of every coalescing message: the box's record named s, if any. */
KVD_EXPORT void *zav_kvd_usurp_method(void *box, zav_symbol *s, long argc, zav_atom *argv);

/* The record: keeps the latest atoms and queues (scheduler thread, queue state 0) or calls. */
KVD_EXPORT void *kvd_usurp_method(kvd_usurp *x, zav_symbol *s, long argc, zav_atom *argv);
KVD_EXPORT void zav_kvd_usurp_qfn(kvd_usurp *x);
KVD_EXPORT kvd_usurp *kvd_usurp_new(void *owner, zav_method method, zav_symbol *name, long flags);
KVD_EXPORT void kvd_usurp_free(kvd_usurp *x);
KVD_EXPORT void *kvd_usurp_getowner(kvd_usurp *x);
KVD_EXPORT long kvd_usurp_symcompare(void *x, void *name);
/* The records of a new box: its class's coalescing pairs, its per-object ones, then the library
 * class's methods of types 66 and 68. Null when there are none. */
KVD_EXPORT zav_linklist *kvd_usurplist_build(void *box, zav_symbol *kvdclassname);
/* The per-object step of the build; ctx is a zav_kvd_usurplist_ctx. */
typedef struct zav_kvd_usurplist_ctx {
    void *box;
    zav_linklist *list;
} zav_kvd_usurplist_ctx;
KVD_EXPORT void kvd_usurplist_objectfn(void *methodobject, void *ctx);

/* While set, low-priority deferred and coalesced calls run at once on the calling thread. */
KVD_EXPORT extern long _zav_kvd_queuestate;
/* Sets the flag (1 for nonzero); answers the previous value. */
KVD_EXPORT long zav_kvd_queuestate(long state);
/* 1 when calls would run at once (flag set, or not on the scheduler thread), 0 when queued. */
KVD_EXPORT long zav_kvd_getqueuestate(void);

#ifdef __cplusplus
}
#endif

#endif
