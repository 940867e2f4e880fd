// The matrix probe: one probed box for the process; every 100 ms the name of what its probed
// outlet carries goes to the receiver bound to "__kvd_matrix_probe_receive" (the probe window).
//
// The state is plain globals: the hooks and the refresh run on the main thread, the clock's tick
// on the scheduler thread, which only sets the queue element and re-arms the clock.
#include "hostbind/mop_internal.h"

#include "kvd_attr.h"
#include "kvd_startup.h"

using namespace kvd_zav;

namespace {

void *g_probed = nullptr;
long g_index = 0;
zav_qelem *g_qelem = nullptr;
zav_clock *g_clock = nullptr;

void stop() {
    if (g_clock) clock_unset(g_clock);
    if (g_qelem) qelem_unset(g_qelem);
    g_probed = nullptr;
}

// The probe owner: the settings object bound to "korvid".
void *owner() { return ps_korvid ? ps_korvid->s_thing : nullptr; }

bool probeable(void *box) {
    if (zav_kvd_obex_adornment_get(box, _kvd_sym_kvd_mop)) return true;
    zav_symbol *cls = kvd_object_classname(box);
    if (cls == _kvd_sym_kvd_dot_matrix || cls == _kvd_sym_kvd_dot_gl_texture) return true;
    if (object_getmethod(box, _kvd_sym_getoutputmess) != KVD_METHOD(method_false)) return true;
    return object_attr_get(box, _kvd_sym_drawto) && object_attr_get(box, _kvd_sym_out_name);
}

zav_symbol *texture_selector() { return common_symbols_gettable()->s_gl_texture; }

void tell(void *receiver, zav_symbol *selector, const zav_atom &a) {
    zav_atom copy = a;
    typedmess(receiver, selector, 1, &copy);
}

void tell_sym(void *receiver, zav_symbol *selector, zav_symbol *s) {
    zav_atom a;
    atom_setsym(&a, s ? s : _kvd_sym_nothing);
    tell(receiver, selector, a);
}

// What a box without description shows: by its class, its "getoutputmess", or its texture names.
void refresh_other(void *box, void *inner, void *receiver) {
    zav_symbol *cls = kvd_object_classname(box);
    if (cls == _kvd_sym_kvd_dot_matrix) return tell_sym(receiver, _kvd_sym_kvd_matrix, kvd_attr_getsym(box, _kvd_sym_name));
    if (cls == _kvd_sym_kvd_dot_gl_texture) return tell_sym(receiver, texture_selector(), kvd_attr_getsym(inner, _kvd_sym_name));
    if (object_getmethod(box, _kvd_sym_getoutputmess) != KVD_METHOD(method_false)) {
        auto *array = static_cast<zav_atomarray *>(object_method(box, _kvd_sym_getoutputmess));
        if (!array) return;
        long n = 0;
        zav_atom *a = nullptr;
        atomarray_getatoms(array, &n, &a);
        // A selector and one argument; a shorter answer sends nothing.
        if (n >= 2 && a && atom_getsym(&a[0])) tell(receiver, atom_getsym(&a[0]), a[1]);
        object_free(array);
        return;
    }
    if (inner && object_attr_get(inner, _kvd_sym_drawto) && object_attr_get(inner, _kvd_sym_out_name)) {
        if (g_index == 0) return tell_sym(receiver, texture_selector(), kvd_attr_getsym(inner, _kvd_sym_out_name));
        long n = 0;
        zav_atom *v = nullptr;
        object_attr_getvalueof(inner, _kvd_sym_out_name, &n, &v);
        if (v && n > 0) tell(receiver, texture_selector(), v[n > g_index ? g_index : 0]);
        if (v) sysmem_freeptr(v);
    }
}

}  // namespace

namespace kvd_zav {

void probe_forget(void *box) {
    if (box && box == g_probed) stop();
}

}  // namespace kvd_zav

void zav_kvd_mop_initprobesyms(void) {
    if (!_kvd_sym_kvd_dot_matrix) initialize();
}

void *zav_kvd_mop_kvd_matrix_startprobe(void *box) {
    zav_kvd_mop_initprobesyms();
    if (!box || box == g_probed) return nullptr;
    if (g_probed) stop();
    if (!probeable(box)) return nullptr;
    g_probed = box;
    return box;
}

kvd_err zav_kvd_mop_kvd_matrix_probevalue(void *, void *, long index) {
    // No value before the first may be read.
    g_index = index < 0 ? 0 : index;
    if (!g_qelem) g_qelem = qelem_new(owner(), zav_kvd_mop_kvd_matrix_probe_qfn);
    if (!g_clock) g_clock = clock_new(owner(), zav_kvd_mop_kvd_matrix_probe_tick);
    if (g_clock) clock_delay(g_clock, 0);
    return KVD_ERR_NONE;
}

void zav_kvd_mop_kvd_matrix_endprobe(void *) { stop(); }

kvd_err zav_kvd_mop_setup_probing(zav_class *c) {
    struct Hook {
        const char *name;
        zav_method fn;
    };
    const Hook hooks[] = {
        {"kvd_matrix_startprobe", KVD_METHOD(zav_kvd_mop_kvd_matrix_startprobe)},
        {"kvd_matrix_probevalue", KVD_METHOD(zav_kvd_mop_kvd_matrix_probevalue)},
        {"kvd_matrix_endprobe", KVD_METHOD(zav_kvd_mop_kvd_matrix_endprobe)},
        {"kvd_gl_texture_startprobe", KVD_METHOD(zav_kvd_mop_kvd_matrix_startprobe)},
        {"kvd_gl_texture_probevalue", KVD_METHOD(zav_kvd_mop_kvd_matrix_probevalue)},
        {"kvd_gl_texture_endprobe", KVD_METHOD(zav_kvd_mop_kvd_matrix_endprobe)},
    };
    for (const Hook &h : hooks) class_addmethod(c, h.fn, h.name, A_CANT, 0);
    return KVD_ERR_NONE;
}

void *zav_kvd_mop_kvd_matrix_showprobe(void) {
    zav_kvd_mop_initprobesyms();
    zav_atom a[2];
    atom_setsym(&a[0], _kvd_sym_probe_window_ptr);
    atom_setsym(&a[1], _kvd_sym_probe_patch);
    void *app = _kvd_sym_zav->s_thing;
    return object_valid(app) ? typedmess(app, _kvd_sym_openfilefront, 2, a) : nullptr;
}

void zav_kvd_mop_kvd_matrix_probe_tick(void *) {
    if (g_qelem) qelem_set(g_qelem);
    if (g_clock) clock_delay(g_clock, 100);
}

void zav_kvd_mop_kvd_matrix_probe_qfn(void *) {
    zav_kvd_mop_initprobesyms();
    void *receiver = _kvd_sym_probe_receive->s_thing;
    if (!g_probed || !receiver) return;
    // A probed box that went without ending its probe ends it now.
    if (!object_valid(g_probed)) return stop();
    void *box = g_probed;
    void *inner = zav_kvd_obex_kvdob_get(box);
    kvd_mop *mop = mop_of(box);
    if (!mop) return refresh_other(box, inner, receiver);
    if (inner && kvd_attr_getlong(inner, _kvd_sym_output_texture) != 0)
        return tell_sym(receiver, texture_selector(), kvd_attr_getsym(inner, _kvd_sym_texture_name));
    long k = kvd_object_classname(box) == _kvd_sym_kvd_movie ? 1 : g_index + 1;
    if (kvd_mop_io *io = kvd_mop_getoutput(mop, k)) tell_sym(receiver, _kvd_sym_kvd_matrix, io->matrixname);
}
