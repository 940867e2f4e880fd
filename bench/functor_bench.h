// A functor made by name with its interface, for the functor benchmarks.
#ifndef KVD_BENCH_FUNCTOR_BENCH_H
#define KVD_BENCH_FUNCTOR_BENCH_H

#include "kvd_functor.h"
#include "kvd_object.h"
#include "kvd_startup.h"

// The baselines are plain scalar loops: the compiler must not vectorise them.
#if defined(__clang__)
#define KVD_BENCH_SCALAR_FN
#define KVD_BENCH_SCALAR_LOOP _Pragma("clang loop vectorize(disable) interleave(disable)")
#else
#define KVD_BENCH_SCALAR_FN __attribute__((optimize("no-tree-vectorize")))
#define KVD_BENCH_SCALAR_LOOP
#endif

namespace kvdbench {

struct Functor {
    void *object = nullptr;
    kvd_functor_interface *fi = nullptr;
    explicit Functor(const char *name) {
        initialize();
        kvd_functor_new_object_with_interface(&object, &fi, nullptr, gensym(name));
    }
    ~Functor() {
        if (object) kvd_object_free(object);
    }
    Functor(const Functor &) = delete;
    Functor &operator=(const Functor &) = delete;
};

}  // namespace kvdbench

#endif
