// What the Java benchmarks share: the library and the bridge started with a VM without
// -Xcheck:jni (it multiplies the cost of array access), and the empty natives of the floor class.
#ifndef KVD_BENCH_JAVA_BENCH_H
#define KVD_BENCH_JAVA_BENCH_H

#include <jni.h>
#include <zav.h>
#include <zav_java.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kvd_java.h"
#include "kvd_startup.h"

namespace kvdbench {

inline JNIEnv *java_env() {
    static JNIEnv *env = [] {
        initialize();
        std::string dir = KVD_JAVA_DIR;
        zav_searchpath_set(dir.c_str());
        zav_java_set_classpath((dir + "/korvid.jar:" + dir + "/korvid_bench.jar").c_str());
        zav_java_set_options("");
        if (kvd_java_init() != KVD_ERR_NONE) {
            std::fprintf(stderr, "the Java bridge did not start\n");
            std::exit(1);
        }
        JNIEnv *e = nullptr;
        static_cast<JavaVM *>(zav_java_vm())->GetEnv(reinterpret_cast<void **>(&e), JNI_VERSION_1_8);
        // Bring the young generation to its steady size first, so that the first benchmark of a
        // run does not pay for the heap growing under it.
        for (int i = 0; i < 2000000; i++) e->DeleteLocalRef(e->NewStringUTF("warming the heap up"));
        return e;
    }();
    return env;
}

// A global reference to a new object of a class with a constructor without arguments.
inline jobject new_global(JNIEnv *e, const char *cls, const char *sig = "()V", ...) {
    jclass c = e->FindClass(cls);
    va_list ap;
    va_start(ap, sig);
    jobject o = e->NewObjectV(c, e->GetMethodID(c, "<init>", sig), ap);
    va_end(ap);
    jobject g = e->NewGlobalRef(o);
    e->DeleteLocalRef(o);
    e->DeleteLocalRef(c);
    return g;
}

// The floor: com.quillbay.korvid.bench.Floor with its natives doing nothing.
inline jobject floor_object(JNIEnv *e) {
    struct Empty {
        static jobject send(JNIEnv *, jobject, jstring, jfloat) { return nullptr; }
        static jobject getcell(JNIEnv *, jobject, jintArray) { return nullptr; }
        static jobject getcell3d(JNIEnv *, jobject, jint, jint, jint) { return nullptr; }
        static void setcell(JNIEnv *, jobject, jintArray, jfloatArray) {}
    };
    static const JNINativeMethod table[] = {
        {const_cast<char *>("send"), const_cast<char *>("(Ljava/lang/String;F)[Lcom/quillbay/zav/Atom;"),
         reinterpret_cast<void *>(&Empty::send)},
        {const_cast<char *>("getcellFloat"), const_cast<char *>("([I)[F"), reinterpret_cast<void *>(&Empty::getcell)},
        {const_cast<char *>("getcell3dInt"), const_cast<char *>("(III)[I"), reinterpret_cast<void *>(&Empty::getcell3d)},
        {const_cast<char *>("setcell"), const_cast<char *>("([I[F)V"), reinterpret_cast<void *>(&Empty::setcell)},
    };
    jclass c = e->FindClass("com/quillbay/korvid/bench/Floor");
    e->RegisterNatives(c, table, 4);
    e->DeleteLocalRef(c);
    return new_global(e, "com/quillbay/korvid/bench/Floor");
}

}  // namespace kvdbench

#endif
