// The global critical region.
#include "core.h"

namespace {

std::recursive_mutex &global_region() {
    static std::recursive_mutex *m = new std::recursive_mutex;
    return *m;
}

}  // namespace

extern "C" {

// Every region argument names the global region: the host has no other.
void critical_enter(void *region) {
    (void)region;
    global_region().lock();
}

void critical_exit(void *region) {
    (void)region;
    global_region().unlock();
}

}  // extern "C"
