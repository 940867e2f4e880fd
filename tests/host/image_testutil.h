// Helpers for the image surface tests: a scratch folder, file bytes, and a minimal PNG encoder
// (stored deflate blocks) so that tests can make colour types and headers the writer never makes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "zav.h"

namespace imgtest {

using Bytes = std::vector<unsigned char>;

// A fresh folder under the test temp dir, removed with the object.
class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = ::testing::TempDir() + "zav_image_XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        char *d = mkdtemp(buf.data());
        EXPECT_NE(d, nullptr);
        dir_ = d ? d : "";
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    const std::string &dir() const { return dir_; }

private:
    std::string dir_;
};

inline Bytes read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string &path, const Bytes &b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(b.data()), (std::streamsize)b.size());
}

inline uint32_t crc32(const unsigned char *p, size_t n, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void put32(Bytes &b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back((unsigned char)(v >> s));
}

inline uint32_t get32(const unsigned char *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

inline void put_chunk(Bytes &png, const char type[4], const Bytes &data) {
    put32(png, (uint32_t)data.size());
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(png, crc32(png.data() + start, png.size() - start));
}

// zlib stream of stored (uncompressed) blocks.
inline Bytes zlib_stored(const Bytes &raw) {
    Bytes z = {0x78, 0x01};
    size_t pos = 0;
    do {
        const size_t n = std::min<size_t>(raw.size() - pos, 65535);
        z.push_back(pos + n == raw.size() ? 1 : 0);
        z.push_back((unsigned char)n);
        z.push_back((unsigned char)(n >> 8));
        z.push_back((unsigned char)~n);
        z.push_back((unsigned char)(~n >> 8));
        z.insert(z.end(), raw.begin() + (long)pos, raw.begin() + (long)(pos + n));
        pos += n;
    } while (pos < raw.size());
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
    put32(z, b << 16 | a);
    return z;
}

struct PngSpec {
    PngSpec(uint32_t w, uint32_t h, int depth, int colour, Bytes rows, Bytes plte = {}, Bytes trns = {})
        : width(w), height(h), depth(depth), colour(colour), rows(std::move(rows)), plte(std::move(plte)),
          trns(std::move(trns)) {}
    uint32_t width, height;
    int depth, colour;  // PNG bit depth and colour type
    Bytes rows;         // filtered scanlines: filter byte 0, then the samples
    Bytes plte, trns;   // optional chunks
};

inline Bytes make_png(const PngSpec &s) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    put32(ihdr, s.width);
    put32(ihdr, s.height);
    ihdr.insert(ihdr.end(), {(unsigned char)s.depth, (unsigned char)s.colour, 0, 0, 0});
    put_chunk(png, "IHDR", ihdr);
    if (!s.plte.empty()) put_chunk(png, "PLTE", s.plte);
    if (!s.trns.empty()) put_chunk(png, "tRNS", s.trns);
    put_chunk(png, "IDAT", zlib_stored(s.rows));
    put_chunk(png, "IEND", {});
    return png;
}

// Pixel (x, y) of a surface as B, G, R, A bytes.
inline const unsigned char *pixel(const unsigned char *data, long stride, long x, long y) {
    return data + y * stride + x * 4;
}

}  // namespace imgtest
