// The matrix info record: defaults, element sizes, the char-to-float tables, and the helpers with
// which operators and compiled code handle the matrices of a calculation as arrays.
#include <stdint.h>

#include "kvd_matrix.h"
#include "kvd_object.h"
#include "kvd_symbols.h"
#include "matrix_internal.h"
#include "matrix_pin.h"
#include "runtime/kit_elem.h"

using kvd_matrix_detail::clamp_dimcount;
using kvd_matrix_detail::message_data;
using kvd_matrix_detail::message_info;
using kvd_matrix_detail::message_lock;

// Supplies default matrix records and element sizes, and lets callers handle many matrices as
// plain arrays. The list getter copies pointers out of a list object; the array functions then
// lock, describe, read and unlock those matrices, with the caller's states array carrying each
// previous lock state from the lock step to the unlock step. The uniform checks compare the
// collected records with one reference record. The two tables are only defined here and start out
// zeroed.
float _c2ftab[256];
double _c2dtab[256];

kvd_err kvd_matrix_info_default(kvd_matrix_info *info) {
    if (!info) return KVD_ERR_INVALID_PTR;
    kvd_symbols_init();  // records are made before start-up too
    info->size = 0;
    info->type = _kvd_sym_char;
    info->flags = 0;
    info->dimcount = 2;
    // All 32 slots are set, not just the two in use, so a later rise of dimcount finds size 1
    // there.
    for (long i = 0; i < KVD_MATRIX_MAXDIMCOUNT; i++) {
        info->dim[i] = 1;
        info->dimstride[i] = 0;
    }
    info->planecount = 4;
    return KVD_ERR_NONE;
}

long kvd_matrix_info_typesize(kvd_matrix_info *info) {
    if (!info) return 0;
    const kvd::kit::ElemRow *r = kvd::kit::elem_row(info->type);
    // A type without a row in the element table counts as 4 bytes; only a null record gives 0.
    return r ? r->size : 4;
}

// ---- arrays of matrices ----

kvd_err kvd_matrix_list_get_matrices(void *list, long count, void **matrices) {
    if (count < 1) return KVD_ERR_NONE;
    if (!list || !matrices) return KVD_ERR_INVALID_PTR;
    long size = long(intptr_t(kvd_object_method(list, _kvd_sym_getsize)));
    // A longer list is accepted and its first count entries are used; a shorter one is refused
    // before anything is written.
    if (size < count) return KVD_ERR_GENERIC;
    for (long i = 0; i < count; i++) {
        matrices[i] = kvd_object_method(list, _kvd_sym_getindex, i);
        if (!matrices[i]) return KVD_ERR_GENERIC;
    }
    return KVD_ERR_NONE;
}

// The four array functions are the guard's reader messages (matrix_pin.h) over an array: compiled
// code calls them one after the other and keeps the states itself.
kvd_err kvd_matrix_array_lock(void **matrices, long count, long *states) {
    if (count < 1) return KVD_ERR_NONE;
    if (!matrices || !states) return KVD_ERR_INVALID_PTR;
    // A null matrix gets state 0, so states is filled for each index and the array can go to the
    // unlock step unchanged.
    for (long i = 0; i < count; i++) states[i] = matrices[i] ? message_lock(matrices[i], 1) : 0;
    return KVD_ERR_NONE;
}

kvd_err kvd_matrix_array_get_matrix_info(void **matrices, long count, kvd_matrix_info *infos) {
    if (count < 1) return KVD_ERR_NONE;
    if (!matrices || !infos) return KVD_ERR_INVALID_PTR;
    // The record of a null matrix is left as the caller had it.
    for (long i = 0; i < count; i++)
        if (matrices[i]) message_info(matrices[i], &infos[i]);
    return KVD_ERR_NONE;
}

kvd_err kvd_matrix_array_get_data(void **matrices, long count, char **data) {
    if (count < 1) return KVD_ERR_NONE;
    if (!matrices || !data) return KVD_ERR_INVALID_PTR;
    for (long i = 0; i < count; i++) {
        data[i] = matrices[i] ? message_data(matrices[i]) : nullptr;
        // Stops at the first matrix without data and leaves later slots unwritten. Nothing is
        // unlocked here, so after a failure the caller still has to run the unlock step.
        if (!data[i]) return KVD_ERR_GENERIC;
    }
    return KVD_ERR_NONE;
}

kvd_err kvd_matrix_array_unlock(void **matrices, long count, long *states) {
    if (count < 1) return KVD_ERR_NONE;
    if (!matrices || !states) return KVD_ERR_INVALID_PTR;
    for (long i = 0; i < count; i++)
        if (matrices[i]) message_lock(matrices[i], states[i]);
    return KVD_ERR_NONE;
}

kvd_err kvd_matrix_info_uniform_planecount(kvd_matrix_info *ref, long count, kvd_matrix_info *infos) {
    if (count < 1) return KVD_ERR_NONE;
    if (!ref || !infos) return KVD_ERR_INVALID_PTR;
    for (long i = 0; i < count; i++)
        if (infos[i].planecount != ref->planecount) return KVD_ERR_GENERIC;
    return KVD_ERR_NONE;
}

kvd_err kvd_matrix_info_uniform_type(kvd_matrix_info *ref, long count, kvd_matrix_info *infos) {
    if (count < 1) return KVD_ERR_NONE;
    if (!ref || !infos) return KVD_ERR_INVALID_PTR;
    for (long i = 0; i < count; i++)
        if (infos[i].type != ref->type) return KVD_ERR_GENERIC;
    return KVD_ERR_NONE;
}

kvd_err kvd_matrix_info_uniform_dim(kvd_matrix_info *ref, long count, kvd_matrix_info *infos) {
    if (count < 1) return KVD_ERR_NONE;
    if (!ref || !infos) return KVD_ERR_INVALID_PTR;
    // The clamp only bounds the loop over dim[]; the counts themselves are compared unclamped.
    long n = clamp_dimcount(ref->dimcount);
    for (long i = 0; i < count; i++) {
        if (infos[i].dimcount != ref->dimcount) return KVD_ERR_GENERIC;
        for (long d = 0; d < n; d++)
            if (infos[i].dim[d] != ref->dim[d]) return KVD_ERR_GENERIC;
    }
    return KVD_ERR_NONE;
}

kvd_err kvd_matrix_info_equal_matrix_structure(kvd_matrix_info *a, kvd_matrix_info *b) {
    if (!a || !b) return KVD_ERR_INVALID_PTR;
    // Sizes are not compared: 320x240 and 10x10 agree when planes, type and dimcount match.
    return a->planecount == b->planecount && a->type == b->type && a->dimcount == b->dimcount ? KVD_ERR_NONE
                                                                                              : KVD_ERR_GENERIC;
}
