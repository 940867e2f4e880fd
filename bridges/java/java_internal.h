// What the files of the Java bridge share: the state written once by start-up, the thread
// attachment, texts, peers, atom buffers and the native-table helpers.
//
// Rules every native keeps: the exception check follows each JNI call that can raise, before the
// next JNI call; a native goes on only with a usable value, else it releases what it holds and
// answers empty (0, false, null). It throws nothing of its own except OutOfMemoryError when its own
// memory runs out. A loop over elements deletes its local references on every turn.
#ifndef KVD_JAVA_INTERNAL_H
#define KVD_JAVA_INTERNAL_H

#include <jni.h>

#include <cstring>
#include <memory>

#include "kvd_java.h"

// ---- process-wide state: written by start-up before any native is registered, then only read ----
extern JavaVM *g_jvm;
extern jclass g_kvd_java_kvdobj_clazz;
extern jfieldID g_kvd_java_p_kvdobj_fid;
extern jclass g_atom_clazz;
extern jclass g_string_clazz;
extern jclass g_object_clazz;
extern jmethodID g_newIntAtom_MID;
extern jmethodID g_newFloatAtom_MID;
extern jmethodID g_newStringAtom_MID;
extern jmethodID g_getIntValue_MID;
extern jmethodID g_getFloatValue_MID;
extern jmethodID g_getStringValue_MID;
extern jmethodID g_getAtomType_MID;
extern jclass g_kvd_java_kvdmatrix_clazz;
extern jclass g_kvd_java_kvdlistener_clazz;
extern jmethodID g_kvd_java_kvdlistener_notify_MID;
extern jclass g_kvd_java_kvdevent_clazz;
extern jmethodID g_kvd_java_kvdevent_constructor;

namespace kvd::java {

constexpr jint kJniVersion = JNI_VERSION_1_8;
constexpr jint kLocalFrame = 32;

// The environment of the calling thread, attaching it as a daemon when it is detached; such a
// thread is detached when it ends. Threads attached by anyone else stay as they are.
JNIEnv *attached_env();
// The VM bound by the host, or null.
JavaVM *host_vm();

// The exception check: describes (and so clears) a pending exception; true when there was one.
inline bool failed(JNIEnv *env) { return checkException(env) != 0; }
// Throws OutOfMemoryError; the native then returns its empty answer.
void throw_oom(JNIEnv *env);

// ---- texts ----
// The UTF-8 text of a String, in place up to a few hundred bytes. ok() is false for a null String,
// a failed read (exception described) or when memory ran out (OutOfMemoryError thrown).
class Text {
  public:
    Text(JNIEnv *env, jstring s) : Text(env, s, small_, sizeof small_) {}
    // Converts into buf when its size holds any text of that length (3 bytes a unit, and 1).
    Text(JNIEnv *env, jstring s, char *buf, size_t size);
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;
    bool ok() const { return text_ != nullptr; }
    const char *c_str() const { return text_ ? text_ : ""; }
    long size() const { return size_; }

  private:
    char small_[512];
    std::unique_ptr<char[]> big_;
    const char *text_ = nullptr;
    long size_ = 0;
};

// Name arguments: null for a null String. Value arguments: the empty symbol for a null String.
zav_symbol *name_symbol(JNIEnv *env, jstring s);
zav_symbol *value_symbol(JNIEnv *env, jstring s);
// UTF-16 to UTF-8 into dst (room for 3 bytes per unit); answers the bytes written.
long utf16_to_utf8(const jchar *src, long n, char *dst);
// UTF-8 to UTF-16 into dst (room for one unit per byte); answers the units written.
long utf8_to_utf16(const unsigned char *src, long n, jchar *dst);

// ---- peers ----
// The peer pointer field as stored, without checking it.
inline void *raw_peer(JNIEnv *env, jobject o) {
    if (!o || !g_kvd_java_p_kvdobj_fid) return nullptr;
    return reinterpret_cast<void *>(intptr_t(env->GetLongField(o, g_kvd_java_p_kvdobj_fid)));
}
// The peer when it is a live host object; a stale one answers like a peer of 0.
void *live_peer(JNIEnv *env, jobject o);
// The matrix a peer stands for: its "getmatrix" answer when that is a live kvd_matrix.
void *peer_matrix(void *peer);
// A live kvd_matrix, or null.
void *as_matrix(void *o);

// ---- atoms ----
// Atoms with room for a few in place; more come from kvd_getbytes. ok() is false (and
// OutOfMemoryError thrown) when memory ran out.
class Atoms {
  public:
    Atoms(JNIEnv *env, long n);
    ~Atoms();
    Atoms(const Atoms &) = delete;
    Atoms &operator=(const Atoms &) = delete;
    bool ok() const { return p_ != nullptr || n_ == 0; }
    zav_atom *data() { return p_; }
    long size() const { return n_; }
    zav_atom &operator[](long i) { return p_[i]; }

  private:
    zav_atom small_[34];
    zav_atom *p_ = nullptr;
    long n_ = 0;
};

// Per Java element type: the array calls and the atom conversions.
template <class J>
struct Prim;
template <>
struct Prim<jint> {
    using Array = jintArray;
    static Array make(JNIEnv *e, jsize n) { return e->NewIntArray(n); }
    static void get(JNIEnv *e, Array a, jsize i, jsize n, jint *b) { e->GetIntArrayRegion(a, i, n, b); }
    static void set(JNIEnv *e, Array a, jsize i, jsize n, const jint *b) { e->SetIntArrayRegion(a, i, n, b); }
    static jint from(const zav_atom *a) { return jint(atom_getlong(a)); }
    static void to(zav_atom *a, jint v) { atom_setlong(a, v); }
};
template <>
struct Prim<jfloat> {
    using Array = jfloatArray;
    static Array make(JNIEnv *e, jsize n) { return e->NewFloatArray(n); }
    static void get(JNIEnv *e, Array a, jsize i, jsize n, jfloat *b) { e->GetFloatArrayRegion(a, i, n, b); }
    static void set(JNIEnv *e, Array a, jsize i, jsize n, const jfloat *b) { e->SetFloatArrayRegion(a, i, n, b); }
    static jfloat from(const zav_atom *a) { return jfloat(atom_getfloat(a)); }
    static void to(zav_atom *a, jfloat v) { atom_setfloat(a, v); }
};
template <>
struct Prim<jdouble> {
    using Array = jdoubleArray;
    static Array make(JNIEnv *e, jsize n) { return e->NewDoubleArray(n); }
    static void get(JNIEnv *e, Array a, jsize i, jsize n, jdouble *b) { e->GetDoubleArrayRegion(a, i, n, b); }
    static void set(JNIEnv *e, Array a, jsize i, jsize n, const jdouble *b) { e->SetDoubleArrayRegion(a, i, n, b); }
    static jdouble from(const zav_atom *a) { return atom_getfloat(a); }
    static void to(zav_atom *a, jdouble v) { atom_setfloat(a, v); }
};

// ---- the host's box calls ----
void *box_new(zav_symbol *name, long argc, zav_atom *argv);
void box_free(void *box);
// Frees a library object the way the host frees a box's object.
void free_object(void *o);

// ---- native tables ----
// Registers a table ended by a null name; with the exception check.
void register_table(JNIEnv *env, jclass clazz, const JNINativeMethod *table);
#define KVD_JAVA_NATIVE_ROW(jname, sig, fn, ...) \
    {const_cast<char *>(#jname), const_cast<char *>(sig), reinterpret_cast<void *>(&fn)},

// A local frame that pops itself; ok() false when it could not be pushed.
class LocalFrame {
  public:
    LocalFrame(JNIEnv *env, jint n = kLocalFrame) : env_(env), ok_(env->PushLocalFrame(n) == 0) {
        if (!ok_) failed(env);
    }
    ~LocalFrame() {
        if (ok_) env_->PopLocalFrame(nullptr);
    }
    LocalFrame(const LocalFrame &) = delete;
    LocalFrame &operator=(const LocalFrame &) = delete;
    bool ok() const { return ok_; }
    // Pops the frame keeping one reference, which is returned valid in the outer frame.
    jobject pop(jobject keep) {
        ok_ = false;
        return env_->PopLocalFrame(keep);
    }

  private:
    JNIEnv *env_;
    bool ok_;
};

// Deletes a local reference at scope end.
template <class T>
class Local {
  public:
    Local(JNIEnv *env, T ref) : env_(env), ref_(ref) {}
    ~Local() {
        if (ref_) env_->DeleteLocalRef(ref_);
    }
    Local(const Local &) = delete;
    Local &operator=(const Local &) = delete;
    T get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }

  private:
    JNIEnv *env_;
    T ref_;
};

// Start-up pieces of the matrix and listener families: looking up, then registering.
void matrix_lookup(JNIEnv *env);
void matrix_register(JNIEnv *env);
void listener_lookup(JNIEnv *env);
void listener_register(JNIEnv *env);
// A family's own start-up on the calling thread: look up, then register; 0.
inline kvd_err start_family(void (*lookup)(JNIEnv *), void (*registration)(JNIEnv *)) {
    if (JNIEnv *env = attached_env()) {
        lookup(env);
        registration(env);
    }
    return KVD_ERR_NONE;
}

}  // namespace kvd::java

#endif
