/* Host binding layer: library classes as host box classes, boxes and their inner objects. */
#ifndef KVD_ZAV_H
#define KVD_ZAV_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Start-up of the host binding layer; called once at start-up. */
KVD_EXPORT kvd_err kvd_zav_init(void);

/* The library object that a box wraps; null for a null object, a non-box or an empty box. */
KVD_EXPORT void *zav_kvd_obex_kvdob_get(void *box);
/* Stores the inner object in the box and, for a non-null object, the box in the object's
 * extension entry "zavwrapper". */
KVD_EXPORT kvd_err zav_kvd_obex_kvdob_set(void *box, void *ob);

#ifdef __cplusplus
}
#endif

#endif
