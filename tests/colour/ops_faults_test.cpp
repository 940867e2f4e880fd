// The conversion operators on bad and awkward input: the codes and the state they leave, one-pixel
// rows, one matrix as input and output, locks given back, and a full frame split over workers.
#include "ops_support.h"

namespace colourtest {
namespace {

class ConvFaults : public ConvFixture {};
INSTANTIATE_TEST_SUITE_P(Runs, ConvFaults, ::testing::Bool(), split_name);

TEST_P(ConvFaults, MissingPiecesAnswerInvpAndTouchNothing) {
    void *x = converter("argb2uyvy");
    kvd_matrix *in = random_matrix(4, {8, 2}), *out = matrix("char", 1, {5});
    EXPECT_EQ(kvd_argb2uyvy_matrix_calc(nullptr, in, out), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_argb2uyvy_matrix_calc(x, nullptr, out), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_argb2uyvy_matrix_calc(x, in, nullptr), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(calc(x, nullptr, out), KVD_ERR_INVALID_PTR);  // an empty list
    EXPECT_EQ(calc(x, in, nullptr), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(out->info.planecount, 1);
    EXPECT_EQ(out->info.dim[0], 5);
}

struct CodeCase {
    const char *cls;
    const char *type;
    long planes;
    kvd_err code;
    long outplanes, outw;  // the output's shape afterwards
};

TEST_P(ConvFaults, WrongInputsAnswerTheirCodeAfterTheOutputIsSized) {
    const CodeCase cases[] = {
        {"argb2ayuv", "char", 3, KVD_ERR_MISMATCH_PLANE, 4, 10},
        {"ayuv2argb", "char", 3, KVD_ERR_MISMATCH_PLANE, 4, 10},
        {"luma2ayuv", "char", 4, KVD_ERR_MISMATCH_PLANE, 4, 10},
        {"argb2uyvy", "char", 2, KVD_ERR_MISMATCH_PLANE, 4, 5},
        {"uyvy2luma", "char", 3, KVD_ERR_MISMATCH_PLANE, 1, 20},
        {"uyvy2argb", "char", 2, KVD_ERR_MISMATCH_PLANE, 2, 20},
        {"uyvy2yuy2", "char", 3, KVD_ERR_MISMATCH_PLANE, 3, 10},
        {"argb2uyvy", "float32", 4, KVD_ERR_MISMATCH_TYPE, 4, 5},
        {"uyvy2argb", "long", 4, KVD_ERR_MISMATCH_TYPE, 4, 20},
    };
    for (const CodeCase &c : cases) {
        void *x = converter(c.cls);
        kvd_matrix *in = matrix(c.type, c.planes, {10, 3});
        kvd_matrix *out = matrix("char", 1, {1});
        EXPECT_EQ(calc(x, in, out), c.code) << c.cls << " " << c.type << " " << c.planes;
        EXPECT_EQ(out->info.type, gensym(c.type)) << c.cls;
        EXPECT_EQ(out->info.planecount, c.outplanes) << c.cls;
        EXPECT_EQ(out->info.dim[0], c.outw) << c.cls;
        EXPECT_EQ(out->info.dim[1], 3) << c.cls;
    }
}

// A matrix of referenced storage that was never given its cells has no data.
TEST_P(ConvFaults, AnInputWithoutDataAnswersEror) {
    kvd_matrix_info r = kvdsupport::shape("char", 4, {8, 2}, 0x8004);
    kvd_matrix *in = kvd_matrix_new(&r);
    ASSERT_NE(in, nullptr);
    kvdsupport::Freer f{in};
    kvd_matrix *out = matrix("char", 1, {1});
    EXPECT_EQ(calc(converter("argb2uyvy"), in, out), KVD_ERR_GENERIC);
    EXPECT_EQ(out->info.planecount, 4);
    EXPECT_EQ(out->info.dim[0], 4);
}

// Handle storage is only there while locked: every path gives both locks back as it found them.
TEST_P(ConvFaults, LocksAreGivenBack) {
    for (long planes : {4L, 3L}) {  // 3 planes: 'MSPL' for argb2ayuv
        kvd_matrix_info hi = kvdsupport::shape("char", planes, {6, 2}, 0x8002);
        kvd_matrix *in = kvd_matrix_new(&hi), *out = kvd_matrix_new(&hi);
        ASSERT_TRUE(in && out);
        kvdsupport::Freer fi{in}, fo{out};
        const kvd_err want = planes == 4 ? KVD_ERR_NONE : KVD_ERR_MISMATCH_PLANE;
        EXPECT_EQ(calc(converter("argb2ayuv"), in, out), want);
        EXPECT_EQ(kvd_matrix_lock(in, 1), 0) << "input left locked";
        EXPECT_EQ(kvd_matrix_lock(out, 1), 0) << "output left locked";
        kvd_matrix_lock(in, 0);
        kvd_matrix_lock(out, 0);
        // Already locked before: still locked after.
        kvd_matrix_lock(in, 1);
        EXPECT_EQ(calc(converter("argb2ayuv"), in, out), want);
        EXPECT_EQ(kvd_matrix_lock(in, 1), 1);
        kvd_matrix_lock(in, 0);
    }
}

// One pixel wide: the cell is packed from that pixel taken twice.
TEST_P(ConvFaults, OnePixelRowsPackThePixelTwice) {
    struct Case {
        const char *cls;
        long planes;
        const char *kernel;
    };
    for (const Case &c : {Case{"argb2uyvy", 4, "argb2uyvy"}, Case{"argb2uyvy", 3, "rgb2uyvy"},
                          Case{"ayuv2uyvy", 4, "ayuv2uyvy"}, Case{"ayuv2uyvy", 3, "yuv2uyvy"},
                          Case{"luma2uyvy", 1, "luma2uyvy"}}) {
        kvd_matrix *in = random_matrix(c.planes, {1, 5});
        kvd_matrix *out = matrix("char", 1, {1});
        ASSERT_EQ(calc(converter(c.cls), in, out), KVD_ERR_NONE) << c.cls;
        ASSERT_EQ(out->info.dim[0], 1);
        ASSERT_EQ(out->info.planecount, 4);
        for (long y = 0; y < 5; y++) {
            Bytes two = row_bytes(in, y);
            two.insert(two.end(), two.begin(), two.end());
            Bytes want(4);
            kernel(c.kernel).fn(1, two.data(), want.data());
            EXPECT_EQ(row_bytes(out, y), want) << c.cls << " " << c.planes << " planes, row " << y;
        }
    }
}

// One matrix as input and output: shape changes convert a copy taken before the rebuild, the
// others convert in place.
TEST_P(ConvFaults, OneMatrixAsInputAndOutput) {
    struct Case {
        const char *cls;
        long planes, w;
    };
    for (const Case &c : {Case{"argb2uyvy", 4, 37}, Case{"uyvy2argb", 4, 19}, Case{"argb2ayuv", 4, 37},
                          Case{"ayuv2argb", 4, 40}, Case{"uyvy2yuy2", 4, 16}, Case{"ayuv2luma", 4, 9},
                          Case{"luma2ayuv", 1, 9}}) {
        kvd_matrix *m = random_matrix(c.planes, {c.w, 6}, 11);
        kvd_matrix *copy = random_matrix(c.planes, {c.w, 6}, 11);
        kvd_matrix *want = matrix("char", 1, {1});
        void *x = converter(c.cls);
        ASSERT_EQ(calc(x, copy, want), KVD_ERR_NONE) << c.cls;
        ASSERT_EQ(calc(x, m, m), KVD_ERR_NONE) << c.cls;
        ASSERT_EQ(m->info.dim[0], want->info.dim[0]) << c.cls;
        ASSERT_EQ(m->info.planecount, want->info.planecount) << c.cls;
        for (long y = 0; y < 6; y++) EXPECT_EQ(row_bytes(m, y), row_bytes(want, y)) << c.cls << " row " << y;
    }
}

// A full frame over the workers gives what the row kernels give row by row.
TEST_P(ConvFaults, FullFrameEqualsTheRowKernels) {
    kvd_parallel_threads_set(8);
    kvd_parallel_thresh_set(10000);
    kvd_matrix *argb = random_matrix(4, {1920, 1080}, 3);
    kvd_matrix *uyvy = matrix("char", 4, {1}), *back = matrix("char", 4, {1});
    ASSERT_EQ(calc(converter("argb2uyvy"), argb, uyvy), KVD_ERR_NONE);
    expect_rows(argb, uyvy, kvd_argb2uyvy_vector_char, 960, "argb2uyvy");
    ASSERT_EQ(calc(converter("uyvy2argb"), uyvy, back), KVD_ERR_NONE);
    expect_rows(uyvy, back, kvd_uyvy2argb_vector_char, 960, "uyvy2argb");
}

}  // namespace
}  // namespace colourtest
