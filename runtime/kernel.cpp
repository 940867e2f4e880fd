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
#include "kvd_parallel.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"
#include "kvd_zav.h"
#include "kvd_zav_attr.h"
#include "kvd_zav_mop.h"

namespace {

void *g_kernel_class = nullptr;
void *g_kernel = nullptr;

void *kernel_new() { return kvd_object_alloc(g_kernel_class); }
void *kernel_free(void *) { return nullptr; }

// The application object bound to "zav", when there is one.
void *app_object() {
    void *app = gensym("zav")->s_thing;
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

// ---- parallel processing (the calculator's setters keep its own locking) ----

void *kernel_parallel(void *, long v) {
    kvd_parallel_enable_set(v);
    return nullptr;
}
void *kernel_parallelthreads(void *, long v) {
    kvd_parallel_threads_set(v);
    return nullptr;
}
void *kernel_parallelthreshold(void *, long v) {
    kvd_parallel_thresh_set(v);
    return nullptr;
}
void *kernel_paralleldebug(void *, long v) {
    kvd_parallel_debug_set(v);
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

void *kernel_getglreadback(void *) { return gensym("fbo"); }

typedef void *(*glstatus_show_fn)(long show);

void *kernel_glstatus(void *, zav_symbol *, long argc, zav_atom *argv) {
    bool core = preferences_getsym("gfxengine") == gensym("glcore");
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
    if (property == gensym("glreadback")) {
        zav_atom a;
        atom_setsym(&a, gensym("fbo"));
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

struct Message {
    const char *name;
    zav_method fn;
    int type;  // first argument type; 0 for none
    int type2;
    bool undocumented;
};

const Message kMessages[] = {
    {"about", KVD_METHOD(ignore_none), 0, 0, true},
    {"altivec", KVD_METHOD(ignore_long), A_LONG, 0, true},
    {"menubar", KVD_METHOD(kernel_menubar), A_LONG, 0, false},
    {"pollthrottle", KVD_METHOD(kernel_pollthrottle), A_LONG, 0, false},
    {"queuethrottle", KVD_METHOD(kernel_queuethrottle), A_LONG, 0, false},
    {"launch_browser", KVD_METHOD(kernel_launch_browser), A_GIMME, 0, false},
    {"html_ref", KVD_METHOD(kernel_html_ref), A_GIMME, 0, false},
    {"cursor", KVD_METHOD(kernel_cursor), A_LONG, 0, false},
    {"glerrorcheck", KVD_METHOD(ignore_long), A_LONG, 0, true},
    {"glattribpush", KVD_METHOD(ignore_long), A_LONG, 0, true},
    // Functions handed to host-side modules by name, in their documented order.
    {"exp_kvd_object_getmethod", KVD_METHOD(kvd_object_getmethod), A_CANT, 0, false},
    {"exp_kvd_object_findregistered", KVD_METHOD(kvd_object_findregistered), A_CANT, 0, false},
    {"exp_zav_kvd_obex_kvdob_get", KVD_METHOD(zav_kvd_obex_kvdob_get), A_CANT, 0, false},
    {"exp_zav_kvd_method_is_attr", KVD_METHOD(zav_kvd_method_is_attr), A_CANT, 0, false},
    {"exp_zav_kvd_method_is_undocumented", KVD_METHOD(zav_kvd_method_is_undocumented), A_CANT, 0, false},
    {"exp_zav_kvd_method_is_groupreference", KVD_METHOD(zav_kvd_method_is_groupreference), A_CANT, 0, false},
    {"exp_zav_kvd_obex_attrlist_get", KVD_METHOD(zav_kvd_obex_attrlist_get), A_CANT, 0, false},
    {"exp_kvd_mop_ioproc_tosym", KVD_METHOD(kvd_mop_ioproc_tosym), A_CANT, 0, false},
    {"exp_zav_kvd_classex_get", KVD_METHOD(zav_kvd_classex_get), A_CANT, 0, false},
    {"exp_zav_kvd_usurp_method", KVD_METHOD(zav_kvd_usurp_method), A_CANT, 0, false},
    {"exp_zav_defer_method", KVD_METHOD(zav_defer_method), A_CANT, 0, false},
    {"postversion", KVD_METHOD(ignore_none), 0, 0, true},
    {"nosplash", KVD_METHOD(ignore_long), A_LONG, 0, true},
    {"parallel", KVD_METHOD(kernel_parallel), A_LONG, 0, false},
    {"parallelthreads", KVD_METHOD(kernel_parallelthreads), A_LONG, 0, false},
    {"parallelthreshold", KVD_METHOD(kernel_parallelthreshold), A_LONG, 0, false},
    {"paralleldebug", KVD_METHOD(kernel_paralleldebug), A_LONG, 0, true},
    {"java", KVD_METHOD(kernel_java), A_LONG, 0, false},
    {"javainit", KVD_METHOD(kernel_javainit), 0, 0, true},
    {"memdebug", KVD_METHOD(kernel_memdebug), A_LONG, 0, true},
    {"glreadback", KVD_METHOD(ignore_sym), A_SYM, 0, true},
    {"getglreadback", KVD_METHOD(kernel_getglreadback), A_CANT, 0, true},
    {"glstatus", KVD_METHOD(kernel_glstatus), A_GIMME, 0, false},
    {"sendproperty", KVD_METHOD(kernel_sendproperty), A_SYM, A_SYM, true},
    {"endprobe", KVD_METHOD(kernel_endprobe), 0, 0, true},
};

// Marks the method as undocumented through an attribute of its entry in the "methods" extra.
void mark_undocumented(void *c, const char *name) {
    auto *methods = (zav_hashtab *)class_extra_lookup((zav_class *)c, gensym("methods"));
    void *entry = nullptr;
    if (!methods || hashtab_lookup(methods, gensym(name), &entry) != ZAV_ERR_NONE || !entry) return;
    object_addattr_parse(entry, "undocumented", _kvd_sym_long, 0, "1");
}

}  // namespace

kvd_err kvd_kernel_init(void) {
    // Start-up can run again after shut-down; the class and the object stay those made first.
    if (!g_kernel_class) {
        void *c = kvd_class_new("kvd_kernel", KVD_METHOD(kernel_new), KVD_METHOD(kernel_free),
                                (long)sizeof(kvd_object_header), A_CANT, 0);
        if (!c) return KVD_ERR_GENERIC;
        for (const Message &m : kMessages) {
            kvd_class_addmethod(c, m.fn, m.name, m.type, m.type2, 0);
            if (m.undocumented) mark_undocumented(c, m.name);
        }
        g_kernel_class = c;
    }
    // The host opens the matrix probe window through this symbol.
    _kvd_sym_matrixprobe_show->s_thing = reinterpret_cast<void *>(zav_kvd_mop_kvd_matrix_showprobe);
    if (!g_kernel) {
        g_kernel = kvd_object_alloc(g_kernel_class);
        if (!g_kernel) object_error(nullptr, "couldn't create kvd kernel object");
    }
    if (g_kernel) {
        gensym("kvd")->s_thing = g_kernel;
        gensym("korvid")->s_thing = g_kernel;
    }
    return kvd_err_from_zav_err(class_register(gensym("nobox"), (zav_class *)g_kernel_class));
}
