/* The Java bridge. */
#ifndef KVD_JAVA_H
#define KVD_JAVA_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the Java bridge once; later calls return at once. */
KVD_EXPORT kvd_err kvd_java_init(void);

#ifdef __cplusplus
}
#endif

#endif
