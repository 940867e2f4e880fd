/* Vector math. */
#ifndef KVD_VECMATH_H
#define KVD_VECMATH_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the shared vector constants; called first at start-up. */
KVD_EXPORT kvd_err kvd_vecmath_init(void);

#ifdef __cplusplus
}
#endif

#endif
