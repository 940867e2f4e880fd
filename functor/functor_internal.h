// Functor library internals shared by its files.
#ifndef KVD_FUNCTOR_INTERNAL_H
#define KVD_FUNCTOR_INTERNAL_H

#include "kvd_base.h"

namespace kvd::functor {

// A host method as the function type it was added with (the cast through void (*)(void) says
// the signature change is intended).
template <class F> inline F fn_as(zav_method m) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(m));
}

// Creates the registry (once; later calls do nothing). 'OMEM' when the host made no table.
kvd_err registry_init();

}  // namespace kvd::functor

#endif
