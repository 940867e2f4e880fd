// Feeds arbitrary bytes to the binary matrix reader through a file. A refused file must leave the
// target matrix exactly as it was; an accepted one must give the target the shape the chunk
// states, with every cell readable.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kvd_bin.h"
#include "kvd_matrix.h"
#include "kvd_object.h"
#include "kvd_startup.h"

namespace {

// The process id in the name keeps fuzzers running side by side from overwriting each other's
// input.
struct Scratch {
    std::string path = "/tmp/kvd_fuzz_binfile_" + std::to_string(getpid()) + ".kdm";
    ~Scratch() { std::remove(path.c_str()); }
};

// Built on the first call and destroyed at normal exit; std::abort skips that, so the input that
// failed stays on disk.
const std::string &scratch_path() {
    static const Scratch scratch;
    return scratch.path;
}

// Big-endian: bytes 00 00 01 02 give 258. The caller must make sure that four bytes are there.
uint32_t be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

kvd_matrix *target() {
    kvd_matrix_info in;
    kvd_matrix_info_default(&in);
    in.type = gensym("float32");
    in.planecount = 3;
    in.dimcount = 2;
    in.dim[0] = 5;
    in.dim[1] = 3;
    kvd_matrix *m = kvd_matrix_new(&in);
    // A varying pattern (1, 8, 15, ...) rather than zeros, so that a stray clear or shifted copy
    // shows in the comparison.
    if (m)
        for (long i = 0; i < m->info.size; i++) m->data[i] = char(i * 7 + 1);
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool started = (initialize(), true);
    (void)started;
    FILE *f = std::fopen(scratch_path().c_str(), "wb");
    if (!f) return 0;
    // An empty input still leaves an empty file, since "wb" has already cut off the previous one.
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    kvd_matrix *m = target();
    if (!m) return 0;
    const kvd_matrix_info before = m->info;
    // Copied with an explicit length because the cells may hold zero bytes.
    const std::string cells(m->data, size_t(m->info.size));
    const char *const at = m->data;

    zav_filehandle fh = nullptr;
    if (path_opensysfile(scratch_path().c_str(), 0, &fh, ZAV_READ_PERM) == 0 && fh) {
        uint32_t version = 0, filesize = 0, id = 0, cksize = 0;
        kvd_err e = kvd_bin_read_header(fh, &version, &filesize);
        // The status is dropped: the matrix read runs regardless, and its answer alone decides
        // between refused and accepted.
        if (!e) kvd_bin_read_chunk_info(fh, &id, &cksize);
        if (!e) e = kvd_bin_read_matrix(fh, m);
        kvd_file_fsclose(fh);
        if (e) {
            if (std::memcmp(&before, &m->info, sizeof before) != 0 || m->data != at ||
                std::memcmp(m->data, cells.data(), cells.size()) != 0)
                std::abort();  // a refused file changed the matrix
        } else {
            // The size test comes first because be32 reads up to byte 47.
            if (size < 48 || m->info.planecount != long(be32(data + 40)) || m->info.dimcount != long(be32(data + 44)))
                std::abort();
            unsigned sum = 0;
            for (long i = 0; i < m->info.size; i++) sum += uint8_t(m->data[i]);
            // The volatile store keeps the compiler from dropping the reads above.
            volatile unsigned sink = sum;
            (void)sink;
        }
    }
    kvd_object_free(m);
    return 0;
}
