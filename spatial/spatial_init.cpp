// Transform nodes and 3D objects: not built yet. The graphics lookup is kept so that forwarded
// calls can use it once they exist.
#include "kvd_anim.h"
#include "kvd_ob3d.h"
#include "kvd_quat.h"

#include <atomic>

static std::atomic<void *> g_gl_lookup{nullptr};

kvd_err kvd_quat_interface_init(void) { return 0; }
kvd_err kvd_anim_node_init(void) { return 0; }

kvd_err zav_kvd_ob3d_init(void *lookup) {
    g_gl_lookup.store(lookup);
    return 0;
}
