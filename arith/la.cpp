// The frame of the linear algebra operators: class set-up, attributes, and the calling
// discipline of their calculations.
#include <stdint.h>

#include "arith/la_frame.h"
#include "kvd_attr.h"
#include "kvd_object.h"
#include "kvd_symbols.h"

namespace kvd_la {

namespace {

zav_symbol *sym_or(zav_symbol *cached, const char *text) { return cached ? cached : gensym(text); }

void add_attr(void *c, void *attr, const char *label) {
    if (!attr) return;
    if (label) object_addattr_parse(attr, "label", sym_or(_kvd_sym_symbol, "symbol"), 0, label);
    kvd_class_addattr(c, attr);
}

}  // namespace

zav_symbol *sym_thresh() {
    static zav_symbol *s = gensym("thresh");
    return s;
}

zav_symbol *sym_swapcount() {
    static zav_symbol *s = gensym("swapcount");
    return s;
}

void *entry(void *list, long index) {
    return list ? kvd_object_method(list, _kvd_sym_getindex, index) : nullptr;
}

void read_info(void *m, kvd_matrix_info *info) { kvd_object_method(m, _kvd_sym_getinfo, info); }

void hold(held &h, void *m) {
    h.m = m;
    kvd_matrix_detail::acquire(h.pin, m);
    h.info = h.pin.info;
    h.data = h.pin.data;
}

void release(held &h) { kvd_matrix_detail::release(h.pin); }

bool float_type(zav_symbol *type) {
    return type && (type == _kvd_sym_float32 || type == _kvd_sym_float64);
}

void copy_matrix(held &dst, held &src) { kvd_object_method(dst.m, _kvd_sym_frommatrix, src.m, nullptr); }

void *make_class(const char *name, zav_method mnew, zav_method mfree, long size, long inputs,
                 long outputs, zav_method calc, kvd_mop **mop) {
    *mop = nullptr;
    void *c = kvd_class_new(name, mnew, mfree, size, A_CANT, 0);
    if (!c) return nullptr;
    *mop = kvd_mop_new(inputs, outputs);
    if (*mop) kvd_class_addadornment(c, *mop);
    kvd_class_addmethod(c, calc, "matrix_calc", A_CANT, 0);
    return c;
}

void restrict_float(kvd_mop_io *io) {
    if (!io) return;
    io->maxplanecount = 2;
    io->types[0] = sym_or(_kvd_sym_float32, "float32");
    io->types[1] = sym_or(_kvd_sym_float64, "float64");
    io->typecount = 2;
}

void add_thresh(void *c, long offset) {
    add_attr(c,
             kvd_object_new(sym_or(_kvd_sym_kvd_attr_offset, "kvd_attr_offset"), "thresh",
                            sym_or(_kvd_sym_float64, "float64"),
                            (long)(KVD_ATTR_GET_DEFER_LOW | KVD_ATTR_SET_USURP_LOW), nullptr, nullptr,
                            offset),
             "Thresh");
}

void add_swapcount(void *c, long offset) {
    add_attr(c,
             kvd_object_new(sym_or(_kvd_sym_kvd_attr_offset, "kvd_attr_offset"), "swapcount",
                            sym_or(_kvd_sym_long, "long"),
                            (long)(KVD_ATTR_GET_DEFER_LOW | KVD_ATTR_USER_NO_SET), nullptr, nullptr,
                            offset),
             "Swapcount");
}

void add_result(void *c, long countoffset, long offset) {
    add_attr(c,
             kvd_object_new(sym_or(_kvd_sym_kvd_attr_offset_array, "kvd_attr_offset_array"), "result",
                            sym_or(_kvd_sym_float64, "float64"), 2L,
                            (long)(KVD_ATTR_USER_NO_GET | KVD_ATTR_USER_NO_SET), nullptr, nullptr,
                            countoffset, offset),
             nullptr);
}

}  // namespace kvd_la
