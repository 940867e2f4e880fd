// Private helpers shared by the named-matrix wrapper's sources.
#ifndef KVD_MATRIX_WRAPPER_INTERNAL_H
#define KVD_MATRIX_WRAPPER_INTERNAL_H

#include "kvd_matrix_wrapper.h"
#include "kvd_symbols.h"

namespace kvd_wrapper_detail {

// Puts the two-atom result list (name, status) into rv; nothing without rv. A list that cannot be
// made posts the out-of-memory message on x.
void answer(kvd_matrix_wrapper *x, zav_atom *rv, zav_symbol *name, long status);

// The shape of whatever x holds, read with "getinfo"; false without a matrix.
bool held_info(kvd_matrix_wrapper *x, kvd_matrix_info *info);

}  // namespace kvd_wrapper_detail

#endif
