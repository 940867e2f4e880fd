// The frame the six linear algebra operators share: their classes with I/O description and
// attributes, and the helpers of their calculations. A calculation holds each matrix it uses in a
// kvd::kit::LockedMatrix for as long as it uses it.
#ifndef KVD_ARITH_LA_FRAME_H
#define KVD_ARITH_LA_FRAME_H

#include "kvd_la.h"
#include "kvd_mop.h"
#include "matrix/kit_locked.h"

namespace kvd_la {

constexpr double kDefaultThresh = 1e-9;

// Entry index of a list that answers "getindex"; null for a null list or a missing entry.
void *entry(void *list, long index);
// "getinfo" into the caller's record.
void read_info(void *m, kvd_matrix_info *info);

bool float_type(zav_symbol *type);
inline bool one_or_two(long planecount) { return planecount == 1 || planecount == 2; }

// The checks of an operator of one input and one output, in their order: 'INVI' and 'INVO' for
// missing data, 'MSTP' unless both are of one float type, 'MSPL' unless both have the same 1 or 2
// planes; 0 otherwise (the extents are each operator's own).
kvd_err check_in_out(const kvd::kit::LockedMatrix &in, const kvd::kit::LockedMatrix &out);

// Copies src into dst ("frommatrix").
void copy_matrix(kvd::kit::LockedMatrix &dst, kvd::kit::LockedMatrix &src);

// A library class, its I/O description attached and "matrix_calc" added.
// *mop receives the description for the caller to adjust.
void *make_class(const char *name, zav_method mnew, zav_method mfree, long size, long inputs,
                 long outputs, zav_method calc, kvd_mop **mop);
// An entry restricted to float32 and float64 with at most 2 planes.
void restrict_float(kvd_mop_io *io);
void add_thresh(void *c, long offset);
void add_swapcount(void *c, long offset);
void add_result(void *c, long countoffset, long offset);

}  // namespace kvd_la

#endif
