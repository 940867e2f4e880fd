// The built-in I/O procedures of operator entries copy the incoming matrix into the entry's
// matrix: "adapt" resamples the whole of it onto the restricted shape, "trunc" and "trunc_zero"
// copy the common corner.
#include "copy_support.h"
#include "kvd_mop.h"

using namespace matrixtest;

namespace {

using V = std::vector<double>;

// Cell (x, y) of plane p holds 10 y + x + 50 p.
kvd_matrix *numbered(const char *type, long planes, long w, long h) {
    kvd_matrix *m = new_matrix(type, planes, {w, h});
    for (long y = 0; y < h; y++)
        for (long x = 0; x < w; x++)
            for (long p = 0; p < planes; p++) put(m, {x, y}, p, double(10 * y + x + 50 * p));
    return m;
}

V grid(kvd_matrix *m, long plane = 0) {
    V v;
    for (long y = 0; y < m->info.dim[1]; y++)
        for (long x = 0; x < m->info.dim[0]; x++) v.push_back(get(m, {x, y}, plane));
    return v;
}

struct Entry {
    kvd_mop_io *io = kvd_mop_io_new();
    kvd_matrix *matrix;
    explicit Entry(kvd_matrix *m) : matrix(m) { kvd_mop_io_matrix(io, m); }
    ~Entry() {
        kvd_object_free(io);
        kvd_object_free(matrix);
    }
};

TEST_F(MatrixTest, AdaptResamplesOntoTheRestrictedShape) {
    kvd_matrix *in = numbered("char", 4, 3, 3);
    Freer f{in};
    {
        // Only float32 allowed: the entry's matrix takes the incoming shape in its own type.
        Entry e(new_matrix("float32", 1, {2, 2}));
        e.io->types[0] = S("float32");
        e.io->typecount = 1;
        EXPECT_EQ(kvd_mop_ioproc_copy_adapt(nullptr, e.io, in), KVD_ERR_NONE);
        EXPECT_EQ(e.matrix->info.type, S("float32"));
        EXPECT_EQ(e.matrix->info.planecount, 4);
        EXPECT_EQ(e.matrix->info.dim[0], 3);
        EXPECT_EQ(get(e.matrix, {2, 1}, 3), double(_c2ftab[162]));
        EXPECT_EQ(get(e.matrix, {1, 2}, 1), double(_c2ftab[71]));
    }
    {
        // At most 2 columns and 1 plane: three columns resampled onto two, plane 0.
        Entry e(new_matrix("char", 1, {1, 1}));
        e.io->maxplanecount = 1;
        e.io->maxdim[0] = 2;
        EXPECT_EQ(kvd_mop_ioproc_copy_adapt(nullptr, e.io, in), KVD_ERR_NONE);
        EXPECT_EQ(e.matrix->info.planecount, 1);
        EXPECT_EQ(grid(e.matrix), (V{0, 1, 10, 11, 20, 21}));
    }
}

TEST_F(MatrixTest, TruncProceduresCopyTheCommonCorner) {
    struct {
        const char *name;
        kvd_err (*proc)(kvd_mop *, kvd_mop_io *, void *);
        double rest;
    } cases[] = {{"trunc", kvd_mop_ioproc_copy_trunc, -1}, {"trunc_zero", kvd_mop_ioproc_copy_trunc_zero, 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        kvd_matrix *in = numbered("long", 1, 2, 2);
        Freer f{in};
        Entry e(new_matrix("float64", 1, {3, 3}));
        for (long y = 0; y < 3; y++)
            for (long x = 0; x < 3; x++) put(e.matrix, {x, y}, 0, -1);
        EXPECT_EQ(c.proc(nullptr, e.io, in), KVD_ERR_NONE);
        const double r = c.rest;
        EXPECT_EQ(grid(e.matrix), (V{0, 1, r, 10, 11, r, r, r, r}));
        // Larger incoming matrices are cut to the entry's shape.
        kvd_matrix *big = numbered("long", 1, 5, 5);
        Freer g{big};
        EXPECT_EQ(c.proc(nullptr, e.io, big), KVD_ERR_NONE);
        EXPECT_EQ(grid(e.matrix), (V{0, 1, 2, 10, 11, 12, 20, 21, 22}));
        EXPECT_EQ(e.matrix->info.dim[0], 3);
    }
}

TEST_F(MatrixTest, ProceduresWithoutMatricesDoNothing) {
    kvd_matrix *in = numbered("char", 1, 2, 2);
    Freer f{in};
    kvd_mop_io *bare = kvd_mop_io_new();
    Freer g{bare};
    for (auto proc : {kvd_mop_ioproc_copy_adapt, kvd_mop_ioproc_copy_trunc, kvd_mop_ioproc_copy_trunc_zero}) {
        EXPECT_EQ(proc(nullptr, bare, in), KVD_ERR_NONE);
        Entry e(new_matrix("char", 1, {2, 2}));
        EXPECT_EQ(proc(nullptr, e.io, nullptr), KVD_ERR_NONE);
        EXPECT_EQ(grid(e.matrix), (V{0, 0, 0, 0}));
    }
}

// An entry stands in for its matrix: "frommatrix" sent to it copies into the matrix.
TEST_F(MatrixTest, EntriesForwardFrommatrixToTheirMatrix) {
    kvd_matrix *in = numbered("long", 1, 2, 2);
    Freer f{in};
    Entry e(new_matrix("long", 1, {2, 2}));
    EXPECT_EQ(long(intptr_t(kvd_object_method(e.io, S("frommatrix"), in, nullptr))), KVD_ERR_NONE);
    EXPECT_EQ(grid(e.matrix), (V{0, 1, 10, 11}));
    Entry back(new_matrix("long", 1, {2, 2}));
    EXPECT_EQ(kvd_matrix_frommatrix(back.matrix, e.io, nullptr), KVD_ERR_NONE);
    EXPECT_EQ(grid(back.matrix), (V{0, 1, 10, 11}));
}

}  // namespace
