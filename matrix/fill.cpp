// Filling a whole matrix: constants over every cell ("setall") or one plane ("fillplane"), a
// repeated 32-bit pattern over the data block ("clear_custom"), an expression ("exprfill") and the
// contents of an outside texture object ("kvd_gl_texture").
#include <stdint.h>
#include <string.h>

#include "kvd_attr.h"
#include "kvd_error.h"
#include "kvd_expr.h"
#include "kvd_matrix_cells.h"
#include "kvd_matrix_copy.h"
#include "kvd_object.h"
#include "matrix_cells_internal.h"

using namespace kvd_cells;

namespace {

constexpr long kMaxValues = KVD_MATRIX_MAXPLANECOUNT;

long dims_of(const kvd_matrix_info &in) { return clamp_long(in.dimcount, 0, KVD_MATRIX_MAXDIMCOUNT); }

}  // namespace

kvd_err kvd_matrix_setall(kvd_matrix *x, zav_symbol *, long argc, zav_atom *argv) {
    if (!x) return KVD_ERR_INVALID_PTR;
    if (argc < 1 || !argv) return KVD_ERR_NONE;
    kvd::kit::LockedMatrix scope(x);
    kvd_matrix_info &in = scope.info();
    const Elem k = kvd::kit::elem_of(in.type);
    if (!is_numeric(k)) return KVD_ERR_NONE;
    const long esize = elem_size(k);
    const long n = argc < kMaxValues ? argc : kMaxValues;
    const long planes = clamp_long(in.planecount, 1, KVD_MATRIX_MAXPLANECOUNT);
    // One value serves every plane; of several, the planes beyond them get 0.
    unsigned char values[KVD_MATRIX_MAXPLANECOUNT * 8] = {};
    for (long p = 0; p < planes; p++) {
        if (n > 1 && p >= n) break;
        Element e;
        convert_atom(k, &argv[n == 1 ? 0 : p], &e);
        memcpy(values + p * esize, e.bytes, size_t(esize));
    }
    if (!scope.data()) return KVD_ERR_OUT_OF_BOUNDS;
    kvd_matrix_setall_ndim(dims_of(in), in.dim, planes, values, &in, scope.data());
    return KVD_ERR_NONE;
}

kvd_err kvd_matrix_fillplane(kvd_matrix *x, zav_symbol *, long argc, zav_atom *argv) {
    if (!x) return KVD_ERR_INVALID_PTR;
    if (argc < 1 || !argv) return KVD_ERR_NONE;
    kvd::kit::LockedMatrix scope(x);
    kvd_matrix_info &in = scope.info();
    const Elem k = kvd::kit::elem_of(in.type);
    if (!is_numeric(k)) return KVD_ERR_NONE;
    const long planes = clamp_long(in.planecount, 1, KVD_MATRIX_MAXPLANECOUNT);
    const int64_t p = atom_getlong(&argv[0]);
    const long plane = p < 1 ? 0 : p >= planes ? planes - 1 : long(p);
    Element e;
    e.o = nullptr;
    if (argc > 1) convert_atom(k, &argv[1], &e);
    if (!scope.data()) return KVD_ERR_OUT_OF_BOUNDS;
    kvd_matrix_fillplane_ndim(dims_of(in), in.dim, plane, e.bytes, &in, scope.data());
    return KVD_ERR_NONE;
}

kvd_err kvd_matrix_clear_custom(kvd_matrix *x, long value) {
    if (!x) return KVD_ERR_INVALID_PTR;
    kvd::kit::LockedMatrix scope(x);
    char *data = scope.data();
    if (!data) return KVD_ERR_GENERIC;
    const long size = scope.info().size > 0 ? scope.info().size : 0;
    const uint32_t v = uint32_t(uint64_t(value));
    const unsigned char bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    // The block as a one-dimensional matrix of 4-plane char cells, padding and all.
    kvd_matrix_info words{};
    words.type = _kvd_sym_char;
    words.planecount = 4;
    words.dimcount = 1;
    words.dim[0] = size / 4;
    words.dimstride[0] = 4;
    long dim[KVD_MATRIX_MAXDIMCOUNT] = {size / 4};
    if (dim[0] > 0) kvd_matrix_setall_ndim(1, dim, 4, const_cast<unsigned char *>(bytes), &words, data);
    memset(data + dim[0] * 4, bytes[0], size_t(size % 4));
    return KVD_ERR_NONE;
}

kvd_err kvd_matrix_exprfill(kvd_matrix *x, zav_symbol *, long argc, zav_atom *argv) {
    if (!x) return KVD_ERR_INVALID_PTR;
    if (argc < 1 || !argv) return KVD_ERR_GENERIC;
    long plane = -1;  // every plane
    long at = 0;
    if (argv[0].a_type != A_SYM) {
        plane = long(atom_getlong(&argv[0]));
        if (++at >= argc) return KVD_ERR_GENERIC;
    }
    void *expr = kvd_object_new(_kvd_sym_kvd_expr);
    if (!expr) return KVD_ERR_GENERIC;
    zav_symbol *text = atom_getsym(&argv[at]);
    kvd_attr_setsym(expr, _kvd_sym_expr, text ? text : _kvd_sym_nothing);
    // A text that does not parse computes nothing (its plane is skipped and the calculation still
    // answers 0): copying the empty result would wipe the matrix over a typing error.
    if (!static_cast<kvd_expr *>(expr)->trees[0]) {
        kvd_object_free(expr);
        return KVD_ERR_GENERIC;
    }

    // The result: one float32 plane of the matrix's shape.
    kvd_matrix_info shape;
    kvd_matrix_getinfo(x, &shape);
    shape.type = _kvd_sym_float32;
    shape.planecount = 1;
    kvd_matrix *result = kvd_matrix_new(&shape);
    if (!result) {
        kvd_object_free(expr);
        return KVD_ERR_GENERIC;
    }
    auto e = kvd_err(intptr_t(kvd_object_method(expr, _kvd_sym_matrix_calc, x, result)));
    // A failed evaluation leaves the result zeroed: copying it would wipe the matrix.
    if (e == KVD_ERR_NONE) {
        kvd_matrix_frommatrix_info copy{};
        for (long p = 0; p < KVD_MATRIX_MAXPLANECOUNT; p++) copy.planemap[p] = plane < 0 || p == plane ? 0 : -1;
        kvd_object_method(x, _kvd_sym_frommatrix, result, &copy);
    }
    kvd_object_free(result);
    kvd_object_free(expr);
    return e;
}

kvd_err kvd_matrix_kvd_gl_texture(kvd_matrix *x, zav_symbol *, long argc, zav_atom *argv) {
    if (!x) return KVD_ERR_INVALID_PTR;
    if (argc < 1 || !argv) return KVD_ERR_GENERIC;
    zav_symbol *name = atom_getsym(&argv[0]);
    void *texture = name ? kvd_object_findregistered(name) : nullptr;
    if (!texture) return KVD_ERR_GENERIC;
    zav_atom self, rv{};
    atom_setobj(&self, x);
    const zav_err st = object_method_typed(texture, _kvd_sym_tomatrix, 1, &self, &rv);
    if (st == ZAV_ERR_NONE) return rv.a_type == A_LONG ? kvd_err(rv.a_w.w_long) : kvd_err(KVD_ERR_NONE);
    // The host's own statuses (nobody answers, invalid object); a method's answer passes through.
    return st < 0 && st >= ZAV_ERR_OUT_OF_MEMORY ? kvd_err_from_zav_err(st) : kvd_err(st);
}
