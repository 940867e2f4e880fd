// What the named-matrix wrapper asks the binary file code before it makes a file.
#ifndef KVD_MATRIX_BINFILE_INTERNAL_H
#define KVD_MATRIX_BINFILE_INTERNAL_H

#include "kvd_bin.h"

namespace kvd_bin_detail {

// 0 when kvd_bin_write_matrix would write the matrix as it is now; 'EROR' for a matrix it refuses
// (no data, a type the file has no tag for, no dimensions), 'INVP' for null.
kvd_err check_writable(void *matrix);

}  // namespace kvd_bin_detail

#endif
