// What the Java bridge's test programs share: starting the library and the bridge with the test
// jars, the calling thread's JNI environment, and small JNI helpers.
#ifndef KVD_TEST_JAVA_SUPPORT_H
#define KVD_TEST_JAVA_SUPPORT_H

#include <jni.h>
#include <zav.h>
#include <zav_java.h>

#include <string>

#include "kvd_java.h"
#include "kvd_startup.h"

namespace javatest {

inline const std::string kJavaDir = KVD_JAVA_DIR;

// Library start-up, with korvid.jar found in `jars` and the class path and options given.
inline void configure(const std::string &jars, const std::string &classpath, const char *options = "-Xcheck:jni") {
    initialize();
    zav_searchpath_set(jars.c_str());
    zav_java_set_classpath(classpath.c_str());
    zav_java_set_options(options);
}

// The usual set-up: the real jar and the test classes on the class path.
inline void configure_default(const char *options = "-Xcheck:jni") {
    configure(kJavaDir, kJavaDir + "/korvid.jar:" + kJavaDir + "/korvid_tests.jar", options);
}

// The calling thread's environment (the thread that started the VM is attached).
inline JNIEnv *env() {
    auto *vm = static_cast<JavaVM *>(zav_java_vm());
    JNIEnv *e = nullptr;
    if (!vm) return nullptr;
    if (vm->GetEnv(reinterpret_cast<void **>(&e), JNI_VERSION_1_8) != JNI_OK)
        vm->AttachCurrentThread(reinterpret_cast<void **>(&e), nullptr);
    return e;
}

// Describes and clears a pending exception; true when there was one.
inline bool pending(JNIEnv *e) {
    if (!e->ExceptionCheck()) return false;
    e->ExceptionDescribe();
    e->ExceptionClear();
    return true;
}

// A Java string of UTF-8 text built from its UTF-16 units, independent of the bridge.
inline jstring utf16(JNIEnv *e, const std::u16string &s) {
    return e->NewString(reinterpret_cast<const jchar *>(s.data()), jsize(s.size()));
}

inline std::u16string units_of(JNIEnv *e, jstring s) {
    jsize n = e->GetStringLength(s);
    std::u16string out(size_t(n), u'\0');
    e->GetStringRegion(s, 0, n, reinterpret_cast<jchar *>(out.data()));
    return out;
}

}  // namespace javatest

#endif
