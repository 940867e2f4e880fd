/* Linked lists: the host's list class, registered in "korvid" as "kvd_linklist". A list owns its
 * entries: freeing the list object or deleting an entry frees it; chucking does not. */
#ifndef KVD_LINKLIST_H
#define KVD_LINKLIST_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef zav_linklist kvd_linklist;

KVD_EXPORT kvd_err kvd_linklist_init(void);
KVD_EXPORT kvd_linklist *kvd_linklist_new(void);
/* Empties the list (frees the entries); the list object stays. */
KVD_EXPORT void kvd_linklist_free(kvd_linklist *l);
KVD_EXPORT long kvd_linklist_getsize(kvd_linklist *l);
KVD_EXPORT void *kvd_linklist_getindex(kvd_linklist *l, long index);
KVD_EXPORT long kvd_linklist_objptr2index(kvd_linklist *l, void *p);
KVD_EXPORT long kvd_linklist_makearray(kvd_linklist *l, void **a, long max);
KVD_EXPORT long kvd_linklist_insertindex(kvd_linklist *l, void *o, long index);
KVD_EXPORT long kvd_linklist_append(kvd_linklist *l, void *o);
KVD_EXPORT long kvd_linklist_deleteindex(kvd_linklist *l, long index);
KVD_EXPORT long kvd_linklist_chuckindex(kvd_linklist *l, long index);
KVD_EXPORT void kvd_linklist_clear(kvd_linklist *l);
KVD_EXPORT void kvd_linklist_chuck(kvd_linklist *l);
KVD_EXPORT void kvd_linklist_reverse(kvd_linklist *l);
KVD_EXPORT void kvd_linklist_rotate(kvd_linklist *l, long n);
KVD_EXPORT void kvd_linklist_shuffle(kvd_linklist *l);
KVD_EXPORT void kvd_linklist_swap(kvd_linklist *l, long a, long b);
KVD_EXPORT long kvd_linklist_findfirst(kvd_linklist *l, void **found, zav_cmpfn cmp, void *data);
KVD_EXPORT void kvd_linklist_findall(kvd_linklist *l, kvd_linklist **out, zav_cmpfn cmp, void *data);
/* The number of entries for which cmp matches; no entry is freed. */
KVD_EXPORT long kvd_linklist_findcount(kvd_linklist *l, zav_cmpfn cmp, void *data);
KVD_EXPORT void kvd_linklist_sort(kvd_linklist *l, zav_cmpfn cmp);
KVD_EXPORT void kvd_linklist_funall(kvd_linklist *l, zav_listfn fn, void *data);
KVD_EXPORT long kvd_linklist_funallsafe(kvd_linklist *l, zav_listfn fn, void *data);
KVD_EXPORT void *kvd_linklist_funindex(kvd_linklist *l, long index, zav_listfn fn, void *data);
KVD_EXPORT void kvd_linklist_methodall_imp(kvd_linklist *l, zav_symbol *s, void *p1, void *p2,
                                           void *p3, void *p4, void *p5, void *p6, void *p7,
                                           void *p8);
KVD_EXPORT void *kvd_linklist_methodindex_imp(kvd_linklist *l, long index, zav_symbol *s, void *p1,
                                              void *p2, void *p3, void *p4, void *p5, void *p6,
                                              void *p7);
/* Call the method of that name on every entry / on one entry (up to 8 / 7 words); the macros
 * below pad the words with zeros. */
KVD_EXPORT void kvd_linklist_methodall(kvd_linklist *l, zav_symbol *s, ...);
KVD_EXPORT void *kvd_linklist_methodindex(kvd_linklist *l, long index, zav_symbol *s, ...);
#define kvd_linklist_methodall(l, s, ...) kvd_linklist_methodall_imp((l), (s), ZAV_PAD8(__VA_ARGS__))
#define KVD_PAD7_(a, b, c, d, e, f, g, ...) \
    ZAV_W_(a), ZAV_W_(b), ZAV_W_(c), ZAV_W_(d), ZAV_W_(e), ZAV_W_(f), ZAV_W_(g)
#define kvd_linklist_methodindex(l, i, s, ...) \
    kvd_linklist_methodindex_imp((l), (i), (s), KVD_PAD7_(__VA_ARGS__ __VA_OPT__(, ) 0, 0, 0, 0, 0, 0, 0, 0))

#ifdef __cplusplus
}
#endif

#endif
