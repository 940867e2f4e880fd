// Matrix-operator boxes with a number of inputs or outputs chosen per box: more io entries in the
// description, resizing a live box (inlets or outlets, entries and matrices together), and the
// per-io messages such as "in3_type char" or "getout2_dim" that such boxes answer without class
// attributes.
#include "hostbind/mop_internal.h"

#include <cstring>

using namespace kvd_zav;

kvd_err zav_kvd_mop_variable_addinputs(void *box, long n) {
    kvd_mop *mop = box ? mop_of(box) : nullptr;
    return mop ? kvd_mop_addinputs(mop, n) : kvd_err(KVD_ERR_INVALID_PTR);
}

kvd_err zav_kvd_mop_variable_addoutputs(void *box, long n) {
    kvd_mop *mop = box ? mop_of(box) : nullptr;
    return mop ? kvd_mop_addoutputs(mop, n) : kvd_err(KVD_ERR_INVALID_PTR);
}

kvd_err zav_kvd_mop_inputs_resize(void *box, long n) {
    kvd_mop *mop = box ? mop_of(box) : nullptr;
    if (!mop) return KVD_ERR_INVALID_PTR;
    if (n < 0) n = 0;
    BoxLock hold(box);
    long count = mop->inputcount < 0 ? 0 : mop->inputcount;
    for (long k = count; k > n; k--) {
        drop_matrix(box, kvd_mop_getinput(mop, k));
        kvd_mop_input_deletetail(mop);
        zav_kvd_obex_proxy_deletetail(box);  // input 1 has none: nothing to delete
    }
    for (long k = count + 1; k <= n; k++) {
        // Input 1 comes through the box itself and only lends the incoming matrix.
        if (k > 1) zav_kvd_obex_proxy_append(box, k - 1);
        kvd_mop_addinputs(mop, 1);
        if (k > 1) give_default_matrix(box, kvd_mop_getinput(mop, k));
    }
    return KVD_ERR_NONE;
}

kvd_err zav_kvd_mop_outputs_resize(void *box, long n) {
    kvd_mop *mop = box ? mop_of(box) : nullptr;
    if (!mop) return KVD_ERR_INVALID_PTR;
    if (n < 0) n = 0;
    BoxLock hold(box);
    long count = mop->outputcount < 0 ? 0 : mop->outputcount;
    for (long k = count; k > n; k--) {
        drop_matrix(box, kvd_mop_getoutput(mop, k));
        kvd_mop_output_deletetail(mop);
        if (zav_outlet *o = outlet_nth(box, k - 1); o && o != zav_kvd_obex_dumpout_get(box)) outlet_delete(o);
    }
    // New outlets go in before the dumpout, which stays rightmost with its cords; a box without
    // dumpout gets them at the right end.
    zav_outlet *dumpout = zav_kvd_obex_dumpout_get(box);
    kvd_mop_io *last = count > 0 ? kvd_mop_getoutput(mop, count) : nullptr;
    zav_outlet *previous = last ? zav_kvd_mop_io_getoutlet(last) : nullptr;
    for (long k = count + 1; k <= n; k++) {
        kvd_mop_addoutputs(mop, 1);
        kvd_mop_io *io = kvd_mop_getoutput(mop, k);
        if (!io) continue;
        zav_outlet *o = dumpout ? outlet_insert_after(box, _kvd_sym_kvd_matrix, _kvd_sym_kvd_matrix, previous)
                                : outlet_append(box, _kvd_sym_kvd_matrix, _kvd_sym_kvd_matrix);
        zav_kvd_mop_io_setoutlet(io, o);
        previous = o;
        give_default_matrix(box, io);
    }
    return KVD_ERR_NONE;
}

kvd_err zav_kvd_mop_variable_parse_sym(zav_symbol *message, zav_symbol **attribute, long *isset) {
    if (!message || !attribute || !isset) return KVD_ERR_INVALID_PTR;
    const char *t = message->s_name;
    *isset = std::strncmp(t, "get", 3) == 0 ? 0 : 1;
    const char *u = t[0] ? std::strchr(t + 1, '_') : nullptr;
    if (!u) return KVD_ERR_GENERIC;
    *attribute = gensym(u + 1);
    return KVD_ERR_NONE;
}

kvd_err zav_kvd_mop_variable_anything(void *box, zav_symbol *message, long argc, zav_atom *argv) {
    kvd_mop *mop = box ? mop_of(box) : nullptr;
    if (!mop) return KVD_ERR_INVALID_PTR;
    zav_symbol *attr = nullptr;
    long isset = 1;
    if (!message || zav_kvd_mop_variable_parse_sym(message, &attr, &isset) != KVD_ERR_NONE) return KVD_ERR_GENERIC;
    long kind = 0, index = 0;
    zav_kvd_mop_parse_name(isset ? message : gensym(message->s_name + 3), &kind, &index);
    if (index == 0) return KVD_ERR_GENERIC;
    kvd_mop_io *io = kind == 1 && index >= 2 ? kvd_mop_getinput(mop, index)
                     : kind == 2             ? kvd_mop_getoutput(mop, index)
                                             : nullptr;
    if (!io) return KVD_ERR_NONE;
    bool atoms = argc > 0 && argv;
    if (isset && attr == _kvd_sym_name) {
        // No value: a fresh unique name, as for the name attribute.
        zav_symbol *name = atoms && argv[0].a_type == A_SYM ? argv[0].a_w.w_sym : nullptr;
        return rename_io(box, io, name);
    }
    if (isset) {
        // A set without atoms changes nothing.
        if (!atoms || !io->matrix) return KVD_ERR_NONE;
        Field f;
        if (attr == _kvd_sym_type) f = Field::Type;
        else if (attr == _kvd_sym_planecount) f = Field::Planecount;
        else if (attr == _kvd_sym_dim) f = Field::Dim;
        else return KVD_ERR_NONE;
        kvd_matrix_info value;
        field_from_atoms(f, argc, argv, &value);
        set_field(io, f, value);
        return KVD_ERR_NONE;
    }
    if (attr == _kvd_sym_name) {
        zav_atom a;
        atom_setsym(&a, io->matrixname ? io->matrixname : _kvd_sym_nothing);
        zav_kvd_obex_dumpout(box, _kvd_sym_name, 1, &a);
        return KVD_ERR_NONE;
    }
    if (!io->matrix) return KVD_ERR_NONE;
    long n = 0;
    zav_atom *v = nullptr;
    if (kvd_object_method(io->matrix, format_name("get%s", attr), &n, &v) == nullptr && v) zav_kvd_obex_dumpout(box, attr, n, v);
    if (v) sysmem_freeptr(v);
    return KVD_ERR_NONE;
}
