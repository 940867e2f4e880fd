// A box module for testing the patch runner: "tally", set up in the old style, counts bangs and
// sends the count; "int n" sets the count. zav loads it and calls zav_module_init.
#include <zav.h>

namespace {

struct Tally {
    zav_object ob;
    long count;
    zav_outlet *out;
};

zav_class *g_tally = nullptr;

void *tally_new(zav_symbol *, long argc, zav_atom *argv) {
    auto *x = static_cast<Tally *>(newobject(g_tally));
    if (!x) return nullptr;
    x->count = argc > 0 ? long(atom_getlong(argv)) : 0;
    x->out = outlet_new(x, nullptr);
    return x;
}

void *tally_bang(Tally *x) {
    zav_atom a;
    atom_setlong(&a, ++x->count);
    outlet_anything(x->out, gensym("int"), 1, &a);
    return nullptr;
}

void *tally_int(Tally *x, long n) {
    x->count = n;
    return nullptr;
}

void *tally_assist(Tally *, void *, long io, long, char *text) {
    snprintf_zero(text, ZAV_ASSIST_SIZE, "%s", io == ZAV_ASSIST_INLET ? "bang counts, int sets" : "the count");
    return nullptr;
}

template <class F>
zav_method as_method(F f) {
    return reinterpret_cast<zav_method>(reinterpret_cast<void (*)()>(f));
}

}  // namespace

extern "C" ZAV_EXPORT void zav_module_init(void) {
    if (!setup(&g_tally, "tally", as_method(tally_new), nullptr, long(sizeof(Tally)), nullptr, A_GIMME, 0)) return;
    addbang(as_method(tally_bang));
    addmess(as_method(tally_int), "int", A_LONG, 0);
    addmess(as_method(tally_assist), "assist", A_CANT, 0);
}
