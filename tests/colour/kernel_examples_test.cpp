// Worked rows of the colour formulas and the 4:2:2 packing, each checked on every path the kernels
// can take.
#include "colour_support.h"

namespace colourtest {
namespace {

// Feeds hand-written input rows to row kernels and compares the bytes written with hand-written
// results: the tests build tables of these cases, and check() finds the kernel by name and runs it
// once per path. The count is in the kernel's own unit, a pixel for the per-pixel conversions but
// a four-byte cell, two pixels, for packing, unpacking and swapping. Both rows must cover that
// many units: argb2uyvy with count 3 takes 24 bytes and gives 12.
struct Case {
    const char *what;
    const char *kernel;
    long count;
    Bytes in, out;
};

// The kernel's output for the case's input, on each path.
void check(const Case &c) {
    const Kernel &k = kernel(c.kernel);
    for (const Path &path : paths()) {
        // Lives for one turn of the loop, so the earlier path is back before the next one is
        // picked and no choice leaks into later tests.
        OnPath on(path.id);
        // Sized from the expected row, which must therefore hold every unit counted. The 0xee fill
        // makes bytes the kernel leaves unwritten show up as 238.
        Bytes out(c.out.size(), 0xee);
        k.fn(c.count, c.in.data(), out.data());
        // Compared as text so that a failure prints both rows in decimal, like the tables. EXPECT
        // lets the remaining paths and cases run after a mismatch.
        EXPECT_EQ(show(out), show(c.out)) << c.what << " (" << c.kernel << " on " << path.name << ")";
    }
}

TEST(ColourExamples, FormulasOneAndTwo) {
    // The way back is lossy, so each direction has its own literal input: grey 128 becomes Y 126
    // and returns as 127, and blue 254 and 255 share one YUV triple.
    const Case cases[] = {
        {"black", "argb2ayuv", 1, {255, 0, 0, 0}, {255, 16, 128, 128}},
        {"black back", "ayuv2argb", 1, {255, 16, 128, 128}, {255, 0, 0, 0}},
        {"white", "argb2ayuv", 1, {255, 255, 255, 255}, {255, 235, 128, 128}},
        {"white comes back as 253", "ayuv2argb", 1, {255, 235, 128, 128}, {255, 253, 253, 253}},
        {"grey", "argb2ayuv", 1, {255, 128, 128, 128}, {255, 126, 128, 128}},
        {"grey back", "ayuv2argb", 1, {255, 126, 128, 128}, {255, 127, 127, 127}},
        {"red", "argb2ayuv", 1, {255, 255, 0, 0}, {255, 81, 85, 255}},
        {"red back", "ayuv2argb", 1, {255, 81, 85, 255}, {255, 253, 0, 0}},
        {"green", "argb2ayuv", 1, {255, 0, 255, 0}, {255, 145, 43, 21}},
        {"green back", "ayuv2argb", 1, {255, 145, 43, 21}, {255, 0, 255, 0}},
        // tU of pure blue is held at 127 instead of wrapping to the opposite chroma.
        {"pure blue", "argb2ayuv", 1, {255, 0, 0, 255}, {255, 40, 255, 108}},
        {"pure blue back", "ayuv2argb", 1, {255, 40, 255, 108}, {255, 0, 0, 252}},
        {"blue 254", "argb2ayuv", 1, {255, 0, 0, 254}, {255, 40, 255, 108}},
        {"alpha passes both ways", "argb2ayuv", 2, {0, 255, 0, 0, 77, 0, 0, 0},
         {0, 81, 85, 255, 77, 16, 128, 128}},
        {"alpha passes back", "ayuv2argb", 2, {0, 81, 85, 255, 77, 16, 128, 128},
         {0, 253, 0, 0, 77, 0, 0, 0}},
        {"Y below 16 is black", "ayuv2argb", 1, {255, 3, 128, 128}, {255, 0, 0, 0}},
        {"far chroma clamps", "ayuv2argb", 2, {255, 235, 255, 255, 255, 16, 0, 0},
         {255, 255, 119, 255, 255, 0, 135, 0}},
    };
    for (const Case &c : cases) check(c);
}

TEST(ColourExamples, FormulasThreeAndFour) {
    // Alpha and chroma vary in the second row to show that luma depends on Y alone. Y 235, 236 and
    // 237 give 253, 254 and 255, and higher Y stays at 255.
    const Case cases[] = {
        {"luma to Y", "luma2ayuv", 3, {0, 128, 255},
         {255, 16, 128, 128, 255, 126, 128, 128, 255, 235, 128, 128}},
        {"Y to luma", "ayuv2luma", 7,
         {9, 16, 1, 2, 9, 126, 3, 4, 9, 235, 5, 6, 9, 237, 7, 8, 9, 0, 0, 0, 9, 236, 0, 0, 9, 255, 0, 0},
         {0, 127, 253, 255, 0, 254, 255}},
    };
    for (const Case &c : cases) check(c);
}

// Red, blue, white, black, grey and green, paired in that order into three cells.
const Bytes kSixArgb = {255, 255, 0,   0,   255, 0,   0,   255, 255, 255, 255, 255,
                        255, 0,   0,   0,   255, 128, 128, 128, 255, 0,   255, 0};
// The last cell pairs grey (126, 128, 128) with green (145, 43, 21): U is 171 / 2 = 85 and V is
// 149 / 2 = 74, both truncated.
const Bytes kSixCells = {170, 81, 181, 40, 128, 235, 128, 16, 85, 126, 74, 145};

// Drops every fourth byte starting with the first, so the row must begin on a pixel: 24 bytes
// become 18.
Bytes without_alpha(const Bytes &argb) {
    Bytes rgb;
    for (size_t i = 0; i < argb.size(); i++)
        if (i % 4) rgb.push_back(argb[i]);
    return rgb;
}

TEST(ColourExamples, Packing) {
    // Count 3 covers six pixels, so these four extra bytes must leave the cells unchanged.
    const Bytes seven = [] {
        Bytes b = kSixArgb;
        b.insert(b.end(), {255, 12, 200, 99});
        return b;
    }();
    // Two pure blues pack to V 107, though argb2ayuv gives 108 for each one. Averaging already
    // converted pixels would therefore not reproduce the RGB packing.
    const Case cases[] = {
        {"red and blue", "argb2uyvy", 1, {255, 255, 0, 0, 255, 0, 0, 255}, {170, 81, 181, 40}},
        {"white and black", "argb2uyvy", 1, {255, 255, 255, 255, 255, 0, 0, 0}, {128, 235, 128, 16}},
        {"two pure blues do not wrap", "argb2uyvy", 1, {255, 0, 0, 255, 255, 0, 0, 255},
         {255, 40, 107, 40}},
        {"a row of six", "argb2uyvy", 3, kSixArgb, kSixCells},
        {"a seventh pixel is not read", "argb2uyvy", 3, seven, kSixCells},
        {"the row of six as rgb", "rgb2uyvy", 3, without_alpha(kSixArgb), kSixCells},
        {"luma", "luma2uyvy", 3, {0, 255, 128, 16, 235, 100},
         {128, 16, 128, 235, 128, 126, 128, 29, 128, 218, 128, 102}},
        {"chroma means truncate", "ayuv2uyvy", 2,
         {255, 50, 90, 0, 255, 60, 91, 255, 1, 70, 0, 10, 2, 80, 255, 11},
         {90, 50, 127, 60, 127, 70, 10, 80}},
        {"yuv means truncate", "yuv2uyvy", 1, {50, 90, 0, 60, 91, 255}, {90, 50, 127, 60}},
    };
    for (const Case &c : cases) check(c);
}

TEST(ColourExamples, Unpacking) {
    const Bytes two = {90, 81, 240, 41, 128, 235, 128, 16};
    // A right pixel takes its own cell's chroma, a left pixel the truncated mean with the cell
    // before: U (90 + 128) / 2 = 109 and V (240 + 128) / 2 = 184. The first cell has no
    // predecessor and uses its own chroma for both pixels.
    const Case cases[] = {
        {"two cells", "uyvy2ayuv", 2, two,
         {255, 81, 90, 240, 255, 41, 90, 240, 255, 235, 109, 184, 255, 16, 128, 128}},
        {"two cells", "uyvy2argb", 2, two,
         {255, 232, 8, 8, 255, 186, 0, 0, 255, 255, 220, 220, 255, 0, 0, 0}},
        {"two cells", "uyvy2yuv", 2, two, {81, 90, 240, 41, 90, 240, 235, 109, 184, 16, 128, 128}},
        {"two cells", "uyvy2rgb", 2, two, {232, 8, 8, 186, 0, 0, 255, 220, 220, 0, 0, 0}},
        {"two cells", "uyvy2luma", 2, two, {75, 28, 253, 0}},
        {"one cell gives one chroma", "uyvy2ayuv", 1, {10, 20, 30, 40},
         {255, 20, 10, 30, 255, 40, 10, 30}},
        {"the row of six", "uyvy2argb", 3, kSixCells,
         {255, 149, 23, 149, 255, 102, 0, 102, 255, 255, 228, 255, 255, 0, 0, 0, 255, 89, 154, 88,
          255, 73, 202, 73}},
        {"the row of six as rgb", "uyvy2rgb", 3, kSixCells,
         without_alpha({255, 149, 23, 149, 255, 102, 0, 102, 255, 255, 228, 255, 255, 0, 0, 0, 255,
                        89, 154, 88, 255, 73, 202, 73})},
        {"to yuy2", "uyvy2yuy2", 1, {90, 81, 240, 41}, {81, 90, 41, 240}},
        {"and back", "uyvy2yuy2", 1, {81, 90, 41, 240}, {90, 81, 240, 41}},
    };
    for (const Case &c : cases) check(c);
}

TEST(ColourExamples, CountsBelowOneWriteNothing) {
    for (const Kernel &k : kernels()) {
        // The value 7 differs from the 0xee fill, so even a plain copy of input to output would be
        // noticed.
        const Bytes in(64, 7);
        // Negative counts must end at once too; taken as unsigned sizes they would become huge.
        for (long n : {0L, -1L, -1000L}) {
            Bytes out(64, 0xee);
            k.fn(n, in.data(), out.data());
            EXPECT_EQ(out, Bytes(64, 0xee)) << k.name << " count " << n;
        }
    }
}

}  // namespace
}  // namespace colourtest
