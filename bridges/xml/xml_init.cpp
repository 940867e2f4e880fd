// The XML document model: not built yet.
#include "kvd_xml.h"

kvd_err kvd_xml_init(void) { return 0; }
