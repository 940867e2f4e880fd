/* The matrix class and the named-matrix wrapper. */
#ifndef KVD_MATRIX_H
#define KVD_MATRIX_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Register the matrix class / the named-matrix wrapper; called once at start-up. */
KVD_EXPORT kvd_err kvd_matrix_init(void);
KVD_EXPORT kvd_err kvd_matrix_wrapper_init(void);

#ifdef __cplusplus
}
#endif

#endif
