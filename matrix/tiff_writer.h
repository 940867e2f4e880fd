// Our small layer over libtiff: the one image shape the library writes.
#ifndef KVD_TIFF_WRITER_H
#define KVD_TIFF_WRITER_H

namespace kvd_tiff {

// Writes width x height pixels of 4 bytes blue, green, red, alpha (colours premultiplied; rows
// `stride` bytes apart, top row first) as an 8-bit RGBA TIFF with associated alpha, LZW
// compressed, to the file-system path. A failed write leaves no file behind. libtiff's messages
// are kept off the console.
bool write_premultiplied_bgra(const char *path, const unsigned char *pixels, long width, long height,
                              long stride);

}  // namespace kvd_tiff

#endif
