// The listener callback and cleanup seen from the library: what reaches Java, and references.
#include "java/java_fixture.h"
#include "support/atoms.h"

using namespace javatest;
using kvdsupport::L;
using kvdsupport::Y;

namespace {

class JavaListener : public JavaTest {
  protected:
    jobject recording(const char *subject) {
        // The "$" is the binary name of a nested class, which FindClass needs in place of a dot.
        jclass c = cls("com/quillbay/korvid/test/ListenerCases$Recording");
        jobject o = e->NewObject(c, e->GetMethodID(c, "<init>", "(Ljava/lang/String;)V"), e->NewStringUTF(subject));
        EXPECT_FALSE(pending(e));
        return o;
    }
    jobject last_event(jobject l) { return call(l, "last", "()Lcom/quillbay/korvid/KorvidEvent;"); }
};

TEST_F(JavaListener, CallbackHandsAtomsAndNamesToNotify) {
    jobject l = recording("java_cb");
    // This is the pointer the library side holds for the callback. The test passes it to the
    // callback directly, so no notification has to be sent.
    void *data = kvd_object_method(peer(l), gensym("getcbdata"));
    ASSERT_NE(data, nullptr);
    zav_atom args[] = {L(3), Y("sym")};
    kvd_java_kvdlistener_callback(data, gensym("java_cb"), gensym("changed"), 2, args);
    jobject ev = last_event(l);
    ASSERT_NE(ev, nullptr);
    auto argv = static_cast<jobjectArray>(call(ev, "getArgs", "()[Lcom/quillbay/zav/Atom;"));
    ASSERT_EQ(e->GetArrayLength(argv), 2);
    EXPECT_EQ(atom_type(element(argv, 0)), 1);
    EXPECT_EQ(atom_int(element(argv, 0)), 3);
    EXPECT_EQ(atom_string(element(argv, 1)), u"sym");

    kvd_java_kvdlistener_callback(data, nullptr, nullptr, 0, nullptr);  // null symbols: null Strings
    ev = last_event(l);
    EXPECT_EQ(call(ev, "getSubjectName", "()Ljava/lang/String;"), nullptr);
    EXPECT_EQ(call(ev, "getMessage", "()Ljava/lang/String;"), nullptr);
    call_void(l, "freePeer", "()V");
}

TEST_F(JavaListener, SecondAttachKeepsTheOneReference) {
    jobject l = recording("java_one");
    void *first = kvd_object_method(peer(l), gensym("getcbdata"));
    // Attaching to another subject must keep the same callback data. A fresh global reference here
    // would leave the first one without an owner.
    call_void(l, "_attach", "(Ljava/lang/String;)V", e->NewStringUTF("java_two"));
    EXPECT_EQ(kvd_object_method(peer(l), gensym("getcbdata")), first);
    // The reference has to be global: a local one would end with its frame, while the callback may
    // come later and on another thread.
    EXPECT_EQ(e->GetObjectRefType(static_cast<jobject>(first)), JNIGlobalRefType);
    call_void(l, "freePeer", "()V");  // the cleanup deletes it; -Xcheck:jni would catch a second delete
    EXPECT_EQ(peer(l), nullptr);
}

TEST_F(JavaListener, ExceptionInNotifyEndsInTheCallback) {
    jclass c = cls("com/quillbay/korvid/test/ThrowingListener");
    jobject l = e->NewObject(c, e->GetMethodID(c, "<init>", "(Ljava/lang/String;)V"), e->NewStringUTF("java_throw"));
    void *data = kvd_object_method(peer(l), gensym("getcbdata"));
    kvd_java_kvdlistener_callback(data, gensym("java_throw"), gensym("m"), 0, nullptr);
    // The check is made on the raw environment, because an exception left pending would break the
    // next JNI call of whoever sent the notification.
    EXPECT_FALSE(e->ExceptionCheck());
    // One call shows that notify really ran and threw, and that the callback did not simply skip
    // it.
    EXPECT_EQ(e->GetIntField(l, e->GetFieldID(c, "calls", "I")), 1);
    call_void(l, "freePeer", "()V");
}

TEST_F(JavaListener, SubjectNameFollowsAttach) {
    jobject l = recording("java_named");
    EXPECT_EQ(kvd_attr_getsym(peer(l), gensym("subjectname")), gensym("java_named"));
    // A null subject is a valid way to detach: the attribute reads as the empty symbol and the
    // console stays quiet.
    call_void(l, "_attach", "(Ljava/lang/String;)V", nullptr);
    EXPECT_EQ(kvd_attr_getsym(peer(l), gensym("subjectname")), gensym(""));
    EXPECT_TRUE(console.lines().empty());
    call_void(l, "freePeer", "()V");
}

}  // namespace
