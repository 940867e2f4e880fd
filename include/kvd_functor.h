/* The functor library. */
#ifndef KVD_FUNCTOR_H
#define KVD_FUNCTOR_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the built-in functor classes; called once at start-up. */
KVD_EXPORT kvd_err kvd_functor_init(void);

#ifdef __cplusplus
}
#endif

#endif
