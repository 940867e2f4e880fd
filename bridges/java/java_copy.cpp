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

// The two directions of a copy share one walk over the matrix: at each element it calls
// step<M>(address); for values side by side convert<M>(address, count), or run(address, count)
// when they already have the Java type.

// Values towards a Java array, from index `next` on, a block at a time.
template <class J, Copy C>
struct Sink {
    JNIEnv *env;
    typename Prim<J>::Array array;
    jsize next;
    bool ok = true;
    jsize n = 0;
    J block[kBlock];  // left uninitialised: only what was put is written

    Sink(JNIEnv *e, typename Prim<J>::Array a, jsize first, jsize) : env(e), array(a), next(first) {}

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
    template <class M>
    void step(const char *element) {
        put(to_java<C, J>(*reinterpret_cast<const M *>(element)));
    }
    // count values of type M side by side, converted a block at a time (a loop that vectorises).
    template <class M>
    void convert(const char *p, long count) {
        const M *in = reinterpret_cast<const M *>(p);
        while (count > 0 && ok) {
            jsize m = kBlock - n < count ? kBlock - n : jsize(count);
            for (jsize k = 0; k < m; k++) block[n + k] = to_java<C, J>(in[k]);
            n += m;
            in += m;
            count -= m;
            if (n == kBlock) flush();
        }
    }
    // count values that already have the Java type and lie side by side.
    void run(const char *p, jsize count) {
        flush();
        if (!ok || !count) return;
        Prim<J>::set(env, array, next, count, reinterpret_cast<const J *>(p));
        ok = !failed(env);
        next += count;
    }
    void finish() { flush(); }
};

// Values from a Java array, from index `next` up to `end`, a block at a time.
template <class J, Copy C>
struct Source {
    JNIEnv *env;
    typename Prim<J>::Array array;
    jsize next;
    jsize end;
    bool ok = true;
    jsize at = 0, have = 0;
    J block[kBlock];

    Source(JNIEnv *e, typename Prim<J>::Array a, jsize first, jsize last) : env(e), array(a), next(first), end(last) {}

    // Fetches the next block once the last is used up; false at the end or after a failure.
    bool fill() {
        if (at < have) return true;
        have = end - next < kBlock ? end - next : kBlock;
        at = 0;
        if (have <= 0 || !ok) {
            ok = false;
            have = 0;
            return false;
        }
        Prim<J>::get(env, array, next, have, block);
        ok = !failed(env);
        next += have;
        return ok;
    }
    J get() { return fill() ? block[at++] : J{}; }
    template <class M>
    void convert(char *p, long count) {
        M *out = reinterpret_cast<M *>(p);
        while (count > 0 && fill()) {
            jsize m = have - at < count ? have - at : jsize(count);
            for (jsize k = 0; k < m; k++) out[k] = from_java<C, M>(block[at + k]);
            at += m;
            out += m;
            count -= m;
        }
    }
    template <class M>
    void step(char *element) {
        J x = get();
        if (ok) *reinterpret_cast<M *>(element) = from_java<C, M>(x);
    }
    void run(char *p, jsize count) {
        J *out = reinterpret_cast<J *>(p);
        if (at != have) {  // values already fetched go first
            for (jsize i = 0; i < count; i++) out[i] = get();
            return;
        }
        if (!ok || !count) return;
        Prim<J>::get(env, array, next, count, out);
        ok = !failed(env);
        next += count;
    }
    void finish() {}
};

// ---- the matrix side ----

// Java array length; 0 for null or an empty array (an empty array copies nothing).
template <class A>
jsize length_of(JNIEnv *env, A a) {
    if (!a) return 0;
    jsize n = env->GetArrayLength(a);
    return failed(env) ? 0 : n;
}

// The array's length and the Java matrix's matrix, held for the copy; ok() is false (the native
// answers 0) for a null or empty array, a peer of 0, no matrix or no data.
struct Held {
    jsize length;
    kit::LockedMatrix guard;
    template <class A>
    Held(JNIEnv *env, jobject self, A a)
        : length(length_of(env, a)), guard(length ? peer_matrix(live_peer(env, self)) : nullptr) {}
    bool ok() const { return length > 0 && guard.data(); }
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

// Values of the whole matrix, counted in 64 bits; a count past 64 bits answers the largest.
int64_t total_of(const kvd_matrix_info &info) {
    int64_t total = info.planecount;
    for (long d = 0; d < dimcount_of(info); d++)
        if (__builtin_mul_overflow(total, int64_t(info.dim[d] < 0 ? 0 : info.dim[d]), &total)) return INT64_MAX;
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

// Moves a vector (all planes of each cell) or one plane of it with a Sink or a Source.
template <class J, template <class, Copy> class Mover>
jint copy_vector(JNIEnv *env, jobject self, jint plane, jint dim, jintArray offset, typename Prim<J>::Array a,
                 jint count, jint arrayoffset, bool planar) {
    Held m(env, self, a);
    Vector v;
    if (!m.ok() ||
        !kvd_java_kvdmatrix_copyvectorsetup(env, m.info(), m.data(), dim, offset, m.length, count, arrayoffset, planar, v))
        return 0;
    bool ok = with_type(m.info(), [&](auto tag) {
        using M = typename decltype(tag)::type;
        if constexpr (std::is_void_v<M>) {
            return true;  // symbols and objects: nothing converted
        } else {
            const long pc = m.info().planecount, es = long(sizeof(M));
            Mover<J, Copy::Vector> mover(env, a, jsize(v.arrayoffset), jsize(v.arrayoffset + v.count));
            // A planar copy moves one value a cell; otherwise only whole cells move, so the values of
            // a trailing partial cell stay as they are on both sides.
            const long p = planar ? ((plane % pc) + pc) % pc : 0;
            const long per_cell = planar ? 1 : pc;
            const long cells = v.count / per_cell;
            char *first = v.start + p * es;
            if (v.stride == per_cell * es) {
                if (std::is_same_v<M, J>) mover.run(first, jsize(cells * per_cell));
                else mover.template convert<M>(first, cells * per_cell);
            } else {
                for (long c = 0; c < cells && mover.ok; c++)
                    for (long q = 0; q < per_cell; q++) mover.template step<M>(first + c * v.stride + q * es);
            }
            mover.finish();
            return mover.ok;
        }
    });
    return ok ? jint(v.count) : 0;
}

// Moves the whole matrix, in storage order, with a Sink or a Source, a row at a time. The array
// must hold the matrix's values (Sink) or exactly them (Source).
template <class J, template <class, Copy> class Mover>
jint copy_whole(JNIEnv *env, jobject self, typename Prim<J>::Array a, bool exact) {
    Held m(env, self, a);
    if (!m.ok()) return 0;
    const kvd_matrix_info &info = m.info();
    const int64_t total = total_of(info);
    if (exact ? total != m.length : total > m.length) return 0;  // also any matrix too big for Java
    return with_type(info, [&](auto tag) -> jint {
        using M = typename decltype(tag)::type;
        if constexpr (std::is_void_v<M>) {
            return 0;
        } else {
            const long pc = info.planecount, dim0 = info.dim[0];
            const bool packed = info.dimstride[0] == pc * long(sizeof(M));
            Mover<J, Copy::Whole> mover(env, a, 0, m.length);
            walk_rows(info, m.data(), [&](char *row) {
                if (packed && std::is_same_v<M, J>) {
                    mover.run(row, jsize(dim0 * pc));
                } else if (packed) {
                    mover.template convert<M>(row, dim0 * pc);
                } else {
                    for (long i = 0; i < dim0 && mover.ok; i++)
                        for (long p = 0; p < pc; p++)
                            mover.template step<M>(row + i * info.dimstride[0] + p * long(sizeof(M)));
                }
                return mover.ok;
            });
            mover.finish();
            return mover.ok ? jint(total) : 0;
        }
    });
}

template <class J>
jint kvd_java_kvdmatrix_copymatrixtoarray(JNIEnv *env, jobject self, typename Prim<J>::Array a) {
    return copy_whole<J, Sink>(env, self, a, false);
}
template <class J>
jint kvd_java_kvdmatrix_copyarraytomatrix(JNIEnv *env, jobject self, typename Prim<J>::Array a) {
    return copy_whole<J, Source>(env, self, a, true);
}

}  // namespace

}  // namespace kvd::java

using namespace kvd::java;

extern "C" {

#define KVD_JAVA_VECTOR_NATIVES(T, J, A)                                                                        \
    jint JNICALL kvd_java_kvdmatrix_copyvectortoarray_##T(JNIEnv *env, jobject self, jint dim, jintArray offset,  \
                                                          A a, jint count, jint arrayoffset) {                    \
        return copy_vector<J, Sink>(env, self, 0, dim, offset, a, count, arrayoffset, false);                       \
    }                                                                                                            \
    jint JNICALL kvd_java_kvdmatrix_copyvectortoarrayplanar_##T(JNIEnv *env, jobject self, jint plane, jint dim,  \
                                                                jintArray offset, A a, jint count,                \
                                                                jint arrayoffset) {                               \
        return copy_vector<J, Sink>(env, self, plane, dim, offset, a, count, arrayoffset, true);                    \
    }                                                                                                            \
    jint JNICALL kvd_java_kvdmatrix_copyarraytovector_##T(JNIEnv *env, jobject self, jint dim, jintArray offset,  \
                                                          A a, jint count, jint arrayoffset) {                    \
        return copy_vector<J, Source>(env, self, 0, dim, offset, a, count, arrayoffset, false);                       \
    }                                                                                                            \
    jint JNICALL kvd_java_kvdmatrix_copyarraytovectorplanar_##T(JNIEnv *env, jobject self, jint plane, jint dim,  \
                                                                jintArray offset, A a, jint count,                \
                                                                jint arrayoffset) {                               \
        return copy_vector<J, Source>(env, self, plane, dim, offset, a, count, arrayoffset, true);                    \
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
    Held m(env, self, a);
    if (!m.ok()) return 0;
    const kvd_matrix_info &info = m.info();
    if (info.type != _kvd_sym_char || info.planecount != 4) return 0;
    Source<jint, Copy::Whole> src(env, a, 0, m.length);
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
