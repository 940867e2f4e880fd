/* The global settings object (class kvd_kernel, bound to "kvd" and "korvid"). */
#ifndef KVD_KERNEL_H
#define KVD_KERNEL_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Makes the class and the one settings object; called once at start-up. */
KVD_EXPORT kvd_err kvd_kernel_init(void);

#ifdef __cplusplus
}
#endif

#endif
