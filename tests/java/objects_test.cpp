// The object natives through JNI, seen from the library: objects made, named and freed, what
// messages arrive, console lines, and peers that went away.
#include "java/java_fixture.h"
#include "kvd_matrix.h"
#include "support/atoms.h"
#include "support/matrices.h"

using namespace javatest;

namespace {

// send is overloaded on the Java side, so the signature, not the name, selects which native a test
// reaches.
constexpr const char *kSendAtoms = "(Ljava/lang/String;[Lcom/quillbay/zav/Atom;)[Lcom/quillbay/zav/Atom;";
constexpr const char *kSendStrings = "(Ljava/lang/String;[Ljava/lang/String;)[Lcom/quillbay/zav/Atom;";
constexpr const char *kSendFloat = "(Ljava/lang/String;F)[Lcom/quillbay/zav/Atom;";
constexpr const char *kSendInts = "(Ljava/lang/String;[I)[Lcom/quillbay/zav/Atom;";
constexpr const char *kMatrixcalc = "(Ljava/lang/Object;Ljava/lang/Object;)Z";
constexpr const char *kNoArgsString = "()Ljava/lang/String;";

class JavaObjects : public JavaTest {
  protected:
    jstring str(const char *s) { return e->NewStringUTF(s); }
    std::string text(jobject s) {
        if (!s) return "<null>";
        // These bytes are modified UTF-8, which equals plain UTF-8 for the ASCII texts compared
        // here; the test of the non-ASCII name uses units_of() instead. The text is copied before
        // the release makes the pointer invalid.
        const char *c = e->GetStringUTFChars(static_cast<jstring>(s), nullptr);
        std::string out = c;
        e->ReleaseStringUTFChars(static_cast<jstring>(s), c);
        return out;
    }
    // The dotted name reaches the class that recorder_register() adds as "kvd_java_recorder".
    jobject recorder() { return make("kvd.java.recorder"); }
    // The sizes of the lists the recorder's last "matrix_calc" received.
    std::pair<long, long> calc_sizes() {
        Recorded r = recorder_last();
        // No list can have a size of -1, so if another message came last, a comparison with real
        // sizes fails.
        if (r.msg != gensym("matrix_calc") || r.atoms.size() < 2) return {-1, -1};
        return {long(r.atoms[0].a_w.w_long), long(r.atoms[1].a_w.w_long)};
    }
};

TEST_F(JavaObjects, NewMakesTheUnderscoredClassWithAFreshRegisteredName) {
    jobject o = recorder();
    void *p = peer(o);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(object_classname(p), gensym("kvd_java_recorder"));
    // The name is looked up from the pointer on the library side, then compared with what Java
    // reports, so the two views of the registration must agree.
    zav_symbol *name = kvd_object_findregisteredbyptr(p);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(text(call(o, "getRegisteredName", kNoArgsString)), name->s_name);
    EXPECT_EQ(text(call(o, "getKorvidClass", kNoArgsString)), "kvd_java_recorder");
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(JavaObjects, JavaMatrixIsANamedMatrixWithAFreshName) {
    // The arguments are plane count 4, type char and dimensions 3 by 2, which the info read back
    // at the end has to show.
    jobject a = make_matrix(atoms({atom(4), atom("char"), atom(3), atom(2)}));
    jobject b = make_matrix(nullptr);
    void *pa = peer(a), *pb = peer(b);
    ASSERT_TRUE(pa && pb);
    // The peer is a wrapper object and not the matrix itself; the matrix is reached through the
    // wrapper's "getmatrix".
    EXPECT_EQ(object_classname(pa), gensym("kvd_matrix_wrapper"));
    zav_symbol *na = kvd_java_regob_lookup(pa), *nb = kvd_java_regob_lookup(pb);
    ASSERT_TRUE(na && nb);
    EXPECT_NE(na, nb);
    // The lookup is checked in both directions: from pointer to name above, and from the name back
    // to the same wrapper here.
    EXPECT_EQ(kvd_object_findregistered(na), pa);
    kvd_matrix_info info;
    kvd_object_method(kvd_object_method(pa, gensym("getmatrix")), gensym("getinfo"), &info);
    EXPECT_EQ(info.planecount, 4);
    EXPECT_EQ(info.dim[0], 3);
    EXPECT_EQ(info.dim[1], 2);
}

// A host box class standing for a module that is not loaded yet: making a box registers the
// library class it brings.
struct Module {
    // These are static because the host calls plain functions with no object to carry state.
    // lib_class stays null until the first box is made.
    static inline void *lib_class = nullptr;
    static inline long boxes_made = 0, boxes_alive = 0;
    static void *lib_new(zav_symbol *, long, zav_atom *) { return kvd_object_alloc(lib_class); }
    static void *box_new(zav_symbol *, long, zav_atom *) {
        // Registering the library class is a side effect of making the first box, just as loading
        // a module would bring it in. Later boxes find lib_class set and skip this.
        if (!lib_class) {
            lib_class = kvd_class_new("java_test_module", KVD_METHOD(lib_new), nullptr, long(sizeof(zav_object)),
                                      A_GIMME, 0);
            kvd_class_register(lib_class);
        }
        boxes_made++;
        boxes_alive++;
        return object_alloc(class_findbyname(gensym("box"), gensym("java.test.module")));
    }
    static void box_free(void *) { boxes_alive--; }
};

TEST_F(JavaObjects, NewLoadsAMissingClassByMakingAHostBox) {
    // Only the box is registered up front, under the dotted name; the library class
    // "java_test_module" does not exist yet. The peer below can therefore only come from the
    // bridge making a box and then trying the class again.
    zav_class *box = class_new("java.test.module", KVD_METHOD(Module::box_new), KVD_METHOD(Module::box_free),
                               long(sizeof(zav_object)), nullptr, A_GIMME, 0);
    ASSERT_EQ(class_register(gensym("box"), box), ZAV_ERR_NONE);
    jobject o = make("java.test.module");
    void *p = peer(o);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(object_classname(p), gensym("java_test_module"));
    // Making the object takes boxes_made from 0 to 1 and boxes_alive from 0 to 1 and back to 0, so
    // the box was needed only for its side effect.
    EXPECT_EQ(Module::boxes_made, 1);
    EXPECT_EQ(Module::boxes_alive, 0);  // made and freed at once
    jobject again = make("java.test.module");
    EXPECT_NE(peer(again), nullptr);
    EXPECT_EQ(Module::boxes_made, 1);  // the class is there now
}

TEST_F(JavaObjects, ClassesThatDoNotExistGiveNoPeer) {
    // Besides an unknown name, the loop tries one of 300 characters and a null one. In each case
    // the Java object is still made, without an exception, but its peer field is 0.
    std::string overlong(300, 'k');
    for (const char *name : {"no.such.class", overlong.c_str(), static_cast<const char *>(nullptr)}) {
        jobject o = make(name);
        EXPECT_EQ(peer(o), nullptr);
    }
    // A missing class is no console error; a null peer is the only sign of it.
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(JavaObjects, FreeTwiceFreesOnce) {
    jobject o = recorder();
    void *p = peer(o);
    call_void(o, "freePeer", "()V");
    // p is now a dangling address and is only handed to object_valid(). The second freePeer finds
    // the field at 0 and has nothing left to free.
    EXPECT_FALSE(object_valid(p));
    EXPECT_EQ(peer(o), nullptr);
    call_void(o, "freePeer", "()V");
    EXPECT_EQ(peer(o), nullptr);
}

// A peer freed behind the Java object's back answers like a peer of 0 everywhere.
TEST_F(JavaObjects, StalePeerAnswersEmpty) {
    jobject o = make_matrix(atoms({atom(1), atom("float32"), atom(2)}));
    jobject other = make_matrix(nullptr);
    // This frees the library object directly, so the Java field still holds the old address and
    // the natives have to notice that it no longer stands for an object.
    object_free(peer(o));
    // The line count at the end covers only the calls from here on.
    console.clear();
    jstring n = str("dim");
    EXPECT_EQ(call(o, "bang", "()[Lcom/quillbay/zav/Atom;"), nullptr);
    EXPECT_EQ(call(o, "send", kSendAtoms, str("getcell"), nullptr), nullptr);
    // The literal is a double on purpose: that is how a Java float argument is passed through the
    // variadic helper.
    EXPECT_EQ(call(o, "send", kSendFloat, str("setall"), 1.0), nullptr);
    EXPECT_FALSE(call_bool(o, "setAttr", "(Ljava/lang/String;I)Z", n, 3));
    EXPECT_EQ(call(o, "getAttr", "(Ljava/lang/String;)[Lcom/quillbay/zav/Atom;", n), nullptr);
    // An int result has no null, so the empty answer is 0, just as it is false for the boolean
    // calls.
    EXPECT_EQ(call_int(o, "getAttrInt", "(Ljava/lang/String;)I", n), 0);
    EXPECT_EQ(call(o, "getAttrStringArray", "(Ljava/lang/String;)[Ljava/lang/String;", n), nullptr);
    EXPECT_EQ(call(o, "getRegisteredName", kNoArgsString), nullptr);
    EXPECT_EQ(call(o, "getKorvidClass", kNoArgsString), nullptr);
    EXPECT_FALSE(call_bool(o, "understands", "(Ljava/lang/String;)Z", str("getmatrix")));
    EXPECT_FALSE(call_bool(o, "matrixcalc", kMatrixcalc, other, other));
    EXPECT_FALSE(call_bool(other, "matrixcalc", kMatrixcalc, o, o));  // as an argument it is no matrix
    call_void(o, "freePeer", "()V");  // only clears the field
    EXPECT_EQ(peer(o), nullptr);
    EXPECT_EQ(console.lines().size(), 1u);  // other's own "calling matrixcalc" error
}

TEST_F(JavaObjects, GetmatrixAnswerIsNoResultAndStaysAlive) {
    jobject o = make_matrix(atoms({atom(1), atom("char"), atom(2)}));
    void *m = kvd_object_method(peer(o), gensym("getmatrix"));
    ASSERT_NE(m, nullptr);
    // "getmatrix" answers with the wrapper's own matrix and not with a list of atoms, so Java gets
    // null. The bridge must not free that answer as it would a temporary result, or the wrapper
    // would be left with a dead matrix; hence the check on m.
    EXPECT_EQ(call(o, "send", kSendAtoms, str("getmatrix"), nullptr), nullptr);
    EXPECT_TRUE(object_valid(m));
}

TEST_F(JavaObjects, NamedMessagesArriveWithTheirAtoms) {
    jobject o = recorder();
    // An empty int array is not a missing message: "foo" still arrives, with no atoms.
    call(o, "send", kSendInts, str("foo"), e->NewIntArray(0));
    Recorded r = recorder_last();
    EXPECT_EQ(r.msg, gensym("foo"));
    EXPECT_TRUE(r.atoms.empty());
    call(o, "send", "(Ljava/lang/String;Ljava/lang/String;)[Lcom/quillbay/zav/Atom;", str("foo"), nullptr);
    r = recorder_last();
    ASSERT_EQ(r.atoms.size(), 1u);
    EXPECT_EQ(r.atoms[0].a_w.w_sym, gensym(""));  // a null String is the empty symbol
    // The overload without a name sends the value as the message "int" with one atom, here 5.
    call(o, "send", "(I)[Lcom/quillbay/zav/Atom;", 5);
    r = recorder_last();
    EXPECT_EQ(r.msg, gensym("int"));
    ASSERT_EQ(r.atoms.size(), 1u);
    EXPECT_EQ(r.atoms[0].a_w.w_long, 5);
}

TEST_F(JavaObjects, FortyThousandAtomsGoAndComeBackWhole) {
    const jsize n = 40000;
    // The count is far above what a small fixed argument buffer would hold, so a limit or a cut
    // anywhere on the way shows up as a wrong length.
    jobjectArray in = int_atoms(n);
    jobject o = recorder();
    // The recorder's "echo" stores the atoms and answers with a copy, so one call tests the way in
    // and the way back.
    auto back = static_cast<jobjectArray>(call(o, "send", kSendAtoms, str("echo"), in));
    EXPECT_EQ(recorder_last().atoms.size(), size_t(n));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(e->GetArrayLength(back), n);
    EXPECT_TRUE(call_bool(o, "setAttr", "(Ljava/lang/String;[Lcom/quillbay/zav/Atom;)Z", str("values"), in));
    auto got = static_cast<jobjectArray>(call(o, "getAttr", "(Ljava/lang/String;)[Lcom/quillbay/zav/Atom;", str("values")));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(e->GetArrayLength(got), n);
    // The same attribute is read once more as int[], which goes through a separate native with its
    // own conversion.
    auto ints = static_cast<jintArray>(call(o, "getAttrIntArray", "(Ljava/lang/String;)[I", str("values")));
    ASSERT_NE(ints, nullptr);
    EXPECT_EQ(e->GetArrayLength(ints), n);
}

TEST_F(JavaObjects, HundredThousandStringsAndObjectsPass) {
    const jsize n = 100000;
    jobjectArray strings = e->NewObjectArray(n, cls("java/lang/String"), nullptr);
    jstring s = str("nobody");
    // All slots share one String, so the array is large while the number of local references stays
    // small.
    for (jsize i = 0; i < n; i++) e->SetObjectArrayElement(strings, i, s);
    jobject o = recorder();
    call(o, "send", kSendStrings, str("foo"), strings);
    Recorded r = recorder_last();
    ASSERT_EQ(r.atoms.size(), size_t(n));
    EXPECT_EQ(r.atoms[n - 1].a_w.w_sym, gensym("nobody"));

    kvd_matrix *m = kvdsupport::new_matrix("char", 1, {1});
    kvdsupport::Freer f{m};
    // The matrix needs a registered name, because the object array below refers to it by Strings.
    kvd_object_register(m, gensym("java_hundred_thousand"));
    jobjectArray objects = e->NewObjectArray(n, cls("java/lang/Object"), nullptr);
    jstring name = str("java_hundred_thousand");
    for (jsize i = 0; i < n; i++) e->SetObjectArrayElement(objects, i, name);
    // The same matrix given 100000 times is counted 100000 times: duplicates are kept. The null
    // output gives a list of size 0.
    EXPECT_TRUE(call_bool(o, "matrixcalc", kMatrixcalc, objects, nullptr));
    EXPECT_EQ(calc_sizes(), std::make_pair(long(n), 0L));
}

TEST_F(JavaObjects, UnicodeRegisteredNameEqualsTheSymbolOfItsUtf8) {
    // The literal is split after \x9F because the following "e" is itself a hex digit and would
    // become part of the escape. The last four bytes are one character outside the basic plane,
    // which is a surrogate pair in Java and is encoded differently in JNI's modified UTF-8.
    const char *utf8 = "Gr\xC3\xBC\xC3\x9F" "e\xF0\x9F\x98\x80";
    jobject o = recorder();
    void *p = peer(o);
    // The object already has the fresh name it got when it was made, so that one goes first.
    kvd_object_unregister(p);
    ASSERT_EQ(kvd_object_register(p, gensym(utf8)), p);
    auto name = static_cast<jstring>(call(o, "getRegisteredName", kNoArgsString));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(units_of(e, name), u"Grüße\U0001F600");
    // And back: the Java text names the same object.
    kvd_matrix *m = kvdsupport::new_matrix("char", 1, {1});
    kvdsupport::Freer f{m};
    // The name is taken from the recorder before the matrix gets it; otherwise it would stand for
    // two objects.
    kvd_object_unregister(p);
    kvd_object_register(m, gensym(utf8));
    // utf16() builds the String from UTF-16 units, so the bridge's own conversion is not used to
    // check itself.
    EXPECT_TRUE(call_bool(o, "matrixcalc", kMatrixcalc, utf16(e, u"Grüße\U0001F600"), nullptr));
    Recorded r = recorder_last();
    // Three atoms are the sizes 1 and 0 followed by the one input matrix.
    ASSERT_EQ(r.atoms.size(), 3u);
    EXPECT_EQ(r.atoms[2].a_w.w_obj, m);
}

struct ListCase {
    const char *what;
    long inputs;
    long outputs;
};

TEST_F(JavaObjects, MatrixcalcListsHoldMatricesOnly) {
    kvd_matrix *m = kvdsupport::new_matrix("char", 1, {1});
    kvdsupport::Freer f{m};
    kvd_object_register(m, gensym("java_calc_m"));
    jobject jm = make_matrix(nullptr);
    // This is the matrix inside jm's wrapper, and it is what the lists must hold in place of the
    // wrapper.
    void *held = kvd_object_method(peer(jm), gensym("getmatrix"));
    jobject o = recorder();
    jstring named = str("java_calc_m");
    jstring wrapper_name = static_cast<jstring>(call(jm, "getRegisteredName", kNoArgsString));
    jstring nobody = str("java_calc_nobody");
    jstring not_matrix = static_cast<jstring>(call(o, "getRegisteredName", kNoArgsString));
    jobjectArray mixed = e->NewObjectArray(4, cls("java/lang/Object"), nullptr);
    e->SetObjectArrayElement(mixed, 0, jm);
    e->SetObjectArrayElement(mixed, 1, named);
    e->SetObjectArrayElement(mixed, 3, nobody);  // element 2 stays null

    // Of the four elements in mixed, the null and the unknown name are dropped without leaving
    // gaps, so the output list has 2 entries. A single String as the input gives a list of 1.
    EXPECT_TRUE(call_bool(o, "matrixcalc", kMatrixcalc, named, mixed));
    Recorded r = recorder_last();
    // Five atoms are the 2 sizes, 1 input and 2 outputs, in that order.
    ASSERT_EQ(r.atoms.size(), 5u);
    EXPECT_EQ(r.atoms[0].a_w.w_long, 1);
    EXPECT_EQ(r.atoms[1].a_w.w_long, 2);
    EXPECT_EQ(r.atoms[2].a_w.w_obj, m);
    EXPECT_EQ(r.atoms[3].a_w.w_obj, held);  // the Java matrix's matrix first
    EXPECT_EQ(r.atoms[4].a_w.w_obj, m);

    // A wrapper found by name stands for its matrix; other objects and unknown names count as none.
    EXPECT_TRUE(call_bool(o, "matrixcalc", kMatrixcalc, wrapper_name, not_matrix));
    EXPECT_EQ(calc_sizes(), std::make_pair(1L, 0L));
    EXPECT_EQ(recorder_last().atoms[2].a_w.w_obj, held);
    // An int array can hold no matrices and counts as an empty list, without the console error
    // that an Integer object causes in the next test.
    EXPECT_TRUE(call_bool(o, "matrixcalc", kMatrixcalc, nobody, e->NewIntArray(3)));
    EXPECT_EQ(calc_sizes(), std::make_pair(0L, 0L));
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(JavaObjects, MatrixcalcArgumentOfAnotherClassIsReported) {
    jclass integer = cls("java/lang/Integer");
    jobject boxed = e->NewObject(integer, e->GetMethodID(integer, "<init>", "(I)V"), 3);
    jobject o = recorder();
    // The unusable argument is reported but does not stop the call: "matrix_calc" still goes out
    // with two empty lists, and the answer is true.
    EXPECT_TRUE(call_bool(o, "matrixcalc", kMatrixcalc, boxed, nullptr));
    EXPECT_EQ(calc_sizes(), std::make_pair(0L, 0L));
    auto lines = console.lines();
    // This has to be an ASSERT, since the lines below read lines[0].
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].kind, ZAV_POST_ERROR);
    EXPECT_EQ(lines[0].text,
              "zavj: KorvidObject.matrixcalc() argument is not String, or KorvidMatrix: java.lang.Integer");
}

TEST_F(JavaObjects, PeerWithoutMatrixCalcAnswersFalse) {
    // A listener object is a valid peer that has no "matrix_calc" method, so unlike the stale peer
    // above, this failure comes with a console error.
    jobject o = make("kvd.listener");
    ASSERT_NE(peer(o), nullptr);
    EXPECT_FALSE(call_bool(o, "matrixcalc", kMatrixcalc, nullptr, nullptr));
    auto lines = console.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "1163022162 calling matrixcalc on kvd_listener");
    call_void(o, "freePeer", "()V");
}

TEST_F(JavaObjects, OperatorAddsTwoMatricesIntoAThird) {
    // Each matrix is one float32 plane of 3 cells, so its values lie next to each other in memory.
    auto shape = [&] { return atoms({atom(1), atom("float32"), atom(3)}); };
    jobject a = make_matrix(shape()), b = make_matrix(shape()), c = make_matrix(shape());
    call(a, "send", kSendFloat, str("setall"), 1.5);
    call(b, "send", kSendFloat, str("setall"), 2.0);
    jobject op = make("kvd.op");
    ASSERT_TRUE(call_bool(op, "setAttr", "(Ljava/lang/String;Ljava/lang/String;)Z", str("op"), str("+")));
    EXPECT_EQ(text(call(op, "getAttrString", "(Ljava/lang/String;)Ljava/lang/String;", str("op"))), "+");
    jobjectArray inputs = e->NewObjectArray(2, cls("java/lang/Object"), nullptr);
    e->SetObjectArrayElement(inputs, 0, a);
    e->SetObjectArrayElement(inputs, 1, b);
    EXPECT_TRUE(call_bool(op, "matrixcalc", kMatrixcalc, inputs, c));
    void *m = kvd_object_method(peer(c), gensym("getmatrix"));
    char *data = nullptr;
    // The method stores the address of the cells in data, which stays null if there are none; that
    // is checked before the cells are read.
    kvd_object_method(m, gensym("getdata"), &data);
    ASSERT_NE(data, nullptr);
    const float *cells = reinterpret_cast<const float *>(data);
    // 1.5 + 2.0 gives 3.5. Cells 0 and 2 are the first and last of the three, so a calculation
    // that stops early is noticed.
    EXPECT_EQ(cells[0], 3.5f);
    EXPECT_EQ(cells[2], 3.5f);
    EXPECT_TRUE(console.lines().empty());
}

}  // namespace
