// The natives of KorvidMatrix: start-up, registration and the cell natives, which send the peer
// (a named matrix) "getcell", "setcell", "setcell3d" and "setall" with the host's typed call. The
// copy natives are in java_copy.cpp.
#include "bridges/java/java_internal.h"
#include "kvd_symbols.h"

// Reads and writes matrix cells for Java by turning native calls into typed messages to the peer.
// A native finds its live peer, fills a Message on the stack with coordinates, marker symbols and
// values, and sends it. Reads hand the reply atom to a converter, which fixes the Java return
// type; writes drop the reply. Templates and overloads settle the element type, so the exported
// cell functions are mostly thin wrappers. At start-up the class must be looked up into this
// global before the native table is registered against it.
jclass g_kvd_java_kvdmatrix_clazz = nullptr;

namespace kvd::java {

namespace {

// The macro's expansion has to end in a comma, because the all-null row follows it directly.
const JNINativeMethod kMatrixNatives[] = {KVD_JAVA_KVDMATRIX_NATIVES(KVD_JAVA_NATIVE_ROW){nullptr, nullptr, nullptr}};

// Coordinates and values count up to this many atoms each.
constexpr long kMaxAtoms = 32;

// A message of at most a cell's coordinates, three markers and a cell's values.
struct Message {
    // The add functions do not check for room, so this size must cover the longest message built
    // below. With full arrays setcell needs 32 + 1 + 32 = 65 atoms and setcell_plane 32 + 3 + 1 =
    // 36, both within 67.
    zav_atom atoms[2 * kMaxAtoms + 3];
    long n = 0;
    void add_long(long v) { atom_setlong(&atoms[n++], v); }
    void add_sym(zav_symbol *s) { atom_setsym(&atoms[n++], s); }
    void add_float(double v) { atom_setfloat(&atoms[n++], v); }
    // These overloads let setcell_plane add its value without knowing the type: a jint stays an
    // integer atom, while jfloat and jdouble both become float atoms.
    void add(jint v) { add_long(v); }
    void add(jfloat v) { add_float(v); }
    void add(jdouble v) { add_float(v); }
    // Writes from the first free atom and advances n by the number converted. Passing kMaxAtoms as
    // the limit is what keeps two arrays and the markers within atoms.
    void add_cell(JNIEnv *env, jintArray cell) { n += kvd_java_atomsfromintarray(env, cell, kMaxAtoms, atoms + n); }
    void add_values(JNIEnv *env, jintArray v) { n += kvd_java_atomsfromintarray(env, v, kMaxAtoms, atoms + n); }
    void add_values(JNIEnv *env, jfloatArray v) { n += kvd_java_atomsfromfloatarray(env, v, kMaxAtoms, atoms + n); }
    void add_values(JNIEnv *env, jdoubleArray v) { n += kvd_java_atomsfromdoublearray(env, v, kMaxAtoms, atoms + n); }
};

zav_atom no_result() {
    zav_atom rv;
    rv.a_type = A_NOTHING;
    rv.a_w.w_long = 0;
    return rv;
}

// Sends "getcell" with the message's coordinates and converts the answer; a peer of 0 sends
// nothing and gives null.
template <class Convert>
auto getcell(JNIEnv *env, void *peer, Message &m, Convert convert) {
    // Starting from A_NOTHING gives the converter a defined atom even when no message is sent or
    // the method writes no answer.
    zav_atom rv = no_result();
    if (peer) object_method_typed(peer, _kvd_sym_getcell, m.n, m.atoms, &rv);
    return convert(env, &rv);
}

// The cell array is read only for a live peer; otherwise the message stays empty and getcell goes
// straight to the conversion.
template <class Convert>
auto kvd_java_kvdmatrix_getcell_helper(JNIEnv *env, jobject self, jintArray cell, Convert convert) {
    void *peer = live_peer(env, self);
    Message m;
    if (peer) m.add_cell(env, cell);
    return getcell(env, peer, m, convert);
}

template <class Convert>
auto kvd_java_kvdmatrix_getcell3d_helper(JNIEnv *env, jobject self, jint x, jint y, jint z, Convert convert) {
    Message m;
    m.add(x);
    m.add(y);
    m.add(z);
    return getcell(env, live_peer(env, self), m, convert);
}

// Passes no place for a reply. The peer is not checked here, so callers return early when
// live_peer gives null.
void send(void *peer, zav_symbol *s, Message &m) { object_method_typed(peer, s, m.n, m.atoms, nullptr); }

template <class A>
void setcell(JNIEnv *env, jobject self, jintArray cell, A values) {
    void *peer = live_peer(env, self);
    if (!peer) return;
    Message m;
    m.add_cell(env, cell);
    // A null value array sends the coordinates alone, without the marker. Otherwise cell {2, 5}
    // with values {7} becomes the four atoms 2, 5, val, 7.
    if (values) {
        m.add_sym(_kvd_sym_val);
        m.add_values(env, values);
    }
    send(peer, _kvd_sym_setcell, m);
}

// Writes one plane of a cell: cell {2, 5}, plane 1 and value 7 become the six atoms 2, 5, plane,
// 1, val, 7.
template <class V>
void setcell_plane(JNIEnv *env, jobject self, jintArray cell, jint plane, V value) {
    void *peer = live_peer(env, self);
    if (!peer) return;
    Message m;
    m.add_cell(env, cell);
    m.add_sym(_kvd_sym_plane);
    m.add_long(plane);
    m.add_sym(_kvd_sym_val);
    m.add(value);
    send(peer, _kvd_sym_setcell, m);
}

// The coordinates are always three, so the values follow them without a marker: 1, 2, 3 with
// values {9, 8} makes five atoms.
template <class A>
void setcell3d(JNIEnv *env, jobject self, jint x, jint y, jint z, A values) {
    void *peer = live_peer(env, self);
    if (!peer) return;
    Message m;
    m.add(x);
    m.add(y);
    m.add(z);
    m.add_values(env, values);
    send(peer, _kvd_sym_setcell3d, m);
}

}  // namespace

void matrix_lookup(JNIEnv *env) {
    LocalFrame frame(env);
    // matrix_register reads this global after the function has returned, so the reference must
    // outlive the local frame.
    g_kvd_java_kvdmatrix_clazz = kvd_java_getclassbyname(env, "com/quillbay/korvid/KorvidMatrix");
    failed(env);
}

void matrix_register(JNIEnv *env) { kvd_java_kvdmatrix_register_natives(env, g_kvd_java_kvdmatrix_clazz); }

}  // namespace kvd::java

using namespace kvd::java;

extern "C" {

// The lookup has to run before the registration, which uses the class it stores.
kvd_err kvd_java_kvdmatrix_init(void) { return start_family(matrix_lookup, matrix_register); }

void kvd_java_kvdmatrix_register_natives(JNIEnv *env, jclass clazz) { register_table(env, clazz, kMatrixNatives); }

jobjectArray JNICALL kvd_java_kvdmatrix_getcell3d_atom(JNIEnv *env, jobject self, jint x, jint y, jint z) {
    return kvd_java_kvdmatrix_getcell3d_helper(env, self, x, y, z, kvd_java_kvdobj_returnvalue);
}
jintArray JNICALL kvd_java_kvdmatrix_getcell_int(JNIEnv *env, jobject self, jintArray cell) {
    return kvd_java_kvdmatrix_getcell_helper(env, self, cell, kvd_java_kvdobj_returnvalue_intarray);
}
jintArray JNICALL kvd_java_kvdmatrix_getcell3d_int(JNIEnv *env, jobject self, jint x, jint y, jint z) {
    return kvd_java_kvdmatrix_getcell3d_helper(env, self, x, y, z, kvd_java_kvdobj_returnvalue_intarray);
}
jfloatArray JNICALL kvd_java_kvdmatrix_getcell_float(JNIEnv *env, jobject self, jintArray cell) {
    return kvd_java_kvdmatrix_getcell_helper(env, self, cell, kvd_java_kvdobj_returnvalue_floatarray);
}
jfloatArray JNICALL kvd_java_kvdmatrix_getcell3d_float(JNIEnv *env, jobject self, jint x, jint y, jint z) {
    return kvd_java_kvdmatrix_getcell3d_helper(env, self, x, y, z, kvd_java_kvdobj_returnvalue_floatarray);
}
jdoubleArray JNICALL kvd_java_kvdmatrix_getcell_double(JNIEnv *env, jobject self, jintArray cell) {
    return kvd_java_kvdmatrix_getcell_helper(env, self, cell, kvd_java_kvdobj_returnvalue_doublearray);
}
jdoubleArray JNICALL kvd_java_kvdmatrix_getcell3d_double(JNIEnv *env, jobject self, jint x, jint y, jint z) {
    return kvd_java_kvdmatrix_getcell3d_helper(env, self, x, y, z, kvd_java_kvdobj_returnvalue_doublearray);
}

// No coordinates go with this message; the values start at the first atom, up to kMaxAtoms of
// them.
void JNICALL kvd_java_kvdmatrix_setall_double(JNIEnv *env, jobject self, jdoubleArray v) {
    void *peer = live_peer(env, self);
    if (!peer) return;
    Message m;
    m.add_values(env, v);
    send(peer, _kvd_sym_setall, m);
}

void JNICALL kvd_java_kvdmatrix_setcell_int(JNIEnv *env, jobject self, jintArray cell, jintArray v) {
    setcell(env, self, cell, v);
}
void JNICALL kvd_java_kvdmatrix_setcell_float(JNIEnv *env, jobject self, jintArray cell, jfloatArray v) {
    setcell(env, self, cell, v);
}
void JNICALL kvd_java_kvdmatrix_setcell_double(JNIEnv *env, jobject self, jintArray cell, jdoubleArray v) {
    setcell(env, self, cell, v);
}
void JNICALL kvd_java_kvdmatrix_setcell_plane_int(JNIEnv *env, jobject self, jintArray cell, jint plane, jint v) {
    setcell_plane(env, self, cell, plane, v);
}
void JNICALL kvd_java_kvdmatrix_setcell_plane_float(JNIEnv *env, jobject self, jintArray cell, jint plane, jfloat v) {
    setcell_plane(env, self, cell, plane, v);
}
void JNICALL kvd_java_kvdmatrix_setcell_plane_double(JNIEnv *env, jobject self, jintArray cell, jint plane,
                                                      jdouble v) {
    setcell_plane(env, self, cell, plane, v);
}
void JNICALL kvd_java_kvdmatrix_setcell3d_int(JNIEnv *env, jobject self, jint x, jint y, jint z, jintArray v) {
    setcell3d(env, self, x, y, z, v);
}
void JNICALL kvd_java_kvdmatrix_setcell3d_float(JNIEnv *env, jobject self, jint x, jint y, jint z, jfloatArray v) {
    setcell3d(env, self, x, y, z, v);
}
void JNICALL kvd_java_kvdmatrix_setcell3d_double(JNIEnv *env, jobject self, jint x, jint y, jint z, jdoubleArray v) {
    setcell3d(env, self, x, y, z, v);
}

}  // extern "C"
