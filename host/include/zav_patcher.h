#ifndef ZAV_PATCHER_H
#define ZAV_PATCHER_H
/* Boxes and patchers, headless: old-style class set-up, class flags, per-object methods, box
 * creation by text, inlets and proxies, outlets and cords, the patcher and its patcher boxes,
 * capture and print boxes, drags. Nothing is drawn or edited by hand; everything happens when
 * called, on the calling thread. */

#include "zav.h" /* zav.h includes this header at its end */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- old-style class set-up ----
 * setup makes a box class, registers it in the name space "box" under `name` and makes it the
 * class under construction on the calling thread (until the next setup there); addmess and
 * addbang add methods to that class. Types as for class_new and class_addmethod (0-ended). */
ZAV_EXPORT zav_class *setup(zav_class **ident, const char *name, zav_method mnew, zav_method mfree,
                            long size, zav_method menufun, long type, ...);
ZAV_EXPORT zav_err addmess(zav_method fn, const char *name, ...); /* -1 without a class */
ZAV_EXPORT zav_err addbang(zav_method fn);                          /* "bang", no arguments */
ZAV_EXPORT void *newobject(zav_class *c);                          /* as object_alloc */

/* ---- class flags: a word the host stores and gives no meaning ---- */
ZAV_EXPORT long class_getflags(zav_class *c); /* 0 for a null class */
ZAV_EXPORT zav_err class_setflags(zav_class *c, long flags);

/* ---- per-object methods ----
 * object_addmethod(o, fn, name, types..., 0) gives one object a method of its own (adding a name
 * again replaces it). Each is a method object (answering "getmesslist" with its entry) in a hash
 * table kept in the object's extension entry "methods" (read it, don't change it). Dispatch,
 * zgetfn, object_getmethod, object_getmethod_object and object_mess find these before the
 * class's. The table and its method objects go with the object. */
ZAV_EXPORT zav_err object_addmethod(void *o, zav_method fn, const char *name, ...);

/* ---- creating and freeing boxes outside a patcher ---- */
/* A box of the class registered as `name` in the name space "box", made with the atoms as its
 * creation arguments, outside any patcher ("#B" and "#P" are unbound meanwhile); null when there
 * is no such class or its new function answers null. */
ZAV_EXPORT void *newinstance(zav_symbol *name, long argc, zav_atom *argv);
ZAV_EXPORT zav_err freeobject(void *o); /* object_free */

/* ---- reference-page queries ----
 * `method` is a method entry (a value of a class's "methods" extra) or a method object: its
 * attribute "undocumented" / "groupreference" as a long, 0 when it has none. o is not read. */
ZAV_EXPORT long object_refpage_method_is_undocumented(void *o, void *method);
ZAV_EXPORT long object_refpage_method_is_groupreference(void *o, void *method);

/* ---- inlets and proxies ----
 * Inlet 0 of a box is the box itself; every other inlet is a proxy, a host object of the class
 * "proxy" ("nobox"). The patcher addresses inlets by position: proxy_new puts the proxy left of
 * the box's other proxies (so boxes make them from the highest number down), proxy_append at the
 * right end. A message arriving through a proxy goes to the box with the proxy's number written
 * into *field (when given) and answered by proxy_getinlet meanwhile. proxy_delete (and
 * object_free of a proxy) removes the inlet and its cords. */
ZAV_EXPORT void *proxy_new(void *box, long number, long *field);
ZAV_EXPORT void *proxy_append(void *box, long number, long *field);
ZAV_EXPORT void proxy_delete(void *proxy);
/* On the calling thread, the inlet number of the innermost message being handled by `box`: the
 * proxy's number, or 0 for inlet 0 and for direct calls. Also bound to "__proxy_getinlet__". */
ZAV_EXPORT long proxy_getinlet(void *box);
ZAV_EXPORT long zav_proxy_getnumber(void *proxy); /* -1 for anything else */
ZAV_EXPORT long inlet_count(void *box);           /* 1 + proxies */
ZAV_EXPORT void *inlet_nth(void *box, long index); /* the box, a proxy, or null */
/* The standard "inletinfo": *flag 0 (hot) for inlet 0, 1 (cold) for the others. */
ZAV_EXPORT void stdinletinfo(void *box, void *patcherbox, long index, char *flag);

/* ---- outlets and cords ----
 * Outlets belong to their box and go with it. Names and types are stored, not enforced.
 * outlet_new places the new outlet left of the others, outlet_append at the right end,
 * outlet_insert_after right after `previous` (null: leftmost). outlet_delete drops its cords. */
typedef struct zav_outlet zav_outlet;
ZAV_EXPORT zav_outlet *outlet_new(void *box, const char *type);
ZAV_EXPORT zav_outlet *outlet_append(void *box, zav_symbol *name, zav_symbol *type);
ZAV_EXPORT zav_outlet *outlet_insert_after(void *box, zav_symbol *name, zav_symbol *type,
                                           zav_outlet *previous);
ZAV_EXPORT zav_outlet *outlet_nth(void *box, long index); /* null out of range */
ZAV_EXPORT long outlet_count(void *box);
ZAV_EXPORT void outlet_delete(zav_outlet *o);
ZAV_EXPORT zav_symbol *zav_outlet_gettype(zav_outlet *o);
ZAV_EXPORT zav_symbol *zav_outlet_getname(zav_outlet *o);
ZAV_EXPORT void *zav_outlet_getowner(zav_outlet *o);
/* Sends the message down every cord of the outlet at once, on the calling thread, in the order
 * the cords were made, each delivery complete (depth first) before the next. A box that does
 * not answer the message gets the console error "doesn't understand \"<selector>\"". Nested
 * deliveries deeper than ZAV_OUTLET_DEPTH_LIMIT on one thread (or with too little stack left)
 * are dropped with the error "stack overflow", attributed to the sending box. Answers null. */
#define ZAV_OUTLET_DEPTH_LIMIT 128
ZAV_EXPORT void *outlet_anything(zav_outlet *o, zav_symbol *s, short argc, zav_atom *argv);

/* ---- patchers and patcher boxes ----
 * A patcher is an object of the class "patcher" ("nobox"); object_free deletes its boxes, last
 * made first. Each box made from text sits in a patcher box, an object of the class "jbox"
 * ("nobox"), which knows its id, text, patcher and box. */
typedef struct zav_patcher zav_patcher;
typedef struct zav_jbox zav_jbox;
ZAV_EXPORT zav_patcher *zav_patcher_new(void);
/* Makes a box from text ("kvd.op @op +": the first word names a class of the name space "box",
 * the rest are its creation arguments, read by the text rules). While the class's new function
 * runs, "#B" is bound to the patcher box and "#P" to the patcher; both are then stored, not
 * owned, in the box's extension records "#B" and "#P". A null or empty id gets "obj-<n>". The
 * box, or null after a console error naming the id (unknown class, id in use, refused). */
ZAV_EXPORT void *zav_patcher_newbox(zav_patcher *p, const char *id, const char *text);
ZAV_EXPORT void *zav_patcher_getbox(zav_patcher *p, zav_symbol *id); /* the box or null */
ZAV_EXPORT zav_symbol *jbox_get_id(zav_jbox *b);
ZAV_EXPORT void *jbox_get_object(zav_jbox *b);
ZAV_EXPORT zav_patcher *jbox_get_patcher(zav_jbox *b);
/* Patcher messages (word calls):
 *   "baglines" (patcher box, long *count, zav_atom **lines): the cords that leave or enter that
 *     box (every cord for a null box); *lines is a new array (free with sysmem_freeptr) of A_OBJ
 *     dictionaries that the caller frees, each with "source" (id, outlet) and "destination"
 *     (id, inlet).
 *   "restorelines" (long count, zav_atom *lines): connects each line again by ids and positions.
 * Patcher box messages (word calls): "dynlet_begin", "dynlet_end" bracket a change of the box's
 * inlets or outlets; they only nest (there is nothing to redraw). */

/* Cords and messages. Boxes are any objects; inlets and outlets are counted from 0. Errors are
 * posted naming the boxes (their ids, or their class names outside a patcher). */
ZAV_EXPORT zav_err zav_box_connect(void *src, long outlet, void *dst, long inlet);
ZAV_EXPORT zav_err zav_box_disconnect(void *src, long outlet, void *dst, long inlet);
/* The class's free function, then the inlets and outlets still there, each freed once, then
 * the patcher box. object_free of a box does the same. */
ZAV_EXPORT zav_err zav_box_delete(void *box);
/* Parses the text as one message and delivers it into the inlet as a cord would: a first word
 * that is a number makes "int", "float" or (several words) "list". */
ZAV_EXPORT zav_err zav_box_send(void *box, long inlet, const char *text);
ZAV_EXPORT zav_err zav_box_send_atoms(void *box, long inlet, zav_symbol *s, long argc,
                                      zav_atom *argv);
/* Asks the box's "assist" as (box, patcher box, 1 inlet or 2 outlet, index, text) with a text
 * of ZAV_ASSIST_SIZE bytes, which it copies to `text` (also that size); "" without "assist". */
#define ZAV_ASSIST_SIZE 512
enum { ZAV_ASSIST_INLET = 1, ZAV_ASSIST_OUTLET = 2 };
ZAV_EXPORT zav_err zav_box_assist(void *box, long io, long index, char *text);
/* 1 when the inlet is hot: the box's "inletinfo" writes 0 (as stdinletinfo for inlet 0), or the
 * box has none; 0 when it writes anything else. */
ZAV_EXPORT long zav_box_inlet_is_hot(void *box, long index);

/* ---- capture and print boxes (classes of the name space "box") ----
 * "capture [n]": n proxies (inlets 1 to n) and one outlet; it records every message it gets
 * (selector, atoms, inlet, thread, scheduler time) and sends it on out of its outlet.
 * "print [label]": posts each message as the console line "<label>: <message>" (label "print");
 * the selectors "list", "int" and "float" are left out. */
typedef struct zav_capture_record {
    zav_symbol *selector;
    long argc;
    const zav_atom *argv; /* the box's copy, valid until zav_capture_clear or its free */
    long inlet;
    zav_systhread thread;
    double time; /* zav_sched_time() at arrival */
} zav_capture_record;
ZAV_EXPORT long zav_capture_count(void *box);
ZAV_EXPORT zav_err zav_capture_get(void *box, long index, zav_capture_record *out);
ZAV_EXPORT void zav_capture_clear(void *box);

/* ---- drags (objects of the class "drag", "nobox"; object_free frees one) ---- */
typedef struct zav_drag zav_drag;
ZAV_EXPORT zav_drag *zav_drag_new(zav_symbol *role);
ZAV_EXPORT long jdrag_matchdragrole(zav_drag *d, zav_symbol *role, long flags); /* 1 or 0 */
ZAV_EXPORT zav_err jdrag_object_add(zav_drag *d, void *box, zav_symbol *msg);
ZAV_EXPORT long zav_drag_added_count(zav_drag *d);
ZAV_EXPORT zav_err zav_drag_added(zav_drag *d, long index, void **box, zav_symbol **msg);

#ifdef __cplusplus
}
#endif

#endif
