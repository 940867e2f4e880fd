/* Error codes and console reporting. */
#ifndef KVD_ERROR_H
#define KVD_ERROR_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Host status to library code: 0, -1..-4 to 0, 'EROR', 'INVP', 'DUPL', 'OMEM'; others 'EROR'. */
KVD_EXPORT kvd_err kvd_err_from_zav_err(zav_err status);

/* Formatted console lines about an object: shown at its box (class-name prefix taken off), at
 * its wrapper box, or without an owner. Text beyond 2047 characters is cut. */
KVD_EXPORT void kvd_object_error(void *o, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
KVD_EXPORT void kvd_object_post(void *o, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
/* Where the text continues after the object's class name (and one ':' and one blank). */
KVD_EXPORT const char *post_class_stroffset(void *o, const char *text);

/* Posted from the main thread: "<class>: <text of code>". 0 and 'SPRS' post nothing. */
KVD_EXPORT void kvd_error_code(void *o, kvd_err code);
/* Posted from the main thread: "<class>: <symbol>" as an error or as normal text. */
KVD_EXPORT void kvd_error_sym(void *o, zav_symbol *s);
KVD_EXPORT void kvd_post_sym(void *o, zav_symbol *s);
/* The text that kvd_error_code posts for a code after "<class>: ", or null for 0, 'SPRS' and
 * codes without a text of their own. */
KVD_EXPORT const char *kvd_error_text(kvd_err code);

/* One plain console line: the formatted text with a newline appended. */
KVD_EXPORT void kvd_cpost(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif
