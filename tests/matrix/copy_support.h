// Fixtures for the copy tests: cells read and written by coordinates in any element type, matrices
// filled from a list of values, and copy records with the identity plane map.
#ifndef COPY_SUPPORT_H
#define COPY_SUPPORT_H

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "kvd_matrix_copy.h"
#include "matrix_support.h"

namespace matrixtest {

using namespace matrixtest;

inline char *cell_ptr(kvd_matrix *m, std::initializer_list<long> coords, long plane) {
    char *p = m->data;
    long d = 0;
    for (long c : coords) p += c * m->info.dimstride[d++];
    return p + plane * kvd_matrix_info_typesize(&m->info);
}

// The element at the coordinates, widened to double.
inline double get(kvd_matrix *m, std::initializer_list<long> coords, long plane = 0) {
    const char *p = cell_ptr(m, coords, plane);
    const std::string t = m->info.type->s_name;
    if (t == "char") return double(*reinterpret_cast<const uint8_t *>(p));
    if (t == "long") return double(*reinterpret_cast<const int32_t *>(p));
    if (t == "float32") return double(*reinterpret_cast<const float *>(p));
    return *reinterpret_cast<const double *>(p);
}

inline void put(kvd_matrix *m, std::initializer_list<long> coords, long plane, double v) {
    char *p = cell_ptr(m, coords, plane);
    const std::string t = m->info.type->s_name;
    if (t == "char") *reinterpret_cast<uint8_t *>(p) = uint8_t(v);
    else if (t == "long") *reinterpret_cast<int32_t *>(p) = int32_t(v);
    else if (t == "float32") *reinterpret_cast<float *>(p) = float(v);
    else *reinterpret_cast<double *>(p) = v;
}

// A one-plane row of the values (a one-dimensional matrix).
inline kvd_matrix *row(const char *type, const std::vector<double> &values) {
    kvd_matrix *m = new_matrix(type, 1, {long(values.size())});
    for (long x = 0; x < long(values.size()); x++) put(m, {x}, 0, values[size_t(x)]);
    return m;
}

// Plane 0 of a row, column by column.
inline std::vector<double> values(kvd_matrix *m) {
    std::vector<double> v;
    for (long x = 0; x < m->info.dim[0]; x++) v.push_back(get(m, {x}));
    return v;
}

inline kvd_matrix_frommatrix_info record(long flags = 0) {
    kvd_matrix_frommatrix_info r = {};
    r.flags = flags;
    for (long p = 0; p < KVD_MATRIX_MAXPLANECOUNT; p++) r.planemap[p] = p;
    return r;
}

inline std::vector<uint8_t> bytes(kvd_matrix *m) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(m->data);
    return std::vector<uint8_t>(p, p + m->info.size);
}

}  // namespace matrixtest

#endif
