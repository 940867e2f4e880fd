// Writing and reading a 1920 x 1080 x 4 float32 matrix as a ".kdm" file, against a plain
// fwrite / fread of the same number of bytes to a file in the same folder: the functions alone,
// and the named-matrix wrapper's "write", which writes beside the file and renames it over it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kvd_bin.h"
#include "kvd_matrix.h"
#include "kvd_matrix_wrapper.h"
#include "kvd_object.h"
#include "kvd_startup.h"

namespace {

// Times writing and reading one large float32 frame as a ".kdm" file next to plain stdio transfers
// of the same number of bytes. A single shared matrix supplies the data, so the benchmarks move
// identical values. The write benchmarks keep the opening and closing of the file inside the timed
// loop, and so do the reads. Each read benchmark first writes the file it needs, so none depends
// on another having run before it.
constexpr long kWidth = 1920, kHeight = 1080, kPlanes = 4;
// 1920 * 1080 * 4 planes * 4 bytes per float32 = 33,177,600 bytes of cell data. The ".kdm" header
// is not counted in the reported rates.
constexpr size_t kBytes = size_t(kWidth) * kHeight * kPlanes * 4;

std::string temp_file(const char *name) {
    char full[ZAV_MAX_PATH_CHARS];
    // A nonzero result means no full name was built, so the name goes under /tmp instead.
    if (path_topotentialname(path_tempfolder(), name, full) != 0) return std::string("/tmp/") + name;
    return full;
}

kvd_matrix *frame() {
    // Built on the first call and kept for the whole run. initialize() comes first because the
    // gensym and matrix calls below rely on it.
    static kvd_matrix *m = [] {
        initialize();
        kvd_matrix_info in;
        kvd_matrix_info_default(&in);
        in.type = gensym("float32");
        in.planecount = kPlanes;
        in.dimcount = 2;
        in.dim[0] = kWidth;
        in.dim[1] = kHeight;
        kvd_matrix *x = kvd_matrix_new(&in);
        auto *f = reinterpret_cast<float *>(x->data);
        // The cells are filled as one flat run, which needs rows without padding: 1920 cells * 16
        // bytes = 30,720 bytes per row. Values repeat every 1000 floats from 0 to 249.75, for
        // example i = 1001 gives 0.25.
        for (size_t i = 0; i < kBytes / 4; i++) f[i] = float(i % 1000) * 0.25f;
        return x;
    }();
    return m;
}

bool write_kdm(const std::string &path, kvd_matrix *m) {
    zav_filehandle fh = nullptr;
    if (path_createsysfile(path.c_str(), 0, KVD_BIN_FILETYPE, &fh) || !fh) return false;
    // The size is not known until the matrix is written, so the header first goes out with 0 and
    // is written again below with the final position. Each step runs only if the ones before it
    // succeeded.
    bool ok = kvd_bin_write_header(fh, 0) == 0 && kvd_bin_write_matrix(fh, m) == 0;
    long end = 0;
    // Setting the end of file at the position reached after the matrix drops any tail left by a
    // longer earlier file.
    ok = ok && kvd_file_getfpos(fh, &end) == 0 && kvd_file_seteof(fh, end) == 0 &&
         kvd_bin_write_header(fh, uint32_t(end)) == 0;
    // Reached on success and failure alike, so an opened handle does not leak when a step fails.
    kvd_file_fsclose(fh);
    return ok;
}

void BM_KdmWrite(benchmark::State &state) {
    kvd_matrix *m = frame();
    const std::string path = temp_file("bench_frame.kdm");
    for (auto _ : state)
        if (!write_kdm(path, m)) state.SkipWithError("write failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void BM_KdmWriteReplacing(benchmark::State &state) {
    kvd_matrix *m = frame();
    const std::string path = temp_file("bench_frame_wrapped.kdm");
    // Name, plane count, type, width and height, in that order. They must match the layout of
    // frame(), because its bytes are copied over unchanged below.
    zav_atom args[5];
    atom_setsym(&args[0], gensym("bench_frame"));
    atom_setlong(&args[1], kPlanes);
    atom_setsym(&args[2], gensym("float32"));
    atom_setlong(&args[3], kWidth);
    atom_setlong(&args[4], kHeight);
    void *w = kvd_object_new(gensym("kvd_matrix_wrapper"), 5L, args);
    auto *held = static_cast<kvd_matrix *>(kvd_object_method(w, gensym("getmatrix")));
    if (!held) {
        state.SkipWithError("no wrapper");
        return;
    }
    // Copies by the source's size, so the wrapper's matrix has to be at least that large. This
    // happens once, outside the timing.
    memcpy(held->data, m->data, size_t(m->info.size));
    zav_atom name;
    atom_setsym(&name, gensym(path.c_str()));
    for (auto _ : state) {
        zav_atom rv;
        // Preset so that the check after the call frees a result only when "write" actually
        // returned an object, not whatever the atom held before.
        rv.a_type = A_NOTHING;
        object_method_typed(w, gensym("write"), 1, &name, &rv);
        if (rv.a_type == A_OBJ) object_free(rv.a_w.w_obj);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
    kvd_object_free(w);
}

void BM_KdmRead(benchmark::State &state) {
    const std::string path = temp_file("bench_frame.kdm");
    if (!write_kdm(path, frame())) {
        state.SkipWithError("write failed");
        return;
    }
    // One target serves all iterations. It is created without an info, so nothing here gives it
    // the frame's layout.
    kvd_matrix *target = kvd_matrix_new(nullptr);
    for (auto _ : state) {
        zav_filehandle fh = nullptr;
        if (path_opensysfile(path.c_str(), 0, &fh, ZAV_READ_PERM) || !fh) {
            state.SkipWithError("open failed");
            // There is no handle to read from or close, so the loop is left at once.
            break;
        }
        uint32_t version = 0, size = 0;
        if (kvd_bin_read_header(fh, &version, &size) || kvd_bin_read_matrix(fh, target)) state.SkipWithError("read failed");
        kvd_file_fsclose(fh);
        benchmark::DoNotOptimize(target->data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
    kvd_object_free(target);
}

void BM_PlainFwrite(benchmark::State &state) {
    kvd_matrix *m = frame();
    const std::string path = temp_file("bench_frame.raw");
    for (auto _ : state) {
        FILE *f = std::fopen(path.c_str(), "wb");
        // A short write counts as a failure too, since fwrite returns the number of bytes it
        // accepted.
        if (!f || std::fwrite(m->data, 1, kBytes, f) != kBytes) state.SkipWithError("fwrite failed");
        if (f) std::fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void BM_PlainFread(benchmark::State &state) {
    kvd_matrix *m = frame();
    const std::string path = temp_file("bench_frame.raw");
    FILE *w = std::fopen(path.c_str(), "wb");
    if (!w) {
        state.SkipWithError("fopen failed");
        return;
    }
    std::fwrite(m->data, 1, kBytes, w);
    std::fclose(w);
    // Allocated before the loop, so the timing covers the file access and not the allocation.
    std::vector<char> buf(kBytes);
    for (auto _ : state) {
        FILE *f = std::fopen(path.c_str(), "rb");
        if (!f || std::fread(buf.data(), 1, kBytes, f) != kBytes) state.SkipWithError("fread failed");
        if (f) std::fclose(f);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

}  // namespace

// Wall-clock time is used because a thread waiting for the disk uses little processor time, which
// would make file access look faster than it is.
BENCHMARK(BM_PlainFwrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KdmWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KdmWriteReplacing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainFread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KdmRead)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
