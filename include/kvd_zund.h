/* The host of compiled Zund patchers. */
#ifndef KVD_ZUND_H
#define KVD_ZUND_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Register kvd_zund_interface / kvd_zund and kvd_pix; called once at start-up. */
KVD_EXPORT kvd_err kvd_zund_interface_init(void);
KVD_EXPORT kvd_err kvd_zund_init(void);

#ifdef __cplusplus
}
#endif

#endif
