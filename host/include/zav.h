/* The Zav host's programming interface: records the library reads directly, and the object half
 * (symbols, atoms, classes, objects, dispatch, registration, extension records, hash tables, lists,
 * memory, console, critical region). Services (scheduler, files, text, attributes, images) have
 * their own headers, included at the end. */
#ifndef ZAV_H
#define ZAV_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZAV_EXPORT __attribute__((visibility("default")))

/* ---- status codes ---- */
enum {
    ZAV_ERR_NONE = 0,
    ZAV_ERR_GENERIC = -1,
    ZAV_ERR_INVALID_PTR = -2,
    ZAV_ERR_DUPLICATE = -3,
    ZAV_ERR_OUT_OF_MEMORY = -4
};
typedef long zav_err;

/* ---- symbols ---- */
typedef struct zav_symbol {
    const char *s_name;   /* the text, never freed */
    void *s_thing;        /* bound value: an object or a function */
} zav_symbol;

ZAV_EXPORT zav_symbol *gensym(const char *text);
ZAV_EXPORT zav_symbol *symbol_unique(void);

/* ---- atoms ---- */
enum {
    A_NOTHING = 0,
    A_LONG = 1,
    A_FLOAT = 2,
    A_SYM = 3,
    A_OBJ = 4,
    A_DEFLONG = 5,
    A_DEFFLOAT = 6,
    A_DEFSYM = 7,
    A_GIMME = 8,
    A_CANT = 9,
    A_DOLLAR = 12,
    A_GIMMEBACK = 14,
    A_DEFER = 0x41,
    A_USURP = 0x42,
    A_DEFER_LOW = 0x43,
    A_USURP_LOW = 0x44
};

typedef union zav_word {
    int64_t w_long;
    double w_float;
    zav_symbol *w_sym;
    void *w_obj;
} zav_word;

typedef struct zav_atom {
    int64_t a_type;
    zav_word a_w;
} zav_atom;

ZAV_EXPORT int64_t atom_getlong(const zav_atom *a);      /* float truncated; others 0 */
ZAV_EXPORT double atom_getfloat(const zav_atom *a);      /* long widened; others 0 */
ZAV_EXPORT zav_symbol *atom_getsym(const zav_atom *a);   /* null unless a symbol */
ZAV_EXPORT void *atom_getobj(const zav_atom *a);         /* null unless an object */
ZAV_EXPORT long atom_getcharfix(const zav_atom *a);      /* clamped to 0..255; float scaled by 255 */
ZAV_EXPORT zav_err atom_setlong(zav_atom *a, int64_t v);
ZAV_EXPORT zav_err atom_setfloat(zav_atom *a, double v);
ZAV_EXPORT zav_err atom_setsym(zav_atom *a, zav_symbol *s);
ZAV_EXPORT zav_err atom_setobj(zav_atom *a, void *o);
/* Write *out only when argument `index` exists and converts; 0 when written, -1 otherwise. */
ZAV_EXPORT zav_err atom_arg_getlong(int64_t *out, long index, long argc, const zav_atom *argv);
ZAV_EXPORT zav_err atom_arg_getfloat(float *out, long index, long argc, const zav_atom *argv);
ZAV_EXPORT zav_err atom_arg_getdouble(double *out, long index, long argc, const zav_atom *argv);
ZAV_EXPORT zav_err atom_arg_getsym(zav_symbol **out, long index, long argc, const zav_atom *argv);
/* Allocates (when *argv is null or *argc is too small) an array of at least `minsize` atoms.
 * *alloc tells whether the host allocated it (free with sysmem_freeptr). */
ZAV_EXPORT zav_err atom_alloc_array(long minsize, long *argc, zav_atom **argv, char *alloc);
ZAV_EXPORT zav_err atom_alloc(long *argc, zav_atom **argv, char *alloc);

/* ---- methods, message lists, objects ---- */
typedef void *(*zav_method)();
/* Casts any function to zav_method without a cast-function-type warning. */
#define ZAV_METHOD(f) ((zav_method)(void (*)(void))(f))

#define ZAV_MAX_METHOD_TYPES 10
/* One method entry. A class's message list is a contiguous array of entries that never moves
 * (at most 1024 methods per class); entries follow in the order they were added and the list ends
 * at the first entry whose m_sym is null. The entry just before the first holds the class name in
 * m_sym and the class record in m_data. */
typedef struct zav_messlist {
    zav_symbol *m_sym;
    zav_method m_fun;
    void *m_data;                              /* method object, made on demand */
    int32_t m_type[ZAV_MAX_METHOD_TYPES];      /* argument types, ended by 0 */
} zav_messlist;

#define ZAV_OBJECT_MAGIC 0x68cebd9bL

/* The header every object begins with. */
typedef struct zav_object {
    zav_messlist *o_messlist;
    intptr_t o_magic;      /* ZAV_OBJECT_MAGIC while alive */
    void *o_inlet;
    void *o_outlet;
} zav_object;

typedef struct zav_class zav_class;  /* private to the host */

/* Words are passed as pointer-size values; floats only through typed calls. */
#define ZAV_W_(a) ((void *)(uintptr_t)(a))
#define ZAV_8_(a, b, c, d, e, f, g, h, ...) \
    ZAV_W_(a), ZAV_W_(b), ZAV_W_(c), ZAV_W_(d), ZAV_W_(e), ZAV_W_(f), ZAV_W_(g), ZAV_W_(h)
#define ZAV_PAD8(...) ZAV_8_(__VA_ARGS__ __VA_OPT__(, ) 0, 0, 0, 0, 0, 0, 0, 0, 0)

/* Classes. Type lists are ended by 0 (at most 9 types). Adding a method under a name the class
 * already has replaces its function and types. class_new answers null when allocation fails. */
ZAV_EXPORT zav_class *class_new(const char *name, zav_method mnew, zav_method mfree, long size,
                                zav_method menufun, long type, ...);
ZAV_EXPORT zav_err class_addmethod(zav_class *c, zav_method m, const char *name, ...);
ZAV_EXPORT zav_err class_addtypedwrapper(zav_class *c, zav_method m, const char *name, ...);
ZAV_EXPORT zav_messlist *class_typedwrapper_get(zav_class *c, zav_symbol *s);
ZAV_EXPORT zav_err class_addattr(zav_class *c, void *attr);
ZAV_EXPORT void *class_attr_get(zav_class *c, zav_symbol *attrname);
ZAV_EXPORT void *class_attr_table(zav_class *c);                  /* hashtab of name -> attribute */
ZAV_EXPORT zav_err class_addadornment(zav_class *c, zav_object *o); /* kept under o's class name */
ZAV_EXPORT void *class_adornment_get(zav_class *c, zav_symbol *classname);
/* -3 when another class holds the name in that name space. */
ZAV_EXPORT zav_err class_register(zav_symbol *name_space, zav_class *c);
ZAV_EXPORT zav_class *class_findbyname(zav_symbol *name_space, zav_symbol *classname);
ZAV_EXPORT zav_err class_free(zav_class *c);  /* -2 unknown class, -1 while objects of it live */
ZAV_EXPORT zav_symbol *class_nameget(zav_class *c);
ZAV_EXPORT zav_method class_method(zav_class *c, zav_symbol *s);   /* null when absent */
ZAV_EXPORT zav_messlist *class_mess(zav_class *c, zav_symbol *s);  /* null when absent */
/* Extras are not owned: class_free does not free them. "methods" (name -> entry) always exists. */
ZAV_EXPORT zav_err class_extra_store(zav_class *c, zav_symbol *key, void *value);
ZAV_EXPORT void *class_extra_lookup(zav_class *c, zav_symbol *key);
/* Copies methods, wrappers, new and free functions; shares attributes, adornments and extras;
 * registers the copy as dst_name in dst_ns. A second copy under that name answers the first. */
ZAV_EXPORT zav_class *class_copy(zav_symbol *src_ns, zav_symbol *src_name, zav_symbol *dst_ns,
                                 zav_symbol *dst_name);
ZAV_EXPORT long class_size(zav_class *c);
/* The first argument type of the class's new function (A_GIMME for a list constructor), 0 for a
 * null class or a new function without arguments. */
ZAV_EXPORT long class_newtype(zav_class *c);
ZAV_EXPORT zav_messlist *class_messlist(zav_class *c);  /* entry 0 */

/* Objects.
 * New functions by the class's first type: list types get (class name, count, atoms) (object_new
 * passes p1 as the count and p2 as the atoms); other types get the words (object_new) or the
 * converted atoms (object_new_typed); a private new is made from atoms only through a typed wrapper
 * "new", called as (class name, count, atoms).
 * object_free: the class's free function runs after clients attached to the object (by name or by
 * pointer) received "free"; then the mark is cleared, the name is freed (clients attached to the name
 * stay attached), the object stops being a client of anything, and its owned extension records are
 * freed. With object_retain holders, object_free/object_release only drop one hold. */
ZAV_EXPORT void *object_alloc(zav_class *c);
ZAV_EXPORT void *object_new_imp(zav_symbol *name_space, zav_symbol *classname, void *p1, void *p2,
                                void *p3, void *p4, void *p5, void *p6, void *p7, void *p8);
#define object_new(ns, cls, ...) object_new_imp((ns), (cls), ZAV_PAD8(__VA_ARGS__))
ZAV_EXPORT void *object_new_typed(zav_symbol *name_space, zav_symbol *classname, long argc,
                                  zav_atom *argv);
ZAV_EXPORT zav_err object_free(void *o);
ZAV_EXPORT int object_valid(void *o);  /* 1 for a live object (safe on any pointer the host handed out) */
/* Word calls. By the method's first type: fixed types get (object, p1, ..., p8) (a float argument
 * takes its word as an integer); list types (8, 0x41-0x44) get (object, s, (long)p1 count,
 * (zav_atom *)p2 atoms); list with result (14) gets (object, s, count p1, atoms p2, result atom p3).
 * A message the class lacks tries the attribute messages, then the object that the object's private
 * "decorator" answers for s (never the object itself or one already on the way); else 0. */
ZAV_EXPORT void *object_method_imp(void *o, zav_symbol *s, void *p1, void *p2, void *p3, void *p4,
                                   void *p5, void *p6, void *p7, void *p8);
#define object_method(o, s, ...) object_method_imp((o), (s), ZAV_PAD8(__VA_ARGS__))
/* Typed calls convert the atoms to the declared types (a missing argument of type 5/6/7 is 0, 0.0
 * or the empty symbol; a missing or unconvertible one of type 1-4 is refused with -1 and a console
 * error; extra atoms are ignored). A private method is reached only through its typed wrapper.
 * Result: type 14 answers the method's own status and the method fills rv; for other types the call
 * answers 0 and, when rv is given, rv receives the word result: A_OBJ for a live object, A_SYM for
 * a symbol, else A_LONG. A list result travels as an A_OBJ "atomarray" that the caller frees.
 * -2 for a null or invalid object or name, -1 when nobody answers s. */
ZAV_EXPORT zav_err object_method_typed(void *o, zav_symbol *s, long argc, zav_atom *argv,
                                       zav_atom *rv);
ZAV_EXPORT void *typedmess(void *o, zav_symbol *s, long argc, zav_atom *argv);  /* the word result */
/* A typed call of one method entry that the caller found beforehand (an entry of o's class, its
 * typed wrapper, or one of o's own methods; not checked), as object_method_typed calls it, without
 * a look-up; s is the message name handed to list methods (null: the entry's own). A private entry
 * is refused with -1 and a console error. -2 for a null object (or one without the header; a freed
 * one must not be passed, as for typed dispatch), a null entry or bad atoms. */
ZAV_EXPORT zav_err object_method_typedfun(void *o, zav_messlist *entry, zav_symbol *s, long argc,
                                          zav_atom *argv, zav_atom *rv);
ZAV_EXPORT zav_method zgetfn(void *o, zav_symbol *s);            /* null when absent */
ZAV_EXPORT zav_method object_getmethod(void *o, zav_symbol *s);  /* method_false when absent */
/* The entry as an object (kept in m_data, freed with the class); it answers "getmesslist" (the
 * entry) and "getname", and can carry attributes. Null when the class lacks s. */
ZAV_EXPORT void *object_getmethod_object(void *o, zav_symbol *s);
ZAV_EXPORT void *method_false(void *o);
ZAV_EXPORT void *method_true(void *o);
ZAV_EXPORT void *object_mess(void *o, zav_symbol *s);            /* the method entry or null */
ZAV_EXPORT zav_class *object_class(void *o);
ZAV_EXPORT zav_symbol *object_classname(void *o);
ZAV_EXPORT void *object_clone(void *o);  /* same class, same field contents (shallow) */
ZAV_EXPORT void object_retain(void *o);
ZAV_EXPORT void object_release(void *o);

/* Registration and notification. An object holds one name at a time (registering it under another
 * moves it). Attaching to a name that nobody holds yet answers null but the client stays attached
 * and hears from whoever registers under it. Notifications call the client's "notify" method as
 * fn(client, name, msg, sender, data) on the notifying thread (name null for a sender without a
 * name that the client attached to by pointer). Clients must be live objects. */
ZAV_EXPORT void *object_register(zav_symbol *name_space, zav_symbol *name, void *o);
ZAV_EXPORT zav_err object_unregister(void *o);
ZAV_EXPORT void *object_findregistered(zav_symbol *name_space, zav_symbol *name);
ZAV_EXPORT zav_err object_findregisteredbyptr(zav_symbol **name_space, zav_symbol **name, void *o);
ZAV_EXPORT void *object_attach(zav_symbol *name_space, zav_symbol *name, void *client);
ZAV_EXPORT zav_err object_detach(zav_symbol *name_space, zav_symbol *name, void *client);
ZAV_EXPORT zav_err object_attach_byptr(void *client, void *registered);
ZAV_EXPORT zav_err object_detach_byptr(void *client, void *registered);
ZAV_EXPORT zav_err object_notify(void *o, zav_symbol *msg, void *data);

/* Extension records ("#B", "zavwrapper", "attributes", ...). A value stored without
 * ZAV_OBEX_NOT_OWNED that is a live object is freed (object_free) with the object; store a box or
 * anything the object does not own with ZAV_OBEX_NOT_OWNED. Lookup answers -1 when absent. */
#define ZAV_OBEX_NOT_OWNED 1
ZAV_EXPORT zav_err object_obex_lookup(void *o, zav_symbol *key, void **value);
ZAV_EXPORT zav_err object_obex_store(void *o, zav_symbol *key, void *value);
ZAV_EXPORT zav_err object_obex_storeflags(void *o, zav_symbol *key, void *value, long flags);

/* ---- hash tables (objects of the class "hashtab" in "nobox"; object_free frees one) ----
 * Values that are live objects are owned unless stored with ZAV_OBEX_NOT_OWNED (or the table is
 * flagged so): delete, clear and free free them. Storing over an existing key replaces the value
 * without freeing the old one. Lookup answers -1 when the key is absent. */
typedef struct zav_hashtab zav_hashtab;
ZAV_EXPORT zav_hashtab *hashtab_new(long slotcount);  /* 0: a default size */
ZAV_EXPORT zav_err hashtab_store(zav_hashtab *h, zav_symbol *key, void *value);
ZAV_EXPORT zav_err hashtab_storeflags(zav_hashtab *h, zav_symbol *key, void *value, long flags);
ZAV_EXPORT zav_err hashtab_store_safe(zav_hashtab *h, zav_symbol *key, void *value); /* never freed */
ZAV_EXPORT zav_err hashtab_lookup(zav_hashtab *h, zav_symbol *key, void **value);
/* Any pointer as key. */
ZAV_EXPORT zav_err hashtab_storeptr(zav_hashtab *h, const void *key, void *value, long flags);
ZAV_EXPORT zav_err hashtab_lookupptr(zav_hashtab *h, const void *key, void **value);
ZAV_EXPORT zav_err hashtab_deleteptr(zav_hashtab *h, const void *key);  /* frees an owned object value */
ZAV_EXPORT zav_err hashtab_chuckptr(zav_hashtab *h, const void *key);   /* does not free */
ZAV_EXPORT zav_err hashtab_delete(zav_hashtab *h, zav_symbol *key);
ZAV_EXPORT zav_err hashtab_chuckkey(zav_hashtab *h, zav_symbol *key);
ZAV_EXPORT zav_err hashtab_clear(zav_hashtab *h);
ZAV_EXPORT long hashtab_getsize(zav_hashtab *h);
/* Keys in the table's own (insertion) order; free *keys with sysmem_freeptr. */
ZAV_EXPORT zav_err hashtab_getkeys(zav_hashtab *h, long *count, zav_symbol ***keys);
typedef void (*zav_hashtab_fn)(void *entry_key, void *entry_value, void *arg);
ZAV_EXPORT void hashtab_funall(zav_hashtab *h, zav_hashtab_fn fn, void *arg);
typedef void (*zav_hashtab_objfn)(void *entry_value, void *arg);
ZAV_EXPORT void hashtab_objfunall(zav_hashtab *h, zav_hashtab_objfn fn, void *arg);  /* fn(value, arg) */
ZAV_EXPORT void hashtab_flags(zav_hashtab *h, long flags);  /* ZAV_OBEX_NOT_OWNED: values not freed */
ZAV_EXPORT zav_err hashtab_free(zav_hashtab *h);   /* frees owned object values */
ZAV_EXPORT zav_err hashtab_chuck(zav_hashtab *h);  /* frees the table only */

/* ---- linked lists (also the class "linklist" in "nobox") ----
 * Entries that are live objects are freed by delete, clear and freeing the list (not by chuck),
 * unless the list is flagged ZAV_OBEX_NOT_OWNED. Indexes out of range answer -1 / null. The class
 * answers the private messages "getsize", "getindex", "objptr2index", "makearray", "insert"
 * (insertindex), "append", "delete" (deleteindex), "chuckindex", "clear", "chuck", "reverse",
 * "rotate", "shuffle", "swap", "findfirst", "findall", "methodall", "methodindex", "sort", "funall"
 * with the function's arguments as words. cmp answers nonzero for a match (find) or when a comes
 * before b (sort). findall makes *out (when null) as a list that does not own its entries. */
typedef struct zav_linklist zav_linklist;
typedef long (*zav_cmpfn)(void *a, void *b);
ZAV_EXPORT zav_linklist *linklist_new(void);
ZAV_EXPORT long linklist_getsize(zav_linklist *l);
ZAV_EXPORT void *linklist_getindex(zav_linklist *l, long index);
ZAV_EXPORT long linklist_objptr2index(zav_linklist *l, void *p);
ZAV_EXPORT long linklist_makearray(zav_linklist *l, void **a, long max);
ZAV_EXPORT long linklist_insertindex(zav_linklist *l, void *o, long index);
ZAV_EXPORT long linklist_append(zav_linklist *l, void *o);
ZAV_EXPORT long linklist_deleteindex(zav_linklist *l, long index);  /* frees the entry */
ZAV_EXPORT long linklist_chuckindex(zav_linklist *l, long index);   /* does not */
ZAV_EXPORT void linklist_clear(zav_linklist *l);                    /* frees every entry */
ZAV_EXPORT void linklist_chuck(zav_linklist *l);                    /* frees the list only */
ZAV_EXPORT void linklist_reverse(zav_linklist *l);
ZAV_EXPORT void linklist_rotate(zav_linklist *l, long n);  /* each entry moves n places on */
ZAV_EXPORT void linklist_shuffle(zav_linklist *l);
ZAV_EXPORT void linklist_swap(zav_linklist *l, long a, long b);
ZAV_EXPORT long linklist_findfirst(zav_linklist *l, void **found, zav_cmpfn cmp, void *data);
ZAV_EXPORT void linklist_findall(zav_linklist *l, zav_linklist **out, zav_cmpfn cmp, void *data);
ZAV_EXPORT void linklist_sort(zav_linklist *l, zav_cmpfn cmp);
typedef void (*zav_listfn)(void *o, void *data);
ZAV_EXPORT void linklist_funall(zav_linklist *l, zav_listfn fn, void *data);
ZAV_EXPORT long linklist_funallsafe(zav_linklist *l, zav_listfn fn, void *data);
ZAV_EXPORT void *linklist_funindex(zav_linklist *l, long index, zav_listfn fn, void *data);
ZAV_EXPORT void linklist_methodall_imp(zav_linklist *l, zav_symbol *s, void *p1, void *p2, void *p3,
                                       void *p4, void *p5, void *p6, void *p7, void *p8);
ZAV_EXPORT void *linklist_methodindex_imp(zav_linklist *l, long index, zav_symbol *s, void *p1,
                                          void *p2, void *p3, void *p4, void *p5, void *p6, void *p7);
/* A list made with flag ZAV_OBEX_NOT_OWNED does not free its entries. */
ZAV_EXPORT void linklist_flags(zav_linklist *l, long flags);

/* ---- atom arrays (the class "atomarray" in "nobox": messages "getatoms", "setatoms",
 * "copyatoms", "getsize" with the function's arguments as words; object_new with (count, atoms)) ---- */
typedef struct zav_atomarray zav_atomarray;
ZAV_EXPORT zav_atomarray *atomarray_new(long argc, const zav_atom *argv);
ZAV_EXPORT zav_err atomarray_getatoms(zav_atomarray *a, long *argc, zav_atom **argv); /* borrowed */
ZAV_EXPORT zav_err atomarray_setatoms(zav_atomarray *a, long argc, const zav_atom *argv);
ZAV_EXPORT zav_err atomarray_copyatoms(zav_atomarray *a, long *argc, zav_atom **argv); /* caller frees */
ZAV_EXPORT long atomarray_getsize(zav_atomarray *a);

/* ---- memory ---- */
typedef char **zav_handle;
ZAV_EXPORT void *sysmem_newptr(long size);
ZAV_EXPORT void *sysmem_newptrclear(long size);
ZAV_EXPORT void *sysmem_resizeptr(void *p, long size);
ZAV_EXPORT long sysmem_ptrsize(void *p);
ZAV_EXPORT void sysmem_freeptr(void *p);
ZAV_EXPORT void sysmem_copyptr(const void *src, void *dst, long bytes);
ZAV_EXPORT zav_handle sysmem_newhandle(long size);
ZAV_EXPORT zav_handle sysmem_newhandleclear(long size);
ZAV_EXPORT long sysmem_handlesize(zav_handle h);
ZAV_EXPORT zav_err sysmem_resizehandle(zav_handle h, long size);
ZAV_EXPORT long sysmem_lockhandle(zav_handle h, long lock);  /* answers the previous state */
ZAV_EXPORT void sysmem_freehandle(zav_handle h);
/* Test hook: the n-th allocation from now (1 = the next) fails; 0 switches it off. Counted: sysmem_*
 * allocations, object_alloc (so every object), class_new and atom_alloc*. */
ZAV_EXPORT void zav_test_fail_allocation(long n);
/* Counted allocations still to go before the one set to fail; 0 once it failed or when off. */
ZAV_EXPORT long zav_test_fail_allocation_pending(void);

/* ---- the global critical region (recursive) ---- */
ZAV_EXPORT void critical_enter(void *region);  /* 0: the global one */
ZAV_EXPORT void critical_exit(void *region);

/* ---- console ---- */
enum { ZAV_POST_NORMAL = 0, ZAV_POST_WARN = 1, ZAV_POST_ERROR = 2, ZAV_POST_PLAIN = 3 };
ZAV_EXPORT void object_post(void *o, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
ZAV_EXPORT void object_warn(void *o, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
ZAV_EXPORT void object_error(void *o, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
ZAV_EXPORT void post(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
ZAV_EXPORT void cpost(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
/* Tests capture console lines: each line reaches the hook with its kind, owner and text
 * (the trailing newline of cpost removed). A null hook restores printing to stderr. */
typedef void (*zav_console_hook)(int kind, void *owner, const char *text, void *data);
ZAV_EXPORT void zav_console_set_hook(zav_console_hook hook, void *data);

/* The host's table of common symbols, fetched by the library at start-up: one symbol per entry,
 * ZAV_COMMON_SYMBOL_COUNT entries, so it can be read by index. Named entries keep their places;
 * the unnamed ones hold "zav_common_<index>". Entry 712 is the texture message selector. */
#define ZAV_COMMON_SYMBOL_COUNT 713
#define ZAV_COMMON_GL_TEXTURE 712
typedef struct zav_common_symbols {
    zav_symbol *s_nothing, *s_new, *s_free, *s_nobox, *s_atomarray,
        *s_linklist, *s_get, *s_set, *s_getname, *s_gettype, *s_getmethod, *s_attributes,
        *s_notify, *s_attr_modified, *s_decorator, *s_box_ex, *s_zavwrapper; /* 0-16; 15 "#B" */
    zav_symbol *s_patcher;                               /* 17 "#P" */
    zav_symbol *s_zav;                                   /* 18 the application object's name */
    zav_symbol *s_bang, *s_int, *s_float, *s_list;       /* 19-22 */
    zav_symbol *s_anything, *s_assist, *s_inletinfo;     /* 23-25 */
    zav_symbol *s_unnamed[ZAV_COMMON_GL_TEXTURE - 26];   /* 26-711 */
    zav_symbol *s_gl_texture;                            /* 712 "kvd_gl_texture" */
} zav_common_symbols;
ZAV_EXPORT zav_common_symbols *common_symbols_gettable(void);

#ifdef __cplusplus
}
#endif

#include "zav_sched.h"
#include "zav_file.h"
#include "zav_text.h"
#include "zav_attr.h"
#include "zav_image.h"
#include "zav_patcher.h"

#endif
