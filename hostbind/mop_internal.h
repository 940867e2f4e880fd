// What the matrix-operator box files share: the box's description and its ios, giving an io a
// matrix and taking it back, and the matrix messages they send.
//
// The description is always the matrix core's kvd_mop (found by that class name) and its ios
// kvd_mop_io entries, so their counts, names, links and matrices are read from the records.
#ifndef KVD_HOSTBIND_MOP_INTERNAL_H
#define KVD_HOSTBIND_MOP_INTERNAL_H

#include "hostbind/hostbind_internal.h"
#include "kvd_object.h"
#include "kvd_zav_mop.h"
#include "matrix/matrix_pin.h"

namespace kvd_zav {

inline kvd_mop *mop_of(void *box) { return static_cast<kvd_mop *>(zav_kvd_obex_adornment_get(box, _kvd_sym_kvd_mop)); }

// Each input from the second on, then each output, that holds a matrix (the ios that own one).
template <class F> void each_io(kvd_mop *mop, F f) {
    for (long k = 2; k <= mop->inputcount; k++)
        if (kvd_mop_io *io = kvd_mop_getinput(mop, k); io && io->matrix) f(io);
    for (long k = 1; k <= mop->outputcount; k++)
        if (kvd_mop_io *io = kvd_mop_getoutput(mop, k); io && io->matrix) f(io);
}

// The io's matrix: the same as its "getmatrix".
inline void *matrix_of(kvd_mop_io *io) { return io ? io->matrix : nullptr; }

// A library matrix is read directly; anything else answering as a matrix by message.
inline kvd_err getinfo(void *m, kvd_matrix_info *info) {
    if (kvd_matrix *x = kvd_matrix_detail::as_matrix(m)) return kvd_matrix_getinfo(x, info);
    return kvd_err(intptr_t(kvd_object_method(m, _kvd_sym_getinfo, info)));
}
inline kvd_err setinfo(void *m, kvd_matrix_info *info) {
    return kvd_err(intptr_t(kvd_object_method(m, _kvd_sym_setinfo, info)));
}

// The default record (char, 4 planes, 2 dims of 1) restricted by the io.
kvd_matrix_info io_default_info(kvd_mop_io *io);
// A fresh matrix of that shape under a unique name, registered, held by the io, the box
// attached to the name; nothing when no matrix can be made.
void give_matrix(void *box, kvd_mop_io *io, kvd_matrix_info *info);
inline void give_default_matrix(void *box, kvd_mop_io *io) {
    kvd_matrix_info info = io_default_info(io);
    give_matrix(box, io, &info);
}
// The io holds matrix m under name; the box hears of the name and of the matrix itself (so a
// matrix that moved to another name still tells the box when it goes).
void hold_matrix(void *box, kvd_mop_io *io, zav_symbol *name, void *m);
// The io lets go of its matrix: the box stops listening (unless another of its ios still holds
// that name or matrix) and the io is left empty. Answers whether another io still holds it.
bool release_matrix(void *box, kvd_mop_io *io);
// Releases the io's matrix and frees it when no other io of the box holds it.
void drop_matrix(void *box, kvd_mop_io *io);

// The setter of one attribute name on one io ("type", "dim", "planecount"); the value is read
// from the atoms by the caller. The inner work of the per-io setters and variable messages.
enum class Field { Type, Dim, Planecount };
void set_field(kvd_mop_io *io, Field f, const kvd_matrix_info &value);
// Reads the value of a field from atoms (at least one) into a record.
void field_from_atoms(Field f, long argc, zav_atom *argv, kvd_matrix_info *value);
// Gives the io the name (a fresh unique one when empty): 'EROR' and a console message when it
// names a non-matrix; "loss of matrix sync" when it is the present name but not the io's matrix.
kvd_err rename_io(void *box, kvd_mop_io *io, zav_symbol *name);

// The box's recursive lock for a scope: one calculation, copy or resize of a box at a time.
// Nothing is locked for a box without record.
class BoxLock {
  public:
    explicit BoxLock(void *box);
    ~BoxLock();
    BoxLock(const BoxLock &) = delete;
    BoxLock &operator=(const BoxLock &) = delete;

  private:
    void *guard_;
};

}  // namespace kvd_zav

#endif
