// The matrix class: not built yet.
#include "kvd_matrix.h"

kvd_err kvd_matrix_init(void) { return 0; }
