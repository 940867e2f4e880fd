// Start-up of the expression evaluator, and the Zund families, which are not built yet.
#include "expr/expr_internal.h"
#include "kvd_error.h"
#include "kvd_zund.h"

using namespace kvd::expr;

// The symbols the evaluator sends and compares ("op", "sub", "-", "basis", "setattr", "korvid")
// are rows of the library's symbol table, interned before any family starts.
kvd_err kvd_expr_init(void) {
    const kvd_err steps[] = {
        expr_class_init(),
        token_class_init(),
        table_classes_init(),
        kvd_expr_pcre_init(),
        tables_init(),
    };
    for (kvd_err e : steps)
        if (e) return e;
    return KVD_ERR_NONE;
}

kvd_err kvd_zund_interface_init(void) { return 0; }
kvd_err kvd_zund_init(void) { return 0; }
