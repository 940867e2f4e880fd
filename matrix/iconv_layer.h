/* The library's character conversion layer: the C library's iconv, with MacRoman ("MACROMAN")
 * done by the library itself so that every one of its bytes maps to and from Unicode. Same
 * contract as iconv(3). Library-private. */
#ifndef KVD_ICONV_LAYER_H
#define KVD_ICONV_LAYER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *libiconv_t;

/* (libiconv_t)-1 with errno EINVAL when a name is unknown. */
libiconv_t libiconv_open(const char *tocode, const char *fromcode);
size_t libiconv(libiconv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                size_t *outbytesleft);
int libiconv_close(libiconv_t cd);

#ifdef __cplusplus
}
#endif

#endif
