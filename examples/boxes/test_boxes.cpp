// Box classes for patches that test the other ways of wrapping:
//   "kvdtest.op.old"      the element-wise operator, set up in the old style;
//   "kvdtest.op.object"   the same, wrapped per object (each box gets its own vocabulary);
//   "kvdtest.vop [n [m]]" an operator with n inputs and m outputs chosen per box, resized with
//                         "inputs <n>" and "outputs <m>", its ios set and read with "in2_type",
//                         "getout2_dim" ...; it copies input 1 into every output;
//   "kvdtest.proc"        a pass-through operator whose own matrix procedure sends output 1
//                         itself, before it reads input 1.
#include "boxes.h"

#include "kvd_error.h"
#include "kvd_mop.h"
#include "kvd_object.h"
#include "kvd_zav_attr.h"
#include "kvd_zav_mop.h"
#include "kvd_zav_wrap.h"

namespace kvd_boxes {

namespace {

// ---- the library classes behind them ----

kvd_err copy_calc(void *, kvd_linklist *inputs, kvd_linklist *outputs) {
    void *in = kvd_linklist_getindex(inputs, 0);
    if (!in) return KVD_ERR_INVALID_INPUT;
    for (long i = 0; i < kvd_linklist_getsize(outputs); i++)
        kvd_object_method(kvd_linklist_getindex(outputs, i), S("frommatrix"), in);
    return KVD_ERR_NONE;
}

void *library_class(const char *name, long inputs, long outputs) {
    if (void *c = kvd_class_findbyname(S(name))) return c;
    void *c = kvd_class_new(name, nullptr, nullptr, long(sizeof(kvd_object_header)), A_CANT, 0);
    if (!c) return nullptr;
    kvd_class_addmethod(c, M(copy_calc), "matrix_calc", A_CANT, 0);
    kvd_class_addadornment(c, kvd_mop_new(inputs, outputs));
    kvd_class_register(c);
    return c;
}

// ---- old style ----

zav_class *g_old = nullptr;

void *old_new(zav_symbol *, long argc, zav_atom *argv) { return operator_box(g_old, "kvd_op", argc, argv, true); }

void old_init() {
    void *lib = kvd_class_findbyname(S("kvd_op"));
    if (!lib || !setup(&g_old, "kvdtest.op.old", M(old_new), M(operator_box_free), long(sizeof(Box)), nullptr, A_GIMME, 0))
        return;
    zav_kvd_classex *cx = zav_kvd_classex_setup(long(offsetof(Box, obex)));
    zav_kvd_classex_standard_wrap(g_old, lib, 0);
    zav_kvd_classex_mop_wrap(cx, lib, 0);
    addmess(M(zav_kvd_mop_assist), "assist", A_CANT, 0);
}

// ---- per object ----

zav_class *g_object = nullptr;

void *per_object_new(zav_symbol *, long argc, zav_atom *argv) {
    void *inner = kvd_object_new(S("kvd_op"));
    void *box = inner ? object_alloc(g_object) : nullptr;
    if (!box) {
        if (inner) kvd_object_free(inner);
        return nullptr;
    }
    zav_kvd_object_wrap_complete(box, inner);
    zav_kvd_object_wrap_standard(box, inner, 0);
    zav_kvd_object_mop_wrap(box, inner, 0);
    zav_kvd_mop_setup_simple(box, inner, argc, argv);
    zav_kvd_attr_args(box, argc, argv);
    return box;
}

void object_init() {
    zav_class *c = class_new("kvdtest.op.object", M(per_object_new), M(operator_box_free), long(sizeof(Box)), nullptr, A_GIMME, 0);
    if (!c) return;
    zav_kvd_class_obex_setup(c, long(offsetof(Box, obex)));
    class_addmethod(c, M(zav_kvd_mop_assist), "assist", A_CANT, 0);
    g_object = registered(c);
}

// ---- variable inputs and outputs ----

zav_class *g_variable = nullptr;

void *variable_new(zav_symbol *, long argc, zav_atom *argv) {
    long own = zav_kvd_attr_args_offset(argc, argv);
    long inputs = own > 0 ? long(atom_getlong(&argv[0])) : 2, outputs = own > 1 ? long(atom_getlong(&argv[1])) : 1;
    void *inner = kvd_object_new(S("kvdtest_variable"));
    void *box = inner ? zav_kvd_object_alloc(g_variable, S("kvdtest_variable")) : nullptr;
    if (!box) {
        if (inner) kvd_object_free(inner);
        return nullptr;
    }
    zav_kvd_obex_kvdob_set(box, inner);
    zav_kvd_obex_dumpout_set(box, outlet_new(box, nullptr));
    zav_kvd_mop_setup(box);
    zav_kvd_mop_variable_addinputs(box, inputs < 0 ? 0 : inputs);
    zav_kvd_mop_variable_addoutputs(box, outputs < 0 ? 0 : outputs);
    zav_kvd_mop_inputs(box);
    zav_kvd_mop_outputs(box);
    zav_kvd_attr_args(box, argc, argv);
    return box;
}

void *variable_inputs(void *box, long n) { return reinterpret_cast<void *>(zav_kvd_mop_inputs_resize(box, n)); }
void *variable_outputs(void *box, long n) { return reinterpret_cast<void *>(zav_kvd_mop_outputs_resize(box, n)); }

void variable_init() {
    void *lib = library_class("kvdtest_variable", -1, -1);
    zav_class *c = class_new("kvdtest.vop", M(variable_new), M(operator_box_free), long(sizeof(Box)), nullptr, A_GIMME, 0);
    if (!lib || !c) return;
    zav_kvd_class_obex_setup(c, long(offsetof(Box, obex)));
    zav_kvd_class_wrap_standard(c, lib, 0);
    zav_kvd_class_mop_wrap(c, lib, 0);
    class_addmethod(c, M(variable_inputs), "inputs", A_LONG, 0);
    class_addmethod(c, M(variable_outputs), "outputs", A_LONG, 0);
    class_addmethod(c, M(zav_kvd_mop_variable_anything), "anything", A_GIMME, 0);
    class_addmethod(c, M(zav_kvd_mop_assist), "assist", A_CANT, 0);
    g_variable = registered(c);
}

// ---- a matrix procedure of its own ----

zav_class *g_proc = nullptr;

// Sends output 1's name first (a cord may bring a matrix straight back), then copies input 1 in:
// the nested call must leave input 1 as this call lent it.
void *proc_send(void *box, kvd_mop *mop) {
    kvd_mop_io *out = kvd_mop_getoutput(mop, 1);
    kvd_mop_io *in = kvd_mop_getinput(mop, 1);
    if (!out || !in) return nullptr;
    zav_atom a;
    atom_setsym(&a, out->matrixname);
    outlet_anything(zav_kvd_mop_io_getoutlet(out), S("kvd_matrix"), 1, &a);
    if (!in->matrix) kvd_object_error(box, "kvdtest.proc: input 1 went during the call");
    else kvd_object_method(out->matrix, S("frommatrix"), in->matrix);
    return nullptr;
}

void *proc_new(zav_symbol *, long argc, zav_atom *argv) { return operator_box(g_proc, "kvdtest_proc", argc, argv); }

void proc_init() {
    void *lib = library_class("kvdtest_proc", 1, 1);
    zav_class *c = class_new("kvdtest.proc", M(proc_new), M(operator_box_free), long(sizeof(Box)), nullptr, A_GIMME, 0);
    if (!lib || !c) return;
    zav_kvd_class_obex_setup(c, long(offsetof(Box, obex)));
    zav_kvd_class_wrap_standard(c, lib, 0);
    zav_kvd_class_mop_wrap(c, lib, 0);
    // Boxes made from now on inherit the procedure from the class's description.
    zav_kvd_classex_mop_mproc(static_cast<zav_kvd_classex *>(class_extra_lookup(c, S("zav_kvd_classex"))), lib,
                              proc_send);
    g_proc = registered(c);
}

}  // namespace

void test_boxes_init() {
    old_init();
    object_init();
    variable_init();
    proc_init();
}

}  // namespace kvd_boxes
