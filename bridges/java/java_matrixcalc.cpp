// KorvidObject.matrixcalc: input and output lists of matrices named by Java matrices, registered
// names or arrays of them, handed to the peer's "matrix_calc". The lists hold matrices only and
// are chucked afterwards; the matrices belong to whoever made them.
#include <atomic>
#include <string>

#include "bridges/java/java_internal.h"
#include "kvd_error.h"
#include "kvd_linklist.h"
#include "kvd_object.h"
#include "kvd_symbols.h"

namespace kvd::java {

namespace {

std::atomic<jmethodID> g_getname_mid{nullptr};

// The dotted class name of o; false for a null object or a failed call.
bool class_name(JNIEnv *env, jobject o, std::string &out) {
    out.clear();
    if (!o) return false;
    Local<jclass> cls(env, env->GetObjectClass(o));
    if (failed(env) || !cls) return false;
    jmethodID getname = g_getname_mid.load();
    if (!getname) {
        // Class objects are all of java.lang.Class, which is never unloaded: its identifier keeps.
        Local<jclass> meta(env, env->GetObjectClass(cls.get()));
        if (failed(env) || !meta) return false;
        getname = env->GetMethodID(meta.get(), "getName", "()Ljava/lang/String;");
        if (failed(env) || !getname) return false;
        g_getname_mid.store(getname);
    }
    Local<jstring> name(env, static_cast<jstring>(env->CallObjectMethod(cls.get(), getname)));
    if (failed(env) || !name) return false;
    Text text(env, name.get());
    if (!text.ok()) return false;
    out.assign(text.c_str(), size_t(text.size()));
    return true;
}

// What a registered name stands for in a calculation: a matrix, or a named matrix's matrix.
void *registered_matrix(void *o) {
    if (void *m = as_matrix(o)) return m;
    if (o && object_valid(o) && object_classname(o) == _kvd_sym_kvd_matrix_wrapper) return peer_matrix(o);
    return nullptr;
}

void append_matrix(JNIEnv *env, void *list, jobject o) {
    std::string name;
    if (!class_name(env, o, name)) return;
    if (void *m = kvd_matrix_from_jobject_with_classname(env, o, name.c_str())) kvd_linklist_append(static_cast<kvd_linklist *>(list), m);
}

}  // namespace

}  // namespace kvd::java

using namespace kvd::java;

extern "C" {

long jobject_getclassname(JNIEnv *env, jobject o, char *buffer, long size) {
    if (buffer && size > 0) buffer[0] = 0;
    std::string name;
    if (!class_name(env, o, name)) return -1;
    if (buffer && size > 0) {
        size_t n = name.size() < size_t(size - 1) ? name.size() : size_t(size - 1);
        std::memcpy(buffer, name.data(), n);
        buffer[n] = 0;
    }
    return long(name.size());
}

void *kvd_matrix_from_jobject_with_classname(JNIEnv *env, jobject o, const char *classname) {
    if (!o || !classname) return nullptr;
    if (!std::strcmp(classname, "java.lang.String")) {
        zav_symbol *s = name_symbol(env, static_cast<jstring>(o));
        return s ? registered_matrix(kvd_object_findregistered(s)) : nullptr;
    }
    if (!std::strcmp(classname, "com.quillbay.korvid.KorvidMatrix") ||
        !std::strcmp(classname, "com.quillbay.korvid.KorvidObject"))
        return peer_matrix(live_peer(env, o));
    kvd_object_error(nullptr, "zavj: KorvidObject.matrixcalc() argument is not String, or KorvidMatrix: %s",
                     classname);
    return nullptr;
}

void *kvd_matrix_from_jobject(JNIEnv *env, jobject o) {
    std::string name;
    if (!class_name(env, o, name)) return nullptr;
    return kvd_matrix_from_jobject_with_classname(env, o, name.c_str());
}

void *matrixcalc_build_io_list(JNIEnv *env, jobject arg) {
    kvd_linklist *list = kvd_linklist_new();
    if (!list || !arg) return list;
    std::string name;
    if (!class_name(env, arg, name)) return list;
    if (name[0] != '[') {
        append_matrix(env, list, arg);
        return list;
    }
    // Primitive arrays ("[I") have two characters; anything of five or more holds objects.
    if (name.size() < 5) return list;
    auto array = static_cast<jobjectArray>(arg);
    jsize n = env->GetArrayLength(array);
    if (failed(env)) return list;
    for (jsize i = 0; i < n; i++) {
        Local<jobject> element(env, env->GetObjectArrayElement(array, i));
        if (failed(env)) break;
        if (element) append_matrix(env, list, element.get());
    }
    return list;
}

jboolean JNICALL kvd_java_kvdobj_matrixcalc(JNIEnv *env, jobject self, jobject inputs, jobject outputs) {
    void *peer = live_peer(env, self);
    if (!peer) return JNI_FALSE;
    void *in = matrixcalc_build_io_list(env, inputs);
    void *out = matrixcalc_build_io_list(env, outputs);
    zav_symbol *cls = object_classname(peer);
    kvd_err err = KVD_ERR_GENERIC;
    if (zgetfn(peer, _kvd_sym_matrix_calc))
        err = kvd_err(intptr_t(kvd_object_method(peer, _kvd_sym_matrix_calc, in, out)));
    if (err != KVD_ERR_NONE)
        kvd_object_error(nullptr, "%ld calling matrixcalc on %s", long(err), cls->s_name);
    if (in) kvd_linklist_chuck(static_cast<kvd_linklist *>(in));
    if (out) kvd_linklist_chuck(static_cast<kvd_linklist *>(out));
    return err == KVD_ERR_NONE ? JNI_TRUE : JNI_FALSE;
}

}  // extern "C"
