/* The Java bridge: natives registered on com/quillbay/korvid/KorvidObject, KorvidMatrix and
 * KorvidListener, the bridge start-up and the conversions between atoms and Java values.
 *
 * Every JNI call goes through the VM that the host binds to "_#ZAV_JAVA_VM#_"; the library links
 * no Java library. Texts cross as UTF-16 on the Java side and UTF-8 (the host's encoding) here. */
#ifndef KVD_JAVA_H
#define KVD_JAVA_H

#include <jni.h>

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- start-up ---- */

/* Starts the bridge once; 0 when it is (or already was) started, also when the matrix class was
 * missing; 'EROR' when the jar, the VM or the object class cannot be found. */
KVD_EXPORT kvd_err kvd_java_init(void);
/* A new global reference to the class (name with slashes), or null after "Could not load class". */
KVD_EXPORT jclass kvd_java_getclassbyname(JNIEnv *env, const char *name);
/* 1 when an exception was pending (it is described and cleared), else 0. */
KVD_EXPORT long checkException(JNIEnv *env);
/* The library object a Java object stands for; null for none or for one no longer alive. */
KVD_EXPORT void *get_kvd_java_kvdobj(JNIEnv *env, jobject obj);
/* Register a table of natives on a class the caller loaded; nothing for a null class. */
KVD_EXPORT void kvd_java_kvdobj_register_natives(JNIEnv *env, jclass clazz);
KVD_EXPORT void kvd_java_kvdmatrix_register_natives(JNIEnv *env, jclass clazz);
KVD_EXPORT void kvd_java_kvdlistener_register_natives(JNIEnv *env, jclass clazz);
/* Look up the matrix / listener classes (and register their natives); 0. */
KVD_EXPORT kvd_err kvd_java_kvdmatrix_init(void);
KVD_EXPORT kvd_err kvd_java_kvdlistener_init(void);

/* ---- texts ---- */

/* A Java String of UTF-8 text (a byte that begins no well-formed character becomes U+FFFD); null
 * for a null text. */
KVD_EXPORT jstring kvd_java_newstring(JNIEnv *env, const char *text);
/* Writes the UTF-8 text of a String (surrogate pairs as 4 bytes; lone surrogates and U+0000 as
 * U+FFFD) into buffer, cut to size - 1 bytes and ended by 0; answers the whole text's length, -1
 * for a null String or a failed read. */
KVD_EXPORT long kvd_java_getstringtext(JNIEnv *env, jstring s, char *buffer, long size);

/* ---- atoms and Java values ---- */

/* A new local reference to a com/quillbay/zav/Atom, or null. */
KVD_EXPORT jobject kvd_java_newatom(JNIEnv *env, const zav_atom *a);
KVD_EXPORT jobjectArray kvd_java_newatomarray(JNIEnv *env, long count, const zav_atom *atoms);
/* Atoms of an Atom[] (count × 16 bytes from kvd_getbytes, freed with kvd_freebytes), or null
 * with *count 0 for a null or empty array. */
KVD_EXPORT zav_atom *kvd_java_newargv(JNIEnv *env, jobjectArray array, long *count);
/* Fill atoms from a primitive array (at most max when max is nonzero); answer how many. */
KVD_EXPORT long kvd_java_atomsfromintarray(JNIEnv *env, jintArray array, long max, zav_atom *atoms);
KVD_EXPORT long kvd_java_atomsfromfloatarray(JNIEnv *env, jfloatArray array, long max, zav_atom *atoms);
KVD_EXPORT long kvd_java_atomsfromdoublearray(JNIEnv *env, jdoubleArray array, long max, zav_atom *atoms);
/* New primitive arrays of atoms; null for count 0 or null atoms. */
KVD_EXPORT jintArray kvd_java_newintarray(JNIEnv *env, long count, const zav_atom *atoms);
KVD_EXPORT jfloatArray kvd_java_newfloatarray(JNIEnv *env, long count, const zav_atom *atoms);
KVD_EXPORT jdoubleArray kvd_java_newdoublearray(JNIEnv *env, long count, const zav_atom *atoms);
/* A method's result atom as a Java array: null for none, one element for a single value, the
 * atoms of an "atomarray" result (which is then freed). */
KVD_EXPORT jobjectArray kvd_java_kvdobj_returnvalue(JNIEnv *env, zav_atom *rv);
KVD_EXPORT jintArray kvd_java_kvdobj_returnvalue_intarray(JNIEnv *env, zav_atom *rv);
KVD_EXPORT jfloatArray kvd_java_kvdobj_returnvalue_floatarray(JNIEnv *env, zav_atom *rv);
KVD_EXPORT jdoubleArray kvd_java_kvdobj_returnvalue_doublearray(JNIEnv *env, zav_atom *rv);

/* ---- registered names and matrices ---- */

/* The object's "registeredname" when set, else the name it is registered under; null for none. */
KVD_EXPORT zav_symbol *kvd_java_regob_lookup(void *o);
/* 'EROR' when the name is taken or the object registered; else names it and answers 0. */
KVD_EXPORT kvd_err kvd_java_regob_register(void *o, zav_symbol *name);
/* A "kvd_linklist" of the matrices an argument names (a KorvidMatrix, a registered name, or an
 * Object[] of them); chucked by the caller. */
KVD_EXPORT void *matrixcalc_build_io_list(JNIEnv *env, jobject arg);
KVD_EXPORT void *kvd_matrix_from_jobject_with_classname(JNIEnv *env, jobject o, const char *classname);
KVD_EXPORT void *kvd_matrix_from_jobject(JNIEnv *env, jobject o);
/* The dotted class name of a Java object into buffer, cut to size - 1 bytes; answers the whole
 * name's length, -1 for a null object. */
KVD_EXPORT long jobject_getclassname(JNIEnv *env, jobject o, char *buffer, long size);

/* ---- listener callbacks, set on a kvd_listener by _attach ---- */
KVD_EXPORT void kvd_java_kvdlistener_callback(void *data, zav_symbol *subject, zav_symbol *msg, long argc,
                                              zav_atom *argv);
KVD_EXPORT void kvd_java_kvdlistener_cleanup(void *data);

/* ---- the native tables ----
 * X(java name, JNI signature, function, result type, arguments after env and the Java object),
 * in registration order. Each row also declares its function below. */
#define KVD_JAVA_ATOM "Lcom/quillbay/zav/Atom;"
#define KVD_JAVA_STR "Ljava/lang/String;"

#define KVD_JAVA_KVDOBJ_NATIVES(X)                                                                    \
    X(_new, "(" KVD_JAVA_STR "[" KVD_JAVA_ATOM ")J", kvd_java_kvdobj_new, jlong, jstring cls, jobjectArray args) \
    X(_free, "()V", kvd_java_kvdobj_free, void)                                                       \
    X(freePeer, "()V", kvd_java_kvdobj_free, void)                                                    \
    X(bang, "()[" KVD_JAVA_ATOM, kvd_java_kvdobj_bang, jobjectArray)                                  \
    X(send, "(I)[" KVD_JAVA_ATOM, kvd_java_kvdobj_send_int, jobjectArray, jint v)                     \
    X(send, "(F)[" KVD_JAVA_ATOM, kvd_java_kvdobj_send_float, jobjectArray, jfloat v)                 \
    X(send, "(" KVD_JAVA_STR "[" KVD_JAVA_ATOM ")[" KVD_JAVA_ATOM, kvd_java_kvdobj_send, jobjectArray, \
      jstring msg, jobjectArray v)                                                                    \
    X(send, "(" KVD_JAVA_STR "I)[" KVD_JAVA_ATOM, kvd_java_kvdobj_send_msg_int, jobjectArray, jstring msg, jint v) \
    X(send, "(" KVD_JAVA_STR "[I)[" KVD_JAVA_ATOM, kvd_java_kvdobj_send_msg_intarray, jobjectArray,   \
      jstring msg, jintArray v)                                                                       \
    X(send, "(" KVD_JAVA_STR "F)[" KVD_JAVA_ATOM, kvd_java_kvdobj_send_msg_float, jobjectArray,       \
      jstring msg, jfloat v)                                                                          \
    X(send, "(" KVD_JAVA_STR "[F)[" KVD_JAVA_ATOM, kvd_java_kvdobj_send_msg_floatarray, jobjectArray, \
      jstring msg, jfloatArray v)                                                                     \
    X(send, "(" KVD_JAVA_STR KVD_JAVA_STR ")[" KVD_JAVA_ATOM, kvd_java_kvdobj_send_msg_string,        \
      jobjectArray, jstring msg, jstring v)                                                           \
    X(send, "(" KVD_JAVA_STR "[" KVD_JAVA_STR ")[" KVD_JAVA_ATOM, kvd_java_kvdobj_send_msg_stringarray, \
      jobjectArray, jstring msg, jobjectArray v)                                                      \
    X(setAttr, "(" KVD_JAVA_STR "[" KVD_JAVA_ATOM ")Z", kvd_java_kvdobj_setattr, jboolean, jstring name, \
      jobjectArray v)                                                                                 \
    X(setAttr, "(" KVD_JAVA_STR "I)Z", kvd_java_kvdobj_setattr_int, jboolean, jstring name, jint v)   \
    X(setAttr, "(" KVD_JAVA_STR "[I)Z", kvd_java_kvdobj_setattr_intarray, jboolean, jstring name,     \
      jintArray v)                                                                                    \
    X(setAttr, "(" KVD_JAVA_STR "F)Z", kvd_java_kvdobj_setattr_float, jboolean, jstring name, jfloat v) \
    X(setAttr, "(" KVD_JAVA_STR "[F)Z", kvd_java_kvdobj_setattr_floatarray, jboolean, jstring name,   \
      jfloatArray v)                                                                                  \
    X(setAttr, "(" KVD_JAVA_STR KVD_JAVA_STR ")Z", kvd_java_kvdobj_setattr_string, jboolean,         \
      jstring name, jstring v)                                                                        \
    X(setAttr, "(" KVD_JAVA_STR "[" KVD_JAVA_STR ")Z", kvd_java_kvdobj_setattr_stringarray, jboolean, \
      jstring name, jobjectArray v)                                                                   \
    X(getAttr, "(" KVD_JAVA_STR ")[" KVD_JAVA_ATOM, kvd_java_kvdobj_getattr, jobjectArray, jstring name) \
    X(getAttrInt, "(" KVD_JAVA_STR ")I", kvd_java_kvdobj_getattr_int, jint, jstring name)             \
    X(getAttrIntArray, "(" KVD_JAVA_STR ")[I", kvd_java_kvdobj_getattr_intarray, jintArray, jstring name) \
    X(getAttrFloat, "(" KVD_JAVA_STR ")F", kvd_java_kvdobj_getattr_float, jfloat, jstring name)       \
    X(getAttrFloatArray, "(" KVD_JAVA_STR ")[F", kvd_java_kvdobj_getattr_floatarray, jfloatArray,     \
      jstring name)                                                                                   \
    X(getAttrString, "(" KVD_JAVA_STR ")" KVD_JAVA_STR, kvd_java_kvdobj_getattr_string, jstring, jstring name) \
    X(getAttrStringArray, "(" KVD_JAVA_STR ")[" KVD_JAVA_STR, kvd_java_kvdobj_getattr_stringarray,    \
      jobjectArray, jstring name)                                                                     \
    X(getRegisteredName, "()" KVD_JAVA_STR, kvd_java_kvdobj_getregisteredname, jstring)               \
    X(matrixcalc, "(Ljava/lang/Object;Ljava/lang/Object;)Z", kvd_java_kvdobj_matrixcalc, jboolean,    \
      jobject inputs, jobject outputs)                                                                \
    X(getKorvidClass, "()" KVD_JAVA_STR, kvd_java_kvdobj_get_class, jstring)                          \
    X(understands, "(" KVD_JAVA_STR ")Z", kvd_java_kvdobj_understands, jboolean, jstring name)

#define KVD_JAVA_KVDMATRIX_NATIVES(X)                                                                 \
    X(getcell3d, "(III)[" KVD_JAVA_ATOM, kvd_java_kvdmatrix_getcell3d_atom, jobjectArray, jint x, jint y, jint z) \
    X(getcellInt, "([I)[I", kvd_java_kvdmatrix_getcell_int, jintArray, jintArray cell)                \
    X(getcell3dInt, "(III)[I", kvd_java_kvdmatrix_getcell3d_int, jintArray, jint x, jint y, jint z)   \
    X(getcellFloat, "([I)[F", kvd_java_kvdmatrix_getcell_float, jfloatArray, jintArray cell)          \
    X(getcell3dFloat, "(III)[F", kvd_java_kvdmatrix_getcell3d_float, jfloatArray, jint x, jint y, jint z) \
    X(getcellDouble, "([I)[D", kvd_java_kvdmatrix_getcell_double, jdoubleArray, jintArray cell)       \
    X(getcell3dDouble, "(III)[D", kvd_java_kvdmatrix_getcell3d_double, jdoubleArray, jint x, jint y, jint z) \
    X(setall, "([D)V", kvd_java_kvdmatrix_setall_double, void, jdoubleArray v)                        \
    X(setcell, "([I[I)V", kvd_java_kvdmatrix_setcell_int, void, jintArray cell, jintArray v)          \
    X(setcell, "([I[F)V", kvd_java_kvdmatrix_setcell_float, void, jintArray cell, jfloatArray v)      \
    X(setcell, "([I[D)V", kvd_java_kvdmatrix_setcell_double, void, jintArray cell, jdoubleArray v)    \
    X(setcell, "([III)V", kvd_java_kvdmatrix_setcell_plane_int, void, jintArray cell, jint plane, jint v) \
    X(setcell, "([IIF)V", kvd_java_kvdmatrix_setcell_plane_float, void, jintArray cell, jint plane, jfloat v) \
    X(setcell, "([IID)V", kvd_java_kvdmatrix_setcell_plane_double, void, jintArray cell, jint plane, jdouble v) \
    X(setcell3d, "(III[I)V", kvd_java_kvdmatrix_setcell3d_int, void, jint x, jint y, jint z, jintArray v) \
    X(setcell3d, "(III[F)V", kvd_java_kvdmatrix_setcell3d_float, void, jint x, jint y, jint z, jfloatArray v) \
    X(setcell3d, "(III[D)V", kvd_java_kvdmatrix_setcell3d_double, void, jint x, jint y, jint z, jdoubleArray v) \
    X(copyVectorToArray, "(I[I[III)I", kvd_java_kvdmatrix_copyvectortoarray_int, jint, jint dim,      \
      jintArray offset, jintArray a, jint count, jint arrayoffset)                                    \
    X(copyVectorToArray, "(I[I[FII)I", kvd_java_kvdmatrix_copyvectortoarray_float, jint, jint dim,    \
      jintArray offset, jfloatArray a, jint count, jint arrayoffset)                                  \
    X(copyVectorToArray, "(I[I[DII)I", kvd_java_kvdmatrix_copyvectortoarray_double, jint, jint dim,   \
      jintArray offset, jdoubleArray a, jint count, jint arrayoffset)                                 \
    X(copyVectorToArrayPlanar, "(II[I[III)I", kvd_java_kvdmatrix_copyvectortoarrayplanar_int, jint,   \
      jint plane, jint dim, jintArray offset, jintArray a, jint count, jint arrayoffset)              \
    X(copyVectorToArrayPlanar, "(II[I[FII)I", kvd_java_kvdmatrix_copyvectortoarrayplanar_float, jint, \
      jint plane, jint dim, jintArray offset, jfloatArray a, jint count, jint arrayoffset)            \
    X(copyVectorToArrayPlanar, "(II[I[DII)I", kvd_java_kvdmatrix_copyvectortoarrayplanar_double, jint, \
      jint plane, jint dim, jintArray offset, jdoubleArray a, jint count, jint arrayoffset)           \
    X(copyArrayToVector, "(I[I[III)I", kvd_java_kvdmatrix_copyarraytovector_int, jint, jint dim,      \
      jintArray offset, jintArray a, jint count, jint arrayoffset)                                    \
    X(copyArrayToVector, "(I[I[FII)I", kvd_java_kvdmatrix_copyarraytovector_float, jint, jint dim,    \
      jintArray offset, jfloatArray a, jint count, jint arrayoffset)                                  \
    X(copyArrayToVector, "(I[I[DII)I", kvd_java_kvdmatrix_copyarraytovector_double, jint, jint dim,   \
      jintArray offset, jdoubleArray a, jint count, jint arrayoffset)                                 \
    X(copyArrayToVectorPlanar, "(II[I[III)I", kvd_java_kvdmatrix_copyarraytovectorplanar_int, jint,   \
      jint plane, jint dim, jintArray offset, jintArray a, jint count, jint arrayoffset)              \
    X(copyArrayToVectorPlanar, "(II[I[FII)I", kvd_java_kvdmatrix_copyarraytovectorplanar_float, jint, \
      jint plane, jint dim, jintArray offset, jfloatArray a, jint count, jint arrayoffset)            \
    X(copyArrayToVectorPlanar, "(II[I[DII)I", kvd_java_kvdmatrix_copyarraytovectorplanar_double, jint, \
      jint plane, jint dim, jintArray offset, jdoubleArray a, jint count, jint arrayoffset)           \
    X(copyPackedIntArrayToMatrix, "([I)I", kvd_java_kvdmatrix_copypackedintarraytomatrix, jint, jintArray a) \
    X(copyMatrixToArray, "([I)I", kvd_java_kvdmatrix_copymatrixtoarray_int, jint, jintArray a)        \
    X(copyMatrixToArray, "([F)I", kvd_java_kvdmatrix_copymatrixtoarray_float, jint, jfloatArray a)    \
    X(copyMatrixToArray, "([D)I", kvd_java_kvdmatrix_copymatrixtoarray_double, jint, jdoubleArray a)  \
    X(copyArrayToMatrix, "([I)I", kvd_java_kvdmatrix_copyarraytomatrix_int, jint, jintArray a)        \
    X(copyArrayToMatrix, "([F)I", kvd_java_kvdmatrix_copyarraytomatrix_float, jint, jfloatArray a)    \
    X(copyArrayToMatrix, "([D)I", kvd_java_kvdmatrix_copyarraytomatrix_double, jint, jdoubleArray a)

#define KVD_JAVA_KVDLISTENER_NATIVES(X) \
    X(_attach, "(" KVD_JAVA_STR ")V", kvd_java_kvdlistener_attach, void, jstring subject)

#define KVD_JAVA_DECLARE_NATIVE(jname, sig, fn, ret, ...) \
    KVD_EXPORT ret JNICALL fn(JNIEnv *env, jobject self __VA_OPT__(, ) __VA_ARGS__);
KVD_JAVA_KVDOBJ_NATIVES(KVD_JAVA_DECLARE_NATIVE)
KVD_JAVA_KVDMATRIX_NATIVES(KVD_JAVA_DECLARE_NATIVE)
KVD_JAVA_KVDLISTENER_NATIVES(KVD_JAVA_DECLARE_NATIVE)

/* ---- stand-in hooks ----
 * Start-up and _new load a class by making an instance of a host box and freeing it at once; a
 * test may replace how the box is made and freed. Null restores the host's. */
typedef void *(*kvd_java_box_new_fn)(zav_symbol *name, long argc, zav_atom *argv);
typedef void (*kvd_java_box_free_fn)(void *box);
KVD_EXPORT void kvd_java_set_box_hooks(kvd_java_box_new_fn make, kvd_java_box_free_fn release);

#ifdef __cplusplus
}
#endif

#endif
