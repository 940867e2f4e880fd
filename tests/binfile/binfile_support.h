// Fixtures for the binary matrix file tests: a scratch folder, files saved and loaded through the
// host in the order callers use, matrices described in a line and filled with random bits, and a
// snapshot that tells whether a matrix changed.
#ifndef BINFILE_SUPPORT_H
#define BINFILE_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kvd_bin.h"
#include "kvd_matrix.h"
#include "kvd_object.h"
#include "kvd_startup.h"
#include "support/matrices.h"
#include "support/scratch.h"

namespace binfiletest {

class Scratch : public kvdsupport::Scratch {
  public:
    Scratch() : kvdsupport::Scratch("kvd_bin_") {}
};

// Writes the file as a caller does: header with size 0, the chunk, cut at the end, header again.
inline kvd_err save(const std::string &path, void *m) {
    zav_filehandle fh = nullptr;
    if (path_createsysfile(path.c_str(), 0, KVD_BIN_FILETYPE, &fh) || !fh) return KVD_ERR_GENERIC;
    kvd_err e = kvd_bin_write_header(fh, 0);
    if (!e) e = kvd_bin_write_matrix(fh, m);
    long end = 0;
    if (!e) e = kvd_file_getfpos(fh, &end);
    if (!e) e = kvd_file_seteof(fh, end);
    if (!e) e = kvd_bin_write_header(fh, uint32_t(end));
    kvd_file_fsclose(fh);
    return e;
}

inline kvd_err load(const std::string &path, void *m) {
    zav_filehandle fh = nullptr;
    if (path_opensysfile(path.c_str(), 0, &fh, ZAV_READ_PERM) || !fh) return KVD_ERR_GENERIC;
    uint32_t version = 0, size = 0;
    kvd_err e = kvd_bin_read_header(fh, &version, &size);
    if (!e) e = kvd_bin_read_matrix(fh, m);
    kvd_file_fsclose(fh);
    return e;
}

using kvdsupport::new_matrix;

// The cells in file order: rows of dim[0] cells, dimension 1 fastest among the rest.
inline std::string packed_cells(const kvd_matrix *m) {
    const kvd_matrix_info &in = m->info;
    const long esize = kvd_matrix_info_typesize(const_cast<kvd_matrix_info *>(&in));
    const long row = in.dim[0] * in.planecount * esize;
    long rows = 1;
    for (long d = 1; d < in.dimcount; d++) rows *= in.dim[d];
    std::string out;
    std::vector<long> c(size_t(in.dimcount > 0 ? in.dimcount : 1), 0);
    for (long r = 0; r < rows; r++) {
        long off = 0;
        for (long d = 1; d < in.dimcount; d++) off += c[size_t(d)] * in.dimstride[d];
        out.append(m->data + off, size_t(row));
        for (long d = 1; d < in.dimcount && ++c[size_t(d)] == in.dim[d]; d++) c[size_t(d)] = 0;
    }
    return out;
}

// Random bits in every row (for floats: NaNs with payloads and signed zeros among them); the
// row padding gets 0xEE so that it is seen if it ever reaches a file.
inline void fill_random(kvd_matrix *m, unsigned seed) {
    std::mt19937 gen(seed);
    if (m->info.size > 0) std::memset(m->data, 0xEE, size_t(m->info.size));
    const kvd_matrix_info &in = m->info;
    const long row = in.dim[0] * in.planecount * kvd_matrix_info_typesize(const_cast<kvd_matrix_info *>(&in));
    long rows = 1;
    for (long d = 1; d < in.dimcount; d++) rows *= in.dim[d];
    std::vector<long> c(size_t(in.dimcount > 0 ? in.dimcount : 1), 0);
    for (long r = 0; r < rows; r++) {
        long off = 0;
        for (long d = 1; d < in.dimcount; d++) off += c[size_t(d)] * in.dimstride[d];
        for (long b = 0; b < row; b++) m->data[off + b] = char(gen());
        for (long d = 1; d < in.dimcount && ++c[size_t(d)] == in.dim[d]; d++) c[size_t(d)] = 0;
    }
}

// The whole state of a matrix that a failed read must leave alone.
struct Snapshot {
    kvd_matrix_info info;
    std::string bytes;
    const char *data;
    explicit Snapshot(const kvd_matrix *m)
        : info(m->info), bytes(m->data ? std::string(m->data, size_t(m->info.size)) : ""), data(m->data) {}
    bool same(const kvd_matrix *m) const {
        return std::memcmp(&info, &m->info, sizeof info) == 0 && m->data == data &&
               bytes == (m->data ? std::string(m->data, size_t(m->info.size)) : "");
    }
};

using kvdsupport::Freer;

inline std::string be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

class BinTest : public ::testing::Test {
  protected:
    void SetUp() override { initialize(); }
    Scratch scratch;
};

}  // namespace binfiletest

#endif
