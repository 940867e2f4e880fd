// "kvd.op [planes [type [dims...]]] [@op ...]": the element-wise operator as a box, wrapped in the
// class style. Two inlets (the operands), one outlet, and the dumpout.
#include "boxes.h"

#include "kvd_object.h"
#include "kvd_zav_attr.h"
#include "kvd_zav_mop.h"
#include "kvd_zav_wrap.h"

namespace kvd_boxes {

namespace {

zav_class *g_op = nullptr;

void *op_new(zav_symbol *, long argc, zav_atom *argv) { return operator_box(g_op, "kvd_op", argc, argv); }

}  // namespace

void *operator_box(zav_class *c, const char *kvdclass, long argc, zav_atom *argv, bool old_style) {
    // The creation arguments don't go to the inner object; they are applied through the box once
    // both exist.
    void *inner = kvd_object_new(S(kvdclass));
    if (!inner) return nullptr;
    void *box = old_style ? zav_kvd_obex_new(c, S(kvdclass)) : zav_kvd_object_alloc(c, S(kvdclass));
    // No box holds the inner object yet, so it has to be freed here or it would leak.
    if (!box) {
        kvd_object_free(inner);
        return nullptr;
    }
    zav_kvd_mop_setup_simple(box, inner, argc, argv);
    zav_kvd_attr_args(box, argc, argv);
    return box;
}

void *operator_box_free(void *box) {
    zav_kvd_mop_free(box);
    // Fetch the inner pointer while the record that holds it still exists; the next call frees
    // that record.
    void *inner = zav_kvd_obex_kvdob_get(box);
    zav_kvd_obex_free(box);
    if (inner) kvd_object_free(inner);
    return nullptr;
}

void op_boxes_init() {
    void *lib = kvd_class_findbyname(S("kvd_op"));
    // A second call stops here, since g_op is already set. After a failed class_new it is still
    // null, so a later call can try again.
    if (!lib || g_op) return;
    zav_class *c = class_new("kvd.op", M(op_new), M(operator_box_free), long(sizeof(Box)), nullptr, A_GIMME, 0);
    if (!c) return;
    // Tells the wrapper where in each Box the record pointer lies, so the offset must come from
    // the same struct whose size class_new was given.
    zav_kvd_class_obex_setup(c, long(offsetof(Box, obex)));
    zav_kvd_class_wrap_standard(c, lib, 0);
    zav_kvd_class_mop_wrap(c, lib, 0);
    class_addmethod(c, M(zav_kvd_mop_assist), "assist", A_CANT, 0);
    g_op = registered(c);
}

}  // namespace kvd_boxes
