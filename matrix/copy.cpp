// Copying between matrices: the entry points "frommatrix" and "frommatrix_trunc", the test that
// turns a copy into one block copy, and the walk over dimensions 2 and up, which takes the nearest
// slice and hands each slice of dimensions 0 and 1 to the kernel of the destination's type.
#include "kvd_matrix_copy.h"

#include "copy_kernels.h"
#include "kvd_object.h"
#include "kvd_symbols.h"
#include "matrix_internal.h"
#include "matrix/kit_locked.h"
#include "runtime/kit_elem.h"


namespace {

// The record of a matrix as the copy sees it: the dimension count within 0..32 and, past it,
// extents 1 and strides 0, whatever a record handed in by "setinfo_ex" holds there.
void normalise(kvd_matrix_info *info) {
    info->dimcount = kvd_matrix_detail::clamp_dimcount(info->dimcount);
    for (long d = info->dimcount; d < KVD_MATRIX_MAXDIMCOUNT; d++) {
        info->dim[d] = 1;
        info->dimstride[d] = 0;
    }
}

kvd_matrix_info fetch(void *m) {
    kvd_matrix_info info = kvd::kit::record_of(m);
    normalise(&info);
    return info;
}

void clamp_range(long *start, long *end, const kvd_matrix_info *info) {
    for (int d = 0; d < KVD_MATRIX_MAXDIMCOUNT; d++) {
        long hi = info->dim[d] - 1;
        start[d] = kvd_copy::clampl(start[d], 0, hi);
        end[d] = kvd_copy::clampl(end[d], 0, hi);
    }
}

bool full_range(const long *start, const long *end, const kvd_matrix_info *info) {
    for (long d = 0; d < info->dimcount && d < KVD_MATRIX_MAXDIMCOUNT; d++)
        if (start[d] != 0 || end[d] != info->dim[d] - 1) return false;
    return true;
}

}  // namespace

long kvd_matrix_canfastcopy(kvd_matrix_frommatrix_info *r, kvd_matrix_info *di, kvd_matrix_info *si) {
    if (!di || !si) return 0;
    if (di->size != si->size || di->type != si->type || di->planecount != si->planecount ||
        di->dimcount != si->dimcount)
        return 0;
    for (long d = 0; d < di->dimcount && d < KVD_MATRIX_MAXDIMCOUNT; d++)
        if (di->dim[d] != si->dim[d] || di->dimstride[d] != si->dimstride[d]) return 0;
    if (!r) return 1;
    if ((r->flags & KVD_FROMMATRIX_USESRCDIM) && !full_range(r->srcdimstart, r->srcdimend, si)) return 0;
    if ((r->flags & KVD_FROMMATRIX_USEDSTDIM) && !full_range(r->dstdimstart, r->dstdimend, di)) return 0;
    for (long p = 0; p < di->planecount && p < KVD_MATRIX_MAXPLANECOUNT; p++)
        if (r->planemap[p] != p) return 0;
    return 1;
}

kvd_err kvd_matrix_fastcopy(long bytes, void *dst, void *src) {
    if (dst != src) sysmem_copyptr(src, dst, bytes);
    return KVD_ERR_NONE;
}

kvd_err kvd_matrix_frommatrix_calculate_ndim(long n, kvd_matrix_frommatrix_info *r, kvd_matrix_info *di, char *dp,
                                             kvd_matrix_info *si, char *sp) {
    if (n < 1 || !di || !si || !dp || !sp) return KVD_ERR_NONE;
    if (n > KVD_MATRIX_MAXDIMCOUNT) n = KVD_MATRIX_MAXDIMCOUNT;
    if (n == 1) {
        // A row is a slice of one row; the caller's record stays as it was.
        kvd_matrix_info row = *di;
        row.dim[1] = 1;
        return kvd_matrix_frommatrix_calculate_ndim(2, r, &row, dp, si, sp);
    }
    if (n == 2) {
        // The destination's kernel, in the element table's order of the numeric types.
        using Kernel = kvd_err (*)(kvd_matrix_frommatrix_info *, kvd_matrix_info *, char *, kvd_matrix_info *, char *);
        static constexpr Kernel kKernels[kvd::kit::kNumericCount] = {
            kvd_matrix_frommatrix_2d_char, kvd_matrix_frommatrix_2d_long, kvd_matrix_frommatrix_2d_float32,
            kvd_matrix_frommatrix_2d_float64};
        const kvd::kit::Elem e = kvd::kit::elem_of(di->type);
        return kvd::kit::is_numeric(e) ? kKernels[size_t(e)](r, di, dp, si, sp) : kvd_err(KVD_ERR_NONE);
    }
    const int k = int(n - 1);
    const long dspan = kvd_copy::dst_span(r, di, k), sspan = kvd_copy::src_span(r, si, k);
    dp += di->dimstride[k] * kvd_copy::dst_first(r, k);
    sp += si->dimstride[k] * kvd_copy::src_first(r, k);
    const double ratio = dspan && sspan ? double(sspan) / double(dspan) : 0.0;
    for (long i = 0; i < dspan; i++) {
        const long j = long(ratio * double(i));
        kvd_matrix_frommatrix_calculate_ndim(n - 1, r, di, dp + di->dimstride[k] * i, si, sp + si->dimstride[k] * j);
    }
    return KVD_ERR_NONE;
}

kvd_err kvd_matrix_frommatrix(void *dst, void *src, kvd_matrix_frommatrix_info *r) {
    if (!dst || !src) return KVD_ERR_INVALID_PTR;
    // Both stay allocated for the copy, whatever other threads do to them meanwhile.
    kvd::kit::LockedMatrix d(dst), s(src);
    kvd_matrix_info &di = d.info(), &si = s.info();
    normalise(&di);
    normalise(&si);
    char *dp = d.data(), *sp = s.data();
    kvd_err e = KVD_ERR_NONE;
    if (!dp || !sp) {
        e = KVD_ERR_GENERIC;
    } else {
        if (r && (r->flags & KVD_FROMMATRIX_USEDSTDIM)) clamp_range(r->dstdimstart, r->dstdimend, &di);
        if (r && (r->flags & KVD_FROMMATRIX_USESRCDIM)) clamp_range(r->srcdimstart, r->srcdimend, &si);
        if (kvd_matrix_canfastcopy(r, &di, &si))
            kvd_matrix_fastcopy(di.size, dp, sp);
        else
            kvd_matrix_frommatrix_calculate_ndim(di.dimcount > si.dimcount ? di.dimcount : si.dimcount, r, &di, dp,
                                                 &si, sp);
    }
    return e;
}

kvd_err kvd_matrix_frommatrix_trunc(void *dst, void *src) {
    if (!dst || !src) return KVD_ERR_INVALID_PTR;
    kvd_matrix_info di = fetch(dst), si = fetch(src);
    kvd_matrix_frommatrix_info r = {};
    r.flags = KVD_FROMMATRIX_USESRCDIM | KVD_FROMMATRIX_USEDSTDIM;
    for (long p = 0; p < KVD_MATRIX_MAXPLANECOUNT; p++) r.planemap[p] = p;
    for (long d = 0; d < di.dimcount; d++) {
        long common = (di.dim[d] < si.dim[d] ? di.dim[d] : si.dim[d]) - 1;
        r.srcdimend[d] = common;
        r.dstdimend[d] = common;
    }
    return kvd_err(intptr_t(kvd_object_method(dst, _kvd_sym_frommatrix, src, &r)));
}

std::span<const kvd::kit::Method> kvd_matrix_detail::copy_methods() {
    static const kvd::kit::Method rows[] = {
        {"frommatrix", kvd::kit::method(kvd_matrix_frommatrix), {A_CANT}},
        {"frommatrix_trunc", kvd::kit::method(kvd_matrix_frommatrix_trunc), {A_CANT}},
    };
    return rows;
}
