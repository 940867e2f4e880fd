// The global settings object, bound to "kvd" and "korvid" so that configuration messages reach
// it. For now it keeps the Java request and the memory registry level and accepts the other
// settings messages without acting on them.
#include "kvd_kernel.h"

#include "kvd_error.h"
#include "kvd_java.h"
#include "kvd_memory.h"
#include "kvd_object.h"
#include "kvd_startup.h"

namespace {

void *g_kernel_class = nullptr;

void *kernel_new() { return kvd_object_alloc(g_kernel_class); }
void *kernel_free(void *) { return nullptr; }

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

void *ignore_none(void *) { return nullptr; }
void *ignore_long(void *, long) { return nullptr; }
void *ignore_sym(void *, zav_symbol *) { return nullptr; }
void *ignore_sym2(void *, zav_symbol *, zav_symbol *) { return nullptr; }
void *ignore_list(void *, zav_symbol *, long, zav_atom *) { return nullptr; }

struct Message {
    const char *name;
    zav_method fn;
    long t1, t2;
};

const Message kMessages[] = {
    {"about", KVD_METHOD(ignore_none), 0, 0},
    {"altivec", KVD_METHOD(ignore_long), A_LONG, 0},
    {"menubar", KVD_METHOD(ignore_long), A_LONG, 0},
    {"pollthrottle", KVD_METHOD(ignore_long), A_LONG, 0},
    {"queuethrottle", KVD_METHOD(ignore_long), A_LONG, 0},
    {"launch_browser", KVD_METHOD(ignore_list), A_GIMME, 0},
    {"html_ref", KVD_METHOD(ignore_list), A_GIMME, 0},
    {"cursor", KVD_METHOD(ignore_long), A_LONG, 0},
    {"glerrorcheck", KVD_METHOD(ignore_long), A_LONG, 0},
    {"glattribpush", KVD_METHOD(ignore_long), A_LONG, 0},
    {"postversion", KVD_METHOD(ignore_none), 0, 0},
    {"nosplash", KVD_METHOD(ignore_long), A_LONG, 0},
    {"parallel", KVD_METHOD(ignore_long), A_LONG, 0},
    {"parallelthreads", KVD_METHOD(ignore_long), A_LONG, 0},
    {"parallelthreshold", KVD_METHOD(ignore_long), A_LONG, 0},
    {"paralleldebug", KVD_METHOD(ignore_long), A_LONG, 0},
    {"java", KVD_METHOD(kernel_java), A_LONG, 0},
    {"javainit", KVD_METHOD(kernel_javainit), 0, 0},
    {"memdebug", KVD_METHOD(kernel_memdebug), A_LONG, 0},
    {"glreadback", KVD_METHOD(ignore_sym), A_SYM, 0},
    {"glstatus", KVD_METHOD(ignore_list), A_GIMME, 0},
    {"sendproperty", KVD_METHOD(ignore_sym2), A_SYM, A_SYM},
    {"endprobe", KVD_METHOD(ignore_none), 0, 0},
};

}  // namespace

kvd_err kvd_kernel_init(void) {
    void *c = kvd_class_new("kvd_kernel", KVD_METHOD(kernel_new), KVD_METHOD(kernel_free),
                            (long)sizeof(kvd_object_header), A_CANT, 0);
    if (!c) return KVD_ERR_GENERIC;
    g_kernel_class = c;
    for (const Message &m : kMessages) kvd_class_addmethod(c, m.fn, m.name, m.t1, m.t2, 0);
    void *o = kvd_object_alloc(c);
    if (!o) {
        object_error(nullptr, "couldn't create kvd kernel object");
    } else {
        gensym("kvd")->s_thing = o;
        gensym("korvid")->s_thing = o;
    }
    return kvd_err_from_zav_err(class_register(gensym("nobox"), (zav_class *)c));
}
