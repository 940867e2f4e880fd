// Runs one group of the Java test program (com.quillbay.korvid.test.BridgeTest) in a VM of its
// own: java_program <group>. The program prints its failures and answers their number.
#include <cstdio>

#include "java/java_support.h"
#include "java/recorder.h"

using namespace kvdjava;

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: java_program <group>\n");
        return 2;
    }
    configure_default();
    recorder_register();
    if (kvd_java_init() != KVD_ERR_NONE) {
        std::fprintf(stderr, "the bridge did not start\n");
        return 1;
    }
    JNIEnv *e = env();
    jclass cls = e->FindClass("com/quillbay/korvid/test/BridgeTest");
    jmethodID run = cls ? e->GetStaticMethodID(cls, "run", "(Ljava/lang/String;)I") : nullptr;
    if (pending(e) || !run) return 1;
    jstring group = e->NewStringUTF(argv[1]);
    jint failures = e->CallStaticIntMethod(cls, run, group);
    if (pending(e)) failures++;
    e->DeleteLocalRef(group);
    e->DeleteLocalRef(cls);
    // Quitting destroys the VM; threads the bridge attached must have let go of it by then.
    zav_run_quittasks();
    std::printf("%s: %d failed\n", argv[1], int(failures));
    return failures ? 1 : 0;
}
