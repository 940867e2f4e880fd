// Matrix-operator I/O description: not built yet.
#include "kvd_mop.h"

kvd_err kvd_mop_init(void) { return 0; }
