/* Transform-hierarchy nodes. */
#ifndef KVD_ANIM_H
#define KVD_ANIM_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers kvd_anim_node; called once at start-up. */
KVD_EXPORT kvd_err kvd_anim_node_init(void);

#ifdef __cplusplus
}
#endif

#endif
