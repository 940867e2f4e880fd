// "kvd.matrix [name] [planes [type [dims...]]] [@attr ...]": a named matrix as a box (the
// library's named-matrix wrapper). "kvd_matrix <name>" copies the named matrix into it (in its own
// shape unless "adapt" is on, with its "interp", "planemap" and ranges) and sends its own name on;
// "bang" sends its name; "importmovie <file>" reads a picture; "exportimage", "write" and
// "read" come from the wrapper and answer out of the dumpout.
#include "boxes.h"

#include "kvd_matrix_image.h"
#include "kvd_matrix_wrapper.h"
#include "kvd_object.h"
#include "kvd_zav_attr.h"
#include "kvd_zav_mop.h"
#include "kvd_zav_wrap.h"

namespace kvd_boxes {

namespace {

struct MatrixBox {
    Box box;
    zav_outlet *out;
};

zav_class *g_matrix = nullptr;

kvd_matrix_wrapper *wrapper_of(void *box) { return static_cast<kvd_matrix_wrapper *>(zav_kvd_obex_kvdob_get(box)); }

void *send_name(MatrixBox *x) {
    kvd_matrix_wrapper *w = wrapper_of(x);
    if (!w) return nullptr;
    zav_atom a;
    atom_setsym(&a, w->name);
    outlet_anything(x->out, S("kvd_matrix"), 1, &a);
    return nullptr;
}

void *matrix_new(zav_symbol *, long argc, zav_atom *argv) {
    long own = zav_kvd_attr_args_offset(argc, argv);
    void *inner = kvd_object_new(S("kvd_matrix_wrapper"), own, argv);
    if (!inner) return nullptr;
    auto *x = static_cast<MatrixBox *>(zav_kvd_object_alloc(g_matrix, S("kvd_matrix_wrapper")));
    if (!x) {
        kvd_object_free(inner);
        return nullptr;
    }
    zav_kvd_obex_kvdob_set(x, inner);
    zav_kvd_obex_dumpout_set(x, outlet_new(x, nullptr));
    x->out = outlet_new(x, "kvd_matrix");
    zav_kvd_attr_args(x, argc, argv);
    return x;
}

void *matrix_free(MatrixBox *x) {
    void *inner = zav_kvd_obex_kvdob_get(x);
    zav_kvd_obex_free(x);
    if (inner) kvd_object_free(inner);
    return nullptr;
}

void *matrix_kvd_matrix(MatrixBox *x, zav_symbol *, long argc, zav_atom *argv) {
    void *w = wrapper_of(x);
    if (!w || argc < 1 || !argv) return nullptr;
    zav_atom rv{};
    object_method_typed(w, S("frommatrix"), 1, argv, &rv);
    if (rv.a_type == A_OBJ) freeobject(rv.a_w.w_obj);
    return send_name(x);
}

// A picture (PNG or JPEG) through the matrix's own image import: the matrix takes its size.
void *matrix_importmovie(MatrixBox *x, zav_symbol *s, long argc, zav_atom *argv) {
    kvd_matrix_wrapper *w = wrapper_of(x);
    if (!w || !w->matrix) return nullptr;
    zav_atom path{};
    kvd_err e = kvd_matrix_importmovie_as_surface(w->matrix, argc > 0 && argv ? 1 : 0, argv, &path);
    zav_atom answer[2];
    atom_setsym(&answer[0], path.a_type == A_SYM ? path.a_w.w_sym : S("<none>"));
    atom_setlong(&answer[1], e == KVD_ERR_NONE && path.a_type == A_SYM ? 1 : 0);
    zav_kvd_obex_dumpout(x, s, 2, answer);
    return nullptr;
}

void *matrix_assist(MatrixBox *, void *, long io, long index, char *text) {
    const char *what = io == 1 ? "kvd_matrix <name>: copied in, then sent on; messages" : index == 0 ? "(matrix) out" : "dumpout";
    snprintf_zero(text, ZAV_ASSIST_SIZE, "%s", what);
    return nullptr;
}

}  // namespace

void matrix_boxes_init() {
    void *lib = kvd_class_findbyname(S("kvd_matrix_wrapper"));
    if (!lib || g_matrix) return;
    zav_class *c = class_new("kvd.matrix", M(matrix_new), M(matrix_free), long(sizeof(MatrixBox)), nullptr, A_GIMME, 0);
    if (!c) return;
    zav_kvd_class_obex_setup(c, long(offsetof(MatrixBox, box.obex)));
    zav_kvd_class_wrap_standard(c, lib, ZAV_KVD_WRAP_GIMMEBACK_DUMPOUT);
    class_addmethod(c, M(matrix_kvd_matrix), "kvd_matrix", A_GIMME, 0);
    class_addmethod(c, M(send_name), "bang", 0);
    class_addmethod(c, M(matrix_importmovie), "importmovie", A_GIMME, 0);
    class_addmethod(c, M(matrix_assist), "assist", A_CANT, 0);
    zav_kvd_mop_setup_probing(c);
    g_matrix = registered(c);
}

}  // namespace kvd_boxes
