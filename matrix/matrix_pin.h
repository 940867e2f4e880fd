// Keeping a matrix's storage alive while code outside the matrix reads or writes its cells.
//
// A matrix's record and storage change under its guard's lock, and storage that a pin still holds
// is not freed when the matrix drops it (a resize, "freedata", freeing the matrix): it is retired
// and freed when its last pin is released. A calculation that takes its matrices with acquire()
// therefore always works on one consistent record and a live block, the old shape or the new one,
// whatever another thread does to the matrix meanwhile.
#ifndef KVD_MATRIX_PIN_H
#define KVD_MATRIX_PIN_H

#include <stdint.h>

#include <mutex>

#include "kvd_matrix.h"

struct kvd_matrix_guard {
    std::mutex lock;          // held while the record or storage changes, and for a pin's snapshot
    uint64_t generation = 0;  // of the storage now in the matrix
    long pins = 0;            // pins on that storage
    struct Retired *retired = nullptr;  // older storage that pins still hold
    bool orphaned = false;    // the matrix is freed: the last pin frees the guard
};

namespace kvd_matrix_detail {

// What a reader holds: the object's record and data pointer, taken in one step. Readers hold it
// through kvd::kit::LockedMatrix.
struct Pin {
    void *object = nullptr;  // what was acquired
    kvd_matrix *matrix = nullptr;  // the matrix whose storage is pinned; null for other objects
    kvd_matrix_guard *guard = nullptr;  // its guard, which outlives a matrix freed meanwhile
    uint64_t generation = 0;
    long lockstate = 0;
    kvd_matrix_info info;
    char *data = nullptr;
};

// Both are visible outside the library, so that tests and host-side code can hold the guard.
// "lock" 1 (keeping the state found), the record and the data pointer. For a matrix, or an I/O
// entry standing for one, the three are taken under the matrix's lock and the storage stays
// allocated until release(); any other object is asked by message and nothing is pinned.
KVD_EXPORT void acquire(Pin &p, void *object);
// Releases the storage (freeing it when the matrix has dropped it meanwhile) and restores the
// lock state. Does nothing for a pin that holds nothing.
KVD_EXPORT void release(Pin &p);

// The three messages of a reader, for an object the library cannot pin and for the array
// utilities of compiled code, whose calls hand back no pin: "lock" answering the previous state,
// "getinfo" into the caller's record, "getdata" (null when the object answers none).
KVD_EXPORT long message_lock(void *object, long state);
KVD_EXPORT void message_info(void *object, kvd_matrix_info *info);
KVD_EXPORT char *message_data(void *object);

// The matrix an object is or stands for (an I/O entry's matrix), or null.
kvd_matrix *as_matrix(void *object);

// ---- for the matrix's own code, with the guard's lock held ----

// The guard's lock for the length of a scope (none for a matrix without a guard).
class Exclusive {
  public:
    explicit Exclusive(kvd_matrix *x);
    Exclusive(const Exclusive &) = delete;
    Exclusive &operator=(const Exclusive &) = delete;

  private:
    std::unique_lock<std::mutex> held_;
};

// Whether a pin holds the storage now in the matrix.
bool pinned(const kvd_matrix *x);
// The matrix gives up this storage: freed now, or when the last pin on it is released.
void discard(kvd_matrix *x, char *block, long blocksize, zav_handle handle);
// A new guard for a new matrix; null when it cannot be had.
kvd_matrix_guard *guard_new();
// The matrix is being freed (its storage already discarded): the guard goes now, or with the last
// pin. The matrix no longer refers to it.
void guard_orphan(kvd_matrix *x);

}  // namespace kvd_matrix_detail

#endif

// The guard for the length of a scope, kvd::kit::LockedMatrix, is built on these pins.
#include "matrix/kit_locked.h"
