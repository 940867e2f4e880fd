/* The expression evaluator. */
#ifndef KVD_EXPR_H
#define KVD_EXPR_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers kvd_expr and its token classes; called once at start-up. */
KVD_EXPORT kvd_err kvd_expr_init(void);

#ifdef __cplusplus
}
#endif

#endif
