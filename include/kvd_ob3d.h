/* The host-side 3D-object wrapper and graphics forwarding. */
#ifndef KVD_OB3D_H
#define KVD_OB3D_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Keeps the outside graphics engine's name-to-function lookup (may be null); called at start-up. */
KVD_EXPORT kvd_err zav_kvd_ob3d_init(void *lookup);

/* The "inletinfo" of 3D-object boxes: *flag 0 (hot) only when the box's "automatic" is 0 and its
 * "matrixoutput" is not 0, else 1 (cold); the inlet number is not read. */
KVD_EXPORT void zav_kvd_gl_inletinfo(void *box, void *unused, long inlet, char *flag);

#ifdef __cplusplus
}
#endif

#endif
