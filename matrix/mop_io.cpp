// The built-in I/O procedures of operator entries and their names.
#include <stdint.h>

#include "kvd_error.h"
#include "kvd_mop.h"
#include "kvd_object.h"
#include "kvd_symbols.h"

namespace {

// Both matrices, or null when either is missing.
void *entry_matrix(kvd_mop_io *io, void *incoming) {
    if (!io || !incoming) return nullptr;
    // Only the entry's own matrix comes back; callers already hold the incoming one.
    return kvd_object_method(io, _kvd_sym_getmatrix);
}

kvd_err copy_trunc(kvd_mop_io *io, void *incoming, bool zero) {
    void *dst = entry_matrix(io, incoming);
    // A missing matrix is not an error: nothing is copied and the caller still gets KVD_ERR_NONE.
    if (!dst) return KVD_ERR_NONE;
    zav_symbol *trunc = _kvd_sym_frommatrix_trunc;
    // Clearing must come before the copy, since afterwards it would wipe what was just copied.
    if (zero) kvd_object_method(dst, _kvd_sym_clear);
    kvd_object_method(dst, trunc, incoming);
    return KVD_ERR_NONE;
}

}  // namespace

kvd_err kvd_mop_ioproc_copy_adapt(kvd_mop *, kvd_mop_io *io, void *matrix) {
    void *dst = entry_matrix(io, matrix);
    if (!dst) return KVD_ERR_NONE;
    zav_symbol *frommatrix = _kvd_sym_frommatrix;
    kvd_matrix_info info;
    kvd_matrix_info_default(&info);
    kvd_object_method(matrix, _kvd_sym_getinfo, &info);
    // The limits of io are applied to the incoming matrix's info, so they must follow getinfo,
    // which would otherwise overwrite them, and precede setinfo, which hands the result to dst
    // before the copy.
    kvd_mop_io_restrict_type(io, &info);
    kvd_mop_io_restrict_dim(io, &info);
    kvd_mop_io_restrict_planecount(io, &info);
    kvd_object_method(dst, _kvd_sym_setinfo, &info);
    kvd_object_method(dst, frommatrix, matrix, nullptr);
    return KVD_ERR_NONE;
}

kvd_err kvd_mop_ioproc_copy_trunc(kvd_mop *, kvd_mop_io *io, void *matrix) { return copy_trunc(io, matrix, false); }

kvd_err kvd_mop_ioproc_copy_trunc_zero(kvd_mop *, kvd_mop_io *io, void *matrix) {
    return copy_trunc(io, matrix, true);
}

zav_symbol *kvd_mop_ioproc_tosym(kvd_mop_ioproc_fn fn) {
    kvd_symbols_init();  // host-side modules may ask before start-up
    if (!fn) return _kvd_sym_resamp;
    // Procedures are recognised by address alone, so a wrapper around copy_adapt is reported as
    // custom.
    if (fn == kvd_mop_ioproc_copy_adapt) return _kvd_sym_adapt;
    if (fn == kvd_mop_ioproc_copy_trunc) return _kvd_sym_trunc;
    if (fn == kvd_mop_ioproc_copy_trunc_zero) return _kvd_sym_trunc_zero;
    return _kvd_sym_custom;
}
