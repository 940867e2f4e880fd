// Fixtures for matrix-operator boxes: operator classes with descriptions of several shapes, a
// box class set up with the layer's functions, and matrix helpers.
#ifndef MOP_SUPPORT_H
#define MOP_SUPPORT_H

#include "wrapped_support.h"

#include <string>
#include <vector>

#include "kvd_matrix.h"
#include "kvd_mop.h"
#include "kvd_zav_mop.h"

namespace hbtest {

// An operator whose "matrix_calc" copies input 1 into every output (and records the call).
struct Op {
    kvd_object_header ob;
    long calls;
    int64_t output_texture;
    zav_symbol *texture_name;
};

inline kvd_err op_calc(Op *x, kvd_linklist *inputs, kvd_linklist *outputs) {
    x->calls++;
    void *in = kvd_linklist_getindex(inputs, 0);
    for (long i = 0; in && i < kvd_linklist_getsize(outputs); i++)
        kvd_object_method(kvd_linklist_getindex(outputs, i), S("frommatrix"), in);
    return KVD_ERR_NONE;
}

// "hbtest_op<i><o>": i inputs, o outputs. Input 3 takes only char and has its dim link off;
// input 2 takes 1 to 4 planes.
inline void *op_class(long inputs, long outputs) {
    std::string name = "hbtest_op" + std::to_string(inputs) + std::to_string(outputs);
    if (void *c = kvd_class_findbyname(S(name.c_str()))) return c;
    initialize();
    void *c = kvd_class_new(name.c_str(), nullptr, nullptr, long(sizeof(Op)), A_CANT, 0);
    kvd_class_addmethod(c, KVD_METHOD(op_calc), "matrix_calc", A_CANT, 0);
    kvd_class_addattr(c, kvd_attr_offset_new("output_texture", S("long"), 0, nullptr, nullptr,
                                             long(offsetof(Op, output_texture))));
    kvd_class_addattr(c, kvd_attr_offset_new("texture_name", S("symbol"), 0, nullptr, nullptr,
                                             long(offsetof(Op, texture_name))));
    kvd_mop *mop = kvd_mop_new(inputs, outputs);
    if (kvd_mop_io *in2 = kvd_mop_getinput(mop, 2)) {
        in2->minplanecount = 1;
        in2->maxplanecount = 4;
    }
    if (kvd_mop_io *in3 = kvd_mop_getinput(mop, 3)) {
        in3->types[0] = S("char");
        in3->typecount = 1;
        in3->dimlink = 0;
    }
    kvd_class_addadornment(c, mop);
    kvd_class_register(c);
    return c;
}

struct MBox {
    zav_object ob;
    zav_kvd_obex *obex;
};

inline void *mbox_free(MBox *x) {
    void *inner = zav_kvd_obex_kvdob_get(x);
    zav_kvd_mop_free(x);
    zav_kvd_obex_free(x);
    if (inner) kvd_object_free(inner);
    return nullptr;
}

// A box class (class style) named `name` for the operator; it hears notifications and assists.
inline zav_class *mop_box_class(const char *name) {
    if (zav_class *c = class_findbyname(S("box"), S(name))) return c;
    zav_class *c = class_new(name, nullptr, ZAV_METHOD(mbox_free), long(sizeof(MBox)), nullptr, A_CANT, 0);
    zav_kvd_class_obex_setup(c, long(offsetof(MBox, obex)));
    class_addmethod(c, ZAV_METHOD(zav_kvd_mop_notify), "notify", A_CANT, 0);
    class_addmethod(c, ZAV_METHOD(zav_kvd_mop_assist), "assist", A_CANT, 0);
    class_register(S("box"), c);
    return c;
}

// A set-up box of the operator with the creation arguments (text read by the text rules).
inline MBox *mop_box(long inputs, long outputs, const std::vector<zav_atom> &args = {},
                     const char *boxclass = "hbtest.mop") {
    void *lib = op_class(inputs, outputs);
    auto *b = static_cast<MBox *>(zav_kvd_object_alloc(mop_box_class(boxclass), kvd_class_nameget(lib)));
    std::vector<zav_atom> a = args;
    zav_kvd_mop_setup_simple(b, kvd_object_new(kvd_class_nameget(lib)), long(a.size()), a.empty() ? nullptr : a.data());
    return b;
}

inline kvd_mop *mop(void *box) { return static_cast<kvd_mop *>(zav_kvd_obex_adornment_get(box, S("kvd_mop"))); }

inline kvd_matrix_info info_of(void *m) {
    kvd_matrix_info info{};
    kvd_object_method(m, S("getinfo"), &info);
    return info;
}

// "4 char 320x240" of a matrix, for comparing shapes.
inline std::string shape(void *m) {
    if (!m) return "none";
    kvd_matrix_info i = info_of(m);
    std::string s = std::to_string(i.planecount) + " " + i.type->s_name + " ";
    for (long d = 0; d < i.dimcount; d++) s += (d ? "x" : "") + std::to_string(i.dim[d]);
    return s;
}

inline void *io_matrix(void *box, bool input, long k) {
    kvd_mop_io *io = input ? zav_kvd_mop_getinput(box, k) : zav_kvd_mop_getoutput(box, k);
    return io ? io->matrix : nullptr;
}

inline zav_symbol *io_name(void *box, bool input, long k) {
    kvd_mop_io *io = input ? zav_kvd_mop_getinput(box, k) : zav_kvd_mop_getoutput(box, k);
    return io ? io->matrixname : nullptr;
}

// A registered matrix of the shape, for feeding boxes.
inline void *named_matrix(const char *name, const char *type, long planes, std::vector<long> dims) {
    kvd_matrix_info info;
    kvd_matrix_info_default(&info);
    info.type = S(type);
    info.planecount = planes;
    info.dimcount = long(dims.size());
    for (size_t d = 0; d < dims.size(); d++) info.dim[d] = dims[d];
    void *m = kvd_object_new(S("kvd_matrix"), &info);
    kvd_object_register(m, S(name));
    return m;
}

// An attribute object only for its name, as the per-io getters and setters read it.
inline void *named_attr(const char *name) { return kvd_attribute_new(name, S("long"), 0, nullptr, nullptr); }

}  // namespace hbtest

#endif
