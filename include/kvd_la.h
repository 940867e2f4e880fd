/* Linear algebra operators. */
#ifndef KVD_LA_H
#define KVD_LA_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Register the linear algebra operator classes; called once at start-up. */
KVD_EXPORT kvd_err kvd_la_mult_init(void);
KVD_EXPORT kvd_err kvd_la_uppertri_init(void);
KVD_EXPORT kvd_err kvd_la_trace_init(void);
KVD_EXPORT kvd_err kvd_la_diagproduct_init(void);
KVD_EXPORT kvd_err kvd_la_determinant_init(void);
KVD_EXPORT kvd_err kvd_la_inverse_init(void);

#ifdef __cplusplus
}
#endif

#endif
