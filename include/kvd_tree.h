/* The tree container: an ordered tree of library objects. Each node carries one object (its
 * "thing", owned), knows its parent (not owned) and owns a host list of child nodes, made on the
 * first insertion. kvd_tree (a root) and kvd_tree_node share the record and the sixteen methods
 * of the node interface, private methods reached by name or through the functions below. */
#ifndef KVD_TREE_H
#define KVD_TREE_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kvd_tree_node {
    kvd_object_header ob;
    struct kvd_tree_node *parent; /* the node whose child list holds this one; null when detached */
    void *thing;                  /* owned: freed with the node */
    zav_linklist *children;       /* owned with every child; null until the first insertion */
} kvd_tree_node;

/* A root: the same record, normally without a thing. */
typedef kvd_tree_node kvd_tree;

KVD_EXPORT extern void *_kvd_tree_class;
KVD_EXPORT extern void *_kvd_tree_node_class;

/* Registers kvd_tree and kvd_tree_node; called once at start-up. */
KVD_EXPORT kvd_err kvd_tree_init(void);

KVD_EXPORT kvd_tree *kvd_tree_new(void);
KVD_EXPORT kvd_tree_node *kvd_tree_node_new(void *thing);
/* Free the whole subtree with its things, and the node's own thing. */
KVD_EXPORT void kvd_tree_free(kvd_tree *x);
KVD_EXPORT void kvd_tree_node_free(kvd_tree_node *x);
/* Adds the sixteen node methods (private) to a class whose objects begin with the node record. */
KVD_EXPORT kvd_err kvd_tree_node_addinterface(void *c);

/* ---- the node interface, in the order it is added ----
 * Insertion ("insertchild", "appendchild", "replacechild", "replacechuckchild",
 * kvd_tree_node_replaceremovechild) refuses with 'EROR', changing nothing, a node that already
 * has a parent or that is x or one of x's ancestors, and an index the list refuses (beyond its
 * end): the node then stays detached and the caller's. Replacing a child by itself changes
 * nothing. */
KVD_EXPORT kvd_err kvd_tree_node_thing(kvd_tree_node *x, void *thing); /* the old thing is kept */
KVD_EXPORT void *kvd_tree_node_getthing(kvd_tree_node *x);
KVD_EXPORT kvd_tree_node *kvd_tree_node_getparent(kvd_tree_node *x);
KVD_EXPORT kvd_tree_node *kvd_tree_node_getchild(kvd_tree_node *x, long index);
KVD_EXPORT long kvd_tree_node_getchildcount(kvd_tree_node *x);
KVD_EXPORT zav_linklist *kvd_tree_node_getchildren(kvd_tree_node *x);
KVD_EXPORT kvd_err kvd_tree_node_insertchild(kvd_tree_node *x, kvd_tree_node *node, long index);
KVD_EXPORT kvd_err kvd_tree_node_appendchild(kvd_tree_node *x, kvd_tree_node *node);
KVD_EXPORT kvd_err kvd_tree_node_deletechild(kvd_tree_node *x, long index);
KVD_EXPORT kvd_err kvd_tree_node_replacechild(kvd_tree_node *x, kvd_tree_node *node, long index);
KVD_EXPORT kvd_err kvd_tree_node_replacechuckchild(kvd_tree_node *x, kvd_tree_node *node, long index);
/* Takes the child out and frees its nodes; the things of its subtree survive. */
KVD_EXPORT kvd_err kvd_tree_node_chuckchild(kvd_tree_node *x, long index);
/* Frees every descendant with its thing, and the own thing; the parent stays. */
KVD_EXPORT kvd_err kvd_tree_node_clear(kvd_tree_node *x);
/* Frees the subtree's nodes and x itself; no thing is freed. */
KVD_EXPORT kvd_err kvd_tree_node_chuck(kvd_tree_node *x);
/* Post-order: each child subtree in list order, then x's own thing. */
KVD_EXPORT kvd_err kvd_tree_node_methodall(kvd_tree_node *x, zav_symbol *s, void *p1, void *p2,
                                           void *p3, void *p4, void *p5, void *p6, void *p7);
/* Sends the message to the child node at index (the node, not its thing); its answer. */
KVD_EXPORT void *kvd_tree_node_methodchild(kvd_tree_node *x, long index, zav_symbol *s, void *p1,
                                           void *p2, void *p3, void *p4, void *p5, void *p6,
                                           void *p7);

/* ---- further edits ---- */
/* Takes the child out untouched and detached; the caller owns it. */
KVD_EXPORT kvd_err kvd_tree_node_removechild(kvd_tree_node *x, long index);
/* Puts node at index in place of the old child, which is taken out untouched and detached. */
KVD_EXPORT kvd_err kvd_tree_node_replaceremovechild(kvd_tree_node *x, kvd_tree_node *node, long index);

#ifdef __cplusplus
}
#endif

#endif
