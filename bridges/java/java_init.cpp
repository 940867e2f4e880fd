// Bridge start-up: the VM the host publishes, the classes and identifiers every native reads, and
// the registration of the natives. Start-up runs once under a lock and looks up everything before
// it registers any native, so a Java thread that calls a native finds the state complete.
#include <atomic>
#include <mutex>

#include <zav_patcher.h>

#include "bridges/java/java_internal.h"
#include "kvd_error.h"
#include "kvd_object.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"

// Brings the Java bridge up and holds the small helpers that the natives lean on. kvd_java_init
// runs start, which finds or starts the VM, stores it in g_jvm, resolves classes and identifiers
// into the globals below, and then registers the native tables. The order matters because
// attached_env answers null until g_jvm is set. A failure on the way leaves g_started false, so a
// later kvd_java_init tries again from the beginning.
JavaVM *g_jvm = nullptr;
jclass g_kvd_java_kvdobj_clazz = nullptr;
jfieldID g_kvd_java_p_kvdobj_fid = nullptr;
jclass g_atom_clazz = nullptr;
jclass g_string_clazz = nullptr;
jclass g_object_clazz = nullptr;
jmethodID g_newIntAtom_MID = nullptr;
jmethodID g_newFloatAtom_MID = nullptr;
jmethodID g_newStringAtom_MID = nullptr;
jmethodID g_getIntValue_MID = nullptr;
jmethodID g_getFloatValue_MID = nullptr;
jmethodID g_getStringValue_MID = nullptr;
jmethodID g_getAtomType_MID = nullptr;

namespace kvd::java {

namespace {

std::mutex g_start_lock;
std::atomic<bool> g_started{false};

// Each row the macro produces ends in its own comma, so the null row can follow directly;
// register_table counts up to it.
const JNINativeMethod kObjectNatives[] = {KVD_JAVA_KVDOBJ_NATIVES(KVD_JAVA_NATIVE_ROW){nullptr, nullptr, nullptr}};

// Detaches, when its thread ends, a thread that attached_env attached.
struct Detacher {
    bool attached = false;
    ~Detacher() {
        // After the host destroyed the VM there is nothing to detach from.
        if (attached && g_jvm && host_vm() == g_jvm) g_jvm->DetachCurrentThread();
    }
};
// One per thread, so the flag set by attached_env concerns only the thread whose end runs the
// destructor.
thread_local Detacher t_detacher;

// While a hook is null, box_new and box_free fall back to the host's newinstance and freeobject.
kvd_java_box_new_fn g_box_new_hook = nullptr;
kvd_java_box_free_fn g_box_free_hook = nullptr;

// A null class gives a null identifier without touching JNI. A missing method does too, and
// failed() clears the pending exception so that the next lookup may run.
jmethodID static_method(JNIEnv *env, jclass c, const char *name, const char *sig) {
    if (!c) return nullptr;
    jmethodID m = env->GetStaticMethodID(c, name, sig);
    return failed(env) ? nullptr : m;
}

jmethodID method(JNIEnv *env, jclass c, const char *name, const char *sig) {
    if (!c) return nullptr;
    jmethodID m = env->GetMethodID(c, name, sig);
    return failed(env) ? nullptr : m;
}

void lookup_atom(JNIEnv *env) {
    g_atom_clazz = kvd_java_getclassbyname(env, "com/quillbay/zav/Atom");
    g_string_clazz = kvd_java_getclassbyname(env, "java/lang/String");
    g_object_clazz = kvd_java_getclassbyname(env, "java/lang/Object");
    // The three factories share one name and differ only in their signature: int, float or String
    // in, an atom out.
    g_newIntAtom_MID = static_method(env, g_atom_clazz, "newAtom", "(I)" KVD_JAVA_ATOM);
    g_newFloatAtom_MID = static_method(env, g_atom_clazz, "newAtom", "(F)" KVD_JAVA_ATOM);
    g_newStringAtom_MID = static_method(env, g_atom_clazz, "newAtom", "(" KVD_JAVA_STR ")" KVD_JAVA_ATOM);
    g_getIntValue_MID = method(env, g_atom_clazz, "getInt", "()I");
    g_getFloatValue_MID = method(env, g_atom_clazz, "getFloat", "()F");
    g_getStringValue_MID = method(env, g_atom_clazz, "getString", "()" KVD_JAVA_STR);
    g_getAtomType_MID = method(env, g_atom_clazz, "getType", "()I");
}

// The VM, starting the host's through a "zavj" box when none is bound yet.
JavaVM *find_vm() {
    if (JavaVM *vm = host_vm()) return vm;
    zav_atom a;
    atom_setsym(&a, _kvd_sym_java_install_utility);
    // The box is wanted only for its side effect and is freed at once; whether a VM came of it
    // shows in the second host_vm() read.
    if (void *box = box_new(_kvd_sym_zavj, 1, &a)) box_free(box);
    return host_vm();
}

kvd_err start() {
    char jar[512] = "korvid.jar";
    short vol = 0;
    zav_fourcc type = 0;
    // Only the result counts here, as vol and type are not read afterwards. When the jar is not
    // found, start-up ends before a VM is started for it.
    if (locatefile_extended(jar, &vol, &type, nullptr, 0) != 0) return KVD_ERR_GENERIC;
    JavaVM *vm = find_vm();
    if (!vm) {
        kvd_object_error(nullptr, "Korvid Java support: could not find jvm");
        return KVD_ERR_GENERIC;
    }
    g_jvm = vm;
    JNIEnv *env = attached_env();
    if (!env) {
        kvd_object_error(nullptr, "Korvid Java support: could not find jvm");
        return KVD_ERR_GENERIC;
    }
    // Local references made during start-up go when this frame pops; the classes kept in globals
    // are global references and outlive it.
    LocalFrame frame(env);
    g_kvd_java_kvdobj_clazz = kvd_java_getclassbyname(env, "com/quillbay/korvid/KorvidObject");
    if (!g_kvd_java_kvdobj_clazz) {
        kvd_object_error(nullptr, "could not find korvid.jar");
        return KVD_ERR_GENERIC;
    }
    g_kvd_java_p_kvdobj_fid = env->GetFieldID(g_kvd_java_kvdobj_clazz, "_p_obj", "J");
    // With a null field identifier raw_peer answers null, so live_peer treats every object as
    // having no peer.
    if (failed(env)) g_kvd_java_p_kvdobj_fid = nullptr;
    lookup_atom(env);
    matrix_lookup(env);
    listener_lookup(env);

    kvd_java_kvdobj_register_natives(env, g_kvd_java_kvdobj_clazz);
    matrix_register(env);
    listener_register(env);
    if (g_kvd_java_kvdmatrix_clazz) {
        post("Korvid Java support installed");
    } else {
        kvd_object_error(nullptr, "could not install Korvid Java support.");
        kvd_object_post(nullptr, "check to make sure korvid.jar is in the zavj classpath");
    }
    // Stored last, because kvd_java_init reads the flag without the lock: a thread that sees true
    // also sees every global written before it.
    g_started.store(true);
    return KVD_ERR_NONE;
}

}  // namespace

JavaVM *host_vm() { return static_cast<JavaVM *>(_kvd_sym_java_vm_binding->s_thing); }

JNIEnv *attached_env() {
    if (!g_jvm) return nullptr;
    JNIEnv *env = nullptr;
    // A thread that already has an environment returns here with its flag untouched, so the
    // Detacher leaves it attached.
    if (g_jvm->GetEnv(reinterpret_cast<void **>(&env), kJniVersion) == JNI_OK) return env;
    // A daemon thread does not make DestroyJavaVM wait for it to end.
    if (g_jvm->AttachCurrentThreadAsDaemon(reinterpret_cast<void **>(&env), nullptr) != JNI_OK)
        return nullptr;
    t_detacher.attached = true;
    return env;
}

void throw_oom(JNIEnv *env) {
    // An exception already pending is kept, since FindClass and ThrowNew must not be called over
    // it.
    if (env->ExceptionCheck()) return;
    jclass c = env->FindClass("java/lang/OutOfMemoryError");
    if (c) env->ThrowNew(c, "Korvid: out of memory");
}

void register_table(JNIEnv *env, jclass clazz, const JNINativeMethod *table) {
    if (!clazz) return;
    jint n = 0;
    while (table[n].name) n++;
    env->RegisterNatives(clazz, table, n);
    // Clears what RegisterNatives may raise, such as NoSuchMethodError for a row the class does
    // not declare, so the caller can go on with JNI calls.
    failed(env);
}

void *live_peer(JNIEnv *env, jobject o) {
    void *p = raw_peer(env, o);
    return p && object_valid(p) ? p : nullptr;
}

void *as_matrix(void *o) {
    // Validity is tested before the class name is asked for, so a stale pointer never reaches
    // object_classname.
    return o && object_valid(o) && object_classname(o) == _kvd_sym_kvd_matrix ? o : nullptr;
}

void *peer_matrix(void *peer) {
    if (!peer) return nullptr;
    return as_matrix(kvd_object_method(peer, _kvd_sym_getmatrix));
}

void *box_new(zav_symbol *name, long argc, zav_atom *argv) {
    if (g_box_new_hook) return g_box_new_hook(name, argc, argv);
    return newinstance(name, argc, argv);
}

// The hook is looked up at the time of freeing, so changing hooks while a box is alive sends that
// box to the new release function.
void box_free(void *box) {
    if (g_box_free_hook) g_box_free_hook(box);
    else freeobject(box);
}

void free_object(void *o) { freeobject(o); }

}  // namespace kvd::java

using namespace kvd::java;

extern "C" {

kvd_err kvd_java_init(void) {
    if (g_started.load() || _cfm_in_ub) return KVD_ERR_NONE;
    std::lock_guard g(g_start_lock);
    // Two threads may both pass the first test; the second then waits for the lock, finds the flag
    // set and does not start again.
    if (g_started.load()) return KVD_ERR_NONE;
    return start();
}

// Answers a global reference that the caller owns, or null after reporting the failure. No
// exception is left pending either way, and one pending on entry is dropped.
jclass kvd_java_getclassbyname(JNIEnv *env, const char *name) {
    if (!env || !name) return nullptr;
    LocalFrame frame(env);
    env->ExceptionClear();
    jclass c = env->FindClass(name);
    if (env->ExceptionCheck() || !c) {
        env->ExceptionDescribe();
        env->ExceptionClear();
        kvd_object_error(nullptr, "Could not load class '%s'", name);
        return nullptr;
    }
    // The local reference from FindClass dies with the frame, so only a global one can be returned
    // and used from other threads.
    jclass global = static_cast<jclass>(env->NewGlobalRef(c));
    if (!global) {
        failed(env);
        kvd_object_error(nullptr, "Out of memory creating global ref for class '%s'", name);
    }
    return global;
}

long checkException(JNIEnv *env) {
    if (!env->ExceptionCheck()) return 0;
    env->ExceptionDescribe();
    env->ExceptionClear();
    return 1;
}

void *get_kvd_java_kvdobj(JNIEnv *env, jobject obj) { return live_peer(env, obj); }

void kvd_java_kvdobj_register_natives(JNIEnv *env, jclass clazz) { register_table(env, clazz, kObjectNatives); }

void kvd_java_set_box_hooks(kvd_java_box_new_fn make, kvd_java_box_free_fn release) {
    g_box_new_hook = make;
    g_box_free_hook = release;
}

}  // extern "C"
