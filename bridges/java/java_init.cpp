// The Java bridge: not built yet.
#include "kvd_java.h"

kvd_err kvd_java_init(void) { return 0; }
