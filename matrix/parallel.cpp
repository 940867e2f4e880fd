// The parallel calculator: not built yet.
#include "kvd_parallel.h"

kvd_err kvd_parallel_utils_init(void) { return 0; }
