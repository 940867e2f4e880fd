/* The character-set converter class "kvd_charset_converter": converts byte strings between the
 * encodings "utf-8", "utf-16" (big-endian, no byte-order mark), "utf-16be", "utf-16le",
 * "iso-8859-1", "us-ascii", "macroman" and "ms-ansi", named by symbols. */
#ifndef KVD_CHARSET_H
#define KVD_CHARSET_H

#include <stddef.h>

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kvd_charset_converter {
    kvd_object_header ob;
    void *descriptor;  /* conversion descriptor, or null */
    const char *from;  /* converter names of the encodings */
    const char *to;
} kvd_charset_converter;

/* Registers the class and interns its symbols; called once at start-up. */
KVD_EXPORT kvd_err kvd_charset_init(void);

/* Made by class name with the source and destination encoding symbols; null (and a console
 * message) for an encoding outside the list or one that cannot be opened. */
KVD_EXPORT kvd_charset_converter *kvd_charset_converter_new(zav_symbol *from, zav_symbol *to);
KVD_EXPORT void kvd_charset_converter_free(kvd_charset_converter *x);
/* The method "convert": on success *out receives a new buffer of exactly *outlen bytes, not
 * zero-terminated, which the caller frees with sysmem_freeptr. 'EROR' or 'OMEM' otherwise,
 * leaving *out and *outlen untouched. */
KVD_EXPORT kvd_err kvd_charset_converter_convert(kvd_charset_converter *x, const char *in,
                                                 long inlen, char **out, long *outlen);
/* Opens the descriptor from the stored names; answers what the converter layer answered
 * ((void *)-1 or null on failure, when the stored descriptor is null). */
KVD_EXPORT void *kvd_charset_converter_initialize(kvd_charset_converter *x);
/* The converter name of an accepted encoding symbol, else null. */
KVD_EXPORT const char *kvd_charset_encoding_sym2enc(zav_symbol *s);
/* The symbol itself when accepted, else null. */
KVD_EXPORT zav_symbol *kvd_charset_encoding_checkvalid(zav_symbol *s);

#ifdef __cplusplus
}
#endif

#endif
