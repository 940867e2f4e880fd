// The library symbol table, generated from kvd_symbols.def.
#include "kvd_symbols.h"

#define KVD_SYM(name, text) zav_symbol *_kvd_sym_##name = nullptr;
#include "kvd_symbols.def"
#undef KVD_SYM

void kvd_symbols_init(void) {
#define KVD_SYM(name, text) _kvd_sym_##name = gensym(text);
#include "kvd_symbols.def"
#undef KVD_SYM
}

zav_symbol *kvd_symbol_unique(void) { return symbol_unique(); }
