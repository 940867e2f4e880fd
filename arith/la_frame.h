// The frame the six linear algebra operators share: their classes with I/O description and
// attributes, and the way a calculation fetches, locks and releases its matrices.
#ifndef KVD_ARITH_LA_FRAME_H
#define KVD_ARITH_LA_FRAME_H

#include "kvd_la.h"
#include "kvd_mop.h"
#include "matrix/matrix_pin.h"

namespace kvd_la {

constexpr double kDefaultThresh = 1e-9;

// A matrix of a calculation: its pin (record, data pointer and the lock state to give back;
// the storage stays allocated while held).
struct held {
    void *m = nullptr;
    kvd_matrix_detail::Pin pin;
    kvd_matrix_info info = {};
    char *data = nullptr;
};

// Entry index of a list that answers "getindex"; null for a null list or a missing entry.
void *entry(void *list, long index);
void read_info(void *m, kvd_matrix_info *info);
// "lock" 1 (keeping the previous state), then the info record and the data pointer, pinned.
void hold(held &h, void *m);
void release(held &h);

bool float_type(zav_symbol *type);
inline bool one_or_two(long planecount) { return planecount == 1 || planecount == 2; }

// Copies src into dst ("frommatrix").
void copy_matrix(held &dst, held &src);

// A class made with kvd_class_new, its I/O description attached and "matrix_calc" added.
// *mop receives the description for the caller to adjust.
void *make_class(const char *name, zav_method mnew, zav_method mfree, long size, long inputs,
                 long outputs, zav_method calc, kvd_mop **mop);
// An entry restricted to float32 and float64 with at most 2 planes.
void restrict_float(kvd_mop_io *io);
void add_thresh(void *c, long offset);
void add_swapcount(void *c, long offset);
void add_result(void *c, long countoffset, long offset);

zav_symbol *sym_thresh();
zav_symbol *sym_swapcount();

}  // namespace kvd_la

#endif
