// Linear algebra operators: not built yet.
#include "kvd_la.h"

kvd_err kvd_la_mult_init(void) { return 0; }
kvd_err kvd_la_uppertri_init(void) { return 0; }
kvd_err kvd_la_trace_init(void) { return 0; }
kvd_err kvd_la_diagproduct_init(void) { return 0; }
kvd_err kvd_la_determinant_init(void) { return 0; }
kvd_err kvd_la_inverse_init(void) { return 0; }
