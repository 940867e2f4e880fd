/* Quaternions and the quaternion interface. */
#ifndef KVD_QUAT_H
#define KVD_QUAT_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers kvd_quat_interface; called once at start-up. */
KVD_EXPORT kvd_err kvd_quat_interface_init(void);

#ifdef __cplusplus
}
#endif

#endif
