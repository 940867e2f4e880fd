/* The library's table of frequently used symbols, filled once at start-up. */
#ifndef KVD_SYMBOLS_H
#define KVD_SYMBOLS_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KVD_SYM(name, text) extern KVD_EXPORT zav_symbol *_kvd_sym_##name;
#include "kvd_symbols.def"
#undef KVD_SYM

/* Number of rows of the published table (the first rows of kvd_symbols.def). */
#define KVD_SYMBOL_COUNT 271

KVD_EXPORT void kvd_symbols_init(void);
/* A fresh symbol that names nothing yet. */
KVD_EXPORT zav_symbol *kvd_symbol_unique(void);

#ifdef __cplusplus
}
#endif

#endif
