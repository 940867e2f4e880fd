// Expressions, trees and the Zund host: not built yet; start-up registers nothing.
#include "kvd_expr.h"
#include "kvd_tree.h"
#include "kvd_zund.h"

kvd_err kvd_tree_init(void) { return 0; }
kvd_err kvd_expr_init(void) { return 0; }
kvd_err kvd_zund_interface_init(void) { return 0; }
kvd_err kvd_zund_init(void) { return 0; }
