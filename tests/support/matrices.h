// Matrices for the test programs: a record from type, planes and extents, a matrix made from it,
// and a guard that frees a library object at scope end.
#ifndef KVD_TEST_SUPPORT_MATRICES_H
#define KVD_TEST_SUPPORT_MATRICES_H

#include <initializer_list>

#include "kvd_matrix.h"
#include "kvd_object.h"

namespace kvdsupport {

// A record of the given type, planes and extents; flags as given.
inline kvd_matrix_info shape(zav_symbol *type, long planes, std::initializer_list<long> dims, long flags = 0) {
    kvd_matrix_info in;
    kvd_matrix_info_default(&in);
    in.type = type;
    in.planecount = planes;
    in.flags = flags;
    in.dimcount = long(dims.size());
    long i = 0;
    for (long d : dims) in.dim[i++] = d;
    return in;
}
inline kvd_matrix_info shape(const char *type, long planes, std::initializer_list<long> dims, long flags = 0) {
    return shape(gensym(type), planes, dims, flags);
}

inline kvd_matrix *new_matrix(zav_symbol *type, long planes, std::initializer_list<long> dims, long flags = 0) {
    kvd_matrix_info in = shape(type, planes, dims, flags);
    return kvd_matrix_new(&in);
}
inline kvd_matrix *new_matrix(const char *type, long planes, std::initializer_list<long> dims, long flags = 0) {
    return new_matrix(gensym(type), planes, dims, flags);
}

// Frees a library object at scope end.
struct Freer {
    void *o;
    ~Freer() {
        if (o) kvd_object_free(o);
    }
};

}  // namespace kvdsupport

#endif
