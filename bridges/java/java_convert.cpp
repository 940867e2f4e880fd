// Atoms to Java values and back. Counts are jsize wide all the way: an Atom[] of 40,000 atoms
// arrives whole. A missing Atom class or identifier makes every conversion answer null.
#include <type_traits>

#include "bridges/java/java_internal.h"
#include "kvd_error.h"
#include "kvd_memory.h"
#include "kvd_symbols.h"

namespace kvd::java {

// Converts between native atoms and Java values: primitive arrays, Atom objects and the results of
// method calls. Primitive arrays pass through two templates that cross JNI a block at a time,
// while Atom objects are built and read one by one through cached method ids. result_value unwraps
// a method's result and hands it to one of the array builders. Failures come back as null or 0,
// with failed(env) checked before further JNI work. Atoms is the scratch storage: small counts use
// a buffer inside the object and larger ones the heap.
Atoms::Atoms(JNIEnv *env, long n) : n_(n) {
    if (n <= 0) {
        n_ = 0;
        return;
    }
    if (n <= long(std::size(small_))) {
        p_ = small_;
        return;
    }
    // When the allocation fails, p_ is null after throw_oom, so a caller must test for that before
    // using the atoms.
    p_ = static_cast<zav_atom *>(kvd_getbytes(n * long(sizeof(zav_atom))));
    if (!p_) throw_oom(env);
}

Atoms::~Atoms() {
    // The inner buffer must not be freed. The heap block is released with the size it was
    // allocated with, so n_ has to stay unchanged until here.
    if (p_ && p_ != small_) kvd_freebytes(p_, n_ * long(sizeof(zav_atom)));
}

namespace {

// Covers only what building Atom objects needs; kvd_java_newargv checks the ids for reading them
// itself.
bool have_atoms() {
    return g_atom_clazz && g_newIntAtom_MID && g_newFloatAtom_MID && g_newStringAtom_MID;
}

// Elements move through a stack block of this many, so no conversion allocates.
constexpr jsize kChunk = 256;

}  // namespace

template <class J>
long atoms_from_array(JNIEnv *env, typename Prim<J>::Array array, long max, zav_atom *atoms) {
    if (!array) return 0;
    jsize len = env->GetArrayLength(array);
    if (failed(env)) return 0;
    // A max of 0 or less means no limit. For an array of 10, max 4 gives 4, while max 0 or 20
    // gives 10; atoms must have room for that many.
    long count = max > 0 && max < len ? max : len;
    J block[kChunk];
    for (long i = 0; i < count; i += kChunk) {
        // The last block is whatever remains: 600 values move as 256, 256 and 88.
        jsize n = jsize(count - i < kChunk ? count - i : kChunk);
        Prim<J>::get(env, array, jsize(i), n, block);
        // Earlier blocks may already be in atoms at this point, so a result of 0 says nothing
        // about their contents.
        if (failed(env)) return 0;
        for (jsize k = 0; k < n; k++) Prim<J>::to(&atoms[i + k], block[k]);
    }
    return count;
}

template <class J>
typename Prim<J>::Array new_array(JNIEnv *env, long count, const zav_atom *atoms) {
    // No atoms gives null here, whereas kvd_java_newatomarray answers a count of 0 with an empty
    // array.
    if (count <= 0 || !atoms) return nullptr;
    auto array = Prim<J>::make(env, jsize(count));
    if (failed(env) || !array) return nullptr;
    J block[kChunk];
    for (long i = 0; i < count; i += kChunk) {
        jsize n = jsize(count - i < kChunk ? count - i : kChunk);
        for (jsize k = 0; k < n; k++) block[k] = Prim<J>::from(&atoms[i + k]);
        Prim<J>::set(env, array, jsize(i), n, block);
        if (failed(env)) {
            // Drops the half-filled array now instead of leaving its local reference until the
            // native returns.
            env->DeleteLocalRef(array);
            return nullptr;
        }
    }
    return array;
}

// The atoms of a method's result, handed to make(count, atoms): one atom as it stands, or the
// atoms of an "atomarray" result, which is freed. Any other object is no result and is left alone.
template <class Make>
auto result_value(zav_atom *rv, Make make) -> decltype(make(0L, rv)) {
    if (!rv || rv->a_type == A_NOTHING) return nullptr;
    if (rv->a_type != A_OBJ) return make(1L, rv);
    void *o = rv->a_w.w_obj;
    // Validity is tested before the class name is asked for, since a stale pointer must not be
    // looked into.
    if (!o || !object_valid(o) || object_classname(o) != _kvd_sym_atomarray) return nullptr;
    long n = 0;
    zav_atom *copy = nullptr;
    object_getvalueof(o, &n, &copy);
    auto out = n > 0 && copy ? make(n, copy) : nullptr;
    // The object goes even when it held no atoms or make failed, so the caller must not use rv's
    // object afterwards. The copied atoms are freed only after make has read them.
    object_free(o);
    if (copy) sysmem_freeptr(copy);
    return out;
}

}  // namespace kvd::java

using namespace kvd::java;

extern "C" {

jobject kvd_java_newatom(JNIEnv *env, const zav_atom *a) {
    if (!a || !have_atoms()) return nullptr;
    jobject out = nullptr;
    switch (a->a_type) {
        case A_LONG:
            out = env->CallStaticObjectMethod(g_atom_clazz, g_newIntAtom_MID, jint(a->a_w.w_long));
            break;
        case A_FLOAT:
            out = env->CallStaticObjectMethod(g_atom_clazz, g_newFloatAtom_MID, jfloat(a->a_w.w_float));
            break;
        case A_SYM: {
            // A null symbol is replaced by the empty one, so s_name is never read through a null
            // pointer.
            zav_symbol *s = a->a_w.w_sym ? a->a_w.w_sym : _kvd_sym_nothing;
            Local<jstring> text(env, kvd_java_newstring(env, s->s_name));
            if (!text) return nullptr;
            out = env->CallStaticObjectMethod(g_atom_clazz, g_newStringAtom_MID, text.get());
            break;
        }
        default:
            kvd_object_error(nullptr, "kvd_java_newatom: default (%d)", int(a->a_type));
            return nullptr;
    }
    return failed(env) ? nullptr : out;
}

jobjectArray kvd_java_newatomarray(JNIEnv *env, long count, const zav_atom *atoms) {
    // Null atoms are accepted when count is 0, because nothing is read from them.
    if (!have_atoms() || count < 0 || (count > 0 && !atoms)) return nullptr;
    jobjectArray array = env->NewObjectArray(jsize(count), g_atom_clazz, nullptr);
    if (failed(env) || !array) return nullptr;
    for (long i = 0; i < count; i++) {
        // The reference is scoped to one pass, so a long array does not pile up local references.
        Local<jobject> element(env, kvd_java_newatom(env, &atoms[i]));
        if (!element) continue;  // the element stays null
        env->SetObjectArrayElement(array, jsize(i), element.get());
        if (failed(env)) {
            env->DeleteLocalRef(array);
            return nullptr;
        }
    }
    return array;
}

zav_atom *kvd_java_newargv(JNIEnv *env, jobjectArray array, long *count) {
    // Set to 0 first, so that every early return reports no atoms; the real count is stored only
    // on success.
    if (count) *count = 0;
    if (!array || !g_getAtomType_MID || !g_getIntValue_MID || !g_getFloatValue_MID || !g_getStringValue_MID)
        return nullptr;
    jsize n = env->GetArrayLength(array);
    // An empty array gives null with a count of 0, the same answer as a failure.
    if (failed(env) || n <= 0) return nullptr;
    auto *atoms = static_cast<zav_atom *>(kvd_getbytes(long(n) * long(sizeof(zav_atom))));
    if (!atoms) {
        throw_oom(env);
        return nullptr;
    }
    // Once the block exists, failing paths leave through here so that it is released. On success
    // it passes to the caller, who must free it with the same size.
    auto give_up = [&]() -> zav_atom * {
        kvd_freebytes(atoms, long(n) * long(sizeof(zav_atom)));
        return nullptr;
    };
    for (jsize i = 0; i < n; i++) {
        zav_atom &a = atoms[i];
        // Starts as an empty but valid atom, which is what a null element or an unknown type
        // leaves behind.
        a.a_type = A_NOTHING;
        a.a_w.w_long = 0;
        Local<jobject> element(env, env->GetObjectArrayElement(array, i));
        if (failed(env)) return give_up();
        jint type = 0;
        if (element) {
            type = env->CallIntMethod(element.get(), g_getAtomType_MID);
            if (failed(env)) return give_up();
        }
        // The number from Java is compared directly with the native type constants, so both sides
        // must use the same values.
        switch (type) {
            case A_LONG: {
                jint v = env->CallIntMethod(element.get(), g_getIntValue_MID);
                if (failed(env)) return give_up();
                atom_setlong(&a, v);
                break;
            }
            case A_FLOAT: {
                jfloat v = env->CallFloatMethod(element.get(), g_getFloatValue_MID);
                if (failed(env)) return give_up();
                atom_setfloat(&a, v);
                break;
            }
            case A_SYM: {
                Local<jstring> text(env, static_cast<jstring>(env->CallObjectMethod(element.get(), g_getStringValue_MID)));
                if (failed(env)) return give_up();
                zav_symbol *s = value_symbol(env, text.get());
                // One string that yields no symbol abandons the whole conversion, not just this
                // element.
                if (!s) return give_up();
                atom_setsym(&a, s);
                break;
            }
            default:
                kvd_object_post(nullptr, "kvd_java_newargv: default (%d)", int(type));
                break;
        }
    }
    if (count) *count = n;
    return atoms;
}

long kvd_java_atomsfromintarray(JNIEnv *env, jintArray array, long max, zav_atom *atoms) {
    return atoms_from_array<jint>(env, array, max, atoms);
}
long kvd_java_atomsfromfloatarray(JNIEnv *env, jfloatArray array, long max, zav_atom *atoms) {
    return atoms_from_array<jfloat>(env, array, max, atoms);
}
long kvd_java_atomsfromdoublearray(JNIEnv *env, jdoubleArray array, long max, zav_atom *atoms) {
    return atoms_from_array<jdouble>(env, array, max, atoms);
}

jintArray kvd_java_newintarray(JNIEnv *env, long count, const zav_atom *atoms) {
    return new_array<jint>(env, count, atoms);
}
jfloatArray kvd_java_newfloatarray(JNIEnv *env, long count, const zav_atom *atoms) {
    return new_array<jfloat>(env, count, atoms);
}
jdoubleArray kvd_java_newdoublearray(JNIEnv *env, long count, const zav_atom *atoms) {
    return new_array<jdouble>(env, count, atoms);
}

// A single atom, such as the long 7, comes back as an array of length 1; the three variants below
// do the same with primitive arrays.
jobjectArray kvd_java_kvdobj_returnvalue(JNIEnv *env, zav_atom *rv) {
    return result_value(rv, [env](long n, const zav_atom *a) { return kvd_java_newatomarray(env, n, a); });
}
jintArray kvd_java_kvdobj_returnvalue_intarray(JNIEnv *env, zav_atom *rv) {
    return result_value(rv, [env](long n, const zav_atom *a) { return new_array<jint>(env, n, a); });
}
jfloatArray kvd_java_kvdobj_returnvalue_floatarray(JNIEnv *env, zav_atom *rv) {
    return result_value(rv, [env](long n, const zav_atom *a) { return new_array<jfloat>(env, n, a); });
}
jdoubleArray kvd_java_kvdobj_returnvalue_doublearray(JNIEnv *env, zav_atom *rv) {
    return result_value(rv, [env](long n, const zav_atom *a) { return new_array<jdouble>(env, n, a); });
}

}  // extern "C"
