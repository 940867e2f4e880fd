/* The tree container. */
#ifndef KVD_TREE_H
#define KVD_TREE_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers kvd_tree and kvd_tree_node; called once at start-up. */
KVD_EXPORT kvd_err kvd_tree_init(void);

#ifdef __cplusplus
}
#endif

#endif
