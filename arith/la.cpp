// The frame of the linear algebra operators: class set-up, attributes, and the calling
// discipline of their calculations.
#include <stdint.h>

#include "arith/la_frame.h"
#include "kvd_attr.h"
#include "kvd_object.h"
#include "kvd_symbols.h"
#include "runtime/kit_class.h"
#include "runtime/kit_elem.h"

namespace kit = kvd::kit;

namespace kvd_la {

void *entry(void *list, long index) {
    return list ? kvd_object_method(list, _kvd_sym_getindex, index) : nullptr;
}

void read_info(void *m, kvd_matrix_info *info) { kvd_matrix_detail::message_info(m, info); }

// The type symbol is mapped to its element kind first, so char, long and anything else that is not
// one of the two float kinds answers false.
bool float_type(zav_symbol *type) {
    const kit::Elem e = kit::elem_of(type);
    return e == kit::Elem::Float32 || e == kit::Elem::Float64;
}

// Missing data is tested before types and planes, so the first failing check decides the error.
// Only the input is tested for a float type and for 1 or 2 planes; the output then just has to
// equal it. A float32 input with a float64 output gives KVD_ERR_MISMATCH_TYPE, and 2 planes
// against 1 give KVD_ERR_MISMATCH_PLANE.
kvd_err check_in_out(const kit::LockedMatrix &in, const kit::LockedMatrix &out) {
    if (!in.data()) return KVD_ERR_INVALID_INPUT;
    if (!out.data()) return KVD_ERR_INVALID_OUTPUT;
    if (!float_type(in.info().type) || out.info().type != in.info().type) return KVD_ERR_MISMATCH_TYPE;
    if (!one_or_two(in.info().planecount) || out.info().planecount != in.info().planecount)
        return KVD_ERR_MISMATCH_PLANE;
    return KVD_ERR_NONE;
}

void copy_matrix(kit::LockedMatrix &dst, kit::LockedMatrix &src) {
    kvd_object_method(dst.matrix(), _kvd_sym_frommatrix, src.matrix(), nullptr);
}

// Null means that no class was made. A class can also come back with *mop null, when only the
// description could not be created, so callers test the two separately.
void *make_class(const char *name, zav_method mnew, zav_method mfree, long size, long inputs,
                 long outputs, zav_method calc, kvd_mop **mop) {
    *mop = nullptr;
    void *c = kit::class_new({name, mnew, mfree, size});
    if (!c) return nullptr;
    *mop = kvd_mop_new(inputs, outputs);
    if (*mop) kvd_class_addadornment(c, *mop);
    const kit::Method calculation[] = {{"matrix_calc", calc, {A_CANT}}};
    kit::add_methods(c, calculation);
    return c;
}

// Null is accepted, so a looked-up entry can be passed straight in. typecount must match the
// number of types filled in.
void restrict_float(kvd_mop_io *io) {
    if (!io) return;
    io->maxplanecount = 2;
    io->types[0] = _kvd_sym_float32;
    io->types[1] = _kvd_sym_float64;
    io->typecount = 2;
}

// offset is the byte position of a double in the object's struct, as offsetof gives it.
void add_thresh(void *c, long offset) {
    kit::add_attr(c,
                  kit::offset_attr("thresh", _kvd_sym_float64, KVD_ATTR_GET_DEFER_LOW | KVD_ATTR_SET_USURP_LOW,
                                   size_t(offset)),
                  {.label = "Thresh"});
}

// The field at offset must be a long; users cannot set it.
void add_swapcount(void *c, long offset) {
    kit::add_attr(c,
                  kit::offset_attr("swapcount", _kvd_sym_long, KVD_ATTR_GET_DEFER_LOW | KVD_ATTR_USER_NO_SET,
                                   size_t(offset)),
                  {.label = "Swapcount"});
}

void add_result(void *c, long countoffset, long offset) {
    kit::add_attr(c, kit::array_attr("result", _kvd_sym_float64, 2, KVD_ATTR_USER_NO_GET | KVD_ATTR_USER_NO_SET,
                                     size_t(countoffset), size_t(offset)));
}

}  // namespace kvd_la
