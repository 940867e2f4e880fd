// The natives of KorvidListener: start-up and registration.
#include "bridges/java/java_internal.h"

jclass g_kvd_java_kvdlistener_clazz = nullptr;
jmethodID g_kvd_java_kvdlistener_notify_MID = nullptr;
jclass g_kvd_java_kvdevent_clazz = nullptr;
jmethodID g_kvd_java_kvdevent_constructor = nullptr;

namespace kvd::java {

void listener_lookup(JNIEnv *env) {
    LocalFrame frame(env);
    g_kvd_java_kvdlistener_clazz = kvd_java_getclassbyname(env, "com/quillbay/korvid/KorvidListener");
    failed(env);
}

void listener_register(JNIEnv *) {}

}  // namespace kvd::java

using namespace kvd::java;

extern "C" {

kvd_err kvd_java_kvdlistener_init(void) {
    JNIEnv *env = attached_env();
    if (!env) return KVD_ERR_NONE;
    listener_lookup(env);
    listener_register(env);
    return KVD_ERR_NONE;
}

void kvd_java_kvdlistener_register_natives(JNIEnv *, jclass) {}

}  // extern "C"
