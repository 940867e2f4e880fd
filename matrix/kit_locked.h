// The locked-matrix guard: every operator, copy and file path that reads a matrix's record and
// data holds one for as long as it uses them. It pins the matrix (matrix_pin.h): handle storage
// is locked, the record and the data pointer are taken in one step, the storage stays allocated
// while the guard lives whatever other threads do to the matrix, and the lock state found is
// given back on every return.
#ifndef KVD_KIT_LOCKED_H
#define KVD_KIT_LOCKED_H

#include "kvd_matrix.h"
#include "matrix/matrix_pin.h"

namespace kvd::kit {

class LockedMatrix {
  public:
    // m may be null or any object answering "lock", "getinfo" and "getdata" (a matrix, or an
    // operator I/O entry standing for one); a null m gives an empty guard with a zeroed record.
    explicit LockedMatrix(void *m) {
        if (m) kvd_matrix_detail::acquire(pin_, m);
    }
    ~LockedMatrix() { kvd_matrix_detail::release(pin_); }
    LockedMatrix(const LockedMatrix &) = delete;
    LockedMatrix &operator=(const LockedMatrix &) = delete;

    void *matrix() const { return pin_.object; }
    void *object() const { return pin_.object; }
    kvd_matrix_info &info() { return pin_.info; }
    const kvd_matrix_info &info() const { return pin_.info; }
    char *data() const { return pin_.data; }
    // Takes the record and data again, after the holder reshaped the matrix: the old storage is
    // let go and the new one pinned.
    void reload() {
        void *m = pin_.object;
        if (!m) return;
        kvd_matrix_detail::release(pin_);
        kvd_matrix_detail::acquire(pin_, m);
    }

  private:
    kvd_matrix_detail::Pin pin_{};
};

// The record alone, for code that reads no data (a shape to copy, a type to check): the defaults,
// then what "getinfo" answers. Code that reads the data takes the record from its guard instead.
inline kvd_matrix_info record_of(void *m) {
    kvd_matrix_info info;
    kvd_matrix_info_default(&info);
    if (m) kvd_matrix_detail::message_info(m, &info);
    return info;
}

}  // namespace kvd::kit

namespace kvd_matrix_detail {
// The name the matrix core's own code used for the guard.
using PinnedMatrix = kvd::kit::LockedMatrix;
}  // namespace kvd_matrix_detail

#endif
