// Feeds arbitrary bytes to the image loaders through a file. Each input is read as it is (the
// content picks the decoder), then behind a PNG signature and behind a JPEG start marker, so that
// both decoders see every input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "zav.h"

namespace {

struct Scratch {
    std::string path = "/tmp/zav_fuzz_image_" + std::to_string(getpid());
    ~Scratch() { std::remove(path.c_str()); }
};

const std::string &scratch_path() {
    static const Scratch scratch;
    return scratch.path;
}

void load(const uint8_t *prefix, size_t plen, const uint8_t *data, size_t size) {
    FILE *f = std::fopen(scratch_path().c_str(), "wb");
    if (!f) return;
    if (plen) std::fwrite(prefix, 1, plen, f);
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    zav_surface *s = jgraphics_image_surface_create_from_filepath(scratch_path().c_str());
    if (!s) return;
    // Touch every pixel so that a wrong size or stride shows up as an out-of-bounds read.
    unsigned char *px = nullptr;
    long stride = 0;
    const long w = jgraphics_image_surface_get_width(s), h = jgraphics_image_surface_get_height(s);
    if (jgraphics_image_surface_lockpixels_readonly(s, 0, 0, w, h, &px, &stride) == 0) {
        unsigned sum = 0;
        for (long y = 0; y < h; y++)
            for (long x = 0; x < w * 4; x++) sum += px[y * stride + x];
        volatile unsigned sink = sum;
        (void)sink;
        jgraphics_image_surface_unlockpixels_readonly(s, px);
    }
    jgraphics_surface_destroy(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const uint8_t png_sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static const uint8_t soi[2] = {0xff, 0xd8};
    load(nullptr, 0, data, size);
    if (size < 8 || std::memcmp(data, png_sig, 8) != 0) load(png_sig, 8, data, size);
    if (size < 2 || std::memcmp(data, soi, 2) != 0) load(soi, 2, data, size);
    return 0;
}
