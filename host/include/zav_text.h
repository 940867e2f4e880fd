#ifndef ZAV_TEXT_H
#define ZAV_TEXT_H
/* Message text (binbufs, atom text), UTF-8 helpers, preferences, quit tasks, the application
 * object bound to "zav", and dictionaries. */

#include "zav.h" /* zav_err, zav_atom, ZAV_EXPORT; zav.h includes this header at its end */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- message text ----
 * Text rules: words are separated by blanks (space, tab, line breaks, zero bytes); ';' ends a
 * message (also right after a word). A word is a long when it is an optional sign and digits
 * ("3", "-1"), a float when it is a decimal number with a point or an exponent ("2.5", "5.",
 * ".5", "1e3"); anything else is a symbol. Double quotes make blanks and ';' part of the word
 * ("a b" is one symbol); a backslash makes the next character literal. A quoted or escaped word is
 * always a symbol. A quote left open runs to the end of the text. */

typedef struct zav_binbuf zav_binbuf; /* an object of the class "binbuf" ("nobox") */
ZAV_EXPORT zav_binbuf *binbuf_new(void);
ZAV_EXPORT void binbuf_free(zav_binbuf *b); /* same as object_free */
/* Parses text (size bytes; a negative size: up to the first zero byte), replacing the contents. */
ZAV_EXPORT zav_err binbuf_text(zav_binbuf *b, const char *text, long size);
/* Reads a text file (name in folder path, or a full path) into the buffer, replacing the
 * contents. binary must be 0. 0 on success. */
ZAV_EXPORT zav_err binbuf_read(zav_binbuf *b, const char *name, short path, short binary);
/* Sends every message. Without a target, a message goes to the object bound to its first word
 * (symbol s_thing): the second word is the message name and the rest its arguments; when the
 * second word is a number the message is "list" with all the words after the first. A message
 * whose first word is not a symbol bound to a live object, or that has no second word, is
 * skipped. With a target, every message goes to the target, its first word being the name.
 * The words "$1", "$2" ... are replaced by argv[0], argv[1] ... (a long 0 past argc).
 * Messages are sent with typedmess. 0, or ZAV_ERR_INVALID_PTR for a null buffer. */
ZAV_EXPORT zav_err binbuf_eval(zav_binbuf *b, long argc, zav_atom *argv, void *target);
/* The number of messages held. */
ZAV_EXPORT long binbuf_messagecount(zav_binbuf *b);

/* Reads the next word of text[*n .. e) by the rules above into *ap and advances *n past it; a ';'
 * gives the symbol ";". Answers 1 for a word, 0 at the end. outstr, when not null, receives the
 * word's text and must hold e - *n + 1 bytes. */
ZAV_EXPORT short readatom(char *outstr, const char *text, long *n, long e, zav_atom *ap);

/* Atoms as text, separated by single blanks: longs in decimal; floats with up to 6 significant
 * digits (17 with ZAV_ATOM_GETTEXT_NUM_HI_RES), always with a point or an exponent so that they
 * read back as floats; symbols as they are, in double quotes (with \" and \\) when they would not
 * read back as the same symbol, unless ZAV_ATOM_GETTEXT_SYM_NO_QUOTE; objects as "<object>";
 * empty atoms are left out. */
enum { ZAV_ATOM_GETTEXT_DEFAULT = 0, ZAV_ATOM_GETTEXT_NUM_HI_RES = 1, ZAV_ATOM_GETTEXT_SYM_NO_QUOTE = 2 };
/* With a null *text, allocates it (the caller frees it with sysmem_freeptr); with a buffer in
 * *text of *textsize bytes, writes into it, cut to fit. *textsize becomes the bytes used,
 * the closing zero included. */
ZAV_EXPORT zav_err atom_gettext(long argc, const zav_atom *argv, long *textsize, char **text,
                                long flags);
/* Into buf (bufsize bytes, always terminated, cut at a character boundary); answers the length. */
ZAV_EXPORT long atoms_totext(long argc, const zav_atom *argv, char *buf, long bufsize);

/* UTF-8. A byte that does not begin a well-formed character counts as one character. */
ZAV_EXPORT long charset_utf8_count(const char *utf8, long *bytecount); /* characters; bytes out */
/* The address of character `charoffset` (clamped to the end); *byteoffset its offset. */
ZAV_EXPORT const char *charset_utf8_offset(const char *utf8, long charoffset, long *byteoffset);

ZAV_EXPORT zav_err symbolarray_sort(long argc, zav_symbol **argv); /* by text; nulls first */
/* Index of the first symbol atom that begins with '@', else argc. */
ZAV_EXPORT long attr_args_offset(long argc, const zav_atom *argv);
/* vsnprintf that always terminates (an empty text on a format error); answers the length
 * written. */
ZAV_EXPORT int snprintf_zero(char *buf, size_t size, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

/* ---- preferences ----
 * Values come, later ones winning, from the defaults ("export_dpi" 72, "videoengine" avf), from
 * the file named by the environment variable ZAV_PREFS (lines "name value"; blank lines and lines
 * beginning with '#' skipped; the value read by the text rules) and from the program. */
ZAV_EXPORT long preferences_getlong(const char *name);        /* 0 when unset or not a number */
ZAV_EXPORT zav_symbol *preferences_getsym(const char *name);  /* the empty symbol when unset */
ZAV_EXPORT void zav_preferences_set_long(const char *name, long value);
ZAV_EXPORT void zav_preferences_set_sym(const char *name, const char *value);
ZAV_EXPORT void zav_preferences_reset(void); /* back to the defaults and the ZAV_PREFS file */

/* ---- quit tasks ----
 * Called as fn(arg) by zav_run_quittasks, which the program calls when it quits: last installed
 * first, each once (a task is removed before it runs; tasks installed meanwhile run too). */
ZAV_EXPORT void quittask_install(zav_method fn, void *arg);
ZAV_EXPORT void quittask_remove(zav_method fn); /* every entry of fn */
ZAV_EXPORT void zav_run_quittasks(void);

/* ---- the application object ----
 * An object bound to the symbol "zav" from load on. It records the messages it gets and does
 * nothing else (a browser is never launched): "showmenubar", "hidemenubar", "setpollthrottle",
 * "setqueuethrottle", "launchbrowser", "html_ref", "showcursor", "hidecursor", "openfilefront"
 * (each a list method). Its attributes: "videoengine" (symbol avf; its attribute "enumvals" lists
 * the engines to start: avf qt vidlib) and "isruntime" (char 0). */
ZAV_EXPORT void *zav_app_object(void);
ZAV_EXPORT long zav_app_recorded_count(void);
/* Message `index` (0 = the oldest): its name and atoms, valid until zav_app_clear. 0, or
 * ZAV_ERR_GENERIC for an index out of range. */
ZAV_EXPORT zav_err zav_app_recorded(long index, zav_symbol **name, long *argc,
                                    const zav_atom **argv);
ZAV_EXPORT void zav_app_clear(void);

/* ---- dictionaries ----
 * Objects of the class "dictionary" ("nobox"); keys are symbols kept in insertion order (a
 * replaced value keeps its place). Every value is a list of atoms; a long, float, symbol or
 * dictionary value is a list of one. A dictionary appended as a value belongs to its parent
 * from then on and is freed with it; the getters lend their results. Not locked: one thread at
 * a time. */
typedef struct zav_dictionary zav_dictionary;
ZAV_EXPORT zav_dictionary *dictionary_new(void);
ZAV_EXPORT zav_err dictionary_free(zav_dictionary *d); /* same as object_free */
/* Appending to a key that exists replaces its value. */
ZAV_EXPORT zav_err dictionary_appendlong(zav_dictionary *d, zav_symbol *key, int64_t value);
ZAV_EXPORT zav_err dictionary_appendfloat(zav_dictionary *d, zav_symbol *key, double value);
ZAV_EXPORT zav_err dictionary_appendsym(zav_dictionary *d, zav_symbol *key, zav_symbol *value);
ZAV_EXPORT zav_err dictionary_appendatoms(zav_dictionary *d, zav_symbol *key, long argc,
                                          const zav_atom *argv);
/* Refused (ZAV_ERR_GENERIC) for a dictionary that already has a parent, or that holds d. */
ZAV_EXPORT zav_err dictionary_appenddictionary(zav_dictionary *d, zav_symbol *key,
                                               zav_dictionary *value);
/* Getters: ZAV_ERR_GENERIC when the key is missing or its first value is of another kind
 * (getlong and getfloat convert between long and float). */
ZAV_EXPORT zav_err dictionary_getlong(zav_dictionary *d, zav_symbol *key, int64_t *value);
ZAV_EXPORT zav_err dictionary_getfloat(zav_dictionary *d, zav_symbol *key, double *value);
ZAV_EXPORT zav_err dictionary_getsym(zav_dictionary *d, zav_symbol *key, zav_symbol **value);
ZAV_EXPORT zav_err dictionary_getatoms(zav_dictionary *d, zav_symbol *key, long *argc,
                                       zav_atom **argv);
ZAV_EXPORT zav_err dictionary_getdictionary(zav_dictionary *d, zav_symbol *key,
                                            zav_dictionary **value);
ZAV_EXPORT long dictionary_hasentry(zav_dictionary *d, zav_symbol *key); /* 1 or 0 */
ZAV_EXPORT long dictionary_getentrycount(zav_dictionary *d);
/* The keys in order; free *keys with sysmem_freeptr (null when there are none). */
ZAV_EXPORT zav_err dictionary_getkeys(zav_dictionary *d, long *count, zav_symbol ***keys);
ZAV_EXPORT zav_err dictionary_deleteentry(zav_dictionary *d, zav_symbol *key); /* frees a child */
/* Calls fn(key, argc, argv, arg) for each entry in order; fn must not change d. */
typedef void (*zav_dictionary_fn)(zav_symbol *key, long argc, zav_atom *argv, void *arg);
ZAV_EXPORT void dictionary_funall(zav_dictionary *d, zav_dictionary_fn fn, void *arg);

#ifdef __cplusplus
}
#endif

#endif
