// Atoms to Java values and back, and the method-result conversions.
#include <cmath>

#include "java/java_fixture.h"
#include "kvd_matrix.h"
#include "kvd_memory.h"
#include "support/atoms.h"
#include "support/matrices.h"

using namespace javatest;
using kvdsupport::F;
using kvdsupport::L;
using kvdsupport::O;
using kvdsupport::Y;

namespace {

// Converts atoms to Java objects and arrays, and Java arrays to atoms, in both cases checking
// type, value and count. Atom arrays made from Java are allocated for the caller, who gives them
// back with kvd_freebytes and their size in bytes; the primitive conversions write into a buffer
// the caller supplies. The last tests convert the result atom of a method call, where an atom
// array object is used up by the conversion and other objects are left alone. The console is read
// as well, since some conversions report what they cannot convert.
class JavaConversions : public JavaTest {};

struct NewAtomCase {
    zav_atom in;
    // The type number expected from the Java atom: 1 for int, 2 for float, 3 for string. It also
    // selects which of the two fields below is compared.
    jint type;
    double value;  // int or float value
    std::u16string text;
};

TEST_F(JavaConversions, AtomsBecomeJavaAtomsOfTheirType) {
    const NewAtomCase cases[] = {
        {L(7), 1, 7, u""},
        {L(4294967297), 1, 1, u""},  // cut to 32 bits
        {L(-1), 1, -1, u""},
        {F(0.1), 2, 0.10000000149011612, u""},  // rounded to single precision
        {Y("abc"), 3, 0, u"abc"},
        {Y(""), 3, 0, u""},
    };
    for (const auto &c : cases) {
        jobject a = kvd_java_newatom(e, &c.in);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(atom_type(a), c.type);
        if (c.type == 1) {
            EXPECT_EQ(atom_int(a), jint(c.value));
        } else if (c.type == 2) {
            // Both sides are doubles, so the expected value is 0.1 rounded to single precision and
            // widened again. A plain 0.1 would not be equal.
            EXPECT_EQ(double(atom_float(a)), c.value);
        } else {
            EXPECT_EQ(atom_string(a), c.text);
        }
        // Local references otherwise last until control returns to Java, so a loop would pile them
        // up.
        e->DeleteLocalRef(a);
    }
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(JavaConversions, AtomOfAnotherTypeIsNullAndReported) {
    zav_atom o = O(nullptr);
    EXPECT_EQ(kvd_java_newatom(e, &o), nullptr);
    EXPECT_EQ(kvd_java_newatom(e, nullptr), nullptr);
    auto lines = console.lines();
    // Two calls but one line: the atom of an unsupported type is reported, while a null pointer
    // gives null silently.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].kind, ZAV_POST_ERROR);
    EXPECT_EQ(lines[0].text, "kvd_java_newatom: default (4)");
}

TEST_F(JavaConversions, AtomArrayOfEachTypeBecomesAtomsInOrder) {
    jobjectArray in = atoms({atom(3), atom(2.5f), atom("x"), nullptr});
    long n = -1;
    zav_atom *out = kvd_java_newargv(e, in, &n);
    // The null element keeps its place and is counted, so the later indexes still match the Java
    // array.
    ASSERT_EQ(n, 4);
    EXPECT_EQ(out[0].a_type, A_LONG);
    EXPECT_EQ(out[0].a_w.w_long, 3);
    EXPECT_EQ(out[1].a_type, A_FLOAT);
    EXPECT_EQ(out[1].a_w.w_float, 2.5);
    EXPECT_EQ(out[2].a_type, A_SYM);
    EXPECT_EQ(out[2].a_w.w_sym, gensym("x"));
    EXPECT_EQ(out[3].a_type, A_NOTHING);  // no value for a null element
    kvd_freebytes(out, n * long(sizeof(zav_atom)));
    auto lines = console.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].kind, ZAV_POST_NORMAL);
    EXPECT_EQ(lines[0].text, "kvd_java_newargv: default (0)");
}

TEST_F(JavaConversions, NullOrEmptyAtomArrayGivesNoAtoms) {
    // Starts at -1 to show that the count is written as 0 even when no array is returned.
    long n = -1;
    EXPECT_EQ(kvd_java_newargv(e, nullptr, &n), nullptr);
    EXPECT_EQ(n, 0);
    n = -1;
    EXPECT_EQ(kvd_java_newargv(e, atoms({}), &n), nullptr);
    EXPECT_EQ(n, 0);
}

TEST_F(JavaConversions, FortyThousandAtomsPassWhole) {
    // More than 32767, so a count held in a signed 16-bit integer would fail here.
    const jsize n = 40000;
    jobjectArray in = int_atoms(n);
    long count = 0;
    zav_atom *out = kvd_java_newargv(e, in, &count);
    ASSERT_EQ(count, n);
    EXPECT_EQ(out[n - 1].a_w.w_long, n - 1);
    jobjectArray back = kvd_java_newatomarray(e, count, out);
    // The Java array is read after the atoms are freed, so it must hold its own values.
    kvd_freebytes(out, count * long(sizeof(zav_atom)));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(e->GetArrayLength(back), n);
    jobject last = element(back, n - 1);
    EXPECT_EQ(atom_int(last), n - 1);
}

TEST_F(JavaConversions, PrimitiveArraysBecomeAtoms) {
    jdouble d[] = {0.5, -2.25};
    jdoubleArray da = e->NewDoubleArray(2);
    e->SetDoubleArrayRegion(da, 0, 2, d);
    zav_atom out[3] = {L(9), L(9), L(9)};
    // A maximum of 0 means no limit, so both elements are written.
    EXPECT_EQ(kvd_java_atomsfromdoublearray(e, da, 0, out), 2);
    EXPECT_EQ(out[0].a_type, A_FLOAT);
    EXPECT_EQ(out[0].a_w.w_float, 0.5);
    EXPECT_EQ(out[1].a_w.w_float, -2.25);
    // Only one atom of room is left from out + 2, and the maximum of 1 keeps the call from writing
    // past the end.
    EXPECT_EQ(kvd_java_atomsfromdoublearray(e, da, 1, out + 2), 1);  // the maximum lowers the count

    jint i[] = {7, -8, 9};
    jintArray ia = e->NewIntArray(3);
    e->SetIntArrayRegion(ia, 0, 3, i);
    // A maximum above the length changes nothing: three elements are written, which is just what
    // the buffer holds.
    EXPECT_EQ(kvd_java_atomsfromintarray(e, ia, 32, out), 3);
    EXPECT_EQ(out[1].a_type, A_LONG);
    EXPECT_EQ(out[1].a_w.w_long, -8);
    jfloat f[] = {0.1f};
    jfloatArray fa = e->NewFloatArray(1);
    e->SetFloatArrayRegion(fa, 0, 1, f);
    EXPECT_EQ(kvd_java_atomsfromfloatarray(e, fa, 0, out), 1);
    EXPECT_EQ(out[0].a_w.w_float, double(0.1f));
    EXPECT_EQ(kvd_java_atomsfromintarray(e, nullptr, 0, out), 0);
}

TEST_F(JavaConversions, AtomsBecomePrimitiveArrays) {
    zav_atom in[] = {L(4294967297), F(2.75), Y("s")};
    jintArray ia = kvd_java_newintarray(e, 3, in);
    jint i[3];
    e->GetIntArrayRegion(ia, 0, 3, i);
    // 4294967297 is 2^32 + 1 and keeps its low 32 bits, 1. The float 2.75 is cut to 2, and a
    // symbol has no number and gives 0.
    EXPECT_EQ(i[0], 1);
    EXPECT_EQ(i[1], 2);
    EXPECT_EQ(i[2], 0);
    jdoubleArray da = kvd_java_newdoublearray(e, 2, in);
    jdouble d[2];
    e->GetDoubleArrayRegion(da, 0, 2, d);
    // A double holds this integer exactly, so nothing is cut as it is for int.
    EXPECT_EQ(d[0], 4294967297.0);
    EXPECT_EQ(d[1], 2.75);
    EXPECT_EQ(kvd_java_newintarray(e, 0, in), nullptr);
    EXPECT_EQ(kvd_java_newfloatarray(e, 2, nullptr), nullptr);
}

TEST_F(JavaConversions, MethodResults) {
    zav_atom none;
    none.a_type = A_NOTHING;
    none.a_w.w_long = 0;
    EXPECT_EQ(kvd_java_kvdobj_returnvalue(e, &none), nullptr);
    zav_atom seven = L(7);
    // A single value that is not an atom array comes back as an array of one.
    jintArray one = kvd_java_kvdobj_returnvalue_intarray(e, &seven);
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(e->GetArrayLength(one), 1);
    jint v = 0;
    e->GetIntArrayRegion(one, 0, 1, &v);
    EXPECT_EQ(v, 7);

    zav_atom three[] = {L(1), F(2.5), Y("c")};
    void *list = atomarray_new(3, three);
    zav_atom rv = O(list);
    jobjectArray got = kvd_java_kvdobj_returnvalue(e, &rv);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(e->GetArrayLength(got), 3);
    EXPECT_EQ(atom_string(element(got, 2)), u"c");
    EXPECT_FALSE(object_valid(list));  // the atom array is freed

    void *empty = atomarray_new(0, nullptr);
    rv = O(empty);
    EXPECT_EQ(kvd_java_kvdobj_returnvalue_floatarray(e, &rv), nullptr);
    // The atom array is freed even when it is empty and the answer is null.
    EXPECT_FALSE(object_valid(empty));
}

TEST_F(JavaConversions, ObjectResultThatIsNoAtomArrayIsLeftAlone) {
    kvd_matrix *m = kvdsupport::new_matrix("char", 4, {2, 2});
    kvdsupport::Freer f{m};
    zav_atom rv = O(m);
    EXPECT_EQ(kvd_java_kvdobj_returnvalue(e, &rv), nullptr);
    // The matrix must survive the conversion, because f still frees it at the end of the test.
    EXPECT_TRUE(object_valid(m));
}

}  // namespace
