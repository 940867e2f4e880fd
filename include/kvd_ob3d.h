/* The host-side 3D-object wrapper and graphics forwarding. */
#ifndef KVD_OB3D_H
#define KVD_OB3D_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Keeps the outside graphics engine's name-to-function lookup (may be null); called at start-up. */
KVD_EXPORT kvd_err zav_kvd_ob3d_init(void *lookup);

#ifdef __cplusplus
}
#endif

#endif
