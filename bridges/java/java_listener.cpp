// The natives of KorvidListener: a library listener (kvd_listener) whose callback hands each
// notification of its subject to the Java listener's notify, on whatever thread notifies. That
// thread is attached to the VM for the call when it is not yet (and detached when it ends), and the
// callback never returns with an exception pending.
#include "bridges/java/java_internal.h"
#include "kvd_attr.h"
#include "kvd_object.h"
#include "kvd_symbols.h"

jclass g_kvd_java_kvdlistener_clazz = nullptr;
jmethodID g_kvd_java_kvdlistener_notify_MID = nullptr;
jclass g_kvd_java_kvdevent_clazz = nullptr;
jmethodID g_kvd_java_kvdevent_constructor = nullptr;

namespace kvd::java {

namespace {

const JNINativeMethod kListenerNatives[] = {KVD_JAVA_KVDLISTENER_NATIVES(KVD_JAVA_NATIVE_ROW){nullptr, nullptr, nullptr}};

jstring string_of(JNIEnv *env, zav_symbol *s) { return s ? kvd_java_newstring(env, s->s_name) : nullptr; }

}  // namespace

void listener_lookup(JNIEnv *env) {
    LocalFrame frame(env);
    g_kvd_java_kvdlistener_clazz = kvd_java_getclassbyname(env, "com/quillbay/korvid/KorvidListener");
    if (g_kvd_java_kvdlistener_clazz) {
        g_kvd_java_kvdlistener_notify_MID =
            env->GetMethodID(g_kvd_java_kvdlistener_clazz, "notify", "(Lcom/quillbay/korvid/KorvidEvent;)V");
        if (failed(env)) g_kvd_java_kvdlistener_notify_MID = nullptr;
    }
    g_kvd_java_kvdevent_clazz = kvd_java_getclassbyname(env, "com/quillbay/korvid/KorvidEvent");
    if (g_kvd_java_kvdevent_clazz) {
        g_kvd_java_kvdevent_constructor = env->GetMethodID(
            g_kvd_java_kvdevent_clazz, "<init>", "(" KVD_JAVA_STR KVD_JAVA_STR "[" KVD_JAVA_ATOM ")V");
        if (failed(env)) g_kvd_java_kvdevent_constructor = nullptr;
    }
}

void listener_register(JNIEnv *env) { kvd_java_kvdlistener_register_natives(env, g_kvd_java_kvdlistener_clazz); }

}  // namespace kvd::java

using namespace kvd::java;

extern "C" {

kvd_err kvd_java_kvdlistener_init(void) { return start_family(listener_lookup, listener_register); }

void kvd_java_kvdlistener_register_natives(JNIEnv *env, jclass clazz) {
    register_table(env, clazz, kListenerNatives);
}

void JNICALL kvd_java_kvdlistener_attach(JNIEnv *env, jobject self, jstring subject) {
    void *peer = live_peer(env, self);
    if (!peer) return;
    zav_symbol *name = subject ? name_symbol(env, subject) : _kvd_sym_nothing;
    if (!name) return;
    if (!kvd_object_method(peer, _kvd_sym_getcbdata)) {
        jobject global = env->NewGlobalRef(self);
        if (!global) {
            failed(env);
            return;
        }
        kvd_object_method(peer, _kvd_sym_setcallback, &kvd_java_kvdlistener_callback);
        kvd_object_method(peer, _kvd_sym_setcleanup, &kvd_java_kvdlistener_cleanup);
        kvd_object_method(peer, _kvd_sym_setcbdata, global);
    }
    kvd_attr_setsym(peer, _kvd_sym_subjectname, name);
}

void kvd_java_kvdlistener_callback(void *data, zav_symbol *subject, zav_symbol *msg, long argc, zav_atom *argv) {
    if (!data || !g_kvd_java_kvdevent_clazz || !g_kvd_java_kvdevent_constructor || !g_kvd_java_kvdlistener_notify_MID)
        return;
    JNIEnv *env = attached_env();
    if (!env) return;
    LocalFrame frame(env);
    if (!frame.ok()) return;
    jstring s = string_of(env, subject);
    jstring m = string_of(env, msg);
    jobjectArray args = kvd_java_newatomarray(env, argc, argv);
    if (!failed(env) && args) {
        jvalue values[3];
        values[0].l = s;
        values[1].l = m;
        values[2].l = args;
        jobject event = env->NewObjectA(g_kvd_java_kvdevent_clazz, g_kvd_java_kvdevent_constructor, values);
        if (!failed(env) && event) {
            env->CallVoidMethod(static_cast<jobject>(data), g_kvd_java_kvdlistener_notify_MID, event);
        }
    }
    failed(env);  // whatever Java threw ends here
}

void kvd_java_kvdlistener_cleanup(void *data) {
    if (!data) return;
    // The reference the library listener was given goes, whatever the Java object holds by now.
    if (JNIEnv *env = attached_env()) env->DeleteGlobalRef(static_cast<jobject>(data));
}

}  // extern "C"
