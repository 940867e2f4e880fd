// Fixtures for the cell, fill and operation tests: messages by name, typed cell reads through the
// strides, and matrices over memory of the test's own layout.
#ifndef MATRIX_CELLS_SUPPORT_H
#define MATRIX_CELLS_SUPPORT_H

#include <cstring>
#include <initializer_list>
#include <vector>

#include "kvd_matrix_cells.h"
#include "matrix_support.h"

namespace matrixtest {

using kvdsupport::F;

// A list message by name, as a box would send it after deferral.
inline kvd_err send(void *x, const char *msg, std::vector<zav_atom> atoms) {
    return kvd_err(intptr_t(
        kvd_object_method(x, gensym(msg), long(atoms.size()), atoms.empty() ? nullptr : atoms.data())));
}

// The byte address of (coords..., plane) by the matrix's own strides.
inline char *at(kvd_matrix *m, std::initializer_list<long> coords, long plane, long esize) {
    char *p = m->data;
    long i = 0;
    for (long c : coords) p += c * m->info.dimstride[i++];
    return p + plane * esize;
}

template <class T> T get(kvd_matrix *m, std::initializer_list<long> coords, long plane) {
    T v;
    std::memcpy(&v, at(m, coords, plane, long(sizeof(T))), sizeof(T));
    return v;
}

template <class T> void put(kvd_matrix *m, std::initializer_list<long> coords, long plane, T v) {
    std::memcpy(at(m, coords, plane, long(sizeof(T))), &v, sizeof(T));
}

// A matrix over the caller's buffer with the given record (strides and size as given).
inline kvd_matrix *referenced(const kvd_matrix_info &layout, void *buffer) {
    kvd_matrix *m = kvd_matrix_new(nullptr);
    if (!m) return nullptr;
    kvd_matrix_info in = layout;
    in.flags |= KVD_MATRIX_DATA_REFERENCE;
    kvd_matrix_setinfo_ex(m, &in);
    kvd_matrix_data(m, buffer);
    return m;
}

// A record with explicit strides (bytes) and size.
inline kvd_matrix_info layout(const char *type, long planes, std::initializer_list<long> dims,
                              std::initializer_list<long> strides, long size) {
    kvd_matrix_info in = shape(type, planes, dims);
    long i = 0;
    for (long s : strides) in.dimstride[i++] = s;
    in.size = size;
    return in;
}

}  // namespace matrixtest

#endif
