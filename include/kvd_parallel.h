/* The parallel n-dimensional calculator. */
#ifndef KVD_PARALLEL_H
#define KVD_PARALLEL_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the task and worker classes and the parallel settings; called once at start-up. */
KVD_EXPORT kvd_err kvd_parallel_utils_init(void);

#ifdef __cplusplus
}
#endif

#endif
