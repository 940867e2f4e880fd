// The locked-matrix guard: every operator, copy and file path that reads a matrix's record and
// data holds one for as long as it uses them. It locks the matrix (handle storage stays put),
// reads the info record and the data pointer, and gives the lock state back on every return.
#ifndef KVD_KIT_LOCKED_H
#define KVD_KIT_LOCKED_H

#include <cstring>

#include "kvd_matrix.h"
#include "kvd_object.h"
#include "kvd_symbols.h"

namespace kvd::kit {

class LockedMatrix {
  public:
    // m may be null or any object answering "lock", "getinfo" and "getdata" (a matrix, or an
    // operator I/O entry standing for one); a null m gives an empty guard.
    explicit LockedMatrix(void *m) : m_(m) {
        std::memset(&info_, 0, sizeof info_);
        if (!m_) return;
        was_ = kvd_object_method(m_, _kvd_sym_lock, 1);
        reload();
    }
    ~LockedMatrix() {
        if (m_) kvd_object_method(m_, _kvd_sym_lock, was_);
    }
    LockedMatrix(const LockedMatrix &) = delete;
    LockedMatrix &operator=(const LockedMatrix &) = delete;

    void *matrix() const { return m_; }
    kvd_matrix_info &info() { return info_; }
    const kvd_matrix_info &info() const { return info_; }
    char *data() const { return data_; }
    // Reads the record and data again, after the holder reshaped the matrix.
    void reload() {
        if (!m_) return;
        std::memset(&info_, 0, sizeof info_);
        data_ = nullptr;
        kvd_object_method(m_, _kvd_sym_getinfo, &info_);
        kvd_object_method(m_, _kvd_sym_getdata, &data_);
    }

  private:
    void *m_;
    void *was_ = nullptr;
    kvd_matrix_info info_;
    char *data_ = nullptr;
};

}  // namespace kvd::kit

#endif
