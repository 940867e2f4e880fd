/* Colour-space conversion operators. */
#ifndef KVD_UYVY_H
#define KVD_UYVY_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the conversion operator classes; called once at start-up. */
KVD_EXPORT kvd_err kvd_uyvy_init(void);

#ifdef __cplusplus
}
#endif

#endif
