// The build lock of the random number generator, for code inside the library (and its tests).
//
// A seeded table build (a noise's permutations, a fractal's rotations, an operator's plane
// offsets) seeds the one generator of the process and then draws from it. Another thread's
// kvd_rand between the seed and the last draw would take a number out of the middle of the
// sequence, and another build's seed would restart it. A build therefore holds the generator's
// lock from its kvd_rand_setseed to its last draw:
//
//     {
//         kvd::RandBuild hold;
//         kvd_rand_setseed(seed);
//         for (long i = 0; i < n; i++) table[i] = kvd_rand() % n;
//     }
//
// The lock is recursive: kvd_rand_setseed and kvd_rand take it again inside the hold. A build
// that runs lazily inside an evaluation takes it the same way and publishes its table only once
// the table is complete. Nothing that waits for other threads may run inside the hold.
#ifndef KVD_MATRIX_RAND_BUILD_H
#define KVD_MATRIX_RAND_BUILD_H

#include "kvd_base.h"

extern "C" {
KVD_EXPORT void kvd_rand_build_enter(void);
KVD_EXPORT void kvd_rand_build_leave(void);
}

namespace kvd {

class RandBuild {
  public:
    RandBuild() { kvd_rand_build_enter(); }
    ~RandBuild() { kvd_rand_build_leave(); }
    RandBuild(const RandBuild &) = delete;
    RandBuild &operator=(const RandBuild &) = delete;
};

}  // namespace kvd

#endif
