// Private helpers shared by the matrix sources.
#ifndef KVD_MATRIX_INTERNAL_H
#define KVD_MATRIX_INTERNAL_H

#include <span>

#include "kvd_matrix.h"
#include "runtime/kit_class.h"

namespace kvd_matrix_detail {

// The method rows of the families that live in their own files. kvd_matrix_init adds them after
// its own, in this order, so that the class keeps its documented method order.
std::span<const kvd::kit::Method> cell_methods();   // "clear_custom", "setcell", "setall", "fillplane",
                                                    // "getcell", "setcell1d" .. "setplane3d"
std::span<const kvd::kit::Method> copy_methods();   // "frommatrix", "frommatrix_trunc"
std::span<const kvd::kit::Method> op_methods();     // "op", "exprfill", "kvd_gl_texture"
std::span<const kvd::kit::Method> image_methods();  // "export_image_surface", "get_image_surface",
                                                    // "from_image_surface", "importmovie_as_surface"

// Dimension counts outside 0..32 never reach a loop over dim[] or dimstride[].
inline long clamp_dimcount(long n) { return n < 0 ? 0 : n > KVD_MATRIX_MAXDIMCOUNT ? KVD_MATRIX_MAXDIMCOUNT : n; }

// Clamps the plane count to 1..32 with the warning the rebuild posts.
void clamp_planecount(kvd_matrix *x);

// The shape change of "setinfo"; force rebuilds even when the shape agrees.
kvd_err setinfo_shape(kvd_matrix *x, const kvd_matrix_info *info, bool force);

// "lock" with the matrix's lock already held.
long lock_state(kvd_matrix *x, long state);

// Reading into a matrix without risking it: the reader fills a staged matrix, and the target takes
// it over only when everything was read, so a failure (out of memory included) leaves the target's
// shape, data pointer and contents as they were.
// A new matrix of the shape, with target's tight packing and handle storage; null (the allocation
// error posted) when storage cannot be had. Only the row padding is zeroed: the reader writes
// every cell.
kvd_matrix *stage(kvd_matrix *target, const kvd_matrix_info &shape);
// x takes over the staged matrix's shape and storage with the notifications of "setinfo"
// ("rebuilding" and "modified" only when the shape changes); its old storage goes as a rebuild's
// does. A matrix with referenced data keeps its memory: the cells are copied into it when the
// shapes agree, else 'EROR' and nothing changes. staged is freed in every case.
kvd_err take_over(kvd_matrix *x, kvd_matrix *staged);

// What "exportimage" reports: the file name written (or "<none>") and 1 (or 0).
void exportimage_outcome(void *matrix, long argc, zav_atom *argv, zav_atom *name, long *status);

}  // namespace kvd_matrix_detail

#endif
