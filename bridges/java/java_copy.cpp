// The copy natives of KorvidMatrix: vectors, planes, whole matrices and packed pixels between the
// matrix data and Java arrays.
//
// Values move through region calls: same-type runs that lie side by side in the matrix go in one
// call straight from or into the matrix memory, everything else through a stack block of converted
// values. No critical region is taken, so nothing here can stall the VM's collector. The matrix is
// held by the locked-matrix guard for the whole copy.
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "bridges/java/java_internal.h"
#include "matrix/kit_locked.h"
#include "runtime/kit_elem.h"

namespace kvd::java {

namespace {

constexpr jsize kBlock = 1024;
constexpr long kMaxOffsets = 32;

// ---- conversions ----

enum class Copy { Vector, Whole };

// Truncation toward zero that never overflows: NaN gives 0, anything beyond the range its end.
template <class I>
I trunc_sat(double v) {
    if (std::isnan(v)) return 0;
    if (v <= double(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    if (v >= double(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
    return I(v);
}

// Matrix element to Java element.
template <Copy C, class J, class M>
J to_java(M v) {
    if constexpr (std::is_same_v<M, uint8_t>) {
        if constexpr (std::is_same_v<J, jint>) return v;
        else if constexpr (C == Copy::Vector) return J(v * (1.0 / 255));  // 0..255 as 0..1
        else return J(v);
    } else if constexpr (std::is_same_v<J, jint> && std::is_floating_point_v<M>) {
        return trunc_sat<jint>(v);
    } else {
        return J(v);
    }
}

// Java element to matrix element.
template <Copy C, class M, class J>
M from_java(J v) {
    if constexpr (std::is_same_v<M, uint8_t>) {
        if constexpr (C == Copy::Whole) {
            // Unscaled, and only the low 8 bits kept.
            if constexpr (std::is_same_v<J, jint>) return uint8_t(v);
            else return uint8_t(trunc_sat<int64_t>(v));
        } else if constexpr (std::is_same_v<J, jint>) {
            return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        } else {
            double x = double(v) * 255.0;
            return x > 0 ? (x >= 255 ? 255 : uint8_t(x)) : 0;  // NaN fails x > 0 and gives 0
        }
    } else if constexpr (std::is_same_v<M, int32_t> && std::is_floating_point_v<J>) {
        return trunc_sat<int32_t>(v);
    } else {
        return M(v);
    }
}

// ---- the Java side of a copy ----

// Values towards a Java array, from index `next` on, a block at a time.
template <class J>
struct Sink {
    JNIEnv *env;
    typename Prim<J>::Array array;
    jsize next;
    bool ok = true;
    jsize n = 0;
    J block[kBlock];  // left uninitialised: only what was put is written

    Sink(JNIEnv *e, typename Prim<J>::Array a, jsize first) : env(e), array(a), next(first) {}

    void put(J v) {
        block[n++] = v;
        if (n == kBlock) flush();
    }
    void flush() {
        if (n && ok) {
            Prim<J>::set(env, array, next, n, block);
            ok = !failed(env);
            next += n;
        }
        n = 0;
    }
    // count values that already have the Java type and lie side by side.
    void run(const J *p, jsize count) {
        flush();
        if (!ok || !count) return;
        Prim<J>::set(env, array, next, count, p);
        ok = !failed(env);
        next += count;
    }
};

// Values from a Java array, from index `next` up to `end`, a block at a time.
template <class J>
struct Source {
    JNIEnv *env;
    typename Prim<J>::Array array;
    jsize next;
    jsize end;
    bool ok = true;
    jsize at = 0, have = 0;
    J block[kBlock];

    Source(JNIEnv *e, typename Prim<J>::Array a, jsize first, jsize last) : env(e), array(a), next(first), end(last) {}

    J get() {
        if (at == have) {
            have = end - next < kBlock ? end - next : kBlock;
            at = 0;
            if (have <= 0 || !ok) {
                ok = false;
                have = 0;
                return J{};
            }
            Prim<J>::get(env, array, next, have, block);
            ok = !failed(env);
            next += have;
        }
        return block[at++];
    }
    void run(J *p, jsize count) {
        if (at != have) {  // values already fetched go first
            for (jsize i = 0; i < count; i++) p[i] = get();
            return;
        }
        if (!ok || !count) return;
        Prim<J>::get(env, array, next, count, p);
        ok = !failed(env);
        next += count;
    }
};

// ---- the matrix side ----

// The matrix of a Java matrix, held for the copy; data() is null without one.
struct Held {
    kit::LockedMatrix guard;
    Held(JNIEnv *env, jobject self) : guard(peer_matrix(live_peer(env, self))) {}
    const kvd_matrix_info &info() const { return guard.info(); }
    char *data() const { return guard.data(); }
};

template <class F>
auto with_type(const kvd_matrix_info &info, F f) {
    return kit::with_numeric(kit::elem_of(info.type), f);
}

long dimcount_of(const kvd_matrix_info &info) {
    return info.dimcount < 1 ? 1 : info.dimcount > KVD_MATRIX_MAXDIMCOUNT ? KVD_MATRIX_MAXDIMCOUNT : info.dimcount;
}

// Calls row(address) for the start of every run of dimension 0, in storage order (the highest
// dimension slowest); a matrix of one dimension is one row.
template <class Row>
bool walk_ndim(const kvd_matrix_info &info, char *p, long d, Row &row) {
    if (d == 0) return row(p);
    for (long i = 0; i < info.dim[d]; i++)
        if (!walk_ndim(info, p + i * info.dimstride[d], d - 1, row)) return false;
    return true;
}
template <class Row>
bool walk_rows(const kvd_matrix_info &info, char *data, Row row) {
    return walk_ndim(info, data, dimcount_of(info) - 1, row);
}

// Values of the whole matrix, counted in 64 bits.
int64_t total_of(const kvd_matrix_info &info) {
    int64_t total = info.planecount;
    for (long d = 0; d < dimcount_of(info); d++) total *= info.dim[d] < 0 ? 0 : info.dim[d];
    return total;
}

// ---- vectors ----

struct Vector {
    char *start;       // the start cell
    long count;        // values to copy
    long arrayoffset;  // Java index of the first
    long stride;       // bytes from cell to cell along the vector
};

long clamp(long v, long lo, long hi) { return v < lo ? lo : v > hi ? hi : v; }

// The clamped vector of a copy; false (the native answers 0) without a usable array or offsets.
bool kvd_java_kvdmatrix_copyvectorsetup(JNIEnv *env, const kvd_matrix_info &info, char *data, jint dim,
                                        jintArray offset, jsize length, jint count, jint arrayoffset, bool planar,
                                        Vector &v) {
    v.arrayoffset = clamp(arrayoffset, 0, length - 1);
    long room = length - v.arrayoffset;
    v.count = count <= 0 ? room : (count < room ? count : room);
    long d = clamp(dim, 0, KVD_MATRIX_MAXDIMCOUNT - 1);
    jint off[kMaxOffsets] = {0};
    if (offset) {
        jsize n = env->GetArrayLength(offset);
        if (failed(env)) return false;
        n = n < kMaxOffsets ? n : jsize(kMaxOffsets);  // only the first 32 count
        env->GetIntArrayRegion(offset, 0, n, off);
        if (failed(env)) return false;
    }
    v.start = data;
    for (long i = 0; i < kMaxOffsets; i++) {
        off[i] = jint(info.dim[i] < 2 ? 0 : clamp(off[i], 0, info.dim[i] - 1));
        v.start += off[i] * info.dimstride[i];
    }
    long rest = info.dim[d] - off[d];
    if (rest < 0) rest = 0;
    long most = planar ? rest : info.planecount * rest;
    if (v.count > most) v.count = most;
    v.stride = info.dimstride[d];
    return true;
}

// Java array length; 0 for null or an empty array (an empty array copies nothing).
template <class A>
jsize length_of(JNIEnv *env, A a) {
    if (!a) return 0;
    jsize n = env->GetArrayLength(a);
    return failed(env) ? 0 : n;
}

// Calls each(address, java index) for the values of a vector, in Java index order, and run(address,
// count) instead for a whole vector whose same-type values lie side by side.
template <class J>
jint vector_to_array(JNIEnv *env, jobject self, jint plane, jint dim, jintArray offset, typename Prim<J>::Array a,
                     jint count, jint arrayoffset, bool planar) {
    jsize length = length_of(env, a);
    if (length == 0) return 0;
    Held m(env, self);
    if (!m.data()) return 0;
    Vector v;
    if (!kvd_java_kvdmatrix_copyvectorsetup(env, m.info(), m.data(), dim, offset, length, count, arrayoffset, planar, v))
        return 0;
    bool ok = with_type(m.info(), [&](auto tag) {
        using M = typename decltype(tag)::type;
        if constexpr (std::is_void_v<M>) {
            return true;  // symbols and objects: nothing converted
        } else {
            const long pc = m.info().planecount, es = long(sizeof(M));
            Sink<J> sink(env, a, jsize(v.arrayoffset));
            if (planar) {
                const long p = ((plane % pc) + pc) % pc;
                if constexpr (std::is_same_v<M, J>) {
                    if (v.stride == es) {
                        sink.run(reinterpret_cast<const J *>(v.start + p * es), jsize(v.count));
                        return sink.ok;
                    }
                }
                for (long c = 0; c < v.count; c++)
                    sink.put(to_java<Copy::Vector, J>(*reinterpret_cast<const M *>(v.start + c * v.stride + p * es)));
            } else {
                const long cells = v.count / pc;  // a trailing partial cell keeps the array's values
                if constexpr (std::is_same_v<M, J>) {
                    if (v.stride == pc * es) {
                        sink.run(reinterpret_cast<const J *>(v.start), jsize(cells * pc));
                        return sink.ok;
                    }
                }
                for (long c = 0; c < cells; c++) {
                    const M *cell = reinterpret_cast<const M *>(v.start + c * v.stride);
                    for (long p = 0; p < pc; p++) sink.put(to_java<Copy::Vector, J>(cell[p]));
                }
            }
            sink.flush();
            return sink.ok;
        }
    });
    return ok ? jint(v.count) : 0;
}

template <class J>
jint array_to_vector(JNIEnv *env, jobject self, jint plane, jint dim, jintArray offset, typename Prim<J>::Array a,
                     jint count, jint arrayoffset, bool planar) {
    jsize length = length_of(env, a);
    if (length == 0) return 0;
    Held m(env, self);
    if (!m.data()) return 0;
    Vector v;
    if (!kvd_java_kvdmatrix_copyvectorsetup(env, m.info(), m.data(), dim, offset, length, count, arrayoffset, planar, v))
        return 0;
    bool ok = with_type(m.info(), [&](auto tag) {
        using M = typename decltype(tag)::type;
        if constexpr (std::is_void_v<M>) {
            return true;
        } else {
            const long pc = m.info().planecount, es = long(sizeof(M));
            Source<J> src(env, a, jsize(v.arrayoffset), jsize(v.arrayoffset + v.count));
            if (planar) {
                const long p = ((plane % pc) + pc) % pc;
                if constexpr (std::is_same_v<M, J>) {
                    if (v.stride == es) {
                        src.run(reinterpret_cast<J *>(v.start + p * es), jsize(v.count));
                        return src.ok;
                    }
                }
                for (long c = 0; c < v.count && src.ok; c++) {
                    J x = src.get();
                    if (src.ok) *reinterpret_cast<M *>(v.start + c * v.stride + p * es) = from_java<Copy::Vector, M>(x);
                }
            } else {
                const long cells = v.count / pc;  // values past the whole cells are not used
                if constexpr (std::is_same_v<M, J>) {
                    if (v.stride == pc * es) {
                        src.run(reinterpret_cast<J *>(v.start), jsize(cells * pc));
                        return src.ok;
                    }
                }
                for (long c = 0; c < cells && src.ok; c++) {
                    M *cell = reinterpret_cast<M *>(v.start + c * v.stride);
                    for (long p = 0; p < pc; p++) {
                        J x = src.get();
                        if (!src.ok) break;
                        cell[p] = from_java<Copy::Vector, M>(x);
                    }
                }
            }
            return src.ok;
        }
    });
    return ok ? jint(v.count) : 0;
}

// ---- whole matrices ----

template <class J>
jint kvd_java_kvdmatrix_copymatrixtoarray(JNIEnv *env, jobject self, typename Prim<J>::Array a) {
    jsize length = length_of(env, a);
    if (length == 0) return 0;
    Held m(env, self);
    if (!m.data()) return 0;
    const kvd_matrix_info &info = m.info();
    const int64_t total = total_of(info);
    if (total > length) return 0;  // also every matrix too big for a Java array
    return with_type(info, [&](auto tag) -> jint {
        using M = typename decltype(tag)::type;
        if constexpr (std::is_void_v<M>) {
            return 0;
        } else {
            const long pc = info.planecount, dim0 = info.dim[0];
            const bool packed = info.dimstride[0] == pc * long(sizeof(M));
            Sink<J> sink(env, a, 0);
            bool ok = walk_rows(info, m.data(), [&](char *row) {
                if constexpr (std::is_same_v<M, J>) {
                    if (packed) {
                        sink.run(reinterpret_cast<const J *>(row), jsize(dim0 * pc));
                        return sink.ok;
                    }
                }
                for (long i = 0; i < dim0; i++) {
                    const M *cell = reinterpret_cast<const M *>(row + i * info.dimstride[0]);
                    for (long p = 0; p < pc; p++) sink.put(to_java<Copy::Whole, J>(cell[p]));
                }
                return sink.ok;
            });
            sink.flush();
            return ok && sink.ok ? jint(total) : 0;
        }
    });
}

template <class J>
jint kvd_java_kvdmatrix_copyarraytomatrix(JNIEnv *env, jobject self, typename Prim<J>::Array a) {
    jsize length = length_of(env, a);
    if (length == 0) return 0;
    Held m(env, self);
    if (!m.data()) return 0;
    const kvd_matrix_info &info = m.info();
    const int64_t total = total_of(info);
    if (total != length) return 0;
    return with_type(info, [&](auto tag) -> jint {
        using M = typename decltype(tag)::type;
        if constexpr (std::is_void_v<M>) {
            return 0;
        } else {
            const long pc = info.planecount, dim0 = info.dim[0];
            const bool packed = info.dimstride[0] == pc * long(sizeof(M));
            Source<J> src(env, a, 0, length);
            bool ok = walk_rows(info, m.data(), [&](char *row) {
                if constexpr (std::is_same_v<M, J>) {
                    if (packed) {
                        src.run(reinterpret_cast<J *>(row), jsize(dim0 * pc));
                        return src.ok;
                    }
                }
                for (long i = 0; i < dim0; i++) {
                    M *cell = reinterpret_cast<M *>(row + i * info.dimstride[0]);
                    for (long p = 0; p < pc; p++) {
                        J x = src.get();
                        if (!src.ok) return false;
                        cell[p] = from_java<Copy::Whole, M>(x);
                    }
                }
                return true;
            });
            return ok && src.ok ? jint(total) : 0;
        }
    });
}

}  // namespace

}  // namespace kvd::java

using namespace kvd::java;

extern "C" {

#define KVD_JAVA_VECTOR_NATIVES(T, J, A)                                                                        \
    jint JNICALL kvd_java_kvdmatrix_copyvectortoarray_##T(JNIEnv *env, jobject self, jint dim, jintArray offset,  \
                                                          A a, jint count, jint arrayoffset) {                    \
        return vector_to_array<J>(env, self, 0, dim, offset, a, count, arrayoffset, false);                       \
    }                                                                                                            \
    jint JNICALL kvd_java_kvdmatrix_copyvectortoarrayplanar_##T(JNIEnv *env, jobject self, jint plane, jint dim,  \
                                                                jintArray offset, A a, jint count,                \
                                                                jint arrayoffset) {                               \
        return vector_to_array<J>(env, self, plane, dim, offset, a, count, arrayoffset, true);                    \
    }                                                                                                            \
    jint JNICALL kvd_java_kvdmatrix_copyarraytovector_##T(JNIEnv *env, jobject self, jint dim, jintArray offset,  \
                                                          A a, jint count, jint arrayoffset) {                    \
        return array_to_vector<J>(env, self, 0, dim, offset, a, count, arrayoffset, false);                       \
    }                                                                                                            \
    jint JNICALL kvd_java_kvdmatrix_copyarraytovectorplanar_##T(JNIEnv *env, jobject self, jint plane, jint dim,  \
                                                                jintArray offset, A a, jint count,                \
                                                                jint arrayoffset) {                               \
        return array_to_vector<J>(env, self, plane, dim, offset, a, count, arrayoffset, true);                    \
    }                                                                                                            \
    jint JNICALL kvd_java_kvdmatrix_copymatrixtoarray_##T(JNIEnv *env, jobject self, A a) {                      \
        return kvd_java_kvdmatrix_copymatrixtoarray<J>(env, self, a);                                            \
    }                                                                                                            \
    jint JNICALL kvd_java_kvdmatrix_copyarraytomatrix_##T(JNIEnv *env, jobject self, A a) {                      \
        return kvd_java_kvdmatrix_copyarraytomatrix<J>(env, self, a);                                            \
    }
KVD_JAVA_VECTOR_NATIVES(int, jint, jintArray)
KVD_JAVA_VECTOR_NATIVES(float, jfloat, jfloatArray)
KVD_JAVA_VECTOR_NATIVES(double, jdouble, jdoubleArray)
#undef KVD_JAVA_VECTOR_NATIVES

jint JNICALL kvd_java_kvdmatrix_copypackedintarraytomatrix(JNIEnv *env, jobject self, jintArray a) {
    jsize length = length_of(env, a);
    if (length == 0) return 0;
    Held m(env, self);
    if (!m.data()) return 0;
    const kvd_matrix_info &info = m.info();
    if (info.type != _kvd_sym_char || info.planecount != 4) return 0;
    Source<jint> src(env, a, 0, length);
    long written = 0;
    walk_rows(info, m.data(), [&](char *row) {
        for (long i = 0; i < info.dim[0]; i++) {
            if (src.next >= src.end && src.at == src.have) return false;  // the array is used up
            uint32_t v = uint32_t(src.get());
            if (!src.ok) return false;
            auto *cell = reinterpret_cast<uint8_t *>(row + i * info.dimstride[0]);
            cell[0] = uint8_t(v >> 24);  // 0xAARRGGBB: plane 0 takes AA
            cell[1] = uint8_t(v >> 16);
            cell[2] = uint8_t(v >> 8);
            cell[3] = uint8_t(v);
            written++;
        }
        return true;
    });
    return src.ok ? jint(written) : 0;
}

}  // extern "C"
