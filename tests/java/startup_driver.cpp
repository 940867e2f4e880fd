// Bridge start-up, one row per process (a process holds one VM): java_startup <row>.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "java/java_support.h"
#include "kvd_object.h"
#include "support/console.h"

using namespace javatest;

namespace {

// Runs one start-up scenario, named on the command line, and turns its outcome into the exit
// status. main looks the name up in kRows and calls the function paired with it, which sets the
// folder and jar, calls kvd_java_init under a console capture, and checks the answer, the posted
// lines and the VM. The settings must be in place before kvd_java_init runs. A failed check only
// raises g_failures, so the row runs on to its end and main reads the count afterwards.
int g_failures = 0;

// Returns after a failure instead of stopping the row, so code after a check must cope with the
// value that failed it.
void expect(bool ok, const char *what) {
    if (ok) return;
    std::fprintf(stderr, "FAILED: %s\n", what);
    g_failures++;
}

// The captured lines, as "E text" for errors and "P text" for the rest.
std::vector<std::string> lines(kvdsupport::ConsoleCapture &c) {
    // Any kind other than ZAV_POST_ERROR becomes "P", so warnings and plain posts look alike here.
    std::vector<std::string> out;
    for (auto &l : c.lines()) out.push_back((l.kind == ZAV_POST_ERROR ? "E " : "P ") + l.text);
    return out;
}

// True when `want` appear in this order among the lines (other lines may come between).
bool in_order(const std::vector<std::string> &got, const std::vector<std::string> &want) {
    // i is the number of wanted lines found so far; each console line can advance it by one at
    // most. With want {A, B} and lines A, x, B it goes 1, 1, 2 and the match succeeds. Texts must
    // be equal in full.
    size_t i = 0;
    for (auto &g : got)
        if (i < want.size() && g == want[i]) i++;
    if (i == want.size()) return true;
    for (auto &g : got) std::fprintf(stderr, "  console: %s\n", g.c_str());
    return false;
}

const std::string kJar = kJavaDir + "/korvid.jar";

void no_jar() {
    // Only the folder is wrong; the jar path stays good, so the refusal comes from the folder.
    configure("/nonexistent-folder", kJar);
    kvdsupport::ConsoleCapture c;
    expect(kvd_java_init() == KVD_ERR_GENERIC, "'EROR' without korvid.jar");
    expect(c.lines().empty(), "nothing posted");
    expect(zav_java_vm() == nullptr, "no VM started");
}

void no_vm_library() {
    configure(kJavaDir, kJar);
    // The folder is good here, so start-up gets beyond the silent refusal of no_jar and fails,
    // with a message, at the VM library.
    zav_java_set_vm_library("/nonexistent-folder/libjvm.so");
    kvdsupport::ConsoleCapture c;
    // The second round shows that a failure is reported afresh on each call; clearing the capture
    // keeps the first round's line from satisfying it.
    for (int call = 1; call <= 2; call++) {
        c.clear();
        expect(kvd_java_init() == KVD_ERR_GENERIC, "'EROR' without a VM");
        expect(in_order(lines(c), {"E Korvid Java support: could not find jvm"}), "could not find jvm, each call");
    }
}

// At namespace scope because the hook lambdas capture nothing.
int g_box_calls = 0;

void no_zavj() {
    configure(kJavaDir, kJar);
    // The first hook stands in for making a box and answers null; the second, for freeing one,
    // must then not run at all.
    kvd_java_set_box_hooks(
        [](zav_symbol *name, long argc, zav_atom *argv) -> void * {
            g_box_calls++;
            // argc is tested before argv is read, so a call without arguments fails the check
            // instead of reading a missing atom.
            bool asked = !std::strcmp(name->s_name, "zavj") && argc == 1 &&
                         !std::strcmp(atom_getsym(argv)->s_name, "com.quillbay.korvid.KorvidInstallUtility");
            expect(asked, "a zavj box is asked for with the install utility");
            return nullptr;
        },
        [](void *) { expect(false, "nothing to free"); });
    kvdsupport::ConsoleCapture c;
    for (int call = 1; call <= 2; call++) {
        c.clear();
        expect(kvd_java_init() == KVD_ERR_GENERIC, "'EROR' without a zavj box");
        // Whole-list equality, unlike in_order, also fails on any extra line.
        expect(lines(c) == std::vector<std::string>{"E Korvid Java support: could not find jvm"},
               "exactly one line per call");
    }
    expect(g_box_calls == 2, "one box asked for per call");
}

void jar_not_on_classpath() {
    configure(kJavaDir, "");
    kvdsupport::ConsoleCapture c;
    expect(kvd_java_init() == KVD_ERR_GENERIC, "'EROR' without the classes");
    expect(in_order(lines(c), {"E Could not load class 'com/quillbay/korvid/KorvidObject'",
                               "E could not find korvid.jar"}),
           "class and jar reported");
    // Unlike in no_jar, the failure comes after the VM has started, and the VM stays up.
    expect(zav_java_vm() != nullptr, "the VM runs");
}

void no_matrix_class() {
    std::string dir = kJavaDir + "/nomatrix";
    configure(dir, dir + "/korvid.jar");
    kvdsupport::ConsoleCapture c;
    // A missing matrix class is not fatal: the answer is KVD_ERR_NONE even though error lines are
    // posted.
    expect(kvd_java_init() == KVD_ERR_NONE, "0 with the warning");
    expect(in_order(lines(c), {"E Could not load class 'com/quillbay/korvid/KorvidMatrix'",
                               "E could not install Korvid Java support.",
                               "P check to make sure korvid.jar is in the zavj classpath"}),
           "missing matrix class reported");
    // The object natives work.
    JNIEnv *e = env();
    jclass cls = e->FindClass("com/quillbay/korvid/KorvidObject");
    jmethodID ctor = e->GetMethodID(cls, "<init>", "(Ljava/lang/String;[Lcom/quillbay/zav/Atom;)V");
    jmethodID get_class = e->GetMethodID(cls, "getKorvidClass", "()Ljava/lang/String;");
    jmethodID free_peer = e->GetMethodID(cls, "freePeer", "()V");
    jstring name = e->NewStringUTF("kvd.matrix");
    // The constructor's atom array is null, so the object is made from its name alone.
    jobject o = e->NewObject(cls, ctor, name, nullptr);
    // JNI reports a Java exception as pending rather than through the return value, so each call
    // is followed by this check.
    expect(!pending(e) && o, "a KorvidObject is made");
    auto text = static_cast<jstring>(e->CallObjectMethod(o, get_class));
    expect(!pending(e) && text, "getKorvidClass answers");
    // The text may be null after a failed check; the characters are released below only if they
    // were obtained.
    const char *chars = text ? e->GetStringUTFChars(text, nullptr) : nullptr;
    expect(chars && !std::strcmp(chars, "kvd_matrix_wrapper"), "the peer is a named matrix");
    if (chars) e->ReleaseStringUTFChars(text, chars);
    e->CallVoidMethod(o, free_peer);
    expect(!pending(e), "freePeer");
}

void installed() {
    configure_default();
    kvdsupport::ConsoleCapture c;
    expect(kvd_java_init() == KVD_ERR_NONE, "0 when installed");
    expect(lines(c) == std::vector<std::string>{"P Korvid Java support installed"}, "installed, nothing else");
    c.clear();
    expect(kvd_java_init() == KVD_ERR_NONE, "a second call answers 0");
    expect(c.lines().empty(), "and posts nothing");
    // The quit task destroys the VM.
    zav_run_quittasks();
    expect(zav_java_vm() == nullptr, "the VM is gone after the quit tasks");
}

struct Row {
    const char *name;
    void (*run)();
};
// The name is what the command line must give; a new row function can be run only once it is
// listed here.
const Row kRows[] = {
    {"no_jar", no_jar},
    {"no_vm_library", no_vm_library},
    {"no_zavj", no_zavj},
    {"jar_not_on_classpath", jar_not_on_classpath},
    {"no_matrix_class", no_matrix_class},
    {"installed", installed},
};

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: java_startup <row>\n");
        return 2;
    }
    for (const Row &r : kRows) {
        // strcmp answers nonzero for a different name, so this skips the rows that were not asked
        // for.
        if (std::strcmp(r.name, argv[1])) continue;
        r.run();
        std::printf("%s: %s\n", r.name, g_failures ? "FAILED" : "passed");
        // Exit status 0 means passed, 1 a failed check, and 2 a wrong argument count or unknown
        // row.
        return g_failures ? 1 : 0;
    }
    std::fprintf(stderr, "unknown row %s\n", argv[1]);
    return 2;
}
