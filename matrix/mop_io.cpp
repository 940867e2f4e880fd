// The built-in I/O procedures of operator entries and their names.
#include <stdint.h>

#include "kvd_error.h"
#include "kvd_mop.h"
#include "kvd_object.h"
#include "kvd_symbols.h"

namespace {

zav_symbol *sym(zav_symbol *cached, const char *text) { return cached ? cached : gensym(text); }

// Both matrices, or null when either is missing.
void *entry_matrix(kvd_mop_io *io, void *incoming) {
    if (!io || !incoming) return nullptr;
    return kvd_object_method(io, sym(_kvd_sym_getmatrix, "getmatrix"));
}

kvd_err copy_trunc(kvd_mop_io *io, void *incoming, bool zero) {
    void *dst = entry_matrix(io, incoming);
    if (!dst) return KVD_ERR_NONE;
    zav_symbol *trunc = sym(_kvd_sym_frommatrix_trunc, "frommatrix_trunc");
    if (zero) kvd_object_method(dst, sym(_kvd_sym_clear, "clear"));
    kvd_object_method(dst, trunc, incoming);
    return KVD_ERR_NONE;
}

}  // namespace

kvd_err kvd_mop_ioproc_copy_adapt(kvd_mop *, kvd_mop_io *io, void *matrix) {
    void *dst = entry_matrix(io, matrix);
    if (!dst) return KVD_ERR_NONE;
    zav_symbol *frommatrix = sym(_kvd_sym_frommatrix, "frommatrix");
    kvd_matrix_info info;
    kvd_matrix_info_default(&info);
    kvd_object_method(matrix, sym(_kvd_sym_getinfo, "getinfo"), &info);
    kvd_mop_io_restrict_type(io, &info);
    kvd_mop_io_restrict_dim(io, &info);
    kvd_mop_io_restrict_planecount(io, &info);
    kvd_object_method(dst, sym(_kvd_sym_setinfo, "setinfo"), &info);
    kvd_object_method(dst, frommatrix, matrix, nullptr);
    return KVD_ERR_NONE;
}

kvd_err kvd_mop_ioproc_copy_trunc(kvd_mop *, kvd_mop_io *io, void *matrix) { return copy_trunc(io, matrix, false); }

kvd_err kvd_mop_ioproc_copy_trunc_zero(kvd_mop *, kvd_mop_io *io, void *matrix) {
    return copy_trunc(io, matrix, true);
}

zav_symbol *kvd_mop_ioproc_tosym(kvd_mop_ioproc_fn fn) {
    static zav_symbol *const names[] = {gensym("resamp"), gensym("adapt"), gensym("trunc"), gensym("trunc_zero"),
                                        gensym("custom")};
    if (!fn) return names[0];
    if (fn == kvd_mop_ioproc_copy_adapt) return names[1];
    if (fn == kvd_mop_ioproc_copy_trunc) return names[2];
    if (fn == kvd_mop_ioproc_copy_trunc_zero) return names[3];
    return names[4];
}
