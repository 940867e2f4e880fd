/* The host side of 3D-object boxes and the binding to the outside graphics engine. */
#ifndef KVD_OB3D_H
#define KVD_OB3D_H

#include "kvd_base.h"
#include "kvd_gfx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The engine's lookup: the engine function registered under the name, or null. */
typedef void *(*kvd_gfx_lookup)(zav_symbol *name);

/* Interns the forwarded names, then installs the engine's lookup (null: every forwarder answers
 * 0); called at start-up with the value bound to the preference's lookup symbol. */
KVD_EXPORT kvd_err zav_kvd_ob3d_init(void *lookup);
/* Starts the library (once) and answers 0. */
KVD_EXPORT kvd_err kvd_gl_initialize(void);

#ifdef __cplusplus
}
#endif

#endif
