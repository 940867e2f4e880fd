// The natives of KorvidMatrix: start-up and registration.
#include "bridges/java/java_internal.h"

jclass g_kvd_java_kvdmatrix_clazz = nullptr;

namespace kvd::java {

void matrix_lookup(JNIEnv *env) {
    LocalFrame frame(env);
    g_kvd_java_kvdmatrix_clazz = kvd_java_getclassbyname(env, "com/quillbay/korvid/KorvidMatrix");
    failed(env);
}

void matrix_register(JNIEnv *) {}

}  // namespace kvd::java

using namespace kvd::java;

extern "C" {

kvd_err kvd_java_kvdmatrix_init(void) {
    JNIEnv *env = attached_env();
    if (!env) return KVD_ERR_NONE;
    matrix_lookup(env);
    matrix_register(env);
    return KVD_ERR_NONE;
}

void kvd_java_kvdmatrix_register_natives(JNIEnv *, jclass) {}

}  // extern "C"
