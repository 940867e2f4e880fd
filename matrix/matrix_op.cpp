// "op": the matrix becomes the result of a named element-wise operation on itself, other
// matrices or constants, computed by an operator object of the class "kvd_op".
#include <stdint.h>

#include "kvd_attr.h"
#include "kvd_error.h"
#include "kvd_matrix_cells.h"
#include "kvd_object.h"
#include "matrix_cells_internal.h"
#include "matrix_internal.h"

using namespace kvd_cells;

namespace {

bool is_number(const zav_atom &a) { return a.a_type == A_LONG || a.a_type == A_FLOAT; }

// An object atom, or a symbol under which an object is registered; else null (the default applies).
void *operand(const zav_atom &a) {
    if (a.a_type == A_OBJ) return a.a_w.w_obj;
    if (a.a_type == A_SYM && a.a_w.w_sym) return kvd_object_findregistered(a.a_w.w_sym);
    return nullptr;
}

bool is_matrix(void *o) {
    return o && object_valid(o) &&
           kvd_object_method(o, _kvd_sym_class_kvd_matrix) != nullptr;
}

// What one "op" message makes and must free again.
struct Operation {
    void *op = nullptr;
    zav_linklist *inputs = nullptr;
    kvd_matrix *constants = nullptr;
    ~Operation() {
        if (constants) kvd_object_free(constants);
        if (inputs) linklist_chuck(inputs);  // the matrices belong to others
        if (op) kvd_object_free(op);
    }
};

// A matrix of model's shape filled by "setall" with the numbers; model is the matrix or a matrix
// operand.
kvd_matrix *constant_matrix(void *model, zav_symbol *s, long argc, zav_atom *argv) {
    kvd_matrix_info info;
    if (kvd_object_method(model, _kvd_sym_getinfo, &info) != nullptr) return nullptr;
    kvd_matrix *m = kvd_matrix_new(&info);
    if (m) kvd_matrix_setall(m, s, argc, argv);
    return m;
}

}  // namespace

kvd_err kvd_matrix_op(kvd_matrix *x, zav_symbol *s, long argc, zav_atom *argv) {
    if (!x) return KVD_ERR_INVALID_PTR;
    if (!argv) argc = 0;
    zav_symbol *name = argc > 0 ? atom_getsym(&argv[0]) : nullptr;
    if (!name) name = _kvd_sym_nothing;

    Operation work;
    work.op = kvd_object_new(_kvd_sym_kvd_op);
    work.inputs = work.op ? linklist_new() : nullptr;
    if (!work.op || !work.inputs) return KVD_ERR_GENERIC;
    linklist_flags(work.inputs, ZAV_OBEX_NOT_OWNED);
    kvd_attr_setsym(work.op, _kvd_sym_op, name);

    // The operator answers for its registry; an unknown name is computed as two operands (and
    // writes nothing).
    const long operands = long(intptr_t(kvd_object_method(work.op, _kvd_sym_operands, name)));
    if (!operands) kvd_object_error(work.op, "kvd_op: no operator %s", name->s_name);
    const bool binary = operands != 1;

    long number = 0;  // index of the first number after the name; 0: none
    for (long i = 1; i < argc && !number; i++)
        if (is_number(argv[i])) number = i;

    void *in1 = x, *in2 = x;
    auto or_self = [x](void *o) { return o ? o : static_cast<void *>(x); };
    if (number == 1 || (number == 2 && !binary)) {
        // The constants are the matrix's shape; a one-operand form ignores an operand before them.
        work.constants = constant_matrix(x, s, argc - number, argv + number);
        if (!work.constants) return KVD_ERR_GENERIC;
        if (binary)
            in2 = work.constants;
        else
            in1 = work.constants;
    } else if (number == 2) {
        void *a = operand(argv[1]);
        work.constants = constant_matrix(is_matrix(a) ? a : x, s, argc - number, argv + number);
        if (!work.constants) return KVD_ERR_GENERIC;
        in1 = or_self(a);
        in2 = work.constants;
    } else if (argc == 2) {
        (binary ? in2 : in1) = or_self(operand(argv[1]));
    } else if (argc > 2) {
        in1 = or_self(operand(argv[1]));
        in2 = or_self(operand(argv[2]));
    }
    if (!is_matrix(in1) || !is_matrix(in2)) return KVD_ERR_GENERIC;

    linklist_append(work.inputs, in1);
    linklist_append(work.inputs, in2);
    return kvd_err(intptr_t(kvd_object_method(work.op, _kvd_sym_matrix_calc, work.inputs, x)));
}

// The operation methods, in the class's method order.
std::span<const kvd::kit::Method> kvd_matrix_detail::op_methods() {
    static const kvd::kit::Method rows[] = {
        {"op", kvd::kit::method(kvd_matrix_op), {A_DEFER_LOW}},
        {"exprfill", kvd::kit::method(kvd_matrix_exprfill), {A_DEFER_LOW}},
        {"kvd_gl_texture", kvd::kit::method(kvd_matrix_kvd_gl_texture), {A_DEFER_LOW}},
    };
    return rows;
}
