// The road of a matrix through a matrix-operator box: "kvd_matrix <name>" into an input, or in
// the leftmost inlet through the output mode, adaptation and the operator's calculation out to
// the outlets; "outputmatrix", "bang", "clear", the output mode and adapt attributes, and a
// class's own matrix procedure.
//
// Locking: one calculation per box at a time. The box's guard (a recursive lock kept as an
// adornment) covers the copy into an input, adaptation through the calculation to the restoring
// of input 1, and the resizing of inputs and outputs. Names go out of the outlets after it is
// released, so no lock is held while messages travel down cords.
#include "hostbind/mop_internal.h"

#include "kvd_error.h"
#include "kvd_memory.h"
#include "runtime/kit_class.h"

#include <vector>

using namespace kvd_zav;
namespace kit = kvd::kit;

namespace {

struct Guard {
    kvd_object_header ob;
    zav_systhread_mutex lock;
};

void *guard_free(Guard *g) {
    if (g->lock) systhread_mutex_free(g->lock);
    return nullptr;
}

void *guard_class() {
    static void *c = [] {
        void *k = kit::class_new({"kvd_zav_mop_guard", nullptr, kit::method(guard_free), long(sizeof(Guard)), {A_CANT}});
        if (k) kvd_class_register(k);
        return k;
    }();
    return c;
}

// The box's guard, made on first use; null for a box without record.
Guard *guard_of(void *box) {
    if (auto *g = static_cast<Guard *>(zav_kvd_obex_adornment_get(box, _kvd_sym_kvd_zav_mop_guard))) return g;
    if (!zav_kvd_obex_get(box) || !guard_class()) return nullptr;
    // Two threads may both find none: one guard is made.
    kvd_global_critical_enter();
    auto *g = static_cast<Guard *>(zav_kvd_obex_adornment_get(box, _kvd_sym_kvd_zav_mop_guard));
    if (!g && (g = static_cast<Guard *>(kvd_object_alloc(guard_class())))) {
        if (systhread_mutex_new(&g->lock, ZAV_SYSTHREAD_MUTEX_RECURSIVE) != ZAV_ERR_NONE ||
            zav_kvd_obex_addadornment(box, g) != KVD_ERR_NONE) {
            kvd_object_free(g);
            g = nullptr;
        }
    }
    kvd_global_critical_exit();
    return g;
}

}  // namespace

namespace kvd_zav {

BoxLock::BoxLock(void *box) : guard_(guard_of(box)) {
    if (guard_) systhread_mutex_lock(static_cast<Guard *>(guard_)->lock);
}

BoxLock::~BoxLock() {
    if (guard_) systhread_mutex_unlock(static_cast<Guard *>(guard_)->lock);
}

}  // namespace kvd_zav

namespace {

bool is_matrix(void *o) { return o && kvd_object_method(o, _kvd_sym_class_kvd_matrix) != nullptr; }

struct Sending {
    zav_outlet *outlet;
    zav_symbol *name;
};

// The outputs' outlets and names, last output first; read under the box's lock.
std::vector<Sending> outputs_to_send(void *box, kvd_mop *mop) {
    std::vector<Sending> out;
    BoxLock hold(box);
    if (mop->outputmode == 0) return out;
    for (long k = mop->outputcount; k >= 1; k--) {
        kvd_mop_io *io = kvd_mop_getoutput(mop, k);
        zav_outlet *o = io ? zav_kvd_mop_io_getoutlet(io) : nullptr;
        if (o) out.push_back({o, io->matrixname});
    }
    return out;
}

void send_all(const std::vector<Sending> &to) {
    for (const Sending &s : to) {
        zav_atom a;
        atom_setsym(&a, s.name ? s.name : _kvd_sym_nothing);
        outlet_anything(s.outlet, _kvd_sym_kvd_matrix, 1, &a);
    }
}

// The calculation of a matrix arriving in the leftmost inlet in the normal mode; true when the
// outputs are to be sent.
bool calculate(void *box, kvd_mop *mop, void *matrix, zav_symbol *name, kvd_err *result) {
    BoxLock hold(box);
    if (mop->adapt) zav_kvd_mop_adapt_matrix_all(box, matrix);
    kvd_mop_io *out1 = kvd_mop_getoutput(mop, 1);
    if (out1 && out1->ioproc) out1->ioproc(mop, out1, matrix);
    // Input 1 lends the incoming matrix for the call and gets back what it held: a delivery
    // nested through a feedback cord must not empty it under the outer call.
    kvd_mop_io *in1 = kvd_mop_getinput(mop, 1);
    void *held = in1 ? in1->matrix : nullptr;
    zav_symbol *held_name = in1 ? in1->matrixname : nullptr;
    if (in1) {
        kvd_mop_io_matrix(in1, matrix);
        in1->matrixname = name;
    }
    bool send = false;
    if (zav_kvd_mop_mproc_fn proc = zav_kvd_mop_getmproc(mop)) {
        proc(box, mop);
        *result = KVD_ERR_NONE;
    } else if (void *inner = zav_kvd_obex_kvdob_get(box)) {
        *result = kvd_err(intptr_t(kvd_object_method(inner, _kvd_sym_matrix_calc, mop->inputlist, mop->outputlist)));
        if (*result) kvd_error_code(box, *result);
        send = *result == KVD_ERR_NONE;
    } else {
        // Nothing was calculated: unchanged outputs must not go out as if it had been.
        *result = KVD_ERR_INVALID_PTR;
        kvd_error_code(box, *result);
    }
    if (in1) {
        kvd_mop_io_matrix(in1, held);
        in1->matrixname = held ? held_name : _kvd_sym_nothing;
    }
    return send;
}

}  // namespace

// ---- "kvd_matrix" ----

kvd_err zav_kvd_mop_kvd_matrix(void *box, zav_symbol *, long argc, zav_atom *argv) {
    kvd_mop *mop = mop_of(box);
    if (!mop) return KVD_ERR_GENERIC;
    if (argc <= 0 || !argv) return KVD_ERR_NONE;
    zav_symbol *name = argv[0].a_type == A_SYM && argv[0].a_w.w_sym ? argv[0].a_w.w_sym : _kvd_sym_nothing;
    void *matrix = kvd_object_findregistered(name);
    if (!is_matrix(matrix)) {
        kvd_error_code(box, KVD_ERR_MATRIX_UNKNOWN);
        return KVD_ERR_NONE;
    }
    long inlet = zav_kvd_obex_inletnumber_get(box);
    if (inlet > 0) {
        BoxLock hold(box);
        kvd_mop_io *io = kvd_mop_getinput(mop, inlet + 1);
        if (!io || !io->matrix) return KVD_ERR_GENERIC;
        if (io->ioproc) io->ioproc(mop, io, matrix);
        else kvd_object_method(io->matrix, _kvd_sym_frommatrix, matrix);
        return KVD_ERR_NONE;
    }
    switch (mop->outputmode) {
    case 0: return KVD_ERR_NONE;
    case 3: return zav_kvd_mop_outputmatrix(box);
    case 2: {
        kvd_mop_io *io = kvd_mop_getoutput(mop, 1);
        if (zav_outlet *o = io ? zav_kvd_mop_io_getoutlet(io) : nullptr) outlet_anything(o, _kvd_sym_kvd_matrix, 1, argv);
        return KVD_ERR_NONE;
    }
    default: {
        kvd_err result = KVD_ERR_NONE;
        if (calculate(box, mop, matrix, name, &result)) send_all(outputs_to_send(box, mop));
        return result;
    }
    }
}

kvd_err zav_kvd_mop_outputmatrix(void *box) {
    kvd_mop *mop = mop_of(box);
    if (!mop) return KVD_ERR_GENERIC;
    send_all(outputs_to_send(box, mop));
    return KVD_ERR_NONE;
}

kvd_err zav_kvd_mop_bang(void *box) {
    typedmess(box, _kvd_sym_outputmatrix, 0, nullptr);
    return KVD_ERR_NONE;
}

void *zav_kvd_mop_clear(void *box) {
    kvd_mop *mop = mop_of(box);
    if (!mop) return nullptr;
    BoxLock hold(box);
    each_io(mop, [](kvd_mop_io *io) { kvd_object_method(io->matrix, _kvd_sym_clear); });
    return nullptr;
}

// ---- the output mode and adapt attributes (their values live in the description) ----

namespace {

kvd_err forward_get(void *box, zav_symbol *message, long *argc, zav_atom **argv) {
    kvd_mop *mop = mop_of(box);
    return mop ? kvd_err(intptr_t(kvd_object_method(mop, message, argc, argv))) : kvd_err(KVD_ERR_GENERIC);
}

kvd_err forward_set(void *box, zav_symbol *message, long argc, zav_atom *argv) {
    kvd_mop *mop = mop_of(box);
    return mop ? kvd_err(intptr_t(kvd_object_method(mop, message, argc, argv))) : kvd_err(KVD_ERR_GENERIC);
}

}  // namespace

kvd_err zav_kvd_mop_getoutputmode_attr(void *box, void *, long *argc, zav_atom **argv) {
    return forward_get(box, _kvd_sym_getoutputmode, argc, argv);
}
kvd_err zav_kvd_mop_outputmode(void *box, void *, long argc, zav_atom *argv) {
    return forward_set(box, _kvd_sym_outputmode, argc, argv);
}
kvd_err zav_kvd_mop_getadapt(void *box, void *, long *argc, zav_atom **argv) {
    return forward_get(box, _kvd_sym_getadapt, argc, argv);
}
kvd_err zav_kvd_mop_adapt(void *box, void *, long argc, zav_atom *argv) {
    return forward_set(box, _kvd_sym_adapt, argc, argv);
}

// ---- a class's own matrix procedure ----

kvd_err zav_kvd_classex_mop_mproc(zav_kvd_classex *cx, void *kvdclass, zav_kvd_mop_mproc_fn proc) {
    if (!cx || !kvdclass) return KVD_ERR_INVALID_PTR;
    auto *mop = static_cast<kvd_mop *>(kvd_class_adornment_get(kvdclass, _kvd_sym_kvd_mop));
    return mop ? kvd_mop_special(mop, reinterpret_cast<void *>(proc)) : kvd_err(KVD_ERR_INVALID_PTR);
}

kvd_err zav_kvd_object_mop_mproc(void *box, void *inner, zav_kvd_mop_mproc_fn proc) {
    if (!box || !inner) return KVD_ERR_INVALID_PTR;
    auto *mop = static_cast<kvd_mop *>(kvd_class_adornment_get(kvd_object_class(inner), _kvd_sym_kvd_mop));
    return mop ? kvd_mop_special(mop, reinterpret_cast<void *>(proc)) : kvd_err(KVD_ERR_INVALID_PTR);
}

zav_kvd_mop_mproc_fn zav_kvd_mop_getmproc(kvd_mop *mop) {
    return reinterpret_cast<zav_kvd_mop_mproc_fn>(kvd_mop_getspecial(mop));
}
