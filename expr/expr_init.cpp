// Expressions and the Zund host: not built yet. Start-up registers only a stand-in
// "kvd_expr", so that callers that make one by name (the matrix's "exprfill") get a clear error
// instead of an unknown class.
#include "kvd_error.h"
#include "kvd_expr.h"
#include "kvd_object.h"
#include "kvd_zund.h"

namespace {

void *g_expr_class = nullptr;

void *expr_new() { return g_expr_class ? kvd_object_alloc(g_expr_class) : nullptr; }

void expr_free(void *) {}

kvd_err expr_matrix_calc(void *x, void *, void *) {
    kvd_object_error(x, "kvd_expr: the expression evaluator is not built");
    return KVD_ERR_GENERIC;
}

}  // namespace

kvd_err kvd_expr_init(void) {
    if (g_expr_class) return KVD_ERR_NONE;
    void *c = kvd_class_new("kvd_expr", KVD_METHOD(expr_new), KVD_METHOD(expr_free), long(sizeof(kvd_object_header)),
                            A_CANT, 0);
    if (!c) return KVD_ERR_OUT_OF_MEMORY;
    kvd_class_addmethod(c, KVD_METHOD(expr_matrix_calc), "matrix_calc", A_CANT, 0);
    kvd_err e = kvd_class_register(c);
    if (e == KVD_ERR_NONE) g_expr_class = c;
    return e;
}

kvd_err kvd_zund_interface_init(void) { return 0; }
kvd_err kvd_zund_init(void) { return 0; }
