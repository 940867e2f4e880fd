// The GoogleTest fixture of the bridge's library-side tests: the bridge started once per process
// (ctest runs each case in a process of its own), the console captured per case, and JNI calls
// of the Java classes by name and signature.
#ifndef KVD_TEST_JAVA_FIXTURE_H
#define KVD_TEST_JAVA_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "java/java_support.h"
#include "java/recorder.h"
#include "kvd_attr.h"
#include "kvd_object.h"
#include "support/console.h"

namespace javatest {

// The helpers append this return type to an argument list to get a JNI signature: "(I)" becomes
// "(I)Lcom/quillbay/zav/Atom;".
constexpr const char *kAtom = "Lcom/quillbay/zav/Atom;";
constexpr const char *kAtoms = "[Lcom/quillbay/zav/Atom;";

// The helpers that run Java code check pending() straight after the call. A Java exception then
// fails the test at the call that raised it, and it is cleared before the next JNI call, since few
// JNI functions may be called while an exception is pending.
class JavaTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The function-local static runs the lambda on the first suite only; later suites in the
        // same process reuse the stored result, so a failed start fails them too.
        // configure_default() has to come first, because it initializes the library and sets the
        // class path and VM options that the bridge starts with.
        static bool started = [] {
            configure_default();
            recorder_register();
            return kvd_java_init() == KVD_ERR_NONE;
        }();
        ASSERT_TRUE(started);
    }

    void SetUp() override {
        e = env();
        ASSERT_NE(e, nullptr);
        // This thread doesn't return to Java between tests, so nothing would release the local
        // references the helpers leave behind. The frame collects them and TearDown drops them
        // together.
        ASSERT_EQ(e->PushLocalFrame(512), 0);
        // Lines posted before this point are dropped, so tests that count console lines see only
        // their own.
        console.clear();
    }
    void TearDown() override {
        // pending() also clears the exception, so one that a test left behind is reported here and
        // goes no further.
        EXPECT_FALSE(pending(e));
        e->PopLocalFrame(nullptr);
    }

    jclass cls(const char *name) {
        jclass c = e->FindClass(name);
        EXPECT_FALSE(pending(e)) << name;
        return c;
    }

    // new KorvidObject(className, args), or the subclass given.
    jobject make(const char *classname, jobjectArray args = nullptr,
                 const char *javaclass = "com/quillbay/korvid/KorvidObject") {
        jclass c = cls(javaclass);
        jmethodID ctor = e->GetMethodID(c, "<init>", "(Ljava/lang/String;[Lcom/quillbay/zav/Atom;)V");
        // A null classname is passed on as a Java null, which lets a test try the constructor
        // without a name.
        jobject o = e->NewObject(c, ctor, classname ? e->NewStringUTF(classname) : nullptr, args);
        EXPECT_FALSE(pending(e));
        return o;
    }
    // new KorvidMatrix(args)
    jobject make_matrix(jobjectArray args) {
        jclass c = cls("com/quillbay/korvid/KorvidMatrix");
        jmethodID ctor = e->GetMethodID(c, "<init>", "([Lcom/quillbay/zav/Atom;)V");
        jobject o = e->NewObject(c, ctor, args);
        EXPECT_FALSE(pending(e));
        return o;
    }

    jmethodID method(jobject o, const char *name, const char *sig) {
        // The lookup starts from the object's runtime class, so methods of a subclass and
        // inherited ones are both found. The class reference is deleted at once because this runs
        // for each call; the method ID stays valid while the class is loaded.
        jclass c = e->GetObjectClass(o);
        jmethodID m = e->GetMethodID(c, name, sig);
        EXPECT_FALSE(pending(e)) << name << sig;
        e->DeleteLocalRef(c);
        return m;
    }
    jobject call(jobject o, const char *name, const char *sig, ...) {
        va_list ap;
        va_start(ap, sig);
        // The Java signature decides how the variadic arguments are read, so they must match sig
        // exactly. A float parameter takes a C++ double, because floats are promoted on their way
        // through "...".
        jobject r = e->CallObjectMethodV(o, method(o, name, sig), ap);
        va_end(ap);
        EXPECT_FALSE(pending(e)) << name;
        return r;
    }
    jint call_int(jobject o, const char *name, const char *sig, ...) {
        va_list ap;
        va_start(ap, sig);
        jint r = e->CallIntMethodV(o, method(o, name, sig), ap);
        va_end(ap);
        EXPECT_FALSE(pending(e)) << name;
        return r;
    }
    jboolean call_bool(jobject o, const char *name, const char *sig, ...) {
        va_list ap;
        va_start(ap, sig);
        jboolean r = e->CallBooleanMethodV(o, method(o, name, sig), ap);
        va_end(ap);
        EXPECT_FALSE(pending(e)) << name;
        return r;
    }
    void call_void(jobject o, const char *name, const char *sig, ...) {
        va_list ap;
        va_start(ap, sig);
        e->CallVoidMethodV(o, method(o, name, sig), ap);
        va_end(ap);
        EXPECT_FALSE(pending(e)) << name;
    }

    // The library object a Java object stands for, read from its field.
    void *peer(jobject o) {
        jclass c = cls("com/quillbay/korvid/KorvidObject");
        // The field is looked up on KorvidObject, so this works for KorvidMatrix and other
        // subclasses as well. A field value of 0 comes back as nullptr.
        jfieldID f = e->GetFieldID(c, "_p_obj", "J");
        return reinterpret_cast<void *>(intptr_t(e->GetLongField(o, f)));
    }

    // Makes o stand for another library object (o's own peer is left as it is).
    void set_peer(jobject o, void *p) {
        jclass c = cls("com/quillbay/korvid/KorvidObject");
        e->SetLongField(o, e->GetFieldID(c, "_p_obj", "J"), jlong(intptr_t(p)));
        e->DeleteLocalRef(c);
    }

    jintArray ints(std::vector<jint> v) {
        jintArray a = e->NewIntArray(jsize(v.size()));
        e->SetIntArrayRegion(a, 0, jsize(v.size()), v.data());
        return a;
    }
    jdoubleArray doubles(std::vector<jdouble> v) {
        jdoubleArray a = e->NewDoubleArray(jsize(v.size()));
        e->SetDoubleArrayRegion(a, 0, jsize(v.size()), v.data());
        return a;
    }

    // Atoms on the Java side.
    jobject atom(jint v) { return static_atom("(I)", v); }
    // The "(F)" signature picks the float overload of newAtom, while the value travels as a
    // double, as variadic calls require.
    jobject atom(jfloat v) { return static_atom("(F)", double(v)); }
    jobject atom(const char *s) { return static_atom("(Ljava/lang/String;)", e->NewStringUTF(s)); }
    jobjectArray atoms(std::vector<jobject> elements) {
        jobjectArray a = e->NewObjectArray(jsize(elements.size()), cls("com/quillbay/zav/Atom"), nullptr);
        for (size_t i = 0; i < elements.size(); i++) e->SetObjectArrayElement(a, jsize(i), elements[i]);
        return a;
    }
    // An Atom[] of the ints 0 .. n - 1.
    jobjectArray int_atoms(jsize n) {
        jobjectArray in = e->NewObjectArray(n, cls("com/quillbay/zav/Atom"), nullptr);
        for (jsize i = 0; i < n; i++) {
            jobject a = atom(jint(i));
            e->SetObjectArrayElement(in, i, a);
            // The array keeps the atom alive. Without this delete, 40000 atoms would mean 40000
            // local references in a frame set up for 512.
            e->DeleteLocalRef(a);
        }
        return in;
    }
    jint atom_type(jobject a) { return call_int(a, "getType", "()I"); }
    jint atom_int(jobject a) { return call_int(a, "getInt", "()I"); }
    jfloat atom_float(jobject a) {
        jfloat r = e->CallFloatMethod(a, method(a, "getFloat", "()F"));
        EXPECT_FALSE(pending(e));
        return r;
    }
    std::u16string atom_string(jobject a) {
        auto s = static_cast<jstring>(call(a, "getString", "()Ljava/lang/String;"));
        // A null String becomes the text "<null>", so a comparison fails readably instead of
        // passing null to GetStringLength.
        return s ? units_of(e, s) : u"<null>";
    }
    jobject element(jobjectArray a, jsize i) { return e->GetObjectArrayElement(a, i); }

    // A JNIEnv belongs to one thread, so the helpers may be used only on the thread that ran
    // SetUp.
    JNIEnv *e = nullptr;
    kvdsupport::ConsoleCapture console;

  private:
    template <class V>
    jobject static_atom(const char *args, V v) {
        jclass c = cls("com/quillbay/zav/Atom");
        std::string sig = std::string(args) + kAtom;
        jmethodID m = e->GetStaticMethodID(c, "newAtom", sig.c_str());
        jobject r = e->CallStaticObjectMethod(c, m, v);
        EXPECT_FALSE(pending(e));
        e->DeleteLocalRef(c);
        return r;
    }
};

}  // namespace javatest

#endif
