// Listeners: not built yet.
#include "kvd_listener.h"

kvd_err kvd_listener_init(void) { return 0; }
