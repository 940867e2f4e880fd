// The element-wise operator: not built yet.
#include "kvd_op.h"

kvd_err kvd_op_init(void) { return 0; }
