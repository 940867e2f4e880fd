// Every row kernel, on every path the processor has, writes exactly the scalar model's bytes: over
// counts that reach no vector block, part of one and many, at misaligned addresses, without
// touching a byte outside its output; in place where the layout keeps its size; and, for the two
// per-pixel colour conversions, over every one of the 2^24 colour triples.
#include <cstring>
#include <random>

#include "colour_support.h"

namespace colourtest {
namespace {

std::vector<long> counts() {
    std::vector<long> v;
    for (long n = -1; n <= 40; n++) v.push_back(n);
    v.push_back(1921);
    return v;
}

Bytes random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (uint8_t &x : b) x = uint8_t(gen());
    return b;
}

constexpr uint8_t kGuard = 0xa5;
constexpr long kMargin = 48;

TEST(ColourKernels, EveryPathWritesTheModelAndNothingElse) {
    // (input offset, output offset) from a 16-byte boundary.
    const std::pair<long, long> offsets[] = {{0, 0}, {1, 3}, {3, 1}, {2, 2}, {5, 7}};
    unsigned seed = 1;
    for (const Path &path : paths()) {
        OnPath on(path.id);
        for (const Kernel &k : kernels()) {
            for (long n : counts()) {
                for (auto [io, oo] : offsets) {
                    const long m = n > 0 ? n : 0;
                    const Bytes src = random_bytes(size_t(m * k.in_unit()), seed++);
                    // The input ends where its allocation ends, so that a read past the row
                    // is caught under AddressSanitizer; heap blocks start on 16 bytes.
                    std::vector<uint8_t> inbuf(size_t(32 + io + m * k.in_unit()));
                    std::vector<uint8_t> outbuf(size_t(m * k.out_unit() + 2 * kMargin + 64), kGuard);
                    uint8_t *in = inbuf.data() + 32 + io;
                    uint8_t *out = outbuf.data() + kMargin + oo;
                    if (m) std::memcpy(in, src.data(), src.size());
                    k.fn(n, in, out);

                    const Bytes want = model(k, n, src.data());
                    const Bytes got(out, out + want.size());
                    ASSERT_EQ(got, want) << k.name << " on " << path.name << ", count " << n
                                         << ", offsets " << io << "/" << oo;
                    for (uint8_t *p = outbuf.data(); p < out; p++)
                        ASSERT_EQ(*p, kGuard) << k.name << " wrote before its row, " << path.name;
                    for (uint8_t *p = out + want.size(); p < outbuf.data() + outbuf.size(); p++)
                        ASSERT_EQ(*p, kGuard) << k.name << " wrote past its row, " << path.name
                                              << ", count " << n;
                    ASSERT_EQ(Bytes(in, in + src.size()), src) << k.name << " changed its input";
                }
            }
        }
    }
}

TEST(ColourKernels, SameSizeLayoutsConvertInPlace) {
    for (const Path &path : paths()) {
        OnPath on(path.id);
        for (const Kernel &k : kernels()) {
            if (!k.in_place()) continue;
            for (long n : {1L, 7L, 16L, 33L, 1921L}) {
                const Bytes src = random_bytes(size_t(n * k.in_unit()), unsigned(n));
                Bytes row = src;
                k.fn(n, row.data(), row.data());
                EXPECT_EQ(row, model(k, n, src.data())) << k.name << " on " << path.name
                                                        << ", count " << n;
            }
        }
    }
}

// Rows that overlap without starting together go one unit at a time, as the definition reads
// them: the result is the definition's on the same memory.
TEST(ColourKernels, OverlappingRowsFollowTheDefinition) {
    for (const Kernel &k : kernels()) {
        const long n = 40;
        const Bytes src = random_bytes(size_t(n * (k.in_unit() + k.out_unit()) + 8), 99);
        Bytes want = src;
        {
            OnPath on(KVD_UYVY_PATH_DEFINITION);
            k.fn(n, want.data() + 4, want.data() + 8);
        }
        for (const Path &path : paths()) {
            OnPath on(path.id);
            Bytes got = src;
            k.fn(n, got.data() + 4, got.data() + 8);
            EXPECT_EQ(got, want) << k.name << " on " << path.name;
        }
    }
}

// Row r of the sweep: every (second, third) plane pair with the first colour plane r, and an
// alpha that changes from pixel to pixel.
Bytes sweep_row(long r) {
    Bytes row(4 * 65536);
    for (long i = 0; i < 65536; i++) {
        row[4 * i] = uint8_t(i * 7 + r);
        row[4 * i + 1] = uint8_t(r);
        row[4 * i + 2] = uint8_t(i >> 8);
        row[4 * i + 3] = uint8_t(i);
    }
    return row;
}

TEST(ColourKernels, PerPixelConversionsHoldForEveryTriple) {
    for (const char *name : {"argb2ayuv", "ayuv2argb"}) {
        const Kernel &k = kernel(name);
        for (long r = 0; r < 256; r++) {
            const Bytes in = sweep_row(r);
            const Bytes want = model(k, 65536, in.data());
            for (const Path &path : paths()) {
                OnPath on(path.id);
                Bytes out(in.size());
                k.fn(65536, in.data(), out.data());
                ASSERT_EQ(out, want) << name << " on " << path.name << ", first plane " << r;
            }
        }
    }
}

TEST(ColourKernels, TheBestPathIsTheDefaultAndRequestsAreClamped) {
    // Before any request the kernels take the best path the processor has.
    const long best = kvd_uyvy_kernel_path(-1);
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    EXPECT_EQ(best, __builtin_cpu_supports("avx2") ? KVD_UYVY_PATH_AVX2 : KVD_UYVY_PATH_SSE2);
#else
    EXPECT_EQ(best, KVD_UYVY_PATH_SSE2);
#endif
    const long was = kvd_uyvy_kernel_path(KVD_UYVY_PATH_AVX2 + 5);
    EXPECT_EQ(was, best);
    EXPECT_EQ(kvd_uyvy_kernel_path(KVD_UYVY_PATH_DEFINITION), best);
    EXPECT_EQ(kvd_uyvy_kernel_path(best), KVD_UYVY_PATH_DEFINITION);
}

}  // namespace
}  // namespace colourtest
