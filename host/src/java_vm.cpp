// The host's Java VM and its box class "zavj". The VM library is loaded with dlopen on first use,
// so nothing links libjvm: a process that never makes a "zavj" box never loads it.
//
// Locking: `g_vm_lock` guards the settings and the start; the VM pointer is an atomic read without
// it. Threads this file attaches are daemons and are detached when they end, because a thread that
// ends attached makes DestroyJavaVM wait for ever.
#include <zav.h>
#include <zav_java.h>

#include <jni.h>

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#ifndef ZAV_JAVA_VM_LIBRARY
#define ZAV_JAVA_VM_LIBRARY "libjvm.so"
#endif
#ifndef ZAV_JAVA_HOST_JAR
#define ZAV_JAVA_HOST_JAR "zav.jar"
#endif
#ifndef ZAV_JAVA_LIBRARY_PATH
#define ZAV_JAVA_LIBRARY_PATH "."
#endif

namespace {

struct Settings {
    std::string vm_library = ZAV_JAVA_VM_LIBRARY;
    std::string library_path = ZAV_JAVA_LIBRARY_PATH;
    std::string classpath;
    std::string options;
};

std::mutex g_vm_lock;
Settings g_settings;
std::atomic<JavaVM *> g_vm{nullptr};

zav_symbol *vm_symbol() { return gensym("_#ZAV_JAVA_VM#_"); }

// Detaches, when the thread ends, a thread that this file attached.
struct Detacher {
    bool attached = false;
    ~Detacher() {
        JavaVM *vm = g_vm.load();
        if (attached && vm) vm->DetachCurrentThread();
    }
};
thread_local Detacher t_detacher;

JNIEnv *current_env() {
    JavaVM *vm = g_vm.load();
    if (!vm) return nullptr;
    JNIEnv *env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_8) == JNI_OK) return env;
    if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void **>(&env), nullptr) != JNI_OK)
        return nullptr;
    t_detacher.attached = true;
    return env;
}

void destroy_vm(void *) {
    JavaVM *vm = g_vm.exchange(nullptr);
    if (!vm) return;
    vm_symbol()->s_thing = nullptr;
    vm->DestroyJavaVM();
}

std::vector<std::string> vm_options(const Settings &s) {
    std::vector<std::string> out;
    std::string cp = "-Djava.class.path=" ZAV_JAVA_HOST_JAR;
    if (!s.classpath.empty()) cp += ":" + s.classpath;
    out.push_back(cp);
    out.push_back("-Djava.library.path=" + s.library_path);
    std::istringstream words(s.options);
    for (std::string w; words >> w;) out.push_back(w);
    return out;
}

using create_vm_fn = jint (*)(JavaVM **, void **, void *);

// Starts the VM once; a failed start posts an error and may be tried again.
bool start_vm() {
    std::lock_guard g(g_vm_lock);
    if (g_vm.load()) return true;
    void *lib = dlopen(g_settings.vm_library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        object_error(nullptr, "zavj: could not load the Java VM library %s",
                     g_settings.vm_library.c_str());
        return false;
    }
    auto create = reinterpret_cast<create_vm_fn>(dlsym(lib, "JNI_CreateJavaVM"));
    if (!create) {
        object_error(nullptr, "zavj: %s is not a Java VM library", g_settings.vm_library.c_str());
        dlclose(lib);
        return false;
    }
    std::vector<std::string> texts = vm_options(g_settings);
    std::vector<JavaVMOption> opts(texts.size());
    for (size_t i = 0; i < texts.size(); i++) opts[i] = {texts[i].data(), nullptr};
    JavaVMInitArgs args{JNI_VERSION_1_8, jint(opts.size()), opts.data(), JNI_FALSE};
    JavaVM *vm = nullptr;
    JNIEnv *env = nullptr;
    jint r = create(&vm, reinterpret_cast<void **>(&env), &args);
    if (r != JNI_OK || !vm) {
        object_error(nullptr, "zavj: could not start the Java VM (%d)", int(r));
        return false;  // the library stays loaded: a VM that failed once cannot be made again
    }
    g_vm.store(vm);
    vm_symbol()->s_thing = vm;
    quittask_install(reinterpret_cast<zav_method>(reinterpret_cast<void (*)()>(destroy_vm)), nullptr);
    return true;
}

struct Zavj {
    zav_object ob;
    jobject instance;  // global reference
};

std::string slashed(const char *dotted) {
    std::string s = dotted;
    for (char &c : s)
        if (c == '.') c = '/';
    return s;
}

// Loads the class and makes its object; null (after clearing any exception) on failure.
jobject instantiate(JNIEnv *env, const char *dotted) {
    std::string name = slashed(dotted);
    jclass c = env->FindClass(name.c_str());
    if (env->ExceptionCheck() || !c) {
        env->ExceptionClear();
        object_error(nullptr, "zavj: could not load class %s", dotted);
        return nullptr;
    }
    jmethodID ctor = env->GetMethodID(c, "<init>", "()V");
    jobject o = nullptr;
    if (!env->ExceptionCheck() && ctor) o = env->NewObject(c, ctor);
    if (env->ExceptionCheck() || !o) {
        env->ExceptionClear();
        env->DeleteLocalRef(c);
        object_error(nullptr, "zavj: could not make an instance of %s", dotted);
        return nullptr;
    }
    jobject global = env->NewGlobalRef(o);
    env->DeleteLocalRef(o);
    env->DeleteLocalRef(c);
    return global;
}

void *zavj_new(zav_symbol *, long argc, zav_atom *argv) {
    zav_symbol *cls = argc > 0 && argv ? atom_getsym(argv) : nullptr;
    if (!cls || !*cls->s_name) {
        object_error(nullptr, "zavj: needs a Java class name");
        return nullptr;
    }
    if (!start_vm()) return nullptr;
    JNIEnv *env = current_env();
    if (!env) {
        object_error(nullptr, "zavj: could not attach to the Java VM");
        return nullptr;
    }
    jobject instance = instantiate(env, cls->s_name);
    if (!instance) return nullptr;
    static zav_class *c = class_findbyname(gensym("box"), gensym("zavj"));
    auto *x = static_cast<Zavj *>(object_alloc(c));
    if (!x) {
        env->DeleteGlobalRef(instance);
        return nullptr;
    }
    x->instance = instance;
    return x;
}

void zavj_free(Zavj *x) {
    if (!x->instance) return;
    if (JNIEnv *env = current_env()) env->DeleteGlobalRef(x->instance);
    x->instance = nullptr;
}

__attribute__((constructor)) void register_zavj() {
    zav_class *c = class_new("zavj", reinterpret_cast<zav_method>(reinterpret_cast<void (*)()>(zavj_new)),
                             reinterpret_cast<zav_method>(reinterpret_cast<void (*)()>(zavj_free)),
                             long(sizeof(Zavj)), nullptr, A_GIMME, 0);
    if (c) class_register(gensym("box"), c);
}

void set_text(std::string &field, const char *text, const char *fallback) {
    std::lock_guard g(g_vm_lock);
    field = text ? text : fallback;
}

}  // namespace

extern "C" {

void zav_java_set_vm_library(const char *path) { set_text(g_settings.vm_library, path, ZAV_JAVA_VM_LIBRARY); }
void zav_java_set_library_path(const char *folders) {
    set_text(g_settings.library_path, folders, ZAV_JAVA_LIBRARY_PATH);
}
void zav_java_set_classpath(const char *paths) { set_text(g_settings.classpath, paths, ""); }
void zav_java_set_options(const char *options) { set_text(g_settings.options, options, ""); }
void *zav_java_vm(void) { return g_vm.load(); }

}  // extern "C"
