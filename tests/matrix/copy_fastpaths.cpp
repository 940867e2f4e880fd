// Every fast loop of the copy kernels against the plain loop on the same data, bit for bit: rows
// converted at unit scale, char cells moved as words, and the two-pass bilinear loop, over widths
// 1 to 33 and past the column chunks, with ranges, mirrored sources, a row stride of 0 and copies
// within one matrix (where the fast loops must stand aside).
#include <cmath>
#include <limits>
#include <random>

#include "copy_support.h"
#include "matrix/copy_kernels.h"

using namespace matrixtest;

namespace {

using Kernel = kvd_err (*)(kvd_matrix_frommatrix_info *, kvd_matrix_info *, char *, kvd_matrix_info *, char *);

struct Kernels {
    Kernel fast, plain;
};

Kernels kernels(const std::string &type) {
    if (type == "char") return {kvd_matrix_frommatrix_2d_char, kvd_copy::plain_kernel<uint8_t>};
    if (type == "long") return {kvd_matrix_frommatrix_2d_long, kvd_copy::plain_kernel<int32_t>};
    if (type == "float32") return {kvd_matrix_frommatrix_2d_float32, kvd_copy::plain_kernel<float>};
    return {kvd_matrix_frommatrix_2d_float64, kvd_copy::plain_kernel<double>};
}

// Random cells with the values conversions treat specially mixed in.
void scramble(kvd_matrix *m, std::mt19937 &gen) {
    const std::string t = m->info.type->s_name;
    const long n = m->info.size / kvd_matrix_info_typesize(&m->info);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double special[] = {nan, inf, -inf, 3e9, -3e9, -0.0, 1.0, 0.0, 2.7, -2.7, 1e-310};
    std::uniform_real_distribution<double> unit(-0.5, 1.5);
    for (long i = 0; i < n; i++) {
        const bool odd = gen() % 8 == 0;
        if (t == "char") {
            reinterpret_cast<uint8_t *>(m->data)[i] = uint8_t(gen());
        } else if (t == "long") {
            const int32_t edge[] = {0, 255, 256, -1, INT32_MIN, INT32_MAX};
            reinterpret_cast<int32_t *>(m->data)[i] = odd ? edge[gen() % 6] : int32_t(gen());
        } else {
            const double v = odd ? special[gen() % 11] : unit(gen);
            if (t == "float32") reinterpret_cast<float *>(m->data)[i] = float(v);
            else reinterpret_cast<double *>(m->data)[i] = v;
        }
    }
}

struct Layout {
    const char *type;
    long planes, w, h;
};

// Runs the exported kernel and the plain loop on equal copies and compares every byte. With
// in_place the source is the destination matrix itself.
void compare(const Layout &dl, const Layout &sl, kvd_matrix_frommatrix_info r, bool in_place = false,
             bool row_stride_0 = false) {
    static std::mt19937 gen(1234);
    SCOPED_TRACE(std::string(sl.type) + " " + std::to_string(sl.planes) + "x" + std::to_string(sl.w) + "x" +
                 std::to_string(sl.h) + " into " + dl.type + " " + std::to_string(dl.planes) + "x" +
                 std::to_string(dl.w) + "x" + std::to_string(dl.h) + " flags " + std::to_string(r.flags) +
                 (in_place ? " in place" : "") + (row_stride_0 ? " row stride 0" : ""));
    kvd_matrix *fast = new_matrix(dl.type, dl.planes, {dl.w, dl.h});
    kvd_matrix *plain = new_matrix(dl.type, dl.planes, {dl.w, dl.h});
    kvd_matrix *src = in_place ? nullptr : new_matrix(sl.type, sl.planes, {sl.w, sl.h});
    Freer a{fast}, b{plain}, c{src};
    scramble(fast, gen);
    memcpy(plain->data, fast->data, size_t(fast->info.size));
    if (src) scramble(src, gen);
    kvd_matrix_info di = fast->info, si = in_place ? fast->info : src->info;
    if (row_stride_0) si.dimstride[1] = 0;
    kvd_matrix_frommatrix_info r2 = r;
    Kernels k = kernels(dl.type);
    k.fast(&r, &di, fast->data, &si, in_place ? fast->data : src->data);
    k.plain(&r2, &di, plain->data, &si, in_place ? plain->data : src->data);
    ASSERT_EQ(bytes(fast), bytes(plain));
}

const char *const kTypes[] = {"char", "long", "float32", "float64"};

TEST(CopyFastPaths, UnitScaleRowsEqualThePlainLoop) {
    initialize();
    for (const char *d : kTypes)
        for (const char *s : kTypes)
            for (long planes : {1L, 3L, 4L})
                for (long w = 1; w <= 33; w++)
                    for (long h : {2L, 3L}) {
                        compare({d, planes, w, h}, {s, planes, w, h}, record());
                        if (w == 33) compare({d, planes, w, h}, {s, planes, w, h}, record(), false, true);
                    }
}

TEST(CopyFastPaths, UnitScaleWithRanges) {
    initialize();
    for (const char *d : kTypes)
        for (const char *s : kTypes)
            for (long w = 1; w <= 20; w++) {
                // Equal positive spans placed inside bigger matrices.
                kvd_matrix_frommatrix_info r = record(KVD_FROMMATRIX_USESRCDIM | KVD_FROMMATRIX_USEDSTDIM);
                r.srcdimstart[0] = 2;
                r.srcdimend[0] = 2 + w - 1;
                r.dstdimstart[0] = w + 4;  // bounds in either order
                r.dstdimend[0] = 5;
                r.srcdimstart[1] = 1;
                r.srcdimend[1] = 2;
                r.dstdimstart[1] = 0;
                r.dstdimend[1] = 1;
                compare({d, 4, w + 7, 3}, {s, 4, w + 3, 4}, r);
            }
}

// Unit scale, nearest and bilinear between the same bytes: the plain loop's order decides.
TEST(CopyFastPaths, CopiesWithinOneMatrixFollowThePlainOrder) {
    initialize();
    for (const char *t : kTypes)
        for (long flags : {0L, long(KVD_FROMMATRIX_INTERP)})
            for (long shift : {-1L, 1L})
                for (long wide : {5L, 40L}) {
                    kvd_matrix_frommatrix_info r = record(flags | KVD_FROMMATRIX_USESRCDIM | KVD_FROMMATRIX_USEDSTDIM);
                    r.srcdimstart[0] = 1 + shift;
                    r.srcdimend[0] = wide - 2 + shift;
                    r.dstdimstart[0] = 1;
                    r.dstdimend[0] = wide - 2;
                    r.srcdimend[1] = r.dstdimend[1] = 2;
                    compare({t, 4, wide, 3}, {t, 4, wide, 3}, r, true);  // unit scale
                    r.dstdimend[0] = wide / 2;
                    compare({t, 4, wide, 3}, {t, 4, wide, 3}, r, true);  // resampled
                }
}

struct Resample {
    long sw, sh, dw, dh;
};

// Sizes around the column chunk of 256, up and down, and widths 1 to 33.
std::vector<Resample> resamples() {
    std::vector<Resample> v = {{1920, 3, 1280, 4}, {300, 5, 700, 3}, {257, 2, 256, 5}, {600, 7, 513, 2},
                               {2, 2, 9, 9},       {9, 9, 2, 2},     {1, 5, 7, 3},     {7, 1, 1, 7}};
    for (long w = 1; w <= 33; w++) {
        v.push_back({w, 3, 33 - w + 1, 4});
        v.push_back({w, 4, w, 7});  // columns at step 1.0, rows resampled
    }
    return v;
}

TEST(CopyFastPaths, NearestCharCellsEqualThePlainLoop) {
    initialize();
    const long maps[][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {3, 2, 1, -1}};
    for (const Resample &c : resamples())
        for (auto &map : maps) {
            kvd_matrix_frommatrix_info r = record();
            for (int p = 0; p < 4; p++) r.planemap[p] = map[p];
            compare({"char", 4, c.dw, c.dh}, {"char", 4, c.sw, c.sh}, r);
            // Mirrored in both axes.
            r.flags = KVD_FROMMATRIX_USESRCDIM;
            r.srcdimstart[0] = c.sw - 1;
            r.srcdimend[0] = 0;
            r.srcdimstart[1] = c.sh - 1;
            r.srcdimend[1] = 0;
            compare({"char", 4, c.dw, c.dh}, {"char", 4, c.sw, c.sh}, r);
            compare({"char", 4, c.dw, c.dh}, {"char", 4, c.sw, c.sh}, r, false, true);
        }
}

TEST(CopyFastPaths, BilinearCharCellsEqualThePlainLoop) {
    initialize();
    for (const Resample &c : resamples()) {
        kvd_matrix_frommatrix_info r = record(KVD_FROMMATRIX_INTERP);
        compare({"char", 4, c.dw, c.dh}, {"char", 4, c.sw, c.sh}, r);
        r.flags |= KVD_FROMMATRIX_USESRCDIM;
        r.srcdimstart[0] = c.sw - 1;
        r.srcdimend[0] = 0;
        r.srcdimstart[1] = c.sh > 2 ? 1 : 0;
        r.srcdimend[1] = c.sh - 1;
        compare({"char", 4, c.dw, c.dh}, {"char", 4, c.sw, c.sh}, r);
        compare({"char", 4, c.dw, c.dh}, {"char", 4, c.sw, c.sh}, r, false, true);
    }
}

}  // namespace
