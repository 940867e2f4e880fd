// Setting up a matrix-operator box: its own description, the proxy inlets and outlets, a
// registered matrix for every input from the second on and every output, the creation arguments
// that shape those matrices; the io name rule, assistance, the reaction to a freed matrix and
// the clean-up when the box goes.
#include "hostbind/mop_internal.h"

#include "kvd_attr.h"
#include "kvd_zav_attr.h"
#include "kvd_symbols.h"

#include <algorithm>
#include <cctype>
#include <cstring>

using namespace kvd_zav;

namespace kvd_zav {

kvd_matrix_info io_default_info(kvd_mop_io *io) {
    kvd_matrix_info info;
    kvd_matrix_info_default(&info);
    zav_kvd_mop_restrict_info(nullptr, io, &info);
    return info;
}

void give_matrix(void *box, kvd_mop_io *io, kvd_matrix_info *info) {
    if (!io) return;
    zav_symbol *name = symbol_unique();
    void *m = kvd_object_new(_kvd_sym_kvd_matrix, info);
    if (!m) return;
    void *registered = kvd_object_register(m, name);
    if (!registered) {
        kvd_object_free(m);
        return;
    }
    hold_matrix(box, io, name, registered);
}

void hold_matrix(void *box, kvd_mop_io *io, zav_symbol *name, void *m) {
    io->matrixname = name;
    kvd_mop_io_matrix(io, m);
    kvd_object_attach(name, box);
    if (m) object_attach_byptr(box, m);
}

bool release_matrix(void *box, kvd_mop_io *io) {
    void *m = io->matrix;
    zav_symbol *name = io->matrixname;
    io->matrixname = _kvd_sym_nothing;
    kvd_mop_io_matrix(io, nullptr);
    // Two ios of one box may share a matrix (one was renamed to the other's name).
    bool held = false, named = false;
    if (kvd_mop *mop = mop_of(box))
        each_io(mop, [&](kvd_mop_io *other) {
            held |= other->matrix == m;
            named |= other->matrixname == name;
        });
    if (!named && name) kvd_object_detach(name, box);
    if (!held && m) object_detach_byptr(box, m);
    return held;
}

void drop_matrix(void *box, kvd_mop_io *io) {
    if (!io) return;
    void *m = io->matrix;
    if (!release_matrix(box, io) && m) kvd_object_free(m);
}

}  // namespace kvd_zav

namespace {

zav_outlet *matrix_outlet(void *box) { return outlet_new(box, _kvd_sym_kvd_matrix->s_name); }

}  // namespace

// ---- set-up ----

kvd_err zav_kvd_mop_setup_simple(void *box, void *inner, long argc, zav_atom *argv) {
    zav_kvd_obex_kvdob_set(box, inner);
    zav_kvd_obex_dumpout_set(box, outlet_new(box, nullptr));
    if (box) zav_kvd_mop_setup(box);
    zav_kvd_mop_inputs(box);
    zav_kvd_mop_outputs(box);
    zav_kvd_mop_matrix_args(box, argc, argv);
    return KVD_ERR_NONE;
}

kvd_err zav_kvd_mop_setup(void *box) {
    void *inner = zav_kvd_obex_kvdob_get(box);
    void *cls = inner ? kvd_object_class(inner) : nullptr;
    auto *mop = cls ? static_cast<kvd_mop *>(kvd_class_adornment_get(cls, _kvd_sym_kvd_mop)) : nullptr;
    if (kvd_mop *copy = mop ? kvd_mop_newcopy(mop) : nullptr)
        if (zav_kvd_obex_addadornment(box, copy) != KVD_ERR_NONE) kvd_object_free(copy);
    return KVD_ERR_NONE;
}

kvd_err zav_kvd_mop_inputs(void *box) {
    kvd_mop *mop = box ? mop_of(box) : nullptr;
    if (!mop) return KVD_ERR_INVALID_PTR;
    for (long j = 2, k = mop->inputcount - 1; j <= mop->inputcount; j++, k--) {
        zav_kvd_obex_proxy_new(box, k);
        give_default_matrix(box, kvd_mop_getinput(mop, j));
    }
    return KVD_ERR_NONE;
}

kvd_err zav_kvd_mop_outputs(void *box) {
    kvd_mop *mop = box ? mop_of(box) : nullptr;
    if (!mop) return KVD_ERR_INVALID_PTR;
    long n = mop->outputcount;
    for (long i = 1; i <= n; i++) {
        // Each new outlet goes left of the others: the last output's first.
        if (kvd_mop_io *io = kvd_mop_getoutput(mop, n + 1 - i)) zav_kvd_mop_io_setoutlet(io, matrix_outlet(box));
        give_default_matrix(box, kvd_mop_getoutput(mop, i));
    }
    return KVD_ERR_NONE;
}

kvd_err zav_kvd_mop_matrixout_new(void *box, long index) {
    kvd_mop *mop = mop_of(box);
    if (!mop) return KVD_ERR_GENERIC;
    if (kvd_mop_io *io = kvd_mop_getoutput(mop, index + 1)) zav_kvd_mop_io_setoutlet(io, matrix_outlet(box));
    return KVD_ERR_NONE;
}

kvd_err zav_kvd_mop_matrixout_append(void *box, long index) {
    kvd_mop *mop = mop_of(box);
    if (!mop) return KVD_ERR_GENERIC;
    if (kvd_mop_io *io = kvd_mop_getoutput(mop, index + 1))
        zav_kvd_mop_io_setoutlet(io, outlet_append(box, _kvd_sym_kvd_matrix, _kvd_sym_kvd_matrix));
    return KVD_ERR_NONE;
}

kvd_err zav_kvd_mop_io_setoutlet(kvd_mop_io *io, zav_outlet *outlet) { return kvd_mop_io_special(io, outlet); }

zav_outlet *zav_kvd_mop_io_getoutlet(kvd_mop_io *io) { return static_cast<zav_outlet *>(kvd_mop_io_getspecial(io)); }

// ---- creation arguments ----

kvd_err zav_kvd_mop_matrix_args(void *box, long argc, zav_atom *argv) {
    kvd_mop *mop = mop_of(box);
    if (!mop) return KVD_ERR_GENERIC;
    kvd_matrix_info t;
    kvd_matrix_info_default(&t);
    long n = zav_kvd_attr_args_offset(argc, argv);
    if (argv && n > 0) {
        int64_t planes = t.planecount;
        if (atom_arg_getlong(&planes, 0, argc, argv) == ZAV_ERR_NONE) t.planecount = long(planes);
        atom_arg_getsym(&t.type, 1, argc, argv);
        if (n > 2) {
            // The record has room for 32 extents; further atoms are ignored.
            t.dimcount = std::min<long>(n - 2, KVD_MATRIX_MAXDIMCOUNT);
            for (long i = 0; i < t.dimcount; i++) {
                int64_t d = t.dim[i];
                if (atom_arg_getlong(&d, i + 2, argc, argv) == ZAV_ERR_NONE) t.dim[i] = long(d);
            }
        }
        kvd_attr_setlong(mop, _kvd_sym_adapt, 0);
    }
    kvd_attr_setlong(mop, _kvd_sym_outputmode, 1);
    each_io(mop, [&](kvd_mop_io *io) {
        kvd_matrix_info info;
        getinfo(io->matrix, &info);
        if (io->typelink) info.type = t.type;
        if (io->planelink) info.planecount = t.planecount;
        if (io->dimlink) {
            info.dimcount = t.dimcount;
            for (long i = 0; i < t.dimcount; i++) info.dim[i] = t.dim[i];
        }
        zav_kvd_mop_restrict_info(nullptr, io, &info);
        setinfo(io->matrix, &info);
    });
    return KVD_ERR_NONE;
}

// ---- accessors ----

kvd_mop_io *zav_kvd_mop_getinput(void *box, long k) {
    kvd_mop *mop = mop_of(box);
    return mop ? kvd_mop_getinput(mop, k) : nullptr;
}

kvd_mop_io *zav_kvd_mop_getoutput(void *box, long k) {
    kvd_mop *mop = mop_of(box);
    return mop ? kvd_mop_getoutput(mop, k) : nullptr;
}

kvd_mop_io *zav_kvd_mop_get_io_by_name(void *box, zav_symbol *name) {
    long kind = 0, index = 0;
    zav_kvd_mop_parse_name(name, &kind, &index);
    if (kind == 1 && index >= 2) return zav_kvd_mop_getinput(box, index);
    if (kind == 2 && index >= 1) return zav_kvd_mop_getoutput(box, index);
    return nullptr;
}

long zav_kvd_mop_getoutputmode(void *box) {
    kvd_mop *mop = mop_of(box);
    return mop ? mop->outputmode : 0;
}

kvd_err zav_kvd_mop_parse_name(zav_symbol *name, long *kind, long *index) {
    if (!name || !kind || !index) return KVD_ERR_INVALID_PTR;
    *kind = 0;
    *index = 0;
    const char *t = name->s_name;
    if (std::strncmp(t, "out", 3) == 0) *kind = 2;
    else if (std::strncmp(t, "in", 2) == 0) *kind = 1;
    else return KVD_ERR_NONE;
    const char *end = t[0] ? std::strchr(t + 1, '_') : nullptr;
    if (!end) end = t + std::strlen(t);
    // The digits that end just before the underscore, read backwards.
    const char *p = end;
    while (p > t && std::isdigit(static_cast<unsigned char>(p[-1]))) p--;
    long v = 0;
    for (const char *q = p; q < end && v < 100000000; q++) v = v * 10 + (*q - '0');
    *index = v ? v : 1;
    return KVD_ERR_NONE;
}

// ---- host messages ----

kvd_err zav_kvd_mop_notify(void *box, zav_symbol *name, zav_symbol *message, void *sender, void *) {
    kvd_mop *mop = mop_of(box);
    if (!mop) return KVD_ERR_GENERIC;
    if (message != _kvd_sym_free) return KVD_ERR_NONE;
    each_io(mop, [&](kvd_mop_io *io) {
        // The io's matrix goes, or the one registered under its name: either way it must not
        // keep a matrix that is about to be freed, nor share the name any longer.
        bool own = sender && io->matrix == sender;
        if (!own && !(name && io->matrixname == name)) return;
        // The matrix is still whole while its clients hear "free"; when nothing readable is
        // there the io starts again from its default shape.
        kvd_matrix_info info = io_default_info(io);
        if (void *from = own ? sender : kvd_object_findregistered(name)) getinfo(from, &info);
        release_matrix(box, io);
        give_matrix(box, io, &info);
    });
    return KVD_ERR_NONE;
}

kvd_err zav_kvd_mop_assist(void *box, void *, long io, long index, char *text) {
    kvd_mop *mop = mop_of(box);
    if (!mop || !text) return KVD_ERR_GENERIC;
    constexpr size_t kAssist = 500;
    kvd_mop_io *e = io == 1 ? kvd_mop_getinput(mop, index + 1) : kvd_mop_getoutput(mop, index + 1);
    if (!e) {
        if (io == 1) return KVD_ERR_GENERIC;
        snprintf_zero(text, kAssist, "dumpout");
        return KVD_ERR_NONE;
    }
    snprintf_zero(text, kAssist, "(matrix) %s", e->ioname ? e->ioname->s_name : "");
    return KVD_ERR_NONE;
}

void zav_kvd_mop_free(void *box) {
    probe_forget(box);
    kvd_mop *mop = mop_of(box);
    if (!mop) return;
    // Input 1 only lends the incoming matrix; it is not the box's to free.
    if (kvd_mop_io *in1 = kvd_mop_getinput(mop, 1)) {
        in1->matrixname = _kvd_sym_nothing;
        kvd_mop_io_matrix(in1, nullptr);
    }
    each_io(mop, [&](kvd_mop_io *io) { drop_matrix(box, io); });
}
