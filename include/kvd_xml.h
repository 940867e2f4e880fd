/* The XML document model. */
#ifndef KVD_XML_H
#define KVD_XML_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the XML node classes; called once at start-up. */
KVD_EXPORT kvd_err kvd_xml_init(void);

#ifdef __cplusplus
}
#endif

#endif
