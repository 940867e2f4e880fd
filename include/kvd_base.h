/* Base definitions shared by every family of the library: export macro, error codes, the object
 * header. */
#ifndef KVD_BASE_H
#define KVD_BASE_H

#include <zav.h>

#define KVD_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* 0 for success, otherwise a four-character code (most significant byte first). */
typedef long kvd_err;

enum {
    KVD_ERR_NONE = 0,
    KVD_ERR_DUPLICATE = 0x4455504c,          /* 'DUPL' */
    KVD_ERR_DATA_UNAVAILABLE = 0x4455564c,   /* 'DUVL' */
    KVD_ERR_GENERIC = 0x45524f52,            /* 'EROR' */
    KVD_ERR_HW_UNAVAILABLE = 0x4855564c,     /* 'HUVL' */
    KVD_ERR_INVALID_OBJECT = 0x494e4f42,     /* 'INOB' */
    KVD_ERR_INVALID_INPUT = 0x494e5649,      /* 'INVI' */
    KVD_ERR_INVALID_OUTPUT = 0x494e564f,     /* 'INVO' */
    KVD_ERR_INVALID_PTR = 0x494e5650,        /* 'INVP' */
    KVD_ERR_MISMATCH_DIM = 0x4d53444d,       /* 'MSDM' */
    KVD_ERR_MISMATCH_PLANE = 0x4d53504c,     /* 'MSPL' */
    KVD_ERR_MISMATCH_TYPE = 0x4d535450,      /* 'MSTP' */
    KVD_ERR_MATRIX_UNKNOWN = 0x4d58554e,     /* 'MXUN' */
    KVD_ERR_OUT_OF_BOUNDS = 0x4f424e44,      /* 'OBND' */
    KVD_ERR_OBJECT_BUSY = 0x4f425359,        /* 'OBSY' */
    KVD_ERR_OUT_OF_MEMORY = 0x4f4d454d,      /* 'OMEM' */
    KVD_ERR_SUPPRESS_OUTPUT = 0x53505253     /* 'SPRS': no output, no message */
};

/* Builds a four-character code from its characters, e.g. KVD_FOURCC('M','S','T','P'). */
#define KVD_FOURCC(a, b, c, d) \
    ((long)(((unsigned long)(unsigned char)(a) << 24) | ((unsigned long)(unsigned char)(b) << 16) | \
            ((unsigned long)(unsigned char)(c) << 8) | (unsigned long)(unsigned char)(d)))

/* A function of any signature as a host method (casting through void (*)(void) says the
 * signature change is intended). */
#define KVD_METHOD(f) ((zav_method)(void (*)(void))(f))

/* Every library object begins with the host's object header; its own fields follow. */
typedef zav_object kvd_object_header;

#ifdef __cplusplus
}
#endif

#endif
