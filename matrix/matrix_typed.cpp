// The matrix's attribute setters and its typed entry points ("new", "setinfo", "getcell" with atoms).
#include <stdint.h>

#include "kvd_matrix.h"
#include "kvd_memory.h"
#include "kvd_object.h"
#include "kvd_symbols.h"
#include "matrix_internal.h"

using kvd_matrix_detail::clamp_dimcount;

namespace {

// Turns atom arguments into matrix records and results. The attribute setters copy the current
// record, change one part of it and pass it to setinfo_shape; the typed "new" and "setinfo" read a
// whole shape from atoms, and "setinfo" can also take it from another matrix. The typed "getcell"
// runs the ordinary method and hands back only the plane values as an atom array.
zav_symbol *atom_sym_or_empty(const zav_atom *a) {
    zav_symbol *s = atom_getsym(a);
    return s ? s : _kvd_sym_nothing;
}

// [planecount [type [dim0 dim1 ...]]] into a record.
void read_shape_atoms(kvd_matrix_info *info, long argc, const zav_atom *argv) {
    // Each part is optional and a missing one keeps what the record held. The atoms 4 char 320 240
    // give 4 planes, type char, dimcount 2 and sizes 320 and 240.
    if (argc >= 1) {
        int64_t p = atom_getlong(&argv[0]);
        // The range is tested on the 64-bit value before it is narrowed to long: 0 becomes 1 and
        // 40 becomes 32.
        info->planecount = p < 2 ? 1 : p >= KVD_MATRIX_MAXPLANECOUNT ? KVD_MATRIX_MAXPLANECOUNT : long(p);
    }
    if (argc >= 2) info->type = atom_sym_or_empty(&argv[1]);
    if (argc >= 3) {
        long n = clamp_dimcount(argc - 2);
        info->dimcount = n;
        for (long i = 0; i < n; i++) info->dim[i] = long(atom_getlong(&argv[2 + i]));
    }
}

bool is_matrix(void *o) {
    return o && object_valid(o) &&
           kvd_object_method(o, _kvd_sym_class_kvd_matrix) != nullptr;
}

}  // namespace

// ---- attribute setters ----
// Each names the whole shape it wants; the shape change compares and rebuilds only on a real change.

namespace {

kvd_matrix_info current(kvd_matrix *x) {
    kvd_matrix_info info;
    kvd_matrix_getinfo(x, &info);
    return info;
}

}  // namespace

kvd_err kvd_matrix_type(kvd_matrix *x, void *, long argc, zav_atom *argv) {
    if (!x) return KVD_ERR_INVALID_PTR;
    if (argc < 1 || !argv) return KVD_ERR_NONE;
    kvd_matrix_info want = current(x);
    want.type = atom_sym_or_empty(&argv[0]);
    return kvd_matrix_detail::setinfo_shape(x, &want, false);
}

kvd_err kvd_matrix_planecount(kvd_matrix *x, void *, long argc, zav_atom *argv) {
    // Unlike the type setter, a missing argument is an error here.
    if (!x || argc < 1 || !argv) return KVD_ERR_INVALID_PTR;
    int64_t p = atom_getlong(&argv[0]);
    kvd_matrix_info want = current(x);
    want.planecount = p < 1 ? 1 : p > KVD_MATRIX_MAXPLANECOUNT ? KVD_MATRIX_MAXPLANECOUNT : long(p);
    return kvd_matrix_detail::setinfo_shape(x, &want, false);
}

kvd_err kvd_matrix_dimensions(kvd_matrix *x, void *, long argc, zav_atom *argv) {
    if (!x) return KVD_ERR_INVALID_PTR;
    if (!argv) argc = 0;
    kvd_matrix_info want = current(x);
    want.dimcount = clamp_dimcount(argc);
    for (long i = 0; i < KVD_MATRIX_MAXDIMCOUNT; i++) {
        // Slots past the given count go back to 1, so no old size lingers: 320 0 gives dimcount 2
        // and sizes 320, 1, 1 and so on.
        int64_t d = i < want.dimcount ? atom_getlong(&argv[i]) : 1;
        want.dim[i] = d < 2 ? 1 : long(d);
    }
    return kvd_matrix_detail::setinfo_shape(x, &want, false);
}

// ---- typed entry points ----

kvd_matrix *kvd_matrix_new_typed(zav_symbol *, long argc, zav_atom *argv) {
    kvd_matrix_info info;
    kvd_matrix_info_default(&info);
    if (argv) read_shape_atoms(&info, argc, argv);
    return kvd_matrix_new(&info);
}

kvd_err kvd_matrix_setinfo_typed(kvd_matrix *x, zav_symbol *, long argc, zav_atom *argv) {
    if (!x) return KVD_ERR_NONE;
    if (!argv) argc = 0;
    kvd_matrix_info info = current(x);
    bool taken = false;
    if (argc >= 1) {
        void *other = atom_getobj(&argv[0]);
        // A symbol is looked up as a registered object only when it is the sole argument.
        if (!other && argc == 1 && argv[0].a_type == A_SYM && argv[0].a_w.w_sym)
            other = kvd_object_findregistered(argv[0].a_w.w_sym);
        if (is_matrix(other)) {
            kvd_object_method(other, _kvd_sym_getinfo, &info);
            taken = true;
        }
    }
    // Starts from the current record, so parts that the atoms don't name stay as they are.
    if (!taken) read_shape_atoms(&info, argc, argv);
    kvd_matrix_detail::setinfo_shape(x, &info, false);
    // Sent on each call with a matrix, also when the shape already agreed.
    kvd_object_notify(x, _kvd_sym_setinfo, nullptr);
    return KVD_ERR_NONE;
}

// "getcell" answers the coordinates, "val" and the plane values; only the values travel back.
kvd_err kvd_matrix_getcell_typed(kvd_matrix *x, zav_symbol *s, long argc, zav_atom *argv, zav_atom *rv) {
    zav_symbol *getcell = _kvd_sym_getcell;
    if (!x || !rv || !kvd_object_getmethod(x, getcell)) return KVD_ERR_GENERIC;
    long n = 0;
    zav_atom *answer = nullptr;
    kvd_err e = kvd_err(intptr_t(kvd_object_method(x, getcell, s, argc, argv, &n, &answer)));
    kvd_err result = KVD_ERR_GENERIC;
    if (e == KVD_ERR_NONE && answer && n > 0) {
        zav_symbol *val = _kvd_sym_val;
        long at = 0;
        while (at < n && !(answer[at].a_type == A_SYM && answer[at].a_w.w_sym == val)) at++;
        if (at < n) {
            // For the answer 3 5 val 255 0, at is 2 and n is 5, which leaves two values starting
            // at index 3.
            zav_atomarray *values = atomarray_new(n - at - 1, answer + at + 1);
            if (values) {
                atom_setobj(rv, values);
                result = KVD_ERR_NONE;
            }
        }
    }
    // Reached on success and failure alike, and only after the values have been built from the
    // answer.
    if (answer) kvd_disposeptr(answer);
    return result;
}
