// The global settings object. Configuration reaches the library through it: the configuration
// file and any message sent to "kvd" or "korvid". It switches parallel processing and the memory
// registry, asks for the Java bridge, passes a few requests on to the application object, and
// hands library functions to host-side modules that ask for its "exp_" methods by name.
#include "kvd_kernel.h"

#include "kvd_error.h"
#include "kvd_java.h"
#include "kvd_memory.h"
#include "kvd_mop.h"
#include "kvd_object.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"
#include "kvd_zav.h"
#include "kvd_zav_attr.h"
#include "kvd_zav_mop.h"
#include "runtime/settings.h"

namespace {

void *g_kernel_class = nullptr;
void *g_kernel = nullptr;

void *kernel_new() { return kvd::kit::object_alloc(&g_kernel_class); }
void *kernel_free(void *) { return nullptr; }

// The application object bound to "zav", when there is one.
void *app_object() {
    void *app = _kvd_sym_zav->s_thing;
    return object_valid(app) ? app : nullptr;
}

void send_app(const char *message, long argc, zav_atom *argv) {
    if (void *app = app_object()) typedmess(app, gensym(message), argc, argv);
}

void send_app_long(const char *message, long v) {
    zav_atom a;
    atom_setlong(&a, v);
    send_app(message, 1, &a);
}

// ---- accepted and ignored ----

void *ignore_none(void *) { return nullptr; }
void *ignore_long(void *, long) { return nullptr; }
void *ignore_sym(void *, zav_symbol *) { return nullptr; }

// ---- requests for the application ----

void *kernel_menubar(void *, long v) {
    send_app(v ? "showmenubar" : "hidemenubar", 0, nullptr);
    return nullptr;
}
void *kernel_pollthrottle(void *, long v) {
    send_app_long("setpollthrottle", v < 1 ? 1 : v);
    return nullptr;
}
void *kernel_queuethrottle(void *, long v) {
    send_app_long("setqueuethrottle", v < 1 ? 1 : v);
    return nullptr;
}
// The application decides what to do with the text; the library never runs anything itself.
void *kernel_launch_browser(void *, zav_symbol *, long argc, zav_atom *argv) {
    send_app("launchbrowser", argc, argv);
    return nullptr;
}
void *kernel_html_ref(void *, zav_symbol *, long argc, zav_atom *argv) {
    send_app("html_ref", argc, argv);
    return nullptr;
}
void *kernel_cursor(void *, long v) {
    send_app(v ? "showcursor" : "hidecursor", 0, nullptr);
    return nullptr;
}

// ---- Java, memory registry ----

void *kernel_java(void *, long v) {
    __atomic_store_n(&_kvd_javaload, v, __ATOMIC_RELAXED);
    return nullptr;
}
void *kernel_javainit(void *) {
    kvd_java_init();
    return nullptr;
}
void *kernel_memdebug(void *, long v) {
    __atomic_store_n(&_kvd_memreg, v, __ATOMIC_RELAXED);
    return nullptr;
}

// ---- graphics ----

void *kernel_getglreadback(void *) { return _kvd_sym_fbo; }

typedef void *(*glstatus_show_fn)(long show);

void *kernel_glstatus(void *, zav_symbol *, long argc, zav_atom *argv) {
    bool core = preferences_getsym("gfxengine") == _kvd_sym_glcore;
    void *fn = gensym(core ? "gl3status_show" : "gl2status_show")->s_thing;
    if (!fn) {
        object_error(nullptr, "no glstatus window found");
        return nullptr;
    }
    void *window = ((glstatus_show_fn)fn)(1);
    if (argc > 0 && argv && object_valid(window) && argv[0].a_type == A_SYM && argv[0].a_w.w_sym)
        object_method(window, argv[0].a_w.w_sym);
    return nullptr;
}

void *kernel_sendproperty(void *x, zav_symbol *property, zav_symbol *receiver) {
    if (!property || !receiver) return nullptr;
    // A symbol may be bound to a function rather than an object: only objects receive.
    void *r = receiver->s_thing;
    if (!object_valid(r)) return nullptr;
    if (property == _kvd_sym_glreadback) {
        zav_atom a;
        atom_setsym(&a, _kvd_sym_fbo);
        typedmess(r, property, 1, &a);
        return nullptr;
    }
    long argc = 0;
    zav_atom *argv = nullptr;
    if (object_attr_getvalueof(x, property, &argc, &argv) == ZAV_ERR_NONE && argc > 0 && argv)
        typedmess(r, property, argc, argv);
    if (argv) sysmem_freeptr(argv);
    return nullptr;
}

void *kernel_endprobe(void *) {
    zav_kvd_mop_kvd_matrix_endprobe(nullptr);
    return nullptr;
}

using kvd::kit::method;
using kvd::settings::Message;

// The settings the runtime keeps; the parallel calculator adds its own (parallel.cpp).
const Message kMessages[] = {
    {{"about", method(ignore_none), {}}, true},
    {{"altivec", method(ignore_long), {A_LONG}}, true},
    {{"menubar", method(kernel_menubar), {A_LONG}}},
    {{"pollthrottle", method(kernel_pollthrottle), {A_LONG}}},
    {{"queuethrottle", method(kernel_queuethrottle), {A_LONG}}},
    {{"launch_browser", method(kernel_launch_browser), {A_GIMME}}},
    {{"html_ref", method(kernel_html_ref), {A_GIMME}}},
    {{"cursor", method(kernel_cursor), {A_LONG}}},
    {{"glerrorcheck", method(ignore_long), {A_LONG}}, true},
    {{"glattribpush", method(ignore_long), {A_LONG}}, true},
    // Functions handed to host-side modules by name, in their documented order.
    {{"exp_kvd_object_getmethod", method(kvd_object_getmethod), {A_CANT}}},
    {{"exp_kvd_object_findregistered", method(kvd_object_findregistered), {A_CANT}}},
    {{"exp_zav_kvd_obex_kvdob_get", method(zav_kvd_obex_kvdob_get), {A_CANT}}},
    {{"exp_zav_kvd_method_is_attr", method(zav_kvd_method_is_attr), {A_CANT}}},
    {{"exp_zav_kvd_method_is_undocumented", method(zav_kvd_method_is_undocumented), {A_CANT}}},
    {{"exp_zav_kvd_method_is_groupreference", method(zav_kvd_method_is_groupreference), {A_CANT}}},
    {{"exp_zav_kvd_obex_attrlist_get", method(zav_kvd_obex_attrlist_get), {A_CANT}}},
    {{"exp_kvd_mop_ioproc_tosym", method(kvd_mop_ioproc_tosym), {A_CANT}}},
    {{"exp_zav_kvd_classex_get", method(zav_kvd_classex_get), {A_CANT}}},
    {{"exp_zav_kvd_usurp_method", method(zav_kvd_usurp_method), {A_CANT}}},
    {{"exp_zav_defer_method", method(zav_defer_method), {A_CANT}}},
    {{"postversion", method(ignore_none), {}}, true},
    {{"nosplash", method(ignore_long), {A_LONG}}, true},
    {{"java", method(kernel_java), {A_LONG}}},
    {{"javainit", method(kernel_javainit), {}}, true},
    {{"memdebug", method(kernel_memdebug), {A_LONG}}, true},
    {{"glreadback", method(ignore_sym), {A_SYM}}, true},
    {{"getglreadback", method(kernel_getglreadback), {A_CANT}}, true},
    {{"glstatus", method(kernel_glstatus), {A_GIMME}}},
    {{"sendproperty", method(kernel_sendproperty), {A_SYM, A_SYM}}, true},
    {{"endprobe", method(kernel_endprobe), {}}, true},
};

// Marks the method as undocumented through an attribute of its entry in the "methods" extra.
void mark_undocumented(void *c, const char *name) {
    auto *methods = (zav_hashtab *)class_extra_lookup((zav_class *)c, _kvd_sym_methods);
    void *entry = nullptr;
    if (!methods || hashtab_lookup(methods, gensym(name), &entry) != ZAV_ERR_NONE || !entry) return;
    object_addattr_parse(entry, "undocumented", _kvd_sym_long, 0, "1");
}

}  // namespace

kvd_err kvd::settings::add_messages(const Message *rows, size_t n) {
    if (!g_kernel_class) return KVD_ERR_GENERIC;
    kvd_err first = KVD_ERR_NONE;
    for (size_t i = 0; i < n; i++) {
        kvd_err e = kvd::kit::add_methods(g_kernel_class, &rows[i].method, 1);
        if (e == KVD_ERR_NONE && rows[i].undocumented) mark_undocumented(g_kernel_class, rows[i].method.name);
        if (e && !first) first = e;
    }
    return first;
}

kvd_err kvd_kernel_init(void) {
    // Start-up can run again after shut-down; the class and the object stay those made first.
    kvd_err e = KVD_ERR_NONE;
    if (!g_kernel_class) {
        void *c = kvd::kit::class_new({"kvd_kernel", method(kernel_new), method(kernel_free),
                                       long(sizeof(kvd_object_header))});
        if (!c) return KVD_ERR_GENERIC;
        g_kernel_class = c;
        kvd::settings::add_messages(kMessages);
        e = kvd_err_from_zav_err(class_register(_kvd_sym_nobox, (zav_class *)c));
    }
    // The host opens the matrix probe window through this symbol.
    _kvd_sym_matrixprobe_show->s_thing = reinterpret_cast<void *>(zav_kvd_mop_kvd_matrix_showprobe);
    if (!g_kernel) {
        g_kernel = kvd_object_alloc(g_kernel_class);
        if (!g_kernel) object_error(nullptr, "couldn't create kvd kernel object");
    }
    if (g_kernel) {
        _kvd_sym_kvd->s_thing = g_kernel;
        ps_korvid->s_thing = g_kernel;
    }
    return e;
}
