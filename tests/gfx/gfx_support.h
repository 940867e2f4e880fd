// The forwarders as a table of cases, and reading the stand-in engine's log.
#ifndef KVD_TEST_GFX_SUPPORT_H
#define KVD_TEST_GFX_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "gfx_standin.h"
#include "kvd_gfx.h"

namespace gfxtest {

// One forwarder: its name, its shape, and a call of it with the words of W and doubles of D.
struct Forwarder {
    const char *name;
    int words, doubles;
    void *(*call)(void *const *W, const double *D);
};

inline const std::vector<Forwarder> &forwarders() {
    static const std::vector<Forwarder> v = {
#define KVD_GFX(name, w, d)                                                                  \
    {#name, w, d, [](void *const *W, const double *D) -> void * {                            \
         (void)W;                                                                             \
         (void)D;                                                                             \
         return name(KVD_GFX_FROM(w, d, W, D));                                               \
     }},
#include "kvd_gfx_functions.def"
#undef KVD_GFX
    };
    return v;
}

inline std::vector<gfx_standin_entry> engine_log() {
    std::vector<gfx_standin_entry> out;
    gfx_standin_entry e;
    for (long i = 0; gfx_standin_get(i, &e); i++) out.push_back(e);
    return out;
}

inline std::vector<gfx_standin_entry> entries(int kind) {
    std::vector<gfx_standin_entry> out;
    for (auto &e : engine_log())
        if (e.kind == kind) out.push_back(e);
    return out;
}

}  // namespace gfxtest

#endif
