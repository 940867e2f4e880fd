/* Listeners. */
#ifndef KVD_LISTENER_H
#define KVD_LISTENER_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers kvd_listener; called once at start-up. */
KVD_EXPORT kvd_err kvd_listener_init(void);

#ifdef __cplusplus
}
#endif

#endif
