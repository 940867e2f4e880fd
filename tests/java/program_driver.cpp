// Runs one group of the Java test program (com.quillbay.korvid.test.BridgeTest) in a VM of its
// own: java_program <group>. The program prints its failures and answers their number.
#include <cstdio>
#include <thread>
#include <vector>

#include "java/java_support.h"
#include "java/recorder.h"
#include "kvd_memory.h"
#include "kvd_object.h"

using namespace javatest;

namespace {

// ---- natives of com.quillbay.korvid.test.Notifier ----

void *subject_of(JNIEnv *e, jstring name) {
    const char *text = e->GetStringUTFChars(name, nullptr);
    void *o = kvd_object_findregistered(gensym(text));
    // The characters belong to the VM and must be handed back once the symbol has been looked up.
    e->ReleaseStringUTFChars(name, text);
    return o;
}

// A message with atoms reaches listeners as "typedmess" with an atom array of the name and atoms.
void JNICALL notifier_send(JNIEnv *e, jclass, jstring subject, jstring message, jobjectArray args) {
    void *o = subject_of(e, subject);
    char buf[256];
    kvd_java_getstringtext(e, message, buf, sizeof buf);
    zav_symbol *msg = gensym(buf);
    long n = 0;
    zav_atom *atoms = kvd_java_newargv(e, args, &n);
    // Without an atom array the message goes out under its own name and with no data, so listeners
    // see both forms of notification.
    if (!atoms) {
        kvd_object_notify(o, msg, nullptr);
        return;
    }
    // The list starts with the message symbol, so two arguments make three atoms: the name, then
    // both arguments in order.
    std::vector<zav_atom> list(1);
    atom_setsym(&list[0], msg);
    list.insert(list.end(), atoms, atoms + n);
    // The size must be that of the array kvd_java_newargv made, n atoms, and not that of list,
    // which has one more. The atoms have been copied by now.
    kvd_freebytes(atoms, n * long(sizeof(zav_atom)));
    zav_atomarray *data = atomarray_new(long(list.size()), list.data());
    kvd_object_notify(o, gensym("typedmess"), data);
    // The array is owned here and is freed only after the notification has returned.
    object_free(data);
}

void JNICALL notifier_from_threads(JNIEnv *e, jclass, jstring subject, jint threads, jint count) {
    // The subject is looked up before the threads start, because e is valid only on the calling
    // thread. The workers are plain native threads that get only the object and the count; 4
    // threads with a count of 100 send 400 notifications.
    void *o = subject_of(e, subject);
    std::vector<std::thread> pool;
    for (jint t = 0; t < threads; t++)
        pool.emplace_back([o, count] {
            for (jint i = 0; i < count; i++) kvd_object_notify(o, gensym("modified"), nullptr);
        });
    // All notifications have been sent when the Java call returns, and no thread outlives it.
    for (auto &t : pool) t.join();
}

// A lambda can be passed as a plain function pointer only if it captures nothing, so the values
// travel in this struct. It lives on the caller's stack, so the function has to finish before that
// caller returns.
struct SchedulerJob {
    void *subject;
    jint count;
};

void JNICALL notifier_from_scheduler(JNIEnv *e, jclass, jstring subject, jint count) {
    SchedulerJob job{subject_of(e, subject), count};
    zav_run_as_scheduler(
        [](void *arg) -> void * {
            auto *j = static_cast<SchedulerJob *>(arg);
            for (jint i = 0; i < j->count; i++) kvd_object_notify(j->subject, gensym("modified"), nullptr);
            return nullptr;
        },
        &job);
}

void JNICALL notifier_run_host(JNIEnv *, jclass, jint ms) {
    // Time moves in steps of 10, so ms is rounded up: 25 gives three turns and 30 in total, while
    // 0 or less gives none. The main queue runs after each step, so work the scheduler passes to
    // it is done in the same turn.
    for (jint t = 0; t < ms; t += 10) {
        zav_sched_advance(10);
        zav_run_main_queue();
    }
}

bool register_notifier(JNIEnv *e) {
    // Names and signatures must match the native methods declared in Java. If one doesn't,
    // RegisterNatives throws, and register_notifier answers false. The count passed below must
    // follow the number of rows.
    static const JNINativeMethod table[] = {
        {const_cast<char *>("send"), const_cast<char *>("(Ljava/lang/String;Ljava/lang/String;[Lcom/quillbay/zav/Atom;)V"),
         reinterpret_cast<void *>(&notifier_send)},
        {const_cast<char *>("fromThreads"), const_cast<char *>("(Ljava/lang/String;II)V"),
         reinterpret_cast<void *>(&notifier_from_threads)},
        {const_cast<char *>("fromScheduler"), const_cast<char *>("(Ljava/lang/String;I)V"),
         reinterpret_cast<void *>(&notifier_from_scheduler)},
        {const_cast<char *>("runHost"), const_cast<char *>("(I)V"), reinterpret_cast<void *>(&notifier_run_host)},
    };
    jclass c = e->FindClass("com/quillbay/korvid/test/Notifier");
    if (pending(e) || !c) return false;
    e->RegisterNatives(c, table, 4);
    e->DeleteLocalRef(c);
    return !pending(e);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: java_program <group>\n");
        return 2;
    }
    // Configuration has to precede the start of the bridge, and the recorder class is registered
    // before any test can ask for it.
    configure_default();
    recorder_register();
    if (kvd_java_init() != KVD_ERR_NONE) {
        std::fprintf(stderr, "the bridge did not start\n");
        return 1;
    }
    JNIEnv *e = env();
    if (!register_notifier(e)) return 1;
    jclass cls = e->FindClass("com/quillbay/korvid/test/BridgeTest");
    // If the class was not found, an exception is pending and no method may be looked up; the
    // check below covers both lookups.
    jmethodID run = cls ? e->GetStaticMethodID(cls, "run", "(Ljava/lang/String;)I") : nullptr;
    if (pending(e) || !run) return 1;
    jstring group = e->NewStringUTF(argv[1]);
    jint failures = e->CallStaticIntMethod(cls, run, group);
    // An exception that escapes run counts as a failure too, so the program cannot end with
    // success.
    if (pending(e)) failures++;
    e->DeleteLocalRef(group);
    e->DeleteLocalRef(cls);
    // Quitting destroys the VM; threads the bridge attached must have let go of it by then.
    zav_run_quittasks();
    std::printf("%s: %d failed\n", argv[1], int(failures));
    // The status is only 0 or 1, because an exit status keeps just 8 bits and 256 failures would
    // read as 0.
    return failures ? 1 : 0;
}
