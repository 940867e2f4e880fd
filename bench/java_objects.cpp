// Names and texts cross on every Java call into the library. The bridge's converter pair, on a
// 16-byte name and a 334-byte text both ways, against JNI's own modified-UTF-8 calls on the same
// text; and send(String, float) into a library method that does nothing, against an empty
// registered native of the same signature (the JNI floor).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/java_bench.h"
#include "kvd_object.h"

namespace {

const std::string kName = "kvd_matrix_cells";  // 16 bytes
const std::string kText = [] {
    std::string t;
    while (t.size() < 334) t += "the quick brown fox jumps over the lazy dog ";
    return t.substr(0, 334);
}();

const std::string &text_of(const benchmark::State &state) { return state.range(0) ? kText : kName; }

void ToJava_Bridge(benchmark::State &state) {
    JNIEnv *e = kvdbench::java_env();
    const char *t = text_of(state).c_str();
    for (auto _ : state) {
        jstring s = kvd_java_newstring(e, t);
        benchmark::DoNotOptimize(s);
        e->DeleteLocalRef(s);
    }
}
void ToJava_NewStringUTF(benchmark::State &state) {
    JNIEnv *e = kvdbench::java_env();
    const char *t = text_of(state).c_str();
    for (auto _ : state) {
        jstring s = e->NewStringUTF(t);
        benchmark::DoNotOptimize(s);
        e->DeleteLocalRef(s);
    }
}

void FromJava_Bridge(benchmark::State &state) {
    JNIEnv *e = kvdbench::java_env();
    jstring s = e->NewStringUTF(text_of(state).c_str());
    char buf[1100];
    for (auto _ : state) {
        benchmark::DoNotOptimize(kvd_java_getstringtext(e, s, buf, sizeof buf));
        benchmark::ClobberMemory();
    }
    e->DeleteLocalRef(s);
}
void FromJava_GetStringUTFRegion(benchmark::State &state) {
    JNIEnv *e = kvdbench::java_env();
    jstring s = e->NewStringUTF(text_of(state).c_str());
    char buf[1100];
    for (auto _ : state) {
        jsize n = e->GetStringLength(s);
        e->GetStringUTFRegion(s, 0, n, buf);
        benchmark::DoNotOptimize(buf[0]);
        benchmark::ClobberMemory();
    }
    e->DeleteLocalRef(s);
}

// Each pair runs side by side, the baseline first.
BENCHMARK(ToJava_NewStringUTF)->Arg(0);
BENCHMARK(ToJava_Bridge)->Arg(0);
BENCHMARK(ToJava_NewStringUTF)->Arg(1);
BENCHMARK(ToJava_Bridge)->Arg(1);
BENCHMARK(FromJava_GetStringUTFRegion)->Arg(0);
BENCHMARK(FromJava_Bridge)->Arg(0);
BENCHMARK(FromJava_GetStringUTFRegion)->Arg(1);
BENCHMARK(FromJava_Bridge)->Arg(1);

// A library class with one method that does nothing and answers nothing.
kvd_err nop(void *, zav_symbol *, long, zav_atom *, zav_atom *) { return 0; }
void *nop_new(zav_symbol *, long, zav_atom *);
void *g_nop_class = [] {
    initialize();
    void *c = kvd_class_new("kvd_java_bench_nop", KVD_METHOD(nop_new), nullptr, long(sizeof(zav_object)), A_GIMME, 0);
    kvd_class_addmethod(c, KVD_METHOD(nop), "nop", A_GIMMEBACK, 0);
    kvd_class_register(c);
    return c;
}();
void *nop_new(zav_symbol *, long, zav_atom *) { return kvd_object_alloc(g_nop_class); }

const char *const kSend = "(Ljava/lang/String;F)[Lcom/quillbay/zav/Atom;";

void Send_Bridge(benchmark::State &state) {
    JNIEnv *e = kvdbench::java_env();
    jstring name = e->NewStringUTF("kvd.java.bench.nop");
    jobject o = kvdbench::new_global(e, "com/quillbay/korvid/KorvidObject",
                                     "(Ljava/lang/String;[Lcom/quillbay/zav/Atom;)V", name, nullptr);
    jclass c = e->GetObjectClass(o);
    jmethodID send = e->GetMethodID(c, "send", kSend);
    jstring msg = e->NewStringUTF("nop");
    for (auto _ : state) benchmark::DoNotOptimize(e->CallObjectMethod(o, send, msg, 1.0));
    e->DeleteGlobalRef(o);
}
void Send_EmptyNative(benchmark::State &state) {
    JNIEnv *e = kvdbench::java_env();
    jobject o = kvdbench::floor_object(e);
    jclass c = e->GetObjectClass(o);
    jmethodID send = e->GetMethodID(c, "send", kSend);
    jstring msg = e->NewStringUTF("nop");
    for (auto _ : state) benchmark::DoNotOptimize(e->CallObjectMethod(o, send, msg, 1.0));
    e->DeleteGlobalRef(o);
}
BENCHMARK(Send_EmptyNative);
BENCHMARK(Send_Bridge);

}  // namespace

BENCHMARK_MAIN();
