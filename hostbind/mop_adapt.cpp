// How the matrices of a matrix-operator box change shape: adaptation to a matrix arriving in the
// leftmost inlet, and the per-io attributes (name, type, dim, planecount), whose bare names act
// on every io linked to input 1. Giving an io a new name is how boxes come to share a matrix.
#include "hostbind/mop_internal.h"

#include "kvd_error.h"
#include "kvd_matrix_copy.h"
#include "matrix/matrix_internal.h"
#include "matrix/matrix_pin.h"
#include "kvd_symbols.h"

#include <algorithm>

using namespace kvd_zav;

namespace {

zav_symbol *attribute_name(void *attr) { return attr ? attr_name(attr) : nullptr; }

// The io an attribute names: input k >= 2 or output k >= 1; *bare when it has no io prefix.
kvd_mop_io *io_of_attr(kvd_mop *mop, void *attr, bool *bare) {
    long kind = 0, index = 0;
    zav_kvd_mop_parse_name(attribute_name(attr), &kind, &index);
    if (bare) *bare = kind == 0;
    if (kind == 1) return kvd_mop_getinput(mop, index);
    if (kind == 2) return kvd_mop_getoutput(mop, index);
    return nullptr;
}

// The matrix a type, dim or planecount getter reads: the io's, else output 1's.
kvd_err get_from_matrix(void *box, void *attr, zav_symbol *getter, long *argc, zav_atom **argv) {
    kvd_mop *mop = mop_of(box);
    if (!mop) return KVD_ERR_GENERIC;
    kvd_mop_io *io = io_of_attr(mop, attr, nullptr);
    long kind = 0, index = 0;
    zav_kvd_mop_parse_name(attribute_name(attr), &kind, &index);
    void *m = (kind == 1 && index >= 2) || kind == 2 ? matrix_of(io) : nullptr;
    if (!m) m = matrix_of(kvd_mop_getoutput(mop, 1));
    if (!m) return KVD_ERR_GENERIC;
    return kvd_err(intptr_t(kvd_object_method(m, getter, argc, argv)));
}

kvd_err set_from_attr(void *box, void *attr, Field f, long argc, zav_atom *argv) {
    if (argc < 1 || !argv) return KVD_ERR_GENERIC;
    kvd_mop *mop = mop_of(box);
    if (!mop) return KVD_ERR_GENERIC;
    kvd_matrix_info value;
    field_from_atoms(f, argc, argv, &value);
    bool bare = false;
    kvd_mop_io *io = io_of_attr(mop, attr, &bare);
    if (!bare) {
        if (io && io->matrix) set_field(io, f, value);
        return KVD_ERR_NONE;
    }
    each_io(mop, [&](kvd_mop_io *e) {
        unsigned char link = f == Field::Type ? e->typelink : f == Field::Dim ? e->dimlink : e->planelink;
        if (link) set_field(e, f, value);
    });
    return KVD_ERR_NONE;
}

// The io's record takes what its links follow of the incoming one; true when that changed it.
bool follow_links(const kvd_mop_io *io, const kvd_matrix_info &in, long dimcount, kvd_matrix_info *info) {
    bool changed = false;
    if (io->typelink && info->type != in.type) info->type = in.type, changed = true;
    if (io->planelink && info->planecount != in.planecount) info->planecount = in.planecount, changed = true;
    if (io->dimlink) {
        if (info->dimcount != dimcount) info->dimcount = dimcount, changed = true;
        for (long i = 0; i < dimcount; i++)
            if (info->dim[i] != in.dim[i]) info->dim[i] = in.dim[i], changed = true;
    }
    return changed;
}

bool is_matrix(void *o) { return o && kvd_object_method(o, _kvd_sym_class_kvd_matrix) != nullptr; }

// The matrix takes the new shape with its old content resampled and converted into it; when no
// temporary can be had it stays as it was. A library matrix takes the temporary's storage over
// (one copy); anything else answering as a matrix gets it copied back.
void reshape_keeping(void *m, kvd_matrix_info &info) {
    if (kvd_matrix *x = kvd_matrix_detail::as_matrix(m)) {
        kvd_matrix *t = kvd_matrix_detail::stage(x, info);
        if (!t) return;
        if (kvd_matrix_frommatrix(t, x, nullptr) == KVD_ERR_NONE) kvd_matrix_detail::take_over(x, t);
        else kvd_object_free(t);
        return;
    }
    void *t = kvd_object_new(_kvd_sym_kvd_matrix, &info);
    if (!t) return;
    kvd_object_method(t, _kvd_sym_frommatrix, m);
    setinfo(m, &info);
    kvd_object_method(m, _kvd_sym_frommatrix, t);
    kvd_object_free(t);
}

}  // namespace

namespace kvd_zav {

void field_from_atoms(Field f, long argc, zav_atom *argv, kvd_matrix_info *value) {
    switch (f) {
    case Field::Type: value->type = argv[0].a_type == A_SYM && argv[0].a_w.w_sym ? argv[0].a_w.w_sym : _kvd_sym_nothing; break;
    case Field::Planecount: value->planecount = long(atom_getlong(&argv[0])); break;
    case Field::Dim:
        value->dimcount = std::clamp<long>(argc, 0, KVD_MATRIX_MAXDIMCOUNT);
        for (long i = 0; i < KVD_MATRIX_MAXDIMCOUNT; i++) value->dim[i] = i < value->dimcount ? long(atom_getlong(&argv[i])) : 1;
        break;
    }
}

void set_field(kvd_mop_io *io, Field f, const kvd_matrix_info &value) {
    kvd_matrix_info info;
    if (getinfo(io->matrix, &info) != KVD_ERR_NONE) return;
    switch (f) {
    case Field::Type:
        info.type = value.type;
        kvd_mop_io_restrict_type(io, &info);
        break;
    case Field::Planecount:
        info.planecount = value.planecount;
        kvd_mop_io_restrict_planecount(io, &info);
        break;
    case Field::Dim:
        info.dimcount = value.dimcount;
        std::copy(value.dim, value.dim + KVD_MATRIX_MAXDIMCOUNT, info.dim);
        kvd_mop_io_restrict_dim(io, &info);
        break;
    }
    setinfo(io->matrix, &info);
}

kvd_err rename_io(void *box, kvd_mop_io *io, zav_symbol *name) {
    if (!name || name == _kvd_sym_nothing) name = symbol_unique();
    void *found = kvd_object_findregistered(name);
    if (found && !is_matrix(found)) {
        kvd_object_error(box, "%s exists and is not a matrix", name->s_name);
        return KVD_ERR_GENERIC;
    }
    if (!io) return KVD_ERR_NONE;
    void *current = io->matrix;
    zav_symbol *old = io->matrixname;
    if (name == old) {
        if (current != found) kvd_object_error(box, "loss of matrix sync %s", name->s_name);
        return KVD_ERR_NONE;
    }
    if (found && found != current) {
        // The name holds another matrix: the io takes it, and gives up (frees) the one it held.
        drop_matrix(box, io);
        hold_matrix(box, io, name, found);
        return KVD_ERR_NONE;
    }
    if (!current) {
        kvd_matrix_info info = io_default_info(io);
        current = kvd_object_new(_kvd_sym_kvd_matrix, &info);
        if (!current) return KVD_ERR_OUT_OF_MEMORY;
    } else {
        release_matrix(box, io);
    }
    hold_matrix(box, io, name, kvd_object_method(current, _kvd_sym_register, name));
    return KVD_ERR_NONE;
}

}  // namespace kvd_zav

// ---- adaptation ----

kvd_err zav_kvd_mop_restrict_info(void *, kvd_mop_io *io, kvd_matrix_info *info) {
    kvd_err t = kvd_mop_io_restrict_type(io, info);
    kvd_err d = kvd_mop_io_restrict_dim(io, info);
    kvd_err p = kvd_mop_io_restrict_planecount(io, info);
    return t == KVD_ERR_GENERIC || d == KVD_ERR_GENERIC || p == KVD_ERR_GENERIC ? KVD_ERR_GENERIC : KVD_ERR_NONE;
}

kvd_err zav_kvd_mop_adapt_matrix_all(void *box, void *matrix) {
    kvd_mop *mop = box && matrix ? mop_of(box) : nullptr;
    if (!mop) return KVD_ERR_GENERIC;
    kvd_matrix_info in;
    if (getinfo(matrix, &in) != KVD_ERR_NONE) return KVD_ERR_GENERIC;
    long dimcount = std::clamp<long>(in.dimcount, 0, KVD_MATRIX_MAXDIMCOUNT);
    for (long j = 2; j <= mop->inputcount; j++) {
        kvd_mop_io *io = kvd_mop_getinput(mop, j);
        if (!io || !io->matrix) continue;
        kvd_matrix_info info;
        if (getinfo(io->matrix, &info) != KVD_ERR_NONE) continue;
        if (!follow_links(io, in, dimcount, &info)) continue;
        zav_kvd_mop_restrict_info(nullptr, io, &info);
        reshape_keeping(io->matrix, info);
    }
    for (long k = 1; k <= mop->outputcount; k++) {
        kvd_mop_io *io = kvd_mop_getoutput(mop, k);
        if (!io || !io->matrix || io->ioproc) continue;
        if (!io->typelink && !io->planelink && !io->dimlink) continue;
        kvd_matrix_info info;
        if (getinfo(io->matrix, &info) != KVD_ERR_NONE) continue;
        // A shape the links leave as it is (every frame after the first) is the one the bounds
        // gave it last time: no restriction to redo, no "setinfo", no notification.
        if (!follow_links(io, in, dimcount, &info)) continue;
        zav_kvd_mop_restrict_info(nullptr, io, &info);
        setinfo(io->matrix, &info);
    }
    return KVD_ERR_NONE;
}

// ---- per-io attributes ----

kvd_err zav_kvd_mop_getname(void *box, void *attr, long *argc, zav_atom **argv) {
    kvd_mop *mop = mop_of(box);
    long kind = 0, index = 0;
    zav_kvd_mop_parse_name(attribute_name(attr), &kind, &index);
    kvd_mop_io *io = !mop ? nullptr : kind == 1 && index >= 2 ? kvd_mop_getinput(mop, index)
                                   : kind == 2                ? kvd_mop_getoutput(mop, index)
                                                              : nullptr;
    if (!io) return KVD_ERR_GENERIC;
    return kvd_err(intptr_t(kvd_object_method(io, _kvd_sym_getmatrixname, argc, argv)));
}

kvd_err zav_kvd_mop_gettype(void *box, void *attr, long *argc, zav_atom **argv) {
    return get_from_matrix(box, attr, _kvd_sym_gettype, argc, argv);
}
kvd_err zav_kvd_mop_getdim(void *box, void *attr, long *argc, zav_atom **argv) {
    return get_from_matrix(box, attr, _kvd_sym_getdim, argc, argv);
}
kvd_err zav_kvd_mop_getplanecount(void *box, void *attr, long *argc, zav_atom **argv) {
    return get_from_matrix(box, attr, _kvd_sym_getplanecount, argc, argv);
}

kvd_err zav_kvd_mop_type(void *box, void *attr, long argc, zav_atom *argv) {
    return set_from_attr(box, attr, Field::Type, argc, argv);
}
kvd_err zav_kvd_mop_dim(void *box, void *attr, long argc, zav_atom *argv) {
    return set_from_attr(box, attr, Field::Dim, argc, argv);
}
kvd_err zav_kvd_mop_planecount(void *box, void *attr, long argc, zav_atom *argv) {
    return set_from_attr(box, attr, Field::Planecount, argc, argv);
}

kvd_err zav_kvd_mop_name(void *box, void *attr, long argc, zav_atom *argv) {
    zav_symbol *name = argc > 0 && argv && argv[0].a_type == A_SYM ? argv[0].a_w.w_sym : nullptr;
    if (!name || name == _kvd_sym_nothing) name = symbol_unique();
    void *found = kvd_object_findregistered(name);
    if (found && !is_matrix(found)) {
        kvd_object_error(box, "%s exists and is not a matrix", name->s_name);
        return KVD_ERR_GENERIC;
    }
    kvd_mop *mop = mop_of(box);
    if (!mop) return KVD_ERR_GENERIC;
    long kind = 0, index = 0;
    zav_kvd_mop_parse_name(attribute_name(attr), &kind, &index);
    kvd_mop_io *io = kind == 1 && index >= 2 ? kvd_mop_getinput(mop, index)
                     : kind == 2             ? kvd_mop_getoutput(mop, index)
                                             : nullptr;
    return io ? rename_io(box, io, name) : kvd_err(KVD_ERR_NONE);
}
