/* The library's global pseudo-random generator of 31-bit integers. */
#ifndef KVD_RAND_H
#define KVD_RAND_H

#include <stdint.h>

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 takes the host's tick count (and -777 when that is 0 too); both generator states restart. */
KVD_EXPORT void kvd_rand_setseed(int64_t seed);
/* One draw in 0..2147483646. */
KVD_EXPORT long kvd_rand(void);
/* One draw on the caller's seed, sharing the start-up (ran1) or working (ran2) state's table. */
KVD_EXPORT uint32_t ran1(int32_t *seed);
KVD_EXPORT uint32_t ran2(int32_t *seed);

/* Test hook: replaces the host's tick count that a seed of 0 reads; null restores it. */
typedef long (*kvd_rand_tick_fn)(void);
KVD_EXPORT void kvd_rand_set_tick_source(kvd_rand_tick_fn fn);

#ifdef __cplusplus
}
#endif

#endif
