// The cell natives: what they send to the peer (a recording peer stands in for the named matrix),
// and what a real matrix answers.
#include "java/java_fixture.h"
#include "kvd_object.h"
#include "support/atoms.h"

using namespace javatest;

namespace {

// Calls the cell methods of a Java matrix and checks the messages that reach its C peer.
// recorded() replaces the peer with a recorder, and sent() turns the last recorded message into
// strings that compare as a list. Other matrices keep their own peer, so values written through
// one method can be read back through another.
class JavaCells : public JavaTest {
  protected:
    // A Java matrix whose peer is the recorder.
    jobject recorded() {
        jobject r = make("kvd.java.recorder");
        jobject m = make_matrix(nullptr);
        // The matrix's own C object has to be fetched before the peer is replaced. Afterwards the
        // Java object no longer leads to it and it could not be freed.
        void *own = peer(m);
        set_peer(m, peer(r));
        object_free(own);
        // Drops whatever was recorded during setup, so a test that sends nothing sees no message.
        recorder_clear();
        return m;
    }
    // The last message as text: its name, then each atom ("l3", "f0.5", "s(val)").
    std::vector<std::string> sent() {
        Recorded r = recorder_last();
        std::vector<std::string> out{r.msg ? r.msg->s_name : "<none>"};
        for (const zav_atom &a : r.atoms) {
            if (a.a_type == A_LONG) out.push_back("l" + std::to_string(a.a_w.w_long));
            else if (a.a_type == A_FLOAT) out.push_back("f" + std::to_string(a.a_w.w_float));
            else if (a.a_type == A_SYM) out.push_back("s(" + std::string(a.a_w.w_sym->s_name) + ")");
            else out.push_back("?");
        }
        return out;
    }
    using Texts = std::vector<std::string>;
};

TEST_F(JavaCells, GetcellSendsAtMostThirtyTwoCoordinates) {
    jobject m = recorded();
    std::vector<jint> forty(40);
    for (int i = 0; i < 40; i++) forty[size_t(i)] = i;
    EXPECT_EQ(call(m, "getcellInt", "([I)[I", ints(forty)), nullptr);  // the recorder answers nothing
    // Of the forty coordinates, 0 to 31 are sent and the last eight are dropped.
    Texts want{"getcell"};
    for (int i = 0; i < 32; i++) want.push_back("l" + std::to_string(i));
    EXPECT_EQ(sent(), want);
    call(m, "getcell3dDouble", "(III)[D", 3, 4, 5);
    // The three-coordinate getter sends the same "getcell" message, not one of its own.
    EXPECT_EQ(sent(), (Texts{"getcell", "l3", "l4", "l5"}));
}

TEST_F(JavaCells, SettersSendTheirAtoms) {
    jobject m = recorded();
    // With a null value array the "val" symbol is left out as well, and just the coordinates are
    // sent.
    call_void(m, "setcell", "([I[F)V", ints({1, 2}), nullptr);
    EXPECT_EQ(sent(), (Texts{"setcell", "l1", "l2"}));
    call_void(m, "setcell", "([I[I)V", ints({0}), ints({7, 8}));
    EXPECT_EQ(sent(), (Texts{"setcell", "l0", "s(val)", "l7", "l8"}));
    call_void(m, "setcell", "([IIF)V", ints({1, 2}), 2, 0.5);
    EXPECT_EQ(sent(), (Texts{"setcell", "l1", "l2", "s(plane)", "l2", "s(val)", "f0.500000"}));
    // This message has a fixed count of three coordinates, so the values follow directly with no
    // "val" between.
    call_void(m, "setcell3d", "(III[D)V", 3, 4, 5, doubles({0.25, 1.5}));
    EXPECT_EQ(sent(), (Texts{"setcell3d", "l3", "l4", "l5", "f0.250000", "f1.500000"}));
    call_void(m, "setall", "([D)V", doubles({1.0, 0.5}));
    EXPECT_EQ(sent(), (Texts{"setall", "f1.000000", "f0.500000"}));
    call_void(m, "setall", "([D)V", nullptr);
    EXPECT_EQ(sent(), (Texts{"setall"}));
}

TEST_F(JavaCells, RealMatrixAnswersItsPlaneValues) {
    jobject m = make_matrix(atoms({atom(4), atom("char"), atom(3), atom(2)}));
    // The value 300 does not fit a char plane and is read back as 255.
    call_void(m, "setcell", "([I[I)V", ints({1, 1}), ints({10, 20, 30, 300}));
    auto got = static_cast<jintArray>(call(m, "getcellInt", "([I)[I", ints({1, 1})));
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(e->GetArrayLength(got), 4);
    jint v[4];
    e->GetIntArrayRegion(got, 0, 4, v);
    EXPECT_EQ(std::vector<jint>(v, v + 4), (std::vector<jint>{10, 20, 30, 255}));
    // The matrix is 3 wide, so x runs from 0 to 2 and x = 3 gives null instead of an array.
    EXPECT_EQ(call(m, "getcellInt", "([I)[I", ints({3, 0})), nullptr);  // outside the matrix

    jobject f = make_matrix(atoms({atom(1), atom("float32"), atom(4), atom(4), atom(4)}));
    // A null value array must be accepted. The value read back below comes from the next call,
    // which sets plane 0 of the same cell.
    call_void(f, "setcell3d", "(III[F)V", 1, 2, 3, nullptr);
    call_void(f, "setcell", "([IIF)V", ints({1, 2, 3}), 0, 0.75);
    auto back = static_cast<jfloatArray>(call(f, "getcell3dFloat", "(III)[F", 1, 2, 3));
    ASSERT_NE(back, nullptr);
    jfloat x = 0;
    e->GetFloatArrayRegion(back, 0, 1, &x);
    EXPECT_EQ(x, 0.75f);
}

TEST_F(JavaCells, PeerOfZeroSendsNothing) {
    jobject m = recorded();
    set_peer(m, nullptr);
    call_void(m, "setcell", "([I[I)V", ints({0}), ints({1}));
    EXPECT_EQ(call(m, "getcell3d", "(III)[Lcom/quillbay/zav/Atom;", 0, 0, 0), nullptr);
    // recorded() cleared the recorder, so a null message here means that neither call reached the
    // old peer.
    EXPECT_EQ(recorder_last().msg, nullptr);
}

}  // namespace
