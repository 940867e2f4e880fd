/* Matrix-operator input and output description. */
#ifndef KVD_MOP_H
#define KVD_MOP_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers kvd_mop_io and kvd_mop; called once at start-up. */
KVD_EXPORT kvd_err kvd_mop_init(void);

#ifdef __cplusplus
}
#endif

#endif
