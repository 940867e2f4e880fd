// The named-matrix wrapper: not built yet.
#include "kvd_matrix.h"

kvd_err kvd_matrix_wrapper_init(void) { return 0; }
