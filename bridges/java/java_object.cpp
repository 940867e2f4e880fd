// The natives of KorvidObject: creation by class name, messages, attributes, names and classes.
// A null name or a peer of 0 (or one no longer alive) gives the empty answer and posts nothing.
#include <type_traits>

#include "bridges/java/java_internal.h"
#include "kvd_attr.h"
#include "kvd_error.h"
#include "kvd_memory.h"
#include "kvd_object.h"
#include "kvd_symbols.h"

namespace kvd::java {

namespace {

// An argument list built from one Java value; ok is false when building it failed (an exception
// was described, or OutOfMemoryError thrown).
struct List {
    // Lists of up to eight atoms live here, so short messages need no allocation. argv may point
    // into this array, which is why the type cannot be copied.
    zav_atom small[8];
    zav_atom *argv = nullptr;
    long argc = 0;
    bool ok = true;
    zav_atom *owned = nullptr;  // from kvd_getbytes, argc atoms
    List() = default;
    List(const List &) = delete;
    List &operator=(const List &) = delete;
    ~List() {
        // The block is released by size, so argc must still be the count it was allocated with. A
        // fill that stops halfway therefore leaves argc alone and only clears ok.
        if (owned) kvd_freebytes(owned, argc * long(sizeof(zav_atom)));
    }
    // Room for n atoms.
    bool reserve(JNIEnv *env, long n) {
        // Sets argc before any atom is written; the caller must then fill all n atoms or clear ok.
        // With n = 8 the atoms go in small, with n = 9 in an allocated block.
        argc = n;
        if (n <= long(std::size(small))) {
            argv = small;
            return true;
        }
        argv = owned = static_cast<zav_atom *>(kvd_getbytes(n * long(sizeof(zav_atom))));
        if (!owned) {
            // With argc back at 0 the list stays consistent: no atoms and nothing for the
            // destructor to free.
            argc = 0;
            throw_oom(env);
            return ok = false;
        }
        return true;
    }
};

// Both wrappers hold a jobjectArray. They exist so that overload resolution can tell an array of
// atoms from an array of strings and pick the right fill.
struct AtomArray {
    jobjectArray a;
};
struct StringArray {
    jobjectArray a;
};

void fill(JNIEnv *env, List &l, jint v) {
    // One atom always fits in small, so the result of reserve needs no check here.
    l.reserve(env, 1);
    atom_setlong(l.argv, v);
}
void fill(JNIEnv *env, List &l, jfloat v) {
    l.reserve(env, 1);
    atom_setfloat(l.argv, v);
}
void fill(JNIEnv *env, List &l, jstring v) {
    // A null Java string gives the nothing symbol and is sent as a value; a null symbol means that
    // the conversion failed.
    zav_symbol *s = value_symbol(env, v);
    if (!s) {
        l.ok = false;
        return;
    }
    l.reserve(env, 1);
    atom_setsym(l.argv, s);
}
template <class A>
jsize length_of(JNIEnv *env, List &l, A a) {
    if (!a) return 0;
    jsize n = env->GetArrayLength(a);
    if (failed(env)) l.ok = false;
    return l.ok ? n : 0;
}
void fill(JNIEnv *env, List &l, jintArray v) {
    // An empty array skips the conversion. Otherwise the list is good only if as many atoms were
    // converted as the array has elements.
    if (l.reserve(env, length_of(env, l, v)) && l.argc)
        l.ok = kvd_java_atomsfromintarray(env, v, 0, l.argv) == l.argc;
}
void fill(JNIEnv *env, List &l, jfloatArray v) {
    if (l.reserve(env, length_of(env, l, v)) && l.argc)
        l.ok = kvd_java_atomsfromfloatarray(env, v, 0, l.argv) == l.argc;
}
void fill(JNIEnv *env, List &l, StringArray v) {
    if (!l.reserve(env, length_of(env, l, v.a))) return;
    for (long i = 0; i < l.argc; i++) {
        Local<jstring> element(env, static_cast<jstring>(env->GetObjectArrayElement(v.a, jsize(i))));
        // The exception check comes first because value_symbol would turn the null element of a
        // failed read into the nothing symbol, hiding the failure.
        zav_symbol *s = failed(env) ? nullptr : value_symbol(env, element.get());
        if (!s) {
            l.ok = false;
            return;
        }
        atom_setsym(&l.argv[i], s);
    }
}
void fill(JNIEnv *env, List &l, AtomArray v) {
    // A null, empty or unreadable array leaves argv null and argc 0; only the unreadable one has
    // cleared ok.
    if (!length_of(env, l, v.a)) return;
    long n = 0;
    zav_atom *atoms = kvd_java_newargv(env, v.a, &n);
    if (!atoms) {
        l.ok = false;
        return;
    }
    // The list takes over the block from kvd_java_newargv, and its destructor frees it by this
    // count.
    l.argv = l.owned = atoms;
    l.argc = n;
}

// The peer and the symbol of a name, or null when either is missing.
void *named_peer(JNIEnv *env, jobject self, jstring name, zav_symbol **s) {
    // The peer is looked up before the name is converted, so a dead peer costs no symbol. When the
    // result is not null, *s is set too.
    if (!name) return nullptr;
    void *peer = live_peer(env, self);
    if (!peer) return nullptr;
    *s = name_symbol(env, name);
    return *s ? peer : nullptr;
}

// Sends nothing if the list failed to build, so the peer never sees a partial argument list.
jobjectArray send_list(JNIEnv *env, void *peer, zav_symbol *msg, List &l) {
    if (!l.ok) return nullptr;
    zav_atom rv;
    // A method that writes no answer leaves this empty atom for the conversion.
    rv.a_type = A_NOTHING;
    rv.a_w.w_long = 0;
    object_method_typed(peer, msg, l.argc, l.argv, &rv);
    return kvd_java_kvdobj_returnvalue(env, &rv);
}

template <class V>
jobjectArray send_fixed(JNIEnv *env, jobject self, zav_symbol *msg, V v) {
    void *peer = live_peer(env, self);
    if (!peer) return nullptr;
    // The list lives until the function returns, so its atoms are still valid while the answer is
    // converted.
    List l;
    fill(env, l, v);
    return send_list(env, peer, msg, l);
}

template <class V>
jobjectArray send_named(JNIEnv *env, jobject self, jstring msg, V v) {
    zav_symbol *s = nullptr;
    void *peer = named_peer(env, self, msg, &s);
    if (!peer) return nullptr;
    List l;
    fill(env, l, v);
    return send_list(env, peer, s, l);
}

template <class V>
jboolean set_attr(JNIEnv *env, jobject self, jstring name, V v) {
    zav_symbol *s = nullptr;
    void *peer = named_peer(env, self, name, &s);
    if (!peer) return JNI_FALSE;
    List l;
    fill(env, l, v);
    // The short circuit keeps a list that failed to build from reaching the attribute; the caller
    // gets false for that as for a refused value.
    return l.ok && object_attr_setvalueof(peer, s, l.argc, l.argv) == ZAV_ERR_NONE;
}

// Calls read(count, atoms) with the attribute's values, when there are any.
template <class R, class F>
R get_attr(JNIEnv *env, jobject self, jstring name, F read) {
    zav_symbol *s = nullptr;
    void *peer = named_peer(env, self, name, &s);
    // R{} is null for the object types and 0 for numbers, so a Java caller cannot tell a missing
    // attribute from one whose value is 0.
    if (!peer) return R{};
    long n = 0;
    zav_atom *atoms = nullptr;
    object_attr_getvalueof(peer, s, &n, &atoms);
    R out{};
    // The atoms are freed right after this call, so read must copy what it needs into the Java
    // value and keep no pointer to them.
    if (n > 0 && atoms) out = read(n, atoms);
    if (atoms) sysmem_freeptr(atoms);
    return out;
}

// Gives an empty text for a null symbol. kvd_java_newstring returns null for null text, so this
// keeps a null result meaning failure.
const char *sym_text(const zav_atom *a) {
    zav_symbol *s = atom_getsym(a);
    return s ? s->s_name : "";
}

}  // namespace

}  // namespace kvd::java

using namespace kvd::java;

extern "C" {

// The object's own registeredname attribute is asked first, then the registry by pointer. The
// nothing symbol counts as having no name in both places.
zav_symbol *kvd_java_regob_lookup(void *o) {
    if (!o) return nullptr;
    if (kvd_object_attr_get(o, _kvd_sym_registeredname)) {
        zav_symbol *s = kvd_attr_getsym(o, _kvd_sym_registeredname);
        if (s && s != _kvd_sym_nothing) return s;
    }
    zav_symbol *s = kvd_object_findregisteredbyptr(o);
    return s && s != _kvd_sym_nothing ? s : nullptr;
}

// Refuses a name that is already taken and an object that is already registered, so neither is
// replaced.
kvd_err kvd_java_regob_register(void *o, zav_symbol *name) {
    if (!o || !name || kvd_object_findregistered(name) || kvd_object_findregisteredbyptr(o))
        return KVD_ERR_GENERIC;
    // An object with a registeredname attribute is named through it; others go to the registry
    // directly, where success means getting the same pointer back.
    if (kvd_object_attr_get(o, _kvd_sym_registeredname)) return kvd_attr_setsym(o, _kvd_sym_registeredname, name);
    return kvd_object_register(o, name) == o ? KVD_ERR_NONE : KVD_ERR_GENERIC;
}

jlong JNICALL kvd_java_kvdobj_new(JNIEnv *env, jobject, jstring cls, jobjectArray args) {
    if (!cls) return 0;
    Text text(env, cls);
    // The limit is in UTF-8 bytes and matches the buffer below: 255 bytes and the terminating zero
    // fill name exactly.
    if (!text.ok() || text.size() > 255) return 0;  // no class has a longer name
    zav_symbol *boxname = gensym(text.c_str());
    char name[256];
    std::memcpy(name, text.c_str(), size_t(text.size()) + 1);
    // The box name keeps its dots while the library class name uses underscores: a.b.c is looked
    // up as a_b_c.
    for (char *p = name; *p; p++)
        if (*p == '.') *p = '_';
    zav_symbol *libname = gensym(name);
    // A Java matrix stands for a named matrix, not a bare one.
    if (libname == _kvd_sym_kvd_matrix) libname = _kvd_sym_kvd_matrix_wrapper;
    if (!kvd_class_findbyname(libname)) {
        // Making a box of the host class of that name loads the library class it needs.
        if (void *box = box_new(boxname, 0, nullptr)) box_free(box);
    }
    // Arguments are converted before the object is made, so a bad argument returns 0 with no
    // object left to free.
    List l;
    fill(env, l, AtomArray{args});
    if (!l.ok) return 0;
    void *o = object_new_typed(_kvd_sym_korvid, libname, l.argc, l.argv);
    if (!o) return 0;
    // Gives an object that did not name itself a unique name. If that fails the error is posted,
    // but the object is still returned.
    if (!kvd_java_regob_lookup(o) && kvd_java_regob_register(o, kvd_symbol_unique()) != KVD_ERR_NONE)
        kvd_object_error(nullptr, "kvd_java_kvdobj_new: error trying to register object");
    // The pointer travels to Java as a number, with 0 standing for no object.
    return jlong(intptr_t(o));
}

void JNICALL kvd_java_kvdobj_free(JNIEnv *env, jobject self) {
    // SetLongField below needs a valid field identifier, so nothing is done until it has been
    // looked up.
    if (!self || !g_kvd_java_p_kvdobj_fid) return;
    if (void *peer = live_peer(env, self)) free_object(peer);
    // Cleared even when no live peer was found, so a repeated free or a later message meets a peer
    // of 0 instead of an old pointer.
    env->SetLongField(self, g_kvd_java_p_kvdobj_fid, 0);
}

jobjectArray JNICALL kvd_java_kvdobj_bang(JNIEnv *env, jobject self) {
    void *peer = live_peer(env, self);
    if (!peer) return nullptr;
    // An untouched list is valid: ok is true, argc is 0 and argv is null, which sends the message
    // without arguments.
    List l;
    return send_list(env, peer, _kvd_sym_bang, l);
}
jobjectArray JNICALL kvd_java_kvdobj_send_int(JNIEnv *env, jobject self, jint v) {
    return send_fixed(env, self, _kvd_sym_int, v);
}
jobjectArray JNICALL kvd_java_kvdobj_send_float(JNIEnv *env, jobject self, jfloat v) {
    return send_fixed(env, self, _kvd_sym_float, v);
}
// The bare jobjectArray has to be wrapped, as no fill overload takes one; the wrapper decides how
// its elements are read.
jobjectArray JNICALL kvd_java_kvdobj_send(JNIEnv *env, jobject self, jstring msg, jobjectArray v) {
    return send_named(env, self, msg, AtomArray{v});
}
jobjectArray JNICALL kvd_java_kvdobj_send_msg_int(JNIEnv *env, jobject self, jstring msg, jint v) {
    return send_named(env, self, msg, v);
}
jobjectArray JNICALL kvd_java_kvdobj_send_msg_intarray(JNIEnv *env, jobject self, jstring msg, jintArray v) {
    return send_named(env, self, msg, v);
}
jobjectArray JNICALL kvd_java_kvdobj_send_msg_float(JNIEnv *env, jobject self, jstring msg, jfloat v) {
    return send_named(env, self, msg, v);
}
jobjectArray JNICALL kvd_java_kvdobj_send_msg_floatarray(JNIEnv *env, jobject self, jstring msg, jfloatArray v) {
    return send_named(env, self, msg, v);
}
jobjectArray JNICALL kvd_java_kvdobj_send_msg_string(JNIEnv *env, jobject self, jstring msg, jstring v) {
    return send_named(env, self, msg, v);
}
jobjectArray JNICALL kvd_java_kvdobj_send_msg_stringarray(JNIEnv *env, jobject self, jstring msg, jobjectArray v) {
    return send_named(env, self, msg, StringArray{v});
}

jboolean JNICALL kvd_java_kvdobj_setattr(JNIEnv *env, jobject self, jstring name, jobjectArray v) {
    return set_attr(env, self, name, AtomArray{v});
}
jboolean JNICALL kvd_java_kvdobj_setattr_int(JNIEnv *env, jobject self, jstring name, jint v) {
    return set_attr(env, self, name, v);
}
jboolean JNICALL kvd_java_kvdobj_setattr_intarray(JNIEnv *env, jobject self, jstring name, jintArray v) {
    return set_attr(env, self, name, v);
}
jboolean JNICALL kvd_java_kvdobj_setattr_float(JNIEnv *env, jobject self, jstring name, jfloat v) {
    return set_attr(env, self, name, v);
}
jboolean JNICALL kvd_java_kvdobj_setattr_floatarray(JNIEnv *env, jobject self, jstring name, jfloatArray v) {
    return set_attr(env, self, name, v);
}
jboolean JNICALL kvd_java_kvdobj_setattr_string(JNIEnv *env, jobject self, jstring name, jstring v) {
    return set_attr(env, self, name, v);
}
jboolean JNICALL kvd_java_kvdobj_setattr_stringarray(JNIEnv *env, jobject self, jstring name, jobjectArray v) {
    return set_attr(env, self, name, StringArray{v});
}

jobjectArray JNICALL kvd_java_kvdobj_getattr(JNIEnv *env, jobject self, jstring name) {
    return get_attr<jobjectArray>(env, self, name,
                                  [env](long n, zav_atom *a) { return kvd_java_newatomarray(env, n, a); });
}
// Only the first atom is read; get_attr calls the reader with at least one, so the pointer can be
// used unchecked.
jint JNICALL kvd_java_kvdobj_getattr_int(JNIEnv *env, jobject self, jstring name) {
    return get_attr<jint>(env, self, name, [](long, zav_atom *a) { return jint(atom_getlong(a)); });
}
jintArray JNICALL kvd_java_kvdobj_getattr_intarray(JNIEnv *env, jobject self, jstring name) {
    return get_attr<jintArray>(env, self, name,
                               [env](long n, zav_atom *a) { return kvd_java_newintarray(env, n, a); });
}
jfloat JNICALL kvd_java_kvdobj_getattr_float(JNIEnv *env, jobject self, jstring name) {
    return get_attr<jfloat>(env, self, name, [](long, zav_atom *a) { return jfloat(atom_getfloat(a)); });
}
jfloatArray JNICALL kvd_java_kvdobj_getattr_floatarray(JNIEnv *env, jobject self, jstring name) {
    return get_attr<jfloatArray>(env, self, name,
                                 [env](long n, zav_atom *a) { return kvd_java_newfloatarray(env, n, a); });
}
jstring JNICALL kvd_java_kvdobj_getattr_string(JNIEnv *env, jobject self, jstring name) {
    return get_attr<jstring>(env, self, name,
                             [env](long, zav_atom *a) { return kvd_java_newstring(env, sym_text(a)); });
}
// Builds the array completely or returns null, so Java never receives one with some strings
// missing.
jobjectArray JNICALL kvd_java_kvdobj_getattr_stringarray(JNIEnv *env, jobject self, jstring name) {
    return get_attr<jobjectArray>(env, self, name, [env](long n, zav_atom *a) -> jobjectArray {
        if (!g_string_clazz) return nullptr;
        jobjectArray out = env->NewObjectArray(jsize(n), g_string_clazz, nullptr);
        if (failed(env) || !out) return nullptr;
        for (long i = 0; i < n; i++) {
            // Releasing the element's reference on every turn keeps a long attribute from filling
            // the local reference table.
            Local<jstring> s(env, kvd_java_newstring(env, sym_text(&a[i])));
            if (s) env->SetObjectArrayElement(out, jsize(i), s.get());
            // A null string here means that its creation failed, since sym_text never returns
            // null. The unfinished array is released before giving up.
            if (!s || failed(env)) {
                env->DeleteLocalRef(out);
                return nullptr;
            }
        }
        return out;
    });
}

jstring JNICALL kvd_java_kvdobj_getregisteredname(JNIEnv *env, jobject self) {
    // A null peer needs no check of its own, because kvd_java_regob_lookup answers null for it.
    zav_symbol *s = kvd_java_regob_lookup(live_peer(env, self));
    return s ? kvd_java_newstring(env, s->s_name) : nullptr;
}

jstring JNICALL kvd_java_kvdobj_get_class(JNIEnv *env, jobject self) {
    void *peer = live_peer(env, self);
    // The name is returned as the host spells it; dots replaced by kvd_java_kvdobj_new are not put
    // back.
    zav_symbol *s = peer ? object_classname(peer) : nullptr;
    return s ? kvd_java_newstring(env, s->s_name) : nullptr;
}

jboolean JNICALL kvd_java_kvdobj_understands(JNIEnv *env, jobject self, jstring name) {
    zav_symbol *s = nullptr;
    void *peer = named_peer(env, self, name, &s);
    // Only looks the method up and does not call it. A null name or dead peer gives false, as does
    // an unknown message.
    return peer && zgetfn(peer, s) ? JNI_TRUE : JNI_FALSE;
}

}  // extern "C"
