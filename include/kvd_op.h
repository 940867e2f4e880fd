/* The element-wise operator and its registry of named operators. */
#ifndef KVD_OP_H
#define KVD_OP_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers kvd_op, kvd_op_fn and the operator registry; called once at start-up. */
KVD_EXPORT kvd_err kvd_op_init(void);

#ifdef __cplusplus
}
#endif

#endif
