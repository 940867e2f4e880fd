// Linked lists: the host's list class copied into "korvid" as "kvd_linklist", and forwards.
#include "kvd_linklist.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"

#include <stdarg.h>

// Only a null result from class_copy counts as failure; the copied class itself is not kept here.
kvd_err kvd_linklist_init(void) {
    return class_copy(_kvd_sym_nobox, _kvd_sym_linklist, ps_korvid, _kvd_sym_kvd_linklist) ? KVD_ERR_NONE
                                                                                           : KVD_ERR_GENERIC;
}

// The list comes straight from the host's linklist_new, not from the class that kvd_linklist_init
// copies, so it can go to either the kvd_ functions or the host's own.
kvd_linklist *kvd_linklist_new(void) { return linklist_new(); }
void kvd_linklist_free(kvd_linklist *l) {
    if (l) linklist_clear(l);
}
// From here to kvd_linklist_funindex, arguments go unchanged to the host function of the same name
// without the prefix. Unlike kvd_linklist_free, these do not test for a null list.
long kvd_linklist_getsize(kvd_linklist *l) { return linklist_getsize(l); }
void *kvd_linklist_getindex(kvd_linklist *l, long index) { return linklist_getindex(l, index); }
long kvd_linklist_objptr2index(kvd_linklist *l, void *p) { return linklist_objptr2index(l, p); }
long kvd_linklist_makearray(kvd_linklist *l, void **a, long max) {
    return linklist_makearray(l, a, max);
}
long kvd_linklist_insertindex(kvd_linklist *l, void *o, long index) {
    return linklist_insertindex(l, o, index);
}
long kvd_linklist_append(kvd_linklist *l, void *o) { return linklist_append(l, o); }
long kvd_linklist_deleteindex(kvd_linklist *l, long index) { return linklist_deleteindex(l, index); }
long kvd_linklist_chuckindex(kvd_linklist *l, long index) { return linklist_chuckindex(l, index); }
void kvd_linklist_clear(kvd_linklist *l) { linklist_clear(l); }
void kvd_linklist_chuck(kvd_linklist *l) { linklist_chuck(l); }
void kvd_linklist_reverse(kvd_linklist *l) { linklist_reverse(l); }
void kvd_linklist_rotate(kvd_linklist *l, long n) { linklist_rotate(l, n); }
void kvd_linklist_shuffle(kvd_linklist *l) { linklist_shuffle(l); }
void kvd_linklist_swap(kvd_linklist *l, long a, long b) { linklist_swap(l, a, b); }
long kvd_linklist_findfirst(kvd_linklist *l, void **found, zav_cmpfn cmp, void *data) {
    return linklist_findfirst(l, found, cmp, data);
}
void kvd_linklist_findall(kvd_linklist *l, kvd_linklist **out, zav_cmpfn cmp, void *data) {
    linklist_findall(l, out, cmp, data);
}
void kvd_linklist_sort(kvd_linklist *l, zav_cmpfn cmp) { linklist_sort(l, cmp); }
void kvd_linklist_funall(kvd_linklist *l, zav_listfn fn, void *data) { linklist_funall(l, fn, data); }
long kvd_linklist_funallsafe(kvd_linklist *l, zav_listfn fn, void *data) {
    return linklist_funallsafe(l, fn, data);
}
void *kvd_linklist_funindex(kvd_linklist *l, long index, zav_listfn fn, void *data) {
    return linklist_funindex(l, index, fn, data);
}

// Counts by letting the host collect the matches in a temporary list: with 3 matches among 10
// entries it answers 3, and l still holds all 10.
long kvd_linklist_findcount(kvd_linklist *l, zav_cmpfn cmp, void *data) {
    // Must start null, so that a search that hands back no list is seen below and counts as 0.
    zav_linklist *found = nullptr;
    linklist_findall(l, &found, cmp, data);
    if (!found) return 0;
    // The size is read before the temporary list is let go, since found must not be used after
    // that.
    long n = linklist_getsize(found);
    linklist_chuck(found);  // the entries stay in l
    return n;
}

void kvd_linklist_methodall_imp(kvd_linklist *l, zav_symbol *s, void *p1, void *p2, void *p3,
                                void *p4, void *p5, void *p6, void *p7, void *p8) {
    linklist_methodall_imp(l, s, p1, p2, p3, p4, p5, p6, p7, p8);
}

void *kvd_linklist_methodindex_imp(kvd_linklist *l, long index, zav_symbol *s, void *p1, void *p2,
                                   void *p3, void *p4, void *p5, void *p6, void *p7) {
    return linklist_methodindex_imp(l, index, s, p1, p2, p3, p4, p5, p6, p7);
}

// Exported variadic forms for callers that do not use the padding macros: they read a fixed
// number of words, as the host's own dispatch does.
#undef kvd_linklist_methodall
#undef kvd_linklist_methodindex

// Each argument after s is fetched as a void *, so callers must pass pointer-sized words, not a
// plain int or double. The #undef above keeps a macro of this name from expanding in the
// definition.
void kvd_linklist_methodall(kvd_linklist *l, zav_symbol *s, ...) {
    void *p[8];
    va_list ap;
    va_start(ap, s);
    // The loop variable is a reference, so each word lands in p itself, in argument order: p[0] is
    // the first one after s.
    for (void *&w : p) w = va_arg(ap, void *);
    va_end(ap);
    linklist_methodall_imp(l, s, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
}

void *kvd_linklist_methodindex(kvd_linklist *l, long index, zav_symbol *s, ...) {
    // Seven words here against eight in kvd_linklist_methodall: the index takes one place, so both
    // host calls get ten arguments in total.
    void *p[7];
    va_list ap;
    va_start(ap, s);
    for (void *&w : p) w = va_arg(ap, void *);
    va_end(ap);
    return linklist_methodindex_imp(l, index, s, p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
}
