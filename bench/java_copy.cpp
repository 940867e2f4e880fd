// Matrix data to and from Java arrays. A 1920x1080x4 float32 KorvidMatrix and a float[8294400]:
// copyMatrixToArray then copyArrayToMatrix through JNI, against SetFloatArrayRegion plus
// GetFloatArrayRegion of the same bytes between the matrix data and the same array. Reported
// beside it: the char matrix to float[] whole copy, 1080 row copies with copyVectorToArray, one
// plane with copyVectorToArrayPlanar, and the cell natives against the typed calls on the matrix
// and an empty registered native.
#include <benchmark/benchmark.h>

#include "bench/java_bench.h"
#include "kvd_object.h"

namespace {

constexpr jint kW = 1920, kH = 1080, kPlanes = 4;
// Counts floats, not bytes: 1920 * 1080 * 4 = 8294400, which fits a 32-bit jsize. As float32 that
// is 33177600 bytes in each direction.
constexpr jsize kValues = kW * kH * kPlanes;

// Builds one matrix and one Java float array of kValues elements, and looks up the whole-copy
// methods in advance so that class and method searches stay out of the timed loops.
struct Frame {
    JNIEnv *e;
    jobject matrix;   // global reference to the KorvidMatrix
    void *data;       // the matrix's cells
    jfloatArray array;
    jmethodID to_array, from_array;

    // The type argument changes only the matrix's cells; the Java array is float for a char matrix
    // too, so the same "([F)I" methods serve both. Calling java_env in the initializer starts the
    // library and the VM before the body makes symbols or Java objects.
    Frame(const char *type) : e(kvdbench::java_env()) {
        zav_atom args[4];
        atom_setlong(&args[0], kPlanes);
        atom_setsym(&args[1], gensym(type));
        atom_setlong(&args[2], kW);
        atom_setlong(&args[3], kH);
        jobjectArray jargs = kvd_java_newatomarray(e, 4, args);
        matrix = kvdbench::new_global(e, "com/quillbay/korvid/KorvidMatrix", "([Lcom/quillbay/zav/Atom;)V", jargs);
        e->DeleteLocalRef(jargs);
        // Two steps lead to the cells: the Java object gives its native counterpart, and that
        // one's getmatrix gives the matrix whose data pointer is stored.
        void *m = kvd_object_method(get_kvd_java_kvdobj(e, matrix), gensym("getmatrix"));
        kvd_object_method(m, gensym("getdata"), &data);
        jfloatArray local = e->NewFloatArray(kValues);
        array = static_cast<jfloatArray>(e->NewGlobalRef(local));
        // Local references normally go when a native method returns to Java. This thread entered
        // the VM from C++, so they are dropped by hand.
        e->DeleteLocalRef(local);
        jclass c = e->GetObjectClass(matrix);
        // A method id stays valid while its class is loaded, and the global reference to the
        // matrix keeps it loaded, so dropping the class reference below is harmless.
        to_array = e->GetMethodID(c, "copyMatrixToArray", "([F)I");
        from_array = e->GetMethodID(c, "copyArrayToMatrix", "([F)I");
        e->DeleteLocalRef(c);
    }
    ~Frame() {
        e->DeleteGlobalRef(array);
        e->DeleteGlobalRef(matrix);
    }
    jmethodID method(const char *name, const char *sig) {
        jclass c = e->GetObjectClass(matrix);
        jmethodID m = e->GetMethodID(c, name, sig);
        e->DeleteLocalRef(c);
        return m;
    }
};

void Whole_Bridge(benchmark::State &state) {
    Frame f("float32");
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.e->CallIntMethod(f.matrix, f.to_array, f.array));
        benchmark::DoNotOptimize(f.e->CallIntMethod(f.matrix, f.from_array, f.array));
    }
    // Each iteration moves the data twice, out and back: 2 * 8294400 * 4 = 66355200 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kValues * 4);
}
void Whole_Regions(benchmark::State &state) {
    Frame f("float32");
    auto *cells = static_cast<jfloat *>(f.data);
    for (auto _ : state) {
        // Set fills the Java array from the cells and Get writes them back, the same two
        // directions as the bridge. Both treat the cells as one run of kValues floats, which
        // relies on rows without padding between them.
        f.e->SetFloatArrayRegion(f.array, 0, kValues, cells);
        f.e->GetFloatArrayRegion(f.array, 0, kValues, cells);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kValues * 4);
}
void Whole_CharToFloat(benchmark::State &state) {
    Frame f("char");
    for (auto _ : state) benchmark::DoNotOptimize(f.e->CallIntMethod(f.matrix, f.to_array, f.array));
    // Counted in values because a cell is one byte on one side and four on the other.
    state.SetItemsProcessed(int64_t(state.iterations()) * kValues);
}
BENCHMARK(Whole_Bridge)->Unit(benchmark::kMillisecond);
BENCHMARK(Whole_Regions)->Unit(benchmark::kMillisecond);
BENCHMARK(Whole_CharToFloat)->Unit(benchmark::kMillisecond);

void Rows_CopyVectorToArray(benchmark::State &state) {
    Frame f("float32");
    jmethodID rows = f.method("copyVectorToArray", "(I[I[FII)I");
    // A new int array is zero-filled, so element 0 stays 0 and only element 1, the row, is
    // rewritten per call.
    jintArray offset = f.e->NewIntArray(2);
    for (auto _ : state)
        for (jint y = 0; y < kH; y++) {
            f.e->SetIntArrayRegion(offset, 1, 1, &y);
            // Row y lands at y * 7680 in the array; the last one starts at 1079 * 7680 = 8286720
            // and ends exactly at kValues.
            benchmark::DoNotOptimize(f.e->CallIntMethod(f.matrix, rows, 0, offset, f.array, 0, y * kW * kPlanes));
        }
    f.e->DeleteLocalRef(offset);
}
void Rows_OnePlanePlanar(benchmark::State &state) {
    Frame f("float32");
    jmethodID rows = f.method("copyVectorToArrayPlanar", "(II[I[FII)I");
    jintArray offset = f.e->NewIntArray(2);
    for (auto _ : state)
        for (jint y = 0; y < kH; y++) {
            f.e->SetIntArrayRegion(offset, 1, 1, &y);
            // One plane gives one value per column, so the target advances by 1920 per row and
            // only the first quarter of the array is used.
            benchmark::DoNotOptimize(f.e->CallIntMethod(f.matrix, rows, 2, 0, offset, f.array, 0, y * kW));
        }
    f.e->DeleteLocalRef(offset);
}
BENCHMARK(Rows_CopyVectorToArray)->Unit(benchmark::kMillisecond);
BENCHMARK(Rows_OnePlanePlanar)->Unit(benchmark::kMillisecond);

// ---- cells ----

struct Cells {
    JNIEnv *e = kvdbench::java_env();
    jobject matrix, floor;
    void *m;
    jintArray cell;
    jfloatArray values;
    Cells() {
        zav_atom args[5];
        atom_setlong(&args[0], 4);
        atom_setsym(&args[1], gensym("float32"));
        atom_setlong(&args[2], 16);
        atom_setlong(&args[3], 16);
        atom_setlong(&args[4], 4);
        jobjectArray jargs = kvd_java_newatomarray(e, 5, args);
        matrix = kvdbench::new_global(e, "com/quillbay/korvid/KorvidMatrix", "([Lcom/quillbay/zav/Atom;)V", jargs);
        e->DeleteLocalRef(jargs);
        m = kvd_object_method(get_kvd_java_kvdobj(e, matrix), gensym("getmatrix"));
        floor = kvdbench::floor_object(e);
        jint c[3] = {3, 4, 1};
        cell = e->NewIntArray(3);
        e->SetIntArrayRegion(cell, 0, 3, c);
        jfloat v[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        values = e->NewFloatArray(4);
        e->SetFloatArrayRegion(values, 0, 4, v);
    }
    ~Cells() {
        e->DeleteGlobalRef(matrix);
        e->DeleteGlobalRef(floor);
    }
    // Takes the object because an id belongs to one class: the matrix and the floor object need
    // separate look-ups for the same name and signature.
    jmethodID method(jobject o, const char *name, const char *sig) {
        jclass c = e->GetObjectClass(o);
        jmethodID id = e->GetMethodID(c, name, sig);
        e->DeleteLocalRef(c);
        return id;
    }
};

// Floor picks the receiver; the loop is otherwise identical, so the gap between the two
// instantiations is the cost beyond a bare JNI call.
template <bool Floor>
void Cell_GetcellFloat(benchmark::State &state) {
    Cells c;
    jobject o = Floor ? c.floor : c.matrix;
    jmethodID id = c.method(o, "getcellFloat", "([I)[F");
    for (auto _ : state) {
        jobject r = c.e->CallObjectMethod(o, id, c.cell);
        // The empty native answers null. A real result is a new local reference, and these would
        // pile up over the iterations if kept.
        if (r) c.e->DeleteLocalRef(r);
    }
}
template <bool Floor>
void Cell_Getcell3dInt(benchmark::State &state) {
    Cells c;
    jobject o = Floor ? c.floor : c.matrix;
    jmethodID id = c.method(o, "getcell3dInt", "(III)[I");
    for (auto _ : state) {
        jobject r = c.e->CallObjectMethod(o, id, 3, 4, 1);
        if (r) c.e->DeleteLocalRef(r);
    }
}
template <bool Floor>
void Cell_SetcellFloats(benchmark::State &state) {
    Cells c;
    jobject o = Floor ? c.floor : c.matrix;
    jmethodID id = c.method(o, "setcell", "([I[F)V");
    for (auto _ : state) c.e->CallVoidMethod(o, id, c.cell, c.values);
}
void Cell_TypedGetcellOnMatrix(benchmark::State &state) {
    Cells c;
    zav_atom at[3];
    for (int i = 0; i < 3; i++) atom_setlong(&at[i], i + 1);
    for (auto _ : state) {
        zav_atom rv;
        // Cleared before each call, so the type test below cannot act on a leftover value if the
        // call writes no result.
        rv.a_type = A_NOTHING;
        object_method_typed(c.m, gensym("getcell"), 3, at, &rv);
        if (rv.a_type == A_OBJ) object_free(rv.a_w.w_obj);
    }
}
void Cell_TypedSetcellOnMatrix(benchmark::State &state) {
    Cells c;
    // Three coordinates, the word "val" and four plane values make eight atoms; the values are
    // 0.25 to 1.0, as in the Java array of Cells.
    zav_atom at[8];
    for (int i = 0; i < 3; i++) atom_setlong(&at[i], i + 1);
    atom_setsym(&at[3], gensym("val"));
    for (int i = 0; i < 4; i++) atom_setfloat(&at[4 + i], 0.25 * (i + 1));
    for (auto _ : state) object_method_typed(c.m, gensym("setcell"), 8, at, nullptr);
}
BENCHMARK(Cell_GetcellFloat<false>)->Name("Cell_GetcellFloat_Bridge");
BENCHMARK(Cell_GetcellFloat<true>)->Name("Cell_GetcellFloat_EmptyNative");
BENCHMARK(Cell_Getcell3dInt<false>)->Name("Cell_Getcell3dInt_Bridge");
BENCHMARK(Cell_Getcell3dInt<true>)->Name("Cell_Getcell3dInt_EmptyNative");
BENCHMARK(Cell_SetcellFloats<false>)->Name("Cell_SetcellFloats_Bridge");
BENCHMARK(Cell_SetcellFloats<true>)->Name("Cell_SetcellFloats_EmptyNative");
BENCHMARK(Cell_TypedGetcellOnMatrix);
BENCHMARK(Cell_TypedSetcellOnMatrix);

}  // namespace

BENCHMARK_MAIN();
