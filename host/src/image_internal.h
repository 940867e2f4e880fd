// Private to the image surfaces: the surface record and the codec entry points.
#pragma once

#include <cstdio>
#include <mutex>

#include "zav.h"

struct zav_surface {
    unsigned char *data = nullptr;
    long format = ZAV_IMAGE_ARGB32;
    long width = 0;
    long height = 0;
    long stride = 0;
    zav_image_freefun freefun = nullptr;
    void *freearg = nullptr;
    std::mutex lock;
    long readers = 0;
    bool writer = false;
};

namespace zav_image {

// True when a surface of w x h may be allocated (sides and pixel count within the limits).
bool size_allowed(long width, long height);
// An owning ARGB32 or RGB24 surface, stride 4 * width; pixels uninitialised unless `clear`.
zav_surface *surface_alloc(long format, long width, long height, bool clear);

// Codecs on an open stream positioned at the start of the data. Readers answer an owning ARGB32
// surface or null; writers 0 or ZAV_ERR_GENERIC. None of them posts.
zav_surface *read_png(FILE *f);
zav_surface *read_jpeg(FILE *f);
zav_err write_png(zav_surface *s, FILE *f, long dpi);
zav_err write_jpeg(zav_surface *s, FILE *f);

}  // namespace zav_image
