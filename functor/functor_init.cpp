// Functor library: not built yet; start-up registers nothing.
#include "kvd_functor.h"

kvd_err kvd_functor_init(void) { return 0; }
